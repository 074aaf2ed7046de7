; A boot disk of our own: its one boot sector writes sector 5 full of $A5 through the system's
; disk call and then turns the screen white (COLOR2 and COLOR4) and waits, never returning.

DSKINV  = $E453
DUNIT   = $0301
DCOMND  = $0302
DBUFLO  = $0304
DAUX1   = $030A
COLOR2  = $02C6
COLOR4  = $02C8
BUFFER  = $0800

        .segment "HEADER"
        .word $0296             ; the ATR signature
        .word 720 * 128 / 16    ; the image's size in 16-byte paragraphs
        .word 128               ; the sector size
        .res 10, 0

        .segment "BOOT"
        .byte 0                 ; flags
        .byte 1                 ; boot sectors
        .word $0700             ; load address
        .word Init              ; initialisation (DOSINI)
        ldx #127
        lda #$A5
@fill:  sta BUFFER,x
        dex
        bpl @fill
        lda #1
        sta DUNIT
        lda #'W'
        sta DCOMND
        lda #<BUFFER
        sta DBUFLO
        lda #>BUFFER
        sta DBUFLO + 1
        lda #5
        sta DAUX1
        lda #0
        sta DAUX1 + 1
        jsr DSKINV
        lda #$0F
        sta COLOR2
        sta COLOR4
Wait:   jmp Wait
Init:   rts
