; A left-window cartridge that talks to a custom device's SIO device $50 through SIOV: a read
; of 16 bytes, a write of 16 bytes, a read answered after a delay and a read of 4 bytes. The
; DSTATS results go to $0601-$0604, the read data to $3000 and $3010, $0600 := $42 when done.
; The C++ test (tests/devices/custom/custommethods_test.cpp) serves the commands with scripts
; and with a raw-mode script, and checks the bytes.

SIOV    = $E459
DDEVIC  = $0300
DUNIT   = $0301
DCOMND  = $0302
DSTATS  = $0303
DBUFLO  = $0304
DTIMLO  = $0306
DBYTLO  = $0308
DAUX1   = $030A
RESULT  = $0600

        .segment "CODE"
Start:  ldx     #0
@fill:  txa
        eor     #$5A
        sta     $3100,x
        inx
        cpx     #16
        bne     @fill
        ldx     #0
@sio:   lda     #$50
        sta     DDEVIC
        lda     #1
        sta     DUNIT
        lda     sioTable,x
        sta     DCOMND
        lda     sioTable+1,x
        sta     DSTATS
        lda     sioTable+2,x
        sta     DBUFLO
        lda     sioTable+3,x
        sta     DBUFLO+1
        lda     #3
        sta     DTIMLO
        lda     sioTable+4,x
        sta     DBYTLO
        lda     #0
        sta     DBYTLO+1
        lda     #$34
        sta     DAUX1
        lda     #$12
        sta     DAUX1+1
        txa
        pha
        jsr     SIOV
        pla
        tax
        tya
        pha
        txa
        lsr
        lsr
        lsr
        tay
        pla
        sta     RESULT+$01,y
        txa
        clc
        adc     #8
        tax
        cpx     #4*8
        bne     @sio
        lda     #$42
        sta     RESULT
@done:  jmp     @done

Init:   rts

; Command, DSTATS, buffer, length (one byte), three bytes padding.
sioTable:
        .byte   $52, $40, $00, $30, 16, 0, 0, 0
        .byte   $57, $80, $00, $31, 16, 0, 0, 0
        .byte   $44, $40, $10, $30, 16, 0, 0, 0
        .byte   $53, $40, $20, $30, 4, 0, 0, 0

        .segment "HEADER"
        .word   Start           ; $BFFA: run address
        .byte   $00             ; $BFFC: a cartridge is present
        .byte   $04             ; $BFFD: run it, boot no disk
        .word   Init            ; $BFFE: initialisation
