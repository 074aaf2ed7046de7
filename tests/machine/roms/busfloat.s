; For the 400/800, whose open bus returns the last byte on the data bus: a 40-column text screen
; over a font in ROM, and a main loop that reads the open bus at $C000 right after cycles of
; its own and after ANTIC's character fetches, and keeps every byte read in RAM.
        .include "hardware.inc"

SCREEN  = $3000
BUF     = $0600
OPEN    = $C000

        .segment "CODE"
reset:  start_kernel quiet
        ldx #0
fill:   txa
        sta SCREEN,x
        sta SCREEN+$100,x
        sta SCREEN+$200,x
        sta SCREEN+$300,x
        inx
        bne fill

        lda #>font
        sta CHBASE
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$22                ; normal playfield, display-list DMA
        sta DMACTL
        lda #$40
        sta NMIEN

main:   ldx #0
loop:   lda OPEN                ; the cycle before the read: the operand's high byte or a fetch
        sta BUF,x
        lda OPEN,x              ; one cycle later in the pattern
        sta BUF+$100,x
        nop
        lda OPEN
        sta BUF+$200,x
        inx
        bne loop
        inc BUF+$300
        jmp main

nmi:    pha
        sta NMIRES
        inc BUF+$301
        pla
irq:    rti

dlist:  .byte $70, $70, $70
        .byte $42, <SCREEN, >SCREEN
        .repeat 23
        .byte $02
        .endrepeat
        .byte $41, <dlist, >dlist

        .segment "FONT"
font:   .repeat 1024, i
        .byte (i * 37 + (i >> 3)) & $FF
        .endrepeat

        .segment "VECTORS"
        .word nmi, reset, irq
