; Six boot sectors that write a page of text to an XEP80 on controller port 2 (PIA port A bit 4
; out, bit 5 in) and leave the computer's own display running. Interrupts are held off while
; the script at $3100 (9-bit words, low byte first, ended by $FFFF) goes out at 15,625 bit/s,
; one bit per scan line (WSYNC); after each word the driver waits 40 lines, long enough for
; any reply, without reading it. $0600 := $42 at the end.

PORTA   = $D300
PACTL   = $D302
WSYNC   = $D40A
NMIEN   = $D40E
RESULT  = $0600

SPTR    = $80                           ; script pointer
SLO     = $84                           ; word being sent, stop bit at bit 9
SHI     = $85
LEVELS  = $88                           ; the eleven line levels of a word

        .segment "CODE"
        .byte   $00, $06
        .word   $3000, init
        sei
        lda     #0
        sta     NMIEN
        lda     #$38                    ; port A: bit 4 output, the rest inputs
        sta     PACTL
        lda     #$10
        sta     PORTA
        lda     #$3C
        sta     PACTL
        lda     #$FF                    ; the line idles high
        sta     PORTA
        lda     #<script
        sta     SPTR
        lda     #>script
        sta     SPTR+1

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
        ldx     #40
@wait:  sta     WSYNC
        dex
        bne     @wait
        clc
        lda     SPTR
        adc     #2
        sta     SPTR
        bcc     next
        inc     SPTR+1
        bne     next

done:   lda     #$42
        sta     RESULT
        lda     #$40
        sta     NMIEN
        cli
@idle:  jmp     @idle
init:   clc
        rts

; Sends SHI:SLO on bit 4, a low start bit first, one bit per scan line. The eleven levels are
; worked out first, so that each line has only a store and a load to do, whatever the display
; takes of it.
send:   lda     #0
        sta     LEVELS                  ; the start bit
        ldx     #0
@fill:  lda     SLO
        and     #1
        asl
        asl
        asl
        asl
        sta     LEVELS+1,x              ; data bits 0-8, then the stop bit
        lsr     SHI
        ror     SLO
        inx
        cpx     #10
        bne     @fill
        ldx     #0
@bit:   lda     LEVELS,x
        sta     WSYNC
        sta     PORTA
        inx
        cpx     #11
        bne     @bit
        sta     WSYNC                   ; the stop bit runs one more line
        rts

.macro  text    str
        .repeat .strlen(str), i
        .word   .strat(str, i)
        .endrepeat
.endmacro

        .segment "SCRIPT"
script: .word   $1D8                    ; cursor off: the page does not blink
        text    "XEP80 on port 2: 80 columns from the joystick port"
        .word   $9B, $9B
        text    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !?$%&*()+-=/"
        .word   $9B
        .repeat 30, i
        .word   '0' + i .mod 10
        .endrepeat
        .word   $9B
        .repeat 4, i
        .word   $C9, $CE, $D6, $C5, $D2, $D3, $C5, $20
        .endrepeat
        .word   $9B
        text    "The last line."
        .word   $9B
        .word   $FFFF
