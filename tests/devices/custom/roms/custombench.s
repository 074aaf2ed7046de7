; The custom device's access benchmark: a left-window cartridge that, with interrupts and DMA
; off, reads one address in a loop, eight reads a pass, 256 passes a round, and counts the rounds
; in $80-$81. The byte at $BFF0 picks the address: 0 RAM ($0600), 1 a data binding ($D600),
; 2 a script binding ($D601), 3 a direct segment layer ($9000). The benchmark patches it.

NMIEN   = $D40E
DMACTL  = $D400
SDMCTL  = $022F
count   = $80
ptr     = $82

        .segment "CODE"
Start:  sei
        lda     #0
        sta     NMIEN
        sta     DMACTL
        sta     SDMCTL
        sta     count
        sta     count+1
        lda     $BFF0
        asl     a
        tax
        lda     targets,x
        sta     ptr
        lda     targets+1,x
        sta     ptr+1
        ldy     #0
@round: ldx     #0
@pass:  lda     (ptr),y
        lda     (ptr),y
        lda     (ptr),y
        lda     (ptr),y
        lda     (ptr),y
        lda     (ptr),y
        lda     (ptr),y
        lda     (ptr),y
        dex
        bne     @pass
        inc     count
        bne     @round
        inc     count+1
        jmp     @round

Init:   rts

targets:
        .word   $0600, $D600, $D601, $9000

        .segment "MODE"
        .byte   0

        .segment "HEADER"
        .word   Start           ; $BFFA: run address
        .byte   $00             ; $BFFC: a cartridge is present
        .byte   $04             ; $BFFD: run it, boot no disk
        .word   Init            ; $BFFE: initialisation
