// Start-up code of the DOS image, entered at offset 0100h with CS = DS = ES = SS = the PSP's
// segment (the MZ header's CS and SS of FFF0h make the load module's segment minus 16 paragraphs
// that segment): the tiny memory model the compiler's code assumes, every pointer an offset into
// the one segment.
        .code16
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        cld
        // The compiler addresses memory through 32-bit registers: the high half of the stack
        // pointer must be zero.
        movzwl  %sp, %esp
        // DOS leaves the memory behind the load module as it found it; C++ wants it zero.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorw    %ax, %ax
        rep stosb
#ifdef SFX_DOS_STACK_PROBE
        // The stack probe: the stack below the start-up frame painted, so that the program can
        // tell at its end how deep it went (platform/dos/dos_services.cpp).
        movw    $__stack_bottom, %di
        movw    %sp, %cx
        subw    %di, %cx
        movb    $0x5A, %al
        rep stosb
#endif
        // The PSP lies at offset 0, where C++ sees a null pointer: the program reads a copy.
        xorw    %si, %si
        movw    $dos_psp_copy, %di
        movw    $256, %cx
        rep movsb
        calll   dos_main
