; A text screen of its own: a display list of 24 mode 2 lines over screen memory at $3000
; filled with every character code, a font of box glyphs at $E000, four double-line players,
; a VBI that moves player 0, changes the background and plays a tone on POKEY, and a busy main
; loop that counts and writes its count into the last screen line.
        .include "hardware.inc"

FRAMES  = $80
COUNT   = $90
SCREEN  = $3000
PMGBASE = $2000

        .segment "CODE"
reset:  start_kernel quiet
        ldx #0
fill:   txa
        sta SCREEN,x
        sta SCREEN+$100,x
        eor #$80
        sta SCREEN+$200,x
        sta SCREEN+$300,x
        inx
        bne fill

        ldx #0                  ; players 0-3 at $2200-$23FF, rows 24-103
        lda #0
clrpm:  sta PMGBASE+$180,x
        sta PMGBASE+$200,x
        sta PMGBASE+$300,x
        inx
        bne clrpm
        ldx #24
shapes: lda #$3C
        sta PMGBASE+$200,x
        lda #$FF
        sta PMGBASE+$280,x
        txa
        sta PMGBASE+$300,x
        lda #$81
        sta PMGBASE+$380,x
        lda #$0F
        sta PMGBASE+$180,x
        inx
        cpx #104
        bne shapes

        ldx #3
pmcfg:  lda hpos,x
        sta HPOSP0,x
        lda colors,x
        sta COLPM0,x
        dex
        bpl pmcfg
        lda #1
        sta SIZEP0
        lda #>PMGBASE
        sta PMBASE
        lda #3
        sta GRACTL
        lda #$E0
        sta CHBASE
        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$03
        sta SKCTL
        lda #$2E                ; normal playfield, players and missiles, double-line resolution
        sta DMACTL
        lda #$40
        sta NMIEN

main:   inc COUNT
        bne main
        inc COUNT+1
        lda COUNT+1
        sta SCREEN+23*40
        jmp main

nmi:    pha
        lda NMIST
        sta NMIRES
        inc FRAMES
        lda FRAMES
        sta HPOSP0
        sta AUDF1
        lsr a
        lsr a
        lsr a
        and #$0F
        ora #$A0
        sta AUDC1
        lda FRAMES
        and #$F0
        sta COLBK
        pla
irq:    rti

hpos:   .byte 60, 100, 140, 180
colors: .byte $28, $48, $88, $C8

dlist:  .byte $70, $70, $70, $42, <SCREEN, >SCREEN
        .repeat 23
        .byte $02
        .endrepeat
        .byte $41, <dlist, >dlist

        .segment "FONT"
        box_glyphs

        .segment "VECTORS"
        .word nmi, reset, irq
