; The debugger verbs' kernel: a few addressing modes run once, then a loop that counts at $80,
; calls a routine that calls another (two return addresses on the stack at the inner one), and
; after the fifth pass stores the count to $82 (its only write) and parks counting at $81.
        .include "bridge.inc"

COUNTER = $80
PARKED  = $81
RESULT  = $82

        .segment "CODE"
reset:  sei                     ; the kernels' start, written out so that the listing shows
        cld                     ; each instruction's bytes
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        sta COUNTER
        sta PARKED
        ldx #2
        lda ($84,x)
        ldy #1
        lda ($84),y
        lda $1234,x
        lda $1234,y
        asl a
        bit COUNTER
        ror $0600
        clc
        adc #$10
loop:   inc COUNTER
        jsr outer
        lda COUNTER
        cmp #5
        bne loop
        sta RESULT
park:   inc PARKED
        jmp park

outer:  nop
        jsr inner
        rts

inner:  ldx #$12
        ldy #$34
        rts

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
