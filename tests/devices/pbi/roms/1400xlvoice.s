; A handler ROM of our own for the 1400XL whose speech half, in the bus scan's call of its
; initialisation, speaks two lists of phonemes:
;
; 1. with the chip's interrupt off, polling status bit 7 for the end of each phoneme and
;    writing MARKER once it is seen;
; 2. with the interrupt enabled just after each strobe; the interrupt routine disables it
;    again, writes MARKER+1 and counts at COUNT;
; 3. one phoneme run out with the interrupt off, then the interrupt enabled: it comes at once.
;
; The modem half only identifies itself. DONE becomes $42 at the end.
;
; The interrupts go through the system's own dispatch (VIMIRQ, then VPIRQ to $D808), with the
; serial output idle all the while.

        .include "1400xlhead.inc"

LATCH   = $D100                 ; phoneme (bits 0-5) and interrupt enable (bit 7)
STROBE  = $D104
COUNT   = $0600
DONE    = $0601

        .segment "VOICE"
        .org    $D800
        PBIHEAD irq, init, decline

polled: .byte   $03, $24, $0D, $3F, $FF
irqlist:.byte   $1A, $3D, $09, $2B, $FF

init:   lda     PDIMSK
        ora     #$80
        sta     PDIMSK
        lda     #0
        sta     COUNT

        ldx     #0
@poll:  lda     polled,x
        bmi     @irqs
        sta     LATCH
        sta     STROBE
@wait:  bit     PBISTAT
        bpl     @wait
        sta     MARKER
        inx
        bne     @poll

@irqs:  cli
        ldx     #0
@next:  lda     irqlist,x
        bmi     @late
        sta     LATCH
        sta     STROBE
        ora     #$80
        sta     LATCH           ; enabled during the phoneme: the interrupt at its end
        txa
@w2:    cmp     COUNT
        bcs     @w2             ; until the routine has counted this one
        inx
        bne     @next

@late:  lda     #$04
        sta     LATCH
        sta     STROBE
@w3:    bit     PBISTAT
        bpl     @w3
        lda     #$84
        sta     LATCH           ; enabled after the end: the interrupt at once
        lda     #4
@w4:    cmp     COUNT
        bcs     @w4
        sei
        lda     #$42
        sta     DONE
decline:
        clc
        rts


irq:    lda     #0
        sta     LATCH           ; disabling drops the interrupt
        sta     MARKER + 1
        inc     COUNT
        rts

        .segment "MODEM"
        .org    $D800
        PBIHEAD mdecline, mdecline, mdecline
mdecline:
        clc
        rts
