; The bridge tests' 65C816 machine: it enters native mode with 8-bit registers (M and X set) and
; waits until $90 is not zero, then returns to emulation mode and stops in a loop.
        .include "bridge.inc"
        .p816

FLAG    = $90

        .segment "CODE"
reset:  start_kernel
        lda #0
        sta FLAG
        clc
        xce
        sep #$30
wait:   lda FLAG
        beq wait
        sec
        xce
done:   jmp done

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
