; A kernel for the display list commands. ANTIC walks a list near the start of the ROM: two
; blank instructions (one with a DLI), a run of three equal LMS lines, five plain mode 2 lines,
; two equal mode F LMS lines, a vertically scrolled line and a jump to a wait for vertical blank
; in RAM at $0241. Ending at row VSCROL, the jump lasts four scan lines and loads its address
; again on each; the two bytes at $0241 are their own address, so it keeps jumping there.
; The CPU only loops, with interrupts off.
NMIEN   = $D40E
DMACTL  = $D400
DLISTL  = $D402
DLISTH  = $D403
VSCROL  = $D405
JVB     = $0241

        .segment "CODE"
nmi:    rti                                     ; $C000
        nop
dl:     .byte $70, $F0                          ; $C002
        .byte $42, $00, $20, $42, $00, $20, $42, $00, $20
        .byte $02, $02, $02, $02, $02
        .byte $4F, $00, $30, $4F, $00, $30
        .byte $22
        .byte $01, <JVB, >JVB
wait:   .byte $41, <dl, >dl

reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        ldx #2
copy:   lda wait,x
        sta JVB,x
        dex
        bpl copy
        lda #3
        sta VSCROL
        lda #<dl
        sta DLISTL
        lda #>dl
        sta DLISTH
        lda #$22                ; normal playfield, display list DMA
        sta DMACTL
loop:   jmp loop

        .segment "VECTORS"
        .word nmi, reset, nmi
