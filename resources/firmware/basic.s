; Quelvan 8K BASIC: an 8 KB cartridge at $A000-$BFFF. Lines are typed through the screen editor
; (IOCB 0); each is turned into tokens and checked as it comes in: a line with a number goes
; into the program, any other runs at once. All arithmetic goes through the floating-point
; package of the operating system.
;
; Memory from MEMLO up holds the program as its files keep it, each part starting at a pointer
; of the block LOMEM-TOPRS: a 256-byte buffer for the line being tokenised (LOMEM), the variable
; names (VNTP; VNTD at their closing zero), their values (VVTP: eight bytes a variable), the lines
; (STMTAB), which end with line 32768 (END), the memory of strings and arrays (STARP) and the
; stack of FOR and GOSUB (RUNSTK up to TOPRS, which APPMHI follows).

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
NORMALIZE = $DC00
PLYEVL  = $DD40
REDRNG  = $DE95
FLD0R   = $DD89
FLD1R   = $DD98
FST0R   = $DDA7
FMOVE   = $DDB6
EXP     = $DDC0
EXP10   = $DDCC
LOG     = $DECD
LOG10   = $DED1
FR0     = $D4
FR1     = $E0
CIX     = $F2
INBUFF  = $F3
CIOV    = $E456
ICAX3   = ICAX2 + 1             ; NOTE and POINT: sector (2) and byte
ICAX4   = ICAX2 + 2
ICAX5   = ICAX2 + 3
BLKBDV  = $E471
RANDOM  = $D20A

; Zero page. The block LOMEM-TOPRS moves with the memory (Expand).
LOMEM   = $80                   ; the tokenising buffer (2)
VNTP    = $82                   ; names (2)
VNTD    = $84                   ; their closing zero (2)
VVTP    = $86                   ; values (2)
STMTAB  = $88                   ; lines (2)
ENDLN   = $8A                   ; line 32768 after them (2)
STARP   = $8C                   ; strings and arrays (2)
RUNSTK  = $8E                   ; FOR and GOSUB frames (2)
TOPRS   = $90                   ; their end (2)
TIX     = $92                   ; index into the line running
BTMP    = $93
LINENO  = $94                   ; (2)
PTR     = $96                   ; work pointers (2 each)
PTR2    = $98
CNT     = $9A                   ; (2)
TMP     = $9C
ASP     = $9D                   ; argument stack index
COLUMN  = $9E                   ; characters since the last EOL
DEST    = $A0                   ; the number a statement sets (2)
COLORV  = $A2                   ; the COLOR value
TRAPLN  = $A3                   ; TRAP line (2); bit 15 set: none
OUTIOCB = $A5                   ; output IOCB x 16: 0, or 7 for LIST "dev:file"
INIOCB  = $A6                   ; line input IOCB x 16: 0, or 7 for ENTER "dev:file"
REDIR7  = $A7                   ; not 0 while LIST, ENTER or LPRINT has IOCB 7 open
DEGFLG  = $A8                   ; not 0: angles in degrees
TRIGC   = $A9                   ; SIN $80 (keeps the sign), COS 0
SADR    = $AA                   ; a string value: its text (2)
STRLN   = $AC                   ; and its length (2)
SUB1    = $AE                   ; subscripts (2 each)
SUB2    = $B0
STRSEL  = $B2                   ; STR$ and CHR$: which of their two buffers comes next
SUBJ    = $B3                   ; a string's part has its end given
OUTX    = $B4                   ; the tokenised line's length so far
STMTST  = $B5                   ; the place of its statement's offset byte
NVARS   = $B6                   ; variables named
FRAME   = $B7                   ; the frame being looked at (2)
TOKSP   = FRAME                 ; tokenising: the stack to go back to after a syntax error
TXTST   = FRAME + 1             ; and where the statements' text starts
MVS     = SADR                  ; Expand: the bytes' first place
CONTLN  = $BA                   ; the line that stopped; CONT goes on after it (2)
NLEN    = $BC                   ; a name's length with its "$" or "("
NKIND   = $BD                   ; and its kind: 0 number, 1 string, 2 array
WORK    = $BE                   ; (2)
TBL     = $C0                   ; a name table being searched (2)
LTIX    = $C2                   ; TblMatch's place in the text
LASTCH  = LTIX                  ; the last character put out
ERRSAVE = $C3                   ; the last error number
DLINE   = $C4                   ; READ: the line to take DATA from (2)
DIX     = $C6                   ; and the place of its next item (0: look for DATA)
CURLN   = $C7                   ; the line running (2)
NXTST   = $C9                   ; where its next statement starts
EDITGEN = $CA                   ; counts the changes of the lines' places

LINEBUF = $0480                 ; the typed line (128 bytes)
ASTACK  = $0500                 ; argument stack: six bytes an entry
ASTACKSIZE = 20 * 6
STRBUFS = $05C0                 ; two 16-byte buffers for STR$ and CHR$ (below the math pack's)
STACKLOW = $50                  ; expressions nested deeper than this stack depth: error 10

; Frames on the stack from RUNSTK up, 19 bytes each: a FOR's limit (6) and step (6) (unused in
; a GOSUB's), the line's number and place, the offset of the statement after the FOR or GOSUB,
; EDITGEN then, and the type: FOR's variable (0-127) or GOSUB ($80).
FR_LINE = 12
FR_ADDR = 14
FR_NEXT = 16
FR_GEN  = 17
FR_TYPE = 18
FR_SIZE = 19
FT_GOSUB = $80

; Tokens.
TK_REM   = $00
TK_DATA  = $01
TK_INPUT = $02
TK_LET   = $06
TK_IF    = $07
TK_FOR   = $08
TK_GOTO  = $0A
TK_GOSUB = $0C
TK_DIM   = $14
TK_END   = $15
TK_PRINT = $20
TK_ILET  = $36                  ; assignment without LET
TK_ERROR = $37                  ; a line that did not make sense when it came in
TK_STMTS = $38

TK_HEX   = $0D                  ; a number (shown in decimal)
TK_NUM   = $0E
TK_STR   = $0F
TK_COMMA = $12
TK_COLON = $14
TK_SEMI  = $15
TK_EOL   = $16
TK_OGOTO = $17
TK_OGOSUB = $18
TK_TO    = $19
TK_STEP  = $1A
TK_THEN  = $1B
TK_HASH  = $1C
TK_LE    = $1D
TK_EQ    = $22
TK_POW   = $23
TK_PLUS  = $25
TK_MINUS = $26
TK_NOT   = $28
TK_OR    = $29
TK_AND   = $2A
TK_LPAR  = $2B
TK_RPAR  = $2C
TK_ASSIGN = $2D
TK_SASSIGN = $2E
TK_SLE   = $2F                  ; the comparisons of strings
TK_UPLUS = $35
TK_UMINUS = $36
TK_SLPAR = $37                  ; a string's part
TK_ALPAR = $38                  ; an array's element (DIM: + 1)
TK_FLPAR = $3A                  ; a function's
TK_DSLPAR = $3B                 ; DIM of a string
TK_ACOMMA = $3C
TK_FN    = $3D                  ; the first function (STR$, then CHR$)
TK_USR   = $3F
TK_FNEND = $55

.segment "IDTEXT"
        .byte "Quelvan 8K BASIC ", BASIC_VERSION, 0

.segment "CODE"

; Constants of SIN, COS and ATN (at the start, which keeps each group in its page).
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


Init:   rts

Start:  cld
        lda #0
        sta OUTIOCB
        sta INIOCB
        sta REDIR7
        sta DEGFLG
        jsr New
Ready:  ldx #$FF
        txs
        jsr NewLineIfNeeded
        lda #<kReady
        ldy #>kReady
        jsr PrintString
Main:   ldx #$FF                        ; a record from IOCB 0 (or ENTER's file)
        txs
        ldx INIOCB
        lda #127
        ldy #>LINEBUF
        jsr GetRecord
        lda #0
        sta COLUMN
        tya
        bpl @tok
        lda INIOCB                      ; ENTER ends at the end of its file
        beq @tok
        jsr EndRedirect
        jmp Ready
@tok:   jsr Tokenise                    ; LINENO bit 15: a line to run now
        bcs Main                        ; nothing in it
        inc EDITGEN                     ; (the typed line's last frames are gone)
        ldy #4
        lda (LOMEM),y
        cmp #TK_ERROR
        bne @ok
        lda LOMEM                       ; a line that makes no sense: shown, and kept when
        sta PTR                         ; numbered
        lda LOMEM+1
        sta PTR+1
        jsr NewLineIfNeeded
        jsr ListLine
        bit LINENO+1
        jmi Ready
@ok:    bit LINENO+1
        bmi @now
; The tokenised line in the buffer into the program under its number (LINENO), in place of a
; line of that number; a line of a number alone deletes it.
        inc EDITGEN
        jsr RestoreFirst                ; (READ starts over: the lines move)
        jsr FindLine                    ; PTR: the line or where it goes; C set when found
        lda PTR
        sta WORK
        lda PTR+1
        sta WORK+1
        lda #0
        sta CNT+1
        bcc @ins
        ldy #2                          ; the old line goes
        lda (PTR),y
        sta CNT
        ldx #ENDLN
        jsr Contract
@ins:   ldy #2
        lda (LOMEM),y
        beq Main                        ; a number alone
        sta CNT
        ldx #ENDLN
        jsr Expand
        ldy CNT
@cp:    dey
        lda (LOMEM),y
        sta (WORK),y
        tya
        bne @cp
        jmp Main

@now:   lda #3                          ; (Tokenise left CURLN at the line)
        sta NXTST
        jmp RunLoop

; ---- input and output -----------------------------------------------------------------------

; A record of at most A bytes from IOCB X into page Y + $80 (LINEBUF, LBUFF).
.assert CURLN + 2 = NXTST && NXTST + 1 = EDITGEN, error, "a frame keeps these three in a row"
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

NewLine:
        lda #EOL
; Puts A to the output IOCB (0, or 7 while LIST writes a file) and counts the column.
PutChar:
        sta LASTCH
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

NewLineIfNeeded:
        lda COLUMN
        bne NewLine
        rts

PutSpace:
        lda #' '
        bne PutChar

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

; No program, no variables: the parts follow the tokenising buffer, the lines only line 32768.
New:    lda #$80
        sta TRAPLN+1
        sta CONTLN+1
        lda MEMLO
        sta LOMEM
        sta CURLN                       ; (nothing runs on)
        ldx MEMLO+1
        stx LOMEM+1
        stx CURLN+1
        inx
        sta VNTP
        stx VNTP+1
        sta VNTD
        stx VNTD+1
        ldy #0
        sty NVARS
        tya
        sta (VNTD),y
        inc EDITGEN
        jsr VvtpAfterVntd
        lda VVTP
        ldx VVTP+1
        sta STMTAB
        stx STMTAB+1
        sta ENDLN
        stx ENDLN+1
; Line 32768 at ENDLN, STARP after it; no strings, arrays or frames; READ from the first line.
EndLineAt:
        ldy #5
@end:   lda kEndLine,y
        sta (ENDLN),y
        dey
        bpl @end
        lda ENDLN
        clc
        adc #6
        sta STARP
        lda ENDLN+1
        adc #0
        sta STARP+1
        jsr RestoreFirst
; The strings, arrays and frames gone.
ClearMemory:
        lda STARP
        ldx STARP+1
        sta RUNSTK
        stx RUNSTK+1
        sta TOPRS
        stx TOPRS+1
; APPMHI := TOPRS.
SetAppmhi:
        lda TOPRS
        sta APPMHI
        lda TOPRS+1
        sta APPMHI+1
        rts

; VVTP := VNTD + 1.
VvtpAfterVntd:
        clc
        lda VNTD
        adc #1
        sta VVTP
        lda VNTD+1
        adc #0
        sta VVTP+1
        rts

; The line after the program: 32768 END.
kEndLine:
        .byte $00, $80, 6, 6, TK_END, TK_EOL

; Error 2: the memory is full.
MemFull:
        lda #2
        jmp Error

; Makes room for CNT bytes at WORK: the memory from there up to TOPRS moves up, and so do the
; pointers from zero page X to TOPRS. Error 2 when it would reach MEMTOP.
Expand: clc
        lda TOPRS
        adc CNT
        tay
        lda TOPRS+1
        adc CNT+1
        bcs MemFull
        cpy MEMTOP
        sbc MEMTOP+1
        bcs MemFull
        lda WORK
        sta SADR
        clc
        adc CNT
        sta PTR2
        lda WORK+1
        sta SADR+1
        adc CNT+1
        sta PTR2+1
        txa
        pha
        jsr BlockLen
        ldx STRLN+1
        clc
        txa
        adc SADR+1
        sta SADR+1
        txa
        clc
        adc PTR2+1
        sta PTR2+1
        ldy STRLN
        beq @page
@t:     dey
        lda (SADR),y
        sta (PTR2),y
        tya
        bne @t
@page:  dex
        bmi @moved
        dec SADR+1
        dec PTR2+1
@b:     dey
        lda (SADR),y
        sta (PTR2),y
        tya
        bne @b
        beq @page
@moved: pla
        tax
        clc
        bcc Adjust
; Takes the CNT bytes at WORK out: the memory above them moves down, and so do the pointers
; from zero page X to TOPRS.
Contract:
        lda WORK
        sta PTR2
        clc
        adc CNT
        sta SADR
        lda WORK+1
        sta PTR2+1
        adc CNT+1
        sta SADR+1
        txa
        pha
        jsr BlockLen
        jsr CopyFwd
        pla
        tax
        sec
; The pointers from X on: + CNT (carry clear) or - CNT (carry set).
Adjust: php
@p:     plp
        php
        lda 0,x
        bcs @sub
        adc CNT
        sta 0,x
        lda 1,x
        adc CNT+1
        jmp @st
@sub:   sbc CNT
        sta 0,x
        lda 1,x
        sbc CNT+1
@st:    sta 1,x
        inx
        inx
        cpx #TOPRS + 2
        bcc @p
        plp
        jmp SetAppmhi

; STRLN := TOPRS - SADR.
BlockLen:
        sec
        lda TOPRS
        sbc SADR
        sta STRLN
        lda TOPRS+1
        sbc SADR+1
        sta STRLN+1
        rts


; PTR := the first line whose number is LINENO or more; carry set when it is LINENO. The search
; starts at the running line when the number lies beyond it.
FindLine:
        ldx STMTAB+1
        ldy #1
        lda (CURLN),y
        cmp LINENO+1
        bcc @cur
        bne @start
        dey
        lda (CURLN),y
        cmp LINENO
        bcs @start
@cur:   lda CURLN                      ; (the typed line's number is 32768: never below)
        ldx CURLN+1
        .byte $2C                       ; (BIT abs: skips the next load)
@start: lda STMTAB
        sta PTR
        stx PTR+1
@l:     ldy #1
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
@found: rts
@next:  jsr NextLine
        jmp @l

; PTR := the line after it.
NextLine:
        ldy #2
        lda (PTR),y
        clc
        adc PTR
        sta PTR
        bcc @r
        inc PTR+1
@r:     rts

; ---- running ----------------------------------------------------------------------------------

; Runs from the line at A (low) / Y (high), the statement at offset X on.
RunAt:  sta CURLN
        sty CURLN+1
        stx NXTST
; Runs the statements from NXTST on, then the lines that follow.
RunLoop:
        ldx #$FF
        txs
        inx
        stx ASP
@stmt:  ldy NXTST
        tya
        ldy #2
        cmp (CURLN),y
        bcs @eol
        tay
        lda (CURLN),y
        sta NXTST
        iny
        sty TIX
        cmp TIX                         ; (the next statement lies beyond its token)
        bcc @bad
        beq @bad
        lda (CURLN),y
        iny
        sty TIX
        cmp #TK_STMTS
        bcs @bad
        jsr @go
        jmp @stmt
@bad:   jmp DoGarbage
@go:    asl a
        tax
        lda kStmtHandlers+1,x
        pha
        lda kStmtHandlers,x
        pha
        rts
@eol:   ldy #1
        lda (CURLN),y
        bmi @done                       ; the typed line
        iny
        lda (CURLN),y
        clc
        adc CURLN
        sta CURLN
        bcc @n
        inc CURLN+1
@n:     lda #3
        sta NXTST
        bne @stmt
@done:  jmp Ready

; The handlers - 1 of the statements in token order.
kStmtHandlers:
        .word DoRem-1, DoRem-1, DoInput-1, DoColor-1, DoList-1, DoEnter-1, DoLet-1, DoIf-1
        .word DoFor-1, DoNext-1, DoGoto-1, DoGoto-1, DoGosub-1, DoTrap-1, DoBye-1, DoCont-1
        .word DoDim-1, DoClose-1, DoClr-1, DoDeg-1, DoDim-1, DoEnd-1, DoNew-1, DoOpen-1
        .word DoLoad-1, DoSave-1, DoStatus-1, DoNote-1, DoPoint-1, DoXio-1, DoOn-1, DoPoke-1
        .word DoPrint-1, DoRad-1, DoRead-1, DoRestore-1, DoReturn-1, DoRun-1, DoStop-1, DoPop-1
        .word DoPrint-1, DoGet-1, DoPut-1, DoGraphics-1, DoPlot-1, DoPosition-1, DoDos-1, DoDrawto-1
        .word DoSetcolor-1, DoLocate-1, DoSound-1, DoLprint-1, DoCsave-1, DoCload-1, DoLet-1, DoGarbage-1
.assert * - kStmtHandlers = 2 * TK_STMTS, error, "a handler for each statement"

; The handlers - 1 of the functions in token order, STR$ first.
kFnHandlers:
        .word FnStr-1, FnChr-1, FnUsr-1, FnAsc-1, FnVal-1, FnLen-1, FnAdr-1, FnAtn-1
        .word FnCos-1, FnPeek-1, FnSin-1, FnRnd-1, FnFre-1, FnExp-1, FnLog-1, FnClog-1
        .word FnSqr-1, FnSgn-1, FnAbs-1, FnInt-1, FnPaddle-1, FnStick-1, FnPtrig-1, FnStrig-1
.assert * - kFnHandlers = 2 * (TK_FNEND - TK_FN), error, "a handler for each function"

; Goes to function A's handler (A: the token) past its "(".
FnDispatch:
        inc TIX
        asl a
        tax
        lda kFnHandlers - 2 * TK_FN + 1,x
        pha
        lda kFnHandlers - 2 * TK_FN,x
        pha
        rts

; BYE: the OS's own screen (its blackboard vector); DOS: through DOSVEC.
DoBye:  jmp BLKBDV
DoDos:  jmp (DOSVEC)

; A line that did not make sense when it came in.
DoGarbage:
        lda #17
        jmp Error

; REM, DATA: nothing to do.
DoRem:  rts

DoNew:  jsr New
        jmp Ready

; STOP: END with "STOPPED" and the line shown.
DoStop: jsr NewLineIfNeeded
        lda #<kStopped
        ldy #>kStopped
        jsr PrintString
        jsr AtLine
DoEnd:  jsr KeepContLine
        jmp Ready

; CONT goes on after the running line (none for the typed line).
KeepContLine:
        jsr InBuffer
        beq @r
        ldy #0
        lda (CURLN),y
        sta CONTLN
        iny
        lda (CURLN),y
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


; DEG, RAD: angles of SIN, COS and ATN in degrees or radians.
DoDeg:  lda #1
        .byte $2C                       ; (BIT abs: skips the next load)
DoRad:  lda #0
        sta DEGFLG
        rts

; [LET] v = expression
DoLet:  ldy TIX
        lda (CURLN),y
        inc TIX
        jsr VarEntry
        ldy #0
        lda (PTR),y
        jmi DoLetStr
        jsr NumVarEntry
        inc TIX                         ; "="
        jsr Expr
        jmp StoreDest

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

; A := the token at TIX (GetTok: TIX moves past it).
GetTok: ldy TIX
        inc TIX
        .byte $2C                       ; (BIT abs: skips the next load)
PeekTok:
        ldy TIX
        lda (CURLN),y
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
        inc TIX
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
        lda #3
        jmp ChannelCommand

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

; CLR: the variables zero, strings and arrays undimensioned, FOR and GOSUB forgotten.
DoClr:  jsr ClearVars
        jmp ClearMemory

; ON n GOTO / GOSUB line, line ...: the n-th line, or on when there is none.
DoOn:   jsr IntExpr
        sta CNT
        tya
        jne ValueError
        jsr GetTok
        pha                             ; GOTO or GOSUB
@l:     jsr IntExpr
        dec CNT
        beq @this
        jsr AtEnd
        bcc @l
        pla
        rts
@this:  sta LINENO
        sty LINENO+1
        pla
        cmp #TK_OGOTO
        beq GotoLine
        bne GosubLine

; Carry set when TIX is at the statement's last token (its ":" or EOL); else TIX moves past
; the comma there.
AtEnd:  jsr AtEnd0
        bcs @r
        sty TIX
@r:     rts

; TRAP line: errors go there (once); a line above 32767 turns it off.
DoTrap: jsr IntExpr
        sta TRAPLN
        sty TRAPLN+1
        rts

DoGosub:
        jsr LineExpr
GosubLine:
        lda #FT_GOSUB
        jsr PushFrame
        jmp GotoLine
DoGoto: jsr LineExpr
; To line LINENO.
GotoLine:
        jsr FindLine
        bcs RunFrom
        lda #12
        jmp Error

; LINENO := an expression.
LineExpr:
        jsr IntExpr
        sta LINENO
        sty LINENO+1
        rts

; Goes on with the line at PTR.
RunFrom:
        lda PTR
        ldy PTR+1
        ldx #3
; The run goes on at the line at A (low) / Y (high), statement offset X.
GoOnAt: sta CURLN
        sty CURLN+1
        stx NXTST
        rts

; IF expression THEN line number or statements
DoIf:   jsr Expr
        inc TIX                         ; THEN
        lda FR0
        beq @false
        lda TIX
        cmp NXTST
        bcc DoGoto                      ; a line number follows
        rts                             ; statements follow
@false: ldy #2                          ; on with the next line
        lda (CURLN),y
        sta NXTST
        rts

DoReturn:
@l:     jsr TopFrame
        bcs @ok
        lda #16
        jmp Error
@ok:    ldy #FR_TYPE
        lda (FRAME),y
        pha
        jsr DropFrame
        pla
        bpl @l                          ; a FOR's frame goes too
; Goes on after the statement kept in the frame at FRAME (still there): at the line's place
; when no line moved since, else at the line of its number (error 15 when it has gone).
ResumeFrame:
        ldy #FR_GEN
        lda (FRAME),y
        cmp EDITGEN
        beq @fast
        ldy #FR_LINE+1
        lda (FRAME),y
        bmi @gone                       ; the typed line
        sta LINENO+1
        dey
        lda (FRAME),y
        sta LINENO
        jsr FindLine
        bcc @gone
        ldy #FR_NEXT
        lda (FRAME),y
        tax
        lda PTR
        ldy PTR+1
        jmp GoOnAt
@gone:  lda #15
        jmp Error
@fast:  ldy #FR_NEXT                    ; the line's place, NXTST
        ldx #2
@r:     lda (FRAME),y
        sta CURLN,x
        dey
        dex
        bpl @r
        rts

; FRAME := the top frame; carry clear when there is none.
TopFrame:
        lda TOPRS
        sta FRAME
        lda TOPRS+1
        sta FRAME+1
; FRAME := the frame below it; carry clear when there is none (below RUNSTK).
FrameBelow:
        lda FRAME
        sec
        sbc #FR_SIZE
        sta FRAME
        tax
        lda FRAME+1
        sbc #0
        sta FRAME+1
        cpx RUNSTK
        sbc RUNSTK+1
        rts

; POP: the last FOR or GOSUB forgotten.
DoPop:  jsr TopFrame
        bcc DropR
; The frame at FRAME goes (with what lies above it).
DropFrame:
        lda FRAME
        sta TOPRS
        lda FRAME+1
        sta TOPRS+1
DropR:  rts

; A frame of type A at FRAME keeping the place after the statement (the line, its place, NXTST
; and EDITGEN); error 2 when it does not fit below MEMTOP.
PushFrame:
        pha
        lda TOPRS
        sta FRAME
        clc
        adc #FR_SIZE
        tax
        lda TOPRS+1
        sta FRAME+1
        adc #0
        tay
        cpx MEMTOP
        sbc MEMTOP+1
        jcs MemFull
        stx TOPRS
        sty TOPRS+1
        ldy #FR_TYPE
        pla
        sta (FRAME),y
        ldx #3                          ; the line's place, NXTST, EDITGEN
@h:     dey
        lda CURLN,x
        sta (FRAME),y
        dex
        bpl @h
        ldy #1
        lda (CURLN),y
        ldy #FR_LINE+1
        sta (FRAME),y
        ldy #0
        lda (CURLN),y
        ldy #FR_LINE
        sta (FRAME),y
        rts

; FOR v = a TO b [STEP c]: a FOR of the same variable on the stack goes first, with what lies
; above it.
DoFor:  jsr NumVarAddr                  ; TMP: the variable's number
        lda TMP
        pha
        inc TIX                         ; "="
        jsr Expr
        jsr StoreDest
        inc TIX                         ; TO
        jsr Expr
        jsr PushValue                   ; the limit
        jsr PeekTok
        cmp #TK_STEP
        bne @one
        inc TIX
        jsr Expr
        jmp @frame
@one:   jsr LoadOne
@frame: pla
        sta CNT                         ; the variable
        jsr TopFrame
@old:   bcc @new
        ldy #FR_TYPE
        lda (FRAME),y
        cmp CNT
        beq @drop
        jsr FrameBelow
        jmp @old
@drop:  jsr DropFrame
@new:   lda CNT
        jsr PushFrame
        ldy #11                         ; the step above the limit
@s:     lda FR0-6,y
        sta (FRAME),y
        dey
        cpy #6
        bcs @s
        jsr PopValue
        ldy #5
@lim:   lda FR0,y
        sta (FRAME),y
        dey
        bpl @lim
        rts

; NEXT v: adds the step; loops while the variable has not passed the limit.
DoNext: jsr NumVarAddr
@find:  jsr TopFrame
        bcs @ok
        lda #13
        jmp Error
@ok:    ldy #FR_TYPE
        lda (FRAME),y
        cmp TMP
        beq @this
        jsr DropFrame
        jmp @find
@this:  ldx DEST
        ldy DEST+1
        jsr FLD0R
        lda FRAME                       ; the step
        clc
        adc #6
        tax
        lda FRAME+1
        adc #0
        tay
        jsr FLD1R
        jsr FADD
        jsr CheckFP
        jsr StoreDest
        lda FR1                         ; the step's sign
        pha
        ldx FRAME
        ldy FRAME+1
        jsr FLD1R                       ; the limit
        jsr Compare                     ; variable against limit
        sta TMP
        pla
        bmi @down
        lda #3                          ; on while at most the limit
        .byte $2C                       ; (BIT abs: skips the next load)
@down:  lda #5                          ; (a step below 0: at least)
        and TMP
        bne @loop
        jmp DropFrame
@loop:  jmp ResumeFrame

; A := the comparison of FR0 with FR1: 1 equal, 2 less, 4 greater.
Compare:
        lda FR0
        eor FR1
        bmi @signs
        ldx #0
@l:     lda FR0,x
        cmp FR1,x
        bne @ne
        inx
        cpx #6
        bne @l
        lda #1
        rts
@ne:    ror a                           ; bit 7: FR0's magnitude above
        eor FR0                         ; a negative one turns it round
        bmi @gt
@lt:    lda #2
        rts
@signs: lda FR0
        bmi @lt
@gt:    lda #4
        rts

; LIST [file]: the program as text (to the file). (Line numbers after it are read as Atari
; BASIC writes them, and the whole program is listed.)
DoList: jsr IsStringNext
        bne @go
        lda #8
        jsr OpenFileArg
        jsr OutputTo7
@go:    jsr NewLineIfNeeded
        lda STMTAB
        sta PTR
        lda STMTAB+1
        sta PTR+1
@l:     ldy #1                          ; up to line 32768
        lda (PTR),y
        bmi @done
        jsr ListLine
        jsr NextLine
        jmp @l
@done:  jsr EndRedirect
        jmp StatusCheck

; Carry set when TIX is at the statement's end (no operands left); Y := TIX + 1.
AtEnd0: ldy TIX
        iny
        cpy NXTST
        rts

; RUN, or RUN "dev:file": the program loaded first.
DoRun:  jsr AtEnd0
        bcs @mem
        jsr LoadProgram
@mem:   jsr DoClr
        lda #$80
        sta TRAPLN+1
        lda STMTAB
        ldy STMTAB+1
        ldx #3
        jmp RunAt

; ---- expressions --------------------------------------------------------------------------

; Operator precedence from "<=" on (0: not an operator between two values).
kPrec:  .byte 4, 4, 4, 4, 4, 4          ; comparisons
        .byte 7, 6, 5, 5, 6             ; ^ * + - /
        .byte 0, 1, 2                   ; (NOT) OR AND
PREC_NOT = 3

; The expression at TIX: its value in FR0.
Expr:   lda #0
; The expression of operators above precedence A.
ExprAbove:
        pha
        tsx
        cpx #STACKLOW
        bcc StackFull
        jsr Operand
@loop:  jsr PeekTok
        sec
        sbc #TK_LE
        cmp #TK_LPAR - TK_LE
        bcs @done
        tax
        lda kPrec,x
        sta TMP
        pla
        pha
        cmp TMP
        bcs @done
        inc TIX
        txa
        pha
        lda TMP
        pha
        jsr PushValue                   ; the left value
        pla
        jsr ExprAbove
        jsr FMOVE
        jsr PopValue
        pla
        jsr @apply
        jsr CheckFP
        jmp @loop
@done:  pla
        rts
@apply: asl a
        tax
        lda kOpHandlers+1,x
        pha
        lda kOpHandlers,x
        pha
        rts

; Error 10: expressions, FOR and GOSUB nested too deep.
StackFull:
        lda #10
        jmp Error

; FR0 := FR0 op FR1 for the operators from "<=" on.
; (Each leaves the carry set for an overflow.)
kOpHandlers:
        .word OpLe-1, OpNe-1, OpGe-1, OpLt-1, OpGt-1, OpEq-1
        .word OpPow-1, FMUL-1, FADD-1, FSUB-1, FDIV-1, 0, OpOr-1, OpAnd-1

; Comparisons: the outcomes each holds true (1 equal, 2 less, 4 greater) in X.
OpLe:   ldx #3
        .byte $2C
OpNe:   ldx #6
        .byte $2C
OpGe:   ldx #5
        .byte $2C
OpLt:   ldx #2
        .byte $2C
OpGt:   ldx #4
        .byte $2C
OpEq:   ldx #1
        stx CNT
        jsr Compare
; FR0 := 1 or 0: the outcome A (Compare's) against those the comparison CNT holds true.
RelResult:
        and CNT
; FR0 := 1 when A is not 0, else 0 (carry clear).
TruthA: beq ZeroFR0
LoadOne:
        ldx #<kOne
        ldy #>kOne
        jsr FLD0R
        clc
        rts
ZeroFR0:
        jsr ZFR0
        clc
        rts

OpOr:   lda FR1
        ora FR0
        jmp TruthA
OpAnd:  lda FR1
        beq TruthA
        lda FR0
        jmp TruthA

; x^y: 0 for x = 0, 1 for y = 0; for a whole y from -99 to 99 the product of |y| x's (then 1 /
; that for y below 0); else 10^(y log10 x).
OpPow:  lda FR0
        beq @r
        lda FR1
        beq LoadOne
        and #$7F
        cmp #$40
        bne @logs
        lda FR1+2
        ora FR1+3
        ora FR1+4
        ora FR1+5
        beq @whole
@logs:  jsr PushFR1
        jsr LOG10
        jcs ValueError
        jsr PopFR1
        jsr FMUL
        jsr CheckFP
        jsr EXP10
        jmp CheckFP
@whole: lda FR1+1
        jsr BcdToBin
        sta CNT
        lda FR1
        pha                             ; y's sign
        jsr PushValue                   ; x
@mul:   dec CNT
        beq @end
        jsr TopValue
        jsr FLD1R
        jsr FMUL
        jsr CheckFP
        jmp @mul
@end:   jsr PopAddr
        pla
        bpl @r
        jsr FMOVE                       ; 1 / x^-y
        jsr LoadOne
        jmp FDIV
@r:     clc
        rts

kOne:   .byte $40, $01, $00, $00, $00, $00

; A value: a number, a variable, an array's element, a function, a value in parentheses, a
; comparison of strings, or one of these after a sign or NOT.
Operand:
        ldy TIX
        lda (CURLN),y
        iny
        sty TIX
        tax
        bpl @nv
        jsr VarEntry                    ; a variable
        ldy #0
        lda (PTR),y
        bmi @str
        asl a
        bmi @arr
        ldy #7                          ; a number: FR0 := its value
@ld:    lda (PTR),y
        sta FR0-2,y
        dey
        cpy #2
        bcs @ld
        rts
@arr:   jsr ArrayElement
        ldx PTR
        ldy PTR+1
        jmp FLD0R
@nv:    cmp #TK_NUM
        beq @num
        cmp #TK_HEX
        beq @num
        cmp #TK_LPAR
        beq @par
        cmp #TK_UMINUS
        beq @neg
        cmp #TK_UPLUS
        beq Operand
        cmp #TK_NOT
        beq @not
        cmp #TK_STR
        beq @str
        cmp #TK_FN + 2
        bcs @fn
        cmp #TK_FN
        bcs @str
@bad:   jmp DoGarbage
@fn:    cmp #TK_FNEND
        bcs @bad
        jmp FnDispatch
@num:   ldx #0                          ; six bytes as they stand
@nb:    lda (CURLN),y
        sta FR0,x
        iny
        inx
        cpx #6
        bne @nb
        sty TIX
        rts
@par:   jsr Expr
        inc TIX                         ; ")"
        rts
@neg:   jsr Operand
        lda FR0
        beq @r
        eor #$80
        sta FR0
@r:     rts
@not:   lda #PREC_NOT
        jsr ExprAbove
        lda FR0
        jeq LoadOne
        jmp ZFR0
@str:   dec TIX                         ; a comparison of strings
        jmp StrRelation

CheckFP:
        bcc @r
        lda #11
        jmp Error
@r:     rts

; ---- functions: TIX is past the "("; the argument follows -----------------------------------

FnArg:  jsr Expr
        inc TIX                         ; ")"
        rts

FnPeek: jsr IntExpr
        sta PTR
        sty PTR+1
; ")", then FR0 := the byte at PTR.
PeekClose:
        inc TIX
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
        jsr LoadOne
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

; SQR: x^0.5, that is 10^(log10 x / 2).
FnSqr:  jsr FnArg
        ldx #<kHalf
        ldy #>kHalf
        jsr FLD1R
        jmp OpPow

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
@mid:   ldx #<kOne                      ; (a - 1) / (a + 1)
        ldy #>kOne
        jsr REDRNG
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

; FRE(x): the bytes free between the program's memory and MEMTOP.
FnFre:  jsr FnArg
        lda MEMTOP
        sec
        sbc TOPRS
        tax
        lda MEMTOP+1
        sbc TOPRS+1
        tay
        txa
        jmp IntAY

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
@arg:   jsr PeekTok
        cmp #TK_COMMA
        bne @call
        inc TIX
        jsr IntExpr
        jsr PushValue                   ; kept in order on the argument stack
        inc CNT
        bne @arg
@call:  inc TIX                         ; ")"
        lda #>(@back - 1)
        pha
        lda #<(@back - 1)
        pha
        ldx CNT                         ; the arguments, the last pushed first
        beq @count
        ldy ASP
@push:  tya
        sec
        sbc #6
        tay
        lda ASTACK,y
        pha
        lda ASTACK+1,y
        pha
        dex
        bne @push
        sty ASP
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

PushFR1:
        ldy #FR1
        .byte $2C                       ; (BIT abs: skips the next load)
PushValue:
        ldy #FR0
        ldx ASP
        cpx #ASTACKSIZE
        jcs StackFull
        lda #6
        sta TMP
@l:     lda 0,y
        sta ASTACK,x
        inx
        iny
        dec TMP
        bne @l
        stx ASP
        rts

PopFR1: jsr PopAddr
        jmp FLD1R
PopValue:
        jsr PopAddr
        jmp FLD0R
; X, Y := the top value's place, ASP := below it.
PopAddr:
        jsr TopValue
        stx ASP
        rts
; X (low), Y (high) := the top value's place.
TopValue:
        lda ASP
        sec
        sbc #6
        tax
        ldy #>ASTACK
        rts

; PTR := the value table's entry of the variable token A, TMP := the variable's number.
VarEntry:
        and #$7F
        cmp NVARS
        jcs DoGarbage
        sta TMP
        lda #0
        sta PTR+1
        lda TMP
        asl a
        asl a
        rol PTR+1
        asl a
        rol PTR+1
        adc VVTP                        ; (carry clear)
        sta PTR
        lda PTR+1
        adc VVTP+1
        sta PTR+1
        rts

; The number variable or array element at TIX: DEST and PTR := its value's place, TMP := the
; variable's number.
NumVarAddr:
        jsr GetTok
        jsr VarEntry
; The same for the variable's entry at PTR (TIX past its token).
NumVarEntry:
        ldy #0
        lda (PTR),y
        asl a
        bpl @num
        jsr ArrayElement
        jmp @d
@num:   clc
        lda PTR
        adc #2
        sta PTR
        bcc @d
        inc PTR+1
@d:     lda PTR
        sta DEST
        lda PTR+1
        sta DEST+1
        rts

; The variable at DEST := A, or FR0.
StoreA: jsr IntA
StoreDest:
        ldx DEST
        ldy DEST+1
        jmp FST0R

; FR0 to a 16-bit integer in FR0 (low, high), rounded half up; error 3 when it cannot be one.
; Values from 1 to 9999 are turned here (in the package's idle FRE), the rest by the package.
TIACC   = $DA
ToInt:  lda FR0
        sec
        sbc #$40
        cmp #2
        bcs @fpi
        tax                             ; digit pairs - 1
        lda #0
        sta TIACC
        sta TIACC+1
        ldy #1
@pair:  jsr @x10                        ; TIACC := TIACC x 100 + the pair
        jsr @x10
        lda FR0,y
        jsr BcdToBin
        clc
        adc TIACC
        sta TIACC
        bcc @c
        inc TIACC+1
@c:     iny
        dex
        bpl @pair
        lda FR0,y                       ; rounded by the next pair
        cmp #$50
        bcc @st
        inc TIACC
        bne @st
        inc TIACC+1
@st:    lda TIACC
        sta FR0
        lda TIACC+1
        sta FR0+1
        rts
@fpi:   jsr FPI
        jcs ValueError
        rts
; TIACC := TIACC x 10 (below 6554).
@x10:   lda TIACC
        sta TIACC+2
        lda TIACC+1
        sta TIACC+3
        asl TIACC
        rol TIACC+1
        asl TIACC
        rol TIACC+1
        lda TIACC
        clc
        adc TIACC+2
        sta TIACC
        lda TIACC+1
        adc TIACC+3
        sta TIACC+1
        asl TIACC
        rol TIACC+1
        rts

; A := the BCD digit pair A as a binary number.
BcdToBin:
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        sta BTMP
        asl a
        adc BTMP
        asl a
        sta BTMP                        ; 6 x the high digit
        pla
        sec
        sbc BTMP
        rts

; FR0 := A (0-255), or A (low) / Y (high).
IntA:   ldy #0
IntAY:  sta FR0
        sty FR0+1
        jmp IFP

; ---- errors -----------------------------------------------------------------------------------

; Error A: "ERROR- n" and the line, then READY; with TRAP set, on at its line (once).
Error:  sta ERRSAVE
        ldx #$FF
        txs
        ldx TRAPLN+1
        bmi @show
        lda TRAPLN
        sta LINENO
        stx LINENO+1
        lda #$80
        sta TRAPLN+1
        jsr GotoLine
        jmp RunLoop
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
        jmp Ready

; Z set when the running line is the one in the tokenising buffer.
InBuffer:
        lda CURLN
        cmp LOMEM
        bne @r
        lda CURLN+1
        cmp LOMEM+1
@r:     rts

; " AT LINE n" for a line of the program, then the end of the line.
AtLine: jsr InBuffer
        beq @nl
        ldy #1
        lda (CURLN),y
        pha
        dey
        lda (CURLN),y
        pha
        lda #<kAtLine
        ldy #>kAtLine
        jsr PrintString
        pla
        tax
        pla
        tay
        txa
        jsr PrintInt
@nl:    jmp NewLine

kReady: .byte "READY", EOL, 0
kStopped:
        .byte "STOPPED", 0
kError: .byte "ERROR- ", 0
kAtLine:
        .byte " AT LINE ", 0

.include "basictok.inc"
.include "basicfile.inc"
.include "basicstr.inc"

.segment "HEADER"
        .word Start             ; $BFFA: run address
        .byte $00               ; $BFFC: a cartridge is present
        .byte $05               ; $BFFD: boot the disk, then run
        .word Init              ; $BFFE: initialisation
