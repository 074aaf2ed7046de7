; The XL self-test, mapped at $5000-$57FF (ROM image $1000-$17FF) while port B bit 7 is low.
; It shows the OS version, tests the RAM from $0C00 to the memory top (its own ROM window
; excepted) and then waits; RESET leaves it with a cold start, since the test wrote over
; everything.

.segment "SELFTEST"

SelfTest:
        ldx #$FF
        txs
        lda #1
        sta COLDST
        lda #$0C                ; its screen below $0C00
        jsr OpenBootScreen
        ldx #0                  ; "QuelvanOS " and the version text
@name:  lda NameText,x
        sta LBUFF,x
        inx
        cpx #NameTextEnd - NameText
        bcc @name
        ldy #0
@ver:   lda SelfTestVersion,y
        cmp #'!'
        bcc @vend
        cmp #'~' + 1
        bcs @vend
        sta LBUFF,x
        inx
        iny
        cpy #8
        bcc @ver
@vend:  lda #EOL
        sta LBUFF,x
        ldx #<LBUFF
        ldy #>LBUFF
        jsr PrintScreenLine
        ldx #<TitleText
        ldy #>TitleText
        jsr PrintScreenLine

        ; Memory top: the first 4 KB block whose middle byte is not RAM (the middle, as the
        ; block at $5000 starts with this ROM), at most $C000 or the cartridge.
        lda #$C0
        sta TRAMSZ
        lda #>CARTL_PRES
        jsr IsCartridge
        bcc :+
        lda #$A0
        sta TRAMSZ
:       lda #$18
@size:  cmp TRAMSZ
        bcs @test
        jsr IsRAMBlock
        bcc @top
        adc #$0F
        bne @size
@top:   and #$F0
        sta TRAMSZ

@test:  lda #$0C
        sta ADRESS+1
        ldy #0
        sty ADRESS
@page:  lda ADRESS+1
        cmp TRAMSZ
        bcs @good
        cmp #$50
        bcc @bytes
        cmp #$58
        bcc @skip
@bytes: lda #$55
        sta (ADRESS),y
        cmp (ADRESS),y
        bne @bad
        lda #$AA
        sta (ADRESS),y
        cmp (ADRESS),y
        bne @bad
        lda #0
        sta (ADRESS),y
        iny
        bne @bytes
@skip:  inc ADRESS+1
        bne @page

@good:  ldx #GoodTextEnd - GoodText
        ldy #GoodText - Messages
        jsr CopyMessage
        ldx TRAMSZ              ; last address: top - 1
        dex
        txa
        ldx #GoodTop - GoodText
        jsr PutHex
        jmp @show
@bad:   sty ADRESS
        ldx #BadTextEnd - BadText
        ldy #BadText - Messages
        jsr CopyMessage
        lda ADRESS+1
        ldx #BadAddress - BadText
        jsr PutHex
        lda ADRESS
        jsr PutHex
@show:  ldx #<LBUFF
        ldy #>LBUFF
        jsr PrintScreenLine
        ldx #<ResetText
        ldy #>ResetText
        jsr PrintScreenLine
@wait:  jmp @wait

; Copies X bytes of Messages from offset Y to LBUFF.
CopyMessage:
        stx TSTDAT
        ldx #0
@copy:  lda Messages,y
        sta LBUFF,x
        iny
        inx
        cpx TSTDAT
        bcc @copy
        rts

; Two hex digits of A at LBUFF + X; X moves past them.
PutHex:
        pha
        lsr
        lsr
        lsr
        lsr
        jsr @digit
        pla
        and #$0F
@digit: cmp #10
        bcc :+
        adc #'A' - '0' - 10 - 1 ; C set
:       adc #'0'
        sta LBUFF,x
        inx
        rts

NameText:
        .byte "QuelvanOS "
NameTextEnd:
TitleText:
        .byte "SELF-TEST", EOL
ResetText:
        .byte "PRESS RESET TO LEAVE", EOL
Messages:
GoodText:
        .byte "MEMORY $0C00-$"
GoodTop:
        .byte "xxFF OK", EOL
GoodTextEnd:
BadText:
        .byte "MEMORY ERROR AT $"
BadAddress:
        .byte "xxxx", EOL
BadTextEnd:

.segment "STVERSION"
SelfTestVersion:
        .byte VERSION_STRING
        .res 8 - .strlen(VERSION_STRING), $00
