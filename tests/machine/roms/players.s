; Player and missile DMA under a CPU that writes the players' memory and the screen right after
; ANTIC has fetched from them: a text screen over a font in RAM, four players and the missiles
; on screen, single-line resolution on every other frame, PMBASE on the chip registers' pages
; every fourth frame. The main loop reads VCOUNT, waits for the line's end (WSYNC) and then either
; writes the players' bytes of the next line (in both resolutions) or reads the open bus (on the
; 400/800 the last byte on the data bus: the CPU's, or that of ANTIC's last fetch) a varying
; number of cycles after the line's end and keeps the bytes in RAM. A first DLI waits for the end
; of its line and writes two bytes of the next row around the end of the next line's fetches
; (after 6 to 13 NOPs by frame), a second switches to missile DMA alone, a third to no player
; or missile DMA for the rest of the screen.
        .include "hardware.inc"

FRAMES  = $80
DLICNT  = $81
RES     = $82
COUNT   = $83
PTR     = $84
PTR2    = $86
SCREEN  = $3000
ROW5    = SCREEN + 5 * 40
FONT    = $3800
PMG     = $2000
BUF     = $0600
OPEN    = $C000
HPOSM0  = $D004
VCOUNT  = $D40B

        .segment "CODE"
reset:  start_kernel quiet
        ldx #0
fill:   txa
        sta SCREEN,x
        sta SCREEN+$100,x
        sta SCREEN+$200,x
        sta SCREEN+$300,x
        eor #$A5
        sta FONT,x
        sta FONT+$100,x
        sta FONT+$200,x
        sta FONT+$300,x
        sta PMG+$300,x
        sta PMG+$400,x
        sta PMG+$500,x
        sta PMG+$600,x
        sta PMG+$700,x
        eor #$3C
        sta PMG+$200,x
        inx
        bne fill

        ldx #3
pmset:  lda pmpos,x
        sta HPOSP0,x
        sta HPOSM0,x
        lda pmcol,x
        sta COLPM0,x
        dex
        bpl pmset
        lda #>FONT
        sta CHBASE
        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        lda #>PMG
        sta PMBASE
        lda #3
        sta GRACTL
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #<r5nops            ; the first DLI may come before the first VBI
        sta PTR2
        lda #>r5nops
        sta PTR2+1
        lda #$2E                ; normal playfield, players and missiles, double-line resolution
        sta DMACTL
        lda #$C0
        sta NMIEN

main:   lda VCOUNT              ; v: this line is 2v or 2v + 1
        tay
        asl a
        tax
        inc COUNT
        lda COUNT
        lsr a
        bcs slide
        sta WSYNC               ; on to cycle 105, then into the next line
        sta PMG+$401,x          ; the single-line bytes of players 0 and 3 of lines 2v + 1
        sta PMG+$402,x          ; and 2v + 2
        sta PMG+$701,x
        sta PMG+$702,x
        sta PMG+$200,y          ; the double-line bytes of players 0 and 3 of lines 2v + 1
        sta PMG+$201,y          ; and 2v + 2
        sta PMG+$380,y
        sta PMG+$381,y
        jmp main
slide:  and #7                  ; the open bus 0 to 7 cycles later each pass
        tay
        lda slidelo,y
        sta PTR
        lda slidehi,y
        sta PTR+1
        sta WSYNC
        jmp (PTR)
nops:   .repeat 7
        nop
        .endrepeat
        lda OPEN
        sta BUF,x
        lda OPEN
        sta BUF+$100,x
        lda OPEN
        sta BUF+$200,x
        jmp main

nmi:    bit NMIST
        bpl vbi
        pha
        lda DLICNT
        bne later
        inc DLICNT              ; two bytes of row 5, written around the end of its first
        sta WSYNC               ; line's fetches (the VBI points PTR2 into the slide)
        jmp (PTR2)
r5nops: .repeat 13
        nop
        .endrepeat
        lda FRAMES
        sta ROW5+12
        sta ROW5+30
        pla
        rti
later:  inc DLICNT
        lsr a                   ; then missiles alone, then neither
        lda #$22
        bcc dli
        lda #$26
dli:    ora RES
        sta DMACTL
        pla
        rti
vbi:    pha
        tya
        pha
        sta NMIRES
        inc FRAMES
        lda #0
        sta DLICNT
        lda FRAMES
        and #7
        tay
        lda row5lo,y
        sta PTR2
        lda row5hi,y
        sta PTR2+1
        lda FRAMES              ; single-line resolution on every other frame
        and #1
        asl a
        asl a
        asl a
        asl a
        sta RES
        ora #$2E
        sta DMACTL
        lda FRAMES              ; the players on the chip registers' pages every fourth frame
        and #3
        bne inram
        lda #$D0
        bne setpm
inram:  lda #>PMG
setpm:  sta PMBASE
        lda FRAMES
        sta HPOSP0
        pla
        tay
        pla
irq:    rti

slidelo:
        .repeat 8, i
        .byte <(nops + i)
        .endrepeat
slidehi:
        .repeat 8, i
        .byte >(nops + i)
        .endrepeat
row5lo:
        .repeat 8, i
        .byte <(r5nops + i)
        .endrepeat
row5hi:
        .repeat 8, i
        .byte >(r5nops + i)
        .endrepeat
pmpos:  .byte 60, 100, 140, 180
pmcol:  .byte $28, $48, $88, $C8

dlist:  .byte $70, $70, $70
        .byte $42, <SCREEN, >SCREEN
        .byte $02, $02, $02, $82
        .repeat 3
        .byte $02
        .endrepeat
        .byte $82
        .repeat 7
        .byte $02
        .endrepeat
        .byte $82
        .repeat 7
        .byte $02
        .endrepeat
        .byte $41, <dlist, >dlist

        .segment "VECTORS"
        .word nmi, reset, irq
