; Boot record of a DOS 2 disk that holds no DOS: says so through the screen editor, waits for a
; key, erases the two lines and fails the boot with the carry set.
ICCOM = $0342
ICBAL = $0344
ICBAH = $0345
ICBLL = $0348
ICBLH = $0349
ICAX1 = $034A
CIOV  = $E456

        .org $0700
        .byte 0, 3
        .word $0700, init
        jmp start
        .byte 3, 1, 0, 0, 0, 0, 0, 0, $7D
msg:    .byte "Cannot boot since there is no DOS", $9B
        .byte "present on this disk. -press any key-", $9B
kname:  .byte "K:", $9B
        .res $075E - *, 0
start:  ldx #0
        lda #kname - msg
        ldy #<msg
        jsr putch
        ldx #$10
        lda #4
        sta ICAX1,x
        lda #0
        sta ICBLL,x
        ldy #<kname
        lda #3
        jsr cio
        lda #7
        jsr cio
        lda #12
        jsr cio
        ldx #0
        lda #3
        ldy #<erase
        jsr putch
        sec
        rts
; Channel X (0) puts A characters from page 7, offset Y.
putch:  sta ICBLL
        lda #11
; Command A on channel X with the buffer at page 7, offset Y.
cio:    sta ICCOM,x
        tya
        sta ICBAL,x
        lda #>start
        sta ICBAH,x
        lda #0
        sta ICBLH,x
        jmp CIOV
erase:  .byte $9C, $1C, $9C
        .res $07B2 - *, 0
init:   rts
        .res $07BC - *, 0
