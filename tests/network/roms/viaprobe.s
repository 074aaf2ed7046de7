; Samples the multiplexer cartridge's VIA through the cartridge window, one LDA abs / STA abs
; pair (8 cycles) a sample, for the timer and shift register checks:
;   $1000-$1017  T1 low counter, free-running with N = 16 (period N + 2)
;   $1020-$1022  T2 low counter, one-shot from 20; $1030 IFR once it ran out (bit 5); $1023 the
;                counter on past zero, 8 cycles later; $1031 IFR after that read
;   $1040-$1043  IFR after a shift out under phi2 began: sampled 6, 14, 22 and 30 cycles on
; The program ends in a JMP to itself, its last three bytes.

        .setcpu "6502"

T1CL    = $D574
T1CH    = $D575
T2CL    = $D578
T2CH    = $D579
SR      = $D57A
ACR     = $D57B
IFR     = $D57D

        .code
        lda     #$40                ; T1 free-running, PB7 not driven
        sta     ACR
        lda     #16
        sta     T1CL
        lda     #0
        sta     T1CH                ; loads and starts
        .repeat 24, i
        lda     T1CL
        sta     $1000 + i
        .endrep

        lda     #20
        sta     T2CL
        lda     #0
        sta     T2CH                ; one-shot
        .repeat 3, i
        lda     T2CL
        sta     $1020 + i
        .endrep
        lda     IFR                 ; run out: flagged
        sta     $1030
        lda     T2CL                ; on past zero; the read clears the flag
        sta     $1023
        lda     IFR
        sta     $1031

        lda     #$18                ; shift out under phi2
        sta     ACR
        lda     #$A5
        sta     SR
        nop
        .repeat 4, i
        lda     IFR
        sta     $1040 + i
        .endrep
done:   jmp     done
