; A left-window cartridge that a custom device maps from one of its segments. Started by the OS,
; it works the device's other layers and its SIO device and leaves what it saw from $0601 on;
; $0600 := $42 when done. The C++ test checks the bytes against the description
; (tests/devices/custom/customdevice_machine_test.cpp).

SIOV    = $E459
DDEVIC  = $0300
DUNIT   = $0301
DCOMND  = $0302
DSTATS  = $0303
DBUFLO  = $0304
DTIMLO  = $0306
DBYTLO  = $0308
DAUX1   = $030A
TRIG3   = $D013
PORTB   = $D301
NMIEN   = $D40E
PDVS    = $D1FF
RESULT  = $0600

        .segment "CODE"
Start:  lda     TRIG3           ; the cartridge line
        sta     RESULT+$01
        ; The control layer at $D600: constant data, a variable, scripts and a copy.
        ldx     #0
@data:  lda     $D600,x
        sta     RESULT+$02,x
        inx
        cpx     #4
        bne     @data
        lda     #$21
        sta     $D604           ; latch = $21 (variable binding)
        lda     $D604
        sta     RESULT+$06
        lda     $D605           ; script: low byte of $address + latch
        sta     RESULT+$07
        lda     #3
        sta     $D606           ; script: writes += $value
        lda     #4
        sta     $D606
        lda     $D60A           ; variable binding of writes
        sta     RESULT+$08
        lda     $D607           ; a copy of $D601's binding
        sta     RESULT+$09
        ; The read-only segment layer at $9000 ignores CPU writes.
        lda     #$99
        sta     $9000
        lda     $9000
        sta     RESULT+$0A
        lda     $9001
        sta     RESULT+$0B
        ; The layer at $CC00 follows the OS ROM.
        lda     $CC00
        sta     RESULT+$0C
        sei
        lda     #0
        sta     NMIEN
        lda     PORTB
        and     #$FE
        sta     PORTB           ; OS ROM off: RAM shows
        lda     #$77
        sta     $CC00
        lda     $CC00
        sta     RESULT+$0D
        lda     PORTB
        ora     #$01
        sta     PORTB           ; OS ROM on: the layer again
        lda     $CC00
        sta     RESULT+$0E
        lda     #$40
        sta     NMIEN
        cli
        ; The PBI layer at $D800 shows while device 1 is selected.
        lda     $D609           ; selections so far
        sta     RESULT+$11
        lda     #1
        sta     PDVS
        lda     $D800
        sta     RESULT+$0F
        lda     #0
        sta     PDVS
        lda     $D800
        sta     RESULT+$10
        lda     $D609
        sta     RESULT+$12
        ; The SIO device: a 128-byte read and write on $45, an unknown command, and the
        ; default command of $46. The written block is i xor $A5.
        ldx     #0
@fill:  txa
        eor     #$A5
        sta     $3100,x
        inx
        bpl     @fill
        ldx     #0
@sio:   lda     sioTable,x
        sta     DDEVIC
        lda     #1
        sta     DUNIT
        lda     sioTable+1,x
        sta     DCOMND
        lda     sioTable+2,x
        sta     DSTATS
        lda     sioTable+3,x
        sta     DBUFLO
        lda     sioTable+4,x
        sta     DBUFLO+1
        lda     #7
        sta     DTIMLO
        lda     sioTable+5,x
        sta     DBYTLO
        lda     #0
        sta     DBYTLO+1
        sta     DAUX1
        sta     DAUX1+1
        txa
        pha
        jsr     SIOV
        pla
        tax
        tya
        pha
        txa
        lsr
        lsr
        lsr                     ; eight bytes a row: result index
        tay
        pla
        sta     RESULT+$13,y
        txa
        clc
        adc     #8
        tax
        cpx     #4*8
        bne     @sio
        lda     #$42
        sta     RESULT
@done:  jmp     @done

Init:   rts

; Device, command, DSTATS, buffer, length (one byte), two bytes padding.
sioTable:
        .byte   $45, $52, $40, $00, $30, 128, 0, 0
        .byte   $45, $57, $80, $00, $31, 128, 0, 0
        .byte   $45, $53, $40, $00, $32, 4, 0, 0
        .byte   $46, $52, $40, $10, $32, 4, 0, 0

        .segment "HEADER"
        .word   Start           ; $BFFA: run address
        .byte   $00             ; $BFFC: a cartridge is present
        .byte   $04             ; $BFFD: run it, boot no disk
        .word   Init            ; $BFFE: initialisation
