; Walks the 64 port B values with the OS ROM on and BASIC off (bits 0 and 1 set): first writes
; each value into $4000 and $7FFF of the window it selects, then reads both back for each value
; into $0600+i and $0640+i. Ends with port B $FF and $A5 in $0680.
        .include "hardware.inc"

        .segment "CODE"
reset:  start_kernel quiet
        lda #$3C
        sta PBCTL               ; the output register first, so that the OS stays mapped
        lda #$FF
        sta PORTB
        lda #$38
        sta PBCTL
        lda #$FF
        sta PORTB               ; direction register: all outputs
        lda #$3C
        sta PBCTL               ; the output register from now on
        ldx #0
write:  txa
        asl a
        asl a
        ora #$03
        sta PORTB
        sta $4000
        sta $7FFF
        inx
        cpx #64
        bne write
        ldx #0
read:   txa
        asl a
        asl a
        ora #$03
        sta PORTB
        lda $4000
        sta $0600,x
        lda $7FFF
        sta $0640,x
        inx
        cpx #64
        bne read
        lda #$FF
        sta PORTB
        lda #$A5
        sta $0680
done:   jmp done

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
