; A stand-in 5200 kernel for the video board's machine test. With MEMAC_BANK_SEL at $D65F (bit 7
; left clear) it fills $D800-$D8FF and writes $E7FF through the fixed window, writes GTIA's
; upper half at $C0C0 (the board's reset), and leaves what it saw at $0600-$0603:
;   $0600  $D801 through the window after the reset
;   $0601  $E7FF read back
;   $0602  MEMAC_BANK_SEL after the reset
;   $0603  mismatches reading $D800-$D8FF back
; and $42 at $0680 when done.
NMIEN   = $D40E
DMACTL  = $D400
GTIAHI  = $C0C0
MEMBANK = $D65F
WIN     = $D800

RESULT  = $0600
DONE    = $0680

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        lda #$05                ; bank 5: local $05000, bit 7 clear
        sta MEMBANK
        ldx #0
fill:   txa
        eor #$A5
        sta WIN,x
        inx
        bne fill
        lda #$3C
        sta WIN+$0FFF           ; $E7FF: local $05FFF
        ldy #0
        ldx #0
check:  txa
        eor #$A5
        cmp WIN,x
        beq :+
        iny
:       inx
        bne check
        sty RESULT+3
        lda WIN+$0FFF
        sta RESULT+1
        lda #0
        sta GTIAHI
        lda WIN+1
        sta RESULT
        lda MEMBANK
        sta RESULT+2
        lda #$42
        sta DONE
halt:   jmp halt

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
