; Runs a list of bus accesses for the cartridge tests, from RAM at $0600.
;
; The list at $2000 holds four-byte records: kind, address (low, high), value. Kinds:
;   1 W  STA abs with the value
;   2 R  LDA abs, the byte stored to the results
;   3 T  five LDA abs from the address on, each stored to the results
;   4 X  STA abs,X with X = 0 (its dummy read hits the address too)
;   0    end: the program loops at `done`.
; Results go to $1000 on. Each access is one instruction whose operand the program patches, so
; the bus sees exactly that instruction's cycles.

        .setcpu "6502"

list    = $2000
results = $1000

        .zeropage
ptr:    .res 2
out:    .res 2
count:  .res 1

        .code
start:  lda #<list
        sta ptr
        lda #>list
        sta ptr+1
        lda #<results
        sta out
        lda #>results
        sta out+1

next:   ldy #1
        lda (ptr),y
        sta wr+1
        sta rd+1
        sta rt+1
        sta wx+1
        iny
        lda (ptr),y
        sta wr+2
        sta rd+2
        sta rt+2
        sta wx+2
        ldy #0
        lda (ptr),y
        beq done
        cmp #1
        beq opw
        cmp #2
        beq opr
        cmp #3
        beq opt

        ldy #3                  ; X
        lda (ptr),y
        ldx #0
wx:     sta $FFFF,x
        jmp advance

opw:    ldy #3
        lda (ptr),y
wr:     sta $FFFF
        jmp advance

opr:
rd:     lda $FFFF
        jsr store
        jmp advance

opt:    lda #5
        sta count
rt:     lda $FFFF
        jsr store
        inc rt+1                ; tags lie at $xx00-$xx04: no carry
        dec count
        bne rt
        jmp advance

store:  ldy #0
        sta (out),y
        inc out
        bne :+
        inc out+1
:       rts

advance:
        clc
        lda ptr
        adc #4
        sta ptr
        bcc next
        inc ptr+1
        jmp next

done:   jmp done
