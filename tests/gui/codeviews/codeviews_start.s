; The start of the code views' window check executable, booted by the built-in system: marks
; $0682 with $A5, waits until the client writes a non-zero byte to $0681, then runs main.
        .export __STARTUP__ : absolute = 1
        .import _main
GO      = $0681
MARK    = $0682
RUNAD   = $02E0

        .segment "HEAD"
        .word $FFFF, $3000, $3FFF

        .segment "STARTUP"
Start:  lda #0
        sta GO
        lda #$A5
        sta MARK
Wait:   lda GO
        beq Wait
        jmp _main

        .segment "RUNH"
        .word RUNAD, RUNAD + 1
        .segment "RUNV"
        .word Start
