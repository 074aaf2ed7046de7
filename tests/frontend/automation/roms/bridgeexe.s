; The bridge checks' executable, booted by the built-in system: it marks $0680 with $A5, waits
; until the client writes a non-zero byte to $0681, then calls Sub COUNT times with interrupts
; masked (no interrupt splits a call), marks $0682 with $5A and parks in a loop.
COUNT   = 50
RUNAD   = $02E0
MARK    = $0680
GO      = $0681
DONE    = $0682
NMIEN   = $D40E

        .segment "HEAD"
        .word $FFFF, Start, End - 1

        .segment "CODE"
Start:  lda #$A5
        sta MARK
        lda #0
        sta GO
        sta DONE
Wait:   lda GO
        beq Wait
        sei
        lda #0
        sta NMIEN
        ldx #COUNT
Again:  jsr Sub
        dex
        bne Again
        lda #$40
        sta NMIEN
        cli
        lda #$5A
        sta DONE
Park:   jmp Park
Sub:    nop
        nop
        rts
End:

        .segment "RUNH"
        .word RUNAD, RUNAD + 1
        .segment "RUNV"
        .word Start
