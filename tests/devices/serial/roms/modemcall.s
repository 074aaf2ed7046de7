; Four boot sectors that call through the modem's host-side R: with the OS's CIO: on IOCB 1
; they open R: for reading and writing, enter concurrent mode (XIO 40), select 1200 baud
; (XIO 36; the modem carries only bytes at the call's rate), send the command script
; that the test writes at $3100 (its length at $30FF), then read byte by byte into $0700 on,
; counting end-of-line bytes. After the fifth (the call's CONNECT line) they send "hello" and an
; end of line, and after the sixth (its echo) they store $42 at $0600. The statuses of the open,
; XIO 40 and script calls go to $0601 to $0603, that of XIO 36 to $0604, the last get's to $0605.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
ICAX2   = $034B
RESULT  = $0600
COUNT   = $0690
EOLS    = $0691
BUFFER  = $0700
IOCB    = $10

        .segment "CODE"
        .org    $3000
        .byte   $00, $04
        .word   $3000, init
        lda     #0
        sta     COUNT
        sta     EOLS
        ldx     #IOCB
        lda     #3                  ; open R: for reading and writing
        sta     ICCOM,x
        lda     #<name
        sta     ICBAL,x
        lda     #>name
        sta     ICBAL+1,x
        lda     #13
        sta     ICAX1,x
        lda     #0
        sta     ICAX2,x
        jsr     CIOV
        sty     RESULT+1
        ldx     #IOCB
        lda     #40                 ; concurrent mode
        sta     ICCOM,x
        jsr     CIOV
        sty     RESULT+2
        ldx     #IOCB
        lda     #36                 ; 1200 baud, the call's rate
        sta     ICCOM,x
        lda     #10
        sta     ICAX1,x
        jsr     CIOV
        sty     RESULT+4
        ldx     #IOCB
        lda     #13                 ; ICAX1 is also the open mode, which CIO checks
        sta     ICAX1,x
        lda     #<script
        ldy     #>script
        ldx     scriptlen
        jsr     put
        sty     RESULT+3
@read:  ldx     #IOCB
        lda     #7                  ; get one byte
        sta     ICCOM,x
        lda     #0
        sta     ICBLL,x
        sta     ICBLL+1,x
        jsr     CIOV
        sty     RESULT+5
        ldy     COUNT
        sta     BUFFER,y
        inc     COUNT
        cmp     #$9B
        bne     @read
        inc     EOLS
        lda     EOLS
        cmp     #5
        bne     @sixth
        lda     #<hello
        ldy     #>hello
        ldx     #6
        jsr     put
        jmp     @read
@sixth: cmp     #6
        bne     @read
        lda     #$42
        sta     RESULT
init:   clc
        rts

; Puts X bytes from (A low, Y high) on the IOCB; Y returns the status.
put:    pha
        txa
        ldx     #IOCB
        sta     ICBLL,x
        lda     #0
        sta     ICBLL+1,x
        pla
        sta     ICBAL,x
        tya
        sta     ICBAL+1,x
        lda     #11                 ; put characters
        sta     ICCOM,x
        jmp     CIOV

name:   .byte   "R:", $9B
hello:  .byte   "hello", $9B

        .res    $30FF - *, 0
scriptlen:
        .byte   0
script:
        .res    64, 0
