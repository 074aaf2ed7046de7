; Firmware for the 80-column card's machine tests: $D800 programs the CRT controller for the
; 80 x 24 screen (R0-R15 from the table below, through $D1FA/$D1FB), $D803 holds no bus handler
; signature (the OS passes the card by), and $D810 carries the bytes "Q1090" for the program to
; find while the card is selected.

CRTCADR = $D1FA
CRTCDAT = $D1FB

        .segment "CODE"
        .org    $D800
        jmp     setup
        .byte   $00
        .res    $D810 - *, $EA
        .byte   "Q1090"

; 1,789,772.5 Hz / 114 characters = 15,700 Hz; (31 + 1) x (7 + 1) + 6 = 262 lines = 59.9 Hz.
; The cursor: steady, scan lines 6-7, at address 165 (row 2, column 5).
timing: .byte   113, 80, 90, 10, 31, 6, 24, 28, 0, 7, $06, 7, 0, 0, 0, 165

setup:  ldx     #0
@next:  stx     CRTCADR
        lda     timing,x
        sta     CRTCDAT
        inx
        cpx     #16
        bne     @next
        rts
