; Two boot sectors of a small serial-bus client: the SIO requests of the table below go out
; through SIOV, each reading its reply to its buffer; the status of each goes to $0601 on, and
; $0600 := $42 when done.

SIOV    = $E459
DDEVIC  = $0300
DUNIT   = $0301
DCOMND  = $0302
DSTATS  = $0303
DBUFLO  = $0304
DTIMLO  = $0306
DBYTLO  = $0308
DAUX1   = $030A
DAUX2   = $030B
RESULT  = $0600
PTR     = $80
COUNT   = $84

        .segment "CODE"
        .byte   $00, $02
        .word   $3000, init
        lda     #<requests
        sta     PTR
        lda     #>requests
        sta     PTR+1
        lda     #0
        sta     COUNT
@next:  ldy     #0
        lda     (PTR),y
        beq     @end
        sta     DDEVIC
        ldx     #1
@copy:  iny
        lda     (PTR),y
        sta     DDEVIC,x
        inx
        cpx     #12
        bne     @copy
        lda     #1
        sta     DUNIT
        lda     #$40
        sta     DSTATS
        lda     #7
        sta     DTIMLO
        jsr     SIOV
        tya
        ldy     COUNT
        sta     RESULT+1,y
        inc     COUNT
        clc
        lda     PTR
        adc     #12
        sta     PTR
        bcc     @next
        inc     PTR+1
        bne     @next
@end:   lda     #$42
        sta     RESULT
@wait:  jmp     @wait
init:   clc
        rts

; Device, unit, command, status, buffer, timeout, unused, length, aux1, aux2: $0300-$030B.
.macro req dev, cmd, buf, len, aux1, aux2
        .byte   dev, 1, cmd, $40
        .word   buf
        .byte   7, 0
        .word   len
        .byte   aux1, aux2
.endmacro

requests:
        req     $45, $93, $0620, 6, $EE, $A0    ; the binary date
        req     $70, $02, $3400, 128, 0, 0      ; the BCD block
        req     $46, $93, $0630, 6, $12, $34    ; the binary date, any aux
        req     $45, $93, $0640, 6, $EE, $A1    ; not for the clock: timeout
        .byte   0
