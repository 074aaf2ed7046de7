; The one-sector executable loader at $0700 for the OS's own serial routine. It asks device
; $FE for each segment's header, copies it into the DCB, reads the segment's bytes to their
; address through SIOV and calls the init vector; the end marker jumps through the run vector.

.include "exeloader.inc"

        .segment "CODE"
        .byte   $00, $01                ; flags, one sector
        .word   $0700, $E4C0            ; load address, init: an RTS in the OS

        lda     #0
        sta     next
block:  ldx     #7                      ; the header into hdr, at DAUX1 = next
@dcb:   lda     hdrdcb,x
        sta     DBUFLO,x
        dex
        bpl     @dcb
        lda     next
        sta     DAUX1
        jsr     request
        lda     hdr+2
        bne     segment
        jmp     (RUNAD)
segment:
        lda     #<done                  ; a segment without init calls a plain return
        sta     INITAD
        lda     #>done
        sta     INITAD+1
        ldx     #7
@copy:  lda     hdr,x
        sta     DBUFLO,x
        dex
        bpl     @copy
        ldx     hdr+6                   ; the header after it: DAUX1 flipped again
        inx
        stx     next
        jsr     request
        jsr     callinit
        jmp     block
callinit:
        jmp     (INITAD)

; Device $FE, command 'R' into the DCB's buffer; repeated until it succeeds (the same DAUX1
; gets the same block).
request:
        lda     #LOADER_DEVICE
        sta     DDEVIC
        lda     #1
        sta     DUNIT
        lda     #'R'
        sta     DCOMND
        lda     #$40
        sta     DSTATS
        jsr     SIOV
        bmi     request
done:   rts

hdrdcb: .word   hdr
        .byte   4, 0
        .word   8
        .byte   0, 0
next:   .byte   0
hdr:    .res    8
