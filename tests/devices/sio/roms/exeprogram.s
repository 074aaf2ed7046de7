; A multi-segment executable for the loader device's machine tests: its code, a data segment
; of 10,000 bytes and an init routine. At its run address it records MEMLO and a sum of the
; data segment, then sets $0600 := $42.

MEMLO   = $02E7
RESULT  = $0600

        .export start, initproc

        .segment "CODE"
start:  lda     MEMLO
        sta     RESULT+2
        lda     MEMLO+1
        sta     RESULT+3
        lda     #<data                  ; the 8-bit sum of the data segment
        sta     $80
        lda     #>data
        sta     $81
        ldx     #>10000
        ldy     #0
        lda     #0
@page:  clc
        adc     ($80),y
        iny
        bne     @page
        inc     $81
        dex
        bne     @page
@rest:  cpy     #<10000
        beq     @done
        clc
        adc     ($80),y
        iny
        bne     @rest
@done:  sta     RESULT+4
        lda     #$42
        sta     RESULT
@idle:  jmp     @idle

initproc:
        lda     #$77
        sta     RESULT+1
        rts

        .segment "BIG"
data:
        .repeat 10000, i
        .byte   <(i * 7 + 3)
        .endrepeat
