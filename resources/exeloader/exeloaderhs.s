; The four-sector executable loader at $0700-$08FF that drives POKEY's serial port itself at
; the divisor in its last byte ($08FF, filled in by the device). The same stream as the
; one-sector loader: each segment's header into the DCB, the bytes to their address, the init
; vector after every segment, the run vector at the end marker. A transfer runs with
; interrupts masked and the vertical blank off, polling POKEY; one that fails is repeated.

.include "exeloader.inc"

AUDF3   = $D204
AUDC3   = $D205
AUDF4   = $D206
AUDC4   = $D207
AUDCTL  = $D208
SKRES   = $D20A
SEROUT  = $D20D
SERIN   = $D20D
IRQEN   = $D20E
IRQST   = $D20E
SKCTL   = $D20F
PBCTL   = $D303
VCOUNT  = $D40B
NMIEN   = $D40E
POKMSK  = $10
SSKCTL  = $0232

IRQ_SERIN = $20
IRQ_SEROR = $10
IRQ_SEROC = $08

        .segment "CODE"
        .byte   $00, $04                ; flags, four sectors
        .word   $0700, $E4C0            ; load address, init: an RTS in the OS

        STREAM_SEGMENTS

; Device $FE, command 'R', DAUX1/DAUX2 of the DCB: DBYT bytes to DBUF. Returns with the port
; back in the OS's receive mode, the vertical blank and interrupts on.
transfer:
        sei
        lda     #0
        sta     NMIEN
        sta     AUDF4
        sta     AUDC3
        sta     AUDC4
        lda     #$28                    ; channels 3 and 4 joined at 1.79 MHz
        sta     AUDCTL
        lda     divisor
        sta     AUDF3
        lda     #LOADER_DEVICE
        sta     frame
        lda     #'R'
        sta     frame+1
        lda     DAUX1
        sta     frame+2
        lda     DAUX2
        sta     frame+3
        lda     #0
        ldx     #3
@sum:   clc
        adc     frame,x
        adc     #0
        dex
        bpl     @sum
        sta     frame+4
@retry: lda     #$34                    ; command line asserted
        sta     PBCTL
        ldx     #4
        jsr     lines
        lda     #$20                    ; transmit mode
        jsr     mode
        lda     #IRQ_SEROR
        sta     IRQEN
        ldx     #0
        beq     @first
@send:  lda     IRQST
        and     #IRQ_SEROR
        bne     @send
        lda     #0
        sta     IRQEN
        lda     #IRQ_SEROR
        sta     IRQEN
@first: lda     frame,x
        sta     SEROUT
        inx
        cpx     #5
        bne     @send
        lda     #IRQ_SEROC
        sta     IRQEN
@drain: lda     IRQST
        and     #IRQ_SEROC
        bne     @drain
        lda     #$10                    ; receive mode
        jsr     mode
        lda     #IRQ_SERIN
        sta     IRQEN
        ldx     #1
        jsr     lines
        lda     #$3C                    ; command line released
        sta     PBCTL
        jsr     getbyte
        bcs     @retry
        cmp     #'A'
        bne     @retry
        jsr     getbyte
        bcs     @retry
        cmp     #'C'
        beq     @data
@again: jmp     @retry
@data:  lda     DBUFLO                  ; the bytes to DBUF, DBYT of them
        sta     @store+1
        lda     DBUFHI
        sta     @store+2
        lda     DBYTLO
        sta     count
        lda     DBYTHI
        sta     count+1
        lda     #0
        sta     check
@byte:  lda     count
        ora     count+1
        beq     @check
        jsr     getbyte
        bcs     @again
@store: sta     $FFFF
        clc
        adc     check
        adc     #0
        sta     check
        inc     @store+1
        bne     :+
        inc     @store+2
:       lda     count
        bne     :+
        dec     count+1
:       dec     count
        jmp     @byte
@check: jsr     getbyte
        bcs     @again
        cmp     check
        bne     @again
        lda     SSKCTL                  ; back to the OS's state
        and     #$07
        ora     #$10
        sta     SSKCTL
        sta     SKCTL
        lda     POKMSK
        sta     IRQEN
        lda     #$40
        sta     NMIEN
        cli
done:   rts

; Serial mode A (SKCTL bits 4-6) with the keyboard bits kept; the serial status reset.
mode:   sta     count
        lda     SSKCTL
        and     #$07
        ora     count
        sta     SKCTL
        sta     SKRES
        lda     #0
        sta     IRQEN
        rts

; Waits for X changes of VCOUNT (two scan lines each).
lines:  lda     VCOUNT
@same:  cmp     VCOUNT
        beq     @same
        dex
        bne     lines
        rts

; A byte from the serial input in A with C clear; C set after about a fifth of a second
; without one, or on a framing error or overrun.
getbyte:
        ldy     #0
        sty     wait
@wait:  lda     IRQST
        and     #IRQ_SERIN
        beq     @got
        iny
        bne     @wait
        dec     wait
        bne     @wait
        sec
        rts
@got:   lda     #0
        sta     IRQEN
        lda     #IRQ_SERIN
        sta     IRQEN
        lda     SKSTAT
        sta     SKRES
        and     #$A0                    ; no framing error, no overrun
        cmp     #$A0
        bne     @bad
        lda     SERIN
        clc
        rts
@bad:   sec
        rts

SKSTAT  = $D20F

        STREAM_DATA
frame:  .res    5
count:  .res    2
check:  .res    1
wait:   .res    1

        .segment "DIVISOR"
divisor:
        .byte   $00                     ; the device's high-speed divisor
