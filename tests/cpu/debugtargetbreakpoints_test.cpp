// The peripheral CPUs' breakpoint table: what it installs in the core in each of its three
// states, and what it reports to the owner.
#include <cpu/cpubreakpointhandler.h>
#include <cpu/debugtargetbreakpoints.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace debugtargetbreakpoints_test {

// The tests tell handlers apart by address, comparing it with the recorded installations.
class Handler final : public IQVCPUBreakpointHandler {
public:
    bool CheckBreakpoint(uint32) override { return true; }
};

// Records every installation and change notice.
struct Owner {
    struct Install {
        const bool* mpFlags;
        IQVCPUBreakpointHandler* mpHandler;
    };

    explicit Owner(QVDebugTargetBreakpointsBase& table) {
        // Both callbacks capture this, so an Owner must stay in place and outlive any table call
        // that notifies it.
        table.SetBPHandler([this](const bool* flags, IQVCPUBreakpointHandler* handler) {
            mInstalls.push_back({flags, handler});
        });
        // A null address stands for a change to the whole table. It is stored as -1, which no
        // 16-bit address can equal, and that is why mChanges holds int.
        table.SetBPsChangedHandler([this](const uint16* address) { mChanges.push_back(address ? *address : -1); });
    }

    std::vector<Install> mInstalls;
    std::vector<int> mChanges;
};

using Table = QVDebugTargetBreakpointsImplT<4096>;

// The indices into mInstalls follow one running history: 0 breakpoints, 1 none, 2 step, 3
// breakpoints, 4 step, 5 none.
TEST(DebugTargetBreakpoints, InstallsNoneBreakpointsOrStepFlags) {
    auto table = std::make_unique<Table>();
    Owner owner(*table);
    Handler bp, step;
    table->SetBreakpointHandler(&bp);
    table->SetStepHandler(&step);

    table->SetBreakpoint(0x100);
    ASSERT_EQ(owner.mInstalls.size(), 1u);
    // Kept for the comparison with installation 3, which shows that the table hands out the same
    // flag array again after stepping.
    const bool* flags = owner.mInstalls[0].mpFlags;
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(owner.mInstalls[0].mpHandler, &bp);
    EXPECT_TRUE(flags[0x100]);
    EXPECT_FALSE(flags[0x101]);

    // A second address and a repeated one install nothing more; the repeat counts once.
    table->SetBreakpoint(0x200);
    table->SetBreakpoint(0x200);
    EXPECT_EQ(owner.mInstalls.size(), 1u);
    EXPECT_EQ(table->GetBreakpointCount(), 2u);
    EXPECT_EQ(owner.mChanges, (std::vector<int>{0x100, 0x200}));

    table->ClearBreakpoint(0x100);
    // 0x200 is still set, so the checks stay installed; clearing the last breakpoint is what
    // installs the null pair.
    EXPECT_EQ(owner.mInstalls.size(), 1u);
    table->ClearBreakpoint(0x200);
    ASSERT_EQ(owner.mInstalls.size(), 2u);
    EXPECT_EQ(owner.mInstalls[1].mpFlags, nullptr);
    EXPECT_EQ(owner.mInstalls[1].mpHandler, nullptr);
    // The address is already clear, so the list of changes below ends with the earlier 0x200 and
    // gains no fifth entry.
    table->ClearBreakpoint(0x200);
    EXPECT_EQ(owner.mChanges, (std::vector<int>{0x100, 0x200, 0x100, 0x200}));

    // Stepping checks every address with the step handler, whatever the breakpoints.
    table->SetStepActive(true);
    ASSERT_EQ(owner.mInstalls.size(), 3u);
    EXPECT_EQ(owner.mInstalls[2].mpHandler, &step);
    for (uint32 a = 0; a < 4096; ++a)
        ASSERT_TRUE(owner.mInstalls[2].mpFlags[a]) << a;
    // Repeating the current step state must not install again.
    table->SetStepActive(true);
    EXPECT_EQ(owner.mInstalls.size(), 3u);

    // A breakpoint set while stepping changes the flags only; leaving stepping installs it.
    table->SetBreakpoint(0x300);
    EXPECT_EQ(owner.mInstalls.size(), 3u);
    EXPECT_EQ(owner.mChanges.back(), 0x300);
    table->SetStepActive(false);
    ASSERT_EQ(owner.mInstalls.size(), 4u);
    EXPECT_EQ(owner.mInstalls[3].mpFlags, flags);
    EXPECT_EQ(owner.mInstalls[3].mpHandler, &bp);

    // Cleared while stepping: leaving stepping removes the checks.
    table->SetStepActive(true);
    table->ClearBreakpoint(0x300);
    // The fifth installation comes from entering stepping; the clear itself adds none.
    EXPECT_EQ(owner.mInstalls.size(), 5u);
    table->SetStepActive(false);
    ASSERT_EQ(owner.mInstalls.size(), 6u);
    EXPECT_EQ(owner.mInstalls[5].mpFlags, nullptr);
}

// The table has 4096 entries, so 4095 is its last address and 4096 the first one outside. Neither
// setting nor clearing out there may install, notify or count.
TEST(DebugTargetBreakpoints, AddressesBeyondTheTableAreIgnoredSilently) {
    auto table = std::make_unique<Table>();
    Owner owner(*table);
    for (uint16 address : {(uint16)4096, (uint16)0xFFFF}) {
        table->SetBreakpoint(address);
        table->ClearBreakpoint(address);
    }
    EXPECT_TRUE(owner.mInstalls.empty());
    EXPECT_TRUE(owner.mChanges.empty());
    EXPECT_EQ(table->GetBreakpointCount(), 0u);
    EXPECT_FALSE(table->IsBreakpointSet(4096));

    // The largest table takes every 16-bit address.
    auto full = std::make_unique<QVDebugTargetBreakpointsImplT<65536>>();
    Owner fullOwner(*full);
    full->SetBreakpoint(0xFFFF);
    EXPECT_TRUE(full->IsBreakpointSet(0xFFFF));
    // The address arrives as 65535 and not as -1, so it can't be confused with the whole-table
    // notice.
    EXPECT_EQ(fullOwner.mChanges, (std::vector<int>{0xFFFF}));
}

TEST(DebugTargetBreakpoints, AllAtOnceNotifiesWithoutAnAddress) {
    auto table = std::make_unique<Table>();
    Owner owner(*table);
    Handler bp;
    table->SetBreakpointHandler(&bp);
    table->ClearAllBreakpoints();  // nothing set: nothing happens
    EXPECT_TRUE(owner.mChanges.empty());

    table->SetAllBreakpoints();
    EXPECT_EQ(table->GetBreakpointCount(), 4096u);
    ASSERT_EQ(owner.mInstalls.size(), 1u);
    EXPECT_EQ(owner.mInstalls[0].mpHandler, &bp);
    EXPECT_TRUE(owner.mInstalls[0].mpFlags[4095]);
    table->SetAllBreakpoints();  // already all set
    // Address 7 is already set by the bulk call, so neither this nor the repeated bulk call adds a
    // notice to the single -1.
    table->SetBreakpoint(7);
    EXPECT_EQ(owner.mChanges, (std::vector<int>{-1}));

    table->ClearAllBreakpoints();
    EXPECT_EQ(table->GetBreakpointCount(), 0u);
    ASSERT_EQ(owner.mInstalls.size(), 2u);
    EXPECT_EQ(owner.mInstalls[1].mpFlags, nullptr);
    EXPECT_EQ(owner.mChanges, (std::vector<int>{-1, -1}));
    EXPECT_FALSE(table->IsBreakpointSet(7));

    // While stepping, both only change the flags.
    table->SetStepActive(true);
    // Taken after stepping began, so the comparison covers just the three bulk calls. The last of
    // them leaves the flags set, which is why leaving stepping installs the breakpoint handler.
    const size_t installs = owner.mInstalls.size();
    table->SetAllBreakpoints();
    table->ClearAllBreakpoints();
    table->SetAllBreakpoints();
    EXPECT_EQ(owner.mInstalls.size(), installs);
    table->SetStepActive(false);
    EXPECT_EQ(owner.mInstalls.back().mpHandler, &bp);
}

TEST(DebugTargetBreakpoints, HandlerChangesTakeEffectAtTheNextInstallation) {
    auto table = std::make_unique<Table>();
    Owner owner(*table);
    Handler first, second;
    table->SetBreakpointHandler(&first);
    table->SetBreakpoint(1);
    table->SetBreakpointHandler(&second);
    // The new handler is stored without reinstalling, so the core still has the first one.
    // Entering and leaving stepping forces the installation that picks up the second.
    EXPECT_EQ(owner.mInstalls.size(), 1u);
    table->SetStepActive(true);
    table->SetStepActive(false);
    EXPECT_EQ(owner.mInstalls.back().mpHandler, &second);
}

}  // namespace debugtargetbreakpoints_test
