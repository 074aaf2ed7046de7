; A kernel for the memory pane's model check. Each pass (counted at $80) writes $0600-$09FF:
; byte i of page p (0-3) is (i + $40 p) mod 256, plus $13 times the pass for every eighth byte
; (i mod 8 = 0); then, at Written, it copies the byte at $0A00 to $0A01 and starts the next
; pass.
PASS    = $80
ADD     = $81
BASE    = $82
TMP     = $83
PTR     = $84
CELL    = $0A00
COPY    = $0A01

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta PASS
        sta ADD
Main:   inc PASS
        lda ADD
        clc
        adc #$13
        sta ADD
        lda #$00
        sta PTR
        lda #$06
        sta PTR+1
Page:   lda PTR+1
        sec
        sbc #6
        asl a
        asl a
        asl a
        asl a
        asl a
        asl a
        sta BASE
        ldy #0
Loop:   tya
        clc
        adc BASE
        sta TMP
        tya
        and #7
        bne Plain
        lda TMP
        clc
        adc ADD
        sta TMP
Plain:  lda TMP
        sta (PTR),y
        iny
        bne Loop
        inc PTR+1
        lda PTR+1
        cmp #$0A
        bne Page
Written:
        lda CELL
        sta COPY
        jmp Main

        .segment "VECTORS"
        .word reset, reset, reset
