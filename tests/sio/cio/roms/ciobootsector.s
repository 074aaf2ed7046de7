; Two boot sectors that talk to host devices through the OS's CIO: on IOCB 1 it opens H:IN for
; reading, gets 10 characters to the buffer at the end, closes, opens H:OUT for writing, puts the record HELLO
; (no end of line), closes; then on IOCB 2 it opens P:, puts the record AB and closes. The status
; of each call goes to $0601 on, and $0600 := $42 when done.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
RESULT  = $0600
COUNT   = $0690

        .segment "CODE"
        .byte   $00, $02
        .word   $3000, init
        ldy     #0
        sty     COUNT
@next:  lda     calls,y
        beq     @end
        and     #$F0
        tax
        lda     calls,y
        and     #$0F
        sta     ICCOM,x
        lda     calls+1,y
        sta     ICBAL,x
        lda     #>$3000
        sta     ICBAL+1,x
        lda     calls+2,y
        sta     ICBLL,x
        lda     #0
        sta     ICBLL+1,x
        lda     calls+3,y
        sta     ICAX1,x
        tya
        pha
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

; IOCB * 16 + command (open 3, get chars 7, put record 9, close 12), buffer low byte in this
; page, length, ICAX1 (the open mode, kept on every call).
calls:  .byte   $13, <name_in, 0, 4
        .byte   $17, <buffer, 10, 4
        .byte   $1C, 0, 0, 4
        .byte   $13, <name_out, 0, 8
        .byte   $19, <hello, 5, 8
        .byte   $1C, 0, 0, 8
        .byte   $23, <name_p, 0, 8
        .byte   $29, <ab, 2, 8
        .byte   $2C, 0, 0, 8
        .byte   0
name_in:  .byte "H:IN", $9B
name_out: .byte "H:OUT", $9B
name_p:   .byte "P:", $9B
hello:    .byte "HELLO"
ab:       .byte "AB"
buffer:
