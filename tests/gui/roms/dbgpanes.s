; The debugger window checks' executable, booted by the built-in system. It draws a screen of
; its own: a display list at $0600 of 8 mode 2 lines and 40 mode D lines read from $4000 on,
; with the font at $4800 ($4000-$4BFF hold an 8-bit LFSR) and fixed colours, set through the
; system's shadow registers. It marks $0682 with $A5 and idles at Idle until the client writes
; $0681: 1 makes Overflow call itself until the stack runs over, 2 makes Reader read and 3
; Writer write ($77) the byte whose address the client put at $86-$87, each time round.
RUNAD   = $02E0
SDLSTL  = $0230
COLOR0  = $02C4
CHBAS   = $02F4
GO      = $0681
MARK    = $0682
SEED    = $80
PTR     = $82
APTR    = $86

        .segment "HEAD"
        .word $FFFF, Start, End - 1

        .segment "CODE"
Start:  lda #0
        sta GO
        lda #1
        sta SEED
        lda #$00
        sta PTR
        lda #$40
        sta PTR+1
        ldy #0
Fill:   lda SEED
        asl a
        bcc NoFb
        eor #$1D
NoFb:   sta SEED
        sta (PTR),y
        iny
        bne Fill
        inc PTR+1
        lda PTR+1
        cmp #$4C
        bne Fill
        ldx #DlEnd - Dl - 1
CopyDl: lda Dl,x
        sta $0600,x
        dex
        bpl CopyDl
        ldx #4
Color:  lda Colors,x
        sta COLOR0,x
        dex
        bpl Color
        lda #$48
        sta CHBAS
        lda #$00
        sta SDLSTL
        lda #$06
        sta SDLSTL+1
        lda #$A5
        sta MARK
Idle:   lda GO
        beq Idle
        cmp #1
        beq Overflow
        cmp #2
        beq Reader
        cmp #3
        beq Writer
        jmp Idle
Overflow:
        jsr Overflow
Reader: ldy #0
        lda (APTR),y
        jmp Idle
Writer: ldy #0
        lda #$77
        sta (APTR),y
        jmp Idle

; COLOR0-3 (COLPF0-3), COLOR4 (COLBK)
Colors: .byte $46, $0A, $94, $C8, $22
Dl:     .byte $70, $70, $70, $42, $00, $40
        .res 7, $02
        .res 40, $0D
        .byte $41, $00, $06
DlEnd:
End:

        .segment "RUNH"
        .word RUNAD, RUNAD + 1
        .segment "RUNV"
        .word Start
