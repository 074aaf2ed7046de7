; Counts vertical blanks and resets. Variables (RAM is expected to start zeroed):
;   $80-$81  VBI count              $84  times the reset vector was entered
;   $85      OR of NMIST at reset NMIs  $86  reset NMIs taken
;   $87      CONSOL at entry        $88  CONSOL at the latest VBI   $89 scratch
;   $A0      $5A before power-on: turn a one-line display on (playfield DMA)
        .include "hardware.inc"

VBICOUNT  = $80
RESETS    = $84
RESNMIST  = $85
RESNMIS   = $86
CONSOL0   = $87
CONSOLV   = $88
DMAFLAG   = $A0
NMITEMP   = $89

        .segment "CODE"
reset:  start_kernel
        lda #$08                ; console lines as inputs (GTIA powers up driving them low)
        sta CONSOL
        lda CONSOL
        sta CONSOL0
        inc RESETS
        lda #0
        sta NMIEN
        sta DMACTL
        sta NMIRES              ; NMIST powers up with every bit set
        lda DMAFLAG
        cmp #$5A
        bne nodisp
        lda #<dlist
        sta DLISTL
        lda #>dlist
        sta DLISTH
        lda #$22
        sta DMACTL
nodisp: lda #$40
        sta NMIEN
loop:   jmp loop

nmi:    pha
        lda NMIST
        sta NMIRES
        sta NMITEMP
        and #$20
        beq novres
        ora RESNMIST
        sta RESNMIST
        inc RESNMIS
novres: bit NMITEMP
        bvc nmiend
        inc VBICOUNT
        bne :+
        inc VBICOUNT+1
:       lda CONSOL
        sta CONSOLV
nmiend: pla
irq:    rti

dlist:  .byte $70, $70, $70, $42, $00, $30, $41, <dlist, >dlist

        .segment "VECTORS"
        .word nmi, reset, irq
