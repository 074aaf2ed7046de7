; Three boot sectors that drive the 80-column card on the parallel bus: they select it ($D1FF
; bit 1), call its firmware at $D800 (which programs the CRT controller) and copy the five bytes
; at $D810 to $0610, deselect it and copy $D810 again to $0618. Then they move the video memory
; window to $4000 ($D1FC := $43), clear the 2 KB with spaces, write the lines of the table
; (row, column, ATASCII text ending in 0; bit 7 of a character gives its inverse) converted to
; screen codes, and read back $4005 to $0601 (the window also writes RAM) and register 15 to
; $0602 through the index latch. $0600 := $42 when done.

PBISEL  = $D1FF
CRTCADR = $D1FA
CRTCDAT = $D1FB
APERTURE = $D1FC
RESULT  = $0600
PTR     = $CB           ; and $CC: the video memory address
SRC     = $CD           ; index into the table

        .segment "CODE"
        .byte   $00, $03
        .word   $3000, init
        lda     #$02
        sta     PBISEL
        jsr     $D800
        ldx     #4
@id:    lda     $D810,x
        sta     RESULT+$10,x
        dex
        bpl     @id
        lda     #$00
        sta     PBISEL
        ldx     #4
@below: lda     $D810,x
        sta     RESULT+$18,x
        dex
        bpl     @below

        lda     #$43
        sta     APERTURE
        lda     #$00
        sta     PTR
        lda     #$40
        sta     PTR+1
        ldx     #8
        ldy     #0
        tya
@clear: sta     (PTR),y
        iny
        bne     @clear
        inc     PTR+1
        dex
        bne     @clear

        ldx     #0
@line:  lda     lines,x         ; row; $FF ends the table
        cmp     #$FF
        beq     @done
        ; PTR = $4000 + 80 x row + column
        sta     PTR
        lda     #0
        sta     PTR+1
        asl     PTR             ; row x 16
        asl     PTR
        asl     PTR
        asl     PTR
        rol     PTR+1
        lda     PTR
        ldy     PTR+1
        asl     PTR             ; row x 64
        rol     PTR+1
        asl     PTR
        rol     PTR+1
        clc
        adc     PTR
        sta     PTR
        tya
        adc     PTR+1
        sta     PTR+1
        inx
        lda     lines,x         ; column
        clc
        adc     PTR
        sta     PTR
        lda     #$40
        adc     PTR+1
        sta     PTR+1
        inx
        ldy     #0
@char:  lda     lines,x
        beq     @end
        jsr     screencode
        sta     (PTR),y
        iny
        inx
        bne     @char
@end:   inx
        bne     @line

@done:  lda     $4005
        sta     RESULT+1
        lda     #15
        sta     CRTCADR
        lda     CRTCDAT
        sta     RESULT+2
        lda     #$42
        sta     RESULT
init:   clc
        rts

; ATASCII to screen code: $00-$1F + $40, $20-$5F - $20, $60-$7F as they are; bit 7 kept.
screencode:
        pha
        and     #$7F
        cmp     #$60
        bcs     @keep
        cmp     #$20
        bcs     @sub
        adc     #$40
        bcc     @keep
@sub:   sbc     #$20
@keep:  sta     SRC
        pla
        and     #$80
        ora     SRC
        rts

lines:  .byte   0, 0, "QUELVAN 1090 80-COLUMN CARD", 0
        .byte   1, 5, "HELLO", 0
        .byte   2, 0, "CURSOR AT COLUMN 5:", 0
        .byte   3, 8, "INVERSE ", 'T'|$80, 'E'|$80, 'X'|$80, 'T'|$80, 0
        .byte   12, 30, "lower case, digits 0123456789", 0
        .byte   23, 72, "LAST ROW", 0
        .byte   $FF
