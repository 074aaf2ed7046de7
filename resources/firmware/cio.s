; Central I/O: the handler table and the IOCBs are set up here; CIOV and the five resident
; handlers (screen editor, screen, keyboard, printer, cassette) answer every call with
; status 146 (function not implemented) for now.

.segment "CODE"

; The entries the system starts with, searched from the last one back by the central I/O.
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

; CIOINV: the default handler table, the rest of it empty, and every IOCB closed.
CIOInit:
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
        ldx #0
@iocb:  lda #$FF
        sta ICHID,x
        txa
        clc
        adc #16
        tax
        bpl @iocb
        rts

CIO:
EditorOpen:
EditorClose:
EditorGet:
EditorPut:
EditorStatus:
EditorSpecial:
ScreenOpen:
ScreenClose:
ScreenGet:
ScreenPut:
ScreenStatus:
ScreenSpecial:
KeyboardOpen:
KeyboardClose:
KeyboardGet:
KeyboardPut:
KeyboardStatus:
KeyboardSpecial:
PrinterOpen:
PrinterClose:
PrinterGet:
PrinterPut:
PrinterStatus:
PrinterSpecial:
CassetteOpen:
CassetteClose:
CassetteGet:
CassettePut:
CassetteStatus:
CassetteSpecial:
CassetteReadBlock:
CassetteOpenInput:
        ldy #ST_NOTIMPL
        rts

EditorInit      = RTSVEC
ScreenInit      = RTSVEC
KeyboardInit    = RTSVEC
PrinterInit     = RTSVEC
CassetteInit    = RTSVEC
