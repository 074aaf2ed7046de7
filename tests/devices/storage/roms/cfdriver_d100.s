; The CompactFlash driver through an IDE window at $D100-$D107 (MyIDE inside the computer).
IDE     = $D100
        .include "cfdriver.s"
