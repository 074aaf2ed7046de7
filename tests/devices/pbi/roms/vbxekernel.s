; A stand-in kernel for the video board's machine test. With the registers at $D640 it fills
; local memory through window B, reads it back through window A, writes a palette entry pair,
; then resets the board through the GTIA page, and leaves what it saw at $0600-$061F:
;   $0600-$0603  core version, minor revision, MEMAC_CONTROL, MEMAC_BANK_SEL
;   $0604-$0605  MEMAC_BANK_SEL and MEMAC_CONTROL after the GTIA-page write
;   $0606        $4001 after the reset (RAM again)
;   $0607        mismatches found reading $4000-$40FF back through window A
;   $0610-$0617  $4010-$4017 through window A
; and $42 at $0680 when done.
NMIEN   = $D40E
DMACTL  = $D400
GTIAHI  = $D080
VCTL    = $D640
MINOR   = $D641
CSEL    = $D644
PSEL    = $D645
CR      = $D646
CG      = $D647
CB      = $D648
MEMB    = $D65D
MEMCTL  = $D65E
MEMBANK = $D65F
WIN     = $4000

RESULT  = $0600
PEEK    = $0610
DONE    = $0680

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        ; Window B, CPU only, bank 2: $4000 is local $08000. Fill a page with its offsets.
        lda #$82
        sta MEMB
        ldx #0
fill:   txa
        sta WIN,x
        inx
        bne fill
        lda #0
        sta MEMB
        ; Window A, 4 KB at $4000 for the CPU, bank 8: the same local page.
        lda #$48
        sta MEMCTL
        lda #$88
        sta MEMBANK
        ldy #0
        ldx #0
check:  txa
        cmp WIN,x
        beq :+
        iny
:       inx
        bne check
        sty RESULT+7
        ldx #7
copy:   lda WIN+$10,x
        sta PEEK,x
        dex
        bpl copy
        lda #$5A                ; lands at local $08100
        sta WIN+$100
        lda VCTL
        sta RESULT
        lda MINOR
        sta RESULT+1
        lda MEMCTL
        sta RESULT+2
        lda MEMBANK
        sta RESULT+3
        ; Palette 1, entries $20 and $21.
        lda #1
        sta PSEL
        lda #$20
        sta CSEL
        lda #$FE
        sta CR
        lda #$80
        sta CG
        lda #$02
        sta CB
        lda #$10
        sta CR
        sta CG
        sta CB
        ; The board's reset through the upper half of the GTIA page.
        lda #$00
        sta GTIAHI
        lda MEMBANK
        sta RESULT+4
        lda MEMCTL
        sta RESULT+5
        lda WIN+1
        sta RESULT+6
        lda #$42
        sta DONE
halt:   jmp halt

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
