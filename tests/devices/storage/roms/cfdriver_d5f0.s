; The CompactFlash driver through the SIDE cartridges' IDE window at $D5F0-$D5F7.
IDE     = $D5F0
        .include "cfdriver.s"
