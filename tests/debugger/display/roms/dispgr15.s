; A full mode 15 screen (PRIOR 0) over LFSR data.
KDMACTL = $22
KCHACTL = $00
KPRIOR  = $00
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
