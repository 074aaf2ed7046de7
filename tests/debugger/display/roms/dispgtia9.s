; A GTIA mode 9 screen (PRIOR $40): every nibble value of the LFSR data.
KPRIOR  = $40
        .include "dispbitmap.inc"
