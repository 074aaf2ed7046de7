; Three boot sectors that print through the OS's CIO: on IOCB 1 they open P: for writing, put
; the records HELLO, a line of 100 letters and the bytes $C1 $00 Z (an inverse A and a heart),
; each with the end of line CIO adds, and close. The status of each call goes to $0601 on, and
; $0600 := $42 when done.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
RESULT  = $0600
COUNT   = $0690

        .segment "CODE"
        .byte   $00, $03
        .word   $3000, init
        ldy     #0
        sty     COUNT
@next:  lda     calls,y
        beq     @end
        sta     ICCOM+$10
        lda     calls+1,y
        sta     ICBAL+$10
        lda     calls+2,y
        sta     ICBAL+$11
        lda     calls+3,y
        sta     ICBLL+$10
        lda     #0
        sta     ICBLL+$11
        lda     #8
        sta     ICAX1+$10
        tya
        pha
        ldx     #$10
        jsr     CIOV
        tya
        ldx     COUNT
        sta     RESULT+1,x
        inc     COUNT
        pla
        clc
        adc     #4
        tay
        bne     @next
@end:   lda     #$42
        sta     RESULT
init:   clc
        rts

; Command (open 3, put record 9, close 12), buffer address, length.
calls:  .byte   $03
        .word   name_p
        .byte   0
        .byte   $09
        .word   hello
        .byte   5
        .byte   $09
        .word   line
        .byte   100
        .byte   $09
        .word   special
        .byte   3
        .byte   $0C
        .word   0
        .byte   0
        .byte   0
name_p:  .byte "P:", $9B
hello:   .byte "HELLO"
special: .byte $C1, $00, "Z"
line:
        .repeat 100, I
        .byte   'A' + I .mod 26
        .endrep
