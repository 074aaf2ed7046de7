; Drives the Ethernet cartridge's CS8900A from an 8K cartridge the operating system starts:
; reads the product id through the PacketPage data port into $0600-$0603, sets the individual
; address, transmits an ARP request for the gateway (192.168.0.1) from 192.168.0.100, waits for
; a received frame (RxOK in RxEvent), and reads it through the receive port: RxStatus and
; RxLength (high byte first) to $0604-$0607, the frame (low byte first) from $0700 on. Then
; $06F0 := $42.

        .setcpu "6502"

RXTXLO  = $D500
RXTXHI  = $D501
TXCMDLO = $D504
TXCMDHI = $D505
TXLENLO = $D506
TXLENHI = $D507
PPPTRLO = $D50A
PPPTRHI = $D50B
PPDATLO = $D50C
PPDATHI = $D50D

IDBUF   = $0600
HDRBUF  = $0604
FRAME   = $0700
DONE    = $06F0

        .zeropage
ptr:    .res 2
words:  .res 2

        .code
init:   rts

start:  lda     #0
        sta     DONE
        ; The product id: $630E, $0A00.
        ldx     #0
        jsr     setpp
        lda     PPDATLO
        sta     IDBUF
        lda     PPDATHI
        sta     IDBUF+1
        ldx     #2
        jsr     setpp
        lda     PPDATLO
        sta     IDBUF+2
        lda     PPDATHI
        sta     IDBUF+3

        ; Individual address at $0158, a word at a time.
        ldy     #0
@ia:    tya
        clc
        adc     #$58
        sta     PPPTRLO
        lda     #$01
        sta     PPPTRHI
        lda     mac,y
        sta     PPDATLO
        lda     mac+1,y
        sta     PPDATHI
        iny
        iny
        cpy     #6
        bne     @ia

        ; The ARP request: command, length, then the bytes.
        lda     #$C0
        sta     TXCMDLO
        lda     #$00
        sta     TXCMDHI
        lda     #arpend-arp
        sta     TXLENLO
        lda     #0
        sta     TXLENHI
        ldy     #0
@tx:    lda     arp,y
        sta     RXTXLO
        iny
        cpy     #arpend-arp
        bne     @tx

        ; Wait for RxOK (RxEvent bit 8: its high byte alone, which discards nothing).
        lda     #$25
        sta     PPPTRLO
        lda     #$01
        sta     PPPTRHI
@wait:  lda     PPDATLO
        and     #$01
        beq     @wait

        ; RxStatus and RxLength, high byte first.
        lda     RXTXHI
        sta     HDRBUF+1
        lda     RXTXLO
        sta     HDRBUF
        lda     RXTXHI
        sta     HDRBUF+3
        lda     RXTXLO
        sta     HDRBUF+2
        ; (length + 1) / 2 words, low byte first.
        lda     HDRBUF+2
        clc
        adc     #1
        sta     words
        lda     HDRBUF+3
        adc     #0
        lsr     a
        sta     words+1
        ror     words
        lda     #<FRAME
        sta     ptr
        lda     #>FRAME
        sta     ptr+1
        ldy     #0
@rx:    lda     words
        ora     words+1
        beq     @done
        lda     RXTXLO
        sta     (ptr),y
        iny
        lda     RXTXHI
        sta     (ptr),y
        iny
        bne     @next
        inc     ptr+1
@next:  lda     words
        bne     @dec
        dec     words+1
@dec:   dec     words
        jmp     @rx

@done:  lda     #$42
        sta     DONE
@halt:  jmp     @halt

; The PacketPage pointer := X (page 0).
setpp:  stx     PPPTRLO
        lda     #0
        sta     PPPTRHI
        rts

mac:    .byte   $02, $00, $00, $C8, $00, $64

arp:    .byte   $FF, $FF, $FF, $FF, $FF, $FF        ; to everyone
        .byte   $02, $00, $00, $C8, $00, $64        ; from us
        .byte   $08, $06                            ; ARP
        .byte   $00, $01, $08, $00, $06, $04, $00, $01  ; Ethernet/IPv4 request
        .byte   $02, $00, $00, $C8, $00, $64        ; sender hardware address
        .byte   192, 168, 0, 100                    ; sender address
        .byte   $00, $00, $00, $00, $00, $00        ; target hardware address
        .byte   192, 168, 0, 1                      ; who has the gateway's address
arpend:

        .segment "TRAILER"
        .word   start               ; run address
        .byte   $00                 ; a cartridge is present
        .byte   $04                 ; start it, no disk boot
        .word   init                ; init address
