; Serial I/O: SIOV, its set-up entries and the disk interface DSKINV.
;
; SIOV performs the request in the device control block DCB ($0300-$030B): it sends the
; command frame (device DDEVIC + DUNIT - 1, DCOMND, DAUX1, DAUX2, checksum) with the command
; line asserted, waits for the device's acknowledge, then according to DSTATS sends the data
; frame (bit 7) and/or receives it (bit 6) around the device's Complete or Error. A command
; frame that is not acknowledged is sent up to 13 times; a request that fails afterwards is
; tried a second time, so a silent device sees 26 command frames. On the XL a poll (device
; $4F) gets one pass and a short wait for its acknowledge (below). The port runs at 19,200 baud
; from POKEY's joined channels 3 and 4.
;
; The transfer polls POKEY with interrupts masked; the vertical blank keeps running and times
; the long waits through system timer 1 (CDTMA1 clears TIMFLG): DTIMLO x 64 frames (0: no
; limit) for Complete and the data frame. An acknowledge is awaited for one frame, counted on
; VCOUNT. A timeout leaves TIMFLG = 0. BREAK aborts.
;
; Exit: STATUS = DSTATS = Y = status (1 done, $80 BREAK, $8A timeout, $8B NAK, $8C framing
; error, $8E overrun, $8F checksum error, $90 device error) with N set on error, A = 0,
; X = $FE, C set when the status is 1 or at least $8A, the interrupt mask as at the call.
; On the XL the request goes first to the parallel-bus devices in PDVMSK; one that sets carry
; has done it.

.segment "CODE"

ACK_LINES = 262                 ; the longest a device may take to acknowledge: 16 ms
.if XL
; Devices answer a poll (device $4F) at once, drives acknowledge within about 1,000 cycles of
; the frame's end: a poll waits 24 lines (1.5 ms) for the acknowledge and makes one pass of 13
; command frames, so that the poll reset and an unanswered poll at a cold start cost about
; 8 frames where the usual 26 frames of a full wait would cost 60.
POLL_DEVICE    = $4F
POLL_ACK_LINES = 24
.endif

SIO:
        php
        cld
.if XL
        jsr PBISerial
        bcc :+
        jmp SIOReturn
:
.endif
        sei
        lda #1
        sta CRITIC
        jsr CheckBreak
        bcc :+
        jmp SIODone
:       lda DDEVIC              ; the cassette: device $60, unit 0
        clc
        adc DUNIT
        cmp #$60
        bne @serial
        jsr CassetteTransfer
        jmp SIODone
@serial:
.if XL
        ldx #2
        ldy #ACK_LINES / 2
        cmp #POLL_DEVICE + 1
        bne :+
        dex                     ; a poll: one pass, a short wait for the acknowledge
        ldy #POLL_ACK_LINES / 2
:       stx DRETRY
        sty ACKLIM
        jsr SIOSetup
.else
        jsr SIOSetup
        lda #2
        sta DRETRY
.endif
        ; CHKSUM and BUFR describe the last data frame taken in: the command frame and a write's
        ; data frame leave them as they were.
        lda BUFRHI
        pha
        lda BUFRLO
        pha
        lda CHKSUM
        pha
@device:
        lda #13
        sta CRETRY
@command:
        jsr CommandFrame
        bcc @acked
        lda STATUS
        cmp #ST_BREAK
        beq @end
        dec CRETRY
        bne @command
        beq @next
@acked: jsr DataPhase
        bcc @end
        lda STATUS
        cmp #ST_BREAK
        beq @end
@next:  dec DRETRY
        bne @device
@end:   bit DSTATS
        bvc @restore
        ldx STATUS              ; a data frame came in: done, bad checksum, or after Error
        cpx #ST_OK
        beq @keep
        cpx #ST_CHKSUM
        beq @keep
        cpx #ST_DEVERR
        beq @keep
@restore:
        pla
        sta CHKSUM
        pla
        sta BUFRLO
        pla
        sta BUFRHI
        jmp SIODone
@keep:  pla
        pla
        pla
SIODone:
        jsr SIOStop
        lda #0
        sta CRITIC
SIOReturn:
        plp
        ldy STATUS
        sty DSTATS
        lda #0
        ldx #$FE
        cpy #ST_TIMEOUT
        bcs @carry
        cpy #ST_OK
        beq @carry
        clc
@carry: ldy STATUS
        rts

; SIOINV: motor and command lines released, serial port and keyboard logic running.
SIOInit:
        lda #$3C
        sta PACTL
        lda #PBCTL_CMD_OFF
        sta PBCTL
        lda #3
        sta SSKCTL
        sta SOUNDR
        sta SKCTL
        rts

; POKEY at 19,200 baud: channels 3 and 4 joined and clocked at 1.79 MHz, AUDF3/4 = $0028;
; channel 4 sounds the transfer while SOUNDR is set.
SIOSetup:
        lda #$28
        sta AUDCTL
        sta AUDF3
        lda #0
        sta AUDF4
        sta AUDC3
        ldx SOUNDR
        beq @quiet
        lda #$A8
@quiet: sta AUDC4
        rts

; Silence, serial interrupts off, port left in receive mode, timer 1 stopped, command line
; released.
SIOStop:
        lda #0
        sta AUDC1
        sta AUDC1+2
        sta AUDC3
        sta AUDC4
        lda POKMSK
        and #<~(IRQ_SERIN | IRQ_SEROR | IRQ_SEROC)
        sta POKMSK
        sta IRQEN
        lda #$28
        sta AUDCTL
        lda #$13
        sta SSKCTL
        sta SKCTL
        lda #PBCTL_CMD_OFF
        sta PBCTL
        lda #1
        ldx #0
        ldy #0
        jmp SetVBV

; SENDEV: serial port in transmit mode, output interrupts enabled and cleared.
SendEnable:
        lda #$20
        jsr SerialMode
        ora #IRQ_SEROR | IRQ_SEROC
        sta POKMSK
        sta IRQEN
        lda #0
        sta XMTDON
        rts

; Serial port in receive mode with the input interrupt enabled and cleared.
ReceiveEnable:
        lda #$10
        jsr SerialMode
        ora #IRQ_SERIN
        sta POKMSK
        sta IRQEN
        rts

; Serial clock mode A (bits 4-6 of SKCTL) with the keyboard bits kept; the serial interrupts
; off. Returns POKMSK without them.
SerialMode:
        sta INTEMP
        lda SSKCTL
        and #$07
        ora INTEMP
        sta SSKCTL
        sta SKCTL
        sta SKRES
        lda POKMSK
        and #<~(IRQ_SERIN | IRQ_SEROR | IRQ_SEROC)
        sta POKMSK
        sta IRQEN
        rts

; ---- phases -----------------------------------------------------------------------------------
; Sends the command frame and waits for its acknowledge. C clear when acknowledged; otherwise
; C set and STATUS holds the error.
CommandFrame:
        clc
        lda DDEVIC
        adc DUNIT
        sec
        sbc #1
        sta CDEVIC
        lda DCOMND
        sta CCOMND
        lda DAUX1
        sta CAUX1
        lda DAUX2
        sta CAUX2
        lda #PBCTL_CMD_ON
        sta PBCTL
        lda #7                  ; devices want about 0.9 ms between the line and the frame
        jsr WaitLinePairs
        jsr SendEnable
        MoveWord CDEVIC, BUFRLO
        MoveWord CDEVIC + 4, BFENLO
        jsr SendFrame
        bcs @brk
        ; Ready to receive before the line goes up, which devices answer at once; the line stays
        ; asserted 650-950 us after the last stop bit, as drives expect (about 0.7 ms here).
        jsr ReceiveEnable
        lda #6
        jsr WaitLinePairs
        lda #PBCTL_CMD_OFF
        sta PBCTL
        jmp AwaitAck
@brk:   lda #PBCTL_CMD_OFF
        sta PBCTL
        rts

; Waits up to one frame (counted in scan lines) for an acknowledge. C clear when it came.
WaitAck:
        jsr ReceiveEnable
AwaitAck:
        lda #1
        ldx #0
        ldy #0
        jsr SetVBV
        lda #1
        sta TIMFLG
        lda VCOUNT
        sta TIMER1+1
.if XL
        lda ACKLIM
.else
        lda #ACK_LINES / 2
.endif
        sta TIMER1
        jsr GetByte
        ldx #0
        stx TIMER1
        bcs @ret
        cmp #SIO_ACK
        clc
        beq @ret
        lda #ST_NAK
        sta STATUS
        sec
@ret:   rts

; After the acknowledge: the data frame out (write), Complete or Error, the data frame in
; (read). C clear and STATUS = 1 when all went well. After Error the data frame is still
; taken in, and the status is $90 whatever it brought.
DataPhase:
        bit DSTATS
        bpl @in
        lda #10                 ; drives take the data frame 1.0-1.8 ms after their acknowledge
        jsr WaitLinePairs
        jsr SendEnable
        jsr DataBounds
        jsr SendFrame
        bcs @ret
        jsr WaitAck
        bcs @ret
@in:    jsr TimeDTIMLO
        jsr GetByte
        bcs @ret
        ldx #0
        cmp #SIO_COMPLETE
        beq @reply
        ldx #ST_DEVERR
        cmp #SIO_ERROR
        beq @reply
        lda #ST_NAK
        bne @fail
@reply: stx ERRFLG
        bit DSTATS
        bvc @end
        jsr ReceiveData
        bcc @end
        lda ERRFLG
        beq @ret                ; the data frame's own error
        lda STATUS
        cmp #ST_BREAK
        beq @ret
@end:   lda ERRFLG
        bne @fail
        lda #ST_OK
        sta STATUS
        clc
        rts
@fail:  sta STATUS
        sec
@ret:   rts

; The cassette record in the DCB at 600 baud (AUDF3/4 = $05CC), no command frame: with the
; motor on, a write sends a gap of mark tone (3 s, or 0.25 s for short gaps, DAUX2 bit 7) and
; the bytes with their checksum in two-tone mode; a read takes DBYT bytes and the checksum within
; DTIMLO x 64 frames. The motor stops afterwards unless short gaps keep it running.
CassetteTransfer:
        lda #$28
        sta AUDCTL
        lda #$CC
        sta AUDF3
        lda #$05
        sta AUDF4
        lda #$34
        sta PACTL
        bit DSTATS
        bpl @read
        jsr SendEnable
        lda SSKCTL
        ora #$08
        sta SSKCTL
        sta SKCTL
        lda #15
        bit DAUX2
        bmi :+
        lda #180
:       ldx #0
        jsr WaitFrames
        jsr DataBounds
        jsr SendFrame
        bcc @ok
        rts
@read:  jsr ReceiveEnable
        jsr TimeDTIMLO
        jsr ReceiveData
        bcc @ok
        rts
@ok:    lda #ST_OK
        sta STATUS
        bit DAUX2
        bmi @ret
        lda #$3C
        sta PACTL
@ret:   rts

; Timer 1 to DTIMLO x 64 frames.
TimeDTIMLO:
        lda DTIMLO
        lsr
        lsr
        tax
        lda DTIMLO
        asl
        asl
        asl
        asl
        asl
        asl
        tay
        jmp StartTimer

; BUFRLO/BUFRHI := DBUF, BFENLO/BFENHI := DBUF + DBYT.
DataBounds:
        lda DBUFLO
        sta BUFRLO
        clc
        adc DBYTLO
        sta BFENLO
        lda DBUFHI
        sta BUFRHI
        adc DBYTHI
        sta BFENHI
        rts

; Receives the bytes BUFR..BFEN and the checksum into DBUF. C set with STATUS on error.
ReceiveData:
        jsr DataBounds
        lda #0
        sta CHKSUM
@next:  jsr AtFrameEnd
        bcs @sum
        jsr GetByte
        bcs @ret
        ldy #0
        sta (BUFRLO),y
        jsr AddChecksum
        inc BUFRLO
        bne @next
        inc BUFRHI
        bne @next
@sum:   jsr GetByte
        bcs @ret
        cmp CHKSUM
        clc
        beq @ret
        lda #ST_CHKSUM
        sta STATUS
        sec
@ret:   rts

; Sends the bytes BUFR..BFEN and their checksum, then waits for the last bit to leave.
; C set with STATUS on BREAK.
SendFrame:
        lda #0
        sta CHKSUM
@next:  jsr AtFrameEnd
        bcs @sum
        ldy #0
        lda (BUFRLO),y
        jsr AddChecksum
        jsr PutByte
        bcs @ret
        inc BUFRLO
        bne @next
        inc BUFRHI
        bne @next
@sum:   lda CHKSUM
        jsr PutByte
        bcs @ret
        lda #$FF
        sta CHKSNT
@drain: jsr CheckBreak
        bcs @ret
        lda IRQST
        and #IRQ_SEROC
        bne @drain
        clc
@ret:   rts

; Waits for A changes of VCOUNT (two scan lines each).
WaitLinePairs:
        tax
@next:  lda VCOUNT
@same:  cmp VCOUNT
        beq @same
        dex
        bne @next
        rts

; C set when BUFR has reached BFEN.
AtFrameEnd:
        lda BUFRLO
        cmp BFENLO
        lda BUFRHI
        sbc BFENHI
        rts

; CHKSUM := CHKSUM + A with the carry added back in. A is kept.
AddChecksum:
        pha
        clc
        adc CHKSUM
        adc #0
        sta CHKSUM
        pla
        rts

; ---- bytes ------------------------------------------------------------------------------------
; Writes A to the serial output once its register is free. C set with STATUS on BREAK.
PutByte:
        pha
        lda XMTDON
        beq @free
@wait:  jsr CheckBreak
        bcs @brk
        lda IRQST
        and #IRQ_SEROR
        bne @wait
        lda #<~IRQ_SEROR
        jsr AckPokey
@free:  pla
        sta SEROUT
        lda #1
        sta XMTDON
        clc
        rts
@brk:   pla
        rts

; Waits for a byte from the serial input: C clear and the byte in A, or C set and STATUS =
; timeout, framing error, overrun or BREAK.
GetByte:
        jsr CheckBreak
        bcs @ret
        lda TIMFLG
        beq @timeout
        lda TIMER1              ; a budget of line pairs
        beq @serin
        lda VCOUNT
        cmp TIMER1+1
        beq @serin
        sta TIMER1+1
        dec TIMER1
        bne @serin
        lda #0
        sta TIMFLG
        beq @timeout
@serin: lda IRQST
        and #IRQ_SERIN
        bne GetByte
        lda #<~IRQ_SERIN
        jsr AckPokey
        lda SKSTAT
        sta SKRES
        bpl @framing
        and #$20
        beq @overrun
        lda SERIN
        clc
        rts
@framing:
        lda #ST_FRAMING
        bne @err
@overrun:
        lda #ST_OVERRUN
        bne @err
@timeout:
        lda #ST_TIMEOUT
@err:   sta STATUS
        sec
@ret:   rts

; C set with STATUS = $80 when BREAK has been pressed (BRKKEY = 0, or its interrupt pending
; while interrupts are masked); the key press is then consumed.
CheckBreak:
        lda BRKKEY
        beq @break
        lda IRQST
        and #IRQ_BREAK
        bne @no
        lda #<~IRQ_BREAK
        jsr AckPokey
@break: lda #$FF
        sta BRKKEY
        lda #ST_BREAK
        sta STATUS
        sec
        rts
@no:    clc
        rts

; Timer 1 counts X (high) / Y (low) frames and then clears TIMFLG; 0 frames never time out.
StartTimer:
        txa
        pha
        tya
        pha
        lda #1
        ldx #0
        ldy #0
        jsr SetVBV
        MoveWord SIOTimedOut, CDTMA1
        lda #1
        sta TIMFLG
        pla
        tay
        pla
        tax
        lda #1
        jmp SetVBV

SIOTimedOut:
        lda #0
        sta TIMFLG
        rts

; ---- disk -------------------------------------------------------------------------------------
; DISKIV: format timeout and (XL) sector length to their defaults.
DiskInit:
        lda #$A0
        sta DSKTIM
.if XL
        MoveWord 128, DSCTLN
.endif
        rts

; DSKINV: the DCB's DCOMND, DUNIT, DBUF and DAUX for drive $31 + DUNIT - 1. Sets DDEVIC,
; DSTATS by the command (out for 'W' and 'P', in otherwise), DTIMLO (DSKTIM for formats) and
; DBYT: 4 into DVSTAT for the status command 'S', else a sector (128 bytes; XL: DSCTLN). A
; good status reply sets DSKTIM from its third byte. Returns Y = status.
DiskIO:
        lda #$31
        sta DDEVIC
        ldx #$40
        ldy #7
        lda DCOMND
        cmp #'S'
        bne @notstatus
        MoveWord DVSTAT, DBUFLO
        MoveWord 4, DBYTLO
        jmp @go
@notstatus:
        cmp #'W'
        beq @out
        cmp #'P'
        beq @out
        cmp #'!'
        beq @format
        cmp #'"'
        bne @sector
@format:
        ldy DSKTIM
        jmp @sector
@out:   ldx #$80
@sector:
.if XL
        lda DSCTLN
        sta DBYTLO
        lda DSCTLN+1
        sta DBYTHI
.else
        MoveWord 128, DBYTLO
.endif
@go:    stx DSTATS
        sty DTIMLO
        jsr SIOV
        lda DCOMND
        cmp #'S'
        bne @ret
        lda STATUS
        cmp #ST_OK
        bne @ret
        lda DVSTAT+2
        sta DSKTIM
@ret:   ldy DSTATS
        rts
