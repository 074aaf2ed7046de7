; An executable of the test's own: an init segment marks $0601 with $17; the main program puts
; its own deferred vertical blank routine in through SETVBV (it counts $0603 up), marks $0600
; with $5A and counts $0602 up in a loop at $300E.

SETVBV  = $E45C
XITVBV  = $E462
INITAD  = $02E2
RUNAD   = $02E0

        .segment "HEAD1"
        .word $FFFF, Main, MainEnd - 1

        .segment "MAIN"
Main:   lda #7                  ; VVBLKD
        ldx #>Deferred
        ldy #<Deferred
        jsr SETVBV
        lda #$5A
        sta $0600
Loop:   inc $0602
        jmp Loop
Deferred:
        inc $0603
        jmp XITVBV
MainEnd:

        .segment "HEAD2"
        .word Init, InitEnd - 1
        .segment "INIT"
Init:   lda #$17
        sta $0601
        rts
InitEnd:

        .segment "HEAD3"
        .word INITAD, INITAD + 1
        .segment "INITV"
        .word Init

        .segment "HEAD4"
        .word RUNAD, RUNAD + 1
        .segment "RUNV"
        .word Main
