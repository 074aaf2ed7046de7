; Graphics mode 11 through the screen handler (graphics.inc).
MODE = 11
.include "graphics.inc"
