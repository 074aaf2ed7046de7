; The 850 interface module's relocator. The module sends it in answer to '!' (after the boot
; poll's control block asks for it at $0500) and, when no drive answers D1:, as three boot
; sectors; it starts with a disk boot header, so both paths run it at $0506. It fetches the R:
; handler from the module with '&', moves its address words to MEMLO, points DOSINI at the
; handler's reset entry (keeping the previous one) and lets the handler enter R: in the handler
; table and raise MEMLO. Returns with carry clear, or set when the download failed.

.include "equates.inc"
.include "850image.inc"

BASE    = $CB                   ; where the handler goes (MEMLO)
PTR     = $CD                   ; walks the relocation table
FIX     = $CF                   ; the word being moved
COUNT   = $D1                   ; words left (2 bytes)
DELTA   = $D3                   ; MEMLO - HANDLER_ORIGIN (2 bytes)

.segment "CODE"

Header:
        .byte 0                 ; flags
        .byte 3                 ; boot sectors
        .word Header            ; load address
        .word InitRTS           ; initialisation address

Boot:
        ldx #DCBEnd - DCB - 1
:       lda DCB,x
        sta DDEVIC,x
        dex
        bpl :-
        lda MEMLO
        sta BASE
        sta DBUFLO
        lda MEMLO+1
        sta BASE+1
        sta DBUFHI
        jsr SIOV
        bpl :+
        sec
        rts
:
        sec
        lda BASE
        sbc #<HANDLER_ORIGIN
        sta DELTA
        lda BASE+1
        sbc #>HANDLER_ORIGIN
        sta DELTA+1

        ldy #0                  ; PTR := BASE + table offset
        clc
        lda (BASE),y
        adc BASE
        sta PTR
        iny
        lda (BASE),y
        adc BASE+1
        sta PTR+1
        dey
        lda (PTR),y
        sta COUNT
        iny
        lda (PTR),y
        sta COUNT+1
        jsr NextEntry

@word:  lda COUNT
        ora COUNT+1
        beq @moved
        ldy #0                  ; FIX := BASE + offset
        clc
        lda (PTR),y
        adc BASE
        sta FIX
        iny
        lda (PTR),y
        adc BASE+1
        sta FIX+1
        dey
        clc
        lda (FIX),y
        adc DELTA
        sta (FIX),y
        iny
        lda (FIX),y
        adc DELTA+1
        sta (FIX),y
        jsr NextEntry
        lda COUNT
        bne :+
        dec COUNT+1
:       dec COUNT
        jmp @word

@moved:
        ; The previous DOSINI is kept unless it is this relocator's own, which goes away.
        ldy #H_OLDDOSINI
        lda DOSINI
        ldx DOSINI+1
        cmp #<InitRTS
        bne @keep
        cpx #>InitRTS
        bne @keep
        clc
        lda BASE
        adc #H_RTS
        pha
        lda BASE+1
        adc #0
        tax
        pla
@keep:  sta (BASE),y
        iny
        txa
        sta (BASE),y

        clc
        lda BASE
        adc #H_RESET
        sta DOSINI
        lda BASE+1
        adc #0
        sta DOSINI+1

        clc
        lda BASE
        adc #H_INSTALL
        sta FIX
        lda BASE+1
        adc #0
        sta FIX+1
        jsr Install
        clc
InitRTS:
        rts

Install:
        jmp (FIX)

NextEntry:
        clc
        lda PTR
        adc #2
        sta PTR
        bcc :+
        inc PTR+1
:       rts

; The request: device $50, unit 1, load handler, data from the module, HANDLER_SIZE bytes;
; the buffer is set apart.
DCB:
        .byte $50, 1, '&', $40
        .word 0
        .byte 8, 0
        .word HANDLER_SIZE
        .byte 0, 0
DCBEnd:
