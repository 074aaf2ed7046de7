; A kernel for the History pane's tape columns: it waits, turns the cassette motor on through
; PACTL, waits, turns it off and waits again. "running" is reached with the motor on, "stopped" after it
; stopped. Interrupts and display DMA are off.
PACTL   = $D302
NMIEN   = $D40E
DMACTL  = $D400

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        jsr wait
        lda #$34
motoron:
        sta PACTL
        jsr wait
running:
        nop
        jsr wait
        lda #$3C
motoroff:
        sta PACTL
        jsr wait
stopped:
        nop
idle:   jmp idle

; About 20,000 cycles.
wait:   ldy #16
outer:  ldx #0
inner:  dex
        bne inner
        dey
        bne outer
        rts

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
