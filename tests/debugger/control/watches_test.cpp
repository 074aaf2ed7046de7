// Watches over a whole machine running bpprog.s, shown on a status display of the test's that
// records what it is told.
#include <debugger/control/watches.h>
#include <debugger/debuggercore.h>

#include "debuggermachine.h"

#include <memory>
#include <string>
#include <vector>

namespace watches_test {

// The default state means a cleared slot, which is also what the expected row of a free slot looks
// like.
struct Shown {
    bool mbSet = false;
    uint32 mValue = 0;
    uint32 mFormat = 0;
};

// Writes into an array that belongs to the factory, because the renderer is made inside the
// simulator, where the test has no pointer to it.
class WatchDisplay final : public QVNullUIRenderer {
public:
    explicit WatchDisplay(Shown* shown) : mpShown(shown) {}
    void ClearWatchedValue(int index) override { mpShown[index] = Shown{}; }
    void SetWatchedValue(int index, uint32 value, WatchFormat format) override {
        mpShown[index] = Shown{true, value, (uint32)format};
    }
    // Not owned: the factory holding the array must outlive the renderer.
    Shown* mpShown;
};

// Gives the simulator the recording display in place of a real one; the debug target is the usual
// one.
class Factory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVUIRenderer* CreateUIRenderer() override { return new WatchDisplay(mShown); }
    Shown mShown[8];
};

class Watches : public debuggertest::DebuggerMachineTest {
protected:
    void SetUp() override {
        Start("bpprog", &mDisplayFactory);
        mpMachine->RunFrames(2);
    }

    void TearDown() override {
        // The check covers a Start that failed and left no machine whose debugger could be asked.
        if (mpMachine)
            Dbg().ClearAllWatches();
        DebuggerMachineTest::TearDown();
    }

    Factory mDisplayFactory;
};

TEST_F(Watches, EightSlotsLowestFreeFirst) {
    // The second argument is a size that turns into a mode: 0 and 1 give Byte, 2 and 7 give Word.
    EXPECT_EQ(Dbg().AddWatch(0x600, 0), 0);
    EXPECT_EQ(Dbg().AddWatch(0x602, 1), 1);
    EXPECT_EQ(Dbg().AddWatch(0x604, 2), 2);
    EXPECT_EQ(Dbg().AddWatch(0x606, 7), 3);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(Dbg().AddWatchExpr(Parse("a"), QVDebuggerWatchMode::Expr), i);

    // With all eight slots taken the tree is refused and stays with the caller, so the unique_ptr
    // has to free it.
    std::unique_ptr<QVDebugExpNode> refused(Parse("x"));
    EXPECT_EQ(Dbg().AddWatchExpr(refused.get(), QVDebuggerWatchMode::Expr), -1);
    EXPECT_EQ(Dbg().AddWatch(0x700, 1), -1);

    QVDebuggerWatchInfo info;
    const std::pair<int, QVDebuggerWatchMode> modes[] = {
        {0, QVDebuggerWatchMode::Byte}, {1, QVDebuggerWatchMode::Byte}, {2, QVDebuggerWatchMode::Word},
        {3, QVDebuggerWatchMode::Word}, {7, QVDebuggerWatchMode::Expr}};
    for (const auto& [slot, mode] : modes) {
        ASSERT_TRUE(Dbg().GetWatchInfo(slot, info));
        EXPECT_EQ(info.mMode, mode) << slot;
    }
    // The record still holds slot 7, the last one read in the loop, which is an expression watch.
    EXPECT_EQ(info.mAddress, 0u);
    EXPECT_NE(info.mpExpr, nullptr);

    // An expression watch has address 0, so FindWatch(0) finds it.
    EXPECT_EQ(Dbg().FindWatch(0x604), 2);
    // Slots 4 to 7 all hold address 0, and the lowest is returned.
    EXPECT_EQ(Dbg().FindWatch(0), 4);
    EXPECT_EQ(Dbg().FindWatch(0x605), -1);

    // The result tells whether the index is in range, not whether a watch was there, so clearing
    // twice succeeds both times.
    EXPECT_TRUE(Dbg().ClearWatch(3));
    EXPECT_TRUE(Dbg().ClearWatch(3)) << "a free slot in range";
    EXPECT_FALSE(Dbg().ClearWatch(8));
    EXPECT_FALSE(Dbg().ClearWatch(-1));
    EXPECT_FALSE(Dbg().GetWatchInfo(3, info));
    EXPECT_FALSE(Dbg().GetWatchInfo(8, info));
    EXPECT_EQ(Dbg().AddWatch(0x700, 1), 3);
}

TEST_F(Watches, TheDisplayShowsEachModeInItsFormatAtTheEndOfEveryFrame) {
    // Low byte first: $34 at $0680 and $12 at $0681 make the word $1234.
    const uint8 bytes[] = {0x34, 0x12};
    Dbg().WriteMemoryCPU(0x0680, bytes, 2);
    Dbg().AddWatch(0x0680, 1);
    Dbg().AddWatch(0x0680, 2);
    Dbg().AddWatchExpr(Parse("-5"), QVDebuggerWatchMode::Expr);
    Dbg().AddWatchExpr(Parse("$1FF"), QVDebuggerWatchMode::ExprByte);
    Dbg().AddWatchExpr(Parse("$12345"), QVDebuggerWatchMode::ExprWord);
    // Adds the byte $34 read from memory to $100000, giving $100034, a value that needs the wide
    // format.
    Dbg().AddWatchExpr(Parse("db $0680 + $100000"), QVDebuggerWatchMode::ExprDword);
    // An expression without a value shows 0.
    Dbg().AddWatchExpr(Parse("1 / (@t0 - @t0)"), QVDebuggerWatchMode::Expr);

    Shown* shown = mDisplayFactory.mShown;
    shown[7] = Shown{true, 99, 1};  // a slot that is free is cleared
    ASSERT_TRUE(mpMachine->RunFrames(1));

    // The last column is the display format. The byte and word expression modes choose only the
    // format and do not cut the value: $1FF stays $1FF in format 2, and $12345 stays whole in
    // format 3.
    const Shown expected[8] = {
        {true, 0x34, 2}, {true, 0x1234, 3}, {true, (uint32)-5, 1}, {true, 0x1FF, 2},
        {true, 0x12345, 3}, {true, 0x100034, 4}, {true, 0, 1}, {false, 0, 0},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(shown[i].mbSet, expected[i].mbSet) << i;
        EXPECT_EQ(shown[i].mValue, expected[i].mValue) << i;
        EXPECT_EQ(shown[i].mFormat, expected[i].mFormat) << i;
    }

    // A new value shows at the next frame; a cleared slot goes.
    const uint8 next = 0x56;
    // Replaces the low byte alone. The display still holds the old value until the frame below has
    // run.
    Dbg().WriteMemoryCPU(0x0680, &next, 1);
    Dbg().ClearWatch(1);
    ASSERT_TRUE(mpMachine->RunFrames(1));
    EXPECT_EQ(shown[0].mValue, 0x56u);
    EXPECT_FALSE(shown[1].mbSet);
}

}  // namespace watches_test
