; Two boot sectors that run CIO calls handed in by the test, one at a time: the test fills the
; block at $0601 (IOCB number x 16, command, buffer address and length, and for opens AUX1 and AUX2) and sets
; $0600 to 1; the program calls CIOV, stores Y at $0609 and the count of calls at $060A, and
; clears $0600; $060B := $42 once it waits. The buffer usually sits at $0700.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
ICAX2   = $034B
REQ     = $0600

        .segment "CODE"
        .byte   $00, $02
        .word   $3000, init
        cli
        lda     #0
        sta     REQ+10
        lda     #$42
        sta     REQ+11
@wait:  lda     REQ
        beq     @wait
        ldx     REQ+1
        lda     REQ+2
        sta     ICCOM,x
        lda     REQ+3
        sta     ICBAL,x
        lda     REQ+4
        sta     ICBAL+1,x
        lda     REQ+5
        sta     ICBLL,x
        lda     REQ+6
        sta     ICBLL+1,x
        lda     REQ+2
        cmp     #3
        bne     @call
        lda     REQ+7
        sta     ICAX1,x
        lda     REQ+8
        sta     ICAX2,x
@call:  jsr     CIOV
        sty     REQ+9
        inc     REQ+10
        lda     #0
        sta     REQ
        beq     @wait
init:   clc
        rts
