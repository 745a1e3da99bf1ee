// Start-up code of the DOS image, entered at offset 0100h with CS = DS = ES = SS = the PSP's
// segment (the MZ header's CS and SS of FFF0h make the load module's segment minus 16 paragraphs
// that segment): the tiny memory model the compiler's code assumes, every pointer an offset into
// the one segment.
        .code16
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        // The program is 386 code: first, on any processor from the 8086 on, whether it is a 386
        // or later. This part uses 8086 instructions alone (tests/dos checks it). An 8086 or 80186
        // keeps FLAGS bits 12-15 set whatever is written to them, a 286 in real mode keeps bits
        // 12-14 clear; a 386 takes them (in virtual 8086 mode at least the nested-task bit).
        pushfw
        popw    %bx                     // FLAGS as found
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lneeds_386
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0x7000, %ax
        jnz     .Lpassed
.Lneeds_386:
        // One line, and exit code 2, as when memory is lacking.
        movw    $.Lneeds_386_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C02, %ax
        int     $0x21

        // From here on the processor is a 386 or later.
.Lpassed:
        .globl  dos_cpu_checked
dos_cpu_checked:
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
        calll   dos_main                // entry/dos_main.cpp

        .section .rodata.start, "a", @progbits
.Lneeds_386_text:
        .ascii  "This program needs a 386 or later processor.\r\n$"
