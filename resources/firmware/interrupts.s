; Interrupts: the NMI (display list, vertical blank, and on the 400/800 the RESET key), the
; IRQ dispatcher with its default handlers, the system vertical blank routine and SETVBV.
;
; Every handler leaves A, X and Y as it found them. The RAM vectors follow the conventions that
; programs rely on: VDSLST and VIMIRQ are entered with nothing pushed; the POKEY, PIA, BRK and
; parallel-bus vectors are entered with A pushed and end with PLA, RTI; VVBLKI and VVBLKD are
; entered with A, X and Y pushed and end through XITVBV (or SYSVBV).

.segment "CODE"

; ---- vectors --------------------------------------------------------------------------------
; INTINV: the RAM interrupt vectors, the system timers and the POKEY interrupt mask (BREAK
; and keyboard).
IntInit:
        ldx #DefaultVectorsEnd - DefaultVectors - 1
@copy:  lda DefaultVectors,x
        sta VDSLST,x
        dex
        bpl @copy
.if XL
        MoveWord BreakKeyIRQ, BRKKY
        MoveWord PBIInterrupt, VPIRQ
.endif
        lda #IRQ_BREAK | IRQ_KEY
        sta POKMSK
        sta IRQEN
        rts

DefaultVectors:
        .word IntReturn         ; VDSLST
        .word IntPullReturn     ; VPRCED
        .word IntPullReturn     ; VINTER
        .word IntPullReturn     ; VBREAK
        .word KeyboardIRQ       ; VKEYBD
        .word IntPullReturn     ; VSERIN
        .word IntPullReturn     ; VSEROR
        .word SerialDoneIRQ     ; VSEROC
        .word IntPullReturn     ; VTIMR1
        .word IntPullReturn     ; VTIMR2
        .word IntPullReturn     ; VTIMR4
        .word IRQDispatch       ; VIMIRQ
        .word 0, 0, 0, 0, 0     ; CDTMV1-CDTMV5
        .word SYSVBV            ; VVBLKI
        .word XITVBV            ; VVBLKD
        .word RTSVEC            ; CDTMA1
        .word RTSVEC            ; CDTMA2
DefaultVectorsEnd:

IntPullReturn:
        pla
IntReturn:
        rti

; Transmission complete is a level, not a latch: it stays asserted while the serial output is
; idle, so the default handler masks it.
SerialDoneIRQ:
        lda POKMSK
        and #<~IRQ_SEROC
        sta POKMSK
        sta IRQEN
        pla
        rti

; ---- NMI ------------------------------------------------------------------------------------
NMIHandler:
        bit NMIST
        bpl @notdli
        jmp (VDSLST)
@notdli:
        pha
        txa
        pha
        tya
        pha
        lda NMIST
        sta NMIRES
.if !XL
        and #$20                ; RESET key
        beq @vbi
        jmp WarmStart
@vbi:
.endif
        jmp (VVBLKI)

; ---- vertical blank -------------------------------------------------------------------------
; SYSVBV. Always: the real-time clock, attract mode and timer 1. Unless a critical section is
; running (CRITIC set, or interrupts masked in the interrupted code): the display shadows and
; colours, light pen, timers 2 to 5, key debounce and repeat, controllers and pots.
SystemVBI:
        cld
        inc RTCLOK+2
        bne @clock
        inc RTCLOK+1
        bne @attract
        inc RTCLOK
@attract:
        lda ATRACT              ; every 256 frames; attract mode from $80 on
        bmi @clock
        inc ATRACT
@clock: ldx #$FE
        ldy #0
        lda ATRACT
        bpl @dark
        ldx #$F6
        ldy RTCLOK+1
@dark:  stx DRKMSK
        sty COLRSH

        ldx #0
        jsr CountTimer
        bne @t1
        jsr @cdtma1
@t1:    lda CRITIC
        bne @exit
        tsx
        lda $0104,x             ; status pushed with the interrupt
        and #$04
        beq @stage2
@exit:  jmp ExitVBI
@stage2:

        lda SDLSTL
        sta DLISTL
        lda SDLSTH
        sta DLISTH
        lda SDMCTL
        sta DMACTL
        lda CHBAS
        sta CHBASE
        lda CHACT
        sta CHACTL
        lda GPRIOR
        sta PRIOR
        ldx #8
@color: lda PCOLR0,x
        eor COLRSH
        and DRKMSK
        sta COLPM0,x
        dex
        bpl @color
        lda PENH
        sta LPENH
        lda PENV
        sta LPENV

        ldx #2
        jsr CountTimer
        bne @t2
        jsr @cdtma2
@t2:    ldx #4
@flags: jsr CountTimer
        bne @t35
        sta CDTMF3-4,x          ; A = 0
@t35:   inx
        inx
        cpx #10
        bcc @flags

        lda KEYDEL
        beq @nodel
        dec KEYDEL
@nodel: lda SRTIMR
        beq @norep
        lda SKSTAT              ; bit 2 low while a key is held
        and #$04
        bne @keyup
        dec SRTIMR
        bne @norep
.if XL
        lda KEYREP
.else
        lda #6
.endif
        sta SRTIMR
        lda KBCODE
        cmp #$9F                ; Ctrl-1 does not repeat
        beq @norep
        sta CH
        jmp @norep
@keyup: lda #0
        sta SRTIMR
@norep:
        lda PORTA
        ldx #0
        jsr ReadSticks
.if !XL
        lda PORTB
        ldx #2
        jsr ReadSticks
        ldx #3
.else
        ldx #1
.endif
@trig:  lda TRIG0,x
        sta STRIG0,x
        dex
        bpl @trig
        ldx #7
@pot:   lda POT0,x
        sta PADDL0,x
        dex
        bpl @pot
        sta POTGO
        jmp (VVBLKD)

@cdtma1:
        jmp (CDTMA1)
@cdtma2:
        jmp (CDTMA2)

; XITVBV
ExitVBI:
        pla
        tay
        pla
        tax
        pla
        rti

; Counts down timer X/2 + 1 (CDTMV1 + X). Z set when it has just reached zero; A = 0 then.
CountTimer:
        lda CDTMV1,x
        ora CDTMV1+1,x
        beq @idle
        lda CDTMV1,x
        bne @low
        dec CDTMV1+1,x
@low:   dec CDTMV1,x
        lda CDTMV1,x
        ora CDTMV1+1,x
        rts
@idle:  lda #1                  ; Z clear: not running
        rts

; Joystick directions and paddle triggers of one port pair: A = port, X = 0 (PORTA) or 2
; (PORTB of the 400/800). X and Y are not kept.
ReadSticks:
        pha
        and #$0F
        sta STICK0,x
        pla
        pha
        lsr
        lsr
        lsr
        lsr
        sta STICK0+1,x
        txa                     ; four triggers per port pair: bits 2, 3, 6, 7
        asl
        tax
        pla
        ldy #4
@pt:    pha
        and PaddleTriggerBits-1,y
        beq @pset
        lda #1
@pset:  sta PTRIG0,x
        pla
        inx
        dey
        bne @pt
        rts

PaddleTriggerBits:
        .byte $80, $40, $08, $04

; ---- SETVBV ---------------------------------------------------------------------------------
; A = 1..5: system timer A := X (high) / Y (low); A = 6: VVBLKI, A = 7: VVBLKD := X/Y. The two
; bytes are stored just after a scan line starts, past the point where the vertical blank
; interrupt would fire, so the interrupt never sees half a value. Other values of A do nothing.
SetVBV:
        cmp #8
        bcs @done
        asl
        beq @done
        sta INTEMP
        txa
        ldx #5
        sta WSYNC
@wait:  dex
        bne @wait
        ldx INTEMP
        sta CDTMV1-1,x
        tya
        sta CDTMV1-2,x
@done:  rts

; ---- IRQ ------------------------------------------------------------------------------------
IRQEntry:
        jmp (VIMIRQ)

; VIMIRQ: one source per interrupt, in priority order: POKEY (BREAK key, keyboard, serial
; input, serial output needed, transmission complete, timers 4, 2, 1), the PIA's two
; interrupt lines, (XL) the parallel bus, and finally BRK. POKEY's latched sources are
; acknowledged here, before their vector is taken.
IRQDispatch:
        cld
        pha
        lda IRQST
        eor #$FF
        and POKMSK              ; serial output complete is not latched: idle output reads active
        beq @pia
        asl
        bcs @break
        asl
        bcs @key
        asl
        bcs @serin
        asl
        bcs @seror
        asl
        bcs @seroc
        asl
        bcs @timer4
        asl
        bcs @timer2
        lda #<~IRQ_TIMER1
        jsr AckPokey
        jmp (VTIMR1)
@timer2:
        lda #<~IRQ_TIMER2
        jsr AckPokey
        jmp (VTIMR2)
@timer4:
        lda #<~IRQ_TIMER4
        jsr AckPokey
        jmp (VTIMR4)
@seroc: jmp (VSEROC)
@seror: lda #<~IRQ_SEROR
        jsr AckPokey
        jmp (VSEROR)
@serin: lda #<~IRQ_SERIN
        jsr AckPokey
        jmp (VSERIN)
@key:   lda #<~IRQ_KEY
        jsr AckPokey
        jmp (VKEYBD)
@break: lda #<~IRQ_BREAK
        jsr AckPokey
.if XL
        jmp (BRKKY)
.else
        jmp BreakKeyIRQ
.endif

@pia:   lda PACTL               ; an enabled interrupt on CA1 (proceed): flag (bit 7) and enable (bit 0)
        bpl @piab
        lsr a
        bcc @piab
        lda PORTA               ; the read clears the flag
        jmp (VPRCED)
@piab:  lda PBCTL               ; an enabled interrupt on CB1 (interrupt)
        bpl @pbi
        lsr a
        bcc @pbi
        lda PORTB
        jmp (VINTER)
@pbi:
.if XL
        lda PDVS
        and PDIMSK
        beq @brk
        jmp (VPIRQ)
@brk:
.endif
        txa
        pha
        tsx
        lda $0103,x             ; status pushed with the interrupt: B set by BRK
        and #$10
        beq @none
        pla
        tax
        jmp (VBREAK)
@none:  pla
        tax
        pla
        rti

; Acknowledges the POKEY interrupt whose bit is clear in A.
AckPokey:
        and POKMSK
        sta IRQEN
        lda POKMSK
        sta IRQEN
        rts

BreakKeyIRQ:
        lda #0
        sta BRKKEY
        sta ATRACT
        sta SSFLAG
        pla
        rti

; VKEYBD: a new key code goes to CH (and CH1); the same code again is ignored until the VBI has
; counted KEYDEL down, which debounces the key.
KeyboardIRQ:
        lda KBCODE
        cmp #$9F                ; Ctrl-1 stops and restarts the screen output
        bne @key
        lda SSFLAG
        eor #$FF
        sta SSFLAG
        bcs @done               ; (C set by the compare)
@key:
        cmp CH1
        bne @new
        lda KEYDEL
        bne @done
        lda CH1
@new:   sta CH
        sta CH1
        lda #3
        sta KEYDEL
.if XL
        lda KRPDEL
.else
        lda #48
.endif
        sta SRTIMR
        lda #0
        sta ATRACT
@done:  pla
        rti
