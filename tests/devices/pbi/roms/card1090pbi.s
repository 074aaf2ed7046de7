; Firmware of our own for the 80-column card, as the XL system's bus scan finds it: $80 at $D803
; and $91 at $D80B identify the ROM, $D819 jumps to the initialisation that the scan calls with
; the card selected. It takes no serial requests and raises no interrupts (its bit stays out of
; PDVMSK and PDIMSK), so its serial, interrupt and CIO entries only decline.
;
; The initialisation programs the CRT controller for 80 x 24 characters (15.7 kHz, 59.9 Hz),
; moves the video memory window to $C000-$C7FF, where the writes meet the OS ROM and change no
; RAM, clears the 2 KB to spaces and writes the sign-on lines of the table below (ATASCII,
; converted to the card's screen codes) with a steady underline cursor at the start of the
; third row. The window stays at $C000, so later programs' writes leave the screen alone.

CRTCADR  = $D1FA
CRTCDAT  = $D1FB
APERTURE = $D1FC
WINDOW   = $C000                ; the video memory window
WINPAGE  = >WINDOW

        .segment "CODE"
        .org    $D800
        .word   $0000           ; checksum (not kept)
        .byte   $01             ; revision
        .byte   $80             ; identification
        .byte   $00             ; device type
        jmp     decline         ; $D805 serial requests
        jmp     decline         ; $D808 interrupts
        .byte   $91             ; identification
        .byte   'V'             ; $D80C device name
        .repeat 6               ; $D80D open, close, get, put, status, special
        .word   decline - 1
        .endrepeat
        jmp     init            ; $D819

; 1,789,772.5 Hz / 114 characters = 15,700 Hz; (31 + 1) x (7 + 1) + 6 = 262 lines = 59.9 Hz.
; Cursor: steady, scan lines 6-7, at address 160 (row 2, column 0).
timing: .byte   113, 80, 90, 10, 31, 6, 24, 28, 0, 7, $06, 7, 0, 0, 0, 160
TIMING_COUNT = * - timing

; The sign-on: row, column, text ending in 0; a row of $FF ends the table.
signon: .byte   0, 0, "QUELVAN 1090 80-COLUMN FIRMWARE", 0
        .byte   1, 0, "80 X 24 TEXT READY", 0
        .byte   $FF

init:   ldx     #0
@crtc:  stx     CRTCADR
        lda     timing,x
        sta     CRTCDAT
        inx
        cpx     #TIMING_COUNT
        bne     @crtc

        lda     #WINPAGE
        sta     APERTURE
        lda     #0              ; screen code of a space
        tax
@clear: .repeat 8, page
        sta     WINDOW + page * $100,x
        .endrepeat
        inx
        bne     @clear

        ldx     #0
@line:  lda     signon,x        ; row (0-2: the window's first 240 bytes)
        cmp     #$FF
        beq     decline
        tay
        lda     #0
@row:   dey
        bmi     @col
        clc
        adc     #80
        bcc     @row            ; (never carries within the sign-on rows)
@col:   inx
        clc
        adc     signon,x        ; + column
        tay
        inx
@char:  lda     signon,x
        beq     @end
        jsr     screencode
        sta     WINDOW,y
        iny
        inx
        bne     @char
@end:   inx
        bne     @line

decline:
        clc
        rts

; Printable ATASCII to screen code: $20-$5F less $20, $60-$7F as they are.
screencode:
        cmp     #$60
        bcs     @keep
        sbc     #$1F            ; C clear: less $20
@keep:  rts
