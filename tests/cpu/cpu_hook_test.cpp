// The hook manager: PC hooks by address, priority and mode, the CPU's hook bits, reset and init
// hooks, removal from inside a running hook, and the CPU executing what a hook answers.
#include "cputestsystem.h"

#include <cpu/cpuhookmanager.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cpu_hook_test {

class Machine final : public IQVKernelROMMapping, public IQVPBIROMOverlay {
public:
    bool IsKernelROMMapped() const override { return mbKernelROM; }
    bool IsROMOverlayActive() const override { return mbOverlay; }

    bool mbKernelROM = true;
    bool mbOverlay = false;
};

// A manager bound to a CPU, with a log of the hooks that ran.
class HookRig {
public:
    HookRig() : mpCPU(std::make_unique<QVCPUEmulator>()) {
        mHooks.Init(mpCPU.get(), &mMachine, &mMachine);
        mHooks.mbKernelHooksEnabled = true;
    }
    ~HookRig() { mHooks.Shutdown(); }

    // A hook that logs its name and answers the given opcode.
    QVCPUHookNode* Add(const char* name, uint16 address, sint8 priority, uint8 answer = 0,
                       QVCPUHookMode mode = kQVCPUHookMode_Always) {
        return mHooks.AddHook(mode, address, priority, [this, name, answer](uint16) {
            mLog.push_back(name);
            return answer;
        });
    }

    std::unique_ptr<QVCPUEmulator> mpCPU;
    Machine mMachine;
    QVCPUHookManager mHooks;
    std::vector<std::string> mLog;
};

using Log = std::vector<std::string>;
// Descending priority, equal priorities in the order added; the first non-zero answer ends the
// walk.
TEST(CPUHook, PriorityOrder) {
    HookRig r;
    r.Add("low", 0xE459, -3);
    r.Add("high", 0xE459, 5);
    r.Add("mid1", 0xE459, 0);
    r.Add("mid2", 0xE459, 0);
    r.Add("last", 0xE459, -3, 0x60);
    r.Add("never", 0xE459, -5, 0xEA);
    EXPECT_EQ(r.mHooks.OnHookHit(0xE459), 0x60);
    EXPECT_EQ(r.mLog, (Log{"high", "mid1", "mid2", "low", "last"}));
}

// $E459 and $E559 share a bucket; the hooks of each address stay together in it.
TEST(CPUHook, AddressesSharingABucket) {
    HookRig r;
    r.Add("e459", 0xE459, 0);
    r.Add("e559", 0xE559, 9);
    r.Add("e459b", 0xE459, -1);
    r.Add("e659", 0xE659, 0);
    EXPECT_EQ(r.mHooks.OnHookHit(0xE459), 0);
    EXPECT_EQ(r.mLog, (Log{"e459", "e459b"}));
    r.mLog.clear();
    EXPECT_EQ(r.mHooks.OnHookHit(0x1259), 0);
    EXPECT_TRUE(r.mLog.empty());
}

// The CPU's hook bit is set while at least one hook is registered at the address. A removed node
// goes to the free list: removing it again changes nothing, and the next hook reuses it.
TEST(CPUHook, HookBitFollowsRegistrations) {
    HookRig r;
    QVCPUEmulator& cpu = *r.mpCPU;
    QVCPUHookNode* a = r.Add("a", 0x1000, 0);
    QVCPUHookNode* b = r.Add("b", 0x1000, 0);
    QVCPUHookNode* other = r.Add("other", 0x1100, 0);
    EXPECT_TRUE(cpu.IsHookSet(0x1000));

    r.mHooks.RemoveHook(a);
    EXPECT_TRUE(cpu.IsHookSet(0x1000));
    r.mHooks.RemoveHook(a);
    r.mHooks.RemoveHook(nullptr);
    EXPECT_TRUE(cpu.IsHookSet(0x1000));
    r.mHooks.OnHookHit(0x1000);
    EXPECT_EQ(r.mLog, Log{"b"});

    r.mHooks.RemoveHook(b);
    EXPECT_FALSE(cpu.IsHookSet(0x1000));
    EXPECT_TRUE(cpu.IsHookSet(0x1100));

    EXPECT_EQ(r.Add("again", 0x2000, 0), b) << "last removed, first reused";
    EXPECT_EQ(r.Add("again2", 0x2000, 0), a);
    r.mHooks.RemoveHook(other);
    EXPECT_FALSE(cpu.IsHookSet(0x1100));
}

// Kernel-ROM hooks need the switch and the mapped kernel; math-pack hooks also need the math pack
// area free of a parallel-bus ROM.
TEST(CPUHook, ModesFollowTheMachine) {
    struct Case {
        bool enabled;
        bool kernel;
        bool overlay;
        const char* ran;
    };
    const Case cases[] = {
        {true, true, false, "always kernel math"},
        {true, true, true, "always kernel"},
        {false, true, false, "always"},
        {true, false, false, "always"},
    };
    for (const Case& c : cases) {
        HookRig r;
        r.mHooks.mbKernelHooksEnabled = c.enabled;
        r.mMachine.mbKernelROM = c.kernel;
        r.mMachine.mbOverlay = c.overlay;
        r.Add("always", 0xD800, 3);
        r.Add("kernel", 0xD800, 2, 0, kQVCPUHookMode_KernelROM);
        r.Add("math", 0xD800, 1, 0, kQVCPUHookMode_MathPackROM);
        r.mHooks.OnHookHit(0xD800);
        std::string ran;
        for (const std::string& s : r.mLog)
            ran += (ran.empty() ? "" : " ") + s;
        EXPECT_EQ(ran, c.ran) << c.enabled << c.kernel << c.overlay;
    }
}

// A hook may remove itself, also when its callback lives on the heap; removing the next hook in
// the walk skips it.
TEST(CPUHook, RemovalFromARunningHook) {
    HookRig r;
    QVCPUHookNode* self = nullptr;
    QVCPUHookNode* victim = nullptr;
    const std::string big(100, 'x');  // forces a heap-stored callback
    self = r.mHooks.AddHook(kQVCPUHookMode_Always, 0x3000, 9, [&r, &self, &victim, big](uint16) -> uint8 {
        r.mHooks.RemoveHook(self);
        r.mHooks.RemoveHook(victim);
        r.mLog.push_back(big.substr(0, 4));
        return 0;
    });
    victim = r.Add("victim", 0x3000, 5);
    r.Add("after", 0x3000, 1);
    EXPECT_EQ(r.mHooks.OnHookHit(0x3000), 0);
    EXPECT_EQ(r.mLog, (Log{"xxxx", "after"}));
    r.mLog.clear();
    r.mHooks.OnHookHit(0x3000);
    EXPECT_EQ(r.mLog, Log{"after"});
    EXPECT_EQ(r.Add("reuse", 0x3100, 0), self) << "the node went to the free list once its callback returned";
}

// Reset and init hooks run last added first; each may remove itself; removing one that is not
// registered is ignored.
TEST(CPUHook, ResetAndInitHooks) {
    HookRig r;
    Log log;
    QVCPUHookResetNode* a = r.mHooks.AddResetHook([&log] { log.push_back("A"); });
    QVCPUHookResetNode* self = nullptr;
    const std::string big(64, 'B');
    self = r.mHooks.AddResetHook([&r, &log, &self, big] {
        log.push_back(big.substr(0, 1));
        r.mHooks.RemoveResetHook(self);
    });
    r.mHooks.CallResetHooks();
    r.mHooks.CallResetHooks();
    EXPECT_EQ(log, (Log{"B", "A", "A"}));
    r.mHooks.RemoveResetHook(self);
    r.mHooks.RemoveResetHook(a);
    r.mHooks.RemoveResetHook(a);
    log.clear();
    r.mHooks.CallResetHooks();
    EXPECT_TRUE(log.empty());

    const uint8 lower[1] = {1};
    const uint8 upper[1] = {2};
    std::vector<std::pair<const uint8*, const uint8*>> seen;
    QVCPUHookInitNode* first = r.mHooks.AddInitHook([&seen](const uint8* lo, const uint8* hi) { seen.emplace_back(lo, hi); });
    r.mHooks.AddInitHook([&seen](const uint8*, const uint8*) { seen.emplace_back(nullptr, nullptr); });
    r.mHooks.CallInitHooks(lower, upper);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, nullptr) << "the later hook runs first";
    EXPECT_EQ(seen[1], std::make_pair((const uint8*)lower, (const uint8*)upper));
    r.mHooks.RemoveInitHook(first);
    seen.clear();
    r.mHooks.CallInitHooks(nullptr, upper);
    EXPECT_EQ(seen.size(), 1u);
}

// Shutdown clears every hook bit and empties every list; heap-stored callbacks are released.
TEST(CPUHook, ShutdownUnregistersEverything) {
    HookRig r;
    QVCPUEmulator& cpu = *r.mpCPU;
    const std::string big(80, 'z');
    for (uint16 a : {0x0100, 0x0200, 0x0300})
        r.mHooks.AddHook(kQVCPUHookMode_Always, a, 0, [big](uint16) { return (uint8)big.size(); });
    r.Add("second", 0x0200, 0);
    int resets = 0;
    r.mHooks.AddResetHook([&resets, big] { resets += (int)big.size(); });
    r.mHooks.AddInitHook([&resets](const uint8*, const uint8*) { ++resets; });

    r.mHooks.Shutdown();
    for (uint16 a : {0x0100, 0x0200, 0x0300})
        EXPECT_FALSE(cpu.IsHookSet(a));
    r.mHooks.CallResetHooks();
    r.mHooks.CallInitHooks(nullptr, nullptr);
    EXPECT_EQ(resets, 0);
}

// ---- the CPU side -----------------------------------------------------------------------------

// A CPU whose hook manager answers at $0200; $0200 holds BRK so that running it would show.
class HookedCPU {
public:
    HookedCPU() {
        mSys.mCPU.Init(&mSys.mMem, &mHooks, &mSys.mClock);
        mHooks.Init(&mSys.mCPU, nullptr, nullptr);
        mSys.DetachStep();
        mSys.Load(0x0200, {0x00, 0xEA, 0xEA, 0xEA});
        mSys.Load(0x0300, {0xA9, 0x42, 0xEA});  // LDA #$42
        mSys.mCPU.SetPC(0x0200);
    }
    ~HookedCPU() { mHooks.Shutdown(); }

    uint8 OnSubstitute(uint16 pc) {
        mHits.push_back(pc);
        return 0xEA;
    }

    CPUTestSystem mSys{false};
    QVCPUHookManager mHooks;
    std::vector<uint16> mHits;
};
// The answer replaces the opcode in memory; the history record of the substituted instruction
// carries both interrupt marks.
TEST(CPUHook, SubstitutedOpcodeRuns) {
    HookedCPU h;
    h.mHooks.AddHookMethod(kQVCPUHookMode_Always, 0x0200, 0, &h, &HookedCPU::OnSubstitute);
    h.mSys.mCPU.SetHistoryEnabled(true);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(h.mSys.Cycle(), 0);

    EXPECT_EQ(h.mHits, std::vector<uint16>{0x0200});
    EXPECT_EQ(h.mSys.mCPU.GetPC(), 0x0202) << "the substitute NOP ran in place of BRK";
    EXPECT_EQ(h.mSys.mCPU.GetS(), 0xFF);
    ASSERT_EQ(h.mSys.mCPU.GetHistoryCounter(), 2u);
    const QVCPUHistoryEntry& sub = h.mSys.mCPU.GetHistory()[0];
    EXPECT_EQ(sub.mPC, 0x0200);
    EXPECT_EQ(sub.mOpcode[0], 0xEA);
    EXPECT_EQ(sub.mFlags, QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI);
    EXPECT_EQ(h.mSys.mCPU.GetHistory()[1].mFlags, QVCPUHistoryEntry::kFlagEmulation);
}

// Answering $4C after moving PC makes the CPU fetch at the new address in the same cycle; an
// answer of 0 lets the instruction in memory run.
TEST(CPUHook, RedirectAndDecline) {
    HookedCPU h;
    h.mHooks.AddHook(kQVCPUHookMode_Always, 0x0200, 0, [&h](uint16) -> uint8 {
        h.mSys.mCPU.Jump(0x0300);
        return 0x4C;
    });
    ASSERT_EQ(h.mSys.Cycle(), 0);
    EXPECT_EQ(h.mSys.mCPU.GetPC(), 0x0301) << "LDA #$42 fetched in the hooked cycle";
    ASSERT_EQ(h.mSys.Cycle(), 0);
    ASSERT_EQ(h.mSys.Cycle(), 0);
    EXPECT_EQ(h.mSys.mCPU.GetA(), 0x42);

    HookedCPU declined;
    declined.mHooks.AddHook(kQVCPUHookMode_Always, 0x0200, 0, [](uint16) -> uint8 { return 0; });
    ASSERT_EQ(declined.mSys.Cycle(), 0);
    EXPECT_EQ(declined.mSys.mCPU.GetOpcode(), 0x00) << "BRK from memory";
}

}  // namespace cpu_hook_test
