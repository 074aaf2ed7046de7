; A binary-load file whose init routine switches the XL's BASIC ROM off before an executable
; loads: PORTB bit 1, BASICF so that RESET keeps it off, the cartridge interlock taken again,
; RAMTOP back to $C0 and the screen editor reopened below it.

PORTB   = $D301
TRIG3   = $D013
RAMTOP  = $6A
BASICF  = $03F8
GINTLK  = $03FA
CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICAX1   = $034A
ICAX2   = $034B

        .segment "HEADER"
        .word   $FFFF
        .word   start, last

        .segment "CODE"
start:  lda     PORTB
        ora     #$02
        sta     PORTB
        lda     #1
        sta     BASICF
        lda     TRIG3
        sta     GINTLK
        lda     #$C0
        sta     RAMTOP
        ldx     #0                      ; close IOCB 0 and reopen E: on it
        lda     #12
        sta     ICCOM
        jsr     CIOV
        ldx     #0
        lda     #3
        sta     ICCOM
        lda     #<editor
        sta     ICBAL
        lda     #>editor
        sta     ICBAL+1
        lda     #12
        sta     ICAX1
        lda     #0
        sta     ICAX2
        jsr     CIOV
        rts
editor: .byte   "E:", $9B
        .segment "PAD"
last:   .byte   0

        .segment "INIT"
        .word   $02E2, $02E3
        .word   start
