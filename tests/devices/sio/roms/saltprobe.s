; Two boot sectors that drive the SuperSALT fixture through port A on the XL (where port A is
; the whole bus). For each bus value of the table (the motor off, then on): drive it, pulse
; the serial break (its end starts a conversion), read port A with the command line asserted
; (the bus masked by the conversion) and released, and TRIG0. The readings go to $0610 on,
; three bytes a value; $0600 := $42 when done.

PORTA   = $D300
PACTL   = $D302
PBCTL   = $D303
SKCTL   = $D20F
TRIG0   = $D010
RESULT  = $0600
OUT     = $0610

        .segment "CODE"
        .byte   $00, $02
        .word   $3000, init
        lda     #$38                    ; port A: all outputs
        sta     PACTL
        lda     #$FF
        sta     PORTA
        lda     #$3C                    ; the data register, motor off
        sta     PACTL
        ldx     #0
        ldy     #0
@next:  lda     values,x
        beq     @end
        cmp     #$01                    ; the marker: the motor on from here
        bne     @drive
        lda     #$34
        sta     PACTL
        inx
        bne     @next
@drive: sta     PORTA
        lda     #$83                    ; break on and off
        sta     SKCTL
        lda     #$03
        sta     SKCTL
        lda     #$34                    ; command line asserted
        sta     PBCTL
        lda     PORTA
        sta     OUT,y
        lda     #$3C
        sta     PBCTL
        lda     PORTA
        sta     OUT+1,y
        lda     TRIG0
        sta     OUT+2,y
        iny
        iny
        iny
        inx
        bne     @next
@end:   lda     #$3C
        sta     PACTL
        lda     #$42
        sta     RESULT
@idle:  jmp     @idle
init:   clc
        rts

; Channels 0-15 under assorted high nibbles; after the marker $01, channels 11, 4 and 13 with
; the motor on.
values:
        .byte   $30, $81, $D2, $23, $74, $C5, $16, $67, $B8, $09, $5A, $AB, $FC, $4D, $9E, $EF
        .byte   $01, $FB, $E4, $7D, $00
