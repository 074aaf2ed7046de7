; The co-processor's half of the Veronica mailbox check (65802, emulation mode), loaded into its
; RAM at $1000: wait for the machine's mailbox (VCTL bit 7 reads 0), put the banking window at
; $8000 on the half the machine handed over, add up its first sixteen bytes, leave the sum and its
; complement after them and answer on the mailbox (VCTL bit 7 := 1, which the machine reads as 0).
        .setcpu "65816"

VCTL    = $0200

        .code
start:  lda VCTL
        bmi start
        lda #$00                ; window at $8000, offset 0; the mailbox bit stays 0
        sta VCTL
        clc
        lda #0
        ldx #15
sum:    adc $8000,x
        dex
        bpl sum
        sta $8010
        eor #$FF
        sta $8011
        lda #$80
        sta VCTL
stop:   bra stop
