; Programs that commit one fault each for the CPU verifier, chosen by the byte at $A1 (written
; before power-on; RAM starts zeroed, so program 0 runs by default):
;   0  clean: the same kinds of operation done right
;   1  LDA $FFF0,X with X = $20: the effective address wraps past $FFFF
;   2  PLA with the stack empty
;   3  STA $D020: a mirror of GTIA's registers
;   4  a VBI handler that returns with other A and X than it was entered with
;   5  from RAM: JSR $E459 (allowed), JSR $E500 (not an entry point), then SEI and JSR $E459
;   6  from RAM: a disk read into $3C00-$3FFF through $E459 while the display list is at $3F00
; Each program ends in "done: jmp done" and sets $A2 to $5A once it got there.
        .include "hardware.inc"

PROGRAM = $A1
DONEFLAG = $A2
RAMCODE = $0600
DSTATS  = $0303
DBUFLO  = $0304
DBYTLO  = $0308

        .segment "CODE"
reset:  start_kernel quiet
        lda #0
        sta NMIRES
        ldx PROGRAM
        lda progl,x
        sta $F0
        lda progh,x
        sta $F1
        jmp ($F0)

progl:  .byte <clean, <wrap, <under, <mirror, <regs, <calls, <dload
progh:  .byte >clean, >wrap, >under, >mirror, >regs, >calls, >dload

clean:  ldx #$0F
        lda $FFF0,x             ; $FFFF: no wrap
        ldy #$10
        lda ($F0),y             ; pointer $C0xx + $10
        lda #0                  ; immediate zero
        sta $D01F               ; canonical CONSOL
        sta $D21F
        sta $D303
        sta $D40F
        sta $D5FF               ; cartridge control page: not checked
        pha
        pla
        jsr sub
        lda #$40
        sta NMIEN
        lda #$55
        ldx #$66
        ldy #$77
        jmp finish

sub:    rts

wrap:   ldx #$20
        lda $FFF0,x
        jmp finish

under:  pla
        jmp finish

mirror: lda #1
        sta $D020
        jmp finish

regs:   lda #$40
        sta NMIEN
        lda #$55
        ldx #$66
        ldy #$77
        jmp finish

; Copies the RAM program and runs it.
calls:  ldx #ramcallsend - ramcalls - 1
:       lda ramcalls,x
        sta RAMCODE,x
        dex
        bpl :-
        cli
        jmp RAMCODE

dload:  lda #$40
        sta DSTATS
        lda #$00
        sta DBUFLO
        lda #$3C
        sta DBUFLO+1
        lda #$00
        sta DBYTLO
        lda #$04
        sta DBYTLO+1
        lda #$00
        sta DLISTL
        lda #$3F
        sta DLISTH
        lda #$20
        sta DMACTL
        jmp calls

; Runs at RAMCODE, and stays there: a jump back into the ROM would be a fault of its own.
ramcalls:
        jsr $E459
        jsr $E500
        sei
        jsr $E459
        lda #$5A
        sta DONEFLAG
ramloop = RAMCODE + (* - ramcalls)
        jmp ramloop
ramcallsend:

finish: lda #$5A
        sta DONEFLAG
done:   jmp done

nmi:    pha
        txa
        pha
        bit NMIST
        sta NMIRES
        lda PROGRAM
        cmp #4
        beq badnmi
        lda #1
        tax
        pla
        tax
        pla
        rti
badnmi: pla                     ; the saved registers are dropped, not restored
        pla
        lda #1
        ldx #2
        rti
irq:    rti

        .segment "SIOV"
        rts
        .segment "HIDDEN"
        rts

        .segment "VECTORS"
        .word nmi, reset, irq
