; A kernel for the breakpoint tests. ANTIC fetches a display list from page $07 and a mode 2
; line from page $08 while the CPU loops: it reads $0610, writes a counter to COLBK and to
; $0620, and counts the passes in $0601. The loop comes first, at fixed addresses
; (listed beside it), so the tests can name them.
NMIEN   = $D40E
DMACTL  = $D400
DLISTL  = $D402
DLISTH  = $D403
COLBK   = $D01A

        .segment "CODE"
reset:  jmp init                ; $C000

loop:   lda $0610               ; $C003
        lda $0601               ; $C006
        sta COLBK               ; $C009
        sta $0620               ; $C00C
        inc $0601               ; $C00F
        nop                     ; $C012
        jmp loop                ; $C013

init:   sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        ldx #dlend - dl - 1
copydl: lda dl,x
        sta $0700,x
        dex
        bpl copydl
        lda #$00
        sta DLISTL
        lda #$07
        sta DLISTH
        lda #$22                ; normal playfield, display list DMA
        sta DMACTL
        lda #0
        sta $0601
        jmp loop

dl:     .byte $70, $70, $70, $42, $00, $08, $41, $00, $07
dlend:

nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, nmi
