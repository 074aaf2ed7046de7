; A SAP file of type D without a player routine, as hardware tests are written: INIT at $3000
; leaves NMIs off and polls ANTIC's status. Each frame, once VCOUNT shows line 260 (after the
; vertical blank began at line 248), it keeps NMIST at $0601 and counts frames whose vertical
; blank bit was set at $0600; then it resets the status through NMIRES and waits for the top
; of the next frame.

VCOUNT  = $D40B
NMIST   = $D40F
NMIRES  = $D40F

        .segment "HEAD"
        .byte "SAP", 13, 10
        .byte "NAME ", '"', "NMI status poll", '"', 13, 10
        .byte "TYPE D", 13, 10
        .byte "INIT 3000", 13, 10
        .byte "NTSC", 13, 10
        .byte $FF, $FF
        .word Init, End - 1

        .segment "CODE"
Init:   sta NMIRES
Frame:  lda VCOUNT
        cmp #130                ; line 260
        bne Frame
        lda NMIST
        sta $0601
        and #$40
        beq :+
        inc $0600
:       sta NMIRES
Top:    lda VCOUNT
        cmp #10
        bne Top
        jmp Frame
End:
