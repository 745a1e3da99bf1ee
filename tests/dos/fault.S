// FAULT.COM, a helper of the DOS tests: runs a program with one fault of DOS's making, as a DOS
// with a failing disk or a user pressing Ctrl-C would bring it, and ends with the program's exit
// code. 8086 code, a .COM program (loaded at 0100h, CS = DS = ES = SS = its PSP).
//
//   FAULT Wn PROGRAM [ARGS]  the n-th write (40h) to a file (handle 5 or above) meets a critical
//                            error: INT 24h is asked as DOS asks it (a write fault on drive C),
//                            and its answer carried out: Fail ends the call with the carry flag
//                            and error 53h, Abort goes through INT 23h as Ctrl-C does, Retry makes
//                            the call, Ignore returns it as done
//   FAULT Cn PROGRAM [ARGS]  Ctrl-C before the n-th character written by function 02h: INT 23h is
//                            issued with the caller's registers, and the call goes on if it
//                            returns
//   FAULT H PROGRAM [ARGS]   the program runs above a free hole of 48 KB (below its PSP)
//   FAULT L PROGRAM [ARGS]   the program runs with DOS's last-fit strategy (5801h, BX = 2)
        .code16
        .section .text, "ax", @progbits
        .globl  _start
_start:
        movw    $stack_top, %sp
        // Keep only this program's memory: the program run gets the rest.
        movw    $(program_end + 15), %bx
        movb    $4, %cl
        shrw    %cl, %bx
        movb    $0x4A, %ah
        int     $0x21

        // The command tail: the mode letter and its count, the program's name, its arguments.
        movw    $0x81, %si
        call    skip_spaces
        lodsb
        andb    $0xDF, %al              // upper case
        movb    %al, mode
        xorw    %bx, %bx                // the count, in decimal
1:      movb    (%si), %al
        subb    $'0', %al
        cmpb    $9, %al
        ja      2f
        incw    %si
        cbw
        xchgw   %ax, %bx
        movw    $10, %cx
        mulw    %cx
        addw    %ax, %bx
        jmp     1b
2:      movw    %bx, countdown
        call    skip_spaces
        movw    $program_name, %di
3:      lodsb
        cmpb    $' ', %al
        jbe     4f
        stosb
        jmp     3b
4:      decw    %si
        movb    $0, (%di)
        // The arguments as the program's command tail: from the space after its name to the CR.
        movw    $tail + 1, %di
        xorw    %cx, %cx
5:      lodsb
        cmpb    $0x0D, %al
        je      6f
        stosb
        incw    %cx
        jmp     5b
6:      stosb
        movb    %cl, tail
        movw    %cs, %ax
        movw    %ax, parameters + 4
        movw    %ax, parameters + 8
        movw    %ax, parameters + 12

        movb    mode, %al
        cmpb    $'H', %al
        jne     7f
        // A block of 48 KB, then a small one above it; the first freed makes the hole.
        movw    $3072, %bx
        movb    $0x48, %ah
        int     $0x21
        movw    %ax, hole
        movw    $1, %bx
        movb    $0x48, %ah
        int     $0x21
        movw    hole, %es
        movb    $0x49, %ah
        int     $0x21
        pushw   %cs
        popw    %es
7:      cmpb    $'L', %al
        jne     8f
        movw    $0x5801, %ax
        movw    $2, %bx
        int     $0x21
8:      cmpb    $'W', %al
        je      9f
        cmpb    $'C', %al
        jne     10f
9:      // Hook INT 21h.
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old_21
        movw    %es, old_21 + 2
        pushw   %cs
        popw    %es
        movw    $0x2521, %ax
        movw    $hook, %dx
        int     $0x21
        movb    $1, armed

10:     // Run the program; DOS 2 keeps no register of the caller's but CS and IP.
        movw    %sp, saved_sp
        movw    $program_name, %dx
        movw    $parameters, %bx
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs, %ax
        movw    %ax, %ss
        movw    saved_sp, %sp
        sti
        movw    %ax, %ds
        movw    %ax, %es
        movb    $0, %bl                 // the exit code when the program did not run
        jc      11f
        movb    $0x4D, %ah
        int     $0x21
        movb    %al, %bl

11:     // Put back what was changed.
        cmpb    $'L', mode
        jne     12f
        movw    $0x5801, %ax
        pushw   %bx
        xorw    %bx, %bx
        int     $0x21
        popw    %bx
12:     cmpw    $0, old_21 + 2
        je      13f
        pushw   %ds
        movw    $0x2521, %ax
        ldsw    old_21, %dx
        int     $0x21
        popw    %ds
13:     movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21

skip_spaces:
        cmpb    $' ', (%si)
        jne     1f
        incw    %si
        jmp     skip_spaces
1:      ret

// The hook of INT 21h: counts the calls watched, and on the one chosen brings the fault.
hook:
        cmpb    $0, %cs:armed
        je      chain
        cmpb    $'C', %cs:mode
        je      1f
        cmpb    $0x40, %ah
        jne     chain
        cmpw    $5, %bx
        jb      chain
        jmp     2f
1:      cmpb    $0x02, %ah
        jne     chain
2:      decw    %cs:countdown
        jnz     chain
        movb    $0, %cs:armed
        cmpb    $'C', %cs:mode
        je      ctrl_c

        // A critical error on the write: INT 24h with AH = 39h (a write in the data area; Fail,
        // Retry and Ignore allowed), AL = drive C, DI = 0Ah (write fault).
        pushw   %ax
        pushw   %di
        pushw   %si
        pushw   %bp
        movw    $0x3902, %ax
        movw    $0x000A, %di
        xorw    %si, %si
        movw    %cs, %bp
        int     $0x24
        popw    %bp
        popw    %si
        popw    %di
        cmpb    $3, %al
        je      fail
        cmpb    $2, %al
        je      abort
        cmpb    $1, %al
        popw    %ax
        je      chain                   // Retry: the call is made
        movw    %cx, %ax                // Ignore: done as asked
        jmp     return_ok
fail:   popw    %ax
        movw    $0x53, %ax
        pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)              // the carry flag of the caller's FLAGS
        popw    %bp
        iret
abort:  popw    %ax
        int     $0x23
        movw    $0x4C00, %ax
        jmp     chain
ctrl_c: int     $0x23
chain:  ljmp    *%cs:old_21
return_ok:
        pushw   %bp
        movw    %sp, %bp
        andw    $0xFFFE, 6(%bp)
        popw    %bp
        iret

        // The variables and buffers lie in the program's one section too: a .COM program is a
        // plain image, and DOS clears no memory for it.
parameters:
        .word   0                       // the environment: this program's
        .word   tail, 0                 // the command tail (segment filled in)
        .word   0x5C, 0                 // the FCBs: this program's PSP's
        .word   0x6C, 0
mode:   .byte   0
armed:  .byte   0
countdown:
        .word   0
hole:   .word   0
saved_sp:
        .word   0
old_21: .word   0, 0
program_name:
        .space  80
tail:   .space  130
        .space  512
stack_top:
program_end:
