; A GTIA mode 10 screen (PRIOR $80).
KPRIOR  = $80
        .include "dispbitmap.inc"
