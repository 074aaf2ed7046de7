; QuelvanOS for 5200: the console's 2 KB system at $F800-$FFFF. It clears the 16 KB of RAM,
; sets up the chips and the interrupt vectors, shows the cartridge's title screen and starts
; the cartridge through ($BFFE). Interrupts reach the cartridge through the vectors in page 2.
;
; Handlers entered through VVBLKI, VVBLKD, VKYBDI, VKYBDF, VTRIGR, VBRKOP, VSERIN, VSEROR,
; VSEROC and VTIMR1/2/4 find A, X and Y pushed (in this order) and end with
; PLA / TAY / PLA / TAX / PLA / RTI, as the system's own ones do. VDSLST is entered with
; nothing pushed. VKYBDF receives the key in A: 0-9 the digits, 10 '*', 11 '#', 12 START,
; 13 PAUSE, 14 RESET.

.setcpu "6502"

.include "equates5200.inc"
.include "glyphs.inc"
.include "screentext.inc"

TITLE_FRAMES = 128              ; how long the title screen stays
KEY_HOLD     = 2                ; frames a key stays debounced after its last interrupt
YEARLINE     = $0600            ; the title screen's copyright line (20 bytes), cleared again

.segment "CHARSET"

; Screen codes $00-$3F (the printable ATASCII $20-$5F): cartridges set CHBASE to $F8.
CharSet:
        GlyphsPrintable

.segment "CODE"

; ---- cold start -------------------------------------------------------------------------------
Reset:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        inx                     ; X = 0
@chips: sta GTIA,x              ; GTIA, ANTIC and POKEY registers to 0
        sta ANTIC,x
        sta POKEY,x
        inx
        cpx #$20
        bne @chips

        ldx #0                  ; RAM: page zero, then pages 1 to $3F through ($00)
@zp:    sta $00,x
        inx
        bne @zp
        lda #$01
        sta $01
        lda #0
        tay
@ram:   sta ($00),y
        iny
        bne @ram
        inc $01
        ldx $01
        cpx #$40
        bne @ram
        sta $01

        ldx #VectorsEnd - Vectors - 1
@vec:   lda Vectors,x
        sta VIMIRQ,x
        dex
        bpl @vec

        ldx #4                  ; playfield colours and background
@col:   lda TitleColours,x
        sta COLOR0,x
        dex
        bpl @col
        lda #$04                ; pots and keypad on, controller 1
        sta CONSOL
        lda #$02                ; keypad scan on, without debounce
        sta SKCTL
        lda #$40                ; keypad interrupt
        sta POKMSK
        sta IRQEN
        lda #>CharSet
        sta CHBASE
        lda #$C0                ; display-list and vertical-blank interrupts
        sta NMIEN
        cli

        lda CARTYEAR+1          ; $FF: no title screen
        cmp #$FF
        beq StartCartridge

; ---- title screen: the cartridge's title and year, and our line -------------------------------
        ldx #YearText - CopyrightText - 1
@copy:  lda CopyrightText,x
        sta YEARLINE,x
        dex
        bpl @copy
        lda CARTYEAR
        sta YEARLINE + YearText - CopyrightText
        lda CARTYEAR+1
        sta YEARLINE + YearText - CopyrightText + 1
        lda #<TitleList
        sta SDLSTL
        lda #>TitleList
        sta SDLSTH
        lda #$22                ; normal playfield, display list DMA
        sta SDMCTL
        lda #0
        sta RTCLOK+1
@wait:  lda RTCLOK+1
        cmp #TITLE_FRAMES
        bcc @wait

        lda #0                  ; the display off, its line cleared
        sta SDMCTL
        sta DMACTL
        ldx #19
@clear: sta YEARLINE,x
        dex
        bpl @clear

StartCartridge:
        jmp (CARTSTART)

; ---- interrupts -------------------------------------------------------------------------------
Nmi:
        bit NMIST
        bpl @notDLI
        jmp (VDSLST)
@notDLI:
        pha
        lda NMIST
        and #$20                ; the RESET key restarts the console
        beq @vbi
        sta NMIRES
        jmp Reset
@vbi:   txa
        pha
        tya
        pha
        sta NMIRES
        jmp (VVBLKI)

; The system vertical blank: the clock and attract counter, the pots into PADDL0-7 and started
; again, then, unless CRITIC is set, the display shadows (dimmed and cycled in attract mode).
SystemVBI:
        inc RTCLOK+1
        bne @clock
        inc RTCLOK
        lda ATRACT
        cmp #$FF
        beq @clock
        inc ATRACT
@clock: lda KEYTIMER
        beq @pots
        dec KEYTIMER
@pots:  ldx #7                  ; the pots counted since the last frame, then counted again
@pot:   lda POT0,x
        sta PADDL0,x
        dex
        bpl @pot
        sta POTGO
        lda CRITIC
        bne @done
        lda SDLSTL
        sta DLISTL
        lda SDLSTH
        sta DLISTH
        lda SDMCTL
        sta DMACTL
        ldx #8
        lda ATRACT
        bmi @attract
@plain: lda PCOLR0,x
        sta COLPM0,x
        dex
        bpl @plain
        bmi @done
@attract:
        lda PCOLR0,x
        eor RTCLOK
        and #$F6
        sta COLPM0,x
        dex
        bpl @attract
@done:  jmp (VVBLKD)

; The end of every handler that was entered with A, X and Y pushed.
ExitInterrupt:
        pla
        tay
        pla
        tax
        pla
ReturnInterrupt:
        rti

Irq:
        jmp (VIMIRQ)

; One POKEY interrupt source: when pending, acknowledge it (the bit off and on again in IRQEN)
; and go to its vector.
.macro Dispatch mask, target
        .local next
        lda #mask
        bit IRQST
        bne next
        eor #$FF
        and POKMSK
        sta IRQEN
        lda POKMSK
        sta IRQEN
        jmp (target)
next:
.endmacro

; The IRQ dispatcher: BRK, then one POKEY source per interrupt.
SystemIRQ:
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the pushed status: B set for BRK
        and #$10
        beq @pokey
        jmp (VBRKOP)
@pokey: Dispatch $40, VKYBDI
        Dispatch $80, VTRIGR
        Dispatch $20, VSERIN
        Dispatch $10, VSEROR
        Dispatch $08, VSEROC
        Dispatch $01, VTIMR1
        Dispatch $02, VTIMR2
        Dispatch $04, VTIMR4
        jmp ExitInterrupt

; The keypad: KBCODE bits 1-4 hold the key's line; VKYBDF gets the key. POKEY interrupts again
; and again while a key is held (the console scans without its debounce), so the same key
; passes again only after KEY_HOLD frames without an interrupt.
KeypadIRQ:
        lda KBCODE
        lsr a
        and #$0F
        tax
        lda KeypadKeys,x
        ldx KEYTIMER
        beq @new
        cmp LASTKEY
        bne @new
        ldx #KEY_HOLD
        stx KEYTIMER
        jmp ExitInterrupt
@new:   sta LASTKEY
        ldx #KEY_HOLD
        stx KEYTIMER
        jmp (VKYBDF)

KeypadKeys:
        .byte $FF, 11, 0, 10, 14, 9, 8, 7, 13, 6, 5, 4, 12, 3, 2, 1

; ---- tables -----------------------------------------------------------------------------------
Vectors:
        .word SystemIRQ         ; VIMIRQ
        .word SystemVBI         ; VVBLKI
        .word ExitInterrupt     ; VVBLKD
        .word ReturnInterrupt   ; VDSLST
        .word KeypadIRQ         ; VKYBDI
        .word ExitInterrupt     ; VKYBDF
        .word ExitInterrupt     ; VTRIGR
        .word ExitInterrupt     ; VBRKOP
        .word ExitInterrupt     ; VSERIN
        .word ExitInterrupt     ; VSEROR
        .word ExitInterrupt     ; VSEROC
        .word ExitInterrupt     ; VTIMR1
        .word ExitInterrupt     ; VTIMR2
        .word ExitInterrupt     ; VTIMR4
VectorsEnd:

; COLOR0-4: the title's four text colours on black.
TitleColours:
        .byte $28, $CA, $94, $46, $00

CopyrightText:
        ScreenText "  COPYRIGHT 19", $40
YearText:

OurLine:
        ScreenText "OS COPYRIGHT QUELVAN", $80

; The title screen: the cartridge's title in large letters straight from the cartridge, the
; year line and our line.
TitleList:
        .byte $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte $47, <CARTTITLE, >CARTTITLE
        .byte $70, $70
        .byte $46, <YEARLINE, >YEARLINE
        .byte $70, $70, $70, $70
        .byte $46, <OurLine, >OurLine
        .byte $41, <TitleList, >TitleList

Version:
        .byte "1.0"

.segment "HWVECTORS"
        .word Nmi
        .word Reset
        .word Irq
