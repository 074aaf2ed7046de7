; Front end of the VGM player device: shows the elapsed and total time, starts playback from
; the deferred vertical blank whenever the device is idle (so the song loops), and shows a bar
; in player 0. Runs under the operating system; talks to the device at $D240/$D241.

.include "player.inc"

BASE  = $2400
LAST  = $253C
ENTRY = $245B

RTCLOK  = $12
SDMCTL  = $022F
SDLSTL  = $0230
GPRIOR  = $026F
PCOLR0  = $02C0
COLOR1  = $02C5
COLOR2  = $02C6
COLOR4  = $02C8
HPOSP0  = $D000
SIZEP0  = $D008
SETVBV  = $E45C
XITVBV  = $E462
VGMCMD  = $D240
VGMDATA = $D241
PMAREA  = $2200

        ImageHeader BASE, LAST
        .org BASE
line1:  .byte $80, $80
        ScreenText "VGM Player", $80
        .res 28, $80
line2:  .byte 0, 0
        ScreenText "Time"
        .res 8, 0
        ScreenText "00:00:00.00 / 00:00:00.00"
        .res 1, 0
dlist:  .byte $70, $70, $70
        .byte $42
        .word line1
        .byte $02
        .byte $41
        .word dlist
        PadTo ENTRY

entry:  ldx #$7F
        lda #0
@clear: sta PMAREA,x
        dex
        bpl @clear
        ldx #12
@pos:   sta HPOSP0,x            ; positions and sizes of players and missiles
        dex
        bpl @pos
        lda RTCLOK + 2
@vbl:   cmp RTCLOK + 2
        beq @vbl
        lda #0                  ; both POKEYs' timers restarted together
        sta SKCTL
        sta SKCTL2
        lda #3
        sta SKCTL
        sta SKCTL2
        lda #<dlist
        sta SDLSTL
        lda #>dlist
        sta SDLSTL + 1
        lda #$2E
        sta SDMCTL
        lda #2
        sta GRACTL
        lda #$20
        sta PMBASE
        lda #$04
        sta PCOLR0
        lda #$0E
        sta COLOR1
        lda #0
        sta COLOR2
        sta COLOR4
        lda #1
        sta GPRIOR
        lda #3
        sta SIZEP0
        lda #$34
        sta HPOSP0
        lda #$FC
        ldx #3
@bar:   sta PMAREA + $30,x
        dex
        bpl @bar
        lda #$A4
        sta VGMCMD
        ldx #28
        jsr showtime
        lda #7
        ldx #>vbi
        ldy #<vbi
        jsr SETVBV
idle:   jmp idle

vbi:    bit VGMCMD
        bmi @playing
        lda #$A2
        sta VGMCMD
@playing:
        lda #$A3
        sta VGMCMD
        ldx #14
        jsr showtime
        jmp XITVBV

; Prints the four BCD reply bytes as HH:MM:SS.CC from column X of line 2.
showtime:
        ldy #4
@byte:  lda VGMDATA
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        ora #$10
        sta line2,x
        pla
        and #$0F
        ora #$10
        sta line2 + 1,x
        inx
        inx
        inx
        dey
        bne @byte
        rts

        PadTo LAST + 1
        .reloc
        RunSegment ENTRY
