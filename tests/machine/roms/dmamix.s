; A display that keeps ANTIC's DMA and the CPU busy together: a display list of mixed text and
; bitmap modes with horizontal and vertical scrolling, over screen memory and a font in RAM that
; the main loop keeps changing with read-modify-write instructions while they are fetched, WSYNC
; halts in the main loop and in a DLI that also switches the playfield between narrow and wide
; in mid-line and every other frame moves the font to the chip registers, a line whose screen
; data lie in ROM next to the chip registers, a VBI that moves the scroll registers and makes
; the playfield above the DLI wide on every other pair of frames, players without DMA that show
; the bytes GTIA latches off the bus after each display-list fetch, and width and scroll changes
; from the main loop at no particular cycle.
        .include "hardware.inc"

FRAMES  = $80
SCREEN  = $3000
FONT    = $3800
HSCROL  = $D404
VSCROL  = $D405

        .segment "CODE"
reset:  start_kernel quiet
        ldx #0
fill:   txa
        sta SCREEN,x
        sta SCREEN+$100,x
        sta SCREEN+$200,x
        sta SCREEN+$300,x
        eor #$5A
        sta FONT,x
        sta FONT+$100,x
        sta FONT+$200,x
        sta FONT+$300,x
        inx
        bne fill

        lda #>FONT
        sta CHBASE
        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        ldx #3                  ; players on screen without their DMA: they show the bytes
pmset:  lda pmpos,x             ; they latch off the bus after each display-list fetch
        sta HPOSP0,x
        lda pmcol,x
        sta COLPM0,x
        dex
        bpl pmset
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$22                ; normal playfield, display-list DMA
        sta DMACTL
        lda #$C0
        sta NMIEN

main:   ldx #0
loop:   inc SCREEN+40,x
        inc FONT+$100,x
        txa
        and #$1F
        bne skip
        sta WSYNC
skip:   txa                     ; every 16th pass a width or scroll change at no particular
        and #$0F                ; cycle, also on the lines that fetch screen data
        bne nochg
        txa
        lsr a
        lsr a
        lsr a
        lsr a
        sta HSCROL
        and #3
        ora #$20
        sta DMACTL
nochg:  inx
        bne loop
        inc FRAMES+1
        jmp main

nmi:    bit NMIST
        bpl vbi
        pha                     ; DLI: colour and width changes after WSYNC
        lda #$3A
        sta WSYNC
        sta COLPF2
        lda #$23
        sta DMACTL
        sta WSYNC
        lda #$21
        sta DMACTL
        lda FRAMES              ; every other frame the lines below fetch their font from the
        lsr a                   ; chip registers
        bcc dlidone
        lda #$D0
        sta CHBASE
dlidone:
        pla
        rti
vbi:    pha
        sta NMIRES
        inc FRAMES
        lda FRAMES
        and #7
        sta HSCROL
        lsr a
        sta VSCROL
        and #1                  ; a wide playfield above the DLI on every other pair of frames
        ora #$22
        sta DMACTL
        lda #>FONT
        sta CHBASE
        pla
irq:    rti

pmpos:  .byte $50, $68, $80, $98
pmcol:  .byte $46, $86, $C6, $1C

dlist:  .byte $70, $70, $70
        .byte $42, <SCREEN, >SCREEN
        .byte $02, $02, $12, $12, $84, $04, $06, $07
        .byte $22, $22, $02
        .byte $08, $0A, $0D, $0D, $0F, $0F
        .byte $32, $02
        .byte $42, $00, $D8     ; a line of the ROM above the chip registers
        .byte $41, <dlist, >dlist

        .segment "VECTORS"
        .word nmi, reset, irq
