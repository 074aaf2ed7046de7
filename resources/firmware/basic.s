; Quelvan 8K BASIC: an 8 KB cartridge at $A000-$BFFF. Lines are typed through the screen editor
; (IOCB 0); a line with a number goes into the program, any other runs at once. All arithmetic
; goes through the floating-point package of the operating system.
;
; The program lies from MEMLO up: the values of the variables (six bytes each), their names,
; then the lines, each [number low][number high][length][text ... EOL], in ascending order.
; APPMHI follows its end.

.setcpu "6502"
.macpack longbranch

.include "equates.inc"

.define BASIC_VERSION "0.1"

; The floating-point package.
AFP     = $D800
FASC    = $D8E6
IFP     = $D9AA
FPI     = $D9D2
ZFR0    = $DA44
FSUB    = $DA60
FADD    = $DA66
FMUL    = $DADB
FDIV    = $DB28
FLD0R   = $DD89
FLD1R   = $DD98
FST0R   = $DDA7
FMOVE   = $DDB6
FR0     = $D4
FR1     = $E0
CIX     = $F2
INBUFF  = $F3
CIOV    = $E456
ICAX3   = ICAX2 + 1             ; NOTE and POINT: sector (2) and byte
ICAX4   = ICAX2 + 2
ICAX5   = ICAX2 + 3
BLKBDV  = $E471

; Zero page.
TXT     = $80                   ; text being read (2)
TIX     = $82                   ; index into it
CURL    = $83                   ; line running (2); high byte 0: the typed line
PEND    = $85                   ; end of the program (2)
PSTART  = $87                   ; first line (2)
ASP     = $89                   ; argument stack index
CSP     = $8A                   ; control stack index
PTR     = $8B                   ; work pointers (2 each)
PTR2    = $8D
CNT     = $8F                   ; (2)
COLUMN  = $91                   ; characters since the last EOL
LINENO  = $92                   ; (2)
TMP     = $94
STOPPED = $95                   ; a RUN ends

LINEBUF = $0480                 ; the typed line (128 bytes)
ASTACK  = $0500                 ; argument stack: six bytes an entry
CSTACK  = $0600                 ; control stack: 18-byte frames (FOR, GOSUB)
.assert <ASTACK = 0 && <CSTACK = 0, error, "the stacks start at a page"

ASTACKSIZE = 20 * 6
CFRAME  = 18                    ; type, variable, limit (6), step (6), line (2), index
SRC     = $96                   ; (2)
DEST    = SRC                   ; the number variable a statement sets (2; EnterLine's SRC is idle)
COLORV  = $98                   ; the COLOR value
TRAPLN  = $99                   ; TRAP line (2); bit 15 set: none
ERRSAVE = $C3                   ; the last error number
LOG     = $DECD
LOG10   = $DED1
EXP     = $DDC0
EXP10   = $DDCC
NORMALIZE = $DC00
PLYEVL  = $DD40
TRIGC   = $A8                   ; SIN $80 (keeps the sign), COS 0
RANDOM  = $D20A
TBL     = $9B                   ; keyword table being searched (2)
LTIX    = $9D
LY      = $9E
SADR    = $B1                   ; a string value: its text (2)
STRLN   = $B3                   ; and its length (2)
HEAP    = $B5                   ; DIM's memory starts here (2)
SUB1    = $B7                   ; subscripts (2 each)
SUB2    = $B9
STRSEL  = $BB                   ; STR$ and CHR$: which of their two buffers comes next
DLINE   = $C4                   ; READ: the line to take DATA from (2)
DIX     = $C6                   ; and the place of its next item (0: look for DATA)
SUBJ    = $BC                   ; a string's part has its end given
MAXVARS = 128                   ; variables: six bytes of value each
VVTSIZE = MAXVARS * 6
NTSIZE  = 512                   ; their names
VARSIZE = VVTSIZE + NTSIZE
NVARS   = $C7                   ; variables named
NTEND   = $C8                   ; the end of their names (2)
NLEN    = $BF                   ; a name's length with its "$" or "("
NKIND   = $9F                   ; and its kind: 0 number, 1 string, 2 array
NPTR    = LTIX                  ; the name being looked up (2)
OUTIOCB = $AF                   ; output IOCB x 16: 0, or 7 for LIST "dev:file"
INIOCB  = $B0                   ; line input IOCB x 16: 0, or 7 for ENTER "dev:file"
REDIR7  = $CA                   ; not 0 while LIST, ENTER or LPRINT has IOCB 7 open
CONTLN  = $C0                   ; CONT goes on after this line (2)
DEGFLG  = $C2                   ; not 0: angles in degrees
STRBUFS = $05C0                 ; two 16-byte buffers for STR$ and CHR$ (below the math pack's)

.segment "IDTEXT"
        .byte "Quelvan 8K BASIC ", BASIC_VERSION, 0

.segment "CODE"

Init:   rts

Start:  cld
        ldx #$FF
        txs
        lda #0
        sta OUTIOCB
        sta INIOCB
        sta REDIR7
        sta DEGFLG
        jsr New
Ready:  ldx #$FF
        txs
        lda #0
        sta STOPPED
        sta ASP
        jsr NewLineIfNeeded
        lda #<kReady
        ldy #>kReady
        jsr PrintString
Main:   ldx #$FF
        txs
        jsr ReadLine
        lda #<LINEBUF
        sta TXT
        lda #>LINEBUF
        sta TXT+1
        lda #0
        sta TIX
        sta CURL+1
        sta COLUMN
        jsr SkipSpaces
        cmp #EOL
        beq Main
        jsr IsDigit
        bcs @imm
        jsr EnterLine
        jmp Main
@imm:   jsr ExecLine                    ; (READY left STOPPED 0)
        jmp Ready

; ---- input and output -----------------------------------------------------------------------

; One record from IOCB 0 (or ENTER's file) into LINEBUF.
ReadLine:
        ldx INIOCB
        lda #127
        ldy #>LINEBUF
        jsr GetRecord
        lda #0
        sta COLUMN
        tya
        bpl @r
        lda INIOCB                      ; ENTER ends at the end of its file
        beq @r
        jsr EndRedirect
        jmp Ready
@r:     rts

; A record of at most A bytes from IOCB X into page Y + $80 (LINEBUF, LBUFF).
.assert <LINEBUF = $80 && <LBUFF = $80, error, "the line buffers start half way into a page"
GetRecord:
        sta ICBLL,x
        tya
        sta ICBAH,x
        lda #$80
        sta ICBAL,x
        lda #0
        sta ICBLH,x
        lda #5
        sta ICCOM,x
        jmp CIOV

; The byte A to IOCB X (GetByteX: a byte from there); Y, N: the status.
PutByteX:
        ldy #11
        .byte $2C                       ; (BIT abs: skips the next load)
GetByteX:
        ldy #7
        pha
        tya
        sta ICCOM,x
        lda #0
        sta ICBLL,x
        sta ICBLH,x
        pla
        jmp CIOV

; Puts A to the output IOCB (0, or 7 while LIST writes a file) and counts the column.
PutChar:
        pha
        ldx OUTIOCB
        jsr PutByteX
        pla
        inc COLUMN
        cmp #EOL
        bne @r
        ldy #0
        sty COLUMN
@r:     rts

NewLine:
        lda #EOL
        jmp PutChar

NewLineIfNeeded:
        lda COLUMN
        bne NewLine
        rts

; The text at A (low) / Y (high) up to a zero byte.
PrintString:
        sta PTR
        sty PTR+1
        ldy #0
@l:     lda (PTR),y
        beq @r
        sty TMP
        jsr PutChar
        ldy TMP
        iny
        bne @l
@r:     rts

; FR0 as text.
PrintNumber:
        jsr StrOfFR0
        jmp PrintStr

; The 16-bit number in A (low) / Y (high).
PrintInt:
        jsr IntAY
        jmp PrintNumber

; ---- the program ------------------------------------------------------------------------------

New:    lda #$80
        sta TRAPLN+1
        sta CONTLN+1
        clc
        lda MEMLO
        adc #<VARSIZE
        sta PSTART
        sta PEND
        lda MEMLO+1
        adc #>VARSIZE
        sta PSTART+1
        sta PEND+1
        jsr ClearVars
        jsr ClearNames
        jmp SetAppmhi

SetAppmhi:
        lda PEND
        sta APPMHI
        lda PEND+1
        sta APPMHI+1
        rts

; The typed line starts with a number: store the rest under it, or delete the line when nothing
; follows.
EnterLine:
        jsr ReadLineNo
        jsr SkipSpaces
        jsr FindLine                    ; PTR: the line or where it goes; C set when found
        bcc @ins
        jsr DeleteAtPtr
@ins:   ldy TIX
        lda (TXT),y
        cmp #EOL
        bne @len0
        jmp @done
@len0:  ; length: 3 + text up to and including EOL
        ldx #3
@len:   lda (TXT),y
        inx
        iny
        cmp #EOL
        bne @len
        stx CNT
        ; room?
        lda PEND
        clc
        adc CNT
        sta PTR2
        lda PEND+1
        adc #0
        sta PTR2+1
        cmp HEAP+1
        bcc @room
        bne @full
        lda PTR2
        cmp HEAP
        bcc @room
@full:  jmp MemFull
@room:  lda PEND                        ; lines from PTR move up by CNT, the top first
        sta SRC
        lda PEND+1
        sta SRC+1
@mv:    lda SRC
        cmp PTR
        bne @mb
        lda SRC+1
        cmp PTR+1
        beq @moved
@mb:    lda SRC
        bne @d1
        dec SRC+1
@d1:    dec SRC
        ldy #0
        lda (SRC),y
        ldy CNT
        sta (SRC),y
        jmp @mv
@moved: lda PTR2                        ; the new end
        sta PEND
        lda PTR2+1
        sta PEND+1
        ldy #0
        lda LINENO
        sta (PTR),y
        iny
        lda LINENO+1
        sta (PTR),y
        iny
        lda CNT
        sta (PTR),y
        ; the text
        lda PTR
        clc
        adc #3
        sta PTR
        bcc @c
        inc PTR+1
@c:     ldx TIX
        ldy #0
@cp:    lda LINEBUF,x
        sta (PTR),y
        inx
        iny
        cmp #EOL
        bne @cp
@done:  jmp SetAppmhi

; Removes the line at PTR.
DeleteAtPtr:
        ldy #2
        lda (PTR),y
        sta CNT
        ; bytes from PTR+CNT to PEND move down by CNT
        lda PTR
        sta PTR2
        lda PTR+1
        sta PTR2+1
@l:     lda PTR2
        clc
        adc CNT
        sta TMP
        lda PTR2+1
        adc #0
        cmp PEND+1
        bne @ne
        lda TMP
        cmp PEND
        beq @end
@ne:    ldy CNT
        lda (PTR2),y
        ldy #0
        sta (PTR2),y
        inc PTR2
        bne @l
        inc PTR2+1
        bne @l
@end:   lda PEND
        sec
        sbc CNT
        sta PEND
        bcs @r
        dec PEND+1
@r:     jmp SetAppmhi

; Z set when the pointer at zero page X is PEND.
AtPend: lda 0,x
        cmp PEND
        bne @r
        lda 1,x
        cmp PEND+1
@r:     rts

; PTR := the first line whose number is LINENO or more (or PEND); carry set when equal.
FindLine:
        lda PSTART
        sta PTR
        lda PSTART+1
        sta PTR+1
@l:     ldx #PTR
        jsr AtPend
        beq @none
@t:     ldy #1
        lda (PTR),y
        cmp LINENO+1
        bcc @next
        bne @none
        dey
        lda (PTR),y
        cmp LINENO
        bcc @next
        beq @found
@none:  clc
        rts
@found: sec
        rts
@next:  ldy #2
        lda (PTR),y
        clc
        adc PTR
        sta PTR
        bcc @l
        inc PTR+1
        bne @l

; A line number at TXT + TIX into LINENO (error 7 beyond 32767).
ReadLineNo:
        jsr Number
        jsr ToInt
        lda FR0+1
        bpl @ok
        lda #7
        jmp Error
@ok:    sta LINENO+1
        lda FR0
        sta LINENO
        rts

; FR0 to a 16-bit integer (error 3 when it cannot be one).
ToInt:  jsr FPI
        jcs ValueError
        rts

; ---- running ----------------------------------------------------------------------------------

; Runs the statements of the line at TXT from TIX.
ExecLine:
@stmt:  jsr SkipSpaces
        cmp #EOL
        beq @end
        cmp #':'
        bne @one
        inc TIX
        bne @stmt
@one:   jsr Statement
        lda STOPPED
        beq @stmt
@end:   rts

; A statement: its name from the token names, else an assignment.
Statement:
        lda #<kStmtNames
        ldy #>kStmtNames
        jsr TblMatch
        bcc @kw
        jmp DoLet
@kw:    txa
; Goes to handler A of kStmtHandlers (the functions' handlers follow the statements').
Dispatch:
        asl a
        tax
        lda kStmtHandlers+1,x
        pha
        lda kStmtHandlers,x
        pha
        rts

; BYE: the OS's own screen (its blackboard vector); DOS: through DOSVEC.
DoBye:  jmp BLKBDV
DoDos:  jmp (DOSVEC)

; A function's name and its "(" at TXT + TIX: X := its number from STR$ on, TIX past the "(";
; else carry set and TIX where it was.
FnLookup:
        lda TIX
        pha
        lda #<kFnNames
        ldy #>kFnNames
        jsr TblMatch
        bcs @no
        jsr SkipSpaces
        cmp #'('
        bne @no
        inc TIX
        pla
        clc
        rts
@no:    pla
        sta TIX
        sec
        rts

; Goes to function X's handler.
FnDispatch:
        txa
        clc
        adc #(kFnHandlers - kStmtHandlers) / 2
        bne Dispatch

; The handlers - 1 of the statements in token order.
kStmtHandlers:
        .word DoRem-1, DoRem-1, DoInput-1, DoColor-1, DoList-1, DoEnter-1, DoLet-1, DoIf-1
        .word DoFor-1, DoNext-1, DoGoto-1, DoGoto-1, DoGosub-1, DoTrap-1, DoBye-1, DoCont-1
        .word DoDim-1, DoClose-1, DoClr-1, DoDeg-1, DoDim-1, DoEnd-1, DoNew-1, DoOpen-1
        .word DoLoad-1, DoSave-1, DoStatus-1, DoNote-1, DoPoint-1, DoXio-1, DoOn-1, DoPoke-1
        .word DoPrint-1, DoRad-1, DoRead-1, DoRestore-1, DoReturn-1, DoRun-1, DoStop-1, DoPop-1
        .word DoPrint-1, DoGet-1, DoPut-1, DoGraphics-1, DoPlot-1, DoPosition-1, DoDos-1, DoDrawto-1
        .word DoSetcolor-1, DoLocate-1, DoSound-1, DoLprint-1, DoCsave-1, DoCload-1, DoLet-1, DoGarbage-1

; The handlers - 1 of the functions in token order, STR$ first.
.assert kFnHandlers - kStmtHandlers = 2 * 56, error, "a handler for each statement"
kFnHandlers:
        .word FnStr-1, FnChr-1, FnUsr-1, FnAsc-1, FnVal-1, FnLen-1, FnAdr-1, FnAtn-1
        .word FnCos-1, FnPeek-1, FnSin-1, FnRnd-1, FnFre-1, FnExp-1, FnLog-1, FnClog-1
        .word FnSqr-1, FnSgn-1, FnAbs-1, FnInt-1, FnPaddle-1, FnStick-1, FnPtrig-1, FnStrig-1

; A line that did not make sense when it was written.
DoGarbage:
        lda #17
        jmp Error

DoRem:  ldy TIX
@l:     lda (TXT),y
        cmp #EOL
        beq @e
        iny
        bne @l
@e:     sty TIX
        rts

DoNew:  jsr New
        jmp Ready

; STOP: END with "STOPPED" and the line shown.
DoStop: jsr NewLineIfNeeded
        lda #<kStopped
        ldy #>kStopped
        jsr PrintString
        jsr AtLine
DoEnd:  lda #1
        sta STOPPED
        jsr KeepContLine
        jmp DoRem

; CONT goes on after the running line (none for the typed line).
KeepContLine:
        ldy CURL+1
        beq @r
        ldy #0
        lda (CURL),y
        sta CONTLN
        iny
        lda (CURL),y
        sta CONTLN+1
@r:     rts

; CONT: the program goes on at the line after the one that stopped it.
DoCont: lda CONTLN
        clc
        adc #1
        sta LINENO
        lda CONTLN+1
        adc #0
        sta LINENO+1
        bmi @r
        jsr FindLine
        jmp RunFrom
@r:     rts

; POP: the last FOR or GOSUB forgotten.
DoPop:  lda CSP
        beq @r
        sec
        sbc #CFRAME
        sta CSP
@r:     rts

; DEG, RAD: angles of SIN, COS and ATN in degrees or radians.
DoDeg:  lda #1
        .byte $2C                       ; (BIT abs: skips the next load)
DoRad:  lda #0
        sta DEGFLG
        rts

DoPoke: jsr IntExpr
        pha
        tya
        pha
        jsr CommaInt
        pla
        sta PTR+1
        pla
        sta PTR
        lda FR0
        ldy #0
        sta (PTR),y
        rts

; An expression as a 16-bit integer: A low, Y high.
IntExpr:
        jsr Expr
        jsr ToInt
        lda FR0
        ldy FR0+1
        rts

; An integer expression after a comma.
CommaInt:
        jsr ExpectComma
        jmp IntExpr

; GRAPHICS n: the screen opened on IOCB 6 in mode n (16: no text window, 32: memory kept).
DoGraphics:
        jsr IntExpr
        pha
        ldx #$60
        lda #12
        sta ICCOM,x
        jsr CIOV
        ldx #$60
        lda #3
        sta ICCOM,x
        lda #<kScreenName
        sta ICBAL,x
        lda #>kScreenName
        sta ICBAH,x
        pla
        pha
        and #15
        sta ICAX2,x
        pla
        and #$30
        eor #$10
        ora #$0C
        sta ICAX1,x
        jmp CioCheck

kScreenName:
        .byte "S:", EOL

DoColor:
        jsr IntExpr
        sta COLORV
        rts

; POSITION x, y
DoPosition:
        jsr IntExpr
        sta COLCRS
        sty COLCRS+1
        jsr CommaInt
        sta ROWCRS
        rts

; PLOT x, y: a point of the COLOR through IOCB 6.
DoPlot: jsr DoPosition
        ldx #$60
        lda COLORV
        jsr PutByteX
        jmp StatusCheck

; DRAWTO x, y: a line of the COLOR from the last point.
DoDrawto:
        jsr DoPosition
        lda COLORV
        sta ATACHR
        ldx #$60
        lda #17
        sta ICCOM,x
        lda #12
        sta ICAX1,x
        lda #0
        sta ICAX2,x
CioCheck:
        jsr CIOV
StatusCheck:
        cpy #$80
        bcs @e
        rts
@e:     tya
        jmp Error

; SETCOLOR register, hue, luminance
DoSetcolor:
        jsr IntExpr
        pha
        jsr NibblePair
        tay
        pla
        tax
        tya
        sta COLOR0,x
        rts

; Two integers after commas: A := 16 x the first + the second.
NibblePair:
        jsr CommaInt
        asl a
        asl a
        asl a
        asl a
        pha
        jsr CommaInt
        sta TMP
        pla
        ora TMP
        rts

; SOUND voice, pitch, distortion, volume
DoSound:
        jsr IntExpr
        asl a
        pha
        jsr CommaInt
        pha
        jsr NibblePair
        tay
        pla
        sta TMP
        pla
        tax
        lda TMP
        sta AUDF1,x
        tya
        sta AUDC1,x
        lda #0
        sta AUDCTL
        lda #3
        sta SKCTL
        rts

; CLR: the variables zero, FOR and GOSUB forgotten.
DoClr:  jsr ClearVars
        lda #0
        sta CSP
        rts

; INPUT v [, v ...]: numbers from a line typed after "?".
DoInput:
        jsr SkipSpaces
        cmp #'#'
        bne @ask
        jsr Channel                     ; INPUT #n, or ;: from the channel, no "?"
        pha
        jsr SkipSpaces
        inc TIX
        pla
        tax
        bpl @read
@ask:   lda #'?'
        jsr PutChar
        ldx #0
@read:  lda #96
        ldy #>LBUFF
        jsr GetRecord
        jsr StatusCheck
        jsr AtLbuff
        sta COLUMN
@var:   jsr SkipSpaces
        jsr ScanName
        bcs @num
        dex
        bne @num
        jsr FindVar                     ; a string: the rest of the typed line
        ldy #EOL
        jsr TextItem
        jmp @next
@num:   jsr NeedVar
        jsr AFP
        jcs DataError
        jsr StoreDest
        ldy CIX                         ; past a comma in the typed line
        lda (INBUFF),y
        cmp #','
        bne @next
        inc CIX
@next:  jsr SkipSpaces
        cmp #','
        bne @r
        inc TIX
        bne @var
@r:     rts

; ON n GOTO / GOSUB line, line ...: the n-th line, or on when there is none.
DoOn:   jsr IntExpr
        sta CNT
        jsr SkipSpaces
        lda #<kGotoName
        ldy #>kGotoName
        jsr TblMatch
        bcs @syn
        cpx #2                          ; 0 GOTO, 1 GOSUB
        bcs @syn
        txa
        asl a
        pha
@l:     jsr IntExpr
        dec CNT
        beq @this
        jsr SkipSpaces
        cmp #','
        bne @none
        inc TIX
        bne @l
@none:  pla
        rts
@this:  sta LINENO
        sty LINENO+1
        jsr DoRemStatement              ; the rest of the list
        pla
        jmp GotoOrGosub
@syn:   jmp SyntaxError

; Moves TIX to the end of the statement (':' or EOL).
DoRemStatement:
        ldy TIX
@l:     lda (TXT),y
        jsr EndOfStatement
        beq @e
        iny
        bne @l
@e:     sty TIX
        rts

; TRAP line: errors go there (once); a line above 32767 turns it off.
DoTrap: jsr IntExpr
        sta TRAPLN
        sty TRAPLN+1
        rts

; LET v = expression
DoLet:  jsr SkipSpaces
        jsr ScanName
        bcs @num
        dex
        bne @num
        jmp DoLetStr
@num:   jsr NeedVar
        jsr ExpectEquals
        jsr Expr
        jmp StoreDest

; PRINT [#n;] items separated by ; and ,
DoPrint:
        jsr SkipSpaces
        cmp #'#'
        bne PrintItems
        jsr Channel
        sta OUTIOCB
        jsr SkipSpaces                  ; the separator after the channel
        cmp #';'
        beq @sep
        cmp #','
        bne @items
@sep:   inc TIX
@items: jsr PrintItems
        lda #0
        sta OUTIOCB
        rts

PrintItems:
@item:  jsr SkipSpaces
        cmp #EOL
        beq @nl
        cmp #':'
        beq @nl
        cmp #';'
        beq @semi
        cmp #','
        beq @comma
        jsr IsString
        bcs @num
        lda TIX
        pha
        jsr StrValue
        jsr RelOp                       ; a comparison of strings is a number
        pla
        bcc @cmp
        jsr PrintStr
        jmp @item
@cmp:   sta TIX
@num:   jsr Expr
        jsr PrintNumber
        jmp @item
@semi:  inc TIX
        jsr SkipSpaces
        jsr EndOfStatement
        bne @item
        rts
@comma: inc TIX
@tab:   lda #' '
        jsr PutChar
        lda COLUMN
@m10:   sec
        sbc #10
        bcs @m10
        adc #10
        bne @tab
        jsr SkipSpaces
        jsr EndOfStatement
        bne @item
        rts
@nl:    jmp NewLine

; Z set when A is EOL or ':'.
EndOfStatement:
        cmp #EOL
        beq @r
        cmp #':'
@r:     rts

DoGosub:
        lda #2
        .byte $2C                       ; (BIT abs: skips the next load)
DoGoto: lda #0
        pha
        jsr IntExpr
        sta LINENO
        sty LINENO+1
        pla
; To line LINENO; for GOSUB (A = 2) with a frame to return to.
GotoOrGosub:
        beq GotoLine
        jsr PushFrame
GotoLine:
        jsr FindLine
        bcs @found
        lda #12
        jmp Error
@found: jmp RunFrom

DoReturn:
@l:     ldx CSP
        bne @ok
        lda #16
        jmp Error
@ok:    txa
        sec
        sbc #CFRAME
        sta CSP
        tax
        lda CSTACK,x
        cmp #2
        bne @l
        jmp ResumeFrame

; A new frame of type A (1 FOR, 2 GOSUB) at CSTACK + X keeping the place after the statement
; (line and index).
PushFrame:
        ldx CSP
        sta CSTACK,x
        cpx #13 * CFRAME
        jcs StackFull
        lda #$80                        ; the line's number ($80xx: the typed line)
        ldy CURL+1
        beq @typed
        ldy #0
        lda (CURL),y
        sta CSTACK+14,x
        iny
        lda (CURL),y
@typed: sta CSTACK+15,x
        lda TIX
        sta CSTACK+16,x
        txa
        clc
        adc #CFRAME
        sta CSP
        rts

; Continues after the statement kept in frame X; error 15 when its line has gone.
ResumeFrame:
        lda CSTACK+16,x
        sta TIX
        lda CSTACK+15,x
        bpl @prog
        lda #0                          ; the typed line
        sta CURL+1
        lda #<LINEBUF
        sta TXT
        lda #>LINEBUF
        sta TXT+1
        jmp ContinueLine
@prog:  sta LINENO+1
        lda CSTACK+14,x
        sta LINENO
        jsr FindLine
        jcs RunFromTix
        lda #15
        jmp Error

; IF expression THEN line number or statements
DoIf:   jsr Expr
        jsr ExpectWord
        .byte "THEN", 0
        lda FR0
        bne @true
        jmp DoRem
@true:  jsr SkipSpaces
        jsr IsDigit
        bcs @r
        jmp DoGoto
@r:     rts

; FOR v = a TO b [STEP c]
DoFor:  jsr SkipSpaces
        jsr NeedVar
        lda TMP                         ; the variable's number
        pha
        jsr ExpectEquals
        jsr Expr
        jsr StoreDest
        jsr ExpectWord
        .byte "TO", 0
        jsr Expr
        jsr PushValue                   ; the limit
        jsr SkipSpaces
        cmp #'S'
        bne @one
        jsr ExpectWord
        .byte "STEP", 0
        jsr Expr
        jmp @frame
@one:   lda #1
        jsr IntA
@frame: lda #1
        jsr PushFrame                   ; X: the frame
        stx CNT
        pla
        sta CSTACK+1,x
        lda #8                          ; the step
        jsr FrameFR0
        jsr PopValue
        lda #2                          ; the limit
; FR0 into the frame at CNT from its byte A; FrameFR1: FR1 from there.
FrameFR0:
        jsr FrameAddr
        jmp FST0R
FrameFR1:
        jsr FrameAddr
        jmp FLD1R
FrameAddr:
        clc
        adc CNT
        tax
        ldy #>CSTACK
        rts

; NEXT v: adds the step; loops while the variable has not passed the limit.
DoNext: jsr SkipSpaces
        jsr NeedVar
@find:  ldx CSP
        bne @ok
        lda #13
        jmp Error
@ok:    txa
        sec
        sbc #CFRAME
        tax
        lda CSTACK,x
        cmp #1
        bne @drop
        lda CSTACK+1,x
        cmp TMP
        beq @this
@drop:  stx CSP
        jmp @find
@this:  stx CNT
        ldx PTR
        ldy PTR+1
        jsr FLD0R
        lda #8                          ; the step
        jsr FrameFR1
        jsr FADD
        jsr CheckFP
        ldx PTR
        ldy PTR+1
        jsr FST0R
        lda #2                          ; the limit
        jsr FrameFR1
        jsr FSUB                        ; variable - limit
        lda FR0
        beq @loop
        ldx CNT
        eor CSTACK+8,x                  ; against the step's sign
        bmi @loop
        ldx CNT                         ; passed: the frame goes
        stx CSP
        rts
@loop:  lda CNT
        tax
        clc
        adc #CFRAME
        sta CSP
        jmp ResumeFrame

; LIST, or LIST "dev:file": the program as text to the file.
DoList: jsr NewLineIfNeeded
        jsr SkipSpaces
        cmp #'"'
        bne ListLines
        lda #8
        jsr OpenFile
        jsr OutputTo7
        jsr ListLines
        jsr EndRedirect
        jmp StatusCheck

ListLines:
        lda PSTART
        sta PTR2
        lda PSTART+1
        sta PTR2+1
@l:     ldx #PTR2
        jsr AtPend
        beq @r
@line:  ldy #0
        lda (PTR2),y
        pha
        iny
        lda (PTR2),y
        tay
        pla
        jsr PrintInt
        lda #' '
        jsr PutChar
        ldy #3
@t:     lda (PTR2),y
        sty CNT
        jsr PutChar
        ldy CNT
        iny
        cmp #EOL
        bne @t
        ldy #2
        lda (PTR2),y
        clc
        adc PTR2
        sta PTR2
        bcc @l
        inc PTR2+1
        bne @l
@r:     rts

; RUN, or RUN "dev:file": the program loaded first.
DoRun:  jsr SkipSpaces
        cmp #'"'
        bne @mem
        jsr LoadProgram
@mem:   jsr DoClr
        lda #$80
        sta TRAPLN+1
        lda PSTART
        sta PTR
        lda PSTART+1
        sta PTR+1
; Runs the program from the line at PTR.
RunFrom:
        lda #0
        sta TIX
RunFromTix:
        lda PTR
        sta CURL
        lda PTR+1
        sta CURL+1
        lda CURL
        clc
        adc #3
        sta TXT
        lda CURL+1
        adc #0
        sta TXT+1
ContinueLine:
        ldx #$FF
        txs
@line:  lda CURL+1
        beq @imm
        ldx #CURL
        jsr AtPend
        bne @go
        lda #$80                        ; the end: nothing for CONT
        sta CONTLN+1
        bne @stop
@go:    jsr ExecLine
        lda STOPPED
        bne @stop
        ldy #2                          ; the next line
        lda (CURL),y
        clc
        adc CURL
        sta CURL
        bcc @n
        inc CURL+1
@n:     lda #0
        sta TIX
        lda CURL
        clc
        adc #3
        sta TXT
        lda CURL+1
        adc #0
        sta TXT+1
        jmp @line
@imm:   jsr ExecLine
@stop:  jmp Ready                       ; (which clears STOPPED)

; ---- expressions --------------------------------------------------------------------------

; Expr: comparisons joined by AND, those joined by OR (1 or 0 when joined); the value in FR0.
Expr:   jsr AndExpr
@l:     jsr SkipSpaces
        cmp #'O'
        bne @r
        ldy TIX
        iny
        lda (TXT),y
        cmp #'R'
        bne @r
        iny
        sty TIX
        jsr Truth
        pha
        jsr AndExpr
        jsr Truth
        sta TMP
        pla
        ora TMP
        jsr IntA
        jmp @l
@r:     rts

AndExpr:
        jsr Relation
@l:     jsr SkipSpaces
        cmp #'A'
        bne @r
        ldy TIX
        iny
        lda (TXT),y
        cmp #'N'
        bne @r
        jsr ExpectWord
        .byte "AND", 0
        jsr Truth
        pha
        jsr Relation
        jsr Truth
        sta TMP
        pla
        and TMP
        jsr IntA
        jmp @l
@r:     rts

; A := 1 when FR0 is not zero, else 0.
Truth:  lda FR0
        beq @r
        lda #1
@r:     rts

; NOT relation: 1 for zero, else 0.
FnNot:  jsr Relation
        jsr Truth
        eor #1
        jmp IntA

; A comparison of two sums, or a sum.
Relation:
        jsr IsString
        bcc StrRelation
        jsr Sum
        jsr RelOp
        bcc @rel
        rts
@rel:   txa
        pha
        jsr PushValue
        jsr Sum
        jsr FMOVE
        jsr PopValue
        jsr FSUB                        ; left - right
        pla
        tax
        lda FR0
; FR0 := 1 or 0: comparison X (RelOp's) for A = 0 (equal), negative (less) or positive.
RelResult:
        beq @eq
        asl a
        lda #4                          ; left > right
        bcc @m
        lsr a                           ; left < right
        bne @m
@eq:    lda #1
@m:     stx TMP
        and TMP
        beq @set
        lda #1
@set:   jmp IntA

; A comparison operator: X := the outcomes it holds true, 1 equal, 2 less, 4 greater (= 1, < 2,
; <= 3, > 4, >= 5, <> 6); carry set when none follows.
RelOp:  jsr SkipSpaces
        ldx #1
        cmp #'='
        beq @rel
        cmp #'<'
        beq @lt
        cmp #'>'
        bne @none
        ldx #4                          ; > ; >=
        bne @two
@lt:    ldx #2                          ; < ; <= ; <>
@two:   inc TIX
        ldy TIX
        lda (TXT),y
        cmp #'='
        bne @one
        inx
        bne @rel
@one:   cmp #'>'
        bne @done
        cpx #2
        bne @done
        ldx #6                          ; <>
@rel:   inc TIX
@done:  clc
        rts
@none:  sec
        rts

; Two strings compared character by character, then by length.
StrRelation:
        jsr StrValue
        lda SADR
        pha
        lda SADR+1
        pha
        lda STRLN
        pha
        lda STRLN+1
        pha
        jsr RelOp
        bcc @op
        jmp SyntaxError
@op:    txa
        pha
        jsr StrValue
        pla
        tax
        pla
        sta CNT+1                       ; the left one's length
        pla
        sta CNT
        pla
        sta PTR2+1
        pla
        sta PTR2
        ldy #0
@l:     lda CNT
        ora CNT+1
        beq @lend
        lda STRLN
        ora STRLN+1
        beq @gt
        lda (PTR2),y
        cmp (SADR),y
        bne @diff
        inc PTR2
        bne @p
        inc PTR2+1
@p:     jsr StrNext
        lda CNT
        bne @c
        dec CNT+1
@c:     dec CNT
        jmp @l
@lend:  lda STRLN
        ora STRLN+1
        beq @res                        ; equal: A = 0
        lda #$80                        ; left shorter
        bne @res
@diff:  bcc @lt
@gt:    lda #1
        bne @res
@lt:    lda #$80
@res:   jmp RelResult


Sum:    jsr Term
@l:     jsr SkipSpaces
        cmp #'+'
        beq @op
        cmp #'-'
        beq @op
        rts
@op:    pha
        inc TIX
        jsr PushValue
        jsr Term
        jsr FMOVE
        jsr PopValue
        pla
        cmp #'+'
        beq @add
        jsr FSUB
        jmp @chk
@add:   jsr FADD
@chk:   jsr CheckFP
        jmp @l

Term:   jsr Power
@l:     jsr SkipSpaces
        cmp #'*'
        beq @op
        cmp #'/'
        beq @op
        rts
@op:    pha
        inc TIX
        jsr PushValue
        jsr Power
        jsr FMOVE
        jsr PopValue
        pla
        cmp #'*'
        beq @mul
        jsr FDIV
        jmp @chk
@mul:   jsr FMUL
@chk:   jsr CheckFP
        jmp @l

; Factor [^ Factor ...], left to right: x^y = 10^(y log10 x); 0^y = 0.
Power:  jsr Factor
@l:     jsr SkipSpaces
        cmp #'^'
        beq @op
        rts
@op:    inc TIX
        lda FR0
        bne @nz
        jsr Factor                      ; 0^y
        jsr ZFR0
        jmp @l
@nz:    jsr LOG10
        jcs ValueError
        jsr PushValue                   ; log10 x
        jsr Factor
        jsr FMOVE
        jsr PopValue
        jsr FMUL                        ; y * log10 x
        jsr CheckFP
        jsr EXP10
        jsr CheckFP
        jmp @l

CheckFP:
        bcc @r
        lda #11
        jmp Error
@r:     rts

Factor: jsr SkipSpaces
        cmp #'('
        bne @nop
        inc TIX
        jsr Expr
        jmp ExpectClose
@nop:   cmp #'-'
        bne @nom
        inc TIX
        jsr Factor
        lda FR0
        beq @r
        eor #$80
        sta FR0
@r:     rts
@nom:   cmp #'.'
        beq @num
        jsr IsDigit
        bcs @fn
@num:   jmp Number
@fn:    lda TIX                         ; NOT
        pha
        lda #<kNotName
        ldy #>kNotName
        jsr TblMatch
        pla
        bcs @nn
        cpx #0
        bne @nnot
        jmp FnNot
@nnot:  sta TIX
@nn:    jsr FnLookup
        bcs @var
        cpx #2                          ; (STR$ and CHR$ make strings)
        bcc @err
        jmp FnDispatch
@var:   jsr VarAddr
        bcs @err
        ldx PTR
        ldy PTR+1
        jmp FLD0R
@err:   jmp SyntaxError

; ---- functions: the name with its "(" is read; the argument follows -------------------------

FnArg:  jsr Expr
        jmp ExpectClose

FnPeek: jsr IntExpr
        sta PTR
        sty PTR+1
; ")", then FR0 := the byte at PTR.
PeekClose:
        jsr ExpectClose
        ldy #0
        lda (PTR),y
        jmp IntA


FnAbs:  jsr FnArg
        lda FR0
        and #$7F
        sta FR0
        rts

FnSgn:  jsr FnArg
        lda FR0
        beq @r
        and #$80
        pha
        lda #1
        jsr IntA
        jmp PutSign
@r:     rts

FnLog:  jsr FnArg
        jsr LOG
LogCheck:
        bcs ValueError
        rts

ValueError:
        lda #3
        jmp Error

FnClog: jsr FnArg
        jsr LOG10
        jmp LogCheck

FnExp:  jsr FnArg
        jsr EXP
        jmp CheckFP

; SQR: 10^(log10 x / 2).
FnSqr:  jsr FnArg
        lda FR0
        beq @r
        jsr LOG10
        bcs ValueError
        ldx #<kHalf
        ldy #>kHalf
        jsr FLD1R
        jsr FMUL
        jsr EXP10
        jmp CheckFP
@r:     rts

kHalf:  .byte $3F, $50, $00, $00, $00, $00

; INT: the largest integer not above the value.
FnInt:  jsr FnArg
; FR0 := the largest integer not above it.
IntFR0: lda FR0
        beq @r
        and #$7F
        sec
        sbc #$3F                        ; integer digit pairs
        bcs @some
        lda #0
@some:  tax
        ldy #0                          ; fraction digits seen
@z:     cpx #5
        bcs @done
        lda FR0+1,x
        beq @nz
        iny
@nz:    lda #0
        sta FR0+1,x
        inx
        bne @z
@done:  lda FR0+1
        bne @norm
        lda #0                          ; nothing left
        sta FR0
@norm:  tya
        beq @r
        lda FR0
        bpl @r
        lda #<kMinusOne                 ; a negative value with a fraction: one less
        jsr AddConst
        jmp CheckFP
@r:     rts

; SIN, COS: the angle in turns u (|x| for SIN, its sign put back at the end; COS a quarter
; turn more), w := u - INT(u); then t := w below a quarter, 0.5 - w below three quarters, w - 1
; above, so that the value is sin(2 pi t) with |t| <= 1/4: t P(t^2).
FnCos:  lda #0
        .byte $2C                       ; (BIT abs: skips the next load)
FnSin:  lda #$80
        sta TRIGC
        jsr FnArg
        lda FR0                         ; SIN is odd, COS even
        and TRIGC
        pha
        lda FR0
        and #$7F
        sta FR0
        jsr TurnUnit
        jsr FMUL
        lda TRIGC
        bne @f
        lda #<kQuarter
        jsr AddConst
@f:     jsr PushValue
        jsr IntFR0
        jsr FMOVE
        jsr PopValue
        jsr FSUB                        ; w
        lda FR0
        cmp #$3F
        bcc @poly                       ; below 0.01
        lda FR0+1
        cmp #$25
        bcc @poly
        cmp #$75
        bcs @last
        jsr FMOVE                       ; 0.5 - w
        ldx #<kHalf
        ldy #>kHalf
        jsr FLD0R
        jsr FSUB
        bcc @poly                       ; (no overflow here)
@last:  lda #<kMinusOne                 ; w - 1
        jsr AddConst
@poly:  lda #6
        ldx #<kSinPoly
        jsr OddPoly
; FR0 takes the sign pulled from the stack (none for zero).
PutSign:
        pla
        ldx FR0
        beq @z
        eor FR0
        sta FR0
@z:     rts

; ATN: for the absolute value a, t := a below 0.4; (a - 1) / (a + 1) below 3, an eighth of a
; turn more; -1/a from 3 on, a quarter more; so that |t| <= 1/2 and the angle in turns is
; t P(t^2) and that eighth or quarter. Then the angle unit and the sign.
FnAtn:  jsr FnArg
        lda FR0
        and #$80
        pha                             ; the sign
        eor FR0
        sta FR0
        cmp #$40
        bcc @below1
        bne @big                        ; 100 and more
        lda FR0+1
        cmp #3
        bcs @big
@mid:   lda #<kMinusOne
        jsr AddConst                    ; a - 1
        jsr PushValue
        jsr MinusOneFR1
        jsr FSUB
        jsr MinusOneFR1
        jsr FSUB                        ; a + 1
        jsr FMOVE
        jsr PopValue
        jsr FDIV
        lda #<kEighth
        bne @poly
@big:   jsr FMOVE
        ldx #<kMinusOne
        ldy #>kMinusOne
        jsr FLD0R
        jsr FDIV                        ; -1/a
        lda #<kQuarter
        bne @poly
@below1:
        cmp #$3F
        bcc @small                      ; below 0.01
        lda FR0+1
        cmp #$40
        bcs @mid
@small: lda #0
@poly:  pha
        lda #7
        ldx #<kAtnPoly
        jsr OddPoly
        pla
        beq @unit
        jsr AddConst
@unit:  jsr TurnUnit
        jsr FDIV
        jmp PutSign

; FR1 := the angle unit in turns: 1 / (2 pi), or 1 / 360 after DEG.
TurnUnit:
        ldx #<kInvTurnRad
        lda DEGFLG
        beq @r
        ldx #<kInvTurnDeg
@r:     ldy #>kInvTurnRad
        jmp FLD1R

; FR0 := FR0 + the constant at A (low; on the page of kQuarter).
AddConst:
        tax
        ldy #>kQuarter
        jsr FLD1R
        jmp FADD

; FR1 := -1.
MinusOneFR1:
        ldx #<kMinusOne
        ldy #>kMinusOne
        jmp FLD1R

; FR0 := t P(t^2) for t in FR0 and the polynomial of A coefficients at X (low; on the page of
; kSinPoly), the highest power first.
OddPoly:
        sta CNT
        stx CNT+1
        jsr PushValue
        jsr FMOVE
        jsr FMUL                        ; t^2
        lda CNT
        ldx CNT+1
        ldy #>kSinPoly
        jsr PLYEVL
        jsr FMOVE
        jsr PopValue
        jmp FMUL

.assert >kInvTurnRad = >kInvTurnDeg, error, "the two turns share a page"
.assert >kQuarter = >kEighth && >kQuarter = >kMinusOne, error, "AddConst's constants share a page"
.assert >kSinPoly = >kAtnPoly, error, "the polynomials share a page"
kInvTurnRad:
        .byte $3F, $15, $91, $54, $94, $31      ; 1 / (2 pi)
kInvTurnDeg:
        .byte $3E, $27, $77, $77, $77, $78      ; 1 / 360
kQuarter:
        .byte $3F, $25, $00, $00, $00, $00
kEighth:
        .byte $3F, $12, $50, $00, $00, $00
; sin(2 pi t) / t as a polynomial in t^2 for |t| <= 1/4, the highest power first (fitted to the
; relative error at Chebyshev points, rounded to ten digits; trigpoly.py sin).
kSinPoly:
        .byte $C0, $14, $38, $12, $20, $71      ; -14.38122071
        .byte $40, $42, $00, $77, $69, $97      ; 42.00776997
        .byte $C0, $76, $70, $41, $68, $72      ; -76.70416872
        .byte $40, $81, $60, $52, $23, $65      ; 81.60522365
        .byte $C0, $41, $34, $17, $02, $10      ; -41.34170210
        .byte $40, $06, $28, $31, $85, $31      ; 6.28318531
; atan(t) / (2 pi t) in t^2 for |t| <= 1/2, made the same way (trigpoly.py atn).
kAtnPoly:
        .byte $3E, $60, $93, $47, $43, $16      ; 0.006093474316
        .byte $BF, $01, $26, $51, $69, $34      ; -0.0126516934
        .byte $3F, $01, $73, $96, $26, $59      ; 0.0173962659
        .byte $BF, $02, $27, $12, $27, $65      ; -0.0227122765
        .byte $3F, $03, $18, $30, $00, $69      ; 0.0318300069
        .byte $BF, $05, $30, $51, $63, $26      ; -0.0530516326
        .byte $3F, $15, $91, $54, $94, $31      ; 0.1591549431

kMinusOne:
        .byte $C0, $01, $00, $00, $00, $00

; STICK, STRIG, PADDLE, PTRIG (n): the OS's copies of the controllers.
FnStick:
        lda #<STICK0
        bne FnPort
FnStrig:
        lda #<STRIG0
        bne FnPort
FnPaddle:
        lda #<PADDL0
        bne FnPort
FnPtrig:
        lda #<PTRIG0
FnPort: pha
        jsr IntExpr
        pla
        clc
        adc FR0
        sta PTR
        lda #>STICK0
        sta PTR+1
        jmp PeekClose

; FRE(x): the bytes free between the program and MEMTOP.
FnFre:  jsr FnArg
        lda HEAP
        sec
        sbc PEND
        sta FR0
        lda HEAP+1
        sbc PEND+1
        sta FR0+1
        jmp IFP

; USR(address [, argument ...]): calls the routine with the arguments on the stack (the first
; argument on top, each with its high byte above its low byte) and their count above them; the
; result is the integer in FR0 (low, high).
FnUsr:  jsr IntExpr
        lda FR0
        sta PTR2
        lda FR0+1
        sta PTR2+1
        lda #0
        sta CNT
@arg:   jsr SkipSpaces
        cmp #','
        bne @call
        inc TIX
        jsr IntExpr
        jsr PushValue                   ; kept in order on the argument stack
        inc CNT
        bne @arg
@call:  jsr ExpectClose
        lda #>(@back - 1)
        pha
        lda #<(@back - 1)
        pha
        ldx CNT                         ; the arguments, the last pushed first
@push:  dex
        bmi @count
        txa
        pha
        jsr PopValue
        pla
        tax
        lda FR0
        pha
        lda FR0+1
        pha
        jmp @push
@count: lda CNT
        pha
        jmp (PTR2)
@back:  jmp IFP

; RND: ten random digits below 1.
FnRnd:  jsr FnArg
        lda #$3F
        sta FR0
        ldx #5
@d:     lda RANDOM                      ; a byte that is two decimal digits
        cmp #$A0
        bcs @d
        tay
        and #$0F
        cmp #10
        bcs @d
        tya
        sta FR0,x
        dex
        bne @d
        jmp NORMALIZE

; A number at TXT + TIX into FR0.
Number: lda TXT
        sta INBUFF
        lda TXT+1
        sta INBUFF+1
        lda TIX
        sta CIX
        jsr AFP
        jcs SyntaxError
        lda CIX
        sta TIX
        rts

; The number or array element named at TXT + TIX: PTR := its address, TMP := the variable's
; number; carry set when there is none.
VarAddr:
        jsr ScanName
        bcs @r
        cpx #1
        beq @r                          ; (carry set: a string)
        jsr FindVar
        cpx #2
        bne @n
        jsr ArrayElement
@n:     clc
@r:     rts

PushValue:
        ldx ASP
        cpx #ASTACKSIZE
        bcs StackFull
        ldy #0
@l:     lda FR0,y
        sta ASTACK,x
        inx
        iny
        cpy #6
        bne @l
        stx ASP
        rts

; Error 10: expressions, FOR and GOSUB nested too deep.
StackFull:
        lda #10
        jmp Error

PopValue:
        lda ASP
        sec
        sbc #6
        sta ASP
        tax
        ldy #>ASTACK
        jmp FLD0R

; ---- scanning ---------------------------------------------------------------------------------

; A := the first non-blank character from TIX on (TIX moves to it).
SkipSpaces:
        ldy TIX
@l:     lda (TXT),y
        cmp #' '
        bne @r
        iny
        bne @l
@r:     sty TIX
        rts

; Carry clear when A is a digit.
IsDigit:
        cmp #'0'
        bcc @no
        cmp #'9'+1
        rts
@no:    sec
        rts

; The character in A must come next (blanks before it allowed); else error 1 (syntax).
ExpectClose:
        lda #')'
        .byte $2C                       ; (BIT abs: skips the next load)
ExpectComma:
        lda #','
        .byte $2C
ExpectEquals:
        lda #'='
ExpectChar:
        sta TMP
        jsr SkipSpaces
        cmp TMP
        bne SyntaxError
        inc TIX
        rts

; The word after the JSR (ended by a zero byte) must come next.
ExpectWord:
        pla
        sta PTR2
        pla
        sta PTR2+1
        jsr SkipSpaces
@l:     inc PTR2
        bne @g
        inc PTR2+1
@g:     ldy #0
        lda (PTR2),y
        beq @done
        ldy TIX
        cmp (TXT),y
        bne SyntaxError
        inc TIX
        bne @l
@done:  lda PTR2+1
        pha
        lda PTR2
        pha
        rts

SyntaxError:
        lda #1
        jmp Error

; ---- errors -----------------------------------------------------------------------------------

; Error A: "ERROR- n" and the line, then READY.
Error:  sta ERRSAVE
        ldx TRAPLN+1
        bmi @show
        lda TRAPLN
        sta LINENO
        stx LINENO+1
        lda #$80
        sta TRAPLN+1
        ldx #$FF
        txs
        lda #0
        sta ASP
        jmp GotoLine
@show:  pha
        jsr KeepContLine
        jsr EndRedirect
        jsr NewLineIfNeeded
        lda #<kError
        ldy #>kError
        jsr PrintString
        pla
        ldy #0
        jsr PrintInt
        jsr AtLine
        lda #0
        sta CSP
        sta CURL+1
        jmp Ready

; " AT LINE n" for a line of the program, then the end of the line.
AtLine: lda CURL+1
        beq @nl
        lda #<kAtLine
        ldy #>kAtLine
        jsr PrintString
        ldy #0
        lda (CURL),y
        pha
        iny
        lda (CURL),y
        tay
        pla
        jsr PrintInt
@nl:    jmp NewLine

kReady: .byte "READY", EOL, 0
kStopped:
        .byte "STOPPED", 0
kError: .byte "ERROR- ", 0
kAtLine:
        .byte " AT LINE ", 0

.include "basicfile.inc"
.include "basicstr.inc"

.segment "HEADER"
        .word Start             ; $BFFA: run address
        .byte $00               ; $BFFC: a cartridge is present
        .byte $05               ; $BFFD: boot the disk, then run
        .word Init              ; $BFFE: initialisation
