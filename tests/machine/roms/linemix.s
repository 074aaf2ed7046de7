; Lines that look alike to the cycle loop but differ in one thing: single-row bitmap lines with
; and without a screen address and with and without a DLI, in turn, blank lines with and without
; a DLI, a text line, then the same lines again with the playfield narrow, wide or off (DMACTL
; written by the DLIs at the line's end). POKEY's timer 1 interrupts every 392 cycles, so its
; interrupts fall at another cycle of each line; the CPU meanwhile increments memory. The
; handlers count their interrupts and keep the line each one came on (VCOUNT).
        .include "hardware.inc"

DLICNT  = $80
IRQCNT  = $81
FRAMES  = $82
SCREEN  = $3000
FONT    = $3800
LOG     = $0600
IRQLOG  = $0700
STIMER  = $D209
IRQEN   = $D20E
VCOUNT  = $D40B

        .segment "CODE"
reset:  start_kernel quiet
        ldx #0
fill:   txa
        sta SCREEN,x
        sta SCREEN+$100,x
        eor #$3C
        sta FONT,x
        sta FONT+$100,x
        sta FONT+$200,x
        sta FONT+$300,x
        inx
        bne fill

        lda #>FONT
        sta CHBASE
        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        lda #0                  ; timer 1 on the 64 kHz clock, silent: 14 ticks of 28 cycles
        sta AUDCTL
        sta AUDC1
        lda #13
        sta AUDF1
        lda #3
        sta SKCTL
        lda #1
        sta IRQEN
        sta STIMER
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$22                ; normal playfield, display-list DMA
        sta DMACTL
        lda #$C0
        sta NMIEN
        cli

main:   ldx #0
loop:   inc SCREEN+200,x
        inc $40,x
        inx
        bne loop
        jmp main

irq:    pha
        txa
        pha
        lda #0                  ; acknowledge timer 1 and enable it again
        sta IRQEN
        lda #1
        sta IRQEN
        inc IRQCNT
        ldx IRQCNT
        lda VCOUNT
        sta IRQLOG,x
        pla
        tax
        pla
        rti

nmi:    bit NMIST
        bpl vbi
        pha                     ; DLI: note the line, then by count the next width (or none)
        sta NMIRES
        txa
        pha
        inc DLICNT
        ldx DLICNT
        lda VCOUNT
        sta LOG,x
        txa
        and #3
        tax
        lda widths,x
        sta DMACTL
        pla
        tax
        pla
        rti
vbi:    pha
        sta NMIRES
        inc FRAMES
        lda #$22
        sta DMACTL
        pla
        rti

widths: .byte $21, $22, $23, $20

dlist:  .byte $70, $70
        .byte $4C, <SCREEN, >SCREEN
        .byte $0C, $CC, <(SCREEN+40), >(SCREEN+40), $8C
        .byte $4C, <(SCREEN+80), >(SCREEN+80), $8C, $0C, $CC, <SCREEN, >SCREEN
        .byte $00, $80, $00, $80, $10, $90
        .byte $42, <(SCREEN+$100), >(SCREEN+$100)
        .byte $8F, $0F, $CF, <SCREEN, >SCREEN, $0E, $8E
        .byte $20, $80, $00
        .byte $4C, <SCREEN, >SCREEN
        .byte $8C, $0C, $CC, <(SCREEN+40), >(SCREEN+40), $0C
        .byte $41, <dlist, >dlist

        .segment "VECTORS"
        .word nmi, reset, irq
