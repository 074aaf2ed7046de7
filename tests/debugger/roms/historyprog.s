; A kernel for the debugger's machine tests: nested subroutine calls with a push and a pull, a
; busy loop, and POKEY's timer 1 interrupting all of it. Variables: $80 counts leaf calls, $81
; timer interrupts.
NMIEN   = $D40E
DMACTL  = $D400
AUDF1   = $D200
AUDCTL  = $D208
STIMER  = $D209
IRQEN   = $D20E
SKCTL   = $D20F

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        sta AUDCTL
        lda #3
        sta SKCTL
        lda #$60
        sta AUDF1
        lda #$01
        sta IRQEN
        sta STIMER
        cli
main:   jsr outer
        ldx #20
wait:   dex
        bne wait
        jmp main

outer:  pha
        jsr inner
        pla
        rts

inner:  ldy #5
inner1: jsr leaf
        dey
        bne inner1
        rts

leaf:   lda $80
        clc
        adc #1
        sta $80
        rts

irq:    pha
        lda #0
        sta IRQEN
        lda #1
        sta IRQEN
        inc $81
        pla
nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
