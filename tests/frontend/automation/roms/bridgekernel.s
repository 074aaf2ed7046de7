; The bridge tests' machine: a display list of every instruction kind at $3000 (blank lines, one
; with the DLI bit, a mode 2 line with LMS, a jump, a mode 15 line with LMS and the scroll bits,
; and the jump and wait for vertical blank back to the start), port A of the PIA reading the
; sticks, POKEY scanning the keyboard with its interrupt taken (CH kept at $FF, so that typed keys
; keep coming), a VBI counting frames at $80 and a main loop counting at $82.
        .include "bridge.inc"

DL      = $3000
DLTAIL  = $3020
TEXT    = $3100
BITMAP  = $4000
FRAMES  = $80
SPINS   = $82
CH      = $2FC

        .segment "CODE"
reset:  start_kernel
        ldx #dlend - dlhead - 1
copy:   lda dlhead,x
        sta DL,x
        dex
        bpl copy
        ldx #dltailend - dltail - 1
copy2:  lda dltail,x
        sta DLTAIL,x
        dex
        bpl copy2
        lda #0                  ; port A: all lines inputs, then the data register
        sta PACTL
        sta PORTA
        lda #$3C
        sta PACTL
        lda #3
        sta SKCTL
        lda #$40
        sta IRQEN
        lda #$FF
        sta CH
        lda #0
        sta FRAMES
        sta SPINS
        lda #<DL
        sta DLISTL
        lda #>DL
        sta DLISTH
        lda #$E0
        sta CHBASE
        lda #$22
        sta DMACTL
        lda #$40
        sta NMIEN
        cli
main:   inc SPINS
        jmp main

nmi:    pha
        inc FRAMES
        sta NMIRES
        pla
        rti
irq:    pha                     ; the keyboard: acknowledge and re-arm
        lda #0
        sta IRQEN
        lda #$40
        sta IRQEN
        pla
        rti

dlhead: .byte $70, $F0          ; 8 blank lines, then 8 with the DLI bit
        .byte $42, <TEXT, >TEXT ; mode 2 with LMS
        .byte $01, <DLTAIL, >DLTAIL
dlend:
dltail: .byte $7F, <BITMAP, >BITMAP ; mode 15 with LMS, VSCROL and HSCROL
        .byte $41, <DL, >DL
dltailend:

        .segment "VECTORS"
        .word nmi, reset, irq
