; A kernel for the verifier window's test: a subroutine that calls itself until the stack runs
; over (and, unchecked, wraps around page 1 for ever). $80 counts the calls.
        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta $80
recurse:
        inc $80
        jsr recurse

        .segment "VECTORS"
        .word reset, reset, reset
