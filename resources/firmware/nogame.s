; NoGame: the placeholder of the XEGS game ROM. The system starts it like a cartridge (with no
; keyboard attached, or SELECT held); it shows what is missing through the display shadows,
; with its own character set, and stays there.

.setcpu "6502"

.include "equates.inc"
.include "glyphs.inc"
.include "screentext.inc"

.segment "CHARSET"

Glyphs:
        GlyphsPrintable

.segment "CODE"

Start:
        lda #<DisplayList
        sta SDLSTL
        lda #>DisplayList
        sta SDLSTL+1
        lda #>Glyphs
        sta CHBAS
        lda #$0E                ; white text on black
        sta COLOR0+1
        lda #$00
        sta COLOR0+2
        sta COLOR4
        lda #$22
        sta SDMCTL
@halt:  jmp @halt

Init:
        rts

DisplayList:
        .byte $70, $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte $42, <Message, >Message
        .byte $02, $02, $02
        .byte $41, <DisplayList, >DisplayList

Message:
        CentredLine "NO GAME ROM IMAGE"
        BlankLine
        CentredLine "ADD A GAME ROM IMAGE TO THE FIRMWARE"
        CentredLine "OR ATTACH THE KEYBOARD"

.segment "HEADER"
        .word Start             ; $BFFA: run address
        .byte $00               ; $BFFC: a cartridge is present
        .byte $04               ; $BFFD: run it, boot no disk
        .word Init              ; $BFFE: initialisation
