; A kernel that turns the Black Box's ROM window on and calls its firmware at $D800.
.code
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #8
        sta $D1C0           ; ROM bank 8: 16 KB on, where a small image repeats
        jsr $D800
halt:
        jmp halt

nmi:
irq:
        rti

.segment "VECTORS"
        .word nmi, reset, irq
