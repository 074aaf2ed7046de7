; The R: handler of the 850 interface module, downloaded by the relocator and moved to MEMLO.
; Units 1-4 are the module's ports. Output goes to the module in blocks ('W', up to 32 bytes,
; sent at an end of line, when full, on XIO 32 and on close); XIO 34 sets the control lines
; ('A'), XIO 36 rate, word size and monitored lines ('B'), XIO 38 the translation, which the
; handler does itself, and XIO 40 starts concurrent mode ('X'): the module answers with POKEY's
; timer values and from then on the port's data runs through POKEY's serial interrupts both
; ways, each with a 32-byte ring, until the port is closed. Input needs concurrent mode.
; Status: the port's error and line bytes ('S'), in concurrent mode the error flags, the input
; count and the output count. The results are those of the host-side R:.
;
; Linked at two origins; the build lists every word that changes with the origin as an
; address to move, so the code keeps its own addresses in words only (no #< / #>).

.include "equates.inc"
.include "850image.inc"

RING    = 32                    ; bytes in each concurrent-mode ring
BLOCK   = 32                    ; bytes sent per 'W'

.segment "CODE"

; ---- the fixed block (850image.inc) ------------------------------------------------------------
Image:
        .word TableOffset - Image
        .word TableOffset - Image
        jmp Install
OldDOSINI:
        .word 0
        rts
ResetEntry:
        jsr CallOldDOSINI
        jmp Install
CallOldDOSINI:
        jmp (OldDOSINI)

; The handler table.
HandlerTable:
        .word Open - 1, Close - 1, Get - 1, Put - 1, Status - 1, Special - 1
        jmp Install

; Addresses the code needs as data.
EndAddress:     .word TableOffset
TableAddress:   .word HandlerTable
SerInAddress:   .word SerInIRQ
SerOutAddress:  .word SerOutIRQ
RegsAddress:    .word Regs
BlockAddress:   .word Block

; ---- installation -----------------------------------------------------------------------------
; R: into the handler table (its entry, else the first free one) and MEMLO above the handler.
Install:
        lda EndAddress
        sta MEMLO
        lda EndAddress+1
        sta MEMLO+1
        ldx #0
@find:  lda HATABS,x
        cmp #'R'
        beq @put
        inx
        inx
        inx
        cpx #36
        bcc @find
        ldx #0
@free:  lda HATABS,x
        beq @put
        inx
        inx
        inx
        cpx #36
        bcc @free
        sec
        rts
@put:   lda #'R'
        sta HATABS,x
        lda TableAddress
        sta HATABS+1,x
        lda TableAddress+1
        sta HATABS+2,x
        clc
        rts

; ---- CIO entries ------------------------------------------------------------------------------

; Y := ST_NODEV and C set unless ICDNOZ is 1-4; X := unit - 1.
CheckUnit:
        ldx ICDNOZ
        dex
        cpx #4
        bcc :+
        ldy #ST_NODEV
:       rts

Open:
        jsr CheckUnit
        bcs @ret
        lda ICAX1Z
        sta OpenMode,x
        lda #0
        sta Xlat,x
        sta Replacement,x
        ldy #ST_OK
@ret:   rts

Close:
        jsr CheckUnit
        bcs @ret
        jsr Flush
        bmi @ret
        cpx Concurrent
        bne @done
        jsr StopConcurrent
@done:  ldy #ST_OK
@ret:   rts

Put:
        sta Byte
        jsr CheckUnit
        bcs @ret
        lda Byte
        jsr XlatOut
        bcs @ok                 ; dropped
        jsr Send
        bmi @ret
        lda Plain
        cmp #$0D
        bne @ok
        lda Xlat,x              ; LF after CR
        and #$60
        cmp #$40
        bne @ok
        lda Xlat,x
        and #1                  ; odd and mark parity: $8A
        beq :+
        lda #$8A
        bne @lf
:       lda #$0A
@lf:    jsr Send
        bmi @ret
@ok:    ldy #ST_OK
@ret:   rts

; One translated byte (A) to the unit X: into the ring in concurrent mode, else into the block,
; which goes out at CR and when full. Y: status.
Send:
        cpx Concurrent
        beq SendConcurrent
        cpx BlockUnit
        beq @add
        pha
        jsr Flush
        pla
        cpy #0
        bmi @ret
        stx BlockUnit
@add:   ldy BlockCount
        sta Block,y
        iny
        sty BlockCount
        cmp #$0D
        beq Flush
        cpy #BLOCK
        beq Flush
        ldy #ST_OK
@ret:   rts

; Sends the block if it holds anything. Y: status, N set on an error.
Flush:
        ldy BlockCount
        bne :+
        ldy #ST_OK
        rts
:       stx SaveX
        lda BlockUnit
        tax
        inx
        stx DUNIT
        sty DAUX1
        lda #'W'
        sta DCOMND
        lda #$80
        sta DSTATS
        lda BlockAddress
        sta DBUFLO
        lda BlockAddress+1
        sta DBUFHI
        lda #64
        sta DBYTLO
        lda #0
        sta BlockCount
        jsr Request
        ldx SaveX
        cpy #0
        rts

; BREAK pressed while waiting: C set, Y := ST_BREAK and the key taken.
CheckBreak:
        lda BRKKEY
        clc
        bne :+
        lda #$FF
        sta BRKKEY
        ldy #ST_BREAK
        sec
:       rts

SendConcurrent:
        sta Byte2
@wait:  jsr CheckBreak
        bcc :+
        rts
:       lda OutHead
        clc
        adc #1
        and #RING - 1
        cmp OutTail
        beq @wait
        sei
        lda OutIdle
        beq @queue
        lda #0
        sta OutIdle
        lda Byte2
        sta SEROUT
        lda POKMSK
        ora #IRQ_SEROR
        sta POKMSK
        sta IRQEN
        cli
        ldy #ST_OK
        rts
@queue: ldy OutHead
        lda Byte2
        sta OutRing,y
        iny
        tya
        and #RING - 1
        sta OutHead
        cli
        ldy #ST_OK
        rts

Get:
        jsr CheckUnit
        bcs @ret
        cpx Concurrent
        beq @wait
        ldy #ST_NOTIMPL
@ret:   rts
@wait:  jsr CheckBreak
        bcc :+
        rts
:       ldy InTail
        cpy InHead
        beq @wait
        lda InRing,y
        iny
        cpy #RING
        bcc :+
        ldy #0
:       sty InTail
        jsr XlatIn
        ldy #ST_OK
        rts

Status:
        jsr CheckUnit
        bcs @ret
        cpx Concurrent
        bne @port
        lda #0
        sta DVSTAT
        sta DVSTAT+2
        sec
        lda InHead
        sbc InTail
        and #RING - 1
        sta DVSTAT+1
        sec
        lda OutHead
        sbc OutTail
        and #RING - 1
        sta DVSTAT+3
        ldy #ST_OK
@ret:   rts
@port:  inx
        stx DUNIT
        lda #'S'
        sta DCOMND
        lda #$40
        sta DSTATS
        lda #<DVSTAT
        sta DBUFLO
        lda #>DVSTAT
        sta DBUFHI
        lda #2
        sta DBYTLO
        jmp Request

; XIO; AUX1 goes back to the open mode, as the program's XIO call set it to the command's.
Special:
        jsr CheckUnit
        bcs :+
        jsr SpecialCommand
        sty Temp
        ldx ICDNOZ
        lda OpenMode-1,x
        sta ICAX1Z
        ldy Temp
:       rts

SpecialCommand:
        lda ICCOMZ
        cmp #32
        beq @flush
        cmp #34
        beq @lines
        cmp #36
        beq @rate
        cmp #38
        beq @xlat
        cmp #40
        beq @concurrent
        ldy #ST_NOTIMPL
        rts
@flush: jmp Flush
@lines: lda #'A'
        bne @command
@rate:  lda #'B'
@command:
        sta DCOMND
        inx
        stx DUNIT
        lda ICAX1Z
        sta DAUX1
        lda ICAX2Z
        sta DAUX2
        lda #0
        sta DSTATS
        sta DBYTLO
        jmp RequestAux
@xlat:  lda ICAX1Z
        sta Xlat,x
        lda ICAX2Z
        sta Replacement,x
        ldy #ST_OK
        rts
@concurrent:
        jmp StartConcurrent

; The request in the DCB for the module: device $50 + unit - 1 through DUNIT, AUX1 from DAUX1
; (Request clears AUX2 and uses AUX1 = DAUX1 as set). Y: status.
Request:
        lda #0
        sta DAUX2
RequestAux:
        lda #$50
        sta DDEVIC
        lda #8
        sta DTIMLO
        lda #0
        sta DBYTHI
        jmp SIOV

; ---- translation ------------------------------------------------------------------------------

; A for unit X as the port is set: C set when the byte is dropped.
XlatOut:
        tay
        lda Xlat,x
        and #$20
        bne @parity             ; no translation
        tya
        cmp #$9B
        bne :+
        lda #$0D
:       tay
        lda Xlat,x
        and #$10
        beq @light
        tya
        cmp #$0D
        beq @parity2
        cmp #$20
        bcc @drop
        cmp #$7D
        bcs @drop
        bcc @parity2
@light: tya
        and #$7F
        bpl @parity2
@parity:
        tya
@parity2:
        sta Plain
        sta Byte2
        lda Xlat,x
        and #3
        beq @out
        cmp #3
        beq @mark
        sta Temp                ; 1 odd, 2 even
        lda Byte2
        and #$7F
        sta Byte2
        ldy #0                  ; the ones of the low seven bits
@count: cmp #0
        beq @counted
        lsr
        bcc @count
        iny
        bcs @count
@counted:
        tya
        and #1                  ; 1: an odd count
        ldy Temp
        cpy #1
        bne :+
        eor #1                  ; odd parity: the top bit when the count is even
:       beq @out
@mark:  lda Byte2
        ora #$80
        sta Byte2
@out:   lda Byte2
        clc
        rts
@drop:  sec
        rts

; A received for unit X as the port is set.
XlatIn:
        tay
        lda Xlat,x
        and #$0C
        beq :+
        tya
        and #$7F
        tay
:       lda Xlat,x
        and #$20
        bne @raw
        tya
        and #$7F
        cmp #$0D
        bne :+
        lda #$9B
        rts
:       tay
        lda Xlat,x
        and #$10
        beq @raw
        tya
        cmp #$20
        bcc @replace
        cmp #$7D
        bcc @raw2
@replace:
        lda Replacement,x
        rts
@raw:   tya
@raw2:  rts

; ---- concurrent mode --------------------------------------------------------------------------

StartConcurrent:
        stx SaveX
        jsr Flush
        bpl :+
        rts
:       ldx SaveX
        inx
        stx DUNIT
        lda #'X'
        sta DCOMND
        lda ICAX1Z
        sta DAUX1
        lda #0
        sta DAUX2
        lda #$40
        sta DSTATS
        lda RegsAddress
        sta DBUFLO
        lda RegsAddress+1
        sta DBUFHI
        lda #9
        sta DBYTLO
        jsr RequestAux
        bpl :+
        rts
:       ldx SaveX
        sei
        stx Concurrent
        ldy #8
:       lda Regs,y
        sta AUDF1,y
        dey
        bpl :-
        lda #0
        sta InHead
        sta InTail
        sta OutHead
        sta OutTail
        lda #1
        sta OutIdle
        lda VSERIN
        sta OldSerIn
        lda VSERIN+1
        sta OldSerIn+1
        lda VSEROR
        sta OldSerOut
        lda VSEROR+1
        sta OldSerOut+1
        lda SerInAddress
        sta VSERIN
        lda SerInAddress+1
        sta VSERIN+1
        lda SerOutAddress
        sta VSEROR
        lda SerOutAddress+1
        sta VSEROR+1
        lda #$73                ; channel 2 clocks output, channel 4 the asynchronous input
        sta SKCTL
        sta SKRES
        lda POKMSK
        and #<~IRQ_SEROR
        ora #IRQ_SERIN
        sta POKMSK
        sta IRQEN
        cli
        ldy #ST_OK
        rts

; Waits for the output to go, then gives the serial interrupts back.
StopConcurrent:
:       lda OutIdle
        beq :-
        sei
        lda POKMSK
        and #<~(IRQ_SERIN | IRQ_SEROR)
        sta POKMSK
        sta IRQEN
        lda OldSerIn
        sta VSERIN
        lda OldSerIn+1
        sta VSERIN+1
        lda OldSerOut
        sta VSEROR
        lda OldSerOut+1
        sta VSEROR+1
        lda #$FF
        sta Concurrent
        cli
        rts

SerInIRQ:
        tya
        pha
        lda SERIN
        ldy InHead
        sta InRing,y
        iny
        tya
        and #RING - 1
        cmp InTail
        beq :+                  ; full: the byte is lost
        sta InHead
:       pla
        tay
        pla
        rti

SerOutIRQ:
        tya
        pha
        ldy OutTail
        cpy OutHead
        beq @idle
        lda OutRing,y
        sta SEROUT
        iny
        tya
        and #RING - 1
        sta OutTail
        pla
        tay
        pla
        rti
@idle:  lda POKMSK
        and #<~IRQ_SEROR
        sta POKMSK
        sta IRQEN
        lda #1
        sta OutIdle
        pla
        tay
        pla
        rti

; ---- state ------------------------------------------------------------------------------------
Concurrent:     .byte $FF       ; the unit (0-3) in concurrent mode, $FF none
BlockUnit:      .byte 0
BlockCount:     .byte 0
Byte:           .byte 0
Byte2:          .byte 0
Temp:           .byte 0
Plain:          .byte 0         ; the last byte sent, translated, before its parity
SaveX:          .byte 0
OutIdle:        .byte 1
InHead:         .byte 0
InTail:         .byte 0
OutHead:        .byte 0
OutTail:        .byte 0
OldSerIn:       .word 0
OldSerOut:      .word 0
OpenMode:       .res 4
Xlat:           .res 4
Replacement:    .res 4
Regs:           .res 9
InRing:         .res RING
OutRing:        .res RING
Block:          .res 64
TableOffset:
