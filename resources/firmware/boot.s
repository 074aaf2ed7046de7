; The disk boot, the idle routine and the boot screen.

.segment "CODE"

BOOTBUF = CASBUF + 3            ; $0400: sector 1 is read here first

; Boots drive 1 when it answers a status request: sector 1 gives the header (flags, sector
; count, load address, initialisation address); the sectors are loaded from the load address
; on and the code at load address + 6 called, which returns with carry set to refuse the boot.
; Any failure shows "BOOT ERROR" and starts over with sector 1. Once accepted, DOSINI holds the
; initialisation address, which is called, and BOOT? bit 0 is set.
BootDisk:
        lda #'S'
        sta DCOMND
        lda #1
        sta DUNIT
        jsr DSKINV
        bmi @ret
@retry: jsr LoadBootSectors
        bcc @booted
        jsr PrintBootError
        jmp @retry
@booted:
        jsr CallDOSINI
        lda BOOTQ
        ora #$01
        sta BOOTQ
@ret:   rts

LoadBootSectors:
        MoveWord BOOTBUF, DBUFLO
        MoveWord 1, DAUX1
        jsr ReadSector
        bmi @fail
        lda BOOTBUF
        sta DFLAGS
        lda BOOTBUF+1
        sta DBSECT
        sta TEMP
        lda BOOTBUF+2
        sta BOOTAD
        sta DBUFLO
        sta BUFADR
        lda BOOTBUF+3
        sta BOOTAD+1
        sta DBUFHI
        sta BUFADR+1
        lda BOOTBUF+4
        sta DOSINI
        lda BOOTBUF+5
        sta DOSINI+1
        ldy #127
@copy:  lda BOOTBUF,y
        sta (BUFADR),y
        dey
        bpl @copy
@next:  dec TEMP                ; sectors left (a count of 0 means 256)
        beq @loaded
        jsr NextBlock
        jsr ReadSector
        bpl @next
@fail:  sec
        rts
@loaded:

; The loaded code's verdict: JMP to the load address + 6, whose RTS returns C set to refuse.
RunBootCode:
        clc
        lda BOOTAD
        adc #6
        sta BUFADR
        lda BOOTAD+1
        adc #0
        sta BUFADR+1
        jmp (BUFADR)

; Boots the cassette (START held at power-on): after the prompt, the first record gives the
; same header as a disk's first sector (flags, record count, load address, initialisation
; address, here into CASINI); the records are loaded from the load address on and the code at
; load address + 6 asked; then CASINI is called and BOOT? bit 1 set. A failure shows
; "BOOT ERROR".
BootCassette:
        lda #0
        sta FTYPE
        jsr CSOPIV
        bmi @fail
        jsr RBLOKV
        bmi @fail
        ldx #3
@head:  lda CASBUF+3,x
        sta DFLAGS,x            ; DFLAGS, DBSECT, BOOTAD
        dex
        bpl @head
        lda CASBUF+7
        sta CASINI
        lda CASBUF+8
        sta CASINI+1
        lda BOOTAD
        sta BUFADR
        lda BOOTAD+1
        sta BUFADR+1
@copy:  ldy #127
:       lda CASBUF+3,y
        sta (BUFADR),y
        dey
        bpl :-
        dec DBSECT
        beq @loaded
        lda #128
        clc
        adc BUFADR
        sta BUFADR
        bcc :+
        inc BUFADR+1
:       jsr RBLOKV
        bpl @copy
@fail:  jsr CassetteMotorOff
        jmp PrintBootError
@loaded:
        jsr CassetteMotorOff
        jsr RunBootCode
        bcs @fail
        jsr CallCASINI
        lda BOOTQ
        ora #$02
        sta BOOTQ
        rts

CassetteMotorOff:
        lda #$3C
        sta PACTL
        rts

PrintBootError:
        ldx #<BootErrorText
        ldy #>BootErrorText

; Prints the text at X (low) / Y (high), ending with EOL, through the editor on IOCB 0.
PrintLine:
        stx ICBAL
        sty ICBAH
        ldx #0
        stx ICBLH
        lda #40
        sta ICBLL
        lda #9
        sta ICCOM
        jmp CIOV

; IOCB 0 opened on the screen editor.
OpenEditor:
        ldx #0
        lda #3
        sta ICCOM
        MoveWord EditorName, ICBAL
        lda #$0C
        sta ICAX1
        stx ICAX2
        jmp CIOV

EditorName:
        .byte "E:", EOL

; DBUF += 128, DAUX1/DAUX2 += 1: on to the next 128-byte block.
NextBlock:
        clc
        lda DBUFLO
        adc #128
        sta DBUFLO
        bcc :+
        inc DBUFHI
:       inc DAUX1
        bne :+
        inc DAUX2
:       rts

ReadSector:
        lda #'R'
        sta DCOMND
        lda #1
        sta DUNIT
        jsr DSKINV
        rts

; BLKBDV, and DOSVEC until something is booted. The 400/800 shows its name and waits for
; RESET; the XL runs its self-test.
Idle:
.if XL
        jmp SelfTestEntry
.else
        ldx #<IdleText
        ldy #>IdleText
        jsr PrintLine
@wait:  jmp @wait
.endif

BootErrorText:
        .byte "BOOT ERROR", EOL

.if XL
; ---- self-test screen -------------------------------------------------------------------------
; (In the self-test ROM, beside the self-test, its only user.)
; A 40 x 24 text screen below page A: its display list at (A - 4) * 256 + $20, the screen at
; + $40 up to the page (so neither crosses the boundaries ANTIC needs), MEMTOP just below the
; display list. Rows are printed with PrintLine from the top, left margin 2.
.segment "SELFTEST"
OpenBootScreen:
        sec
        sbc #4
        sta SAVADR+1
        sta SDLSTH
        sta SAVMSC+1
        sta MEMTOP+1
        lda #0
        sta SAVADR
        ldy #$20
        ldx #4
@clear: sta (SAVADR),y
        iny
        bne @clear
        inc SAVADR+1
        dex
        bne @clear
        lda #$20
        sta SDLSTL
        sta SAVADR
        lda #$40
        sta SAVMSC
        lda #$1F
        sta MEMTOP
        lda SDLSTH
        sta SAVADR+1
        ldy #0
        lda #$70                ; 24 blank lines
        sta (SAVADR),y
        iny
        sta (SAVADR),y
        iny
        sta (SAVADR),y
        iny
        lda #$42                ; text line with the screen address
        sta (SAVADR),y
        iny
        lda SAVMSC
        sta (SAVADR),y
        iny
        lda SAVMSC+1
        sta (SAVADR),y
        iny
        lda #$02
        ldx #23
@line:  sta (SAVADR),y
        iny
        dex
        bne @line
        lda #$41                ; wait for the vertical blank, restart here
        sta (SAVADR),y
        iny
        lda SDLSTL
        sta (SAVADR),y
        iny
        lda SDLSTH
        sta (SAVADR),y
        lda #$22
        sta SDMCTL
        lda #2
        sta LMARGN
        lda #39
        sta RMARGN
        lda #0
        sta ROWCRS
        sta COLCRS
        sta COLCRS+1
        rts

; Prints the text at X (low) / Y (high), ending with EOL, on the next row; a full screen
; scrolls up one row first.
PrintScreenLine:
        stx BUFADR
        sty BUFADR+1
        lda ROWCRS
        cmp #24
        bcc @row
        jsr ScrollUp
        lda #23
        sta ROWCRS
@row:   lda SAVMSC
        sta ADRESS
        lda SAVMSC+1
        sta ADRESS+1
        ldx ROWCRS
        beq @margin
@down:  lda #40
        jsr AddToAdress
        dex
        bne @down
@margin:
        lda LMARGN
        jsr AddToAdress
        ldy #0
@char:  lda (BUFADR),y
        cmp #EOL
        beq @end
        jsr ToInternal
        sta (ADRESS),y
        iny
        cpy #38
        bcc @char
@end:   inc ROWCRS
        rts

ScrollUp:
        lda SAVMSC
        sta ADRESS
        clc
        adc #40
        sta SAVADR
        lda SAVMSC+1
        sta ADRESS+1
        adc #0
        sta SAVADR+1
        ldx #23
@row:   ldy #39
@col:   lda (SAVADR),y
        sta (ADRESS),y
        dey
        bpl @col
        lda #40
        jsr AddToAdress
        clc
        lda SAVADR
        adc #40
        sta SAVADR
        bcc :+
        inc SAVADR+1
:       dex
        bne @row
        lda #0
        ldy #39
@clear: sta (ADRESS),y
        dey
        bpl @clear
        rts
SelfTestScreenEnd:
.segment "CODE"

; The logarithm's reduction (mathpack.s), filled to the size of the self-test screen's routines
; above, so that the code after it keeps the addresses (and its branches the cycles) it would
; have with those routines here: the timing of a tape's records depends on them.
LogReductionHole:
        MPLogCode
        .assert * - LogReductionHole <= SelfTestScreenEnd - OpenBootScreen, error, "LOG's reduction outgrows its place"
        .res (SelfTestScreenEnd - OpenBootScreen) - (* - LogReductionHole), $FF

; ADRESS += A.
AddToAdress:
        clc
        adc ADRESS
        sta ADRESS
        bcc :+
        inc ADRESS+1
:       rts
.endif

; ATASCII in A to the screen code ANTIC displays: $20-$5F move down by $20, $00-$1F up by $40,
; $60-$7F stay; bit 7 (inverse video) is kept. Y is kept.
ToInternal:
        tax
        and #$7F
        cmp #$60
        bcs @inverse
        cmp #$20
        bcs @sub
        adc #$40
        bcc @inverse
@sub:   sbc #$20
@inverse:
        cpx #$80
        bcc @ret
        ora #$80
@ret:   rts
