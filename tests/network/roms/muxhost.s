; The host computer on the multiplexer cartridge: it polls the client ID bits 1, 2, 4 ... $80
; with PB5, serves a selected command through SIOV from its own drives (a read: the sector
; follows the command reply; a write: the sector comes in, the result goes out, then the drive
; writes), and counts the commands served in $06F1. The vertical-blank interrupt is on only
; while SIOV runs.

        .setcpu "6502"
        .include "muxcommon.inc"

SIOV    = $E459
DDEVIC  = $0300
DSTATS  = $0303
DBUFLO  = $0304
DBUFHI  = $0305
BUF     = $0600
CMD     = $0700
SERVED  = $06F1

        .zeropage
id:     .res 1

        .code
init:   rts

start:  lda     #PCR_REQ_HIGH
        sta     VPCR
        lda     #0
        sta     VORB
        sta     SERVED
        lda     #$20
        sta     VDDRB
        lda     #1
        sta     id
        lda     #0
        sta     NMIEN
poll:   lda     #$FF
        sta     VDDRA
        lda     id
        sta     VORA
        lda     #$20
        sta     VORB
        ldx     #20
@wait:  dex
        bne     @wait
        bit     VORB
        bvs     serve
        lda     #0
        sta     VORB
        asl     id
        bne     poll
        lda     #1
        sta     id
        bne     poll

serve:  lda     #0
        sta     VORB                 ; PB5 falls: the command frame follows
        SETPTR  CMD, 14
        jsr     recvn
        ldx     #11
@copy:  lda     CMD,x
        sta     DDEVIC,x
        dex
        bpl     @copy
        lda     #<BUF
        sta     DBUFLO
        lda     #>BUF
        sta     DBUFHI
        lda     #$41
        ldx     #$00
        jsr     reply
        lda     DSTATS
        bmi     write
        jsr     sio
        SETPTR  BUF, 128
        jsr     sendn
        jsr     result
        jmp     next
write:  SETPTR  BUF, 129
        jsr     recvn
        jsr     result              ; the cartridge waits for the result only so long
        jsr     sio
next:   inc     SERVED
        jmp     poll

; SIOV with the vertical-blank interrupt on (its timer times the drive out).
sio:    lda     #NMI_VBI
        sta     NMIEN
        jsr     SIOV
        lda     #0
        sta     NMIEN
        rts

result: lda     #$43
        ldx     #$00
; Sends A, X and their reply checksum (A + X + $80).
reply:  stx     sum
        pha
        lda     #$FF
        sta     VDDRA
        pla
        pha
        SENDBYTE
        lda     sum
        SENDBYTE
        pla
        clc
        adc     sum
        clc
        adc     #$80
        SENDBYTE
        rts

        TRAILER start
