; The display list of every mode with playfield DMA off (width 0): the screen stays background.
KDMACTL = $20
        .include "dispmodes.inc"
