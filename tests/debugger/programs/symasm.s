; Labels in code, data and zero page, and an assembler-only program's line records (which
; carry no type), for the CC65 debug information reader's tests.
        .export start, data
        .exportzp zpvar
        .zeropage
zpvar:  .res 1
        .code
start:  lda #0
        sta zpvar
loop:   inc zpvar
        bne loop
        rts
        .data
data:   .byte 1, 2, 3
