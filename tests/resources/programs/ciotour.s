; Goes through the central I/O commands on E:, S: and K: the way applications do, keeping
; each call's status (and the byte of single-byte gets) in RESULTS, one byte a call, and ends in
; a loop at DONE. The test types "HI" and Return for the editor's get record, and leaves a key
; code in CH for the keyboard's get.

CIOV    = $E456
ICCOM   = $0342
ICBAL   = $0344
ICBLL   = $0348
ICAX1   = $034A
ICAX2   = $034B
ROWCRS  = $54
COLCRS  = $55
ATACHR  = $02FB
RESULTS = $0600
LINE    = $0700

.segment "CODE"

Start:  ldy #0
        sty Count
        ; K: on IOCB 1, one key
        ldx #$10
        lda #<KName
        ldy #>KName
        jsr OpenFor4
        ldx #$10
        lda #7
        jsr Single
        jsr KeepA
        ; S: on IOCB 2: graphics 3 with a text window
        ldx #$20
        lda #$1C
        sta ICAX1,x
        lda #3
        sta ICAX2,x
        lda #<SName
        ldy #>SName
        jsr Open
        lda #5                  ; PLOT 5,5 in colour 2
        ldx #5
        jsr Position
        ldx #$20
        lda #11
        jsr SingleA2
        lda #9                  ; DRAWTO 15,9 in colour 3
        ldx #15
        jsr Position
        lda #3
        sta ATACHR
        ldx #$20
        lda #17
        jsr Command
        lda #7                  ; LOCATE 10,7
        ldx #10
        jsr Position
        ldx #$20
        lda #7
        jsr Single
        jsr KeepA
        ldx #$20                ; status
        lda #13
        jsr Command
        ; E: on IOCB 0: a line out (into the text window), a line in
        ldx #0
        lda #<Text
        sta ICBAL,x
        lda #>Text
        sta ICBAL+1,x
        lda #40
        sta ICBLL,x
        lda #9
        jsr Command
        ldx #0
        lda #<LINE
        sta ICBAL,x
        lda #>LINE
        sta ICBAL+1,x
        lda #40
        sta ICBLL,x
        lda #5
        jsr Command
        lda ICBLL               ; the length of the line
        jsr KeepA
        ; closes, and a put on the closed IOCB
        ldx #$10
        lda #12
        jsr Command
        ldx #$10
        lda #11
        jsr SingleA2
        ldx #$20
        lda #12
        jsr Command
Done:   jmp Done

; The name at A/Y, opened on IOCB X for reading.
OpenFor4:
        pha
        lda #4
        sta ICAX1,x
        lda #0
        sta ICAX2,x
        pla
Open:   sta ICBAL,x
        tya
        sta ICBAL+1,x
        lda #3
; Command A on IOCB X; the status kept.
Command:
        sta ICCOM,x
        jsr CIOV
Keep:   tya
KeepA:  ldy Count
        sta RESULTS,y
        inc Count
        rts

; A single-byte transfer: command A with a length of 0.
Single: sta ICCOM,x
        lda #0
        sta ICBLL,x
        sta ICBLL+1,x
        jsr CIOV
        sta LastA
        jsr Keep
        lda LastA
        rts
; The same, putting 2.
SingleA2:
        sta ICCOM,x
        lda #0
        sta ICBLL,x
        sta ICBLL+1,x
        lda #2
        jsr CIOV
        jmp Keep

; ROWCRS := A, COLCRS := X.
Position:
        sta ROWCRS
        stx COLCRS
        lda #0
        sta COLCRS+1
        rts

Count:  .byte 0
LastA:  .byte 0
KName:  .byte "K:", $9B
SName:  .byte "S:", $9B
Text:   .byte "TOUR", $9B
