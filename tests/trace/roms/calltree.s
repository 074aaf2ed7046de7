; A call tree of known shape for the profiler tests. The main program calls A and then B five
; times; A calls B three times; B counts X down from 4. Every routine lies at a fixed address
; and every branch stays in its page, so the cycle counts are those of the 6502's tables:
;
;   B: LDA #, LDX #, 4 x (DEX, BNE) with three taken, RTS  = 11 instructions, 29 cycles
;   A: LDY #, 3 x (JSR B, DEY, BNE) with two taken, RTS    = 11 instructions, 40 cycles
;   main: LDX #, TXS, LDA #, STA zp, then 5 x (JSR A, JSR B, DEC zp, BNE) with four taken,
;         then JMP = 25 instructions, 111 cycles
;
; The program then stops in a jump to itself at $2300. The NOP at $2000 is the instruction the
; tests start profiling in.

count = $80

        .org $2000
entry:  nop
start:  ldx #$FF
        txs
        lda #5
        sta count
loop:   jsr funca
        jsr funcb
ret:    dec count
        bne loop
        jmp done

        .res $2100 - *, $EA
funca:  ldy #3
a1:     jsr funcb
        dey
        bne a1
        rts

        .res $2200 - *, $EA
funcb:  lda #0
        ldx #4
b1:     dex
        bne b1
        rts

        .res $2300 - *, $EA
done:   jmp done
