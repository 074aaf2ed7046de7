; A kernel for the range-step benchmark: one "source line" that runs an inner loop 10,000 times
; (40 passes of 250), then the next line jumps back. Interrupts and display DMA are off.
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
line:   ldy #40                 ; $C00D, the line: 10 bytes
outer:  ldx #250
inner:  dex
        bne inner
        dey
        bne outer
next:   jmp line                ; $C017

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
