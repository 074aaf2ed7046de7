; The scrolled display list on a normal playfield, inverse characters blanked.
KCHACTL = $01
        .include "dispscroll.inc"
