; A kernel that works the serial port by hand while POKEY's timer 1 interrupts it about four
; times a frame and the vertical blank interrupts it once, for the trace tests. The main loop
; asserts the command line (PBCTL $34), stores four bytes of the table to SEROUT with STA and one
; each with STX and STY, deasserts it ($3C), does the same through PBCTL's mirror at $D307,
; loads SERIN with LDA, LDX and LDY, and sums the table through (zp),Y. The handlers: the IRQ's
; starts with PHA, the NMI's with BIT NMIST. No NOP and no SBC #: a disassembly names those
; after other opcodes of the same form.
AUDF1   = $D200
AUDCTL  = $D208
STIMER  = $D209
SEROUT  = $D20D
SERIN   = $D20D
IRQEN   = $D20E
SKCTL   = $D20F
PBCTL   = $D303
PBCTLM  = $D307
DMACTL  = $D400
NMIEN   = $D40E
NMIST   = $D40F
NMIRES  = $D40F

PTR     = $80
COUNT   = $82
IRQS    = $83
VBIS    = $84
SUM     = $85

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta DMACTL
        sta AUDCTL
        lda #$03
        sta SKCTL
        lda #$FF
        sta AUDF1
        lda #$01
        sta IRQEN
        sta STIMER
        lda #$40
        sta NMIEN
        lda #<table
        sta PTR
        lda #>table
        sta PTR+1
        cli
main:   lda #$34
        sta PBCTL
        ldx #0
send:   lda table,x
        sta SEROUT
        jsr wait
        inx
        cpx #4
        bne send
        stx SEROUT
        sty SEROUT
        lda #$3C
        sta PBCTL
        ldy #$34
        sty PBCTLM
        ldx #$3C
        stx PBCTLM
        lda SERIN
        ldx SERIN
        jsr wait
        ldy SERIN
        ldy #0
        lda #0
sum:    clc
        adc (PTR),y
        iny
        cpy #8
        bne sum
        sta SUM
        inc COUNT
        bit COUNT
        bpl main
        jmp main

wait:   ldy #12
w1:     dey
        bne w1
        rts

irq:    pha
        lda #0
        sta IRQEN
        lda #$01
        sta IRQEN
        inc IRQS
        pla
        rti

nmi:    bit NMIST
        sta NMIRES
        inc VBIS
        rti

table:  .byte $31, $52, $00, $53, $9A, $FF, $10, $7E

        .segment "VECTORS"
        .word nmi, reset, irq
