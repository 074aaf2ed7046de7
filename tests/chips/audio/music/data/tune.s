; A tiny tune for the SAP fixtures: every player call counts in frames and plays the count's
; low byte as the pitch of channel 1 at volume 8. The song number lands in song, the type C
; music address in music; type D's INIT keeps counting in idle.
; TYPE_B: INIT $2000, PLAYER $2003. TYPE_C: PLAYER $2000. TYPE_D: INIT $2000, PLAYER $2003.

AUDF1 = $D200
AUDC1 = $D201

        .org $2000
.if .defined(TYPE_C)
        rts
        nop
        nop
        jmp cinit
        jmp play
cinit:  cmp #$70
        bne @song
        stx music
        sty music + 1
        rts
@song:  stx song
        lda #0
        sta frames
        sta frames + 1
        rts
.else
        jmp init
        jmp play
init:   sta song
        lda #0
        sta frames
        sta frames + 1
  .if .defined(TYPE_D)
@idle:  inc idle
        jmp @idle
  .else
        rts
  .endif
.endif

play:   inc frames
        bne :+
        inc frames + 1
:       lda frames
        sta AUDF1
        lda #$A8
        sta AUDC1
        rts

        .org $2080
frames: .word 0
song:   .byte $FF
music:  .word 0
idle:   .byte 0
