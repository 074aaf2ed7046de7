; A client computer on the multiplexer cartridge: it takes the bus while the cartridge shows
; its token, hands over a DCB reading sector 1 of D1: and takes back the sector and the result,
; then hands over one writing sector 5 from $0800. Replies go to $0700 on; $06F0 := $42 after
; the read and $43 after the write. The vertical-blank interrupt stays off throughout.

        .setcpu "6502"
        .include "muxcommon.inc"

REPLIES = $0700
DONE    = $06F0
WRITEBUF = $0800

        .code
init:   rts

start:  lda     #0
        sta     NMIEN
        lda     #PCR_REQ_HIGH
        sta     VPCR
        ldx     #0
@fill:  txa
        eor     #$A5
        sta     WRITEBUF,x
        inx
        bpl     @fill

        jsr     select
        SETPTR  readblk, 13
        jsr     sendn
        SETPTR  REPLIES, 3
        jsr     recvn
        SETPTR  $0600, 132          ; the sector, its checksum and the result
        jsr     recvn
        lda     #0
        sta     VDDRB
        lda     #$42
        sta     DONE

        jsr     select
        SETPTR  writeblk, 13
        jsr     sendn
        SETPTR  REPLIES+3, 3
        jsr     recvn
        SETPTR  WRITEBUF, 128
        jsr     sendn
        SETPTR  REPLIES+6, 3
        jsr     recvn
        lda     #0
        sta     VDDRB
        lda     #$43
        sta     DONE
@hold:  jmp     @hold

; Waits for the cartridge to drop PB6 after the last command, then for a token on port A, and
; drops PB5 until the cartridge acknowledges on PB6.
select: lda     #0
        sta     VDDRA
        sta     VORB
        sta     VDDRB
@idle:  bit     VORB
        bvs     @idle
@token: lda     VORA
        cmp     #$FF
        beq     @token
        lda     #$20
        sta     VDDRB
        ldx     #0
@ack:   bit     VORB
        bvs     @done
        dex
        bne     @ack
        lda     #0
        sta     VDDRB
        beq     @token
@done:  rts

; device, unit, command, status, buffer, timeout, spare, byte count, aux, spare
readblk:  .byte $31, $01, $52, $40, $00, $06, $07, $00, $80, $00, $01, $00, $00
writeblk: .byte $31, $01, $57, $80, $00, $08, $07, $00, $80, $00, $05, $00, $00

        TRAILER start
