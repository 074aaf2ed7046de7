; Firmware of the parallel-bus disk hook device. The OS finds it through the parallel-device
; header (identification bytes $80 and $91) and calls it before using the serial bus for every
; SIO request, and for the CIO calls of handler table entries pointing at the generic vector
; $E48F. Each entry writes one control register; the emulator serves the request inside that
; write and answers through the carry flag (SIO: set when served) or the overflow flag (CIO:
; set while the operation is still pending, so the routine writes the continuation register
; until it clears).

PDVMSK  = $0247             ; parallel devices with handlers
SHPDVS  = $0248             ; shadow of the device select register
CIOCTL  = $DCE0             ; +0..5: open, close, get, put, status, special; +6: continue
SIOCTL  = $DCEF

        .segment "CODE"
        .word   $0000               ; checksum, not filled in
        .byte   $00                 ; revision
        .byte   $80                 ; first identification byte
        .byte   $00                 ; device type
        jmp     sio_entry
        jmp     irq_entry
        .byte   $91                 ; second identification byte
        .byte   $00                 ; device name: none
        .word   cio_open-1, cio_close-1, cio_get-1, cio_put-1, cio_status-1, cio_special-1
        jmp     init_entry

init_entry:
        lda     SHPDVS
        ora     PDVMSK
        sta     PDVMSK
        rts

sio_entry:
        sta     SIOCTL
        rts

irq_entry:
        rts

.macro  cio_routine reg
        sta     CIOCTL+reg
        bvs     cio_continue
        rts
.endmacro

cio_open:       cio_routine 0
cio_close:      cio_routine 1
cio_get:        cio_routine 2
cio_put:        cio_routine 3
cio_status:     cio_routine 4
cio_special:    cio_routine 5

cio_continue:
        sta     CIOCTL+6
        bvs     cio_continue
        rts

        .assert init_entry = $D81C, error, "initialisation entry moved"
        .assert sio_entry = $D826, error, "SIO entry moved"
        .assert cio_open = $D82B, error, "CIO routines moved"
        .assert cio_continue = $D84F, error, "continuation moved"

        .segment "TAIL"
        .byte   $00
