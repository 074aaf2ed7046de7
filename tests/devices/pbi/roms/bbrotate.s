; A 16 KB Black Box firmware with the signature ($80, $4C, $4C, $91 at offsets 3, 5, 8 and 11)
; in banks 0, 1, 3 and 7, every bank filled with its number. Its code is in bank 7: entered at
; $D800 it logs the number seen at $DFF0 for window banks 1-15 at $0601-$060F (from a routine
; in RAM, since the window changes under it), and sets $05FF to $42.

BANK = $D1C0
PROBE = $0700

.macro signed_bank n
        .byte n, n, n, $80, n, $4C, n, n, $4C, n, n, $91
        .res $0800 - 12, n
.endmacro

.segment "BANKS"
        signed_bank 0
        signed_bank 1
        .res $0800, 2
        signed_bank 3
        .res $0800, 4
        .res $0800, 5
        .res $0800, 6

.code
entry:
        jmp start
        .byte $80, 7, $4C, 7, 7, $4C, 7, 7, $91
start:
        ldx #probe_end - probe - 1
@copy:
        lda probe,x
        sta PROBE,x
        dex
        bpl @copy
        ldx #1
@bank:
        txa
        jsr PROBE
        sta $0600,x
        inx
        cpx #16
        bne @bank
        lda #$42
        sta $05FF
        rts

; Runs from RAM: the bank in A, its number back in A, bank 8 again.
probe:
        sta BANK
        lda $DFF0
        ldy #8
        sty BANK
        rts
probe_end:
