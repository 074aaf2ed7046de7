; The scrolled display list on a wide playfield, inverse characters blanked and inverted.
KDMACTL = $23
KCHACTL = $03
        .include "dispscroll.inc"
