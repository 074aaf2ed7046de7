; A handler ROM of our own for the 1400XL whose modem half, in the bus scan's call of its
; initialisation, sets the 6551 to 9,600 baud, takes the line off hook (which dials the
; configured address), waits for the carrier, sends "hello" and reads five bytes back into
; BUFFER, then hangs up. STATUS keeps the 6551's status after the carrier came and after the
; last byte; DONE becomes $42 at the end. The speech half only identifies itself.

        .include "1400xlhead.inc"

CONTROL = $D108                 ; the modem's control register (bit 4: off hook)
ACIADAT = $D10C
ACIASTA = $D10D
ACIACMD = $D10E
ACIACTL = $D10F
DONE    = $0600
STATUS  = $0601
BUFFER  = $0700

        .segment "VOICE"
        .org    $D800
        PBIHEAD vdecline, vdecline, vdecline
vdecline:
        clc
        rts

        .segment "MODEM"
        .org    $D800
        PBIHEAD decline, init, decline

message:.byte   "hello"

init:   lda     #$1E            ; 9,600 baud from the rate generator, 8 bits, 1 stop bit
        sta     ACIACTL
        lda     #$0B            ; DTR on, no receive or transmit interrupts, no parity
        sta     ACIACMD
        lda     #$10
        sta     CONTROL         ; off hook
@carrier:
        lda     ACIASTA
        and     #$20            ; DCD reads 0 while the carrier is present
        bne     @carrier
        lda     ACIASTA
        sta     STATUS

        ldx     #0
@send:  lda     ACIASTA
        and     #$10            ; transmit register empty
        beq     @send
        lda     message,x
        sta     ACIADAT
        inx
        cpx     #5
        bne     @send

        ldy     #0
@recv:  lda     ACIASTA
        and     #$08            ; receive register full
        beq     @recv
        lda     ACIADAT
        sta     BUFFER,y
        iny
        cpy     #5
        bne     @recv
        lda     ACIASTA
        sta     STATUS + 1

        lda     #0
        sta     CONTROL         ; on hook
        lda     #$42
        sta     DONE
decline:
        clc
        rts
