; The display list of every mode on a normal playfield.
        .include "dispmodes.inc"
