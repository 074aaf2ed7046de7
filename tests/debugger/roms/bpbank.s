; A 65C816 kernel for the breakpoint tests: in native mode it copies two small routines to
; $00:2000 and $01:2000 and runs them in turn. Each starts with a NOP at $2000 and jumps to the
; other bank; $00:2010 counts the passes through bank 0.
        .p816
        .segment "CODE"
reset:  sei
        cld
        clc
        xce
        sep #$30
        .a8
        .i8
        lda #0
        sta $2010
        ldx #0
copy:   lda routine0,x
        sta f:$002000,x
        lda routine1,x
        sta f:$012000,x
        inx
        cpx #routine1 - routine0
        bne copy
        jml $002000

routine0:
        nop
        inc $2010
        jml $012000
routine1:
        nop
        nop
        nop
        nop
        jml $002000

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
