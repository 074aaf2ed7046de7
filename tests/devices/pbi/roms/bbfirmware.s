; A Black Box firmware that exercises the interface from its own ROM: ROM banks in both halves,
; RAM pages, the DIP switches, the printer port and SCSI commands to the disk with ID 0 by the
; REQ/ACK handshake of the VIA. It logs what it sees:
;   $0600-$0605  the number of the bank seen at $DFF0: upper half banks 1, 5, 15, lower 1, 5, 15
;   $0610-$0613  RAM pages 0, 1, 2 and 32 after writing pages 0, 1, 2 and 33
;   $0620        PIA port B with bits 2-7 as inputs (the switches)
;   $0630-$0633  the status byte of INQUIRY, READ(6) block 3, WRITE(6) block 3, READ(6) block 3
;   $0640-$0647  the DATA IN byte counts of the four (low, high)
;   $4000        INQUIRY's data; $4100 the first read; $4300 the second; $5000 what is written
; and sends "BBOK" to the printer and through the 6551 (9,600 baud). $05FF = $42 at the end.

PIA_A   = $D180
PIA_CRA = $D181
PIA_B   = $D182
PIA_CRB = $D183
VORB    = $D150
VORA    = $D151
VDDRB   = $D152
VDDRA   = $D153
VPCR    = $D15C
BANK    = $D1C0
ADATA   = $D120
ASTAT   = $D121
ACMD    = $D122
ACTRL   = $D123
RAMWIN  = $D600

.import __DRIVER_LOAD__, __DRIVER_RUN__, __DRIVER_SIZE__

.zeropage
src:    .res 2
dst:    .res 2
cdbp:   .res 2
outp:   .res 2
inp:    .res 2
incnt:  .res 2
cdbi:   .res 1
status: .res 1
stseen: .res 1
cmdno:  .res 1

.segment "LOBANKS"
.repeat 24, I
        .res $0800, I
.endrepeat

.segment "HIBANKS"
.repeat 7, I
        .res $0800, I + 25
.endrepeat

.code
entry:
        lda #<__DRIVER_LOAD__
        sta src
        lda #>__DRIVER_LOAD__
        sta src+1
        lda #<__DRIVER_RUN__
        sta dst
        lda #>__DRIVER_RUN__
        sta dst+1
        ldx #>(__DRIVER_SIZE__ + 255)
        ldy #0
@copy:
        lda (src),y
        sta (dst),y
        iny
        bne @copy
        inc src+1
        inc dst+1
        dex
        bne @copy
        jsr driver
        lda #$42
        sta $05FF
        rts

.segment "DRIVER"
driver:
        ; PIA: port A all outputs (the RAM page), port B bits 0-2 outputs (bit 2 the ROM half).
        lda #0
        sta PIA_CRA
        lda #$FF
        sta PIA_A
        lda #4
        sta PIA_CRA
        lda #0
        sta PIA_CRB
        lda #$07
        sta PIA_B
        lda #4
        sta PIA_CRB

        ; ROM banks, upper half then lower.
        ldx #0
        lda #$07
        sta PIA_B
        jsr banks
        lda #$03
        sta PIA_B
        jsr banks
        lda #$07
        sta PIA_B
        lda #8
        sta BANK

        ; RAM pages.
        ldx #0
@fill:
        lda pages,x
        sta PIA_A
        lda values,x
        sta RAMWIN
        inx
        cpx #4
        bne @fill
        ldx #0
@check:
        lda rdpages,x
        sta PIA_A
        lda RAMWIN
        sta $0610,x
        inx
        cpx #4
        bne @check

        ; The switches.
        lda PIA_B
        sta $0620

        ; The printer: NOT the byte on port A, CB2 falling.
        lda #$FF
        sta VDDRA
        ldx #0
@print:
        lda text,x
        beq @printed
        eor #$FF
        sta VORA
        lda #$CE            ; CB2 low, CA2 high
        sta VPCR
        lda #$EE
        sta VPCR
        inx
        bne @print
@printed:

        ; The serial port: the same text through the 6551 (its DTR bit on, the transmitter on).
        lda #$1E            ; 9,600 baud, 8 bits, 1 stop bit
        sta ACTRL
        lda #$0B
        sta ACMD
        ldx #0
@serial:
        lda ASTAT
        and #$10            ; transmit register empty
        beq @serial
        lda text,x
        beq @sent
        sta ADATA
        inx
        bne @serial
@sent:

        ; What WRITE(6) sends.
        ldx #0
@pattern:
        txa
        eor #$5A
        sta $5000,x
        txa
        eor #$A5
        sta $5100,x
        inx
        bne @pattern

        lda #0
        sta cmdno
@cmd:
        lda cmdno
        asl a
        tax
        lda cdbs,x
        sta cdbp
        lda cdbs+1,x
        sta cdbp+1
        lda ins,x
        sta inp
        lda ins+1,x
        sta inp+1
        lda #$00
        sta outp
        lda #$50
        sta outp+1
        jsr scsi
        ldx cmdno
        sta $0630,x
        txa
        asl a
        tax
        lda incnt
        sta $0640,x
        lda incnt+1
        sta $0641,x
        inc cmdno
        lda cmdno
        cmp #4
        bne @cmd
        rts

banks:
        ldy #0
@next:
        lda banklist,y
        sta BANK
        lda $DFF0
        sta $0600,x
        inx
        iny
        cpy #3
        bne @next
        rts

; One command to ID 0; the status byte in A ($FF when none came).
scsi:
        lda #$FF
        sta status
        lda #0
        sta incnt
        sta incnt+1
        sta cdbi
        sta stseen
        lda #$EE
        sta VPCR
        lda #$FF
        sta VORA
        sta VDDRA
        lda #$0C
        sta VORB
        sta VDDRB
        lda #$FE            ; ID 0, low active
        sta VORA
        lda #$08            ; SEL
        sta VORB
@bsy:
        lda VORB
        and #$40
        bne @bsy
        lda #$0C
        sta VORB
        lda #$FF
        sta VORA
@phase:
        lda VORB
        tax
        and #$40
        bne @done           ; bus free
        txa
        bmi @phase          ; no REQ yet
        and #$01
        beq @in             ; I/O asserted: the target sends
        txa
        and #$02
        beq @outcmd
        ldy #0
        lda (outp),y
        inc outp
        bne @put
        inc outp+1
        jmp @put
@outcmd:
        ldy cdbi
        lda (cdbp),y
        inc cdbi
@put:
        eor #$FF
        sta VORA
        jmp @ack
@in:
        lda VORA
        eor #$FF
        tay
        txa
        and #$02
        beq @instatus
        tya
        ldy #0
        sta (inp),y
        inc inp
        bne :+
        inc inp+1
:       inc incnt
        bne @ack
        inc incnt+1
        jmp @ack
@instatus:
        lda stseen
        bne @ack
        sty status
        inc stseen
@ack:
        lda #$EC            ; ACK
        sta VPCR
@req:
        lda VORB
        bpl @req
        lda #$EE
        sta VPCR
        lda #$FF
        sta VORA
        jmp @phase
@done:
        lda status
        rts

banklist: .byte 1, 5, 15
pages:    .byte 0, 1, 2, 33
values:   .byte $A0, $A1, $A2, $B1
rdpages:  .byte 0, 1, 2, 32
text:     .byte "BBOK", 0
cdb_inquiry: .byte $12, 0, 0, 0, 36, 0
cdb_read:    .byte $08, 0, 0, 3, 1, 0
cdb_write:   .byte $0A, 0, 0, 3, 1, 0
cdbs:     .word cdb_inquiry, cdb_read, cdb_write, cdb_read
ins:      .word $4000, $4100, $4100, $4300
