; A disk handler ROM of our own for the 1450XLD's controller. In the bus scan's call of its
; initialisation it copies its driver to $3000 and runs the script at SCRIPT (the ROM's last
; page, which the test fills in), then returns. Each command raises the disk attention line (the 1400XL's modem
; control bit 7, device $02), writes a $00 (skipped while the frame is empty, so the controller
; is in step after its reset delay), the four frame bytes and their checksum, drops the
; attention and reads the reply. Every byte read from the controller is appended at LOG; LOGEND
; keeps the end. DONE becomes $42 at the end.
;
; Script entries: an operation and the frame's device, command, aux1 and aux2.
;   'S', 'R', 'F': read the acknowledgement, then the result and its 128 or 4 data bytes and
;                  checksum (COUNT = data bytes + 1 follows the four frame bytes);
;   'W':           send 128 bytes (byte i = i x 5 + aux1) and their checksum, one more write,
;                  then read the acknowledgement and the result;
;   'X':           no reply expected: read the output register once;
;   0:             end.

        .include "1400xlhead.inc"

SEL     = $D1FF                 ; select (writes), status (reads: bit 0 busy)
DATAOUT = $D110
DATAIN  = $D114
CONTROL = $D108                 ; the 1400XL modem's control register
SCRIPT  = $DF00                 ; entries of 5 or 6 bytes (see above), patched in by the test
DONE    = $05FF
LOG     = $4000
LOGEND  = $05FD                 ; the end of the log (word)
PTR     = $80                   ; log pointer
SPTR    = $82                   ; script pointer
FRAME   = $84                   ; the frame: device, command, aux1, aux2, checksum
COUNT   = $89
OP      = $8A

        .import __DRIVER_LOAD__, __DRIVER_RUN__

        .segment "CODE"
        .org    $D800
        PBIHEAD decline, init, decline

init:   ldx     #0
@copy:  .repeat 4, page
        lda     __DRIVER_LOAD__ + page * $100,x
        sta     __DRIVER_RUN__ + page * $100,x
        .endrepeat
        inx
        bne     @copy
        jsr     run
decline:
        clc
        rts

        .segment "DRIVER"
        .reloc                  ; linked to run at $3000
run:    lda     #<LOG
        sta     PTR
        lda     #>LOG
        sta     PTR + 1
        lda     #<SCRIPT
        sta     SPTR
        lda     #>SCRIPT
        sta     SPTR + 1

next:   ldy     #0
        lda     (SPTR),y
        bne     @op
        lda     PTR
        sta     LOGEND
        lda     PTR + 1
        sta     LOGEND + 1
        lda     #$42
        sta     DONE
        rts
@op:    sta     OP
        ldx     #0
@fr:    iny
        lda     (SPTR),y
        sta     FRAME,x
        inx
        cpx     #4
        bne     @fr
        lda     OP
        cmp     #'W'
        beq     @five
        cmp     #'X'
        beq     @five
        iny
        lda     (SPTR),y
        sta     COUNT
@five:  iny
        tya
        clc
        adc     SPTR
        sta     SPTR
        bcc     @frame
        inc     SPTR + 1

@frame: lda     #0              ; the frame's checksum
        clc
        ldx     #0
@sum:   adc     FRAME,x
        adc     #0
        inx
        cpx     #4
        bne     @sum
        sta     FRAME + 4

        jsr     attnon
        lda     #0
        jsr     put
        ldx     #0
@send:  lda     FRAME,x
        jsr     put
        inx
        cpx     #5
        bne     @send
        jsr     attnoff

        lda     OP
        cmp     #'X'
        bne     @reply
        jsr     get
        jmp     next
@reply: jsr     get             ; acknowledgement
        lda     OP
        cmp     #'W'
        bne     @result

        ldx     #0              ; 128 data bytes and their checksum
        lda     #0
        sta     FRAME + 4
        clc
@data:  txa
        asl
        asl
        sta     OP
        txa
        clc
        adc     OP
        clc
        adc     FRAME + 2       ; i x 5 + aux1
        pha
        jsr     put
        pla
        clc
        adc     FRAME + 4
        adc     #0
        sta     FRAME + 4
        inx
        bpl     @data
        lda     FRAME + 4
        jsr     put
        lda     #0              ; the write itself
        jsr     put
        jsr     get
        jmp     next

@result:lda     #0              ; the completion
        jsr     put
        jsr     get
@bytes: lda     #0
        jsr     put
        jsr     get
        dec     COUNT
        bne     @bytes
        jmp     next

; Writes A and waits until the controller has taken it.
put:    sta     DATAOUT
@busy:  lda     SEL
        lsr     a
        bcs     @busy
        rts

; Appends the output register to the log.
get:    lda     DATAIN
        ldy     #0
        sta     (PTR),y
        inc     PTR
        bne     @done
        inc     PTR + 1
@done:  rts

attnon: lda     #$80
        bne     attn
attnoff:lda     #$00
attn:   ldy     #$02
        sty     SEL
        sta     CONTROL
        ldy     #$01
        sty     SEL
        rts
