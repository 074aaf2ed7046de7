; A small DOS of our own on a single-density disk image (the ATR header, then 720 sectors of
; 128 bytes). It boots at $0700; its initialisation (DOSINI, called at every start) enters its
; D: handler in HATABS and raises MEMLO above itself, and its menu is the DOSVEC program.
;
; The menu, as a DOS's on its way in: CIOINV (every IOCB closed), E: opened again on IOCB 0,
; then D1:FILE opened on IOCB 1 through CIO and closed. With a cartridge at $A000
; (RAMSIZ below $C0) it goes back to the cartridge through its run vector; otherwise it stays in
; a loop at Idle.
;
; Counters at fixed places after the boot header:
;   $0709  opens the D: handler has seen     $070A  the status of the menu's open
;   $070B  times the menu was entered

CIOV    = $E456
CIOINV  = $E46E
DOSVEC  = $0A
MEMLO   = $02E7
RAMSIZ  = $02E4
HATABS  = $031A
ICCOM   = $0342
ICBAL   = $0344
ICAX1   = $034A
ICAX2   = $034B
CARTRUN = $BFFA

; Entries both systems have (the XL keeps its power-up signature after the eleventh).
ENTRIES = 11

.segment "ATRHEADER"
        .word $0296             ; signature
        .word 720 * 128 / 16    ; image size in 16-byte units
        .word 128               ; sector size
        .res 10, 0

.segment "BOOT"
Start:  .byte 0                 ; flags
        .byte (End - Start + 127) / 128
        .word Start
        .word Init
        jmp Boot                ; load address + 6: accepts the boot
Opens:      .byte 0
MenuStatus: .byte 0
MenuRuns:   .byte 0

Boot:   lda #<Menu
        sta DOSVEC
        lda #>Menu
        sta DOSVEC+1
        clc
        rts

; DOSINI: the handler into the entry named D, else into the first free one.
Init:   lda #<End
        sta MEMLO
        lda #>End
        sta MEMLO+1
        ldy #0
@named: lda HATABS,y
        cmp #'D'
        beq @enter
        iny
        iny
        iny
        cpy #ENTRIES * 3
        bcc @named
        ldy #0
@free:  lda HATABS,y
        beq @enter
        iny
        iny
        iny
        cpy #ENTRIES * 3
        bcc @free
        rts
@enter: lda #'D'
        sta HATABS,y
        lda #<Handler
        sta HATABS+1,y
        lda #>Handler
        sta HATABS+2,y
        rts

Menu:   inc MenuRuns
        jsr CIOINV
        ldx #$00
        lda #<EName
        ldy #>EName
        jsr Open
        ldx #$10
        lda #<DName
        ldy #>DName
        jsr Open
        sty MenuStatus
        ldx #$10
        lda #12                 ; close
        sta ICCOM,x
        jsr CIOV
        lda RAMSIZ
        cmp #$C0
        bcs Idle
        jmp (CARTRUN)
Idle:   jmp Idle

; Opens IOCB X for reading and writing on the name at A (low) / Y (high); Y = the status.
Open:   sta ICBAL,x
        tya
        sta ICBAL+1,x
        lda #3
        sta ICCOM,x
        lda #12
        sta ICAX1,x
        lda #0
        sta ICAX2,x
        jmp CIOV

; The D: handler: open counts, get reports the end of the file, the rest succeed.
Handler:
        .word HOpen - 1, HDone - 1, HGet - 1, HDone - 1, HDone - 1, HDone - 1
        jmp HDone
HOpen:  inc Opens
HDone:  ldy #1
        rts
HGet:   ldy #136
        rts

EName:  .byte "E:", $9B
DName:  .byte "D1:FILE", $9B
End:
