; The boot loader of a snapshot disk (resource 150). The disk holds, after these six boot
; sectors, three segments of a 130XE's base 64 KB, each stored raw or packed (the stream format
; is below), in whole pages:
;
;   0: $C000-$CFFF and $D800-$FFFF, staged in extended bank 0 at $4000
;   1: $0A00-$BEFF, loaded in place
;   2: $0000-$09FF and $BF00-$BFFF, staged in extended bank 1 at $4000
;
; A packed segment's pages are loaded so that they end 256 bytes past its staging area's end
; and are unpacked forward from the staging address; the unpacked data never overtakes the
; packed data still to be read. Once everything is in, interrupts go off, segment 0 is copied
; under the OS ROM, the chips get the register block, and the resume stub (copied by the
; debugger into the snapshot's stack page, where it is part of segment 2) copies segment 2 down,
; restores port B, ANTIC and the registers, and returns from the interrupt frame the debugger
; pushed onto the program's stack.
;
; Stream: records of a token (high nibble: literal count, 15 = 15 or more; low nibble: match
; length - 4, 15 = 19 or more), literal-count extension bytes (255 adds 255 and goes on), the
; literals, match-length extension bytes likewise, then the match offset (distance - 1, 16-bit
; little-endian). The last record has literals only and ends the stream.
;
; The debugger patches the bytes that the table at $0A00 (image offset $300) locates.

.setcpu "6502"

PORTB   = $D301
PBCTL   = $D303
DMACTL  = $D400
NMIEN   = $D40E
SDMCTL  = $022F
COLOR4  = $02C8
DDEVIC  = $0300
DUNIT   = $0301
DCOMND  = $0302
DSTATS  = $0303
DBUFLO  = $0304
DBUFHI  = $0305
DTIMLO  = $0306
DBYTLO  = $0308
DBYTHI  = $0309
DAUX1   = $030A
DAUX2   = $030B
SIOV    = $E459

; port B while loading: BASIC off, self-test off, ANTIC on main memory; OS ROM on, the CPU on
; extended bank 0 or 1 or on main memory; the same with the OS ROM off for the copies
PB_BANK0 = $E3
PB_BANK1 = $E7
PB_MAIN  = $FF
PB_BANK0_NOROM = $E2
PB_BANK1_NOROM = $E6

; zero page of the unpacker (BASIC's, which segment 2 restores)
src     = $80
dst     = $82
last    = $84
mptr    = $86
count   = $88
token   = $8A
pages   = $8B
segx    = $8C

IMAGE   = $0700

.segment "CODE"

boot:   .byte 0, 6
        .word boot, initrts
        jmp start
initrts:
        rts

sector: .word 7                 ; next sector to read
dbuf:   .word 0
progress: .word 0
ratio:  .word 0                 ; patched: 5,120 / the sectors after the loader
stubpos: .byte 0                ; patched: the stub's place in the stack page
stubvec: .word 0

; three descriptors: staging page, length in pages, load page, page count, data start
segtab: .res 18, 0
; the port B value of each segment while it loads
segpb:  .byte PB_BANK0, PB_MAIN, PB_BANK1

; GTIA 0-29, POKEY 0-8, SKCTL, ANTIC 1-9
hwregs: .res 49, 0

start:
        lda #0
        sta SDMCTL              ; no display while the screen memory is overwritten
        sta segx
segloop:
        ldx segx
        lda segpb,x
        sta PORTB
        txa
        asl a
        sta token
        asl a
        adc token               ; x 6
        tax
        lda #0
        sta dbuf
        lda segtab+2,x
        sta dbuf+1
        lda segtab+3,x
        sta pages
@pages: jsr readsector
        jsr readsector
        dec pages
        bne @pages
        lda segtab+4,x
        ora segtab+5,x
        beq @next
        lda segtab+4,x
        sta src
        lda segtab+5,x
        sta src+1
        lda #0
        sta dst
        sta last
        lda segtab,x
        sta dst+1
        sec                     ; staging + length + 1 page: where the packed data ends
        adc segtab+1,x
        sta last+1
        txa
        pha
        jsr unpack
        pla
        tax
@next:  inc segx
        lda segx
        cmp #3
        bne segloop

        sei
        lda #0
        sta NMIEN
        sta DMACTL
        ; segment 0 under the OS ROM: $4000-$4FFF to $C000, $5000-$77FF to $D800
        lda #PB_BANK0_NOROM
        sta PORTB
        lda #$40
        ldx #$C0
        ldy #$10
        jsr copypages
        lda #$50
        ldx #$D8
        ldy #$28
        jsr copypages
        ; the chips
        ldx #29
@gtia:  lda hwregs,x
        sta $D000,x
        dex
        bpl @gtia
        ldx #8
@pokey: lda hwregs+30,x
        sta $D200,x
        dex
        bpl @pokey
        lda hwregs+39
        sta $D20F
        ldx #8
@antic: lda hwregs+40,x
        sta $D401,x
        dex
        bpl @antic
        ; the stub from segment 2's stack page to its place, then into it
        lda #PB_BANK1_NOROM
        sta PORTB
        ldx stubpos
        ldy #stubend-stub
@stub:  lda $4100,x
        sta $0100,x
        inx
        dey
        bne @stub
        clc
        lda stubpos
        adc #stubentry-stub
        sta stubvec
        lda #$01
        sta stubvec+1
        jmp (stubvec)

; Copies Y pages from page A to page X.
copypages:
        sta mptr+1
        stx dst+1
        sty pages
        ldy #0
        sty mptr
        sty dst
@byte:  lda (mptr),y
        sta (dst),y
        iny
        bne @byte
        inc mptr+1
        inc dst+1
        dec pages
        bne @byte
        rts

; Reads the next sector into dbuf and moves both on.
readsector:
        txa
        pha
@retry: lda #$31
        sta DDEVIC
        lda #1
        sta DUNIT
        lda #'R'
        sta DCOMND
        lda #$40
        sta DSTATS
        lda dbuf
        sta DBUFLO
        lda dbuf+1
        sta DBUFHI
        lda #7
        sta DTIMLO
        lda #128
        sta DBYTLO
        lda #0
        sta DBYTHI
        lda sector
        sta DAUX1
        lda sector+1
        sta DAUX2
        jsr SIOV
        tya
        bmi @retry
        inc sector
        bne :+
        inc sector+1
:       clc
        lda dbuf
        adc #128
        sta dbuf
        bcc :+
        inc dbuf+1
:       clc                     ; the background brightens as the disk is read
        lda progress
        adc ratio
        sta progress
        lda progress+1
        adc ratio+1
        sta progress+1
        sta COLOR4
        pla
        tax
        rts

; Unpacks the stream at src to dst until src reaches last.
unpack:
@record:
        jsr getbyte
        sta token
        lsr a
        lsr a
        lsr a
        lsr a
        jsr getlength
@lit:   lda count
        ora count+1
        beq @litdone
        jsr getbyte
        ldy #0
        sta (dst),y
        jsr nextdst
        jmp @lit
@litdone:
        lda src
        cmp last
        bne @match
        lda src+1
        cmp last+1
        beq @done
@match: lda token
        and #$0F
        jsr getlength
        clc
        lda count
        adc #4
        sta count
        bcc :+
        inc count+1
:       jsr getbyte             ; mptr = dst - (offset + 1) = dst + ~offset
        eor #$FF
        sta mptr
        jsr getbyte
        eor #$FF
        sta mptr+1
        clc
        lda mptr
        adc dst
        sta mptr
        lda mptr+1
        adc dst+1
        sta mptr+1
@copy:  lda count
        ora count+1
        beq @record
        ldy #0
        lda (mptr),y
        sta (dst),y
        inc mptr
        bne :+
        inc mptr+1
:       jsr nextdst
        jmp @copy
@done:  rts

; count = A, plus the extension bytes when A is 15.
getlength:
        sta count
        lda #0
        sta count+1
        lda count
        cmp #15
        bne @done
@more:  jsr getbyte
        pha
        clc
        adc count
        sta count
        bcc :+
        inc count+1
:       pla
        cmp #$FF
        beq @more
@done:  rts

getbyte:
        ldy #0
        lda (src),y
        inc src
        bne :+
        inc src+1
:       rts

; dst on by one, count down by one.
nextdst:
        inc dst
        bne :+
        inc dst+1
:       lda count
        bne :+
        dec count+1
:       dec count
        rts

.segment "TABLE"

; where the debugger writes each value (offsets from the image's start)
        .word stub_a - IMAGE
        .word stub_x - IMAGE
        .word stub_y - IMAGE
        .word stub_s - IMAGE
        .word stubpos - IMAGE
        .word stub_pbctl - IMAGE
        .word stub_pb1 - IMAGE
        .word stub_pb2 - IMAGE
        .word stub_dmactl - IMAGE
        .word stub_nmien - IMAGE
        .word hwregs - IMAGE
        .word segtab - IMAGE
        .word ratio - IMAGE
        .word ratio + 1 - IMAGE
        .byte stubend - stub

; The resume stub, run in the stack page right below the interrupt frame; position-independent.
; Its last part runs first: the final three instructions lie at its start, away from the
; stack, so that an interrupt taken as soon as NMIEN is written cannot overwrite them.
stub:
        sta NMIEN
        lda #0
stub_a = * - 1
        rti
stubentry:
        ldx #0
@copy:  lda $4000,x             ; segment 2 from bank 1: pages 0, 2-9 and $BF, then page 1
        sta $0000,x
        lda $4200,x
        sta $0200,x
        lda $4300,x
        sta $0300,x
        lda $4400,x
        sta $0400,x
        lda $4500,x
        sta $0500,x
        lda $4600,x
        sta $0600,x
        lda $4700,x
        sta $0700,x
        lda $4800,x
        sta $0800,x
        lda $4900,x
        sta $0900,x
        lda $4A00,x
        sta $BF00,x
        lda $4100,x             ; the stub's own bytes come back unchanged
        sta $0100,x
        inx
        bne @copy
        lda #0
stub_pbctl = * - 1
        sta PBCTL
        lda #0
stub_pb1 = * - 1
        sta PORTB
        lda PBCTL
        eor #4
        sta PBCTL
        lda #0
stub_pb2 = * - 1
        sta PORTB
        lda #0
stub_dmactl = * - 1
        sta DMACTL
        ldx #0
stub_s = * - 1
        txs
        ldx #0
stub_x = * - 1
        ldy #0
stub_y = * - 1
        lda #0
stub_nmien = * - 1
        clv
        bvc stub
stubend:
