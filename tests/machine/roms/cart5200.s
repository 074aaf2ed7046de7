; A 5200 cartridge for the console system's tests. It records its start, hooks the deferred
; vertical blank and the keypad through the system's vectors, and waits:
;   $3000  the frame counter (RTCLOK+1) when it started   $3001  $A5 once started
;   $3002  deferred vertical blanks counted                $3003  the key VKYBDF handed over
;   $3004  keys counted
;   $3008-$300F  the pot shadows PADDL0-7 at its 60th deferred vertical blank
RTCLOK  = $01
PADDL0  = $11
VVBLKD  = $0204
VKYBDF  = $020A
NMIEN   = $D40E

        .segment "CODE"
start:  lda RTCLOK+1
        sta $3000
        lda #$A5
        sta $3001
        lda #0                  ; no vertical blank while the vectors change
        sta NMIEN
        lda #<vbi
        sta VVBLKD
        lda #>vbi
        sta VVBLKD+1
        lda #<key
        sta VKYBDF
        lda #>key
        sta VKYBDF+1
        lda #$C0
        sta NMIEN
loop:   jmp loop

vbi:    inc $3002
        lda $3002
        cmp #60
        bne exit
        ldx #7
@pots:  lda PADDL0,x
        sta $3008,x
        dex
        bpl @pots
        jmp exit

key:    sta $3003
        inc $3004
exit:   pla
        tay
        pla
        tax
        pla
        rti

; Screen codes (ATASCII - $20) in colour 1.
.macro Text s
.repeat .strlen(s), I
        .byte (.strat(s, I) - $20) | $40
.endrepeat
.endmacro

        .segment "HEADER"
        Text "  QUELVAN TEST CART "         ; $BFE8: the title, 20 characters
        Text "26"                           ; $BFFC: the year
        .word start                         ; $BFFE
