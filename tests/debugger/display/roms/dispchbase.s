; Character sets changed between mode lines by display-list interrupts: mode 2 and mode 6 lines
; under CHBASE $E0, then $E2 (mode 2 still reads the 1 KB set at $E000, mode 6 the 512 bytes at
; $E200), then $C0 (the kernel's code as a font). The vertical blank puts $E0 back.
KNMIEN  = $C0
KNMIEN_HANDLER = 1
NMIST   = $D40F
DLICNT  = $84
        .include "dispkern.inc"
        .segment "CODE"
nmi:    pha
        txa
        pha
        bit NMIST
        bpl vbi
        ldx DLICNT
        lda chtab,x
        sta CHBASE
        inc DLICNT
        jmp done
vbi:    lda #0
        sta DLICNT
        lda #$E0
        sta CHBASE
done:   sta NMIST
        pla
        tax
        pla
        rti
chtab:  .byte $E2, $C0, $E0

dlist:  .byte $70, $70, $70
        .byte $42, $00, $30, $06, $F0
        .byte $42, $00, $30, $06, $07, $F0
        .byte $42, $00, $20, $02, $06
        .byte $41, $00, $08
dlend:
