; Two boot sectors that print through the OS's P: handler, which sends 40-byte records to
; printer $40: open P:, put a short line, a line of 45 characters and an empty line, close.
; The status of each call goes to $0691 on, and $0690 := $42 when done.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
RESULT  = $0690
COUNT   = $06BF

        .segment "CODE"
        .byte   $00, $02
        .word   $3000, init
        clc
        rts

init:   ldy     #0
        sty     COUNT
@next:  lda     calls,y
        beq     @end
        ldx     #$10
        sta     ICCOM,x
        lda     calls+1,y
        sta     ICBAL,x
        lda     calls+2,y
        sta     ICBAL+1,x
        lda     calls+3,y
        sta     ICBLL,x
        lda     #0
        sta     ICBLL+1,x
        lda     calls+4,y               ; AUX1 only for the open, the first call
        ldx     COUNT
        bne     :+
        ldx     #$10
        sta     ICAX1,x
:       ldx     #$10
        tya
        pha
        jsr     CIOV
        tya
        ldx     COUNT
        sta     RESULT+1,x
        inc     COUNT
        pla
        clc
        adc     #5
        tay
        bne     @next
@end:   lda     #$42
        sta     RESULT
@idle:  jmp     @idle

; command, buffer, length, aux1
calls:  .byte   $03
        .word   name
        .byte   3, 8                    ; open P: for writing
        .byte   $09
        .word   short
        .byte   shortEnd - short, 0     ; put record
        .byte   $09
        .word   long
        .byte   longEnd - long, 0
        .byte   $09
        .word   empty
        .byte   1, 0
        .byte   $0C
        .word   name
        .byte   0, 0                    ; close
        .byte   0

name:   .byte   "P:", $9B
short:  .byte   "HELLO 850", $9B
shortEnd:
long:   .byte   "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJxyzuv", $9B
longEnd:
empty:  .byte   $9B
