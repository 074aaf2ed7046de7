; The online-play tests' game: an 8K cartridge that, once a frame (when the system's VBI has
; counted RTCLOK on), reads both joysticks and triggers, the console keys, the keyboard (the
; system's CH) and POKEY's RANDOM and draws them on a text screen of its own:
;   line 0      FRAME ffff STK ss TRG tt CON c KEY kk: frame count, PORTA, both triggers,
;               CONSOL's keys, the last key code
;   line 1      the newest 13 of the last 16 key codes (the log at KEYLOG), newest at the right
;   lines 2-22  a field where player 1 ("1", stick 0) and player 2 ("2", stick 1) walk and
;               leave "*" where they held the trigger
;   line 23     the key count, the last RANDOM byte and a running sum of everything read
; Every input so ends up in screen memory, and two machines given different inputs (or
; different random numbers) part at once.

        .setcpu "6502"

RTCLOK2 = $14
SDMCTL  = $022F
SDLSTL  = $0230
COLOR1  = $02C5
COLOR2  = $02C6
COLOR4  = $02C8
CH      = $02FC
TRIG0   = $D010
TRIG1   = $D011
CONSOL  = $D01F
RANDOM  = $D20A
PORTA   = $D300

SCREEN  = $3000
FIELD   = SCREEN + 80           ; line 2
LAST    = SCREEN + 23 * 40
KEYLOG  = $0680                 ; 16 key codes

        .zeropage
frame:  .res 2
stick:  .res 1
trig:   .res 1
con:    .res 1
key:    .res 1
keys:   .res 1
rnd:    .res 1
sum:    .res 2
px:     .res 2                  ; column 0-39 per player
py:     .res 2                  ; field line 0-20 per player
ptr:    .res 2
col:    .res 1
tmp:    .res 1
last:   .res 1                  ; RTCLOK2 seen last

        .code
init:   rts

start:  sei
        lda #0
        sta SDMCTL              ; no display while the screen is set up
        ldx #0
        txa
@clr:   sta SCREEN,x
        sta SCREEN+$100,x
        sta SCREEN+$200,x
        sta SCREEN+$300,x
        inx
        bne @clr
        ldx #15
@clrk:  sta KEYLOG,x
        dex
        bpl @clrk
        ldx #(zpend - frame - 1)
@clrz:  sta frame,x
        dex
        bpl @clrz
        lda #8
        sta px
        lda #31
        sta px+1
        lda #11
        sta py
        sta py+1
        lda #<dlist
        sta SDLSTL
        lda #>dlist
        sta SDLSTL+1
        lda #$0E
        sta COLOR1
        lda #$94
        sta COLOR2
        sta COLOR4
        lda #$FF
        sta CH
        lda #$22
        sta SDMCTL
        cli
        lda RTCLOK2
        sta last

main:   lda RTCLOK2             ; once a frame
        cmp last
        beq main
        sta last
        jsr readinputs
        jsr moveplayers
        jsr drawstatus
        inc frame
        bne main
        inc frame+1
        jmp main

readinputs:
        lda PORTA
        sta stick
        lda TRIG0
        and #1
        sta trig
        lda TRIG1
        and #1
        asl a
        ora trig
        sta trig
        lda CONSOL
        and #7
        sta con
        lda CH
        cmp #$FF
        beq @nokey
        sta key
        inc keys
        ldx #0                  ; the log moves left by one
@shift: lda KEYLOG+1,x
        sta KEYLOG,x
        inx
        cpx #15
        bne @shift
        lda key
        sta KEYLOG+15
        lda #$FF
        sta CH
@nokey: lda RANDOM
        sta rnd
        ; sum = (sum rotated left by one) + stick + trig + con + key + rnd
        lda sum+1
        asl a
        rol sum
        rol sum+1
        lda stick
        jsr addsum
        lda trig
        jsr addsum
        lda con
        jsr addsum
        lda key
        jsr addsum
        lda rnd
addsum: clc
        adc sum
        sta sum
        bcc :+
        inc sum+1
:       rts

; Each player: erase, step by the stick's lines (0 = pressed: bit 0 up, 1 down, 2 left,
; 3 right), keep inside the field, leave "*" where the trigger is held, draw.
moveplayers:
        ldx #0
@each:  jsr cellptr
        jsr trigger
        beq :+                  ; held: "*" stays behind
        lda #$00
:       ldy #0
        sta (ptr),y
        lda stick
        cpx #0
        beq :+
        lsr a
        lsr a
        lsr a
        lsr a
:       sta tmp
        lsr tmp
        bcs :+
        lda py,x
        beq :+
        dec py,x
:       lsr tmp
        bcs :+
        lda py,x
        cmp #20
        beq :+
        inc py,x
:       lsr tmp
        bcs :+
        lda px,x
        beq :+
        dec px,x
:       lsr tmp
        bcs :+
        lda px,x
        cmp #39
        beq :+
        inc px,x
:       jsr cellptr
        ldy #0
        txa
        clc
        adc #$11                ; "1" or "2"
        sta (ptr),y
        inx
        cpx #2
        bne @each
        rts

; Z set when player x holds the trigger; A = "*".
trigger:
        lda trig
        cpx #0
        beq :+
        lsr a
:       and #1
        php
        lda #$0A
        plp
        rts

; ptr = FIELD + py,x * 40 + px,x
cellptr:
        lda #<FIELD
        sta ptr
        lda #>FIELD
        sta ptr+1
        ldy py,x
        beq @col
@row:   lda ptr
        clc
        adc #40
        sta ptr
        bcc :+
        inc ptr+1
:       dey
        bne @row
@col:   lda ptr
        clc
        adc px,x
        sta ptr
        bcc :+
        inc ptr+1
:       rts

drawstatus:
        ldx #0
@text:  lda status,x            ; the labels
        sta SCREEN,x
        inx
        cpx #40
        bne @text
        lda #6
        sta col
        lda frame+1
        jsr hexout
        lda frame
        jsr hexout
        lda #15
        sta col
        lda stick
        jsr hexout
        lda #22
        sta col
        lda trig
        jsr hexout
        lda #29
        sta col
        lda con
        jsr nibout
        lda #35
        sta col
        lda key
        jsr hexout
        ; line 1: the newest 13 key codes
        lda #40
        sta col
        ldx #3
@log:   lda KEYLOG,x
        stx tmp
        jsr hexout
        inc col
        ldx tmp
        inx
        cpx #16
        bne @log
        ; the last line: key count, random byte, running sum
        ldx #0
        lda keys
        jsr hexlast
        lda rnd
        jsr hexlast
        lda sum+1
        jsr hexlast
        lda sum
hexlast:
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        tay
        lda digits,y
        sta LAST,x
        inx
        pla
        and #$0F
        tay
        lda digits,y
        sta LAST,x
        inx
        inx
        rts

; The byte in A as two hex digits at SCREEN + col (col < 256), col advanced by 2.
hexout: pha
        lsr a
        lsr a
        lsr a
        lsr a
        jsr nibout
        pla
        and #$0F
nibout: and #$0F
        tay
        lda digits,y
        ldy col
        sta SCREEN,y
        inc col
        rts

digits: .byte $10,$11,$12,$13,$14,$15,$16,$17,$18,$19,$21,$22,$23,$24,$25,$26
; "FRAME      STK    TRG    CON   KEY       " in screen codes
status: .byte $26,$32,$21,$2D,$25,$00,$00,$00,$00,$00
        .byte $00,$33,$34,$2B,$00,$00,$00,$00,$34,$32
        .byte $27,$00,$00,$00,$00,$23,$2F,$2E,$00,$00
        .byte $00,$2B,$25,$39,$00,$00,$00,$00,$00,$00

dlist:  .byte $70,$70,$70
        .byte $42
        .word SCREEN
        .repeat 23
        .byte $02
        .endrepeat
        .byte $41
        .word dlist

zpend = last + 1

        .segment "TRAILER"
        .word   start           ; run address
        .byte   $00             ; a cartridge is present
        .byte   $04             ; start it, no disk boot
        .word   init            ; init address
