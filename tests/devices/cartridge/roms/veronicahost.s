; The machine's half of the Veronica mailbox check, run from RAM at $0600 with interrupts off:
; start the co-processor with both windows on, put sixteen bytes into the right window, hand the
; half to the co-processor and raise the mailbox; wait for the co-processor's answer on the
; mailbox, take the half back and copy the sum it left at $8010 (and its complement at $8011) to
; $0F00-$0F01; $0F02 := $A5 at the end.

NMIEN   = $D40E
VCTL    = $D5C0
RESULT  = $0F00

        .code
start:  sei
        lda #0
        sta NMIEN
        lda #$31                ; run, both windows, the co-processor on the upper half
        sta VCTL
        ldx #15
fill:   txa
        asl a
        adc #$11
        sta $8000,x             ; $11, $13, ... $2F
        dex
        bpl fill
        lda #$B3                ; swap the halves and raise the mailbox
        sta VCTL
wait:   lda VCTL                ; each read lets the co-processor catch up
        bmi wait
        lda #$31                ; the half back
        sta VCTL
        lda $8010
        sta RESULT
        lda $8011
        sta RESULT+1
        lda #$A5
        sta RESULT+2
done:   jmp done
