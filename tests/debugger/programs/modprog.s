; A small program whose labels the debugger's modules are checked against the linker's map:
; code, a table in read-only data and a zero-page counter.
        .export start, loop, table, finish
        .exportzp counter
        .zeropage
counter: .res 2
        .code
start:  ldx #0
loop:   lda table,x
        sta counter
        inx
        cpx #4
        bne loop
        jsr finish
        jmp start
        .rodata
table:  .byte 1, 2, 3, 4
        .code
finish: inc counter+1
        rts
