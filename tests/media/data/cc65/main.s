; A minimal program for the C runtime's start-up code of the atari target.
.export _main

.code
_main:  lda #0
        rts
