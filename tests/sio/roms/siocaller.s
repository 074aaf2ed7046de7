; A stand-in for the OS's serial entry, and a program that calls it with the device control
; block the test has written at $0300 and keeps what it returns: Y at $0600, P at $0601, A at
; $0602, X at $0603. Without the hook the entry returns with the registers as they were.

        .segment "SIOV"
siov:   rts

        .segment "CALLER"
caller: jsr siov
        sta $0602
        stx $0603
        sty $0600
        php
        pla
        sta $0601
done:   jmp done
