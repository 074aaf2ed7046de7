; A floppy board firmware: a command loop that reads and writes sectors through the 1772 for the
; computer, one byte at a time across the transfer latch.
;
; Every byte crosses the same way: the computer flips CA2 (status latch bit 0) and the board then
; reads the latch (the computer's byte) or writes it (a byte for the computer); either access
; pulses CA1, which the computer waits for. Commands:
;   'R' track sector     -> status, count low, count high, the bytes read
;   'W' track sector n   -> (n = 0: 256 bytes, else n bytes follow)  -> status
; The drive, side and density are the computer's port B lines, set before the command.

LATCH  = $0800
STATUS = $0A00      ; 7 DRQ, 6 INTRQ, 0 CA2
FDCCMD = $0C00
FDCTRK = $0C01
FDCSEC = $0C02
FDCDAT = $0C03

.zeropage
last:   .res 1      ; CA2 as last seen
count:  .res 2
trk:    .res 1
sector: .res 1
fstat:  .res 1
wlen:   .res 1

.bss
buffer: .res 256

.code
reset:
        sei
        cld
        ldx #$FF
        txs
        lda STATUS
        and #1
        sta last
main:
        jsr recv
        cmp #'R'
        bne :+
        jmp cmd_read
:       cmp #'W'
        bne main
        jmp cmd_write

; ---- a byte from the computer in A --------------------------------------------------------------
recv:
        jsr wait_flip
        lda LATCH
        rts

; ---- the byte in A to the computer --------------------------------------------------------------
send:
        pha
        jsr wait_flip
        pla
        sta LATCH
        rts

wait_flip:
        lda STATUS
        and #1
        cmp last
        beq wait_flip
        sta last
        rts

; ---- seek to trk, then the sector register ------------------------------------------------------
seek:
        lda trk
        sta FDCDAT
        lda #$10            ; seek, 6 ms steps, spin up
        sta FDCCMD
        jsr wait_irq
        lda sector
        sta FDCSEC
        rts

wait_irq:
        bit STATUS
        bvc wait_irq
        lda FDCCMD          ; the status clears INTRQ
        sta fstat
        rts

cmd_read:
        jsr recv
        sta trk
        jsr recv
        sta sector
        jsr seek
        lda #0
        sta count
        sta count+1
        ldy #0
        lda #$80            ; read sector
        sta FDCCMD
@poll:
        lda STATUS
        bmi @byte
        and #$40
        beq @poll
        lda FDCCMD
        sta fstat
        jmp @done
@byte:
        lda FDCDAT
        sta buffer,y
        iny
        inc count
        bne @poll
        inc count+1
        jmp @poll
@done:
        lda fstat
        jsr send
        lda count
        jsr send
        lda count+1
        jsr send
        ; the bytes: count+1 = 1 means 256
        ldy #0
@out:
        lda count+1
        bne @more
        cpy count
        beq @end
@more:
        lda buffer,y
        jsr send
        iny
        bne @out
@end:
        jmp main

cmd_write:
        jsr recv
        sta trk
        jsr recv
        sta sector
        jsr recv
        sta wlen
        ldy #0
@in:
        jsr recv
        sta buffer,y
        iny
        cpy wlen
        bne @in
        jsr seek
        ldy #0
        lda #$A0            ; write sector
        sta FDCCMD
@poll:
        lda STATUS
        bmi @byte
        and #$40
        beq @poll
        lda FDCCMD
        jsr send
        jmp main
@byte:
        lda buffer,y
        sta FDCDAT
        iny
        jmp @poll

nmi:
irq:
        rti

.segment "VECTORS"
        .word nmi, reset, irq
