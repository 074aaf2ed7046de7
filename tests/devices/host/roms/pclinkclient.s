; Five boot sectors of a small PCLink client: SIO requests to device $6F through SIOV. Each
; request of the table below may first build a 100-byte parameter block at BLOCK from a short
; record (function, handle, count, mode, name, path); the status of each request goes to $0601
; on, and $0600 := $42 when done.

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
BLOCK   = $3600
PTR     = $80
REC     = $82
COUNT   = $84

        .segment "CODE"
        .byte   $00, $05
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
        sta     DCOMND
        iny
        lda     (PTR),y
        sta     DSTATS
        iny
        lda     (PTR),y
        sta     DBUFLO
        iny
        lda     (PTR),y
        sta     DBUFLO+1
        iny
        lda     (PTR),y
        sta     DBYTLO
        iny
        lda     (PTR),y
        sta     DBYTLO+1
        iny
        lda     (PTR),y
        sta     DAUX1
        iny
        lda     (PTR),y
        bmi     @noblock
        jsr     build
@noblock:
        lda     #$6F
        sta     DDEVIC
        lda     #1
        sta     DUNIT
        lda     #0
        sta     DAUX2
        lda     #7
        sta     DTIMLO
        jsr     SIOV
        tya
        ldy     COUNT
        sta     RESULT+1,y
        inc     COUNT
        clc
        lda     PTR
        adc     #8
        sta     PTR
        bcc     @next
        inc     PTR+1
        bne     @next
@end:   lda     #$42
        sta     RESULT
init:   clc
        rts

; Builds the block of record A (24 bytes a record) at BLOCK.
build:  tax
        lda     #<records
        sta     REC
        lda     #>records
        sta     REC+1
@find:  dex
        bmi     @found
        clc
        lda     REC
        adc     #24
        sta     REC
        bcc     @find
        inc     REC+1
        bne     @find
@found: ldy     #99
        lda     #0
@clear: sta     BLOCK,y
        dey
        bpl     @clear
        ldy     #3                      ; function, handle, count
@head:  lda     (REC),y
        sta     BLOCK,y
        dey
        bpl     @head
        ldy     #4
        lda     (REC),y
        sta     BLOCK+8                 ; mode
        ldy     #5
@name:  lda     (REC),y                 ; name at 11-21
        sta     BLOCK+6,y
        iny
        cpy     #16
        bne     @name
@path:  lda     (REC),y                 ; path at 35-42
        sta     BLOCK+19,y
        iny
        cpy     #24
        bne     @path
        rts

.macro req cmd, stats, buf, len, aux1, rec
        .byte   cmd, stats
        .word   buf, len
        .byte   aux1, rec
.endmacro

; Put ($50) sends a block; read ($52) gets a reply or sends fwrite data; status ($53).
requests:
        req     $50, $80, BLOCK, 100, 100, 0    ; 1 fopen DATA.BIN for reading
        req     $52, $40, $3400, 24, 0, $FF     ; 2 handle and entry
        req     $50, $80, BLOCK, 100, 100, 1    ; 3 fread 10
        req     $53, $40, $3420, 4, 0, $FF      ; 4 status: count 4
        req     $52, $40, $3430, 4, 0, $FF      ; 5 the four bytes
        req     $50, $80, BLOCK, 100, 100, 2    ; 6 close 1
        req     $50, $80, BLOCK, 100, 100, 3    ; 7 fopen OUT.TXT for writing
        req     $50, $80, BLOCK, 100, 100, 4    ; 8 fwrite 5
        req     $52, $80, hello, 5, 0, $FF      ; 9 the data
        req     $50, $80, BLOCK, 100, 100, 2    ; 10 close 1
        req     $50, $80, BLOCK, 100, 100, 5    ; 11 chdir SUB
        req     $50, $80, BLOCK, 100, 100, 6    ; 12 getcwd
        req     $52, $40, $3440, 64, 0, $FF     ; 13 the directory
        req     $50, $80, BLOCK, 100, 100, 7    ; 14 ffirst *.*
        req     $52, $40, $3480, 24, 0, $FF     ; 15 handle and header
        req     $50, $80, BLOCK, 100, 100, 8    ; 16 fnext 1
        req     $52, $40, $34A0, 24, 0, $FF     ; 17 first entry
        req     $50, $80, BLOCK, 100, 100, 8    ; 18 fnext 1
        req     $52, $40, $34C0, 24, 0, $FF     ; 19 second entry
        req     $50, $80, BLOCK, 100, 100, 8    ; 20 fnext 1
        req     $52, $40, $34E0, 24, 0, $FF     ; 21 the end
        .byte   0

; function, handle, count (2), mode, name (11), path (8)
records:
        .byte   9, 0, 0, 0, 4, "DATA    BIN", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   0, 1, 10, 0, 0, "           ", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   7, 1, 0, 0, 0, "           ", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   9, 0, 0, 0, 8, "OUT     TXT", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   1, 1, 5, 0, 0, "           ", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   16, 0, 0, 0, 0, "           ", "sub", 0, 0, 0, 0, 0
        .byte   17, 0, 0, 0, 0, "           ", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   10, 0, 0, 0, 0, "*       *  ", 0, 0, 0, 0, 0, 0, 0, 0
        .byte   6, 1, 0, 0, 0, "           ", 0, 0, 0, 0, 0, 0, 0, 0
hello:  .byte   "HELLO"
