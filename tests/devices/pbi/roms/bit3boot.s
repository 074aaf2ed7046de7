; Boot sectors that drive the Bit 3 Full-View 80 in the cartridge area. They read the firmware
; window at $D600 with bank 15 ($D508 := $27) to $0610 and with bank 0 and the card's picture
; on ($18) to $0611; program the CRT controller for 80 x 24 (8 scan lines, steady cursor on
; lines 6-7 at address 165); clear the 2 KB to spaces through the transparent write port $D585
; (the update address in R18:R19), polling the status at $D580 for bit 7 before every write; keep
; the status right after a write in $0603 and once the access is over in $0604; write the lines
; of the table (row, column, text ending in 0, bit 7 for inverse) in 80-character rows; then
; select R31 at address 0 and read $D583 three times into $0605-$0607, and read R15 back
; through the index latch and $D581 into $0608. $0609/$060A become 1 when the status showed
; the vertical blank set and clear. $0600 := $42.
;
; Then, once $0680 is non-zero: 80 x 25 with 10 scan lines (R4 25, R5 2, R6 25, R7 25, R9 9),
; the display from $07B0 (the screen wraps past the end of the 2 KB), a cursor blinking every
; 16 fields on lines 8-9 at $08A5 (row 3, column 5). $0600 := $43.

CONTROL = $D508
CRTCADR = $D580                 ; read: status
CRTCDAT = $D581
TREAD   = $D583
TWRITE  = $D585
RESULT  = $0600
GO      = $0680
SRC     = $CB

        .segment "CODE"
        .byte   $00, $05
        .word   $3000, init
        lda     #$27
        sta     CONTROL
        lda     $D600
        sta     RESULT+$10
        lda     #$18
        sta     CONTROL
        lda     $D600
        sta     RESULT+$11

        ldx     #0
@timing:
        stx     CRTCADR
        lda     timing24,x
        sta     CRTCDAT
        inx
        cpx     #16
        bne     @timing

        lda     #0
        tay
        jsr     setaddr
        ldx     #8
@clear: jsr     poll
        lda     #' '
        sta     TWRITE
        iny
        bne     @clear
        dex
        bne     @clear

        sta     TWRITE          ; one more at $0000 (a space): the status while it runs
        lda     CRTCADR
        sta     RESULT+3
        jsr     poll
        lda     CRTCADR
        sta     RESULT+4

        ldx     #0
@line:  lda     lines,x         ; row; $FF ends the table
        cmp     #$FF
        beq     @done
        ; address = 80 x row + column = 64 x row + 16 x row + column
        sta     SRC
        lda     #0
        sta     SRC+1
        asl     SRC
        rol     SRC+1
        asl     SRC
        rol     SRC+1
        asl     SRC
        rol     SRC+1
        asl     SRC
        rol     SRC+1           ; 16 x row
        lda     SRC
        pha
        lda     SRC+1
        pha
        asl     SRC
        rol     SRC+1
        asl     SRC
        rol     SRC+1           ; 64 x row
        pla
        sta     SRC+2
        pla
        clc
        adc     SRC
        sta     SRC
        lda     SRC+2
        adc     SRC+1
        sta     SRC+1
        inx
        lda     lines,x         ; + column
        clc
        adc     SRC
        tay
        lda     SRC+1
        adc     #0
        jsr     setaddr
        inx
@char:  lda     lines,x
        beq     @end
        jsr     poll
        sta     TWRITE
        inx
        bne     @char
@end:   inx
        bne     @line

@done:  lda     #0
        tay
        jsr     setaddr
        lda     #31
        sta     CRTCADR
        ldx     #0
@read:  jsr     poll
        lda     TREAD
        sta     RESULT+5,x
        inx
        cpx     #3
        bne     @read
        lda     #15
        sta     CRTCADR
        lda     CRTCDAT
        sta     RESULT+8

        ldx     #0              ; the vertical blank, within 65,536 samples each way
        ldy     #0
@vbon:  lda     CRTCADR
        and     #$20
        bne     @seen
        dex
        bne     @vbon
        dey
        bne     @vbon
        beq     @vboff
@seen:  lda     #1
        sta     RESULT+9
@vboff: lda     CRTCADR
        and     #$20
        beq     @clear2
        dex
        bne     @vboff
        dey
        bne     @vboff
        beq     @phase1
@clear2:
        lda     #1
        sta     RESULT+10
@phase1:
        lda     #$42
        sta     RESULT

@wait:  lda     GO
        beq     @wait
        ldx     #0
@t25:   lda     timing25,x
        sta     CRTCADR
        lda     timing25+1,x
        sta     CRTCDAT
        inx
        inx
        cpx     #TIMING25_SIZE
        bne     @t25
        lda     #$43
        sta     RESULT
init:   clc
        rts

; The update address R18:R19 := A (high) / Y (low).
setaddr:
        pha
        lda     #18
        sta     CRTCADR
        pla
        sta     CRTCDAT
        lda     #19
        sta     CRTCADR
        sty     CRTCDAT
        rts

; Waits while a transparent access is in progress; keeps A.
poll:   bit     CRTCADR
        bpl     poll
        rts

; 1,789,772.5 Hz / 114 = 15,700 Hz; (31 + 1) x (7 + 1) + 6 = 262 lines = 59.9 Hz.
timing24:
        .byte   113, 80, 90, 10, 31, 6, 24, 28, 0, 7, $06, 7, 0, 0, 0, 165
; Register, value: (25 + 1) x (9 + 1) + 2 = 262 lines.
timing25:
        .byte   4, 25, 5, 2, 6, 25, 7, 25, 9, 9, 10, $48, 11, 9, 12, $07, 13, $B0, 14, $08, 15, $A5
TIMING25_SIZE = * - timing25

lines:  .byte   0, 0, "QUELVAN BIT 3 FULL-VIEW 80", 0
        .byte   1, 5, "Transparent port writes", 0
        .byte   3, 8, "INVERSE ", 'T'|$80, 'E'|$80, 'X'|$80, 'T'|$80, 0
        .byte   12, 30, "lower case, digits 0123456789", 0
        .byte   23, 72, "LAST ROW", 0
        .byte   24, 0, "ROW 25 of the 80 x 25 screen", 0
        .byte   $FF
