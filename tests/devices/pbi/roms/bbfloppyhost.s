; A Black Box firmware that runs a list of floppy board commands through the board's VIA
; ($D140-$D14F) and keeps what comes back.
;
; The list at $0600: entries of op ('R' or 'W'), port B (drive, side, density, clock), track and
; sector; a 'W' entry also has the page of its 256 bytes; op 0 ends the list. A read stores the
; board's status, the byte count (low, high) and the bytes, a write the board's status, one after
; the other from $4000. At the end $05FD-$05FE hold the end of the log and $05FF holds $42.
;
; Each byte crosses as the board firmware expects: flip CA2, wait for CA1 (the board took the
; byte or put one on port A), read port A.

VORB  = $D140
VORA  = $D141
VDDRB = $D142
VDDRA = $D143
VPCR  = $D14C
VIFR  = $D14D

LIST  = $0600
LOG   = $4000

.zeropage
list:   .res 2
log:    .res 2
src:    .res 2
ca2:    .res 1
count:  .res 2

.code
entry:
        lda #$FF
        sta VDDRB
        lda #0
        sta VDDRA
        sta ca2
        lda #$CC            ; CA2 and CB2 low (the controller makes the index pulses)
        sta VPCR
        lda VORA            ; no CA1 flag left over
        lda #<LIST
        sta list
        lda #>LIST
        sta list+1
        lda #<LOG
        sta log
        lda #>LOG
        sta log+1
next:
        ldy #0
        lda (list),y
        bne :+
        jmp finish
:       pha
        iny
        lda (list),y
        sta VORB
        pla
        cmp #'W'
        beq write
        jsr send            ; 'R'
        ldy #2
        lda (list),y
        jsr send
        iny
        lda (list),y
        jsr send
        lda #4
        jsr advance
        jsr recv            ; status
        jsr store
        jsr recv
        sta count
        jsr store
        jsr recv
        sta count+1
        jsr store
@data:
        lda count
        ora count+1
        beq next
        jsr recv
        jsr store
        lda count
        bne :+
        dec count+1
:       dec count
        jmp @data

write:
        jsr send
        ldy #2
        lda (list),y
        jsr send
        iny
        lda (list),y
        jsr send
        iny
        lda (list),y
        sta src+1
        lda #0
        sta src
        jsr send            ; 256 bytes
        lda #5
        jsr advance
        ldy #0
@bytes:
        lda (src),y
        sty count
        jsr send
        ldy count
        iny
        bne @bytes
        jsr recv
        jsr store
        jmp next

finish:
        lda log
        sta $05FD
        lda log+1
        sta $05FE
        lda #$42
        sta $05FF
        rts

advance:
        clc
        adc list
        sta list
        bcc :+
        inc list+1
:       rts

store:
        ldy #0
        sta (log),y
        inc log
        bne :+
        inc log+1
:       rts

; The byte in A to the board.
send:
        ldx #$FF
        stx VDDRA
        sta VORA
        jsr flip
        lda VORA            ; clears CA1
        ldx #0
        stx VDDRA
        rts

; A byte from the board in A.
recv:
        jsr flip
        lda VORA
        rts

flip:
        lda ca2
        eor #$02
        sta ca2
        ora #$CC
        sta VPCR
@wait:
        lda VIFR
        and #$02
        beq @wait
        rts
