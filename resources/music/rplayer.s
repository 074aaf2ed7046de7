; Player for SAP type R: decodes the register stream at $1000 into one or two POKEYs every
; speed x 2 scan lines, counts the elapsed time and shows the four volumes as missile bars.
; Zero page $80-$FF is working storage; player/missile graphics live at $0500-$07FF.

.include "player.inc"

BASE  = $0800
LAST  = $0ABC
ENTRY = $088A
STREAM = $1000

ptr     = $80                   ; stream read position (shared by both decoders)
pptr    = $82                   ; POKEY base of the decoder running
sptr    = $84                   ; shadow registers of the decoder running
lastv   = $86                   ; 2 bytes
count   = $88
lpf     = $89
acc     = $8A                   ; 2 bytes: elapsed speed units in the current second
mask    = $8C
flag    = $8D
savey   = $8E
tmp     = $8F
; Decoder state, $20 bytes per POKEY from $90: repeat count, ring index, 16-entry ring of
; change masks, 9 shadow registers.
cnt     = $90
ridx    = $91
ring    = $92
shadow  = $A2

        ImageHeader BASE, LAST
        .org BASE
speed:  .byte LPF_PAL
stereo: .byte 0
line1:  TextLine "Name:"
line2:  TextLine "Author:"
line3:  .byte 0, 0
        ScreenText "Time:   00:00:00 / 00:00:00   PAL "
        .res 4, 0
dlist:  .byte $70, $70, $70, $70, $70, $70, $70
        .byte $42
        .word line1
        .byte $02, $70, $02
        .byte $41
        .word dlist
        PadTo ENTRY

entry:  StartDisplay dlist, $2E
        ldx #$7F
        lda #0
@zp:    sta $80,x
        sta $0500,x
        sta $0580,x
        sta $0600,x
        sta $0680,x
        sta $0700,x
        sta $0780,x
        dex
        bpl @zp
        sta IRQEN
        lda #$FF
        ldx #$50
@bars:  sta $0580 + 20,x
        dex
        bpl @bars
        lda #$04
        sta PMBASE
        lda #3
        sta GRACTL
        sta SKCTL2
        ldx #3
@col:   lda barcolours,x
        sta COLPM0,x
        dex
        bpl @col
        MeasureStandard
        sta lpf
        ClearPokey
        jsr restart
loop:   CallTimer lastv, count, lpf, speed, play
        jmp loop

barcolours: .byte $36, $96, $C6, $F6

; One call: the clock, one record per POKEY, the volume bars.
play:   lda acc
        clc
        adc speed
        sta acc
        bcc :+
        inc acc + 1
:       lda acc
        sec
        sbc #<7814              ; 15,628 scan lines a second, in two-line units
        tax
        lda acc + 1
        sbc #>7814
        bcc @decode
        sta acc + 1
        stx acc
        jsr tick
@decode:
        ldx #0
        lda #$00
        jsr decode
        bit stereo
        bpl @bars
        ldx #$20
        lda #$10
        jsr decode
@bars:  ldx #3
@vol:   txa
        asl a
        tay
        lda shadow + 1,y
        and #$0F
        asl a
        adc #$40
        sta HPOSM0,x
        dex
        bpl @vol
        rts

; Advances the elapsed time by one second: digits at columns 17, 16, 14, 13, 11, 10.
tick:   ldy #0
@digit: ldx tickcols,y
        lda line3,x
        cmp ticklimits,y
        bcc @inc
        lda #$10
        sta line3,x
        iny
        cpy #6
        bne @digit
        rts
@inc:   adc #1
        sta line3,x
        rts
tickcols:   .byte 17, 16, 14, 13, 11, 10
ticklimits: .byte $19, $15, $19, $15, $19, $19

getbyte: sty savey
        ldy #0
        lda (ptr),y
        inc ptr
        bne :+
        inc ptr + 1
:       ldy savey
        and #$FF
        rts

; Back to the start of the stream with both decoders cleared.
restart: lda #<STREAM
        sta ptr
        lda #>STREAM
        sta ptr + 1
        ldx #$3F
        lda #0
@clr:   sta cnt,x
        dex
        bpl @clr
        lda #1
        sta cnt
        sta cnt + $20
        rts

; Decodes one record for the POKEY whose state is at cnt + X and whose registers are at
; $D200 + A.
decode: sta pptr
        lda #>AUDF1
        sta pptr + 1
        txa
        clc
        adc #shadow
        sta sptr
        lda #0
        sta sptr + 1
        dec cnt,x
        bne @done
        jsr getbyte
        bpl @counted
        and #$7F
        ldy #1
        sty cnt,x
        bpl @command
@counted:
        sta cnt,x
        jsr getbyte
@command:
        sta flag
        cmp #1
        bcc @done
        beq restart
        cmp #2
        beq @all
        cmp #$60
        bcs @history
        jsr getbyte             ; $04/$05: a new mask into the ring
        sta mask
        txa
        clc
        adc ridx,x
        tay
        lda mask
        sta ring,y
        lda ridx,x
        adc #1
        and #$0F
        sta ridx,x
        bpl @write
@history:
        lsr a
        and #$0F
        clc
        adc ridx,x
        and #$0F
        sta tmp
        txa
        adc tmp
        tay
        lda ring,y
        sta mask
        bcc @write
@all:   lda #$FF
        sta mask
        inc flag
@write: lsr flag
        bcc @regs
        jsr getbyte
        ldy #8
        sta (pptr),y
        sta (sptr),y
@regs:  ldy #7
@reg:   asl mask
        bcc @skip
        jsr getbyte
        sta (pptr),y
        sta (sptr),y
@skip:  dey
        bpl @reg
@done:  rts

        PadTo LAST + 1
        .reloc
        RunSegment ENTRY
