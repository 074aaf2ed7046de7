; The screen (S:), the screen editor (E:) and the keyboard (K:).
;
; S: opens graphics mode ICAX2 AND 15 (the 400/800: 0-11, the XL: 0-15) with ICAX1 bit 4 asking
; for a text window of four rows at the bottom (not in modes 0 and 9-11) and bit 5 for keeping
; the memory as it is. Modes 9-11 are ANTIC's mode F with GTIA's mode 1-3 in GPRIOR bits 6-7
; (16 luminances, 9 colour registers, 16 hues: two pixels of four bits a byte); 12 and 13 are
; the four-colour character modes (ANTIC 4 and 5), 14 and 15 the 160-pixel modes ANTIC C and E. The screen lies just below
; RAMTOP (the text window at the very top), its display list below it and MEMTOP below that.
; A line of screen memory never crosses a 4 KB boundary (the line starts at the boundary
; instead, with its own load-memory-scan instruction), nor the display list a 1 KB one.
; Put plots the byte as the colour (text modes: the character) at ROWCRS/COLCRS and moves
; right, get reads it back; EOL moves to the next row and $7D clears. Special 17 draws a line
; from OLDROW/OLDCOL to the cursor in ATACHR's colour, special 18 also fills each of its rows to
; the right with FILDAT up to the first pixel that is set.
;
; E: is a 40 x 24 text screen (the text window while there is one) of logical lines of up to
; three rows: LOGMAP has a bit per row that starts one. Put obeys the editing codes; get reads
; keys until RETURN and then hands out the logical line from where the input began (from its
; start when the cursor moved to another line), without its trailing blanks, and EOL. While a
; text window is in use, its variables (TXTROW...) are swapped with the screen's (ROWCRS...) for
; every editor call (SWPFLG $FF). The cursor is the character at ROWCRS/COLCRS shown inverse
; while CRSINH is 0.
;
; K: turns key codes into ATASCII with the lock keys SHFLOK and INVFLG; Ctrl-3 is end of file.

.segment "CODE"

; Per mode: ANTIC's mode (bits 4-5: GTIA's mode), the bytes a line (5 << n), the pixels a byte
; (1 << n, 0 for characters), the rows without and with a text window (0: the mode has none)
; and the columns (mode 8's 320 less 256).
;                 mode:   0    1    2    3    4    5    6    7    8    9   10   11
ModeAntic:      .byte   $02, $06, $07, $08, $09, $0A, $0B, $0D, $0F, $1F, $2F, $3F
.if XL                  ;                                             12   13   14   15
                .byte                                               $04, $05, $0C, $0E
.endif
ModeBytes:      .byte     3,   2,   2,   1,   1,   2,   2,   3,   3,   3,   3,   3
.if XL
                .byte                                                 3,   3,   2,   3
.endif
ModePixels:     .byte     0,   0,   0,   2,   3,   2,   3,   2,   3,   1,   1,   1
.if XL
                .byte                                                 0,   0,   3,   2
.endif
ModeRows:       .byte    24,  24,  12,  24,  48,  48,  96,  96, 192, 192, 192, 192
.if XL
                .byte                                                24,  12, 192, 192
.endif
ModeSplitRows:  .byte     0,  20,  10,  20,  40,  40,  80,  80, 160,   0,   0,   0
.if XL
                .byte                                                20,  10, 160, 160
.endif
ModeColumns:    .byte    40,  20,  20,  40,  80,  80, 160, 160, 320 & $FF, 80, 80, 80
.if XL
                .byte                                                40,  40, 160, 160
MODES = 16
.else
MODES = 12
.endif

BitMasks:       .byte   $80, $40, $20, $10, $08, $04, $02, $01

; ---- open ------------------------------------------------------------------------------------
EditorOpen:
        lda #$40
        sta SHFLOK
        lda #0
        tax
        beq OpenScreen

ScreenOpen:
        lda ICAX1Z
        and #$30
        tax
        lda ICAX2Z
        and #$0F

; Opens mode A with the flags X ($10 text window, $20 no clearing). Y = status.
OpenScreen:
.if !XL
        cmp #MODES
        bcc @mode
        ldy #ST_MODE
        rts
.endif
@mode:  tay
        lda ModeSplitRows,y     ; a mode without a text window ignores the request
        bne :+
        txa
        and #$20
        tax
:       stx HOLDCH
        lda ModeAntic,y         ; GTIA's mode into GPRIOR bits 6-7, the program's bits kept
        and #$30
        asl
        asl
        sta TMPCHR
        lda GPRIOR
        and #$3F
        ora TMPCHR
        sta GPRIOR
        lda #0                  ; ROWCRS-OLDADR and TXTROW-TXTOLD: the cursors and the last
        ldx #11                 ; points of the screen and the text window
@zero:  sta ROWCRS,x
        sta TXTROW,x
        dex
        bpl @zero
        sty DINDEX
        sta SDMCTL
        sta SWPFLG
        sta BUFCNT
        sta ESCFLG
        sta ENDPT
        lda #2
        sta LMARGN
        sta TXTCOL
        lda #39
        sta RMARGN
        ldx #14
@tabs:  lda #$01
        sta TABMAP,x
        lda #$FF
        cpx #4
        bcs :+
        sta LOGMAP,x
:       dex
        bpl @tabs
        ldx #4
@col:   lda DefaultColors,x
        sta COLOR0,x
        dex
        bpl @col
        ; BOTSCR: 24 text rows in mode 0, 4 with a text window, none else. ENDPT := the top
        ; of the screen: RAMTOP, less the text window's 160 bytes.
        lda RAMTOP
        sta ENDPT+1
        ldy #24
        lda DINDEX
        bne :+
        lda #2
        sta COLCRS
        bne @rows
:       ldy #0
        lda HOLDCH
        and #$10
        beq @rows
        ldy #4
        dec ENDPT+1
        lda #$60
        sta ENDPT
        sta TXTMSC
        lda ENDPT+1
        sta TXTMSC+1
@rows:  sty BOTSCR
        ; ROWAC := the first line: the top less rows x bytes, lowered until the lines fit
        jsr ScreenRows
        sta TOADR
        lda #0
        sta TOADR+1
        ldy ModeBytes,x
        jsr TimesBytes
        sec
        lda ENDPT
        sbc TOADR
        sta ROWAC
        lda ENDPT+1
        sbc TOADR+1
        sta ROWAC+1
@fit:   clc
        jsr WalkLines
        sec
        lda ENDPT
        sbc ADRESS
        sta TMPCHR
        lda ENDPT+1
        sbc ADRESS+1
        bcs @fits
        sta HOLD1
        clc
        lda ROWAC
        adc TMPCHR
        sta ROWAC
        lda ROWAC+1
        adc HOLD1
        sta ROWAC+1
        jmp @fit
@fits:  ; the display list: Y bytes just below the screen, or below a 1 KB boundary
        jsr ListEnd
        sty COUNTR
        sec
        lda ROWAC
        sbc COUNTR
        sta SAVADR
        lda ROWAC+1
        sbc #0
        sta SAVADR+1
        sec
        lda ROWAC
        sbc #1
        lda ROWAC+1
        sbc #0
        eor SAVADR+1
        and #$FC
        beq @place
        lda ROWAC+1
        and #$FC
        sta SAVADR+1
        lda #0
        sec
        sbc COUNTR
        sta SAVADR
        bcs @place
        dec SAVADR+1
@place: sec                     ; MEMTOP just below it, if programs keep APPMHI
        lda SAVADR
        sbc #1
        sta MEMTOP
        lda SAVADR+1
        sbc #0
        sta MEMTOP+1
        lda SAVADR+1
        cmp APPMHI+1
        bne :+
        lda SAVADR
        cmp APPMHI
:       bcs @room
        lda DINDEX
        beq @room               ; a text screen is made in any case
        lda #0
        tax
        jsr OpenScreen
        ldy #ST_NOMEM
        rts
@room:  lda ROWAC
        sta SAVMSC
        lda ROWAC+1
        sta SAVMSC+1
        lda HOLDCH              ; cleared up to RAMTOP unless asked not to
        and #$20
        bne @list
        sta ADRESS
        ldy ROWAC
        lda ROWAC+1
        sta ADRESS+1
        lda #0
@clear: sta (ADRESS),y
        iny
        bne @clear
        inc ADRESS+1
        ldx ADRESS+1
        cpx RAMTOP
        bcc @clear
@list:  lda #$70
        ldy #2
@blank: sta (SAVADR),y
        dey
        bpl @blank
        sec
        jsr WalkLines
        jsr ListEnd
        lda SAVADR
        sta SDLSTL
        lda SAVADR+1
        sta SDLSTH
        lda #$22
        sta SDMCTL
        ldy #ST_OK
        rts

; Emits (C set) or counts the display list from index 3 on, after WalkLines: the text window
; and the jump back. Y := the list's length.
ListEnd:
        lda BOTSCR
        cmp #4
        bne @jump
        lda #$42
        jsr ListByte
        lda TXTMSC
        jsr ListByte
        lda TXTMSC+1
        jsr ListByte
        lda #$02
        jsr ListByte
        jsr ListByte
        jsr ListByte
@jump:  lda #$41
        jsr ListByte
        lda SAVADR
        jsr ListByte
        lda SAVADR+1

; Stores A at SAVADR + Y when DSTAT bit 7 is set; Y + 1.
ListByte:
        bit DSTAT
        bpl :+
        sta (SAVADR),y
:       iny
        rts

; The graphics lines from ROWAC on, their instructions emitted when C is set (else counted):
; ADRESS := the end of the last line, Y := the list's length so far.
WalkLines:
        ror DSTAT               ; bit 7: emit
        lda ROWAC
        sta ADRESS
        lda ROWAC+1
        sta ADRESS+1
        jsr ScreenRows
        sta COUNTR
        lda #5                  ; TMPCHR := bytes a line
        ldy ModeBytes,x
:       asl
        dey
        bne :-
        sta TMPCHR
        ldy #3
        lda #$40                ; the first line loads the address
        sta INSDAT
@line:  lda TMPCHR              ; a line that would cross a 4 KB boundary starts at it
        sec
        sbc #1
        clc
        adc ADRESS
        lda ADRESS+1
        adc #0
        sta HOLD1
        eor ADRESS+1
        and #$F0
        beq @within
        lda HOLD1
        and #$F0
        sta ADRESS+1
        lda #0
        sta ADRESS
@within:
        lda ADRESS
        bne @instr
        lda ADRESS+1
        and #$0F
        bne @instr
        lda #$40                ; and so does a line at a boundary
        sta INSDAT
@instr: ldx DINDEX
        lda ModeAntic,x
        and #$0F
        ora INSDAT
        jsr ListByte
        lda INSDAT
        beq @next
        lda ADRESS
        jsr ListByte
        lda ADRESS+1
        jsr ListByte
        lda #0
        sta INSDAT
@next:  clc
        lda ADRESS
        adc TMPCHR
        sta ADRESS
        bcc :+
        inc ADRESS+1
:       dec COUNTR
        bne @line
        rts

; A := the rows of the current screen (the editor's: BOTSCR), X := DINDEX.
ScreenRows:
        ldx DINDEX
        bne @graphics
        lda BOTSCR
        rts
@graphics:
        lda ModeRows,x
        ldy BOTSCR
        cpy #4
        bne :+
        lda ModeSplitRows,x
:       rts

; TOADR := TOADR x 5 << Y (the bytes of TOADR lines of 5 << Y bytes). X kept.
TimesBytes:
        lda TOADR
        pha
        lda TOADR+1
        asl TOADR
        rol TOADR+1
        asl TOADR
        rol TOADR+1
        sta HOLD1
        pla
        clc
        adc TOADR
        sta TOADR
        lda HOLD1
        adc TOADR+1
        sta TOADR+1
@shift: asl TOADR
        rol TOADR+1
        dey
        bne @shift
        rts

; ADRESS := the address of row A of the current screen. X, Y changed.
RowAddr:
        sta TOADR
        lda #0
        sta TOADR+1
        ldx DINDEX
        ldy ModeBytes,x
        jsr TimesBytes
        clc
        lda TOADR
        adc SAVMSC
        sta ADRESS
        lda TOADR+1
        adc SAVMSC+1
        sta ADRESS+1
        rts

; C set when the cursor lies off the current screen.
CheckCursor:
        jsr ScreenRows
        sta HOLD1
        lda ROWCRS
        cmp HOLD1
        bcc CheckColumn
        rts

; C set when COLCRS lies beyond the columns of the screen. X := DINDEX.
CheckColumn:
        ldx DINDEX
        lda #0
        cpx #8
        bne :+
        lda #1                  ; mode 8: 320 columns
:       sta HOLD1
        lda COLCRS
        cmp ModeColumns,x
        lda COLCRS+1
        sbc HOLD1
        rts

; ---- pixels ----------------------------------------------------------------------------------
; ADRESS := the byte of the cursor's pixel (Y = 0); text modes: DMASK := 0; else DMASK := the
; pixel's value mask, SHFAMT := its lowest bit, BITMSK := its bits.
PixelAddr:
        lda ROWCRS
        jsr RowAddr
        ldx DINDEX
        ldy ModePixels,x
        lda COLCRS+1
        sta HOLD1
        lda COLCRS
        sta TMPCHR
        cpy #0
        beq @add
@div:   lsr HOLD1
        ror
        dey
        bne @div
@add:   clc
        adc ADRESS
        sta ADRESS
        lda HOLD1
        adc ADRESS+1
        sta ADRESS+1
        ldy #0
        sty DMASK
        lda ModePixels,x
        beq @ret
        eor #3                  ; k = 3 - n: pixels of 1 << k bits, the leftmost highest
        tax
        lda PixelMasks,x
        sta DMASK
        lda TMPCHR              ; SHFAMT := (NOT column) << k, AND 7
        eor #$FF
        cpx #0
        beq @and
@k:     asl
        dex
        bne @k
@and:   and #7
        sta SHFAMT
        lda DMASK
        ldx SHFAMT
        beq @mask
@shl:   asl
        dex
        bne @shl
@mask:  sta BITMSK
@ret:   rts

PixelMasks:     .byte   $01, $03, $0F

; Puts A at the cursor's pixel.
Plot:
        pha
        jsr PixelAddr
        pla
        ldx DMASK
        beq @text
        and DMASK
        ldx SHFAMT
        beq @merge
@shl:   asl
        dex
        bne @shl
@merge: eor (ADRESS),y
        and BITMSK
        eor (ADRESS),y
        sta (ADRESS),y
        rts
@text:  jsr ToInternal
        sta (ADRESS),y
        rts

; A := the cursor's pixel.
Locate:
        jsr PixelAddr
        lda (ADRESS),y
        ldx DMASK
        beq ToAtascii
        and BITMSK
        ldx SHFAMT
        beq @ret
@shr:   lsr
        dex
        bne @shr
@ret:   rts

; Screen code in A to ATASCII (the inverse of ToInternal). X changed, Y kept.
ToAtascii:
        tax
        and #$7F
        cmp #$60
        bcs @inverse
        cmp #$40
        bcs @sub
        adc #$20
        bcc @inverse
@sub:   sbc #$40
@inverse:
        cpx #$80
        bcc @ret
        ora #$80
@ret:   rts

; The cursor one pixel on, to the next row after the last column.
Advance:
        inc COLCRS
        bne :+
        inc COLCRS+1
:       jsr CheckColumn
        bcc @ret
        lda #0
        sta COLCRS
        sta COLCRS+1
        inc ROWCRS
@ret:   rts

; ---- S: --------------------------------------------------------------------------------------
ScreenGet:
        lda DINDEX
        bne @pixel
        jsr HideCursor
@pixel: jsr CheckCursor
        bcs CursorError
        jsr MarkPoint
        jsr Locate
        pha
        jsr Advance
        jsr ShowText
        pla
        ldy #ST_OK
        rts

CursorError:
        ldy #ST_CURSOR
        rts

ScreenPut:
        sta ATACHR
        jsr PutCheck
        bcs @ret
        lda DINDEX
        bne @pixel
        jsr EdEnter
        bcs @ret
        lda ATACHR
        cmp #EOL
        beq @edit
        cmp #$7D
        beq @edit
        jsr RawChar
        jmp @leave
@edit:  jsr EdChar
@leave: ldy #ST_OK
        jmp EdLeave
@pixel: lda ATACHR
        cmp #EOL
        bne @plot
        lda #0
        sta COLCRS
        sta COLCRS+1
        inc ROWCRS
        bne @ok
@plot:  cmp #$7D
        beq ClearGraphics
        jsr CheckCursor
        bcs CursorError
        jsr MarkPoint
        lda ATACHR
        jsr Plot
        jsr Advance
@ok:    ldy #ST_OK
@ret:   rts

; $7D in a graphics mode: the screen (not the text window) cleared, the cursor home.
ClearGraphics:
        jsr ScreenRows
        sta TOADR
        lda #0
        sta TOADR+1
        ldy ModeBytes,x
        jsr TimesBytes
        lda SAVMSC
        sta ADRESS
        lda SAVMSC+1
        sta ADRESS+1
        ldy #0
@clear: lda TOADR
        ora TOADR+1
        beq @home
        tya
        sta (ADRESS),y
        inc ADRESS
        bne :+
        inc ADRESS+1
:       lda TOADR
        bne :+
        dec TOADR+1
:       dec TOADR
        jmp @clear
@home:  sta ROWCRS
        sta COLCRS
        sta COLCRS+1
        ldy #ST_OK
        rts

; OLDROW/OLDCOL := the cursor.
MarkPoint:
        lda ROWCRS
        sta OLDROW
        lda COLCRS
        sta OLDCOL
        lda COLCRS+1
        sta OLDCOL+1
        rts

; Special 17 (draw) and 18 (fill).
ScreenSpecial:
        ldx #0
        lda ICCOMZ
        cmp #17
        beq @draw
        cmp #18
        beq @fill
        jmp HandlerNotImpl
@fill:  dex
@draw:  stx FILFLG
        jsr CheckCursor
        bcc :+
        jmp CursorError
:
        lda ROWCRS              ; the end point
        sta TMPROW
        lda COLCRS
        sta TMPCOL
        lda COLCRS+1
        sta TMPCOL+1
        lda OLDROW              ; from the last point
        sta ROWCRS
        lda OLDCOL
        sta COLCRS
        lda OLDCOL+1
        sta COLCRS+1
        ldx #1
        sec
        lda TMPROW
        sbc ROWCRS
        bcs :+
        eor #$FF
        adc #1
        ldx #$FF
:       sta DELTAR
        stx ROWINC
        ldx #1
        sec
        lda TMPCOL
        sbc COLCRS
        sta DELTAC
        lda TMPCOL+1
        sbc COLCRS+1
        sta DELTAC+1
        bcs :+
        lda #0
        sec
        sbc DELTAC
        sta DELTAC
        lda #0
        sbc DELTAC+1
        sta DELTAC+1
        ldx #$FF
:       stx COLINC
        lda DELTAC              ; ENDPT := the larger delta: the points to draw
        ldx DELTAC+1
        bne @long
        cmp DELTAR
        bcs @long
        lda DELTAR
@long:  sta ENDPT
        stx ENDPT+1
        sta COUNTR
        stx COUNTR+1
        txa
        lsr
        sta ROWAC+1
        sta COLAC+1
        lda ENDPT
        ror
        sta ROWAC
        sta COLAC
@point: lda COUNTR
        ora COUNTR+1
        beq @done
        ldx #0
        lda DELTAR
        ldy #0
        jsr DrawStep
        bcc :+
        lda ROWCRS
        clc
        adc ROWINC
        sta ROWCRS
:       ldx #2
        lda DELTAC
        ldy DELTAC+1
        jsr DrawStep
        bcc @plot
        lda COLINC
        bmi @left
        inc COLCRS
        bne @plot
        inc COLCRS+1
        bne @plot
@left:  lda COLCRS
        bne :+
        dec COLCRS+1
:       dec COLCRS
@plot:  lda ATACHR
        jsr Plot
        lda FILFLG
        beq :+
        jsr FillRow
:       lda COUNTR
        bne :+
        dec COUNTR+1
:       dec COUNTR
        jmp @point
@done:  jsr MarkPoint
        ldy #ST_OK
        rts

; ROWAC (X = 0) or COLAC (X = 2) += A/Y; C set when it reached ENDPT (ENDPT is then taken off).
DrawStep:
        clc
        adc ROWAC,x
        sta ROWAC,x
        tya
        adc ROWAC+1,x
        sta ROWAC+1,x
        lda ROWAC,x
        cmp ENDPT
        lda ROWAC+1,x
        sbc ENDPT+1
        bcc @ret
        sta ROWAC+1,x
        lda ROWAC,x
        sbc ENDPT
        sta ROWAC,x
        sec
@ret:   rts

; The pixels right of the cursor, up to the first one set (round the row's end), get FILDAT.
FillRow:
        lda COLCRS
        sta INSDAT
        lda COLCRS+1
        sta HOLDCH
@next:  inc COLCRS
        bne :+
        inc COLCRS+1
:       jsr CheckColumn
        bcc :+
        lda #0
        sta COLCRS
        sta COLCRS+1
:       lda COLCRS
        cmp INSDAT
        bne :+
        lda COLCRS+1
        cmp HOLDCH
        beq @end
:       jsr Locate
        cmp #0
        bne @end
        lda FILDAT
        jsr Plot
        jmp @next
@end:   lda INSDAT
        sta COLCRS
        lda HOLDCH
        sta COLCRS+1
        rts

; ---- E: --------------------------------------------------------------------------------------
; Before an editor call: a full-screen graphics mode replaced by a text screen, the text window's
; variables swapped in, the cursor hidden; C set with Y = 141 when the cursor is off the screen.
EdEnter:
        lda DINDEX
        beq @text
        lda BOTSCR
        cmp #4
        beq @swap
        lda #0
        tax
        jsr OpenScreen
        jmp @text
@swap:  jsr Swap
@text:  jsr HideCursor
        jsr CheckCursor
        bcc @ret
        ldy #ST_CURSOR
        jsr EdLeave
        sec
@ret:   rts

; After it: the cursor shown, the screen's variables back. A and Y (the status) are kept.
EdLeave:
        pha
        tya
        pha
        jsr ShowText
        lda SWPFLG
        beq :+
        jsr Swap
:       pla
        tay
        pla
        cpy #0
        rts

; The text window's variables and the screen's change places.
Swap:   ldx #11
@swap:  lda ROWCRS,x
        ldy TXTROW,x
        sta TXTROW,x
        sty ROWCRS,x
        dex
        bpl @swap
        lda SWPFLG
        eor #$FF
        sta SWPFLG
        rts

; The character under the cursor back to normal. A and Y kept.
HideCursor:
        pha
        lda OLDADR+1
        beq @ret
        tya
        pha
        ldy #0
        lda OLDCHR
        sta (OLDADR),y
        sty OLDADR+1
        pla
        tay
@ret:   pla
        rts

; On a text screen, the cursor shown unless CRSINH forbids it.
ShowText:
        lda DINDEX
        bne @ret
        lda CRSINH
        bne @ret
        jsr CheckCursor
        bcs @ret
        lda ROWCRS
        jsr RowAddr
        clc
        lda ADRESS
        adc COLCRS
        sta OLDADR
        lda ADRESS+1
        adc #0
        sta OLDADR+1
        ldy #0
        lda (OLDADR),y
        sta OLDCHR
        eor #$80
        sta (OLDADR),y
@ret:   rts

; Waits while output is stopped (SSFLAG); C set with Y = 128 once BREAK was pressed.
PutCheck:
        lda BRKKEY
        beq @break
        lda SSFLAG
        bne PutCheck
        clc
        rts
@break: dec BRKKEY
        ldy #ST_BREAK
        sec
        rts

EditorPut:
        sta ATACHR
        jsr PutCheck
        bcs @ret
        jsr EdEnter
        bcs @ret
        lda ATACHR
        jsr EdChar
        ldy #ST_OK
        jmp EdLeave
@ret:   rts

EditorGet:
        jsr EdEnter
        bcc :+
        rts
:
        lda BUFCNT
        bne @deliver
        lda COLCRS
        sta BUFSTR
        lda ROWCRS
        sta BUFSTR+1
@key:   jsr ShowText
        jsr KeyGet
        jsr HideCursor
        cpy #0
        bpl :+
        jmp EdLeave
:
        cmp #EOL
        beq @line
        jsr EdChar
        jmp @key
@line:  ; from BUFSTR when it lies on the cursor's logical line, else from the line's start
        lda ROWCRS
        jsr LineStart
        sta COUNTR
        lda BUFSTR+1
        jsr LineStart
        cmp COUNTR
        beq :+
        lda COUNTR
        sta BUFSTR+1
        lda LMARGN
        sta BUFSTR
:       lda COUNTR
        jsr LineNext
        sta INSDAT
        lda BUFSTR              ; count up to the last character that is not blank
        sta TMPCHR
        lda BUFSTR+1
        sta COUNTR
        lda #0
        sta HOLDCH
        sta BUFCNT
@row:   lda COUNTR
        cmp INSDAT
        bcs @counted
        jsr RowAddr
        ldy TMPCHR
@char:  cpy RMARGN
        beq :+
        bcs @rowend
:       inc HOLDCH
        lda (ADRESS),y
        beq :+
        lda HOLDCH
        sta BUFCNT
:       iny
        bne @char
@rowend:
        inc COUNTR
        lda LMARGN
        sta TMPCHR
        jmp @row
@counted:
        inc BUFCNT              ; and the EOL
@deliver:
        dec BUFCNT
        beq @eol
        lda BUFSTR
        cmp RMARGN
        beq :+
        bcc :+
        lda LMARGN
        sta BUFSTR
        inc BUFSTR+1
:       lda BUFSTR+1
        jsr RowAddr
        ldy BUFSTR
        lda (ADRESS),y
        jsr ToAtascii
        inc BUFSTR
        ldy #ST_OK
        bne @leave
@eol:   jsr NewLine
        lda #EOL
        ldy #ST_OK
@leave: jmp EdLeave
@ret:   rts

; The editor's output of A: EOL, the editing codes, or a character.
EdChar:
        cmp #EOL
        bne :+
        jmp NewLine
:
        ldx ESCFLG
        beq @noesc
        ldx #0
        stx ESCFLG
        beq RawChar
@noesc: ldx DSPFLG
        bne RawChar
        ldx #EditCodesEnd - EditCodes - 1
@find:  cmp EditCodes,x
        beq @code
        dex
        bpl @find
        bmi RawChar
@code:  txa
        asl
        tax
        lda EditRoutines+1,x
        pha
        lda EditRoutines,x
        pha
        rts

; A shown at the cursor, which moves on; past the right margin it goes to the next row, which
; joins the logical line while that has fewer than three rows (a row is inserted for it).
RawChar:
        jsr ToInternal
        pha
        lda ROWCRS
        jsr RowAddr
        pla
        ldy COLCRS
        sta (ADRESS),y
        cpy RMARGN
        bcs @wrap
        inc COLCRS
        rts
@wrap:  lda LMARGN
        sta COLCRS
        lda ROWCRS
        jsr LineStart
        eor #$FF
        sec
        adc ROWCRS
        sta INSDAT              ; rows above the cursor in its line
        inc ROWCRS
        lda ROWCRS
        cmp BOTSCR
        bcc @insert
        jsr Scroll
        jmp @join
@insert:
        jsr IsStart
        beq @join
        lda ROWCRS
        jsr InsertRow
@join:  lda INSDAT
        cmp #2
        bcs @ret
        lda ROWCRS
        jmp ClearStart
@ret:   rts

EditCodes:
        .byte $1B, $1C, $1D, $1E, $1F, $7D, $7E, $7F, $9C, $9D, $9E, $9F, $FD, $FE, $FF
EditCodesEnd:
EditRoutines:
        .word SetEscape-1, CursorUp-1, CursorDown-1, CursorLeft-1, CursorRight-1, ClearText-1
        .word BackSpace-1, Tab-1, DeleteLine-1, InsertLine-1, ClearTab-1, SetTab-1, Bell-1
        .word DeleteChar-1, InsertChar-1

SetEscape:
        lda #$80
        sta ESCFLG
        rts

CursorUp:
        dec ROWCRS
        bpl @ret
        ldx BOTSCR
        dex
        stx ROWCRS
@ret:   rts

CursorDown:
        inc ROWCRS
        lda ROWCRS
        cmp BOTSCR
        bcc @ret
        lda #0
        sta ROWCRS
@ret:   rts

CursorLeft:
        lda COLCRS
        cmp LMARGN
        beq @wrap
        bcc @wrap
        dec COLCRS
        rts
@wrap:  lda RMARGN
        sta COLCRS
        rts

CursorRight:
        lda COLCRS
        cmp RMARGN
        bcs @wrap
        inc COLCRS
        rts
@wrap:  lda LMARGN
        sta COLCRS
        rts

; EOL: the cursor to the start of the next logical line, scrolling at the bottom.
NewLine:
        lda LMARGN
        sta COLCRS
        lda ROWCRS
        jsr LineStart
        jsr LineNext
        sta ROWCRS
        cmp BOTSCR
        bcc @ret
        jsr Scroll
@ret:   rts

; The first logical line scrolled off the top; the cursor and the input start follow.
Scroll:
        lda #0
        jsr LineNext
        tax
        lda #0
        jsr DeleteRows
        sec
        lda ROWCRS
        sbc HOLD4
        sta ROWCRS
        sec
        lda BUFSTR+1
        sbc HOLD4
        bcs :+
        lda #0
:       sta BUFSTR+1
        rts

ClearText:
        lda #0
        sta ROWCRS
@row:   lda ROWCRS
        jsr ClearRow
        inc ROWCRS
        lda ROWCRS
        cmp BOTSCR
        bcc @row
        lda #0
        sta ROWCRS
        lda LMARGN
        sta COLCRS
        rts

BackSpace:
        lda COLCRS
        cmp LMARGN
        beq @up
        bcc @up
        dec COLCRS
        bcs @blank
@up:    lda ROWCRS
        beq @ret
        jsr IsStart
        bne @ret
        dec ROWCRS
        lda RMARGN
        sta COLCRS
@blank: lda ROWCRS
        jsr RowAddr
        ldy COLCRS
        lda #0
        sta (ADRESS),y
@ret:   rts

; On to the next tab stop of the logical line, else to the start of the next line.
Tab:    lda COLCRS
        cmp RMARGN
        bcs @row
        inc COLCRS
        bne @test
@row:   ldx ROWCRS
        inx
        cpx BOTSCR
        bcs @eol
        txa
        jsr IsStart
        bne @eol
        inc ROWCRS
        lda LMARGN
        sta COLCRS
@test:  jsr TabBit
        and TABMAP,x
        beq Tab
        rts
@eol:   jmp NewLine

SetTab: jsr TabBit
        ora TABMAP,x
        sta TABMAP,x
        rts

ClearTab:
        jsr TabBit
        eor #$FF
        and TABMAP,x
        sta TABMAP,x
        rts

; X, A := TABMAP's byte and bit for the cursor's column in its logical line.
TabBit: lda ROWCRS
        jsr LineStart
        eor #$FF
        sec
        adc ROWCRS
        tax
        lda COLCRS
        clc
@rows:  dex
        bmi BitOf
        adc #40
        bcc @rows

; X := A / 8, A := the bit for A MOD 8 (most significant first). Y kept.
BitOf:  pha
        lsr
        lsr
        lsr
        tax
        pla
        and #7
        sty HOLD1
        tay
        lda BitMasks,y
        ldy HOLD1
        rts

; Z clear when row A starts a logical line.
IsStart:
        jsr BitOf
        and LOGMAP,x
        rts

SetStart:
        jsr BitOf
        ora LOGMAP,x
        sta LOGMAP,x
        rts

ClearStart:
        jsr BitOf
        eor #$FF
        and LOGMAP,x
        sta LOGMAP,x
        rts

; A := the first row of row A's logical line.
LineStart:
        sta TMPROW
@up:    lda TMPROW
        beq @ret
        jsr IsStart
        bne @ret
        dec TMPROW
        bne @up
@ret:   lda TMPROW
        rts

; A := the row after the logical line starting at row A.
LineNext:
        sta TMPROW
@down:  inc TMPROW
        lda TMPROW
        cmp BOTSCR
        bcs @ret
        jsr IsStart
        beq @down
@ret:   lda TMPROW
        rts

ROWSRC = TMPCOL
ROWDST = TMPCOL + 1

; Row ROWSRC copied to row ROWDST with its start bit.
MoveRow:
        lda ROWSRC
        jsr RowAddr
        lda ADRESS
        sta SAVADR
        lda ADRESS+1
        sta SAVADR+1
        lda ROWDST
        jsr RowAddr
        ldy #39
@copy:  lda (SAVADR),y
        sta (ADRESS),y
        dey
        bpl @copy
        lda ROWSRC
        jsr IsStart
        php
        lda ROWDST
        plp
        beq ClearStart
        bne SetStart

; Row A blank and a logical line of its own.
ClearRow:
        pha
        jsr BlankRow
        pla
        jmp SetStart

; Row A blank.
BlankRow:
        jsr RowAddr
        ldy #39
        lda #0
@clear: sta (ADRESS),y
        dey
        bpl @clear
        rts

; X rows from row A on removed (HOLD4 := X); the rows below move up, blank rows come in.
DeleteRows:
        sta ROWDST
        stx HOLD4
        clc
        adc HOLD4
        sta ROWSRC
@move:  lda ROWSRC
        cmp BOTSCR
        bcs @clear
        jsr MoveRow
        inc ROWSRC
        inc ROWDST
        bne @move
@clear: lda ROWDST
        cmp BOTSCR
        bcs @ret
        jsr ClearRow
        inc ROWDST
        bne @clear
@ret:   rts

; A blank row at row A (keeping its start bit); the rows from there move down, the last one is
; lost, and the row after it starts a logical line.
InsertRow:
        sta HOLD4
        ldx BOTSCR
        dex
        stx ROWDST
@move:  lda ROWDST
        cmp HOLD4
        beq @blank
        sta ROWSRC
        dec ROWSRC
        jsr MoveRow
        dec ROWDST
        jmp @move
@blank: lda HOLD4
        jsr BlankRow
        ldx HOLD4
        inx
        txa
        cmp BOTSCR
        bcs @ret
        jmp SetStart
@ret:   rts

InsertLine:
        lda ROWCRS
        jsr InsertRow
        lda LMARGN
        sta COLCRS
        rts

DeleteLine:
        lda ROWCRS
        jsr LineStart
        sta ROWCRS
        jsr LineNext
        sec
        sbc ROWCRS
        tax
        lda ROWCRS
        jsr DeleteRows
        lda LMARGN
        sta COLCRS
        rts

; A blank at the cursor; the rest of the logical line moves right. A character pushed out of a
; line of fewer than three rows gets a new row.
InsertChar:
        jsr LineRows
        lda #0
        sta INSDAT
@row:   lda ROWSRC
        jsr RowAddr
        ldy RMARGN
        lda (ADRESS),y
        pha
@shift: cpy COUNTR
        beq @put
        dey
        lda (ADRESS),y
        iny
        sta (ADRESS),y
        dey
        jmp @shift
@put:   lda INSDAT
        sta (ADRESS),y
        pla
        sta INSDAT
        lda LMARGN
        sta COUNTR
        inc ROWSRC
        lda ROWSRC
        cmp ROWDST
        bcc @row
        lda INSDAT
        beq @ret
        lda ROWDST              ; rows of the line, the cursor's row counted from its start
        sec
        sbc TMPROW
        cmp #3
        bcs @ret
        lda ROWDST
        cmp BOTSCR
        bcs @ret
        jsr InsertRow
        lda ROWDST
        jsr ClearStart
        lda ROWDST
        jsr RowAddr
        ldy LMARGN
        lda INSDAT
        sta (ADRESS),y
@ret:   rts

; The character at the cursor removed; the rest of the logical line moves left.
DeleteChar:
        jsr LineRows
        lda #0
        sta INSDAT
        dec ROWDST
@row:   lda ROWDST
        jsr RowAddr
        ldy LMARGN
        lda ROWDST
        cmp ROWCRS
        bne :+
        ldy COLCRS
:       lda (ADRESS),y
        pha
@shift: cpy RMARGN
        bcs @put
        iny
        lda (ADRESS),y
        dey
        sta (ADRESS),y
        iny
        bne @shift
@put:   lda INSDAT
        sta (ADRESS),y
        pla
        sta INSDAT
        lda ROWDST
        cmp ROWCRS
        beq @ret
        dec ROWDST
        bcs @row
@ret:   rts

; ROWSRC := the cursor's row, COUNTR := its column, ROWDST := the row after its logical line,
; TMPROW := the line's first row.
LineRows:
        lda ROWCRS
        sta ROWSRC
        lda COLCRS
        sta COUNTR
        lda ROWCRS
        jsr LineStart
        pha
        jsr LineNext
        sta ROWDST
        pla
        sta TMPROW
        rts

; The keyboard speaker buzzes for about two frames.
Bell:   ldy #0
@tick:  tya
        and #$08
        sta CONSOL
        sta WSYNC
        sta WSYNC
        dey
        bne @tick
        rts

; ---- K: --------------------------------------------------------------------------------------
; Waits for a key: A := its character, Y := 1; Y := 128 after BREAK, 136 for Ctrl-3.
KeyGet:
        lda BRKKEY
        beq @break
        lda CH
        cmp #$FF
        beq KeyGet
        ldx #$FF
        stx CH
        cmp #$C0
        bcs KeyGet
        tax
        lda KeyTable,x
        cmp #$80
        bcc @char
        cmp #$86
        bcs @char
        and #$0F
        beq KeyGet
        cmp #1
        bne @lock
        lda INVFLG
        eor #$80
        sta INVFLG
        jmp KeyGet
@lock:  cmp #5
        beq @eof
        ldx #$40                ; 2 Caps toggles, 3 Shift-Caps shifts, 4 Ctrl-Caps controls
        cmp #4
        bne :+
        ldx #$80
:       cmp #2
        bne :+
        lda SHFLOK
        beq :+
        ldx #0
:       stx SHFLOK
        jmp KeyGet
@eof:   ldy #ST_EOF
        rts
@break: dec BRKKEY
        ldy #ST_BREAK
        rts
@char:  cmp #$61                ; letters follow the lock
        bcc @inverse
        cmp #$7B
        bcs @inverse
        bit SHFLOK
        bvs @upper
        bpl @inverse
        and #$1F
        bpl @inverse
@upper: and #$DF
@inverse:                       ; characters, not the editing codes, follow INVFLG
        tax
        and #$7F
        cmp #$1B
        bcc @flip
        cmp #$20
        bcc @plain
        cmp #$7D
        bcs @plain
@flip:  txa
        eor INVFLG
        tax
@plain: txa
        ldy #ST_OK
        rts

KeyboardGet = KeyGet

; Key code (bits 0-5 the key, 6 Shift, 7 Control) to ATASCII; $80 no meaning, $81 the inverse
; key, $82-$84 Caps alone, with Shift and with Control, $85 end of file.
KeyTable:
        .byte $6C, $6A, $3B, $80, $80, $6B, $2B, $2A, $6F, $80, $70, $75, $9B, $69, $2D, $3D
        .byte $76, $80, $63, $80, $80, $62, $78, $7A, $34, $80, $33, $36, $1B, $35, $32, $31
        .byte $2C, $20, $2E, $6E, $80, $6D, $2F, $81, $72, $80, $65, $79, $7F, $74, $77, $71
        .byte $39, $80, $30, $37, $7E, $38, $3C, $3E, $66, $68, $64, $80, $82, $67, $73, $61
        .byte $4C, $4A, $3A, $80, $80, $4B, $5C, $5E, $4F, $80, $50, $55, $9B, $49, $5F, $7C
        .byte $56, $80, $43, $80, $80, $42, $58, $5A, $24, $80, $23, $26, $1B, $25, $22, $21
        .byte $5B, $20, $5D, $4E, $80, $4D, $3F, $80, $52, $80, $45, $59, $9F, $54, $57, $51
        .byte $28, $80, $29, $27, $9C, $40, $7D, $9D, $46, $48, $44, $80, $83, $47, $53, $41
        .byte $0C, $0A, $7B, $80, $80, $0B, $1E, $1F, $0F, $80, $10, $15, $9B, $09, $1C, $1D
        .byte $16, $80, $03, $80, $80, $02, $18, $1A, $80, $80, $85, $80, $1B, $80, $FD, $80
        .byte $00, $20, $60, $0E, $80, $0D, $80, $80, $12, $80, $05, $19, $9E, $14, $17, $11
        .byte $80, $80, $80, $80, $FE, $80, $7D, $FF, $06, $08, $04, $80, $84, $07, $13, $01

EditorClose     = HandlerDone
EditorStatus    = HandlerDone
EditorSpecial   = HandlerNotImpl
ScreenClose     = HandlerDone
ScreenStatus    = HandlerDone
KeyboardOpen    = HandlerDone
KeyboardClose   = HandlerDone
KeyboardPut     = HandlerNotImpl
KeyboardStatus  = HandlerDone
KeyboardSpecial = HandlerNotImpl
EditorInit      = RTSVEC
ScreenInit      = RTSVEC
KeyboardInit    = RTSVEC
