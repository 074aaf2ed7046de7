; A kernel for the source pane's tests, laid out as a compiler lays out C: ".dbg line" marks the
; code of each line of srcpane.c, whose path the test puts in place of @FILE@. Line 4 is four
; instructions, line 5 120 instructions (240 bytes), line 6 jumps back. Interrupts and
; display DMA are off.
NMIEN   = $D40E
DMACTL  = $D400

        .dbg file, "@FILE@", 0, 0
        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
first:  .dbg line, "@FILE@", 4
        lda #1
        sta $80
        lda #2
        sta $81
long:   .dbg line, "@FILE@", 5
        .repeat 120
        inc $82
        .endrepeat
last:   .dbg line, "@FILE@", 6
        jmp first
        .dbg line

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
