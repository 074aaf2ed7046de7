; The fixed part of the ROM at $E400-$E4FF: the resident handler tables, the jump block through
; which programs call the operating system, the XL extension block and the version text.
; Programs call these addresses directly, so nothing here may move.

.segment "VECTORS"
        .org $E400

; Handler tables: open, close, get byte, put byte, status and special as "routine - 1" (the
; central I/O routine calls them with an RTS trick), then JMP to the handler's initialisation.
EDITRV: HandlerTable EditorOpen, EditorClose, EditorGet, EditorPut, EditorStatus, EditorSpecial, EditorInit
SCRENV: HandlerTable ScreenOpen, ScreenClose, ScreenGet, ScreenPut, ScreenStatus, ScreenSpecial, ScreenInit
KEYBDV: HandlerTable KeyboardOpen, KeyboardClose, KeyboardGet, KeyboardPut, KeyboardStatus, KeyboardSpecial, KeyboardInit
PRINTV: HandlerTable PrinterOpen, PrinterClose, PrinterGet, PrinterPut, PrinterStatus, PrinterSpecial, PrinterInit
CASETV: HandlerTable CassetteOpen, CassetteClose, CassetteGet, CassettePut, CassetteStatus, CassetteSpecial, CassetteInit

        .assert * = $E450, error, "jump block misplaced"
DISKIV: jmp DiskInit
DSKINV: jmp DiskIO
CIOV:   jmp CIO
SIOV:   jmp SIO
SETVBV: jmp SetVBV
SYSVBV: jmp SystemVBI
XITVBV: jmp ExitVBI
SIOINV: jmp SIOInit
SENDEV: jmp SendEnable
INTINV: jmp IntInit
CIOINV: jmp CIOInit
BLKBDV: jmp Idle
WARMSV: jmp WarmStart
COLDSV: jmp ColdStart
RBLOKV: jmp CassetteReadBlock
CSOPIV: jmp CassetteOpenInput

        .assert * = $E480, error, "extension block misplaced"
.if XL
PUPDIV: jmp Reset
SLFTSV: jmp SelfTestEntry
PHENTV: jmp HandlerEnter
PHUNLV: jmp HandlerRemove
PHINIV: jmp HandlerChainInit
        .assert * = $E48F, error, "generic parallel device table misplaced"
; HATABS entries of parallel-bus devices point here; each routine passes the call to the
; selected devices in turn.
GENDEV: HandlerTable GenericOpen, GenericClose, GenericGet, GenericPut, GenericStatus, GenericSpecial, RTSVEC
.else
; The 400/800 has no extension block: part of the math pack and the idle routine's text live
; here.
        MPHoleCode
IdleText:
        .byte "QuelvanOS ", VERSION_STRING, " for 400/800", EOL
.endif
        .res $E4B0 - *, $00

        .assert * = $E4B0, error, "version text misplaced"
VersionText:
        .byte VERSION_STRING
        .res $E4C0 - *, $00

; A lone RTS at a fixed address: the default initialisation vectors point here, and callers
; that need "return to my caller" push $E4BF.
        .assert * = $E4C0, error, "RTS vector misplaced"
RTSVEC: rts
        .reloc
