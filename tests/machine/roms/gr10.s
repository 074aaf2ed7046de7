; Graphics mode 10 through the screen handler (graphics.inc).
MODE = 10
.include "graphics.inc"
