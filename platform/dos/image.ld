/* Links the DOS image: a 32-byte MZ header written here, then the load module (code, read-only
 * data, data), with no relocations. The header sets CS = SS = FFF0h relative to the load module,
 * that is the PSP's segment, and IP = 0100h, so the module is linked at offset 0100h like a
 * program that follows its PSP. Uninitialised data and the stack lie behind the module, in the
 * program's part of its 64 KB segment (PSP included), the stack taking all that the rest leaves;
 * the run carves the work area and the buffers from the segment behind it. The link fails when
 * the program would need a static constructor run (the start-up code runs none); the build then
 * checks the stack against its minimum (cmake/dos_sizes.cmake). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The program's part of its segment, from the PSP on: 18,656 bytes, behind which the work area
 * (40,224 bytes), a 4 KB input buffer and a 2.5 KB output buffer fill the 64 KB. */
PROGRAM_BLOCK = 0x48E0;
LOAD_ADDRESS = 0x100;          /* behind the 256-byte PSP */
MZ_HEADER_SIZE = 32;           /* two paragraphs */
/* The PSP at offset 0, as the program reads it: a symbol, so that C++ sees an object where a
 * pointer made from the address 0 would be a null pointer. */
dos_psp = 0;

SECTIONS
{
  . = LOAD_ADDRESS - MZ_HEADER_SIZE;
  .mz_header : {
    SHORT(0x5A4D)                                  /* "MZ" */
    SHORT(__image_size % 512)                      /* bytes in the last page (0: a full page) */
    SHORT((__image_size + 511) / 512)              /* pages of 512 bytes, header included */
    SHORT(0)                                       /* relocation entries */
    SHORT(MZ_HEADER_SIZE / 16)                     /* header size in paragraphs */
    SHORT((__stack_top - __load_end + 15) / 16)    /* paragraphs needed behind the module */
    SHORT(0xFFFF)                                  /* paragraphs wanted: all there is */
    SHORT(0xFFF0)                                  /* SS, relative to the load module */
    SHORT(__stack_top)                             /* SP */
    SHORT(0)                                       /* checksum (not used) */
    SHORT(LOAD_ADDRESS)                            /* IP */
    SHORT(0xFFF0)                                  /* CS, relative to the load module */
    SHORT(0x1C)                                    /* where relocations would be */
    SHORT(0)                                       /* overlay number */
    LONG(0)                                        /* up to the header's end */
  }

  . = LOAD_ADDRESS;
  __code_start = .;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  __code_end = .;
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __load_end = .;

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(4);
  __stack_bottom = .;
  . = PROGRAM_BLOCK;
  __stack_top = .;

  __image_size = MZ_HEADER_SIZE + (__load_end - LOAD_ADDRESS);

  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.init_array) == 0,
       "the DOS image would need a static constructor run, and its start-up code runs none")
