; No5200: the placeholder cartridge of the 5200 when no cartridge image is attached. It skips
; the title screen and shows what is missing through the system's display shadows, with its
; own character set, so it runs on any 5200 system.

.setcpu "6502"

.include "equates5200.inc"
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
        sta SDLSTH
        lda #>Glyphs
        sta CHBASE
        lda #$0E                ; white text on black
        sta COLOR1
        lda #$00
        sta COLOR2
        sta COLOR4
        lda #$22
        sta SDMCTL
@halt:  jmp @halt

DisplayList:
        .byte $70, $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte $42, <Message, >Message
        .byte $02, $02
        .byte $41, <DisplayList, >DisplayList

Message:
        CentredLine "NO CARTRIDGE"
        BlankLine
        CentredLine "ATTACH A 5200 CARTRIDGE IMAGE"

.segment "HEADER"
        ScreenText "    NO CARTRIDGE    ", $40     ; $BFE8: the title
        .byte $00, $FF                  ; $BFFC: no year; $FF skips the title screen
        .word Start                     ; $BFFE
