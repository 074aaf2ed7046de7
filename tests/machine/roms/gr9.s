; Graphics mode 9 through the screen handler (graphics.inc).
MODE = 9
.include "graphics.inc"
