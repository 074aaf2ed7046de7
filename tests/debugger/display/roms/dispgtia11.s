; A GTIA mode 11 screen (PRIOR $C0).
KPRIOR  = $C0
        .include "dispbitmap.inc"
