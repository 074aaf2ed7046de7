; Graphics mode 15 through the screen handler (graphics.inc).
MODE = 15
.include "graphics.inc"
