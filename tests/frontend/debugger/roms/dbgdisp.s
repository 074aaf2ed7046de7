; A kernel for the debug display pane's test: a display list of its own at $0800 with 8 mode 2
; lines and 40 mode D lines, all read from one start address ($2000; the font is at $2800), and
; a second list at $0900 (mode D only, from $3000) that ANTIC is never pointed at. $2000-$2FFF
; and $3000-$3FFF hold two different screens: an 8-bit LFSR, and the same sequence with the page
; number added. No NMIs, players or missiles; fixed colours.
DMACTL  = $D400
CHACTL  = $D401
DLISTL  = $D402
DLISTH  = $D403
CHBASE  = $D409
NMIEN   = $D40E
COLPM0  = $D012
GRACTL  = $D01D
PRIOR   = $D01B
SEED    = $80
PTR     = $82

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        sta GRACTL
        sta PRIOR
        sta CHACTL
        lda #1
        sta SEED
        lda #$00
        sta PTR
        lda #$20
        sta PTR+1
        ldy #0
fill:   lda SEED
        asl a
        bcc nofb
        eor #$1D
nofb:   sta SEED
        ldx PTR+1
        cpx #$30
        bcc first
        clc
        adc PTR+1
first:  sta (PTR),y
        iny
        bne fill
        inc PTR+1
        lda PTR+1
        cmp #$40
        bne fill

        ldx #0
copy:   lda dlist,x
        sta $0800,x
        lda dlist2,x
        sta $0900,x
        inx
        bne copy

        ldx #8
color:  lda colors,x
        sta COLPM0,x
        dex
        bpl color
        lda #$28
        sta CHBASE
        lda #$00
        sta DLISTL
        lda #$08
        sta DLISTH
        lda #$22
        sta DMACTL
idle:   jmp idle

; COLPM0-3, COLPF0-3, COLBK
colors: .byte $16, $36, $56, $76, $46, $0A, $94, $C8, $22

dlist:  .byte $70, $70, $70, $42, $00, $20
        .res 7, $02
        .res 40, $0D
        .byte $41, $00, $08
        .res 256 - (* - dlist), 0
dlist2: .byte $70, $70, $70, $4D, $00, $30
        .res 20, $0D
        .byte $41, $00, $09
        .res 256 - (* - dlist2), 0

        .segment "VECTORS"
        .word reset, reset, reset
