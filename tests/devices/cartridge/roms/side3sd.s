; An SD card driver for the SIDE 3 registers: SPI mode set-up (CMD0, CMD8, ACMD41, CMD58),
; one sector read (CMD17) and one written (CMD24) byte by byte through the SPI data register,
; then a two-block read (CMD18) and a two-block write (CMD25) moved by the cartridge's DMA engine
; between the card and cartridge RAM. Command frames carry the CRC7 the cartridge accumulates.
;
; Parameters (zero page, 16-bit sector numbers): rdsec, wrsec, dmarsec, dmawsec. The sector read
; by hand goes to $2000 (its CRC to $2200), the one written by hand comes from $2400; the DMA
; read lands in cartridge RAM at $010000, the DMA write comes from $020000. Results: the first
; answer byte of each command (and the data responses) in the result bytes below. The caller
; runs from start until the CPU reaches stop.

SDCTL   = $D5F3
SPI     = $D5F4
CRC7    = $D5F5
COMMON  = $D5FC
DMA     = $D5F0                 ; register set 1

CTL_SD_FAST     = $15           ; SD card, chip select of the clock idle, fast clock
CTL_SD_AUTOREAD = $1D

        .segment "ZEROPAGE"
rdsec:   .res 2
wrsec:   .res 2
dmarsec: .res 2
dmawsec: .res 2
r0:      .res 1                 ; CMD0
r8:      .res 1                 ; CMD8
r8echo:  .res 1                 ; CMD8's echoed check pattern
r41:     .res 1                 ; ACMD41
rocr:    .res 1                 ; CMD58 and the OCR's first byte
ocr:     .res 1
r17:     .res 1
r24:     .res 1
d24:     .res 1                 ; CMD24's data response
r18:     .res 1
r12:     .res 1
r25:     .res 1
d25:     .res 1                 ; CMD25's last data response
dmast:   .res 1                 ; DMA register 3 after the write: status in bits 5-7
arg:     .res 4
ptr:     .res 2

        .segment "CODE"
start:  jmp main
stop:   jmp stop

main:   lda #0
        sta COMMON              ; primary registers
        lda #0
        sta arg
        sta arg+1
        sta arg+2
        sta arg+3
        lda #0
        jsr cmd
        sta r0
        lda #$01
        sta arg+2
        lda #$AA
        sta arg+3
        lda #8
        jsr cmd
        sta r8
        jsr xff
        jsr xff
        jsr xff
        jsr xff                 ; the echoed pattern
        sta r8echo
        jsr xff
        jsr zarg
        lda #55
        jsr cmd
        lda #$40
        sta arg
        lda #41
        jsr cmd
        sta r41
        jsr zarg
        lda #58
        jsr cmd
        sta rocr
        jsr xff
        sta ocr
        jsr xff
        jsr xff
        jsr xff

; ---- CMD17 by hand
        lda rdsec
        ldx rdsec+1
        jsr secarg
        lda #17
        jsr cmd
        sta r17
        jsr token
        lda #<$2000
        sta ptr
        lda #>$2000
        sta ptr+1
        ldx #2
        ldy #0
rd:     jsr xff
        sta (ptr),y
        iny
        bne rd
        inc ptr+1
        dex
        bne rd
        jsr xff                 ; CRC-16
        sta $2200
        jsr xff
        sta $2201

; ---- CMD24 by hand (CRC checking is off in SPI mode: the CRC bytes are $FF)
        lda wrsec
        ldx wrsec+1
        jsr secarg
        lda #24
        jsr cmd
        sta r24
        lda #$FE
        jsr xfer
        lda #<$2400
        sta ptr
        lda #>$2400
        sta ptr+1
        ldx #2
        ldy #0
wr:     lda (ptr),y
        jsr xfer
        iny
        bne wr
        inc ptr+1
        dex
        bne wr
        jsr xff
        jsr xff
        jsr r1
        sta d24

; ---- CMD18 through the DMA engine: read up to the start token with auto-read on, then let
; the engine take two blocks, framing the second itself.
        lda dmarsec
        ldx dmarsec+1
        jsr secarg
        lda #18
        jsr cmd
        sta r18
        lda #CTL_SD_AUTOREAD
        sta SDCTL
tok:    lda SPI
        cmp #$FE
        bne tok
        lda #$01                ; destination $010000, 1,024 bytes, steps +1
        jsr dmaset
        lda #$00                ; mode 0 (SD card to RAM), running
        ora #$80
        sta DMA
        jsr dmawait
        lda #0                  ; primary registers again
        sta COMMON
        lda #CTL_SD_FAST
        sta SDCTL
        jsr zarg
        lda #12
        jsr cmd
        sta r12

; ---- CMD25 through the DMA engine: the first token by hand, the rest by the engine, the last
; CRC, the answer and the stop token by hand again.
        lda dmawsec
        ldx dmawsec+1
        jsr secarg
        lda #25
        jsr cmd
        sta r25
        lda #$FC
        jsr xfer
        lda #$00                ; destination unused
        jsr dmaset
        lda #$C0 | $02          ; mode 2 (RAM to SD card), running, source bits 16-20 = 2
        sta DMA
        jsr dmawait
        lda DMA+3
        sta dmast
        lda #0
        sta COMMON
        jsr xff
        jsr xff
        jsr r1
        sta d25
        lda #$FD
        jsr xfer
        jsr xff
        jmp stop

; Selects register set 1 and writes every DMA register but 0: A = destination bits 16-20 (the
; caller's start writes the source's), length $03FF, steps +1, AND $FF, XOR 0.
dmaset: pha
        lda #$01
        sta COMMON
        lda #0
        sta DMA+1
        sta DMA+2
        sta DMA+4
        sta DMA+5
        sta DMA+11
        pla
        sta DMA+3
        lda #$03
        sta DMA+6
        lda #$FF
        sta DMA+7
        sta DMA+10
        lda #$01
        sta DMA+8
        sta DMA+9
        rts

dmawait:
        lda DMA
        bmi dmawait
        rts

; A command frame: index in A, argument in arg; the CRC byte from the cartridge's CRC7. Returns
; the first answer byte that is not $FF.
cmd:    pha
        lda #CTL_SD_FAST        ; clears the CRC7 accumulator
        sta SDCTL
        pla
        ora #$40
        jsr xfer
        lda arg
        jsr xfer
        lda arg+1
        jsr xfer
        lda arg+2
        jsr xfer
        lda arg+3
        jsr xfer
        lda CRC7
        jsr xfer
r1:     ldx #16
r1l:    jsr xff
        cmp #$FF
        bne r1d
        dex
        bne r1l
r1d:    rts

; Waits for a data start token.
token:  jsr xff
        cmp #$FE
        bne token
        rts

secarg: sta arg+3
        stx arg+2
        lda #0
        sta arg+1
        sta arg
        rts

zarg:   lda #0
        sta arg
        sta arg+1
        sta arg+2
        sta arg+3
        rts

xff:    lda #$FF
xfer:   sta SPI
        lda SPI
        rts
