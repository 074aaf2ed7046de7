; Three boot sectors that use the 850's R1: through the OS's CIO. First the module's boot poll
; ('?' to device $50): when it is answered, the control block it returns loads the relocator
; ('!') and the program calls it at $0506, which downloads and installs the R: handler. Then on
; IOCB 1: open R1: for reading and writing, XIO 36 to 300 baud and 8 bits, XIO 40 (concurrent
; mode), put HELLO and EOL, get six characters back (the peer echoes), status, close.
; $0691: the poll's status, $0692: the load's, $0693: 0 when the relocator succeeded; $0694 on:
; the status of each CIO call; the characters read at $06A0; $0690 := $42 when done (the
; relocator takes $0500-$067F).

.include "cioloop.inc"

SIOV    = $E459
DDEVIC  = $0300
INPUT   = $06A0

        .segment "CODE"
        .byte   $00, $03
        .word   $3000, init
        clc
        rts

init:
        ldx     #11
:       lda     poll,x
        sta     DDEVIC,x
        dex
        bpl     :-
        jsr     SIOV
        sty     RESULT+1
        cpy     #1
        bne     @cio
        ldx     #11                     ; the module's control block loads the relocator
:       lda     $0500,x
        sta     DDEVIC,x
        dex
        bpl     :-
        jsr     SIOV
        sty     RESULT+2
        cpy     #1
        bne     @cio
        jsr     $0506
        lda     #0
        rol
        sta     RESULT+3

@cio:   RunCalls RESULT+4

; The poll: device $50 unit 1 '?', 12 bytes to $0500.
poll:   .byte   $50, $01, '?', $40
        .word   $0500
        .byte   $08, $00
        .word   12
        .byte   $00, $00

; command, buffer, length, aux1, aux2
calls:  .byte   $03
        .word   name
        .byte   3, 13, 0                ; open R1: (read, write, concurrent)
        .byte   36
        .word   name
        .byte   0, $08, 0               ; 300 baud, 8 bits, no line monitored
        .byte   40
        .word   name
        .byte   0, 0, 0                 ; concurrent mode
        .byte   $0B
        .word   text
        .byte   6, 0, 0                 ; put HELLO EOL
        .byte   $07
        .word   INPUT
        .byte   6, 0, 0                 ; get six characters
        .byte   $0D
        .word   name
        .byte   0, 0, 0                 ; status
        .byte   $0C
        .word   name
        .byte   0, 0, 0                 ; close
        .byte   0

name:   .byte   "R1:", $9B
text:   .byte   "HELLO", $9B
