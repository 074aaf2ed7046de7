; A stand-in kernel for the blitter's machine test. With the board's registers at $D640 and a
; blit list at local $40000 it enables the blitter interrupt, starts the list three times, each
; time polling BLITTER_BUSY until it reads 0, and counts the interrupts. It leaves:
;   $0600        interrupts taken
;   $0601-$0602  BLITTER_BUSY polls that read non-zero (16 bits)
;   $0603        BLT_COLLISION_CODE after the last run
;   $0604        interrupts taken when the third poll loop ended
;   $0605        IRQ_STATUS at the end (0: the handler acknowledged it)
; and $42 at $0680 when done.
NMIEN   = $D40E
DMACTL  = $D400
IRQEN   = $D20E
BLADR0  = $D650
BLADR1  = $D651
BLADR2  = $D652
BLITTER = $D653
IRQCTL  = $D654
COLL    = $D650
IRQSTAT = $D654

IRQS    = $0600
POLLS   = $0601
CODE    = $0603
IRQSEND = $0604
STATUS  = $0605
DONE    = $0680
RUNS    = $80

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #0
        sta NMIEN
        sta DMACTL
        sta IRQEN
        ldx #7
clear:  sta IRQS,x
        dex
        bpl clear
        sta BLADR0
        sta BLADR1
        lda #$04
        sta BLADR2
        lda #1
        sta IRQCTL
        lda #3
        sta RUNS
        cli
run:    lda #1
        sta BLITTER
poll:   lda BLITTER
        beq idle
        inc POLLS
        bne poll
        inc POLLS+1
        jmp poll
idle:   dec RUNS
        bne run
        lda IRQS
        sta IRQSEND
        ; Let an interrupt still on its way arrive.
        ldx #0
wait:   dex
        bne wait
        lda COLL
        sta CODE
        lda IRQSTAT
        sta STATUS
        lda #$42
        sta DONE
halt:   jmp halt

irq:    pha
        inc IRQS
        lda #1
        sta IRQCTL
        pla
nmi:    rti

        .segment "VECTORS"
        .word nmi, reset, irq
