; A small OS for the CIO hook tests: the handler tables of E:, S:, K:, P: and C:, a CIOV that
; copies the IOCB's first twelve bytes to page zero and calls the handlers through their table by JSR, a CIOINV
; that builds HATABS, and an RTS at $E4C0. Routines that record their calls in $0680-$068F
; are real code; the others are stubs of LDY #1 / RTS.

HATABS  = $031A
ICHIDZ  = $20
ICDNOZ  = $21
ICCOMZ  = $22
ICSTAZ  = $23
ICBALZ  = $24
ICBAHZ  = $25
ICBLLZ  = $28
ICBLHZ  = $29
ICAX1Z  = $2A
ICSPRZ  = $2C               ; handler vector while calling
ICIDNO  = $2E
CIOCHR  = $2F
IOCB    = $0340
RECORD  = $0680
RESULT  = $0600

        .segment "HANDLERS"
edit_table:     .word edit_open-1, stub-1, stub-1, edit_put-1, stub-1, stub-1
                jmp stub
                .byte 0
scrn_table:     .word stub-1, stub-1, stub-1, stub-1, stub-1, stub-1
                jmp stub
                .byte 0
keyb_table:     .word stub-1, stub-1, stub-1, stub-1, stub-1, stub-1
                jmp stub
                .byte 0
prnt_table:     .word stub-1, prnt_close-1, stub-1, prnt_put-1, prnt_status-1, stub-1
                jmp stub
                .byte 0
cass_table:     .word cass_open-1, stub-1, stub-1, stub-1, stub-1, stub-1
                jmp stub

        .segment "VECTORS"
        jmp     ciov                ; $E456
        rts                         ; $E459 SIOV
        nop
        nop
        .res    $E46E-$E45C, $FF
        jmp     cioinv              ; $E46E
        .res    $E47D-$E471, $FF
        jmp     cass_open_vec       ; $E47D

        .segment "DETOUR"
        rts                         ; $E4C0

        .segment "CODE"
stub:   ldy     #1
        rts
edit_open:
        inc     RECORD+0
        ldy     #1
        rts
edit_put:
        ldy     #1
        rts
prnt_close:
        inc     RECORD+1
        ldy     #1
        rts
prnt_put:
        sta     RECORD+2
        inc     RECORD+3
        ldy     #1
        rts
prnt_status:
        ldy     #1
        rts
cass_open:
        inc     RECORD+4
        ldy     #1
        rts
cass_open_vec:
        inc     RECORD+5
        ldy     #1
        rts

; HATABS: P C E S K, the rest zero.
cioinv: ldx     #35
        lda     #0
@clear: sta     HATABS,x
        dex
        bpl     @clear
        ldx     #14
@copy:  lda     default_hatabs,x
        sta     HATABS,x
        dex
        bpl     @copy
        rts
default_hatabs:
        .byte   'P'
        .word   prnt_table
        .byte   'C'
        .word   cass_table
        .byte   'E'
        .word   edit_table
        .byte   'S'
        .word   scrn_table
        .byte   'K'
        .word   keyb_table

ciov:   sta     CIOCHR
        stx     ICIDNO
        ldy     #0
@in:    lda     IOCB,x
        sta     ICHIDZ,y
        inx
        iny
        cpy     #12
        bne     @in
        lda     ICCOMZ
        cmp     #3
        beq     cio_open
        cmp     #12
        beq     cio_close
        cmp     #13
        beq     cio_status
        bcs     cio_special
        cmp     #9
        bcs     cio_put
        jmp     cio_get

cio_status:
        ldy     #8
        jsr     call_handler
        jmp     cio_done
cio_special:
        ldy     #10
        jsr     call_handler
        jmp     cio_done
cio_close:
        ldy     #2
        jsr     call_handler
        lda     #$FF
        sta     ICHIDZ
        jmp     cio_done

; Searches HATABS from its end for the device letter; the unit from a digit after it.
cio_open:
        ldy     #0
        lda     (ICBALZ),y
        ldx     #33
@find:  cmp     HATABS,x
        beq     @found
        dex
        dex
        dex
        bpl     @find
        ldy     #$82
        jmp     cio_done
@found: stx     ICHIDZ
        ldy     #1
        lda     (ICBALZ),y
        sec
        sbc     #'1'
        cmp     #9
        bcc     @digit
        lda     #0
@digit: clc
        adc     #1
        sta     ICDNOZ
        ldy     #0
        jsr     call_handler
        jmp     cio_done

; Get characters (7) or record (5): the handler's byte goes to (ICBALZ), then pointer and count
; advance; both live only in page zero.
cio_get:
@loop:  lda     ICBLLZ
        ora     ICBLHZ
        beq     @ok
        ldy     #4
        jsr     call_handler
        tya
        bmi     cio_done
        lda     CIOCHR
        ldy     #0
        sta     (ICBALZ),y
        jsr     advance
        lda     ICCOMZ
        cmp     #7
        beq     @loop
        lda     CIOCHR
        cmp     #$9B
        bne     @loop
@ok:    ldy     #1
        jmp     cio_done

; Put characters (11) or record (9): the handler gets A = (ICBALZ), then pointer and count advance.
cio_put:
@loop:  lda     ICBLLZ
        ora     ICBLHZ
        beq     @ok
        ldy     #0
        lda     (ICBALZ),y
        sta     CIOCHR
        ldy     #6
        jsr     call_handler
        tya
        bmi     cio_done
        jsr     advance
        lda     ICCOMZ
        cmp     #11
        beq     @loop
        lda     CIOCHR
        cmp     #$9B
        bne     @loop
@ok:    ldy     #1
        jmp     cio_done

advance:
        inc     ICBALZ
        bne     @hi
        inc     ICBAHZ
@hi:    lda     ICBLLZ
        bne     @lo
        dec     ICBLHZ
@lo:    dec     ICBLLZ
        rts

; Y = function offset; calls the handler's routine with A = CIOCHR and X = the IOCB; the byte
; it returns in A goes to CIOCHR, its status to ICSTAZ.
call_handler:
        jsr     @go
        sta     CIOCHR
        sty     ICSTAZ
        rts
@go:    ldx     ICHIDZ
        lda     HATABS+1,x
        sta     ICSPRZ
        lda     HATABS+2,x
        sta     ICSPRZ+1
        lda     (ICSPRZ),y
        tax
        iny
        lda     (ICSPRZ),y
        pha
        txa
        pha
        lda     CIOCHR
        ldx     ICIDNO
        rts                         ; to the routine, which returns after the JSR above

cio_done:
        sty     ICSTAZ
        ldx     ICIDNO
        ldy     #0
@out:   lda     ICHIDZ,y
        sta     IOCB,x
        inx
        iny
        cpy     #12
        bne     @out
        ldx     ICIDNO
        lda     CIOCHR
        ldy     ICSTAZ
        rts

        .segment "CALLER"
; $F000: CIOV with X from $0610 and A from $0611; Y, P and A to $0600-$0602.
        ldx     $0610
        lda     $0611
        jsr     $E456
        sty     RESULT
        php
        sta     RESULT+2
        pla
        sta     RESULT+1
@done:  jmp     @done               ; $F014
; $F017: CIOINV, then a CIO call that moves nothing (IOCB 7, command 0, length 0), which is
; where a hook learns that HATABS is ready after a cold start.
        jsr     $E46E
        ldx     #$70
        lda     #0
        jsr     $E456
@done2: jmp     @done2              ; $F021
