; A GTIA mode 9 screen: mode 15 lines under PRIOR $40 over LFSR data (every nibble value).
KDMACTL = $22
KCHACTL = $00
KPRIOR  = $40
KHSCROL = 0
KVSCROL = 0
        .include "dispkern.inc"
        .segment "CODE"
dlist:  .byte $70, $70, $70, $4F, $00, $20
        .repeat 99
        .byte $0F
        .endrepeat
        .byte $4F, $00, $30
        .repeat 90
        .byte $0F
        .endrepeat
        .byte $41, $00, $08
dlend:
