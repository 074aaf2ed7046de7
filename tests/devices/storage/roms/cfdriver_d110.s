; The CompactFlash driver through the KMK/JZ interface's IDE registers at $D110-$D117 (data at
; $D110 through the 16-bit latch), with the device selected on the parallel bus.
IDE     = $D110
        .include "cfdriver.s"
