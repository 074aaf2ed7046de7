; Power-up, reset and the start of the machine.
;
; Cold start: hardware to a known state, console switches sampled while the display is still
; off, (XL) ROM banking chosen, memory sized in 4 KB steps up to any cartridge, all RAM
; cleared, the system set up, cartridges initialised, (XL) handlers polled, the disk booted,
; and finally the cartridge, the booted program or the idle routine started.
;
; Warm start (RESET key): the same without clearing the program's memory; the booted program
; gets its initialisation call again. The 400/800 warm-starts through the RESET NMI; the XL
; resets the CPU and warm-starts when the previous start finished (COLDST = 0), the power-up
; signature is intact and the cartridge line reads as it did at power-up.
;
; Page zero $00-$07 serves as scratch while memory is being sized and cleared:
; LINZBS holds the console switches as sampled, TRAMSZ the memory top page, TSTDAT the
; cartridges found (bit 0 left, bit 1 right) and, on the XL, bit 7 a forced self-test.

.segment "CODE"

CART_LEFT  = $01
CART_RIGHT = $02
FORCED_SELFTEST = $80

Reset:
        Restart
.if XL
        jsr CheckWarmSignature
        bcc WarmEntry
.endif
        jmp ColdEntry

ColdStart:
        Restart
        jmp ColdEntry

WarmStart:
        Restart
        lda COLDST              ; a start that never finished begins again from scratch
        bne ColdEntry
.if XL
        jsr CheckWarmSignature
        bcs ColdEntry
.endif

; ---- warm start -------------------------------------------------------------------------------
WarmEntry:
        clc
        jsr SenseMachine
        ; Clear the system variables; $00-$0F (boot vectors and flags) and $03F0-$03FF (BASIC
        ; flag, cartridge line, handler chain) carry over.
        lda #0
        ldx #$10
@zp:    sta $00,x
        inx
        bpl @zp
        ldx #0
@p2:    sta $0200,x
        cpx #$F0
        bcs @p3
        sta $0300,x
@p3:    inx
        bne @p2
        lda #$FF
        sta WARMST
        jsr InitSystem
        lda BOOTQ
        and #$02
        beq @nocas
        jsr CallCASINI
@nocas: lda BOOTQ
        and #$01
        beq @nodos
        jsr CallDOSINI
@nodos: jmp StartProgram

; ---- cold start -------------------------------------------------------------------------------
ColdEntry:
        sec
        jsr SenseMachine
        jsr DiagnosticCartridge
        ; Clear memory: page zero from WARMST up with a plain loop, then pages 1 to the top
        ; with the memory-clear loop (pointer TOADR, value A, X pages, first index Y).
        lda #0
        ldx #WARMST
@zp:    sta $00,x
        inx
        bne @zp
        lda #1
        sta TOADR+1
        ldx TRAMSZ
        dex
        lda #0
        tay
@clear: sta (TOADR),y
        iny
        bne @clear
        inc TOADR+1
        dex
        bne @clear
        ldx #$FF                ; the stack page was cleared too
        txs
        MoveWord BLKBDV, DOSVEC
        MoveWord RTSVEC, DOSINI
        MoveWord RTSVEC, CASINI
.if XL
        lda TRIG3
        sta GINTLK
.endif
        jsr InitSystem
.if XL
        jsr PollHandlers
.endif
        lda LINZBS              ; START held: the cassette first
        lsr
        bcs :+
        jsr BootCassette
:
        ; Boot the disk unless a cartridge is present that does not ask for it.
        lda TSTDAT
        and #CART_LEFT | CART_RIGHT
        beq @boot
        lda TSTDAT
        and #CART_LEFT
        beq @right
        lda CARTL_FLAGS
        and #CART_BOOTDISK
        bne @boot
@right:
.if !XL
        lda TSTDAT
        and #CART_RIGHT
        beq @noboot
        lda CARTR_FLAGS
        and #CART_BOOTDISK
        bne @boot
.endif
        jmp @noboot
@boot:  jsr BootDisk
@noboot:

; Start the cartridge that asks to be started, else the booted program (or the idle routine,
; the default of DOSVEC).
StartProgram:
        lda #0
        sta COLDST
        lda TSTDAT
        and #CART_LEFT
        beq @right
        lda CARTL_FLAGS
        and #CART_START
        beq @right
        jmp (CARTL_RUN)
@right:
.if !XL
        lda TSTDAT
        and #CART_RIGHT
        beq @dos
        lda CARTR_FLAGS
        and #CART_START
        beq @dos
        jmp (CARTR_RUN)
@dos:
.endif
        jmp (DOSVEC)

CallDOSINI:
        jmp (DOSINI)
CallCASINI:
        jmp (CASINI)

; ---- common set-up ----------------------------------------------------------------------------
; Everything a cold and a warm start share once memory is known: memory bounds, interrupt
; vectors, serial port, display shadows, the handler table, (XL) parallel devices, the boot
; screen, interrupts on and the cartridge initialisation.
InitSystem:
        lda #$FF
        sta COLDST
        sta BRKKEY
        sta CH
        sta CH1
        lda TRAMSZ
        sta RAMTOP
        sta RAMSIZ
        sec
        sbc #1
        sta MEMTOP+1
        lda #$FF
        sta MEMTOP
        MoveWord $0700, MEMLO
        jsr IntInit
        jsr SIOInit
        jsr DiskInit
        lda #$E0
        sta CHBAS
        lda #$FE
        sta DRKMSK
.if XL
        ldx #0                  ; 0 NTSC, 1 PAL
        lda PAL
        and #$0E
        bne @ntsc
        inx
@ntsc:  stx PALNTS
        lda KeyDelays,x
        sta KRPDEL
        lda KeyRates,x
        sta KEYREP
        ldx #2
@sig:   lda Signature,x
        sta PUPBT1,x
        dex
        bpl @sig
        lda PORTB               ; bit 1 clear while BASIC is mapped
        and #$02
        sta BASICF
        lda #$0F                ; no third or fourth controller port
        sta STICK0+2
        sta STICK0+3
        lda #1
        sta STRIG0+2
        sta STRIG0+3
        ldx #3
@ports: sta PTRIG0+4,x
        dex
        bpl @ports
.endif
        jsr HandlerTableInit
.if XL
        jsr PBIScan
        jsr HandlerChainInit
.endif
        jsr OpenEditor
        lda #$40                ; vertical blank interrupts
        sta NMIEN
        cli
        lda TSTDAT
        and #CART_RIGHT
        beq @left
        jsr @initR
@left:  lda TSTDAT
        and #CART_LEFT
        beq @done
        jsr @initL
@done:
.if XL
        bit TSTDAT
        bpl @nost
        jmp SelfTestEntry
@nost:
.endif
        rts
@initL: jmp (CARTL_INIT)
@initR: jmp (CARTR_INIT)

DefaultColors:
        .byte $28, $CA, $94, $46, $00
.if XL
KeyDelays:  .byte 48, 40        ; first repeat after 0.8 s
KeyRates:   .byte 5, 4          ; then about twelve per second
Signature:  .byte $51, $56, $4F
.endif

; ---- hardware ---------------------------------------------------------------------------------
; Interrupts off, display DMA off, the custom chips cleared, the PIA set up: port A inputs,
; motor and command lines released, and on the XL port B driving the banking lines with the
; OS ROM mapped and everything else off. ANTIC's registers are written from NMIRES down (with
; NMIs already off): NMIST holds the RESET bit from power-up, which the NMI handler would
; otherwise take for the RESET key.
InitHardware:
        lda #0
        sta NMIEN
        ldx #$0F
@antic: sta DMACTL,x
        dex
        bpl @antic
        ldx #$1E
@gtia:  sta HPOSP0,x
        dex
        bpl @gtia
        ldx #8
@pokey: sta AUDF1,x
        dex
        bpl @pokey
        sta IRQEN
        sta SKCTL               ; resets the serial port and keyboard logic
        lda #8
        sta CONSOL
        lda #3
        sta SKCTL
        sta SKRES
        lda #$38                ; data direction register A, CA2 (motor) high
        sta PACTL
        lda #$00
        sta PORTA
        lda #$3C
        sta PACTL
.if XL
        ; Latch the output value first, then turn the lines to outputs: the OS ROM stays
        ; mapped throughout.
        lda #PBCTL_CMD_OFF
        sta PBCTL
        lda #$FF
        sta PORTB
        lda #$38
        sta PBCTL
        lda #$FF
        sta PORTB
.else
        lda #$38
        sta PBCTL
        lda #$00
        sta PORTB
.endif
        lda #PBCTL_CMD_OFF
        sta PBCTL
        rts

; The switches sampled, (XL) the ROMs at $A000 chosen (C set on a cold start), memory sized.
SenseMachine:
        jsr SampleSwitches
.if XL
        jsr SelectROMs
.endif
        jmp SizeMemory

; Console switches into LINZBS (the carry is kept); on the XL a forced self-test into TSTDAT bit 7. The self-test
; is forced by a pot line that completes its count within two scan lines of POTGO.
SampleSwitches:
        lda CONSOL
        and #$07
        sta LINZBS
        lda #0
        sta TSTDAT
.if XL
        sta POTGO
        sta WSYNC
        sta WSYNC
        sta WSYNC
        lda ALLPOT
        and #$10
        bne @noforce
        lda #FORCED_SELFTEST
        sta TSTDAT
@noforce:
.endif
        rts

.if XL
; C clear when the reset may be a warm start.
CheckWarmSignature:
        lda COLDST
        bne @cold
        ldx #2
@sig:   lda PUPBT1,x
        cmp Signature,x
        bne @cold
        dex
        bpl @sig
        lda TRIG3               ; a cartridge was inserted or removed since power-up
        cmp GINTLK
        bne @cold
        clc
        rts
@cold:  sec
        rts

; Chooses what port B maps at $A000 (C set on a cold start):
;   a cartridge in the slot (TRIG3 = 1): nothing, the cartridge shows;
;   no keyboard (TRIG2 = 0, XEGS) or SELECT held: the game ROM when it has a cartridge header;
;   otherwise BASIC, unless OPTION is held or a warm start finds it switched off.
SelectROMs:
        php
        lda #$FF
        sta PORTB
        lda TRIG3
        bne @done
        lda TRIG2
        beq @game
        lda LINZBS
        and #$02
        bne @basic
@game:  lda #$BF                ; bit 6 low: game ROM
        sta PORTB
        lda #>CARTL_PRES
        jsr IsCartridge
        bcs @done
        lda #$FF
        sta PORTB
@basic: lda LINZBS
        and #$04
        beq @done
        plp
        php
        bcs @on
        lda BASICF
        bne @done
@on:    lda #$FD                ; bit 1 low: BASIC
        sta PORTB
@done:  plp
        rts
.endif

; ---- memory -----------------------------------------------------------------------------------
; TRAMSZ := the first page above RAM, found in 4 KB steps from $1000 and limited by the
; cartridges, whose presence goes to TSTDAT.
SizeMemory:
        lda #$C0
        sta TRAMSZ
        lda #>CARTL_PRES
        jsr IsCartridge
        bcc @noleft
        lda #$A0
        sta TRAMSZ
        lda TSTDAT
        ora #CART_LEFT
        sta TSTDAT
@noleft:
.if !XL
        lda #>CARTR_PRES
        jsr IsCartridge
        bcc @noright
        lda #$80
        sta TRAMSZ
        lda TSTDAT
        ora #CART_RIGHT
        sta TSTDAT
@noright:
.endif
        lda #$10
@block: cmp TRAMSZ
        bcs @done
        jsr IsRAMBlock
        bcc @last
        adc #$0F                ; C set: + $10
        bne @block
@last:  sta TRAMSZ
@done:  rts

; C set when the byte at page A, offset 0 keeps two written patterns. Reading memory that
; nothing answers returns the last value on the bus, here the address's high byte, which
; neither pattern equals. The byte is restored. A is preserved.
IsRAMBlock:
        sta ADRESS+1
        ldy #0
        sty ADRESS
        lda (ADRESS),y
        tax
        lda #$55
        sta (ADRESS),y
        cmp (ADRESS),y
        bne @no
        lda #$AA
        sta (ADRESS),y
        cmp (ADRESS),y
        bne @no
        sec
        .byte $24               ; BIT zp: skips the CLC
@no:    clc
        txa
        sta (ADRESS),y
        lda ADRESS+1
        rts

; C set when a cartridge occupies the 8 KB ending at page A ($BF left, $9F right): the byte at
; $xFFC reads 0 and cannot be changed.
IsCartridge:
        sta ADRESS+1
        lda #$FC
        sta ADRESS
        ldy #0
        lda (ADRESS),y
        bne @no
        lda #$FF
        sta (ADRESS),y
        cmp (ADRESS),y
        beq @ram
        sec
        rts
@ram:   lda #0
        sta (ADRESS),y
@no:    clc
        rts

; A cartridge flagged to start at once gets the machine before any set-up.
DiagnosticCartridge:
        lda TSTDAT
        and #CART_LEFT
        beq @right
        bit CARTL_FLAGS
        bpl @right
        jmp (CARTL_INIT)
@right:
.if !XL
        lda TSTDAT
        and #CART_RIGHT
        beq @none
        bit CARTR_FLAGS
        bpl @none
        jmp (CARTR_INIT)
@none:
.endif
        rts
