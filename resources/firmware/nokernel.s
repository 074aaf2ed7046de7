; NoKernel: the placeholder that stands in when no operating system image is available. It
; has the XL layout (16,384 bytes for $C000-$FFFF) with the character set and code in its
; upper 8 KB, and shows one line of text.

.setcpu "6502"

.include "equates.inc"

DLIST  = $0400
SCREEN = $0440

.segment "CODE"

Reset:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        sta IRQEN
        ldx #DisplayListEnd - DisplayList - 1
@dl:    lda DisplayList,x
        sta DLIST,x
        dex
        bpl @dl
        ldx #39
@text:  lda Message,x
        sta SCREEN,x
        dex
        bpl @text
        lda #<DLIST
        sta DLISTL
        lda #>DLIST
        sta DLISTH
        lda #$E0
        sta CHBASE
        lda #$02
        sta CHACTL
        lda #$00
        sta COLBK
        sta COLPF0+2
        lda #$0E
        sta COLPF0+1
        lda #$22
        sta DMACTL
@halt:  jmp @halt

Interrupt:
        rti

DisplayList:
        .byte $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte $42, <SCREEN, >SCREEN
        .byte $41, <DLIST, >DLIST
DisplayListEnd:

; 40 screen codes: the text centred, ATASCII $20-$5F moved down by $20.
.define MESSAGE_TEXT "NO KERNEL ROM IMAGE"
MESSAGE_PAD = (40 - .strlen(MESSAGE_TEXT)) / 2
Message:
        .res MESSAGE_PAD, $00
.repeat .strlen(MESSAGE_TEXT), I
        .byte .strat(MESSAGE_TEXT, I) - $20
.endrepeat
        .res 40 - MESSAGE_PAD - .strlen(MESSAGE_TEXT), $00

.include "glyphs.inc"
.include "charset.s"

.segment "HWVECTORS"
        .word Interrupt
        .word Reset
        .word Interrupt
