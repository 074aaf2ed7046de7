; A program with one segment below the BASIC cartridge area and one inside it; the linker
; configurations decide whether the initialisation vector is written between the two or after
; both.
.export init, start

.segment "LOWCODE"
init:   rts
start:  rts

.segment "CARTAREA"
        .byte 1, 2, 3, 4
