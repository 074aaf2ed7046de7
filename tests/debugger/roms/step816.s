; A 65C816 kernel for the stepping tests: in native mode it calls a long subroutine with JSL and
; copies a page with MVN, over and over. $80 counts the passes.
        .p816
        .segment "CODE"
reset:  sei
        cld
        clc
        xce
        rep #$30
        .a16
        .i16
        ldx #$01FF
        txs
        stz $80
main:   jsl longsub
afterjsl:
        ldx #$0600
        ldy #$0700
        lda #$00FF
block:  mvn #$00, #$00
afterblock:
        inc $80
        jmp main

longsub:
        nop
        rtl

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
