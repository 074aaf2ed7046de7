; Player for SAP types B and C: calls the tune's player routine every speed x 2 scan lines
; and selects songs with the + and * keys. Assembled twice: TYPE_C set picks the type C
; calling convention (PLAYER+3 for the song set-up, PLAYER+6 each call, MUSIC passed in X/Y).

.include "player.inc"

.ifdef TYPE_C
BASE  = $1000
LAST  = $11A0
ENTRY = $1096
.else
BASE  = $0400
LAST  = $0591
ENTRY = $0494
.endif

        ImageHeader BASE, LAST
        .org BASE
jinit:  jmp norts               ; B: INIT; C: PLAYER + 3
jplay:  jmp norts               ; B: PLAYER; C: PLAYER + 6
speed:  .byte LPF_PAL
defsong: .byte 0
songs:  .byte 1
.ifdef TYPE_C
music:  .word 0
.endif
line1:  TextLine "Name:"
line2:  TextLine "Author:"
line3:  .byte 0, 0
        ScreenText "Song:"
        .res 5, 0
        .byte 0, 0              ; current song, written by pick
        ScreenText "/"
        .byte 0, $11            ; song count, patched
        .res 23, 0
dlist:  .byte $70, $70, $70, $70, $70, $70, $70
        .byte $42
        .word line1
        .byte $02, $02
        .byte $41
        .word dlist
norts:  rts
count:  .res 1
lpf:    .res 1
request: .byte 0
        PadTo ENTRY

entry:  StartDisplay dlist, $22
        MeasureStandard
        sta lpf
        ClearPokey
        lda #<keyirq
        sta VKEYBD
        lda #>keyirq
        sta VKEYBD + 1
        lda #$40
        sta POKMSK
        sta IRQEN
        ldx defsong
        bpl pick                ; count starts at 0: the first call comes at once

main:   lda request
        beq timer
        ldx #0
        stx request
        and #$3F
        ldx cursong
        cmp #7
        beq @next
        cmp #6
        bne timer
        dex
        bpl pick
        ldx songs
        dex
        bpl pick
@next:  inx
        cpx songs
        bcc pick
        ldx #0

; Shows song X + 1 (tens blanked when zero) and starts it.
pick:   stx cursong
        inx
        txa
        ldy #$FF
        sec
@tens:  iny
        sbc #10
        bcs @tens
        adc #10 + $10
        sta line3 + 11
        tya
        beq @blank
        ora #$10
@blank: sta line3 + 10
        sei
.ifdef TYPE_C
        lda #$70
        ldx music
        ldy music + 1
        jsr jinit
        lda #0
        ldx cursong
.else
        lda cursong
.endif
        jsr jinit
        cli
timer:  CallTimer lastv, count, lpf, speed, jplay
        jmp main

; Keyboard interrupt (entered with A pushed): hands the key code to the main loop, where
; + selects the previous song and * the next, both wrapping.
keyirq: lda KBCODE
        ora #$80
        sta request
        pla
        rti

lastv:  .res 2
cursong: .res 1
        PadTo LAST + 1
        .reloc
        RunSegment ENTRY
