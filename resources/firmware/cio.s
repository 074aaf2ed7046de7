; Central I/O: the handler table, the IOCBs and CIOV, with the printer and cassette handlers.
; The screen editor, screen and keyboard handlers are in screen.s.
;
; CIOV is called with X = 16 x the IOCB number and, for a single-byte put, the byte in A. The
; IOCB's first twelve bytes are copied to page zero ($20-$2B) for the call and back afterwards.
; Devices are found by letter in HATABS, searched from the last entry back; a handler routine
; is called through its table entry ("routine - 1", an RTS trick) from ROM, with X = the IOCB,
; A = the byte, and returns its status in Y. Exit: Y = ICSTA = status (N set for an error),
; A = the byte of a single-byte transfer, X = the IOCB.

.segment "CODE"

; The entries the system starts with.
DefaultHandlers:
        .byte 'P'
        .word PRINTV
        .byte 'C'
        .word CASETV
        .byte 'E'
        .word EDITRV
        .byte 'S'
        .word SCRENV
        .byte 'K'
        .word KEYBDV
DefaultHandlersEnd:

; Every start: the default handler table, the rest of it empty; then as CIOINV.
HandlerTableInit:
        ldx #HATABS_ENTRIES * 3 - 1
        lda #0
@clear: sta HATABS,x
        dex
        bpl @clear
        ldx #DefaultHandlersEnd - DefaultHandlers - 1
@copy:  lda DefaultHandlers,x
        sta HATABS,x
        dex
        bpl @copy

; CIOINV: every IOCB closed. The handler table stays as it is, so that a DOS calling this on its
; way to its menu keeps the handlers it entered.
CIOInit:
        ldx #0
@iocb:  jsr CloseIOCB
        txa
        clc
        adc #16
        tax
        bpl @iocb
        rts

; The IOCB at X marked closed; its put vector answers "not open".
CloseIOCB:
        lda #$FF
        sta ICHID,x
        lda #<(NotOpen - 1)
        sta ICPTL,x
        lda #>(NotOpen - 1)
        sta ICPTH,x
        rts

NotOpen:
        ldy #ST_NOTOPEN
        rts

CIO:
        sta CIOCHR
        stx ICIDNO
        txa
        and #$8F
        beq @valid
        lda CIOCHR
        ldy #ST_BADIOCB
        rts
@valid: ldy #0
@in:    lda ICHID,x
        sta ICHIDZ,y
        inx
        iny
        cpy #12
        bcc @in
        lda ICCOMZ
        cmp #3
        bcc @badcmd
        beq CIOOpen
        ldy ICHIDZ
        bpl @open
        cmp #12
        beq CIOOk               ; closing a closed IOCB does no harm
        bcc @notopen
        jsr FindDevice          ; status and special work on a closed IOCB by name
        bcs CIOExit
        jsr CIOCommand
        ldx #$FF
        stx ICHIDZ
        bne CIOExit
@notopen:
        ldy #ST_NOTOPEN
        bne CIOExit
@badcmd:
        ldy #ST_BADCMD
        bne CIOExit
@open:  jsr CIOCommand

; Y = the status: back into the IOCB.
CIOExit:
        sty ICSTAZ
        ldx ICIDNO
        ldy #0
@out:   lda ICHIDZ,y
        sta ICHID,x
        inx
        iny
        cpy #12
        bcc @out
        ldx ICIDNO
        lda CIOCHR
        ldy ICSTAZ
        rts

CIOOk:  ldy #ST_OK
        bne CIOExit

CIOOpen:
        ldy #ST_INUSE
        lda ICHIDZ
        bpl CIOExit
        jsr FindDevice
        bcs CIOExit
        lda #0
        jsr CallHandler
        sty ICSTAZ
        bmi @fail
        ldy ICHIDZ              ; the put vector for direct calls
        lda HATABS+1,y
        sta ICSPRZ
        lda HATABS+2,y
        sta ICSPRZ+1
        ldy #6
        lda (ICSPRZ),y
        sta ICPTLZ
        iny
        lda (ICSPRZ),y
        sta ICPTHZ
        ldy ICSTAZ
        jmp CIOExit
@fail:  lda #$FF
        sta ICHIDZ
        bne CIOExit

; Runs the command of an open IOCB (or of a status or special call on a closed one). Y = status.
CIOCommand:
        lda ICCOMZ
        cmp #12
        bcc @transfer
        bne @status
        lda #2                  ; close
        jsr CallHandler
        ldx ICIDNO
        jsr CloseIOCB
        lda #$FF
        sta ICHIDZ
        lda ICPTL,x
        sta ICPTLZ
        lda ICPTH,x
        sta ICPTHZ
        rts
@status:
        cmp #13
        beq @stat
        lda #10
        .byte $2C               ; BIT abs: skips the LDA #8
@stat:  lda #8
        jmp CallHandler
@transfer:
        and #$02                ; 4/5 and 8/9 are records, 6/7 and 10/11 characters
        sta ICSPRZ
        lda ICCOMZ
        cmp #8
        bcs CIOPut

; Get record or characters. A length of 0 gets one byte into A only.
CIOGet:
        lda ICAX1Z
        and #$04
        bne @check
        ldy #ST_WRONLY
        rts
@check: jsr LengthLeft
        bne @loop
        lda #4
        jsr CallHandler
        sta CIOCHR
        jmp TransferEnd
@loop:  lda #4
        jsr CallHandler
        bmi TransferEnd
        sta CIOCHR
        jsr LengthLeft
        beq @full
        lda CIOCHR
        ldy #0
        sta (ICBALZ),y
        jsr StepBuffer
        ldy #ST_OK
        lda ICSPRZ
        bne @chars
        lda CIOCHR
        cmp #EOL
        beq TransferEnd
        bne @loop
@chars: jsr LengthLeft
        bne @loop
        beq TransferEnd
@full:  lda CIOCHR              ; a record longer than the buffer: the rest is dropped
        cmp #EOL
        bne @loop
        ldy #ST_TRUNC
        bne TransferEnd

; Put record or characters. A length of 0 puts A. A record without EOL gets one.
CIOPut:
        lda ICAX1Z
        and #$08
        bne @check
        ldy #ST_READONLY
        rts
@check: jsr LengthLeft
        beq @last
@loop:  ldy #0
        lda (ICBALZ),y
        sta CIOCHR
        lda #6
        jsr CallHandler
        bmi TransferEnd
        jsr StepBuffer
        lda ICSPRZ
        bne @chars
        lda CIOCHR
        cmp #EOL
        beq TransferEnd
        jsr LengthLeft
        bne @loop
        lda #EOL
        sta CIOCHR
        bne @last
@chars: jsr LengthLeft
        bne @loop
        beq TransferEnd
@last:  lda #6
        jsr CallHandler

; The buffer address back to its start, the length to the bytes moved.
TransferEnd:
        ldx ICIDNO
        lda ICBAL,x
        sta ICBALZ
        lda ICBAH,x
        sta ICBAHZ
        sec
        lda ICBLL,x
        sbc ICBLLZ
        sta ICBLLZ
        lda ICBLH,x
        sbc ICBLHZ
        sta ICBLHZ
        cpy #0
        rts

; Z set when no length is left.
LengthLeft:
        lda ICBLLZ
        ora ICBLHZ
        rts

; One byte moved: address + 1, length - 1.
StepBuffer:
        inc ICBALZ
        bne :+
        inc ICBAHZ
:       lda ICBLLZ
        bne :+
        dec ICBLHZ
:       dec ICBLLZ
        rts

; Calls handler routine A (0 open, 2 close, 4 get, 6 put, 8 status, 10 special) of the device
; ICHIDZ with X = the IOCB and A = CIOCHR. Returns its A, and its status in Y with N set for
; an error.
CallHandler:
        jsr @call
        cpy #0
        rts
@call:  ldy ICHIDZ
        clc
        adc HATABS+1,y
        sta TMPCHR
        lda HATABS+2,y
        adc #0
        sta TMPCHR+1
        ldy #1
        lda (TMPCHR),y
        pha
        dey
        lda (TMPCHR),y
        pha
        ldx ICIDNO
        lda CIOCHR
        rts

; The device named at ICBALZ ("Dn:", n 1-9, default 1): ICHIDZ := its HATABS offset, ICDNOZ :=
; n; C clear. Otherwise C set and Y = 130. On the XL an unknown device is offered a type-4
; poll; a handler that answers is loaded and the search repeated.
FindDevice:
        ldy #1
        lda (ICBALZ),y
        sec
        sbc #'0'
        cmp #10
        bcs @one
        cmp #1
        bcs @unit
@one:   lda #1
@unit:  sta ICDNOZ
.if XL
        jsr SearchHATABS
        bcc FindDone
        ldy #0
        lda (ICBALZ),y
        sta DAUX1
        lda ICDNOZ
        sta DAUX2
        jsr PollRequest
        bmi NoDevice
        jsr LoadHandler
        bcs NoDevice
.endif
SearchHATABS:
        ldy #0
        lda (ICBALZ),y
        beq NoDevice
        ldy #HATABS_ENTRIES * 3 - 3
@scan:  cmp HATABS,y
        beq @found
        dey
        dey
        dey
        bpl @scan
        bmi NoDevice
@found: sty ICHIDZ
        clc
        rts
NoDevice:
        ldy #ST_NODEV
        sec
FindDone:
        rts

; Routines that finish at once.
HandlerDone:
        ldy #ST_OK
        rts
HandlerNotImpl:
        ldy #ST_NOTIMPL
        rts

.if XL
.segment "LOWCODE"              ; the XL keeps the printer and cassette handlers at $C000
.endif

; ---- printer P: ------------------------------------------------------------------------------
; Lines go to printer $40 + unit - 1 as 40-byte records (command 'W'): a record is sent when it
; is full or has its EOL, the rest of it blanks. Open asks for the printer's status, whose third
; byte is its time-out.

PrinterOpen:
        lda #0
        sta PBPNT
        lda #40
        sta PBUFSZ
        lda #30
        sta PTIMOT
PrinterStatus:
        MoveWord DVSTAT, DBUFLO
        lda #4
        ldx #'S'
        ldy #$40
        jsr PrinterSIO
        bmi @ret
        lda DVSTAT+2
        sta PTIMOT
@ret:   rts

PrinterPut:
        ldy PBPNT
        sta PRNBUF,y
        iny
        sty PBPNT
        cmp #EOL
        beq PrinterFlush
        cpy PBUFSZ
        bcs PrinterFlush
        ldy #ST_OK
        rts
PrinterFlush:
        ldy PBPNT
        lda #' '
@pad:   cpy PBUFSZ
        bcs @send
        sta PRNBUF,y
        iny
        bne @pad
@send:  lda #0
        sta PBPNT
        MoveWord PRNBUF, DBUFLO
        lda PBUFSZ
        ldx #'W'
        ldy #$80
PrinterSIO:
        sta DBYTLO
        stx DCOMND
        sty DSTATS
        lda #$40
        sta DDEVIC
        lda ICDNOZ
        sta DUNIT
        lda PTIMOT
        sta DTIMLO
        lda #'N'
        sta DAUX1
        lda #0
        sta DBYTHI
        sta DAUX2
        jsr SIOV
        cpy #0
        rts

PrinterClose:
        ldy #ST_OK
        lda PBPNT
        beq @ret
        lda #EOL
        jmp PrinterPut
@ret:   rts

PrinterGet:
PrinterSpecial:
        jmp HandlerNotImpl

; ---- cassette C: -----------------------------------------------------------------------------
; Records of 131 bytes through SIOV (device $60, unit 0): $55 $55, a control byte ($FC full,
; $FA partial with its byte count in the last data byte, $FE end of file) and 128 data bytes at
; CASBUF + 3. ICAX2 bit 7 (FTYPE) asks for short gaps: the motor keeps running between records.

CASDATA = CASBUF + 3

CassetteOpen:
        lda ICAX2Z
        sta FTYPE
        lda ICAX1Z
        and #$0C
        cmp #$04
        beq @read
        cmp #$08
        beq @write
        jmp HandlerNotImpl
@read:  jmp CSOPIV
@write: lda #2
        jsr CassettePrompt
        bmi @ret
        lda #$80
        sta WMODE
        lda #0
        sta BPTR
        lda #$34                ; motor on: 9 seconds of leader
        sta PACTL
        lda #<540
        ldx #>540
        jsr WaitFrames
        ldy #ST_OK
@ret:   rts

; CSOPIV: one beep, a key, then reading from an empty buffer.
CassetteOpenInput:
        lda #1
        jsr CassettePrompt
        bmi @ret
        lda #0
        sta WMODE
        sta FEOF
        lda #$80
        sta BPTR
        sta BLIM
        lda #$34
        sta PACTL
        ldy #ST_OK
@ret:   rts

; A beeps, then waits for a key (Y = 1) or BREAK (Y = 128).
CassettePrompt:
        sta HOLD4
@beep:  jsr Bell
        lda #10
        ldx #0
        jsr WaitFrames
        dec HOLD4
        bne @beep
        lda #$FF
        sta CH
@key:   ldy #ST_BREAK
        lda BRKKEY
        beq @brk
        lda CH
        cmp #$FF
        beq @key
        lda #$FF
        sta CH
        ldy #ST_OK
        rts
@brk:   dec BRKKEY
        cpy #0
        rts

; Waits A (low) / X (high) frames on system timer 1.
WaitFrames:
        tay
        jsr StartTimer
@wait:  lda TIMFLG
        bne @wait
        rts

CassetteGet:
        lda FEOF
        bne @eof
        ldy BPTR
        cpy BLIM
        bcc @byte
        jsr RBLOKV
        bmi @ret
        ldx #128
        lda CASBUF+2
        cmp #$FC
        beq @limit
        ldx CASDATA+127
        cmp #$FA
        beq @limit
        cmp #$FE
        bne @bad
        sta FEOF
@eof:   ldy #ST_EOF
        rts
@bad:   ldy #ST_FRAMING
        rts
@limit: stx BLIM
        lda #0
        sta BPTR
        beq CassetteGet
@byte:  lda CASDATA,y
        inc BPTR
        ldy #ST_OK
@ret:   rts

CassettePut:
        ldy BPTR
        sta CASDATA,y
        iny
        sty BPTR
        cpy #128
        bcs :+
        ldy #ST_OK
        rts
:       lda #$FC
WriteRecord:
        sta CASBUF+2
        lda #0
        sta BPTR
        lda #'W'
        ldx #$80
        bne CassetteSIO

CassetteClose:
        ldy #ST_OK
        lda WMODE
        bpl @off
        lda BPTR
        beq @eof
        sta CASDATA+127
        lda #$FA
        jsr WriteRecord
        bmi @off
@eof:   lda #$FE
        jsr WriteRecord
@off:   lda #$3C
        sta PACTL
        lda #0
        sta WMODE
        cpy #0
        rts

CassetteStatus:
CassetteOk:
        jmp HandlerDone
CassetteSpecial:
        jmp HandlerNotImpl

; RBLOKV: the next record into CASBUF. Y = status.
CassetteReadBlock:
        lda #'R'
        ldx #$40
CassetteSIO:
        sta DCOMND
        stx DSTATS
        lda #$55
        sta CASBUF
        sta CASBUF+1
        lda #$60
        sta DDEVIC
        lda #0
        sta DUNIT
        sta DBYTHI
        sta DAUX1
        lda FTYPE
        sta DAUX2
        lda #35
        sta DTIMLO
        lda #131
        sta DBYTLO
        MoveWord CASBUF, DBUFLO
        jsr SIOV
        cpy #0
        rts

.segment "CODE"

CassetteInit    = RTSVEC
PrinterInit     = RTSVEC
