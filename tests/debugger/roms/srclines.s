; A kernel for the source-line tests, laid out as a compiler lays out C: ".dbg line" marks the
; code of each line of srclines.c (its text is in the comments), so that ld65's debug
; information holds lines of C source. One line calls a function in its middle, one holds a
; whole counted loop, one calls nested functions. Interrupts and display DMA are off; $80-$83
; are written by the lines.
NMIEN   = $D40E
DMACTL  = $D400

        .dbg file, "srclines.c", 0, 0
        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
main:   .dbg line, "srclines.c", 10     ; count = 0;
        lda #0
        sta $80
call:   .dbg line, "srclines.c", 11     ; total = twice(3);
        lda #3
        jsr twice
        sta $81
count:  .dbg line, "srclines.c", 12     ; for (i = 100; i; --i) ++count;
        ldx #100
loop:   inc $80
        dex
        bne loop
nested: .dbg line, "srclines.c", 13     ; outer();
        jsr outer
again:  .dbg line, "srclines.c", 14     ; goto main;
        jmp main

twice:  .dbg line, "srclines.c", 3      ; return a + a;
        asl a
        rts

outer:  .dbg line, "srclines.c", 6      ; inner(); ++depth;
        jsr inner
outret: inc $82
        rts

inner:  .dbg line, "srclines.c", 7      ; ++calls;
        inc $83
        rts
        .dbg line

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
