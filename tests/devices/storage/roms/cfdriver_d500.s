; The CompactFlash driver through an IDE window at $D500-$D507 (MyIDE on the cartridge page,
; MyIDE-II).
IDE     = $D500
        .include "cfdriver.s"
