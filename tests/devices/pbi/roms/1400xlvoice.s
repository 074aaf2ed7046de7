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
; While it runs, VIMIRQ points at a routine here that offers the interrupt to the bus first
; (through VPIRQ, the system's own dispatch to $D808): the system's POKEY dispatch would take
; the idle serial output's unlatched request for an interrupt and never reach the bus.

        .include "1400xlhead.inc"

LATCH   = $D100                 ; phoneme (bits 0-5) and interrupt enable (bit 7)
STROBE  = $D104
COUNT   = $0600
DONE    = $0601
SAVED   = $0602                 ; the system's VIMIRQ while ours is in place
VIMIRQ  = $0216
VPIRQ   = $0238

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

@irqs:  lda     VIMIRQ
        sta     SAVED
        lda     VIMIRQ + 1
        sta     SAVED + 1
        lda     #<busfirst
        sta     VIMIRQ
        lda     #>busfirst
        sta     VIMIRQ + 1
        cli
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
        lda     SAVED
        sta     VIMIRQ
        lda     SAVED + 1
        sta     VIMIRQ + 1
        lda     #$42
        sta     DONE
decline:
        clc
        rts

busfirst:
        pha                     ; as the system's dispatch enters VPIRQ
        lda     PBISTAT
        and     PDIMSK
        beq     @system
        jmp     (VPIRQ)
@system:pla
        jmp     (SAVED)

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
