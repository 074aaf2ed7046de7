; A stand-in kernel for the OS switch board's tests: the board's firmware holds 32 copies, each
; with its own number at $CFF0. At reset the kernel stores that number at $0600 and counts the
; reset at $0601 (dropping any request in progress), then serves a mailbox at $0610 (the test writes the request last):
;   1  send the bytes at $0611-$0613 on PB7 as three 8-N-1 frames, 14 scan lines (1,596 machine
;      cycles) a bit with an idle bit between frames, then make PB7 an input and record its level
;      once a scan line for 768 lines into $2000-$22FF ($80 high, $00 low)
;   2  pull PB7 low for 4 scan lines only, then release it
; and clears the mailbox when done, counting requests served at $0614.
PORTB   = $D301
PBCTL   = $D303
CONSOL  = $D01F
DMACTL  = $D400
WSYNC   = $D40A
NMIEN   = $D40E

IMAGEID = $0600
RESETS  = $0601
MAILBOX = $0610
MSGBYTE = $0611
SERVED  = $0614
TMP     = $80
PTR     = $82

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        lda #$08                ; console lines as inputs
        sta CONSOL
        lda imageid
        sta IMAGEID
        inc RESETS
        lda #0                  ; a request cut short by a reset is dropped
        sta MAILBOX
        ; Port B: only bit 7 an output, idle high; the other lines float high and keep the ROM in.
        lda #$30
        sta PBCTL
        lda #$80
        sta PORTB
        lda #$34
        sta PBCTL
        lda #$FF
        sta PORTB

idle:   lda MAILBOX
        beq idle
        cmp #1
        beq sendmsg
        cmp #2
        beq glitch
done:   lda #0
        sta MAILBOX
        inc SERVED
        jmp idle

glitch: lda #$7F
        sta PORTB
        ldy #4
        jsr waitlines
        lda #$FF
        sta PORTB
        jmp done

sendmsg:
        ldx #0
@next:  lda MSGBYTE,x
        jsr sendbyte
        inx
        cpx #3
        beq @sent
        jsr waitbit             ; idle bit between frames
        jmp @next
@sent:
        ; PB7 becomes an input (it reads high while nothing drives it).
        lda #$30
        sta PBCTL
        lda #$00
        sta PORTB
        lda #$34
        sta PBCTL
        lda #$00
        sta PTR
        lda #$20
        sta PTR+1
        ldx #3                  ; 768 lines
        ldy #0
@rec:   lda PORTB
        and #$80
        sta (PTR),y
        sta WSYNC
        iny
        bne @rec
        inc PTR+1
        dex
        bne @rec
        ; Port B back to the sending setup.
        lda #$30
        sta PBCTL
        lda #$80
        sta PORTB
        lda #$34
        sta PBCTL
        lda #$FF
        sta PORTB
        jmp done

; Sends A as start bit, eight data bits (least significant first) and stop bit.
sendbyte:
        sta TMP
        txa
        pha
        lda #$7F
        sta PORTB
        jsr waitbit
        ldx #8
@bit:   lsr TMP
        lda #$7F
        bcc @out
        lda #$FF
@out:   sta PORTB
        jsr waitbit
        dex
        bne @bit
        lda #$FF
        sta PORTB
        jsr waitbit             ; stop bit
        pla
        tax
        rts

waitbit:
        ldy #14
waitlines:
@w:     sta WSYNC
        dey
        bne @w
        rts

nmi:    rti

        .segment "IMAGEID"
imageid:
        .byte $FF

        .segment "VECTORS"
        .word nmi, reset, nmi
