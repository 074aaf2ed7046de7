; A stand-in kernel that shows the video board's picture: with the registers at $D640 it reads
; a scene number from local $7FFFF through window B, fills local memory through window B
; (overlay pixels, a font, attribute-map cells), writes palette 1, copies the scene's display
; list to local $00000, turns it on and shows an ANTIC screen of mode 2, E, F and D lines with a
; player stripe beneath it, and leaves $42 at $0680. Scenes:
;   0  SR (normal width), HR (wide, priority $0F) and LR (narrow, priority $F0) overlays
;   1  80-column text with a horizontal scroll of 3
;   2  the attribute map (cells of 8, scroll 3) with alternate cells swapping resolution
; The font for ANTIC and for the board's text is the first kilobyte here (CHBASE $C0).
NMIEN   = $D40E
DMACTL  = $D400
CHACTL  = $D401
DLISTL  = $D402
DLISTH  = $D403
CHBASE  = $D409
HPOSP0  = $D000
GRAFP0  = $D00D
COLPM0  = $D012
COLPF0  = $D016
COLPF1  = $D017
COLPF2  = $D018
COLPF3  = $D019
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
MEMB    = $D65D
WIN     = $4000
DONE    = $0680

PTR     = $80
SRC     = $82
SCENE   = $84
BANK    = $85
BSH     = $86
TMP     = $87
COUNT   = $88

        .segment "CODE"
font:
        .repeat 128, c
        .repeat 8, r
        .byte <((c * 37) ^ (r * $11) ^ (c >> 2))
        .endrep
        .endrep
scr2:
        .repeat 80, i
        .byte i
        .endrep

dlist:  .byte $70, $70, $70
        .byte $42, <scr2, >scr2, $02
        .byte $4E, <font, >font
        .repeat 15
        .byte $0E
        .endrep
        .byte $4F, <(font + $200), >(font + $200)
        .repeat 15
        .byte $0F
        .endrep
        .byte $4D, <scr2, >scr2
        .repeat 39
        .byte $0D
        .endrep
        .byte $41, <dlist, >dlist

; Lines 8-31 without overlay first in every list.
xdl0:   .byte $24, $00, 23
        .byte $62, $08, 39, $00, $40, $00, $40, $01, $11, $FF
        .byte $62, $18, 39, $00, $00, $01, $50, $01, $12, $0F
        .byte $62, $28, 39, $00, $80, $01, $80, $00, $10, $F0
        .byte $04, $80
xdl1:   .byte $24, $00, 23
        .byte $E1, $09, 95, $00, $80, $00, $A0, $00, $03, $00, $04, $11, $FF
        .byte $04, $80
xdl2:   .byte $24, $00, 23
        .byte $2C, $06, 79, $00, $10, $00, $AC, $00, $03, $00, $07, $07
        .byte $14, $80
lists:  .word xdl0, xdl1, xdl2
banks:  .byte 1, 2, 4, 6

reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        ; The scene: local $7FFFF is the last byte of bank 31.
        lda #$9F
        sta MEMB
        lda WIN + $3FFF
        sta SCENE

        ; Banks 1, 2, 4 and 6 (SR at $04000, text at $08000, HR at $10000, LR at $18000): offset
        ; EOR page EOR bank * 16 (0 on a diagonal).
        ldx #3
bank:   stx COUNT
        ldy banks, x
        sty BANK
        tya
        asl
        asl
        asl
        asl
        sta BSH
        tya
        ora #$80
        sta MEMB
        lda #0
        sta PTR
        lda #>WIN
        sta PTR + 1
page:   ldy #0
byte:   tya
        eor PTR + 1
        eor BSH
        sta (PTR), y
        iny
        bne byte
        inc PTR + 1
        lda PTR + 1
        cmp #>(WIN + $4000)
        bne page
        ldx COUNT
        dex
        bpl bank

        ; Bank 0: the font at $02000, 512 map cells at $01000.
        lda #$80
        sta MEMB
        lda #<font
        sta SRC
        lda #>font
        sta SRC + 1
        lda #<(WIN + $2000)
        sta PTR
        lda #>(WIN + $2000)
        sta PTR + 1
        ldx #4
        ldy #0
fcopy:  lda (SRC), y
        sta (PTR), y
        iny
        bne fcopy
        inc SRC + 1
        inc PTR + 1
        dex
        bne fcopy

        ; Cell i: PF0 i * 8, PF1 i * 8 + $46, PF2 i + $C4, control: bit 2 (swap) from i bit 0,
        ; bit 6 (playfield palette 1) from i bit 1.
        lda #<(WIN + $1000)
        sta PTR
        lda #>(WIN + $1000)
        sta PTR + 1
        lda #2
        sta COUNT
        ldx #0
cell:   ldy #0
        txa
        asl
        asl
        asl
        sta (PTR), y
        iny
        clc
        adc #$46
        sta (PTR), y
        iny
        txa
        clc
        adc #$C4
        sta (PTR), y
        iny
        txa
        and #1
        asl
        asl
        sta TMP
        txa
        and #2
        asl
        asl
        asl
        asl
        asl
        ora TMP
        sta (PTR), y
        lda PTR
        clc
        adc #4
        sta PTR
        bcc :+
        inc PTR + 1
:       inx
        bne cell
        dec COUNT
        bne cell

        ; The scene's list to local $00000.
        lda SCENE
        and #3
        asl
        tax
        lda lists, x
        sta SRC
        lda lists + 1, x
        sta SRC + 1
        ldy #63
xcopy:  lda (SRC), y
        sta WIN, y
        dey
        bpl xcopy
        lda #0
        sta MEMB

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

        lda #0
        sta XDLA0
        sta XDLA1
        sta XDLA2
        lda #$01
        sta VCTL

        lda #$28
        sta COLPF0
        lda #$0E
        sta COLPF1
        lda #$94
        sta COLPF2
        lda #$46
        sta COLPF3
        lda #$02
        sta COLBK
        lda #$3A
        sta COLPM0
        lda #$70
        sta HPOSP0
        lda #$AA
        sta GRAFP0
        lda #0
        sta PRIOR
        lda #>font
        sta CHBASE
        lda #$02
        sta CHACTL
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$22
        sta DMACTL
        lda #$42
        sta DONE
halt:   jmp halt

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
