#include "machinetestsystem.h"

#include <machine/irqcontroller.h>

#include <gtest/gtest.h>

namespace irqcontroller_test {

// CLI, then a jump to itself; the IRQ handler counts its entries at $80. The line is level
// driven: while it is asserted the handler runs again after every RTI.
struct IRQSystem : MachineTestSystem {
    IRQSystem() {
        Load(0x0200, {0x58, 0x4C, 0x01, 0x02});
        Load(0x0300, {0xE6, 0x80, 0x40});
        Load(0xFFFE, {0x00, 0x03});
        mpCPU->SetPC(0x0200);
        mIRQ.Init(mpCPU.get());
        Run(10);
    }

    // Whether the handler ran during the next 200 cycles.
    bool HandlerRuns() {
        Run(20);  // an entry already under way completes
        const uint8 before = mRAM[0x80];
        Run(200);
        return mRAM[0x80] != before;
    }

    QVIRQController mIRQ;
};

TEST(IRQController, LineStaysUpWhileAnyBitIsAsserted) {
    IRQSystem sys;
    EXPECT_FALSE(sys.HandlerRuns());
    sys.mIRQ.Assert(1, false);
    EXPECT_TRUE(sys.HandlerRuns());
    const uint32 line = sys.mIRQ.AllocateIRQ();
    EXPECT_EQ(line, 0x10000u);
    sys.mIRQ.Assert(line, true);
    sys.mIRQ.Negate(1, false);
    EXPECT_TRUE(sys.HandlerRuns());
    sys.mIRQ.Negate(line, false);
    EXPECT_FALSE(sys.HandlerRuns());
    EXPECT_EQ(sys.mIRQ.GetAssertedMask(), 0u);

    // Negating bits that are not asserted, and freeing nothing, change nothing.
    sys.mIRQ.Assert(4, false);
    sys.mIRQ.Negate(8, false);
    sys.mIRQ.FreeIRQ(0);
    EXPECT_TRUE(sys.HandlerRuns());
    EXPECT_EQ(sys.mIRQ.GetAssertedMask(), 4u);

    // Cold reset clears the bits; the CPU is reset with it.
    sys.mIRQ.ColdReset();
    EXPECT_EQ(sys.mIRQ.GetAssertedMask(), 0u);
}

TEST(IRQController, FreeingTheOnlyAssertedBitDropsTheLine) {
    IRQSystem sys;
    const uint32 line = sys.mIRQ.AllocateIRQ();
    sys.mIRQ.Assert(line, false);
    EXPECT_TRUE(sys.HandlerRuns());
    sys.mIRQ.FreeIRQ(line);
    EXPECT_FALSE(sys.HandlerRuns());
    EXPECT_EQ(sys.mIRQ.AllocateIRQ(), line);
}

TEST(IRQController, SixteenAllocatableBits) {
    QVIRQController irq;
    uint32 all = 0;
    for (uint32 i = 0; i < 16; ++i) {
        const uint32 bit = irq.AllocateIRQ();
        EXPECT_EQ(bit, 0x10000u << i);
        all |= bit;
    }
    EXPECT_EQ(all, 0xFFFF0000u);
    EXPECT_EQ(irq.AllocateIRQ(), 0u);
    EXPECT_EQ(irq.AllocateIRQ(), 0u);
    irq.FreeIRQ(0x00400000);
    EXPECT_EQ(irq.AllocateIRQ(), 0x00400000u);
}

}  // namespace irqcontroller_test
