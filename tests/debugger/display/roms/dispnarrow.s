; The scrolled display list on a narrow playfield, reflected and inverse.
KDMACTL = $21
KCHACTL = $06
        .include "dispscroll.inc"
