; A text screen whose font moves between two copies in RAM in mid-screen, under player DMA that
; stays as it is (PMBASE and the resolution never change once the first VBI has turned it on),
; and a main loop that keeps rewriting the font in use while ANTIC fetches it. Every line shows
; the character with code 1 in its left half and box glyphs in its right half; the font at $3800
; holds the glyphs, the one at $3C00 their inverse. The VBI selects the first font, a DLI after
; the twelfth text line the second; each also points FPTR at code 1 of the font it selects. The
; main loop, without WSYNC and writing nothing but the font, puts a new value into each row of
; code 1 in turn through FPTR, so that most writes land on a line after ANTIC has fetched that
; row for the first columns and before it fetches it for the others.
        .include "hardware.inc"

LINE    = $82
PTR     = $84
FPTR    = $86
SCREEN  = $3000
FONT1   = $3800
FONT2   = $3C00
PMG     = $2000
GLYPHS  = $E000

        .segment "CODE"
reset:  start_kernel quiet
        ldx #0
copy:   lda GLYPHS,x            ; the glyphs, and their inverse
        sta FONT1,x
        eor #$FF
        sta FONT2,x
        lda GLYPHS+$100,x
        sta FONT1+$100,x
        eor #$FF
        sta FONT2+$100,x
        lda GLYPHS+$200,x
        sta FONT1+$200,x
        eor #$FF
        sta FONT2+$200,x
        lda GLYPHS+$300,x
        sta FONT1+$300,x
        eor #$FF
        sta FONT2+$300,x
        txa                     ; players 0-3 (double-line): bars with a notch every 16 rows
        and #$0F
        beq notch
        lda #$3C
notch:  sta PMG+$200,x
        eor #$C3
        sta PMG+$300,x
        inx
        bne copy

        lda #<SCREEN            ; 24 lines: code 1 in columns 0-19, then codes 20 + line on
        sta PTR
        lda #>SCREEN
        sta PTR+1
        lda #0
        sta LINE
line:   ldy #0
        lda #1
left:   sta (PTR),y
        iny
        cpy #20
        bne left
right:  tya
        clc
        adc LINE
        and #$3F
        sta (PTR),y
        iny
        cpy #40
        bne right
        lda PTR
        clc
        adc #40
        sta PTR
        bcc nocarry
        inc PTR+1
nocarry:
        inc LINE
        lda LINE
        cmp #24
        bne line

        ldx #3
pmset:  lda pmpos,x
        sta HPOSP0,x
        lda pmcol,x
        sta COLPM0,x
        dex
        bpl pmset
        lda #>PMG
        sta PMBASE
        lda #2                  ; players alone
        sta GRACTL
        lda #8                  ; code 1 of the first font (the first DLI may come before the
        sta FPTR                ; first VBI)
        lda #>FONT1
        sta FPTR+1
        sta CHBASE
        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$22                ; normal playfield; the players from the first VBI on
        sta DMACTL
        lda #$C0
        sta NMIEN

main:   ldy #0                  ; rows 0-7 of code 1, a new value each time (the loop writes
loop:   inx                     ; nothing but the font)
        txa
        sta (FPTR),y
        iny
        cpy #8
        bne loop
        beq main

nmi:    bit NMIST
        bpl vbi
        pha                     ; the second font from the next text line on
        lda #>FONT2
        sta CHBASE
        sta FPTR+1
        pla
        rti
vbi:    pha
        sta NMIRES
        lda #$2A                ; normal playfield, players in double-line resolution
        sta DMACTL
        lda #>FONT1
        sta CHBASE
        sta FPTR+1
        pla
irq:    rti

pmpos:  .byte 60, 100, 140, 180
pmcol:  .byte $28, $48, $88, $C8

dlist:  .byte $70, $70, $70
        .byte $42, <SCREEN, >SCREEN
        .repeat 10
        .byte $02
        .endrepeat
        .byte $82
        .repeat 12
        .byte $02
        .endrepeat
        .byte $41, <dlist, >dlist

        .segment "FONT"
        box_glyphs

        .segment "VECTORS"
        .word nmi, reset, irq
