; Talks to the debugger through the debug link device ($7E) with the OS's serial entry:
; identifies itself with frames of 4 and 256 bytes, reports three symbols between a symbol
; list's start and end, names the process it starts, and sends a command the device refuses.
; The status of each call (Y) goes to $0600 on; $0610 holds $5A once the last call returned.
; The identification frames land at $0620 (eight bytes of $EE before) and $0700 (a page of $EE
; before).

SIOV    = $E459
DCB     = $0300
STATUS  = $0600
DONE    = $0610
ID4     = $0620
ID256   = $0700
CALLS   = 9

        .export start
        .code
start:  lda #$EE
        ldx #0
fill:   sta ID256,x
        inx
        bne fill
        ldx #7
fill4:  sta ID4,x
        dex
        bpl fill4

        lda #0
        sta index
next:   lda index               ; x = index * 12
        asl a
        asl a
        sta tmp
        asl a
        clc
        adc tmp
        tax
        ldy #0
copy:   lda dcbs,x
        sta DCB,y
        inx
        iny
        cpy #12
        bne copy
        jsr SIOV
        tya
        ldx index
        sta STATUS,x
        inc index
        lda index
        cmp #CALLS
        bne next
        lda #$5A
        sta DONE
spin:   jmp spin

        .rodata
; DDEVIC DUNIT DCOMND DSTATS DBUF DTIMLO unused DBYT DAUX1 DAUX2
dcbs:   .byte $7E, 1, $20, $40
        .word ID4
        .byte 7, 0
        .word 4
        .byte 4, 0
        .byte $7E, 1, $20, $40
        .word ID256
        .byte 7, 0
        .word 256
        .byte 0, 0
        .byte $7E, 1, $24, $00
        .word 0
        .byte 7, 0
        .word 0
        .byte 0, 0
        .byte $7E, 1, $25, $80
        .word sym1
        .byte 7, 0
        .word 13
        .byte 0, 0
        .byte $7E, 1, $25, $80
        .word sym2
        .byte 7, 0
        .word 13
        .byte 0, 0
        .byte $7E, 1, $25, $80
        .word sym3
        .byte 7, 0
        .word 13
        .byte 0, 0
        .byte $7E, 1, $26, $00
        .word 0
        .byte 7, 0
        .word 0
        .byte 0, 0
        .byte $7E, 1, $27, $80
        .word process
        .byte 7, 0
        .word 16
        .byte 16, 0
        .byte $7E, 1, $30, $00
        .word 0
        .byte 7, 0
        .word 0
        .byte 0, 0

; Symbol frames: bytes 2-9 the name, 11-12 the address.
sym1:   .byte 0, 0, "MAIN", 0, 0, 0, 0, 0
        .word $2000
sym2:   .byte 0, 0, "INIT_ALL", "X"
        .word $2345
sym3:   .byte 0, 0, "A.B C", 0, 0, 0, 0
        .word $BEEF
process: .byte "HELLO.COM", $9B, "  junk"

        .bss
index:  .res 1
tmp:    .res 1
