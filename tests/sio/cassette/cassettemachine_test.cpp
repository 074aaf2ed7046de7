// The deck in the whole machine with the built-in OS: a boot tape made by
// tests/sio/cassette/cassette_tapes.py boots with START held, read bit-timed through POKEY with
// the cassette patch off and a record at a time through the serial hook with it on; both leave
// the program in memory.
#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/headlessmachine.h>
#include <sio/cassette/cassette.h>
#include <sio/siomanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cassettemachine_test {

class CassetteMachineFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override {
        mpBus = new QVSIOManager;
        return mpBus;
    }
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }

    QVSIOManager* mpBus = nullptr;
};

struct CassetteMachineRun {
    std::vector<uint8> mMemory;  // $0600, then $0700-$087F
    uint32 mFrames = 0;
    bool mbBooted = false;
};

CassetteMachineRun CassetteMachineBoot(const std::string& tape, bool patch) {
    CassetteMachineRun run;
    kqfastvector<uint8> kernel;
    EXPECT_TRUE(QVLoadKernelResource(174, kernel));

    CassetteMachineFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    auto machine = std::make_unique<QVHeadlessMachine>(config);
    QVSetSimulatorServiceFactory(nullptr);

    QVSimulator& sim = machine->Sim();
    factory.mpBus->SetSIOPatchEnabled(true);
    sim.SetCassetteSIOPatchEnabled(patch);
    const std::wstring wpath(tape.begin(), tape.end());
    kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(wpath.c_str(), nullptr, QVCassetteLoadContext{});
    sim.GetCassette()->Load(image.get(), wpath.c_str(), false);
    sim.ColdReset();

    // Until the boot code has marked $0600 (in steps of a scan line, before the OS goes on).
    for (uint32 line = 0; line < 2400 * 262 && !run.mbBooted; ++line) {
        if (!machine->RunCycles(114))
            break;
        run.mbBooted = machine->Peek(0x0600) == 0x42;
        // The OS's prompt waits for a key after its beeps.
        if (line % (30 * 262) == 30 * 262 - 1)
            sim.GetPokey().PushKey(0x21, false, false, true, true);
    }
    run.mFrames = (uint32)(sim.GetScheduler().GetTick64() / (114 * 262));
    run.mMemory.push_back(machine->Peek(0x0600));
    for (uint32 a = 0x0700; a < 0x0880; ++a)
        run.mMemory.push_back(machine->Peek((uint16)a));
    return run;
}

TEST(CassetteMachineTest, BootTapeLoadsTheSameBitTimedAndAccelerated) {
    QVTestTempDir dir("qv_casmachine");
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/cassette_tapes.py make " +
                                   dir.operator/(""),
                               &out),
              0)
        << out;
    const std::string tape = dir / "machine.cas";

    const CassetteMachineRun timed = CassetteMachineBoot(tape, false);
    const CassetteMachineRun fast = CassetteMachineBoot(tape, true);
    EXPECT_TRUE(timed.mbBooted);
    EXPECT_TRUE(fast.mbBooted);
    EXPECT_LT(fast.mFrames, timed.mFrames);
    EXPECT_EQ(timed.mMemory, fast.mMemory);

    // The program as written: header, the code, then the pattern.
    ASSERT_EQ(timed.mMemory.size(), 1u + 0x180);
    const uint8 head[] = {0x00, 0x03, 0x00, 0x07, 0x06, 0x07, 0xA9, 0x42, 0x8D, 0x00, 0x06, 0x18, 0x60};
    for (size_t i = 0; i < sizeof head; ++i)
        EXPECT_EQ(timed.mMemory[1 + i], head[i]) << i;
    for (size_t i = 0; i < 300 && 14 + i < timed.mMemory.size(); ++i)
        EXPECT_EQ(timed.mMemory[14 + i], (uint8)((i * 37 + 5) & 0xFF)) << i;
}

}  // namespace cassettemachine_test
