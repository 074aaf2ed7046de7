; A full mode 15 screen (PRIOR 0).
KPRIOR  = $00
        .include "dispbitmap.inc"
