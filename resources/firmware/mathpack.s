; The decimal floating-point package at $D800-$DFFF.
;
; Numbers are six bytes: byte 0 holds the sign (bit 7) and a power of 100 in excess-64 form,
; bytes 1-5 ten BCD digits. The entry points sit at their fixed addresses, some with the
; routine right there, others with a jump to its body; the bodies fill the gaps between them,
; and what does not fit lies in the kernel ROM's spare space (segment MATHX, and $E480-$E4AF on
; the 400/800). Results and the carry (set for an error) are those of the machine's decimal
; arithmetic; add, multiply and divide truncate, results below the range give zero and above it
; an error. The registers that carry results are listed at each routine; A, X and Y are
; otherwise not kept, and after an error FR0 holds no meaningful value.
;
; Working storage: FRE ($DA-$DF) holds the second operand of the arithmetic core, $E6-$F1,
; $F5-$FA and $FE-$FF its work registers, $05E0-$05FF the polynomial argument and the
; logarithm's and power's intermediate values.

FR0     = $D4
FRE     = $DA
FR1     = $E0
FR2     = $E6                   ; work: product, remainder (10 bytes with FRW)
FRW     = $EC                   ; work: quotient
CIX     = $F2
INBUFF  = $F3
MPCNT   = $F5                   ; counters; pointer of the load and store helpers
MPCNT2  = $F6
MPPTR   = $F7                   ; coefficient pointer
MPNUM   = $F9                   ; coefficients left
MPTMP   = $FA
FLPTR   = $FC
MPPC    = $FE                   ; program pointer of MPRun

PLYARG  = $05E0                 ; polynomial argument
MPT1    = $05E6
MPT2    = $05EC
MPT3    = $05F2
MPF     = $05FE                 ; power of ten of the logarithm; integer part of the power
MPSIGN  = $05FF
MPLOGC  = MPSIGN                ; (XL) LOG: 6 x the place of its centre

; The XL's multiplication and division.
MPM     = $05E0                 ; 1x to 5x of the multiplicand or divisor, six bytes each
MPACC   = FR2                   ; the product (11 bytes), the remainder (6)
MPQ     = FRW                   ; the quotient (6)
MPXE    = FRW+5                 ; the multiplicand's byte 0
MPJ     = MPCNT                 ; the multiplier's pairs to go through
MPNX    = MPPTR                 ; the dividend's digits still to come

; AFP's state (AFP and FASC run alone, so they share the work registers).
AFPE    = $EC                   ; decimal exponent, 16-bit signed
AFPCNT  = $EE                   ; digits stored
AFPPT   = $EF                   ; a point was seen
AFPNZ   = $F0                   ; a non-zero digit was seen
AFPDIG  = $F1                   ; any digit was seen
AFPEND  = $F5                   ; where the text ends
AFPESGN = $F6
AFPEVAL = $F7
AFPSGN  = $FA

; FASC's state.
FASCE   = $E7                   ; power of ten of byte 1, signed
FASCXF  = $E8                   ; exponent form
FASCLD  = $E9                   ; byte 1 has two digits
FASCPA  = $EA                   ; the point follows this digit ($FF: none)
FASCSK  = $EB                   ; the first digit is not shown
FASCN   = $EC                   ; trailing zeros that may go

; The start of an entry point's body: binary mode.
.macro MPEnter
        cld
.endmacro

; Places the next entry point at its fixed address.
.macro MPAt addr
        .assert * <= addr, error, "math pack code runs into an entry point"
        .res addr - *, $FF
.endmacro

.macro MPCopy6 src, dst
        ldx #5
:       lda src,x
        sta dst,x
        dex
        bpl :-
.endmacro

; Operations of MPRun's programs: the operation in the high nibble, a slot in the low one.
MPO_END  = $00
MPO_LDE  = $10                  ; FRE := slot
MPO_LD0  = $20                  ; FR0 := slot
MPO_ST0  = $30                  ; slot := FR0
MPO_E0   = $40                  ; FRE := FR0
MPO_ADD  = $50
MPO_MUL  = $60
MPO_DIV  = $70
MPO_POLY = $80                  ; polynomial at FR0 with the slot's ten coefficients
MPO_NEG  = $90                  ; FRE := -FRE (zero stays)

MPS_T1    = 0
MPS_T2    = 1
MPS_T3    = 2
MPS_ONE   = 3
MPS_TEN   = 4
MPS_HALF  = 5
MPS_L10E  = 6
MPS_LOGC  = 7
MPS_POWC  = 8

; Runs the MPRun program that follows (ended by MPO_END); carry set when a step failed.
.macro MPProgram ops
        jsr MPRun
        .byte ops, MPO_END
.endmacro

; Multiplication (400/800): the exact 20-digit product in FR2..FRW+3, built digit by digit from
; FRE's most significant digit: P := P * 10 + FR0 * digit.
.macro MPMulBody
        jsr MPClr12
        ldx #1
@byte:  lda FRE,x
        lsr a
        lsr a
        lsr a
        lsr a
        jsr @digit
        lda FRE,x
        jsr @digit
        inx
        cpx #6
        bne @byte
        lda FR0
        and #$7F
        sta MPCNT
        lda FRE
        and #$7F
        clc
        adc MPCNT
        sec
        sbc #63
        ldx #0
        jmp MPFinish
@digit: and #$0F
        sta MPCNT
        stx MPCNT2
        jsr MPShl4
@add:   dec MPCNT
        bmi @dd
        sed
        clc
        ldx #4
@a1:    lda FR2+5,x
        adc FR0+1,x
        sta FR2+5,x
        dex
        bpl @a1
        ldx #4
@a2:    lda FR2,x
        adc #0
        sta FR2,x
        dex
        bpl @a2
        cld
        bcc @add
@dd:    ldx MPCNT2
        rts
.endmacro

; Division (400/800): 12 quotient digits of FR0's digits followed by ten zeros over FRE's, by
; subtraction, the remainder in FR2 (six bytes) and the quotient in FRW.
.macro MPDivBody
        lda FRE
        beq @fail
        lda FRE+1
        beq @fail
        lda FR0
        beq @zero
        lda FR0+1
        bne @go
@zero:  jmp MPZero0
@fail:  sec
        rts
@go:    jsr MPClr12             ; R = 00 00 x1 x2 x3 x4, Q = x5 00 ...: the shifts feed x5's
        ldx #4                  ; digits into R before the quotient's
@r:     lda FR0+1,x
        sta FR2+2,x
        dex
        bpl @r
        lda #12
        sta MPCNT
@dig:   jsr MPShl4
@try:   sed
        sec
        ldx #5
@sb:    lda FR2,x
        sbc FRE,x
        sta FR2,x
        dex
        bne @sb
        lda FR2
        sbc #0
        sta FR2
        bcc @restore
        cld
        inc FRW+5
        bcs @try
@restore:
        ldx #5
@ab:    lda FR2,x
        adc FRE,x
        sta FR2,x
        dex
        bne @ab
        lda FR2
        adc #0
        sta FR2
        cld
        dec MPCNT
        bne @dig
@end:   lda FRE
        and #$7F
        sta MPCNT2
        lda FR0
        and #$7F
        clc
        adc #64
        sec
        sbc MPCNT2
        ldx #6
        jmp MPFinish
.endmacro

.segment "MATHPACK"
        .org $D800

; ---- $D800 AFP: text at INBUFF + CIX to FR0; CIX := where the number ends ---------------------
AFP:    cld
        jsr MPClr12
        jsr ZFR0
        ldy CIX
        jsr MPSkip
        bne @go
        sec
        rts
@go:    ldx #$40-48             ; sign, less the exponent's offset (below)
        cmp #'+'
        beq @s1
        cmp #'-'
        bne @s2
        ldx #$C0-48
@s1:    iny
@s2:    stx AFPSGN
@dl:    jsr MPDigitY
        bcc @dig
        cmp #$FE                ; '.'
        bne @end
        lda AFPPT
        bne @end
        inc AFPPT
        bne @next
@dig:   tax
        beq @zd
        stx AFPNZ
@zd:    ldx AFPNZ
        bne @sig
        ldx AFPPT               ; leading zero: after the point e -= 1
        beq @setd
        lda #$FF
        bne @adde
@sig:   ldx AFPCNT
        cpx #10
        bcs @nost
        inc AFPCNT
        pha
        txa
        lsr a
        tax
        pla
        bcs @lo
        asl a
        asl a
        asl a
        asl a
@lo:    ora FR0+1,x
        sta FR0+1,x
@nost:  lda AFPPT               ; before the point e += 1
        bne @setd
        lda #1
@adde:  jsr MPAddE
@setd:  inc AFPDIG
@next:  iny
        bne @dl
@wrap:  sty CIX
        sec
        rts
@end:   lda AFPDIG
        beq @wrap
@any:   sty AFPEND
        lda (INBUFF),y
        cmp #'E'
        bne @res
        iny
        lda (INBUFF),y
        ldx #0
        cmp #'+'
        beq @es
        cmp #'-'
        bne @ed
        dex
@es:    iny
@ed:    stx AFPESGN
        jsr MPDigitY
        bcs @res
        sta AFPEVAL
        iny
        jsr MPDigitY
        bcs @one
        pha
        lda AFPEVAL
        asl a
        asl a
        adc AFPEVAL
        asl a
        sta AFPEVAL
        pla
        adc AFPEVAL
        sta AFPEVAL
        iny
@one:   lda AFPEVAL
        beq @res
        sty AFPEND
        ldx AFPESGN
        beq @ep
        eor #$FF
        clc
        adc #1
@ep:    jsr MPAddE
@res:   jmp AFPResult
@errx:  sec
        rts

kMPOne:         .byte $40, $01, $00, $00, $00, $00
kMPTen:         .byte $40, $10, $00, $00, $00, $00
kMPHalf:        .byte $3F, $50, $00, $00, $00, $00
.if !XL
kMPSqrt10:      .byte $40, $03, $16, $22, $77, $66
.endif
kMPLog10E:      .byte $3F, $43, $42, $94, $48, $19

; FR2..FRW+5 (12 bytes) := 0.
MPClr12:
        ldx #11
        lda #0
@z:     sta FR2,x
        dex
        bpl @z
        rts

        MPAt $D8E6
; ---- $D8E6 FASC: FR0 to text; INBUFF := its first character --------------------------------
FASC:   jmp FASCBody

; ---- arithmetic core: FR0 := FR0 op FRE; carry set on overflow (FR0 then has no meaning) ------

; Addition. The operand of larger magnitude (FR0 on a tie) goes to FR0, the other to FRE, moved
; right by whole bytes to the larger's exponent (digits falling off are lost).
.if XL
MPAdd = MPAddX                  ; (the compact form's tail serves it)
.else
MPAdd = MPAddC
.endif
.if !XL
MPAddC: lda FRE
        asl a
        sta MPCNT
        lda FR0
        asl a
        cmp MPCNT
        bne @dec
        ldx #1
@cmp:   lda FR0,x
        cmp FRE,x
        bne @dec
        inx
        cpx #6
        bne @cmp
@dec:   bcs @order
        ldx #5
@sw:    lda FR0,x
        ldy FRE,x
        sta FRE,x
        sty FR0,x
        dex
        bpl @sw
@order: lda FRE
        beq MPAddOk
        and #$7F
        sta MPCNT
        lda FR0
        and #$7F
        sta MPCNT2
        sec
        sbc MPCNT
        cmp #6
        bcs MPAddOk
        tax
        beq @al
@sh:    ldy #4
@shl:   lda FRE,y
        sta FRE+1,y
        dey
        bne @shl
        sty FRE+1
        dex
        bne @sh
@al:    lda FR0
        eor FRE
        sed
        bmi MPAddSb
        clc
        ldx #5
@ad:    lda FR0,x
        adc FRE,x
        sta FR0,x
        dex
        bne @ad
        cld
        bcc MPAddOk
.else
; (XL) MPAddX's sum.
MPSumX: clc
        lda FR0+5
        adc FRE+5
        sta FR0+5
        lda FR0+4
        adc FRE+4
        sta FR0+4
        lda FR0+3
        adc FRE+3
        sta FR0+3
        lda FR0+2
        adc FRE+2
        sta FR0+2
        lda FR0+1
        adc FRE+1
        sta FR0+1
        cld
        bcc MPAddOk
.endif
; A sum of 100 or more: one pair more (an error past the largest exponent).
MPAddCarry:
        lda MPCNT2
        cmp #112
        bcs MPAddRet
        ldy #4
@sr:    lda FR0,y
        sta FR0+1,y
        dey
        bne @sr
        lda #1
        sta FR0+1
        inc FR0
MPAddOk:
        clc
MPAddRet:
        rts
MPAddSb:
        sec
.if XL
        lda FR0+5
        sbc FRE+5
        sta FR0+5
        lda FR0+4
        sbc FRE+4
        sta FR0+4
        lda FR0+3
        sbc FRE+3
        sta FR0+3
        lda FR0+2
        sbc FRE+2
        sta FR0+2
        lda FR0+1
        sbc FRE+1
        sta FR0+1
.else
        ldx #5
@sb:    lda FR0,x
        sbc FRE,x
        sta FR0,x
        dex
        bne @sb
.endif
        cld
; While byte 1 is zero: the exponent drops by one and the digits move left one byte; zero when
; the exponent would fall below 15. Carry clear.
MPNorm: lda FR0+1
        bne @ok
        lda FR0
        and #$7F
        cmp #16
        bcc @zero
        dec FR0
        ldx #1
@sll:   lda FR0+1,x
        sta FR0,x
        inx
        cpx #5
        bne @sll
        lda #0
        sta FR0,x
        beq MPNorm
@zero:  jmp MPZero0
@ok:    clc
        rts

; FR0's digits one place right (the last is lost).
MPShrNib:
        ldx #4
@n:     lsr FR0+1
        ror FR0+2
        ror FR0+3
        ror FR0+4
        ror FR0+5
        dex
        bne @n
        rts

.if XL
; (XL) FR0 and FRE swapped.
MPSwapX:
        lda FR0+0
        ldy FRE+0
        sta FRE+0
        sty FR0+0
        lda FR0+1
        ldy FRE+1
        sta FRE+1
        sty FR0+1
        lda FR0+2
        ldy FRE+2
        sta FRE+2
        sty FR0+2
        lda FR0+3
        ldy FRE+3
        sta FRE+3
        sty FR0+3
        lda FR0+4
        ldy FRE+4
        sta FRE+4
        sty FR0+4
        lda FR0+5
        ldy FRE+5
        sta FRE+5
        sty FR0+5
        rts
.endif

        MPAt $D9AA
; ---- $D9AA IFP: 16-bit integer in FR0 (low, high) to a float --------------------------------
IFP:    jmp IFPBody

kMPOpLo:
        .byte <(MPOpLdE-1), <(MPOpLd0-1), <(MPOpSt0-1), <(MPOpE0-1), <(MPAdd-1), <(MPMul-1)
        .byte <(MPDiv-1), <(MPOpPoly-1), <(MPNegE-1)
kMPOpHi:
        .byte >(MPOpLdE-1), >(MPOpLd0-1), >(MPOpSt0-1), >(MPOpE0-1), >(MPAdd-1), >(MPMul-1)
        .byte >(MPDiv-1), >(MPOpPoly-1), >(MPNegE-1)
kMPSlotLo:
        .byte <MPT1, <MPT2, <MPT3, <kMPOne, <kMPTen, <kMPHalf, <kMPLog10E
        .byte <kMPLogCoef, <kMPPowCoef
kMPSlotHi:
        .byte >MPT1, >MPT2, >MPT3, >kMPOne, >kMPTen, >kMPHalf, >kMPLog10E
        .byte >kMPLogCoef, >kMPPowCoef

        MPAt $D9D2
; ---- $D9D2 FPI: FR0 to a 16-bit integer in FR0 (low, high), rounded; carry on error -----------
FPI:    cld
; FPI: the integer part's digits (BCD) turned into binary by halving (a BCD digit of 8 or more
; after a shift loses 3), then rounded half up by the next digit pair.
        jsr MPClr12
        ldx #1
        lda FR0
        cmp #$43
        bcs @err
        cmp #$3F
        bcc @store
        beq @round
        sbc #$3F
        tay
@ld:    lda FR2+1
        sta FR2
        lda FR2+2
        sta FR2+1
        lda FR0,x
        sta FR2+2
        inx
        dey
        bne @ld
        stx MPCNT
        ldy #24
@b:     lsr FR2
        ror FR2+1
        ror FR2+2
        ror FR2+5
        ror FR2+4
        ror FR2+3
        ldx #2
@k:     lda FR2,x
        cmp #$80
        bcc @h
        sbc #$30
@h:     bit kMPByte08           ; the low digit is 8 or more
        beq @st
        sec
        sbc #3
@st:    sta FR2,x
        dex
        bpl @k
        dey
        bne @b
        ldx MPCNT
        lda FR2+5
        bne @err
@round: lda FR0,x
        cmp #$50
        bcc @store
        inc FR2+3
        bne @store
        inc FR2+4
@store: lda FR2+3
        sta FR0
        lda FR2+4
        sta FR0+1
        clc
        rts
@err:   sec
        rts

; FR0 := zero; carry clear.
MPZero0:
        jsr ZFR0
        clc
        rts

        MPAt $DA44
; ---- $DA44 ZFR0, $DA46 ZF1, $DA48 ZFL: clear FR0, six bytes from X, Y bytes from X -----------
; Exit: A = 0, X past the last byte cleared, Y = 0 (Z set).
ZFR0:   ldx #FR0
ZF1:    ldy #6
ZFL:    lda #0
@l:     sta $00,x
        inx
        dey
        bne @l
        rts

        MPAt $DA51
; ---- $DA51 LDBUFA: INBUFF := LBUFF -----------------------------------------------------------
LDBUFA: lda #<LBUFF
        sta INBUFF
        lda #>LBUFF
        sta INBUFF+1
        rts

FASCPut:
        sta $0500,x
        inx
        rts


        MPAt $DA60
; ---- $DA60 FSUB, $DA66 FADD: FR0 := FR0 -/+ FR1 ------------------------------------------------
FSUB:   sec
        bcs MPAddSub
        MPAt $DA66
FADD:   clc
; A byte 0 of $80 (minus zero) counts as zero; FR1 itself is left alone.
MPAddSub:
        MPEnter
        php
        MPCopy6 FR1, FRE
        ldx #FRE
        jsr MPMinusZero
        ldx #FR0
        jsr MPMinusZero
        plp
        bcc @add
        jsr MPNegE
@add:   jsr MPAdd
        rts

; log10 series in y^2, highest power first: the XL's for |y| <= 0.164 (trigpoly.py log), the
; 400/800's for |y| <= 0.52 (the reduction by sqrt 10 alone). kMPByte08 is a byte $08.
kMPLogCoef:
.if XL
        .byte $3F
kMPByte08:
        .byte $08, $46, $04, $49, $03
        .byte $3F, $09, $63, $36, $41, $34
        .byte $3F, $12, $40, $86, $58, $11
        .byte $3F, $17, $37, $17, $77, $72
        .byte $3F, $28, $95, $29, $65, $46
        .byte $3F, $86, $85, $88, $96, $38
.else
        .byte $3F, $49, $15, $57, $11
kMPByte08:
        .byte $08
        .byte $BF, $51, $70, $49, $47, $08
        .byte $3F, $39, $20, $57, $61, $95
        .byte $BF, $04, $39, $63, $03, $55
        .byte $3F, $10, $09, $30, $12, $64
        .byte $3F, $09, $39, $08, $04, $60
        .byte $3F, $12, $42, $58, $47, $42
        .byte $3F, $17, $37, $12, $06, $08
        .byte $3F, $28, $95, $29, $71, $17
        .byte $3F, $86, $85, $88, $96, $44
.endif
kMPLogCoefCount = (* - kMPLogCoef) / 6

; ==== bodies ====================================================================================

; The six bytes at X in page zero become zero when byte 0 is $80.
MPMinusZero:
        lda $00,x
        cmp #$80
        bne MPRts
        jmp ZF1

; FRE := -FRE, zero unchanged.
MPNegE: lda FRE
        beq MPRts
        eor #$80
        sta FRE
MPRts:  rts

        MPAt $DADB
; ---- $DADB FMUL: FR0 := FR0 * FR1 -------------------------------------------------------------
FMUL:   clc
        bcc MPMulDiv

; FMUL (carry clear) and FDIV (carry set).
MPMulDiv:
        MPEnter
        php
.if XL
        lda FR1+0
        sta FRE+0
        lda FR1+1
        sta FRE+1
        lda FR1+2
        sta FRE+2
        lda FR1+3
        sta FRE+3
        lda FR1+4
        sta FRE+4
        lda FR1+5
        sta FRE+5
.else
        MPCopy6 FR1, FRE
.endif
        plp
        bcs @div
        jsr MPMul
        rts
@div:   jsr MPDiv
        rts

.if !XL
; The result of a multiply or divide: A = byte 0 without the sign when the digit pair at FR2 + X
; is not zero (carry clear: below zero); otherwise the digits start one pair later and byte 0 is
; one less. Below 15 gives zero, above 113 fails (carry set).
MPFinish:
        bcc @zero
        ldy FR2,x
        bne @hi
        inx
        sbc #1
        bcc @zero
@hi:    cmp #15
        bcc @zero
        cmp #114
        bcs @ret
        sta MPCNT
        lda FR0
        eor FRE
        and #$80
        ora MPCNT
        sta FR0
        ldy #1
@cp:    lda FR2,x
        sta FR0,y
        inx
        iny
        cpy #6
        bne @cp
        clc
@ret:   rts
@zero:  jmp MPZero0
.endif

.if XL
; (XL) FMOVE's copy unrolled.
MPMoveX:
        lda FR0+0
        sta FR1+0
        lda FR0+1
        sta FR1+1
        lda FR0+2
        sta FR1+2
        lda FR0+3
        sta FR1+3
        lda FR0+4
        sta FR1+4
        lda FR0+5
        sta FR1+5
        rts
.endif

        MPAt $DB28
; ---- $DB28 FDIV: FR0 := FR0 / FR1; carry on overflow or division by zero --------------------
FDIV:   sec
        jmp MPMulDiv




; Power of ten of FR0 >= 0 (below 100): 10^h * P(t)^2 with h the integer part (rounded) and t
; the rest (-0.5 <= t < 0.5).
MPExp10Pos:
        lda FR0
        cmp #$41
        bcs @ret
        ldx #0
        stx MPF
        cmp #$40
        bne @poly
        lda FR0+1               ; h = byte 1's value: b - 6 * high digit
        lsr a
        lsr a
        lsr a
        lsr a
        sta MPTMP
        asl a
        adc MPTMP
        asl a
        sta MPTMP
        lda FR0+1
        sec
        sbc MPTMP
        sta MPF
        lda FR0+2
        sta MPT3                ; byte 2 decides the rounding
        lda #1
        sta FR0+1
@m1:    MPProgram {MPO_LDE+MPS_ONE, MPO_NEG, MPO_ADD}
        bcs @ret
        lda MPT3
        cmp #$50
        bcc @poly
        lsr MPT3                ; below $50 now: once only
        inc MPF
        bne @m1
@poly:  MPProgram {MPO_POLY+MPS_POWC, MPO_E0, MPO_MUL}
        bcs @ret
        lda MPF
        lsr a
        bcc @even
        MPProgram {MPO_LDE+MPS_TEN, MPO_MUL}
        bcs @ret
@even:  lda MPF
        lsr a
        clc
        adc FR0
        cmp #15
        bcc @zero
        cmp #113
        bcs @ret
        sta FR0
        clc
@ret:   rts
@zero:  jmp MPZero0

        MPAt $DBA1
; ---- $DBA1 SKPSPC: CIX and Y := index of the first non-blank at INBUFF + CIX -------------------
SKPSPC: ldy CIX
        jsr MPSkip
        sty CIX
        rts

        MPAt $DBAF
; ---- $DBAF ISDIGT: A := character at INBUFF + CIX - '0', Y := CIX; carry clear for a digit ---
ISDIGT: ldy CIX
        cld
; A := the character at INBUFF + Y - '0'; carry clear for a digit.
MPDigitY:
        lda (INBUFF),y
        sec
        sbc #'0'
        cmp #10
        rts

; Runs the program that follows the JSR: see the MPO_ operations. After a failing step the rest
; is skipped; returns behind the program's end with the carry set when a step failed.
MPRun:  pla
        sta MPPC
        pla
        sta MPPC+1
        clc
@next:  php
        inc MPPC
        bne @x
        inc MPPC+1
@x:     plp
        ldy #0
        lda (MPPC),y
        beq @end
        bcs @next
        pha
        and #$0F
        tax
        lda kMPSlotLo,x
        sta MPCNT
        lda kMPSlotHi,x
        sta MPCNT2
        pla
        lsr a
        lsr a
        lsr a
        lsr a
        tax
        clc
        jsr @disp
        jmp @next
@end:   lda MPPC+1
        pha
        lda MPPC
        pha
        rts
@disp:  lda kMPOpHi-1,x
        pha
        lda kMPOpLo-1,x
        pha
        rts

        MPAt $DC00
; ---- $DC00 NORMALIZE: FR0's leading zero bytes moved out; carry cleared ----------------------
NORMALIZE:
        cld
        jmp MPNorm

; FASC: the text is written in place from $0500 + s. The digits are the ten of the mantissa, the
; first left out when it is a leading zero (not for values below 1, shown as "0." and all ten),
; a point after digit FASCPA; then at most FASCN trailing zeros go. A point left at the end stays
; in memory behind the text, which ends at the character before it (bit 7 set).
FASCBody:
        cld
        lda #>LBUFF
        sta INBUFF+1
        ldx #<LBUFF             ; s, then the write position
        lda FR0
        beq @zero
        lda FR0+1
        bne @nz
@zero:  stx INBUFF
        lda #'0'
        jsr FASCPut
        lda #'.'
        jsr FASCPut
        jmp @end
@nz:    cmp #$10
        lda #0
        sta FASCXF
        rol a
        sta FASCLD              ; byte 1 has two digits
        eor #1
        sta FASCSK
        lda FR0
        bpl @p
        dex
@p:     asl a
        eor #$80
        sta FASCE               ; E, the power of ten of byte 1
        cmp #$FE
        bne @n2
        dex                     ; E = -2: 0.dddd with all ten digits
        ldy #0
        sty FASCSK
        dey
        sty FASCPA
        lda #7
        adc FASCLD              ; carry set (from cmp): 8 + lead
        bne @go
@n2:    ldy FASCSK
        beq @l1
        inx
@l1:    adc #2                  ; carry clear (E < $FE)
        cmp #11
        bcc @fixed
        inc FASCXF              ; exponent form: d.ddd
        sty FASCPA
        lda #8
        bne @go
@fixed: sbc #0                  ; carry clear: E + 1
        sta FASCPA
        lda #8
        sec
        sbc FASCE
@go:    sta FASCN
        stx INBUFF
        lda FR0
        bpl @np0
        lda #'-'
        jsr FASCPut
@np0:   bit FASCPA
        bpl @digits
        lda #'0'
        jsr FASCPut
        lda #'.'
        jsr FASCPut
@digits:
        ldy #0
@nl:    tya
        bne @emit
        lda FASCSK
        bne @skip
@emit:  tya
        lsr a
        sty MPTMP
        tay
        lda FR0+1,y
        ldy MPTMP
        bcs @lo
        lsr a
        lsr a
        lsr a
        lsr a
@lo:    and #$0F
        ora #'0'
        jsr FASCPut
@skip:  cpy FASCPA
        bne @nopt
        lda #'.'
        jsr FASCPut
@nopt:  iny
        cpy #10
        bne @nl
@t:     lda $04FF,x             ; trailing zeros
        cmp #'0'
        bne @td
        dec FASCN
        bmi @td
        dex
        bne @t
@td:    lda FASCXF
        beq @end
        lda $04FF,x
        cmp #'.'
        bne @e
        dex
@e:     lda #'E'
        jsr FASCPut
        lda FASCE
        clc
        adc FASCLD
        ldy #'+'
        bit FASCE
        bpl @ep
        ldy #'-'
        eor #$FF
        adc #1                  ; carry clear
@ep:    pha
        tya
        jsr FASCPut
        pla
        ldy #'0'-1
        sec
@d10:   iny
        sbc #10
        bcs @d10
        adc #10+'0'
        pha
        tya
        jsr FASCPut
        pla
        jsr FASCPut
@end:   lda $04FF,x             ; a point at the end stays behind the text
        cmp #'.'
        bne @mark
        dex
@mark:  lda $04FF,x
        ora #$80
        sta $04FF,x
        lda INBUFF
        cmp #<LBUFF+1
        bcc @r
        lda #'0'
        sta LBUFF
@r:     rts


; FR0 := (FR0 - C) / (FR0 + C), C at A (low), Y (high); FR0 goes to T1, C to T3.
MPRedrngAt:
        sta MPCNT
        sty MPCNT2
        ldy #5
@c:     lda (MPCNT),y
        sta MPT3,y
.if XL
        sta FRE,y               ; (XL) the steps called directly: z to T1, z + C to T2
        lda FR0,y
        sta MPT1,y
.endif
        dey
        bpl @c
.if XL
        jmp MPRedrngX
.else
        MPProgram {MPO_ST0+MPS_T1, MPO_LDE+MPS_T3, MPO_NEG, MPO_ADD, MPO_ST0+MPS_T2, MPO_LD0+MPS_T1, MPO_LDE+MPS_T3, MPO_ADD, MPO_E0, MPO_LD0+MPS_T2, MPO_DIV}
        rts
.endif


; Y := index of the first non-blank at INBUFF + Y; Z set when the index wrapped to 0.
MPSkip: lda (INBUFF),y
        cmp #' '
        bne @r
        iny
        bne MPSkip
@r:     rts

        MPAt $DD40
; ---- $DD40 PLYEVL: FR0 := polynomial at FR0, A coefficients at X + 256 * Y ---------------------
PLYEVL: sta MPNUM
        stx MPPTR
        sty MPPTR+1
        cld
        jmp MPPoly

; Polynomial at FR0, coefficients from (MPPTR), MPNUM of them (0: 256), highest power first:
; acc := acc + c, then acc := acc * FR0 while coefficients remain.
.if XL
MPPoly = MPPolyX
.else
MPPoly: MPCopy6 FR0, PLYARG
        jsr ZFR0
@loop:  ldy #5
@l:     lda (MPPTR),y
        sta FRE,y
        dey
        bpl @l
        jsr MPAdd
        bcs @ret
        dec MPNUM
        beq @ret
        MPCopy6 PLYARG, FRE
        jsr MPMul
        bcs @ret
        lda MPPTR
        adc #6                  ; carry clear
        sta MPPTR
        bcc @loop
        inc MPPTR+1
        bcs @loop
@ret:   rts
.endif

.if XL
; MPRedrngAt's rest (XL): FR0 := z + C into T2, then z - C, over z + C.
MPRedrngX:
        jsr MPAdd
        bcs @r
        ldx #5
@s:     lda FR0,x
        sta MPT2,x
        lda MPT1,x
        sta FR0,x
        lda MPT3,x
        sta FRE,x
        dex
        bpl @s
        jsr MPNegE
        jsr MPAdd
        bcs @r
        ldx #5
@d:     lda MPT2,x
        sta FRE,x
        dex
        bpl @d
        jmp MPDiv
@r:     rts
.endif

        MPAt $DD89
; ---- $DD89 FLD0R, $DD8D FLD0P: FR0 := the float at X + 256 * Y, or at FLPTR -----------------
; Exit: A = byte 0, Y = 0, N set and Z clear.
FLD0R:  stx FLPTR
        sty FLPTR+1
FLD0P:  jmp FLD0PBody

        MPAt $DD98
; ---- $DD98 FLD1R, $DD9C FLD1P: FR1 := the float at X + 256 * Y, or at FLPTR -----------------
FLD1R:  stx FLPTR
        sty FLPTR+1
FLD1P:  jmp FLD1PBody

        MPAt $DDA7
; ---- $DDA7 FST0R, $DDAB FST0P: FR0 to X + 256 * Y, or to FLPTR -------------------------------
FST0R:  stx FLPTR
        sty FLPTR+1
FST0P:  ldy #5
:       lda FR0,y
        sta (FLPTR),y
        dey
        bpl :-
        rts

        MPAt $DDB6
; ---- $DDB6 FMOVE: FR1 := FR0 -------------------------------------------------------------------
.if XL
FMOVE:  jmp MPMoveX
.else
FMOVE:  MPCopy6 FR0, FR1
        rts
.endif

        MPAt $DDC0
; ---- $DDC0 EXP: FR0 := e^FR0 ------------------------------------------------------------------
EXP:    cld
        MPProgram {MPO_LDE+MPS_L10E, MPO_MUL}
        bcc MPExp10Common
        rts

        MPAt $DDCC
; ---- $DDCC EXP10: FR0 := 10^FR0 ----------------------------------------------------------------
EXP10:  cld
; 10^-x = 1 / 10^x; too small a power gives zero.
MPExp10Common:
        lda FR0
        sta MPSIGN
        and #$7F
        sta FR0
        jsr MPExp10Pos
        bit MPSIGN
        bpl @done
        bcs @zero
        MPProgram {MPO_E0, MPO_LD0+MPS_ONE, MPO_DIV}
@done:  rts
@zero:  jsr MPZero0
        bcc @done

; Division (MPDivBody); on the XL MPDivX, and MPAdd's unrolled form MPAddX here.
.if XL
MPDiv = MPDivX

; (XL) MPAdd with its shifts and sums unrolled.
MPAddX: lda FRE
        asl a
        sta MPCNT
        lda FR0
        asl a
        cmp MPCNT
        bne @dec
        ldx #1
@cmp:   lda FR0,x
        cmp FRE,x
        bne @dec
        inx
        cpx #6
        bne @cmp
@dec:   bcs @order
        jsr MPSwapX
@order: lda FRE
        beq @ok
        and #$7F
        sta MPCNT
        lda FR0
        and #$7F
        sta MPCNT2
        sec
        sbc MPCNT
        cmp #6
        bcs @ok
        tax
        beq @al
@sh:    lda FRE+4
        sta FRE+5
        lda FRE+3
        sta FRE+4
        lda FRE+2
        sta FRE+3
        lda FRE+1
        sta FRE+2
        lda #0
        sta FRE+1
        dex
        bne @sh
@al:    lda FR0
        eor FRE
        sed
        bmi @sb
        jmp MPSumX
@sb:    jmp MPAddSb
@ok:    clc
        rts
.else
MPDiv:  MPDivBody
.endif

; The operations; MPCNT/MPCNT2 point at the slot.
MPOpLdE:
        ldx #FRE
        .byte $2C               ; BIT abs: skips the next load
MPOpLd0:
        ldx #FR0
        ldy #0
@l:     lda (MPCNT),y
        sta $00,x
        inx
        iny
        cpy #6
        bne @l
        clc
        rts
MPOpSt0:
        ldy #5
@l:     lda FR0,y
        sta (MPCNT),y
        dey
        bpl @l
        rts
MPOpE0: MPCopy6 FR0, FRE
        rts
MPOpPoly:
        lda MPCNT
        sta MPPTR
        lda MPCNT2
        sta MPPTR+1
        lda #10
        sta MPNUM
        jmp MPPoly

; IFP's end: FR0 := the BCD pairs from FR2 + X on, byte 0 $3F + their count. The XL has it
; here, the 400/800 behind the rest of IFP's body.
.macro MPIfpPut
IFPPut: lda #$3F
        sta FR0
        ldy #1
@cp:    lda FR2,x
        sta FR0,y
        inc FR0
        iny
        inx
        cpx #3
        bne @cp
        rts
.endmacro
.if XL
        MPIfpPut
.endif

        MPAt $DE95
; ---- $DE95 REDRNG: FR0 := (FR0 - C) / (FR0 + C), C the float at X + 256 * Y -------------------
REDRNG: cld
        txa
        jmp MPRedrngAt



; The end of AFP: FR0 from the digits in FR2 and the exponent AFPE.
AFPResult:
        lda FR0+1
        beq @fin
        lda AFPE
        lsr a
        bcc @even
        jsr MPShrNib
@even:  lda AFPE                ; t = e + 95: below 0 gives zero, above 193 an error
        clc
        adc #95
        tax
        lda AFPE+1
        adc #0
        bmi @zero
        bne @err
        txa
        cmp #194
        bcs @err
        lsr a
        clc
        adc AFPSGN              ; t / 2 - 48 and the sign
        sta FR0
@fin:   ldy AFPEND
        sty CIX
        clc
        rts
@zero:  jsr ZFR0
        jmp @fin
@err:   sec
        rts

        MPAt $DECD
; ---- $DECD LOG, $DED1 LOG10: FR0 := ln FR0, log10 FR0; carry for zero or negative values -------
LOG:    sec
        bcs LOG10+1
        MPAt $DED1
LOG10:  clc
; LOG (carry set) and LOG10 (carry clear). FR0 = z * 10^f with 1 <= z < 10 (a two-digit first
; byte loses the last digit); log10 = log10 c + y P(y^2) + f for y = (z - c) / (z + c): on the
; XL c is the centre that MPLogCentre picks, on the 400/800 sqrt 10 (log10 c taken as 0.5).
        php
        lda FR0
        beq @err
        bpl @pos0
@err:   plp
        sec
        rts
@pos0:  and #$7F
        sec
        sbc #64
        asl a
        sta MPF
        lda FR0+1
        cmp #$10
        bcc @z
        inc MPF
        jsr MPShrNib
@z:     lda #$40
        sta FR0
.if XL
        jsr MPLogCentre
.else
        lda #<kMPSqrt10         ; y = (z - sqrt 10) / (z + sqrt 10)
        ldy #>kMPSqrt10
        jsr MPRedrngAt
.endif
        bcs @err
.if XL
        ; y * P(y^2) + log10 c, then + f (as a float from its digits when f is not 0)
        ldx #5                  ; (y on the stack: the products' multiples take T1 to T3)
@py:    lda FR0,x
        pha
        dex
        bpl @py
        jsr MPOpE0
        jsr MPMul
        bcs @yy
        jsr MPLogPoly
@yy:    ror MPTMP               ; (the carry)
        ldx #0
@gy:    pla
        sta FRE,x
        inx
        cpx #6
        bne @gy
        bit MPTMP
        bmi @er
        jsr MPMul
        bcs @er
        jsr MPLogAddCentre
        bcs @er
        lda MPF
        beq @f0
        bpl @fp
        eor #$FF
        adc #1                  ; (carry clear)
@fp:    ldy #0                  ; |f| = 10 Y + A
@t:     cmp #10
        bcc @u
        sbc #10
        iny
        bne @t
@u:     sta MPTMP
        ldx #$40
        tya
        cmp #10
        bcc @w
        sbc #10                 ; 100 and more: pairs 01 and the rest
        inx
@w:     asl a
        asl a
        asl a
        asl a
        ora MPTMP
        ldy #0
        sty FRE+3
        sty FRE+4
        sty FRE+5
        cpx #$41
        bcc @one
        sta FRE+2
        lda #1
        bne @two
@one:   sty FRE+2
@two:   sta FRE+1
        lda MPF
        and #$80
        sta MPTMP
        txa
        ora MPTMP
        sta FRE
        jsr MPAdd
        bcs @er
@f0:    plp
        bcc @done
        ldx #5
@e:     lda kMPLog10E,x
        sta FRE,x
        dex
        bpl @e
        jmp MPDiv
@er:    plp
        sec
        rts
.else
        ; y * P(y^2) + 0.5 into T2, then + f
        MPProgram {MPO_ST0+MPS_T2, MPO_E0, MPO_MUL, MPO_POLY+MPS_LOGC, MPO_LDE+MPS_T2, MPO_MUL, MPO_LDE+MPS_HALF, MPO_ADD, MPO_ST0+MPS_T2}
        bcs @err
        lda MPF
        bpl @fp
        eor #$FF
        adc #1                  ; carry clear
@fp:    sta FR0
        lda #0
        sta FR0+1
        jsr MPIfp
        lda MPF
        bpl @fs
        lda FR0
        ora #$80
        sta FR0
@fs:    MPProgram {MPO_E0, MPO_LD0+MPS_T2, MPO_ADD}
        bcs @err
        plp
        bcc @done
        MPProgram {MPO_LDE+MPS_L10E, MPO_DIV}
.endif
@done:  rts

; Multiplication (MPMulBody); on the XL its body lies in MATHX.
.if XL
MPMul = MPMulX
.else
MPMul:  MPMulBody
.endif

; sqrt(10^t) for |t| <= 0.5, highest power first.
kMPPowCoef:
        .byte $3D, $17, $94, $19, $00, $00
        .byte $3D, $57, $33, $05, $00, $00
        .byte $3E, $05, $54, $76, $62, $00
        .byte $3E, $32, $19, $62, $27, $00
        .byte $3F, $01, $68, $60, $30, $36
        .byte $3F, $07, $32, $03, $27, $41
        .byte $3F, $25, $43, $34, $56, $75
        .byte $3F, $66, $27, $37, $30, $50
        .byte $40, $01, $15, $12, $92, $55
        .byte $3F, $99, $99, $99, $99, $99





FLD0PBody:
        ldx #5
        bne MPLoadFR            ; always; a branch keeps the caller's V, as the exit promises
FLD1PBody:
        ldx #FR1-FR0+5
MPLoadFR:
        ldy #5
@l:     lda (FLPTR),y
        sta FR0,x
        dex
        dey
        bpl @l
        lda FR0+1,x
; A = the loaded byte 0, Y = 0; the caller's flags with N set and Z clear.
MPLoadTail:
        tay
        php
        pla
        and #$7D
        ora #$80
        pha
        tya
        ldy #0
        plp
        rts

.if !XL
; FR2..FRW+5 (12 bytes) times 16.
MPShl4: ldy #4
@s4:    asl FRW+5
        ldx #10
@r:     rol FR2,x
        dex
        bpl @r
        dey
        bne @s4
        rts
.endif

; ---- the rest of the bodies, in the kernel ROM's spare space -----------------------------------

        .reloc
.segment "MATHX"


; IFP: the integer goes through BCD (doubling with decimal carries), then takes the shortest of
; three forms. (On the XL behind the kernel's code, which has the room.)
.if XL
.segment "MATHXTOP"
.endif
IFPBody:
        MPEnter
MPIfp:  jsr MPClr12
        ldx #16
        sed
@l:     asl FR0
        rol FR0+1
        ldy #2
@d:     lda FR2,y
        adc FR2,y
        sta FR2,y
        dey
        bpl @d
        dex
        bne @l
        cld
        jsr ZFR0
        ldx #0
@f:     lda FR2,x
        bne @put
        inx
        cpx #3
        bne @f
        rts
.if XL
@put:   jmp IFPPut
.else
@put:
        MPIfpPut
.endif

.if XL
; ---- (XL) LOG's reduction ------------------------------------------------------------------------
;
; z (1 <= z < 10, in FR0) takes the centre c of its interval (1 below 1.39, 1.93 below 2.68,
; 3.73 below 5.18, 7.2 above; its first two digit pairs against the bounds'), so that
; y = (z - c) / (z + c) stays within 0.164; from 0.518 to 1 (the last centre
; with f = -1) the centre is 10 and f becomes 0, so that log10 z - 1 comes without the sums.
; FR0 := y; MPLOGC := 6 x the centre's place; carry set on error. (boot.s expands the macro in
; the kernel's code.)
.macro MPLogCode
MPLogCentre:
        ldx #0
@b:     lda FR0+2
        cmp kMPLogBound+1,x
        lda FR0+1
        sbc kMPLogBound,x
        bcc @c
        inx
        inx
        cpx #kMPLogCentreLast * 2
        bcc @b
        ldy MPF
        iny
        bne @c
        sty MPF
        inx
        inx
@c:     stx MPLOGC
        txa
        asl a                   ; (carry clear)
        adc MPLOGC
        sta MPLOGC
        adc #<kMPLogCentre
        ldy #>kMPLogCentre
        jmp MPRedrngAt

; FR0 := the logarithm's series at FR0.
MPLogPoly:
        lda #<kMPLogCoef
        sta MPPTR
        lda #>kMPLogCoef
        sta MPPTR+1
        lda #kMPLogCoefCount
        sta MPNUM
        jmp MPPoly

; FR0 += log10 of LOG's centre (nothing for 1 and 10); carry set on overflow.
MPLogAddCentre:
        ldx MPLOGC
        beq @r                  ; (carry clear)
        cpx #(kMPLogCentreLast + 1) * 6
        bcs @r0
        ldy #0
@l:     lda kMPLogOfCentre-6,x
        sta FRE,y
        inx
        iny
        cpy #6
        bne @l
        jmp MPAdd
@r0:    clc
@r:     rts

; The bounds (two digit pairs), the centres (the last of them 10), their logarithms (but 1's).
kMPLogBound:
        .byte $01, $39, $02, $68, $05, $18
kMPLogCentre:
        .byte $40, $01, $00, $00, $00, $00
        .byte $40, $01, $93, $00, $00, $00
        .byte $40, $03, $73, $00, $00, $00
        .byte $40, $07, $20, $00, $00, $00
        .byte $40, $10, $00, $00, $00, $00
kMPLogCentreLast = 3            ; the last centre picked by the bounds
        .assert >kMPLogCentre = >(* - 1), error, "LOG's centres cross a page"
kMPLogOfCentre:
        .byte $3F, $28, $55, $57, $30, $90
        .byte $3F, $57, $17, $08, $83, $18
        .byte $3F, $85, $73, $32, $49, $64
.endmacro

.segment "MATHX"
; ---- XL: multiplication and division by multiples ---------------------------------------------
;
; Both work with the multiples 1x to 5x of the multiplicand or divisor at MPM. A product digit
; is then at most one add or subtract of a multiple: the multiplier's digits are recoded from
; the right, each digit of 5 or more becoming digit - 10 and adding 1 to the digit on its left
; (so that digit k is d - 10 [d >= 5] + [the digit right of it >= 5], from -5 to 5, and the
; first pair gains a digit of 1 above it when its tens digit is 5 or more).

; The tens digit of pair b with the units digit's carry, and the units digit (low nibble, + $10
; for a carry from the next pair's tens digit): 6 x the digit's size, + $80 when it is negative.
.macro MPRecode v
  .if v > 0
        .byte 6 * (v)
  .elseif v < 0
        .byte $80 | (-6 * (v))
  .else
        .byte 0
  .endif
.endmacro
kMulTens:
.repeat $9A, I
        MPRecode ((I >> 4) - 10 * ((I >> 4) >= 5) + ((I & 15) >= 5))
.endrepeat
kMulUnits:
.repeat $1A, I
        MPRecode ((I & 15) - 10 * ((I & 15) >= 5) + (I >> 4))
.endrepeat

; MPM + 6 .. MPM + 29 := 2x .. 5x of MPM (six bytes, the top one 0); decimal mode left on.
MPMult: sed
        ldx #0
@k:     clc
        lda MPM+5,x
        adc MPM+5
        sta MPM+11,x
        lda MPM+4,x
        adc MPM+4
        sta MPM+10,x
        lda MPM+3,x
        adc MPM+3
        sta MPM+9,x
        lda MPM+2,x
        adc MPM+2
        sta MPM+8,x
        lda MPM+1,x
        adc MPM+1
        sta MPM+7,x
        lda MPM,x
        adc MPM
        sta MPM+6,x
        inx
        inx
        inx
        inx
        inx
        inx
        cpx #24
        bne @k
        rts

; (XL) The result of a multiply or divide: A = byte 0 without the sign when the digit pair at FR2 + X
; is not zero (carry clear: below zero); otherwise the digits start one pair later and byte 0 is
; one less. Below 15 gives zero, above 113 fails (carry set).
MPFinish:
        bcc @zero
        ldy FR2,x
        bne @hi
        inx
        sbc #1
        bcc @zero
@hi:    cmp #15
        bcc @zero
        cmp #114
        bcs @ret
        sta MPCNT
        lda FR0
        eor FRE
        and #$80
        ora MPCNT
        sta FR0
        lda FR2,x
        sta FR0+1
        lda FR2+1,x
        sta FR0+2
        lda FR2+2,x
        sta FR0+3
        lda FR2+3,x
        sta FR0+4
        lda FR2+4,x
        sta FR0+5
        clc
@ret:   rts
@zero:  jmp MPZero0

; FR0 := FR0 x FRE: the operand with fewer digit pairs left of its trailing zeros is the
; multiplier (in FR0), the other's multiples go to MPM and its byte 0 to MPXE.
MPMulX: ldx #5
@a:     lda FR0,x
        bne @a1
        dex
        bne @a
@a1:    stx MPCNT2
        ldx #5
@b:     lda FRE,x
        bne @b1
        dex
        bne @b
@b1:    cpx MPCNT2
        bcc @fre
        ldx #5                  ; FRE's digits to MPM
@c:     lda FRE,x
        sta MPM,x
        dex
        bne @c
        beq @go
@fre:   ldx #5                  ; FR0's to MPM, FRE's to FR0
@d:     lda FR0,x
        sta MPM,x
        lda FRE,x
        sta FR0,x
        dex
        bne @d
@go:    stx MPM
        lda FRE
        sta MPXE
        jsr MPMult
; FR0 := FR0 x the number of the multiples at MPM and byte 0 MPXE; FRE is lost.
MPMulM: ldx #5                  ; the multiplier's pairs up to its last one not zero
@last:  lda FR0,x
        bne @some
        dex
        bne @last
@some:  stx MPJ
        lda #0
        sta FRE                 ; (FR0 + 6: no pair after the last)
        sta MPACC
        sta MPACC+1
        sta MPACC+2
        sta MPACC+3
        sta MPACC+4
        sta MPACC+5
        sta MPACC+6
        sta MPACC+7
        sta MPACC+8
        sta MPACC+9
        sta MPACC+10
        txa
        bne @go
        jmp @fin
@go:    sed
        ldx #0                  ; the tens digits, pair X's multiple at MPACC + 1 + X
        beq @q
@qs:    and #$7F
        tay
        sec
        lda MPACC+6,x
        sbc MPM-1,y
        sta MPACC+6,x
        lda MPACC+5,x
        sbc MPM-2,y
        sta MPACC+5,x
        lda MPACC+4,x
        sbc MPM-3,y
        sta MPACC+4,x
        lda MPACC+3,x
        sbc MPM-4,y
        sta MPACC+3,x
        lda MPACC+2,x
        sbc MPM-5,y
        sta MPACC+2,x
        lda MPACC+1,x
        sbc MPM-6,y
        sta MPACC+1,x
        bcs @qn
        txa
        tay
@qb:    lda MPACC,y
        sbc #0
        sta MPACC,y
        bcs @qn
        dey
        bpl @qb
@qn:    inx
        cpx MPJ
        beq @qend
@q:     ldy FR0+1,x
        lda kMulTens,y
        beq @qn
        bmi @qs
        tay
        clc
        lda MPACC+6,x
        adc MPM-1,y
        sta MPACC+6,x
        lda MPACC+5,x
        adc MPM-2,y
        sta MPACC+5,x
        lda MPACC+4,x
        adc MPM-3,y
        sta MPACC+4,x
        lda MPACC+3,x
        adc MPM-4,y
        sta MPACC+3,x
        lda MPACC+2,x
        adc MPM-5,y
        sta MPACC+2,x
        lda MPACC+1,x
        adc MPM-6,y
        sta MPACC+1,x
        bcc @qn
        txa
        tay
@qc:    lda MPACC,y
        adc #0
        sta MPACC,y
        bcc @qn
        dey
        bpl @qc
        bmi @qn
@qend:                          ; times ten
.repeat 4
        asl MPACC+10
        rol MPACC+9
        rol MPACC+8
        rol MPACC+7
        rol MPACC+6
        rol MPACC+5
        rol MPACC+4
        rol MPACC+3
        rol MPACC+2
        rol MPACC+1
        rol MPACC
.endrepeat
        lda FR0+1               ; the digit above the first pair
        cmp #$50
        bcc @u
        clc
        lda MPACC+5
        adc MPM+5
        sta MPACC+5
        lda MPACC+4
        adc MPM+4
        sta MPACC+4
        lda MPACC+3
        adc MPM+3
        sta MPACC+3
        lda MPACC+2
        adc MPM+2
        sta MPACC+2
        lda MPACC+1
        adc MPM+1
        sta MPACC+1
        lda MPACC
        adc MPM
        sta MPACC
@u:     ldx #0                  ; the units digits
        beq @l
@ls:    and #$7F
        tay
        sec
        lda MPACC+6,x
        sbc MPM-1,y
        sta MPACC+6,x
        lda MPACC+5,x
        sbc MPM-2,y
        sta MPACC+5,x
        lda MPACC+4,x
        sbc MPM-3,y
        sta MPACC+4,x
        lda MPACC+3,x
        sbc MPM-4,y
        sta MPACC+3,x
        lda MPACC+2,x
        sbc MPM-5,y
        sta MPACC+2,x
        lda MPACC+1,x
        sbc MPM-6,y
        sta MPACC+1,x
        bcs @ln
        txa
        tay
@lb:    lda MPACC,y
        sbc #0
        sta MPACC,y
        bcs @ln
        dey
        bpl @lb
@ln:    inx
        cpx MPJ
        beq @fin
@l:     lda FR0+2,x
        cmp #$50
        lda FR0+1,x
        and #$0F
        bcc @l1
        ora #$10
@l1:    tay
        lda kMulUnits,y
        beq @ln
        bmi @ls
        tay
        clc
        lda MPACC+6,x
        adc MPM-1,y
        sta MPACC+6,x
        lda MPACC+5,x
        adc MPM-2,y
        sta MPACC+5,x
        lda MPACC+4,x
        adc MPM-3,y
        sta MPACC+4,x
        lda MPACC+3,x
        adc MPM-4,y
        sta MPACC+3,x
        lda MPACC+2,x
        adc MPM-5,y
        sta MPACC+2,x
        lda MPACC+1,x
        adc MPM-6,y
        sta MPACC+1,x
        bcc @ln
        txa
        tay
@lc:    lda MPACC,y
        adc #0
        sta MPACC,y
        bcc @ln
        dey
        bpl @lc
        bmi @ln
@fin:   cld
        lda MPXE
        sta FRE                 ; (the sign from FR0 and FRE)
        and #$7F
        sta MPCNT2
        lda FR0
        and #$7F
        clc
        adc MPCNT2
        sec
        sbc #63
        ldx #1
        jmp MPFinish

; Polynomial at FR0 (MPPoly's work): the multiples of FR0 built once for all its products.
MPPolyX:
        ldx #5
@m:     lda FR0,x
        sta MPM,x
        dex
        bne @m
        stx MPM
        lda FR0
        sta MPXE
        jsr MPMult
        cld
        jsr ZFR0
@loop:                          ; the sum, FR0 := the coefficient + FR0 (mostly the larger)
        lda FR0+0
        sta FRE+0
        lda FR0+1
        sta FRE+1
        lda FR0+2
        sta FRE+2
        lda FR0+3
        sta FRE+3
        lda FR0+4
        sta FRE+4
        lda FR0+5
        sta FRE+5
        ldy #5
        lda (MPPTR),y
        sta FR0+5
        dey
        lda (MPPTR),y
        sta FR0+4
        dey
        lda (MPPTR),y
        sta FR0+3
        dey
        lda (MPPTR),y
        sta FR0+2
        dey
        lda (MPPTR),y
        sta FR0+1
        dey
        lda (MPPTR),y
        sta FR0+0
        cmp #$80                ; (minus zero or a zero exponent: the sum in its first order)
        bne @add
        jsr MPSwapX
@add:   jsr MPAdd
        bcs @ret
        dec MPNUM
        beq @ret
        jsr MPMulM
        bcs @ret
        lda MPPTR
        adc #6                  ; carry clear
        sta MPPTR
        bcc @loop
        inc MPPTR+1
        bcs @loop
@ret:   rts

; FR0 := FR0 / FRE: the quotient's ten digits from its first one not zero (those of FR0's digits
; followed by ten zeros over FRE's), each the largest multiple of FRE at MPM not above the
; remainder: 5x or not, then 2x, 4x, 3x or 1x, each chosen by the remainder's and the multiple's
; first two pairs and taken back by 1x when the subtraction shows it one too many. The remainder
; in MPACC (six bytes), the quotient in MPQ; once the dividend's digits are in and the remainder
; is zero, the quotient's other digits are zero.
MPDivX: lda FRE
        beq @fail
        lda FRE+1
        beq @fail
        lda FR0
        beq @zero
        lda FR0+1
        bne @go
@zero:  jmp MPZero0
@fail:  sec
        rts
@go:    ldx #5
@m:     lda FRE,x
        sta MPM,x
        dex
        bne @m
        stx MPM
        stx MPACC
        stx MPQ
        stx MPQ+1
        stx MPQ+2
        stx MPQ+3
        stx MPQ+4
        stx MPQ+5
        stx MPNX
        ldy #1                  ; FR0's digits below FRE's: the first pair of the quotient is 0
@c:     lda FR0,y
        cmp FRE,y
        bne @cd
        iny
        cpy #6
        bne @c
@cd:    bcc @lt
        stx MPACC+1             ; R = 00 00 x1 x2 x3 x4, x5's digits to come, the quotient from
        ldy #3                  ; its first pair
@r:     lda FR0+1,y
        sta MPACC+2,y
        dey
        bpl @r
        lda FR0+5
        sta MPNX
        bcs @start              ; (X = 0)
@lt:    ldy #4                  ; R = 00 x1 x2 x3 x4 x5, the quotient from its second pair
@r2:    lda FR0+1,y
        sta MPACC+1,y
        dey
        bpl @r2
        inx
@start: stx MPCNT2              ; the quotient's byte
        jsr MPMult
        lda #10
        sta MPCNT
@dig:                           ; R := 10 R + the dividend's next digit
.repeat 4
        asl MPACC+5
        rol MPACC+4
        rol MPACC+3
        rol MPACC+2
        rol MPACC+1
        rol MPACC
.endrepeat
        lda MPNX
        beq @find
        lsr a
        lsr a
        lsr a
        lsr a
        ora MPACC+5
        sta MPACC+5
        lda MPNX
        asl a
        asl a
        asl a
        asl a
        sta MPNX
@find:  ldx #0                  ; the digit
        lda MPACC+1             ; (C: R's first two pairs at least the multiple's)
        cmp MPM+25
        lda MPACC
        sbc MPM+24
        bcc @b
        ldy #30
        jsr @sub
        bcs @five
        ldy #30                 ; below 5x after all
        jsr @add
        bcs @b                  ; (always: the sum carries out of the complement)
@five:  ldx #5
@b:     lda MPACC+1
        cmp MPM+7
        lda MPACC
        sbc MPM+6
        bcc @b1
        lda MPACC+1
        cmp MPM+19
        lda MPACC
        sbc MPM+18
        bcc @b3
        lda #4
        ldy #24
        bne @take
@b3:    lda MPACC+1
        cmp MPM+13
        lda MPACC
        sbc MPM+12
        lda #2
        ldy #12
        bcc @take
        lda #3
        ldy #18
        bne @take
@b1:    lda MPACC+1
        cmp MPM+1
        lda MPACC
        sbc MPM
        bcc @put
        lda #1
        ldy #6
@take:  sta MPTMP
        jsr @sub
        bcs @sum
        ldy #6                  ; one too many
        jsr @add
        dec MPTMP
@sum:   txa
        clc
        adc MPTMP               ; (at most 9)
        tax
@put:   stx MPTMP
        ldx MPCNT2
        lda MPCNT
        lsr a                   ; (an odd count: the units digit)
        lda MPTMP
        bcs @units
        asl a
        asl a
        asl a
        asl a
        sta MPQ,x
        bcc @next               ; (carry clear: the digit is below 10)
@units: ora MPQ,x
        sta MPQ,x
        inc MPCNT2
@next:  dec MPCNT
        beq @end
        lda MPACC+5
        bne @dg
        lda MPNX
        ora MPACC
        ora MPACC+1
        ora MPACC+2
        ora MPACC+3
        ora MPACC+4
        beq @end
@dg:    jmp @dig
@end:   cld
        lda FRE
        and #$7F
        sta MPCNT2
        lda FR0
        and #$7F
        clc
        adc #64
        sec
        sbc MPCNT2
        ldx #6
        jmp MPFinish
; R -= the multiple at MPM - 6 + Y; C clear when it went below zero.
@sub:   sec
        lda MPACC+5
        sbc MPM-1,y
        sta MPACC+5
        lda MPACC+4
        sbc MPM-2,y
        sta MPACC+4
        lda MPACC+3
        sbc MPM-3,y
        sta MPACC+3
        lda MPACC+2
        sbc MPM-4,y
        sta MPACC+2
        lda MPACC+1
        sbc MPM-5,y
        sta MPACC+1
        lda MPACC
        sbc MPM-6,y
        sta MPACC
        rts
; R += that multiple.
@add:   clc
        lda MPACC+5
        adc MPM-1,y
        sta MPACC+5
        lda MPACC+4
        adc MPM-2,y
        sta MPACC+4
        lda MPACC+3
        adc MPM-3,y
        sta MPACC+3
        lda MPACC+2
        adc MPM-4,y
        sta MPACC+2
        lda MPACC+1
        adc MPM-5,y
        sta MPACC+1
        lda MPACC
        adc MPM-6,y
        sta MPACC
        rts
.endif

; These go to $E480-$E4AF on the 400/800 (vectors.s expands the macro there).
.macro MPHoleCode

; AFP's exponent AFPE += A (signed).
MPAddE: ldx #0
        cmp #$80
        bcc @p
        dex
@p:     clc
        adc AFPE
        sta AFPE
        txa
        adc AFPE+1
        sta AFPE+1
        rts
.endmacro

.if XL
        MPHoleCode
.endif
