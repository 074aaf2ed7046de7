; Boot record written to sectors 1-3 of DOS 2 family volumes that this program formats.
; It holds no DOS: booting it prints a message, waits for a key, erases the message and
; fails the boot (carry set). The 188 bytes of g_QVResDOSBootSector in dosbootsector.cpp
; are this listing assembled by hand; the tests check the header, the message and the
; addresses below.
;
; Standard OS names: ICCOM $0342, ICBAL $0344, ICBAH $0345, ICBLL $0348, ICBLH $0349,
; ICAX1 $034A (IOCB fields, X = IOCB number * 16), CIOV $E456.

        *= $0700
        .byte $00               ; boot flags
        .byte $03               ; sectors to load
        .word $0700             ; load address
        .word INIT              ; initialisation address ($07B2)
        jmp   START             ; $0706: boot entry
        .byte $03,$01,$00,$00,$00,$00,$00,$00,$7D,$00,$00
MSG     .byte "Cannot boot since there is no DOS",$9B
        .byte "present on this disk. -press any key-"
ERASE   .byte $9C,$1C,$9C       ; $075B: delete line, cursor up, delete line

START   ldx   #$00              ; $075E: IOCB 0, the screen editor
        lda   #<MSG
        ldy   #ERASE-MSG        ; 71 bytes
        jsr   SETBUF
        lda   #$0B              ; put characters
        jsr   CIOCMD
        ldx   #$10              ; IOCB 1: open K: for reading
        lda   #<KDEV
        ldy   #$00              ; length 0: get returns one byte in A
        jsr   SETBUF
        lda   #$04
        sta   $034A,x
        lda   #$03              ; open
        jsr   CIOCMD
        lda   #$07              ; get one character
        jsr   CIOCMD
        lda   #$0C              ; close
        jsr   CIOCMD
        ldx   #$00
        lda   #<ERASE
        ldy   #$03
        jsr   SETBUF
        lda   #$0B
        jsr   CIOCMD
        sec                     ; boot failed
        rts

SETBUF  sta   $0344,x           ; $0799: buffer $07<A>, length Y
        tya
        sta   $0348,x
        lda   #$07
        sta   $0345,x
        lda   #$00
        sta   $0349,x
        rts

CIOCMD  sta   $0342,x           ; $07AB: command A on IOCB X
        jmp   $E456

        .byte $00
INIT    rts                     ; $07B2
KDEV    .byte "K:",$9B          ; $07B3
        .byte $00,$00,$00,$00,$00,$00
