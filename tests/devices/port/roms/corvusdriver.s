; Three boot sectors of a Corvus driver on controller ports 1 and 2 (PIA port A): bits 0-3 the
; nibble, bits 4-6 the function, bit 7 the strobe, whose falling edge runs the value before it.
; It reads the drive parameters (129 bytes to $4000), a 512-byte sector at address 3 ($4100),
; writes a 512-byte pattern to address 5 (status to $0603), reads the 128-byte sector at
; address 21 back ($4400), notes the status lines after a command (PA0-1 to $0602), and sets
; $0600 := $42.

PORTA   = $D300
PACTL   = $D302
RESULT  = $0600
PTR     = $80
COUNT   = $82

        .segment "CODE"
        .byte   $00, $03
        .word   $3000, init
        lda     #$38                    ; port A: all outputs, idle with the strobe high
        sta     PACTL
        lda     #$FF
        sta     PORTA
        lda     #$3C
        sta     PACTL
        lda     #$FF
        sta     PORTA

        lda     #$10                    ; drive parameters
        jsr     send
        lda     #$01
        jsr     send
        lda     #$CF                    ; function 4: the status lines (nibble lines high)
        sta     PORTA
        lda     #$4F
        sta     PORTA
        lda     PORTA
        and     #$03
        sta     RESULT+2
        ldx     #>$4000
        ldy     #129
        jsr     receive

        ldx     #0                      ; a 512-byte read at address 3
@rd:    lda     cmdread,x
        jsr     send
        inx
        cpx     #4
        bne     @rd
        ldx     #>$4100
        ldy     #0                      ; 513 bytes: two pages and one
        jsr     receive
        ldx     #>$4200
        ldy     #0
        jsr     receive
        ldx     #>$4300
        ldy     #1
        jsr     receive

        ldx     #0                      ; a 512-byte write at address 5: bytes i XOR $5A
@wr:    lda     cmdwrite,x
        jsr     send
        inx
        cpx     #4
        bne     @wr
        ldx     #0
@pat1:  txa
        eor     #$5A
        jsr     send
        inx
        bne     @pat1
@pat2:  txa
        eor     #$A5
        jsr     send
        inx
        bne     @pat2
        jsr     getbyte
        sta     RESULT+3

        ldx     #0                      ; the 128-byte sector at address 21
@rb:    lda     cmdback,x
        jsr     send
        inx
        cpx     #4
        bne     @rb
        ldx     #>$4400
        ldy     #129
        jsr     receive

        lda     #$42
        sta     RESULT
@idle:  jmp     @idle
init:   clc
        rts

; Sends A: the low nibble with function 0, the high one with function 1. X and Y kept.
send:   pha
        and     #$0F
        ora     #$80
        sta     PORTA
        and     #$7F
        sta     PORTA
        pla
        lsr
        lsr
        lsr
        lsr
        ora     #$90
        sta     PORTA
        and     #$7F
        sta     PORTA
        rts

; One reply byte in A: function 2 latches it and shows the low nibble, function 3 the high.
; The nibble lines are written high so that the port reads the device's lines. X, Y kept.
getbyte:
        lda     #$AF
        sta     PORTA
        lda     #$2F
        sta     PORTA
        lda     PORTA
        and     #$0F
        sta     COUNT+1
        lda     #$BF
        sta     PORTA
        lda     #$3F
        sta     PORTA
        lda     PORTA
        asl
        asl
        asl
        asl
        ora     COUNT+1
        rts

; Y bytes (0: 256) to page X.
receive:
        stx     PTR+1
        lda     #0
        sta     PTR
        sty     COUNT
        ldy     #0
@next:  jsr     getbyte
        sta     (PTR),y
        iny
        cpy     COUNT
        bne     @next
        rts

cmdread:  .byte $32, $01, $03, $00
cmdwrite: .byte $33, $01, $05, $00
cmdback:  .byte $12, $01, 21, $00
