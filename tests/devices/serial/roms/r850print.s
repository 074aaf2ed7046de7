; Two boot sectors that print through the OS's P: handler, which sends 40-byte records to
; printer $40: open P:, put a short line, a line of 45 characters and an empty line, close.
; The status of each call goes to $0691 on, and $0690 := $42 when done.

.include "cioloop.inc"

        .segment "CODE"
        .byte   $00, $02
        .word   $3000, init
        clc
        rts

init:   RunCalls RESULT+1

; command, buffer, length, aux1, aux2
calls:  .byte   $03
        .word   name
        .byte   3, 8, 0                 ; open P: for writing
        .byte   $09
        .word   short
        .byte   shortEnd - short, 0, 0  ; put record
        .byte   $09
        .word   long
        .byte   longEnd - long, 0, 0
        .byte   $09
        .word   empty
        .byte   1, 0, 0
        .byte   $0C
        .word   name
        .byte   0, 0, 0                 ; close
        .byte   0

name:   .byte   "P:", $9B
short:  .byte   "HELLO 850", $9B
shortEnd:
long:   .byte   "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJxyzuv", $9B
longEnd:
empty:  .byte   $9B
