; Drives a flash cartridge from a list, the way a flasher program does: each record first
; selects a bank by storing a value to the cartridge's bank register (any $D5xx address, or none),
; then touches one address of the cartridge windows. Runs from RAM at $0600.
;
; The list at $2000 holds seven-byte records: kind, register address (low, high; high 0 = no
; store), register value, address (low, high), value. Kinds:
;   1 W  STA abs with the value
;   2 R  LDA abs, the byte stored to the results
;   3 P  data polling: LDA abs until bit 7 of (byte EOR value) is clear; stores the count of
;        busy reads (24 bits, low first), then one more LDA abs
;   4 T  toggle polling: LDA abs / EOR abs until bit 6 agrees; stores the count of busy pairs
;        (24 bits), then one more LDA abs
;   0    end: the program loops at `done`.
; Results go to $1000 on.

        .setcpu "6502"

list    = $2000
results = $1000
        .zeropage
ptr:    .res 2
out:    .res 2
value:  .res 1
cnt:    .res 3
reg:    .res 2

        .code
start:  lda #<list
        sta ptr
        lda #>list
        sta ptr+1
        lda #<results
        sta out
        lda #>results
        sta out+1

next:   ldy #4
        lda (ptr),y
        sta wr+1
        sta p1+1
        sta t1+1
        sta t2+1
        sta fin+1
        iny
        lda (ptr),y
        sta wr+2
        sta p1+2
        sta t1+2
        sta t2+2
        sta fin+2
        iny
        lda (ptr),y
        sta value
        ldy #1
        lda (ptr),y
        sta reg
        iny
        lda (ptr),y
        sta reg+1
        beq nosel
        iny
        lda (ptr),y
        ldy #0
        sta (reg),y
nosel:
        lda #0
        sta cnt
        sta cnt+1
        sta cnt+2
        tay
        lda (ptr),y
        beq done
        cmp #1
        beq opw
        cmp #2
        beq fin
        cmp #3
        beq p1
        jmp t1

opw:    lda value
wr:     sta $FFFF
        jmp adv

; The two polling loops stay within this page: a taken branch costs 3 cycles.
p1:     lda $FFFF
        eor value
        bpl counted
        inc cnt
        bne p1
        inc cnt+1
        bne p1
        inc cnt+2
        jmp p1

t1:     lda $FFFF
t2:     eor $FFFF
        and #$40
        beq counted
        inc cnt
        bne t1
        inc cnt+1
        bne t1
        inc cnt+2
        jmp t1

counted:
        lda cnt
        jsr put
        lda cnt+1
        jsr put
        lda cnt+2
        jsr put
fin:    lda $FFFF
        jsr put

adv:    clc
        lda ptr
        adc #7
        sta ptr
        bcc :+
        inc ptr+1
:       jmp next

put:    ldy #0
        sta (out),y
        inc out
        bne :+
        inc out+1
:       rts

; Padding: a PC just past the rts must not look like `done`, the test's stop address.
        .byte $EA, $EA
done:   jmp done
