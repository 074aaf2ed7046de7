; The bridge debugger check's executable, booted by the built-in system: it marks $0682 with
; $A5, waits until the client writes a non-zero byte to $0681, then counts at $0680 in a loop
; that calls Outer, which calls Inner, 100 times; it stores the count to $0683 (its only write
; there) and parks.
RUNAD   = $02E0
COUNT   = $0680
GO      = $0681
MARK    = $0682
RESULT  = $0683

        .segment "HEAD"
        .word $FFFF, Start, End - 1

        .segment "CODE"
Start:  lda #0
        sta GO
        sta COUNT
        sta RESULT
        lda #$A5
        sta MARK
Wait:   lda GO
        beq Wait
Loop:   inc COUNT
        jsr Outer
        lda COUNT
        cmp #100
        bne Loop
        sta RESULT
Park:   jmp Park
Outer:  jsr Inner
        rts
Inner:  nop
        rts
End:

        .segment "RUNH"
        .word RUNAD, RUNAD + 1
        .segment "RUNV"
        .word Start
