; Horizontally scrolled lines of several modes (HSCROL 3), a vertically scrolled region of mode 2
; lines (VSCROL 5) with the line that ends it, a mode 3 line of descender codes, a jump, and
; bitmap lines after it.
KDMACTL = $22
KCHACTL = $01
KPRIOR  = $00
KHSCROL = 3
KVSCROL = 5
        .include "dispkern.inc"
        .segment "CODE"
dlist:  .byte $70, $70
        .byte $52, $00, $20, $12, $14, $16, $1F, $1D, $18
        .byte $22, $22, $22, $02
        .byte $43, $00, $30, $32, $03
        .byte $01, <($0800 + j1 - dlist), >($0800 + j1 - dlist)
j1:     .byte $5E, $00, $24, $1E, $1E, $1A, $19, $0F, $0F, $04, $05
        .byte $41, $00, $08
dlend:
