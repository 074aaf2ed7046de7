; Two boot sectors that talk to a modem on the serial bus through POKEY alone, at 300 baud: with
; interrupts masked they raise the motor line and send "AT" and CR with POKEY's serial output
; (channels 1 and 2 joined, 1.79 MHz clock, AUDF 2976: 5,966 cycles per bit) while receiving
; asynchronously on channels 3 and 4 at the same rate
; bytes into $0700 on, until nine have come (the echo and the modem's OK line); then they
; store $42 at $0600.

AUDF1   = $D200
AUDC1   = $D201
AUDF2   = $D202
AUDC2   = $D203
AUDF3   = $D204
AUDC3   = $D205
AUDF4   = $D206
AUDC4   = $D207
AUDCTL  = $D208
SERIN   = $D20D
SKRES   = $D20A
SEROUT  = $D20D
IRQEN   = $D20E
IRQST   = $D20E
SKCTL   = $D20F
PACTL   = $D302
RESULT  = $0600
COUNT   = $0690
BUFFER  = $0700

        .segment "CODE"
        .org    $3000
        .byte   $00, $02
        .word   $3000, init
        sei
        lda     #0
        sta     COUNT
        sta     IRQEN
        lda     #$34                ; motor on
        sta     PACTL
        lda     #$78                ; 1.79 MHz on channels 1 and 3, joined to 2 and 4
        sta     AUDCTL
        lda     #$A0
        sta     AUDF1
        sta     AUDF3
        sta     AUDC1
        sta     AUDC2
        sta     AUDC3
        sta     AUDC4
        lda     #$0B
        sta     AUDF2
        sta     AUDF4
        ; Asynchronous receive holds channels 3 and 4 until a start bit comes, so channel 2
        ; clocks the output.
        lda     #$73
        sta     SKCTL
        sta     SKRES
        ldx     #0
        lda     text,x
        sta     SEROUT
        inx
        lda     #$30                ; watch "input data ready" and "output data needed"
        sta     IRQEN
@loop:  lda     IRQST
        and     #$20
        bne     @noin
        lda     SERIN
        ldy     COUNT
        sta     BUFFER,y
        inc     COUNT
        lda     #$10                ; re-arm the input latch
        sta     IRQEN
        lda     #$30
        sta     IRQEN
        lda     COUNT
        cmp     #9
        beq     @done
@noin:  lda     IRQST
        and     #$10
        bne     @loop
        lda     text,x
        beq     @nomore
        sta     SEROUT
        inx
        lda     #$20                ; re-arm the output latch
        sta     IRQEN
        lda     #$30
        sta     IRQEN
        jmp     @loop
@nomore:
        lda     #$20                ; all sent: stop watching output
        sta     IRQEN
        jmp     @loop
@done:
        lda     #$42
        sta     RESULT
        cli
init:   clc
        rts

text:   .byte   "AT", $0D, 0
