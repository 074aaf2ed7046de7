; A kernel for the stepping tests: plain calls, a subroutine that returns through an address it
; pushes itself, nested calls to step out of, a line with a call inside it, a counted loop and
; a line of plain instructions, with interrupts and display DMA off. $80-$83 are written by the
; subroutines, $84 counts the NMIs the tests assert, $85 and $86 are the plain line's.
NMIEN   = $D40E
DMACTL  = $D400

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
main:   jsr plain
after1: jsr pushret             ; runs handler through an address it pushes
after2: jsr outer
line:   lda #2                  ; a "source line" with a call inside it
        jsr plain
        sta $82
line2:  ldx #100                ; the next line: a counted loop of its own
loop:   dex
        bne loop
plainln: lda #4                 ; a line of plain instructions, without a call
        sta $85
        lda #5
        sta $86
        jmp main

plain:  lda #1
        sta $80
        rts

pushret:
        lda #>(handler - 1)
        pha
        lda #<(handler - 1)
        pha
        rts                     ; into handler, whose RTS comes back to the caller

handler:
        lda #3
        sta $81
        rts

outer:  jsr inner
outret: rts

inner:  inc $83
        nop
        rts

nmi:    inc $84
        rti

        .segment "VECTORS"
        .word nmi, reset, nmi
