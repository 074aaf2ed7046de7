; The one-sector executable loader at $0700 for the OS's own serial routine. It asks device
; $FE for each segment's header, copies it into the DCB, reads the segment's bytes to their
; address through SIOV and calls the init vector; the end marker jumps through the run vector.

.include "exeloader.inc"

        .segment "CODE"
        .byte   $00, $01                ; flags, one sector
        .word   $0700, $E4C0            ; load address, init: an RTS in the OS

        STREAM_SEGMENTS

; Device $FE, command 'R' into the DCB's buffer; repeated until it succeeds (the same DAUX1
; gets the same block).
transfer:
        lda     #LOADER_DEVICE
        sta     DDEVIC
        lda     #1
        sta     DUNIT
        lda     #'R'
        sta     DCOMND
        lda     #$40
        sta     DSTATS
        jsr     SIOV
        bmi     transfer
done:   rts

        STREAM_DATA
