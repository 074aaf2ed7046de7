; Six boot sectors of an XEP80 driver on controller port 1 (PIA port A bit 0 out, bit 1 in).
; With display DMA and interrupts off it sends the script at $3100 (9-bit words, low byte
; first, ended by $FFFF) one word at a time at 15,625 bit/s, one bit per scan line (WSYNC),
; and after each word keeps every reply word until the line stays idle for about 10,000
; cycles. Replies go to $4000 on as pairs (data bits 0-7; bit 0 data bit 8, bit 1 the stop
; bit), their count to $0601-$0602, and $0600 := $42 at the end.

PORTA   = $D300
PACTL   = $D302
DMACTL  = $D400
WSYNC   = $D40A
NMIEN   = $D40E
SDMCTL  = $022F
RESULT  = $0600

SPTR    = $80                           ; script pointer
RPTR    = $82                           ; reply pointer
SLO     = $84                           ; word being sent, stop bit at bit 9
SHI     = $85
LO      = $86                           ; word being received
HI      = $87

        .segment "CODE"
        .byte   $00, $06
        .word   $3000, init
        sei
        lda     #0
        sta     NMIEN
        sta     SDMCTL
        sta     DMACTL
        sta     RESULT+1
        sta     RESULT+2
        lda     #$38                    ; port A: bit 0 output, the rest inputs
        sta     PACTL
        lda     #$01
        sta     PORTA
        lda     #$3C
        sta     PACTL
        lda     #$FF                    ; the line idles high
        sta     PORTA
        lda     #<script
        sta     SPTR
        lda     #>script
        sta     SPTR+1
        lda     #$00
        sta     RPTR
        lda     #$40
        sta     RPTR+1

next:   ldy     #1
        lda     (SPTR),y
        cmp     #$FF
        beq     done
        ora     #$02                    ; the stop bit
        sta     SHI
        dey
        lda     (SPTR),y
        sta     SLO
        jsr     send
@rx:    jsr     receive
        bcc     @rx
        clc
        lda     SPTR
        adc     #2
        sta     SPTR
        bcc     next
        inc     SPTR+1
        bne     next

done:   lda     #$42
        sta     RESULT
@idle:  jmp     @idle
init:   clc
        rts

; Sends SHI:SLO, a low start bit first, one bit per scan line.
send:   lda     #0
        sta     WSYNC
        sta     PORTA
        ldx     #10
@bit:   lda     SLO
        and     #1
        lsr     SHI
        ror     SLO
        sta     WSYNC
        sta     PORTA
        dex
        bne     @bit
        sta     WSYNC                   ; the stop bit runs one more line
        rts

; Waits for a start bit and samples the word in the middle of each bit, 106 CPU cycles apart
; (a bit period of 114.55 cycles less the nine refresh cycles of each line). Carry set after
; the timeout, clear with a word stored.
receive:
        ldx     #3
        ldy     #0
@poll:  lda     PORTA
        and     #2
        beq     @start
        dey
        bne     @poll
        dex
        bne     @poll
        sec
        rts
@start: ldy     #7                      ; to the middle of the start bit
@d0:    dey
        bne     @d0
        lda     PORTA
        and     #2
        bne     receive                 ; a glitch, not a start bit
        ldx     #10
        lda     #0
        sta     LO
        sta     HI
        nop
        nop
@bit:   ldy     #16
@d:     dey
        bne     @d
        nop
        lda     PORTA
        lsr
        lsr
        ror     HI
        ror     LO
        dex
        bne     @bit
        ldx     #6                      ; data bit 0 to bit 0
@sh:    lsr     HI
        ror     LO
        dex
        bne     @sh
        ldy     #0
        lda     LO
        sta     (RPTR),y
        iny
        lda     HI
        sta     (RPTR),y
        clc
        lda     RPTR
        adc     #2
        sta     RPTR
        bcc     @n
        inc     RPTR+1
@n:     inc     RESULT+1
        bne     @c
        inc     RESULT+2
@c:     clc
        rts

.macro  text    str
        .repeat .strlen(str), i
        .word   .strat(str, i)
        .endrepeat
.endmacro

        .segment "SCRIPT"
script: text    "Hello"
        .word   $9B
        .repeat 83, i
        .word   '0' + i .mod 10
        .endrepeat
        .word   $1C, $1C, $1C, $1E, $1D, $1F, $1F, $9E, $1F, $9F, $100, $1E, 'e', $1C, 'u'
        .word   $1C2
        .word   $165, $1A9, $185, $105
        .repeat 90, i
        .word   'A' + i .mod 26
        .endrepeat
        .word   $1DB, $1C1, $1C0, $1C0, $1AF, $1B4, $1B2, $1C1
        .word   $1C6, $1FF, 'k', $1C7, $1D3, 'b', $1D2, 'n'
        .word   $FFFF
