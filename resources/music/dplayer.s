; Player for SAP type D: INIT is entered with a JMP and may keep running; PLAYER is called
; from the vertical blank or from display-list interrupts moved around the screen by a
; schedule, so that a tune timed for the other video standard still plays at its own rate.
; Assembled three times: NTSC_IMAGE set builds the NTSC-timed image; NO_PLAYER the loader of a
; file without PLAYER, which leaves the interrupts to INIT: no handler, the OS ROM in, NMIs off.

.include "player.inc"

BASE  = $0400
.if .defined(NO_PLAYER)
LAST  = imageend - 1
.elseif .defined(NTSC_IMAGE)
LAST  = $05B9
ENTRY = $049F
IMAGE_LPF = LPF_NTSC
.else
LAST  = $05D1
ENTRY = $04B7
IMAGE_LPF = LPF_PAL
.endif

        ImageHeader BASE, LAST
        .org BASE
jinit:  jmp norts
jplay:  jmp norts
line1:  .byte 0, 0
        ScreenText "Name:"
        .res 27, 0
.ifdef NTSC_IMAGE
        ScreenText "(NTSC)"
.else
        ScreenText "(PAL) "
.endif
line2:  TextLine "Author:"
; Rows 0-6 blank, the two text lines, rows 11-26 blank.
dlist:  .byte $70, $70, $70, $70, $70, $70, $70
        .byte $42
        .word line1
        .byte $02
        .res 16, $70
        .byte $41
        .word dlist

.ifdef NO_PLAYER
norts:  rts
entry:  StartDisplay dlist, $22
        ClearPokey
        jmp jinit
imageend:
        .reloc
        RunSegment entry
.else
; Entries: display-list index and value twice, next entry, NMIEN (bit 0: call PLAYER).
schedule:
.ifdef NTSC_IMAGE
        .byte  0, $70,  0, $70,  0, $41
        .byte 26, $F0, 26, $F0, 12, $81
        .byte 26, $70, 20, $F0, 18, $81
        .byte 20, $70, 14, $F0, 24, $81
        .byte 14, $70,  6, $F0, 30, $81
        .byte  6, $70,  0, $F0, 36, $81
        .byte  0, $70,  0, $70,  6, $41
.else
        .byte  0, $70,  0, $70,  0, $41
        .byte  0, $70,  0, $70, 12, $41
        .byte  0, $70,  0, $F0, 18, $80
        .byte  0, $70,  0, $F0, 24, $41
        .byte  0, $70,  6, $F0, 30, $80
        .byte  0, $70,  6, $F0, 36, $41
        .byte  6, $70, 14, $F0, 42, $80
        .byte  6, $70, 14, $F0, 48, $41
        .byte 14, $70, 20, $F0, 54, $80
        .byte 14, $70, 20, $F0, 60, $41
        .byte 20, $70, 26, $F0,  6, $40
.endif
norts:  rts
        PadTo ENTRY

entry:  sei
        lda #0
        sta NMIEN
        lda #<nmi
        sta VDSLST
        lda #<common
        sta VVBLKI
        lda #>nmi
        sta VDSLST + 1
        sta VVBLKI + 1
        lda #$E0                ; the character set to $0C00 while the OS ROM is in
        ldy #$0C
        jsr copy1k
        lda #$FE                ; OS ROM off on the XL/XE
        ldy #$FF
        jsr setportb
        lda $FFFA
        eor #$FF
        sta $FFFA
        cmp $FFFA
        bne @rom
        lda #$0C                ; RAM under the OS: the character set comes back, NMIs
        ldy #$E0                ; come here directly
        jsr copy1k
        lda #<nmi
        sta $FFFA
        lda #>nmi
        sta $FFFB
        bne @display
@rom:   ldy #0                  ; a 400/800: port B back to inputs
        jsr setportb
@display:
        ShowScreen dlist, $22
        MeasureStandard
        eor #IMAGE_LPF          ; the other standard starts the schedule at entry 6
        beq :+
        lda #6
:       sta entryidx
        ClearPokey
        lda #$40
        sta NMIEN
        jmp jinit

; Copies 1 KiB from page A to page Y.
copy1k: sta @src + 2
        sty @dst + 2
        ldy #4
        ldx #0
@src:   lda $FF00,x
@dst:   sta $FF00,x
        inx
        bne @src
        inc @src + 2
        inc @dst + 2
        dey
        bne @src
        rts

; Port B: output register A, then direction register Y.
setportb:
        sta PORTB
        lda PBCTL
        and #$FB
        sta PBCTL
        sty PORTB
        ora #$04
        sta PBCTL
        rts

; NMI (and display-list interrupt) entry; the vertical blank arrives at common with A, X
; and Y already saved.
nmi:    pha
        txa
        pha
        tya
        pha
        .assert >nmi = >common, error, "nmi and common share the vector's high byte"
common: sta NMIRES
        inc guard
        bne @leave
        ldx entryidx
        ldy schedule,x
        lda schedule + 1,x
        sta dlist,y
        ldy schedule + 2,x
        lda schedule + 3,x
        sta dlist,y
        lda schedule + 4,x
        sta entryidx
        lda schedule + 5,x
        sta NMIEN
        lsr a
        bcc @leave
        jsr jplay
@leave: dec guard
        pla
        tay
        pla
        tax
        pla
        rti

entryidx: .res 1
guard:  .byte $FF
        PadTo LAST + 1
        .reloc
        RunSegment ENTRY
.endif
