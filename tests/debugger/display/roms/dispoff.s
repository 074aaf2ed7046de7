; The display list of dispmodes with playfield DMA off (width 0): the screen stays background.
KDMACTL = $20
KCHACTL = $02
KPRIOR  = $00
KHSCROL = 0
KVSCROL = 0
        .include "dispkern.inc"
        .segment "CODE"
dlist:  .byte $70, $70, $70
        .byte $42, $00, $20, $02, $03, $04, $05, $06, $07
        .byte $08, $09, $0A, $0B, $0C, $0D, $0E, $0F, $0F, $30
        .byte $01, <($0800 + j1 - dlist), >($0800 + j1 - dlist)
j1:     .byte $4D, $00, $30, $0E, $0E, $0C, $0B, $0A, $09, $08, $07, $06
        .byte $41, $00, $08
dlend:
