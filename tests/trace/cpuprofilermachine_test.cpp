// The profiler in a whole machine: switched on through the simulator, it profiles a real kernel
// with its vertical-blank interrupt, and neither profiling nor switching it off changes what the
// machine does.
#include <machine/simtesthelpers.h>
#include <trace/cpuprofiler.h>

#include <gtest/gtest.h>

#include <vector>

namespace cpuprofilermachine_test {

std::vector<uint8> MachineRAM(QVHeadlessMachine& m) {
    std::vector<uint8> ram;
    for (uint32 address = 0; address < 0xC000; ++address)
        ram.push_back(m.Peek((uint16)address));
    return ram;
}

TEST(CPUProfilerMachine, ProfilesTheKernelAndLeavesTheMachineUnchanged) {
    QVBindCPUProfilerFactory();
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine plain(SimTestConfig(rom));
    QVHeadlessMachine profiled(SimTestConfig(rom));
    QVSimulator& sim = profiled.Sim();

    sim.SetProfilingEnabled(true);
    QVCPUProfiler* profiler = sim.GetProfiler();
    ASSERT_NE(profiler, nullptr);
    sim.SetProfilingEnabled(true);
    EXPECT_EQ(sim.GetProfiler(), profiler);
    EXPECT_EQ(sim.GetCPU().GetProfiler(), profiler);

    profiler->SetBoundaryRule(QVProfileBoundaryRule::kVerticalBlank, 0, 0);
    profiler->Start(QVProfileMode::kCallGraph, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
    ASSERT_TRUE(plain.RunFrames(10));
    ASSERT_TRUE(profiled.RunFrames(10));
    profiler->End();
    EXPECT_EQ(profiled.GetLastFrameHash(), plain.GetLastFrameHash());
    EXPECT_EQ(MachineRAM(profiled), MachineRAM(plain));

    QVProfileSession s;
    profiler->GetSession(s);
    ASSERT_GE(s.mpFrames.size(), 10u);
    // Every frame between two vertical blanks lasts a whole NTSC frame, give or take the
    // instructions the boundaries fall in.
    for (size_t i = 1; i + 1 < s.mpFrames.size(); ++i)
        EXPECT_NEAR(s.mpFrames[i]->mTotalCycles, 29868, 10) << "frame " << i;
    // The NMI handler is reached below the vertical-blank root once a frame.
    const uint16 nmiHandler = profiled.PeekWord(0xFFFA);
    uint32 handlerContext = 0;
    for (uint32 i = QVProfileCallGraphContext::kRootCount; i < s.mContexts.size(); ++i) {
        if (s.mContexts[i].mParent == 2 && s.mContexts[i].mAddress == nmiHandler)
            handlerContext = i;
    }
    ASSERT_NE(handlerContext, 0u);
    QVProfileMergedFrame* merged = nullptr;
    QVProfileMergeFrames(s, 1, (uint32)s.mpFrames.size() - 1, &merged);
    EXPECT_EQ(merged->mCallGraphRecords[handlerContext].mCalls, (uint32)s.mpFrames.size() - 2);
    EXPECT_EQ(merged->mInclusiveRecords[2].mInsns, merged->mInclusiveRecords[handlerContext].mInsns);
    EXPECT_EQ(merged->mInclusiveRecords[0].mInsns + merged->mInclusiveRecords[2].mInsns, merged->mTotalInsns);
    merged->Release();

    sim.SetProfilingEnabled(false);
    EXPECT_EQ(sim.GetProfiler(), nullptr);
    EXPECT_EQ(sim.GetCPU().GetProfiler(), nullptr);
    ASSERT_TRUE(plain.RunFrames(5));
    ASSERT_TRUE(profiled.RunFrames(5));
    EXPECT_EQ(profiled.GetLastFrameHash(), plain.GetLastFrameHash());
    EXPECT_EQ(MachineRAM(profiled), MachineRAM(plain));
    QVSetCPUProfilerFactory(nullptr);
}

}  // namespace cpuprofilermachine_test
