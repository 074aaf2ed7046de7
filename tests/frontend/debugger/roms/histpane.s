; A kernel for the History pane's machine test: nested subroutine calls in a counted loop,
; POKEY's timer 1 interrupting them, and both NMIs: a display list interrupt on a mode line in
; the middle of the screen and the vertical blank. Each handler runs code of its own after its
; entry (dlihit, vbihit), by which the test tells them apart. RAM $0600 holds the display list.
NMIEN   = $D40E
NMIST   = $D40F
NMIRES  = $D40F
DMACTL  = $D400
DLISTL  = $D402
DLISTH  = $D403
AUDF1   = $D200
AUDCTL  = $D208
STIMER  = $D209
IRQEN   = $D20E
SKCTL   = $D20F
DL      = $0600

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        sta AUDCTL
        ; 100 blank scan lines, a mode 2 line with the DLI bit, then the jump and wait.
        ldx #0
dlcopy: lda dlist,x
        sta DL,x
        inx
        cpx #dlend-dlist
        bne dlcopy
        lda #<DL
        sta DLISTL
        lda #>DL
        sta DLISTH
        lda #$22
        sta DMACTL
        lda #3
        sta SKCTL
        lda #$A0
        sta AUDF1
        lda #$01
        sta IRQEN
        sta STIMER
        lda #$C0
        sta NMIEN
        cli
main:   ldx #3
count:  jsr outer
        dex
        bne count
        jmp main

outer:  pha
        jsr inner
        pla
        rts

inner:  ldy #4
inner1: jsr leaf
        dey
        bne inner1
        rts

leaf:   inc $80
        rts

irq:    pha
        lda #0
        sta IRQEN
        lda #1
        sta IRQEN
        inc $81
        pla
        rti

nmi:    bit NMIST
        bpl vbihit
dlihit: inc $82
        sta NMIRES
        rti
vbihit: inc $83
        sta NMIRES
        rti

dlist:  .byte $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $82
        .byte $41, <DL, >DL
dlend:

        .segment "VECTORS"
        .word nmi, reset, irq
