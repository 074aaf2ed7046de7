; vbxebench.s: the whole-machine workload with the video board on (registers at $D640). A 16 KB
; XL kernel: a GR.0 text screen of 24 lines, and over it the board's standard-resolution overlay
; at normal width (320 pixels) on the 192 lines of the playfield, with the attribute map on
; (cells of 8 x 8: a colour set per text character, overlay palette 1). Every frame the VBI starts a blit
; list of two blocks: a 320 x 192 copy of a 64 KB picture into the overlay (the picture scrolls
; by one byte a frame), then a 32 x 32 masked overlay block (mode 1, AND $7F, collisions on)
; that moves along line 160. The main loop does ordinary CPU work over the text screen.
;
;   $80  16-bit frame counter (the VBI's)
;   $82  16-bit main-loop pass counter
;   $84  16-bit count of blit lists started
;   $86  16-bit count of VBIs that found the blitter still busy (none when it keeps up)
;
; Local memory: XDL at $00000, blit lists at $00200 (the frame's) and $00300 (the picture's), map
; at $01000 (40 x 24 cells of 4 bytes), overlay at $10000 (320 x 192), picture at $20000 (320 x
; 256, drawn by the blitter from a 64 x 64 tile at $40400), sprite at $40000 (32 x 32).

NMIEN   = $D40E
NMIRES  = $D40F
DMACTL  = $D400
CHACTL  = $D401
DLISTL  = $D402
DLISTH  = $D403
CHBASE  = $D409
IRQEN   = $D20E
SKCTL   = $D20F
AUDCTL  = $D208
PORTB   = $D301
PBCTL   = $D303
COLPF1  = $D017
COLPF2  = $D018
COLBK   = $D01A
PRIOR   = $D01B
VCTL    = $D640
XDLA0   = $D641
XDLA1   = $D642
XDLA2   = $D643
CSEL    = $D644
PSEL    = $D645
CR      = $D646
CG      = $D647
CB      = $D648
BLADR0  = $D650
BLADR1  = $D651
BLADR2  = $D652
BLITTER = $D653
P0      = $D655
MEMB    = $D65D
WIN     = $4000             ; window B (16 KB)

FRAMES  = $80
PASSES  = $82
STARTS  = $84
BUSY    = $86
PTR     = $88
ROW     = $8A
COL     = $8B
PAGE    = $8C
BANK    = $8D
TMP     = $8E

DLIST   = $0600
SCREEN  = $2000             ; 960 bytes

BLIST   = WIN + $0200       ; the blit list through window B, bank 0
TLIST   = WIN + $0300       ; the list that draws the picture
MAP     = WIN + $1000

        .segment "CODE"

reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta IRQEN
        sta DMACTL
        ; PORTB: OS ROM on, BASIC and self-test off (the output register before the direction).
        lda #$3C
        sta PBCTL
        lda #$FF
        sta PORTB
        lda #$38
        sta PBCTL
        lda #$FF
        sta PORTB
        lda #$3C
        sta PBCTL

        lda #0
        tax
zp:     sta $00,x
        inx
        bne zp

        ; The text screen: byte i = i.
        ldx #0
scr:    txa
        sta SCREEN,x
        sta SCREEN + $100,x
        sta SCREEN + $200,x
        sta SCREEN + $2C0,x
        inx
        bne scr

        ldx #dl_end - dl_tmpl - 1
dl:     lda dl_tmpl,x
        sta DLIST,x
        dex
        bpl dl

        ; The picture's tile, 64 x 64 at $40400: byte = (x + y * 2) OR 1 where (x EOR y) AND $10,
        ; else 0 (transparent). The blitter repeats it over the picture below.
        lda #$90
        sta MEMB
        lda #<(WIN + $0400)
        sta PTR
        lda #>(WIN + $0400)
        sta PTR + 1
        lda #0
        sta ROW
trow:   ldy #0
tbyte:  tya
        eor ROW
        and #$10
        beq tzero
        lda ROW
        asl
        sta TMP
        tya
        clc
        adc TMP
        ora #1
tzero:  sta (PTR),y
        iny
        cpy #64
        bne tbyte
        lda PTR
        clc
        adc #64
        sta PTR
        bcc :+
        inc PTR + 1
:       inc ROW
        lda ROW
        cmp #64
        bne trow

        ; The sprite at $40000: 32 rows of 32, byte = ((x + y * 8) OR $C0) where (x EOR y) AND 4
        ; is clear, else 0; its bit 7 goes under the AND mask.
        lda #0
        sta PTR
        lda #>WIN
        sta PTR + 1
        lda #0
        sta ROW
sprow:  ldy #0
spbyte: tya
        and #$1F
        eor ROW
        and #4
        bne spzero
        lda ROW
        asl
        asl
        asl
        sta TMP
        tya
        clc
        adc TMP
        ora #$C0
        .byte $2C           ; skip the next two bytes
spzero: lda #0
        sta (PTR),y
        iny
        cpy #32
        bne spbyte
        lda PTR
        clc
        adc #32
        sta PTR
        bcc :+
        inc PTR + 1
:       inc ROW
        lda ROW
        cmp #32
        bne sprow

        ; Bank 0: the display program, the blit list and the map.
        lda #$80
        sta MEMB
        ldx #xdl_end - xdl - 1
xcopy:  lda xdl,x
        sta WIN,x
        dex
        bpl xcopy
        ldx #blits_end - blits - 1
bcopy:  lda blits,x
        sta BLIST,x
        dex
        bpl bcopy
        ldx #tiles_end - tiles - 1
tcopy:  lda tiles,x
        sta TLIST,x
        dex
        bpl tcopy
        ; Cell (row r, column c): PF0 c * 6, PF1 $0E, PF2 r * 16 + 2 (a hue a line), control $10
        ; (overlay palette 1, playfield palette 0, priority register P0).
        lda #<MAP
        sta PTR
        lda #>MAP
        sta PTR + 1
        lda #0
        sta ROW
mrow:   lda #0
        sta COL
mcell:  ldy #0
        lda COL
        asl
        adc COL
        asl
        sta (PTR),y
        iny
        lda #$0E
        sta (PTR),y
        iny
        lda ROW
        asl
        asl
        asl
        asl
        ora #2
        sta (PTR),y
        iny
        lda #$10
        sta (PTR),y
        lda PTR
        clc
        adc #4
        sta PTR
        bcc :+
        inc PTR + 1
:       inc COL
        lda COL
        cmp #40
        bne mcell
        inc ROW
        lda ROW
        cmp #24
        bne mrow

        ; Palette 1: red i, green i EOR $FF, blue i * 4.
        lda #1
        sta PSEL
        lda #0
        sta CSEL
        ldx #0
pal:    stx CR
        txa
        eor #$FF
        sta CG
        txa
        asl
        asl
        sta CB
        inx
        bne pal

        ; The picture: the tile repeated over 320 x 256 at $20000, then the frame's list.
        lda #0
        sta BLADR0
        sta BLADR2
        lda #>$0300
        sta BLADR1
        lda #1
        sta BLITTER
twait:  lda BLITTER
        bne twait
        lda #>$0200
        sta BLADR1

        lda #0
        sta XDLA0
        sta XDLA1
        sta XDLA2
        lda #$FF            ; the map's cells use P0: the overlay over everything
        sta P0
        lda #$01
        sta VCTL

        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        lda #$00
        sta COLBK
        sta PRIOR
        lda #2
        sta CHACTL
        lda #0
        sta AUDCTL
        lda #3
        sta SKCTL
        lda #<DLIST
        sta DLISTL
        lda #>DLIST
        sta DLISTH
        lda #>charset
        sta CHBASE
        lda #$22            ; normal playfield, display list DMA
        sta DMACTL
        lda #$40
        sta NMIEN

; The main loop: every screen byte incremented, then a 16-bit pass count.
main:   ldx #0
inc1:   inc SCREEN,x
        inc SCREEN + $100,x
        inc SCREEN + $200,x
        inx
        bne inc1
        ldx #$C0
inc2:   inc SCREEN + $2FF,x
        dex
        bne inc2
        inc PASSES
        bne main
        inc PASSES + 1
        jmp main

; The VBI: the picture's start and the sprite's column follow the frame count; the list starts
; when the last one is done.
nmi:    pha
        sta NMIRES
        inc FRAMES
        bne :+
        inc FRAMES + 1
:       lda FRAMES
        and #$3F
        sta BLIST + 0
        lda FRAMES
        and #$7F
        sta BLIST + 21 + 6
        lda BLITTER
        beq start
        inc BUSY
        bne done
        inc BUSY + 1
        jmp done
start:  lda #1
        sta BLITTER
        inc STARTS
        bne done
        inc STARTS + 1
done:   pla
        rti

irq:    rti

dl_tmpl:
        .byte $70, $70, $70
        .byte $42, <SCREEN, >SCREEN
        .repeat 23
        .byte $02
        .endrepeat
        .byte $41, <DLIST, >DLIST
dl_end:

; Lines 8-31 without the overlay; then 192 lines of SR overlay at $10000 (step 320) with the map
; at $01000 (step 160, cells 8 x 8), normal width, palette 1, overlay over everything; the end.
xdl:    .byte $24, $00, 23
        .byte $6A, $8E, 191
        .byte $00, $00, $01, <320, >320
        .byte $00, $10, $00, 160, 0
        .byte $00, $00, 7, 7
        .byte $11, $FF
xdl_end:

; The copy: $20000 (+ frame AND 63) to $10000, 320 x 192, steps 320. The masked overlay: the
; sprite at $40000 (step 32) to line 160 (+ frame AND 127), AND $7F, collision mask $FF.
blits:  .byte $00, $00, $02, <320, >320, 1
        .byte $00, $00, $01, <320, >320, 1
        .byte <319, >319, 191, $FF, $00, $00, $00, $00, $08
        .byte $00, $00, $04, 32, 0, 1
        .byte $00, $C8, $01, <320, >320, 1
        .byte 31, 0, 31, $7F, $00, $FF, $00, $00, $01
blits_end:

; The picture: four bands of 64 rows from the tile at $40400 (step 64), its 64 columns repeated
; (pattern $BF) over 320.
tiles:
        .repeat 4, B
        .byte $00, $04, $04, 64, 0, 1
        .byte $00, <(B * 64 * 320 / 256), $02 + (B * 64 * 320 / 65536), <320, >320, 1
        .byte <319, >319, 63, $FF, $00, $00, $00, $BF, $08 * (B < 3)
        .endrepeat
tiles_end:

        .segment "CHARSET"
; 128 glyphs of our own: a frame with the code's bits inside.
charset:
        .repeat 128, C
        .byte $00, $7E
        .byte $42 | ((C & $0F) << 2)
        .byte $42 | (((C >> 3) & $0F) << 2)
        .byte $42 | (((C * 3) & $0F) << 2)
        .byte $42 | (((C .bitxor $0A) & $0F) << 2)
        .byte $7E, $00
        .endrepeat

        .segment "VECTORS"
        .word nmi, reset, irq
