; The snapshot disk tests' program, entered at $3000 on a 130XE: interrupts off, its own display
; list, chip registers and port B set, distinctive registers and stack, then a counter at $0600
; counted up for ever.
.setcpu "6502"

DLIST   = $3800
SCREEN  = $3900

        sei
        lda #0
        sta $D40E               ; NMIEN
        ldx #dlend-dl-1
:       lda dl,x
        sta DLIST,x
        dex
        bpl :-
        ldx #0
:       txa
        sta SCREEN,x
        sta SCREEN+$100,x
        inx
        bne :-
        lda #<DLIST
        sta $D402
        lda #>DLIST
        sta $D403
        lda #$E0
        sta $D409               ; CHBASE
        lda #3
        sta $D404               ; HSCROL
        lda #5
        sta $D405               ; VSCROL
        lda #$30
        sta $D407               ; PMBASE
        lda #2
        sta $D401               ; CHACTL
        lda #$22
        sta $D400               ; DMACTL
        lda #$0F
        sta $D017               ; COLPF1
        lda #$94
        sta $D018               ; COLPF2
        lda #$46
        sta $D01A               ; COLBK
        lda #$11
        sta $D01B               ; PRIOR
        lda #$80
        sta $D000               ; HPOSP0
        lda #1
        sta $D008               ; SIZEP0
        lda #$3A
        sta $D012               ; COLPM0
        lda #$50
        sta $D200               ; AUDF1
        lda #$A4
        sta $D201               ; AUDC1
        lda #$01
        sta $D208               ; AUDCTL
        lda #$03
        sta $D20F               ; SKCTL
        lda #$FB                ; OS ROM on, BASIC off, CPU on main memory, bank bits 10
        sta $D301
        ldx #$E0
        txs
        lda #$11
        ldx #$22
        ldy #$33
        sed
loop:   inc $0600
        bne loop
        inc $0601
        jmp loop

dl:     .byte $70, $70, $70, $42, <SCREEN, >SCREEN
        .byte $02, $02, $02, $02, $02, $02, $02
        .byte $41, <DLIST, >DLIST
dlend:
