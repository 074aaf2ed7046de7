; A CompactFlash driver for the XEL-CF register window at $D1E0-$D1E7: sets the transfer width,
; issues READ SECTORS by LBA or CHS and copies every byte the data register hands out to memory.
; In 16-bit mode the 8-bit window sees only the low byte of each word, 256 bytes a sector.
;
; Parameters (zero page): mode bit 0 = CHS addressing, bit 1 = 16-bit transfers; addr = LBA
; bits 0-7, 8-15, 16-23, 24-27, or sector, cylinder low, cylinder high, head; count = sectors;
; ptr = destination. Results: status and error registers at the end, pages = 256-byte pages
; stored. The caller runs from start until the CPU reaches stop.

.ifndef IDE
IDE     = $D1E0                 ; other boards' wrappers set their own window first
.endif

        .segment "ZEROPAGE"
mode:   .res 1
addr:   .res 4
count:  .res 1
ptr:    .res 2
status: .res 1
error:  .res 1
pages:  .res 1

        .segment "CODE"
start:  jmp main
stop:   jmp stop

main:   lda #0
        sta pages
        lda #$A0                ; device 0
        sta IDE+6
        lda mode
        and #2
        beq narrow
        lda #$81                ; SET FEATURES: 16-bit transfers
        bne width
narrow: lda #$01                ; SET FEATURES: 8-bit transfers
width:  sta IDE+1
        lda #$EF
        sta IDE+7
        jsr wait

        lda count
        sta IDE+2
        lda addr
        sta IDE+3
        lda addr+1
        sta IDE+4
        lda addr+2
        sta IDE+5
        lda mode
        lsr a                   ; C = CHS
        lda addr+3
        and #$0F
        bcs chs
        ora #$40                ; LBA
chs:    ora #$A0
        sta IDE+6
        lda #$20                ; READ SECTORS
        sta IDE+7

sector: jsr wait
        lda IDE+7
        and #$08                ; DRQ
        beq done
        ldx #2                  ; pages a sector: 2, or 1 in 16-bit mode
        lda mode
        and #2
        beq page
        ldx #1
page:   ldy #0
byte:   lda IDE
        sta (ptr),y
        iny
        bne byte
        inc ptr+1
        inc pages
        dex
        bne page
        jmp sector

done:   lda IDE+7
        sta status
        lda IDE+1
        sta error
        jmp stop

wait:   lda IDE+7
        bmi wait
        rts
