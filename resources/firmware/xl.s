; XL/XE only, in the lower ROM at $C000: parallel-bus devices, the handler table services
; PHENTV/PHUNLV/PHINIV, the serial poll for relocatable handlers and the self-test entry.
;
; Parallel-bus devices are selected by writing their bit to $D1FF (kept in SHPDVS); a selected
; device shows its ROM at $D800-$DFFF in place of the math pack. A device ROM carries $80 at
; $D803 and $91 at $D80B, JMPs to its serial, interrupt and initialisation routines at $D805,
; $D808 and $D819, and its six CIO vectors at $D80D. Its initialisation adds its bit to PDVMSK
; when it takes serial requests and to PDIMSK when it raises interrupts.

.segment "LOWCODE"

GENBYTE = RELADR                ; the generic handler's byte and function
GENFUNC = RELADR + 1

; Runs the initialisation of every device that answers with the two identification bytes.
PBIScan:
        lda #0
        sta PDVMSK
        sta PDIMSK
        lda #1
@dev:   sta PPTMPA
        sta SHPDVS
        sta PDVS
        lda PBI_ID1
        cmp #$80
        bne @next
        lda PBI_ID2
        cmp #$91
        bne @next
        jsr PBI_INI
@next:  asl PPTMPA
        lda PPTMPA
        bne @dev
        sta SHPDVS
        sta PDVS
        rts

; Offers the DCB request to the devices in PDVMSK, lowest bit first. C set when one took it;
; STATUS then holds the status it left in DSTATS.
PBISerial:
        lda PDVMSK
        beq @none
        lda #1
        sta PPTMPA
@dev:   and PDVMSK
        beq @next
        lda PPTMPA
        sta SHPDVS
        sta PDVS
        clc
        jsr PBI_SIO
        lda #0
        sta SHPDVS
        sta PDVS
        bcs @took
@next:  asl PPTMPA
        lda PPTMPA
        bne @dev
@none:  clc
        rts
@took:  lda DSTATS
        sta STATUS
        rts

; VPIRQ: calls the interrupt routine of every device in PDIMSK that requests one, then
; restores the selection of the interrupted code. Entered with A pushed.
PBIInterrupt:
        txa
        pha
        tya
        pha
        lda PDVS
        and PDIMSK
        pha
        ldy #1
@dev:   tya
        tsx
        and $0101,x
        beq @next
        sty PDVS
        tya
        pha
        jsr PBI_IRQ
        pla
        tay
@next:  tya
        asl
        tay
        bne @dev
        pla
        lda SHPDVS
        sta PDVS
        jmp ExitVBI             ; restores Y, X and A

; The generic parallel-device handler (table at $E48F): each call goes to the devices in
; PDVMSK in turn, through the device's own CIO vector, until one returns with carry set. X (the
; IOCB) and A (the byte of a put) reach the device unchanged; its A and Y come back. Y = 130
; when no device takes the call.
GenericOpen:
        ldy #0
        beq GenericCall
GenericClose:
        ldy #2
        bne GenericCall
GenericGet:
        ldy #4
        bne GenericCall
GenericPut:
        ldy #6
        bne GenericCall
GenericStatus:
        ldy #8
        bne GenericCall
GenericSpecial:
        ldy #10
GenericCall:
        sta GENBYTE
        sty GENFUNC
        lda #1
@dev:   pha
        and PDVMSK
        beq @next
        pla
        pha
        sta SHPDVS
        sta PDVS
        jsr @call
        pha
        lda #0
        sta SHPDVS
        sta PDVS
        pla
        bcs @done
@next:  pla
        asl
        bne @dev
        ldy #ST_NODEV
        rts
@done:  sta GENBYTE
        pla
        lda GENBYTE
        cpy #0
        rts
@call:  ldy GENFUNC
        lda PBI_CIO+1,y
        pha
        lda PBI_CIO,y
        pha
        lda GENBYTE
        clc
        rts

; ---- handler table ----------------------------------------------------------------------------
; PHENTV: enters device X with its handler table at A (high) / Y (low). An entry of that name
; is replaced (C set), else the first free entry is taken (C clear). N set (Y = $FF) when the
; table is full. The XL's table has 11 entries: the three bytes after them hold the power-up
; signature.
HandlerEnter:
        pha
        tya
        pha
        ldy #0
@same:  txa
        cmp HATABS,y
        beq @found
        iny
        iny
        iny
        cpy #HATABS_ENTRIES * 3
        bcc @same
        ldy #0
@free:  lda HATABS,y
        beq @new
        iny
        iny
        iny
        cpy #HATABS_ENTRIES * 3
        bcc @free
        pla
        pla
        ldy #$FF
        rts
@found: sec
        bcs @store
@new:   clc
@store: txa
        sta HATABS,y
        pla
        sta HATABS+1,y
        pla
        sta HATABS+2,y
        ldy #ST_OK
        rts

; PHUNLV: removes the entry of device X. C set when there was none.
HandlerRemove:
        ldy #0
@find:  txa
        cmp HATABS,y
        beq @clear
        iny
        iny
        iny
        cpy #HATABS_ENTRIES * 3
        bcc @find
        rts
@clear: lda #0
        sta HATABS,y
        sta HATABS+1,y
        sta HATABS+2,y
        clc
        rts

; ---- loaded handlers --------------------------------------------------------------------------
; Handlers loaded by the poll are chained from CHLINK through a 5-byte link stored right after
; each: next link (0 ends), base address, check byte ($5A plus the four link bytes plus the
; first 15 bytes of the handler: its vectors and init JMP).

; PHINIV: calls the initialisation (base + 12) of every loaded handler whose link checks out,
; newest first, stopping at a damaged one, and raises MEMLO above the newest.
HandlerChainInit:
        lda CHLINK
        sta ZCHAIN
        lda CHLINK+1
        sta ZCHAIN+1
        jsr LinkValid
        bcs @done
        clc                     ; MEMLO at least newest link + 5
        lda ZCHAIN
        adc #5
        tax
        lda ZCHAIN+1
        adc #0
        cmp MEMLO+1
        bcc @chain
        bne @raise
        cpx MEMLO
        bcc @chain
@raise: stx MEMLO
        sta MEMLO+1
@chain: lda ZCHAIN
        pha
        lda ZCHAIN+1
        pha
        jsr CallHandlerInit
        pla
        sta ZCHAIN+1
        pla
        sta ZCHAIN
        ldy #1
        lda (ZCHAIN),y
        tax
        dey
        lda (ZCHAIN),y
        sta ZCHAIN
        stx ZCHAIN+1
        jsr LinkValid
        bcc @chain
@done:  rts

; C clear when ZCHAIN is a link whose check byte matches; ADRESS := its handler's base.
LinkValid:
        lda ZCHAIN
        ora ZCHAIN+1
        beq @bad
        ldy #2
        lda (ZCHAIN),y
        sta ADRESS
        iny
        lda (ZCHAIN),y
        sta ADRESS+1
        jsr LinkCheck
        ldy #4
        cmp (ZCHAIN),y
        bne @bad
        clc
        rts
@bad:   sec
        rts

; A := the check byte of the link at ZCHAIN for the handler at ADRESS.
LinkCheck:
        lda #$5A
        ldy #3
@link:  clc
        adc (ZCHAIN),y
        dey
        bpl @link
        ldy #14
@base:  clc
        adc (ADRESS),y
        dey
        bpl @base
        rts

; JSR here with a handler's base in ADRESS: runs its initialisation at base + 12.
CallHandlerInit:
        clc
        lda ADRESS
        adc #12
        sta ADRESS
        bcc :+
        inc ADRESS+1
:       jmp (ADRESS)

; ---- poll for handlers ------------------------------------------------------------------------
; At a cold start: a poll reset, then polls until none is answered (at most eight). A device
; with a handler answers with 4 bytes: the handler's size (2 bytes), the device id to load it
; from, a version byte.
PollHandlers:
        lda #$4F
        sta DAUX1
        sta DAUX2
        jsr PollRequest
        lda #8
@poll:  pha
        lda #0
        sta DAUX1
        sta DAUX2
        jsr PollRequest
        bmi @end
        jsr LoadHandler
        bcs @end
        pla
        sec
        sbc #1
        bne @poll
        rts
@end:   pla
        rts

PollRequest:
        lda #$4F
        sta DDEVIC
        lda #1
        sta DUNIT
        sta DTIMLO
        lda #$40
        sta DCOMND
        sta DSTATS
        MoveWord DVSTAT, DBUFLO
        MoveWord 4, DBYTLO
        jsr SIOV
        rts

; Loads the handler that answered the poll at MEMLO, links it and calls its initialisation.
; C set when it could not be loaded.
;
; It arrives through command '&' to its device in 128-byte blocks (DAUX1 = block number) into
; a buffer just below MEMTOP and is relocated from there. The file is a sequence of records,
; [type] [length] and length bytes:
;   $00 text: its load address relative to the base (2 bytes), then the code;
;   $02, $06, $08 relocation of the last text record: offsets of the bytes to which the base's
;     low byte ($02) or the base ($06, words) is added; for $08 pairs of the offset of a high
;     byte and the low byte whose carry it takes;
;   $0B end.
LoadHandler:
        clc                     ; the buffer: the size rounded up to blocks, below MEMTOP
        lda DVSTAT
        adc #127
        and #$80
        sta SAVADR
        lda DVSTAT+1
        adc #0
        sta SAVADR+1
        bcs @early
        ora SAVADR
        beq @early
        sec
        lda MEMTOP
        sbc SAVADR
        tax
        lda MEMTOP+1
        sbc SAVADR+1
        bcc @early
        inx
        bne :+
        adc #0                  ; C set from the subtraction
:       cmp MEMLO+1             ; the buffer must lie above MEMLO
        bcc @early
        bne :+
        cpx MEMLO
        bcs :+
@early: sec
        rts
:       stx DBUFLO
        sta DBUFHI
        stx ADRESS
        sta ADRESS+1
        clc                     ; end of the file
        txa
        adc DVSTAT
        sta BUFADR
        lda ADRESS+1
        adc DVSTAT+1
        sta BUFADR+1
        lda #0
        sta DAUX1
        sta DAUX2
        lda DVSTAT+2
        sta DDEVIC
@block: lda #1
        sta DUNIT
        lda #'&'
        sta DCOMND
        lda #$40
        sta DSTATS
        lda #8
        sta DTIMLO
        MoveWord 128, DBYTLO
        jsr SIOV
        bmi @fail
        jsr NextBlock
        lda DBUFLO
        cmp BUFADR
        lda DBUFHI
        sbc BUFADR+1
        bcc @block
        lda ADRESS              ; DBUF := the buffer again, the limit of the relocated code
        sta DBUFLO
        lda ADRESS+1
        sta DBUFHI
        jsr Relocate
        bcs @fail
        jmp LinkHandler
@fail:  sec
        rts

; Relocates the file at ADRESS..BUFADR to MEMLO; ZCHAIN := the extent of its text. C set when
; the file is malformed or does not fit below DBUF (with room for its link).
Relocate:
        lda #0
        sta ZCHAIN
        sta ZCHAIN+1
        lda MEMLO
        sta TOADR
        lda MEMLO+1
        sta TOADR+1
@record:
        clc                     ; the header must lie within the file
        lda ADRESS
        adc #2
        tax
        lda ADRESS+1
        adc #0
        tay
        jsr BeyondEnd
        bcs @fail
        ldy #0
        lda (ADRESS),y
        sta PPTMPA
        iny
        lda (ADRESS),y
        sta PPTMPX
        lda PPTMPA
        cmp #$0B
        beq @done
        txa                     ; and so must the body
        clc
        adc PPTMPX
        tax
        tya
        adc #0
        tay
        jsr BeyondEnd
        bcs @fail
        lda #2
        jsr AddToAdress
        lda PPTMPA
        bne :+
        jmp @text
:       ldx #0
        cmp #$02
        bne :+
        jmp @low
:       cmp #$06
        bne :+
        jmp @word
:       cmp #$08
        bne @fail
        lda PPTMPX              ; pairs
        lsr
        bcs @fail
        jmp @high
@fail:  sec
        rts
@done:  clc
        rts

@text:  lda PPTMPX
        cmp #2
        bcc @fail
        ldy #0                  ; destination = base + load address
        clc
        lda (ADRESS),y
        adc MEMLO
        sta TOADR
        iny
        lda (ADRESS),y
        adc MEMLO+1
        sta TOADR+1
        dey                     ; extent = max(extent, load address + length - 2)
        lda (ADRESS),y
        clc
        adc PPTMPX
        tax
        iny
        lda (ADRESS),y
        adc #0
        tay
        txa
        sec
        sbc #2
        tax
        tya
        sbc #0
        cmp ZCHAIN+1
        bcc @fits
        bne @grow
        cpx ZCHAIN
        bcc @fits
@grow:  stx ZCHAIN
        sta ZCHAIN+1
@fits:  clc                     ; base + extent + 5 must not pass the buffer
        lda MEMLO
        adc ZCHAIN
        tax
        lda MEMLO+1
        adc ZCHAIN+1
        tay
        txa
        clc
        adc #5
        tax
        tya
        adc #0
        cmp DBUFHI
        bne :+
        cpx DBUFLO
        beq @copy
:       bcs @fail
@copy:  lda #2
        jsr AddToAdress
        ldy #0
        ldx PPTMPX
        dex
        dex
        beq @copied
@byte:  lda (ADRESS),y
        sta (TOADR),y
        iny
        dex
        bne @byte
@copied:
        lda PPTMPX
        sec
        sbc #2
        jmp @next

@low:   lda #0                  ; PPTMPA = 0: bytes, no high half
        sta PPTMPA
@word:  cpx PPTMPX
        beq @skip
        txa
        tay
        lda (ADRESS),y
        tay
        clc
        lda (TOADR),y
        adc MEMLO
        sta (TOADR),y
        lda PPTMPA
        beq @half
        iny
        lda (TOADR),y
        adc MEMLO+1
        sta (TOADR),y
@half:  inx
        bne @word

@high:  cpx PPTMPX
        beq @skip
        txa
        tay
        iny
        lda (ADRESS),y          ; the low byte: its carry goes into the high byte
        clc
        adc MEMLO
        dey
        lda (ADRESS),y
        tay
        lda (TOADR),y
        adc MEMLO+1
        sta (TOADR),y
        inx
        inx
        bne @high

@skip:  lda PPTMPX
@next:  jsr AddToAdress
        jmp @record

; C set when the address X (low) / Y (high) lies beyond BUFADR.
BeyondEnd:
        cpy BUFADR+1
        bne @ret
        cpx BUFADR
        beq @in
@ret:   rts
@in:    clc
        rts

; Writes the link after the relocated handler (extent in ZCHAIN), makes it the chain's head,
; moves MEMLO above it and calls the handler's initialisation.
LinkHandler:
        clc
        lda MEMLO
        adc ZCHAIN
        sta ZCHAIN
        lda MEMLO+1
        adc ZCHAIN+1
        sta ZCHAIN+1
        ldy #0
        lda CHLINK
        sta (ZCHAIN),y
        iny
        lda CHLINK+1
        sta (ZCHAIN),y
        iny
        lda MEMLO
        sta (ZCHAIN),y
        sta ADRESS
        iny
        lda MEMLO+1
        sta (ZCHAIN),y
        sta ADRESS+1
        jsr LinkCheck
        ldy #4
        sta (ZCHAIN),y
        lda ZCHAIN
        sta CHLINK
        clc
        adc #5
        sta MEMLO
        lda ZCHAIN+1
        sta CHLINK+1
        adc #0
        sta MEMLO+1
        jsr CallHandlerInit
        clc
        rts

; SLFTSV: maps the self-test ROM at $5000 (OS on, BASIC off) and runs it.
SelfTestEntry:
        lda #$7F
        sta PORTB
        jmp SelfTest
