; Seven boot sectors that work on host folders through the OS's CIO: each call of the table
; below sets up an IOCB, calls CIOV and keeps the status at $0601 on and the IOCB's ICAX3-5
; at $0640 on (three bytes a call); $0600 := $42 when done.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
RESULT  = $0600
AUXOUT  = $0640
PTR     = $80
COUNT   = $82
AUXPOS  = $83
IOX     = $84

        .segment "CODE"
        .byte   $00, $07
        .word   $3000, init
        lda     #<calls
        sta     PTR
        lda     #>calls
        sta     PTR+1
        lda     #0
        sta     COUNT
        sta     AUXPOS
@next:  ldy     #0
        lda     (PTR),y
        bmi     @end
        sta     IOX
        tax
        iny
        lda     (PTR),y
        sta     ICCOM,x
        iny
        lda     (PTR),y
        sta     ICBAL,x
        iny
        lda     (PTR),y
        sta     ICBAL+1,x
        iny
        lda     (PTR),y
        sta     ICBLL,x
        iny
        lda     (PTR),y
        sta     ICBLL+1,x
        iny
        lda     (PTR),y
        sta     ICAX1,x
        iny
        lda     (PTR),y
        sta     ICAX1+1,x
        iny
        lda     (PTR),y
        sta     ICAX1+2,x
        iny
        lda     (PTR),y
        sta     ICAX1+3,x
        iny
        lda     (PTR),y
        sta     ICAX1+4,x
        jsr     CIOV
        tya
        ldy     COUNT
        sta     RESULT+1,y
        inc     COUNT
        ldx     IOX
        ldy     AUXPOS
        lda     ICAX1+2,x
        sta     AUXOUT,y
        lda     ICAX1+3,x
        sta     AUXOUT+1,y
        lda     ICAX1+4,x
        sta     AUXOUT+2,y
        iny
        iny
        iny
        sty     AUXPOS
        clc
        lda     PTR
        adc     #12
        sta     PTR
        bcc     @next
        inc     PTR+1
        bne     @next
@end:   lda     #$42
        sta     RESULT
init:   clc
        rts

OPEN = 3
GETREC = 5
GETCHR = 7
PUTREC = 9
PUTCHR = 11
CLOSE = 12

; IOCB * 16, command, buffer, length, ICAX1-ICAX5, a spare byte; $FF ends the table.
.macro call iocb, cmd, buf, len, a1, a3, a4, a5
        .byte   iocb * 16, cmd
        .word   buf, len
        .byte   a1, 0, a3, a4, a5, 0
.endmacro

calls:
        call    1, OPEN,   n_out,    0,  8, 0, 0, 0     ; 1
        call    1, PUTREC, hello,    40, 8, 0, 0, 0     ; 2
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 3
        call    1, OPEN,   n_in,     0,  4, 0, 0, 0     ; 4
        call    1, GETCHR, $3400,    3,  4, 0, 0, 0     ; 5
        call    1, 38,     0,        0,  4, 0, 0, 0     ; 6 NOTE
        call    1, 37,     0,        0,  4, 0, 0, 7     ; 7 POINT sector 0 byte 7
        call    1, GETCHR, $3403,    10, 4, 0, 0, 0     ; 8 three bytes, end of file
        call    1, 39,     0,        0,  4, 0, 0, 0     ; 9 length
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 10
        call    1, OPEN,   n_lines,  0,  4, 0, 0, 0     ; 11
        call    1, GETREC, $3410,    40, 4, 0, 0, 0     ; 12
        call    1, GETREC, $3420,    40, 4, 0, 0, 0     ; 13
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 14
        call    2, OPEN,   n_dir,    0,  6, 0, 0, 0     ; 15
        call    2, GETREC, $3440,    40, 6, 0, 0, 0     ; 16
        call    2, GETREC, $3460,    40, 6, 0, 0, 0     ; 17
        call    2, CLOSE,  0,        0,  0, 0, 0, 0     ; 18
        call    1, 32,     n_ren,    0,  0, 0, 0, 0     ; 19 rename
        call    1, 34,     n_sub,    0,  0, 0, 0, 0     ; 20 make directory
        call    1, 41,     n_sub,    0,  0, 0, 0, 0     ; 21 change directory
        call    1, 48,     n_h,      $3480, 0, 0, 0, 0  ; 22 current directory to $3480
        call    1, OPEN,   n_inner,  0,  8, 0, 0, 0     ; 23 H1:INNER.TXT in SUB
        call    1, PUTCHR, hello,    5,  8, 0, 0, 0     ; 24
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 25
        call    1, OPEN,   n_disk,   0,  4, 0, 0, 0     ; 26 D1:IN.BIN
        call    1, GETCHR, $34A0,    2,  4, 0, 0, 0     ; 27
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 28
        call    1, 33,     n_del,    0,  0, 0, 0, 0     ; 29 delete
        call    1, OPEN,   n_bad,    0,  4, 0, 0, 0     ; 30 H5: is no unit
        call    1, OPEN,   n_new,    0,  9, 0, 0, 0     ; 31 append
        call    1, PUTCHR, hello,    5,  9, 0, 0, 0     ; 32
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 33
        call    1, OPEN,   n_new,    0, 12, 0, 0, 0     ; 34 update
        call    1, PUTCHR, n_j,      1, 12, 0, 0, 0     ; 35 over the first byte
        call    1, CLOSE,  0,        0,  0, 0, 0, 0     ; 36
        call    1, 35,     n_new,    0,  0, 0, 0, 0     ; 37 lock
        call    1, 32,     n_ren2,   0,  0, 0, 0, 0     ; 38 rename a locked file: 167
        call    1, 36,     n_new,    0,  0, 0, 0, 0     ; 39 unlock
        call    1, 34,     n_empty,  0,  0, 0, 0, 0     ; 40 make directory
        call    1, 43,     n_empty,  0,  0, 0, 0, 0     ; 41 remove directory
        .byte   $FF

n_out:   .byte "H:OUT.TXT", $9B
n_in:    .byte "H1:IN.BIN", $9B
n_lines: .byte "H7:LINES.TXT", $9B
n_dir:   .byte "H:*.*", $9B
n_ren:   .byte "H:OUT.TXT,NEW.TXT", $9B
n_sub:   .byte "H:SUB", $9B
n_h:     .byte "H:", $9B
n_inner: .byte "H1:INNER.TXT", $9B
n_disk:  .byte "D1:>IN.BIN", $9B
n_del:   .byte "H:>GONE.*", $9B
n_bad:   .byte "H5:X", $9B
n_new:   .byte "H:>NEW.TXT", $9B
n_ren2:  .byte "H:>NEW.TXT,X.TXT", $9B
n_empty: .byte "H:>EMPTY", $9B
n_j:     .byte "J"
hello:   .byte "HELLO", $9B
