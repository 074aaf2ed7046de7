// The loaders, the floating-point accelerator and fast boot in the whole machine with the
// built-in OS, made through the service factory as the program makes them: a Python-made
// executable and the public pacmad.xex run in every load mode, a Python-tokenised BASIC program
// goes to the built-in BASIC's first line input as RUN "*", which loads it through the "*" device
// on the OS's own CIO entry and runs it. Everything is checked in memory.
#include <support/simfakes.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include "loaderfixtures.h"

#include <base/exception.h>
#include <core/randomfill.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <chips/video/antic.h>
#include <cpu/cpuhookmanager.h>
#include <machine/headlessmachine.h>
#include <machine/simeventmanager.h>
#include <machine/simservices.h>
#include <media/blobimage.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace loadermachine_test {

class LoaderMachineFactory final : public QVWithLoaderServices<IQVSimulatorServiceFactory> {
public:
    // Registered while it lives; the one before comes back after it.
    LoaderMachineFactory() : mpPrevious(&QVGetSimulatorServiceFactory()) { QVSetSimulatorServiceFactory(this); }
    ~LoaderMachineFactory() override { QVSetSimulatorServiceFactory(mpPrevious); }

    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    // A deck whose tape is taken to need BASIC.
    IQVCassette* CreateCassette() override {
        mpCassette = new FakeCassette(mLog);
        mpCassette->mBasicNeeded = 0x101;
        return mpCassette;
    }
    FakeLog mLog;
    FakeCassette* mpCassette = nullptr;

private:
    IQVSimulatorServiceFactory* mpPrevious;
};

struct LoaderMachine {
    explicit LoaderMachine(QVHardwareMode hardware = kQVHardwareMode_800XL) {
        EXPECT_TRUE(QVLoadKernelResource(hardware == kQVHardwareMode_800 ? 110 : 174, kernel));
        QVHeadlessMachine::Config config;
        config.mHardwareMode = hardware;
        config.mMemoryMode = hardware == kQVHardwareMode_800 ? kQVMemoryMode_48K : kQVMemoryMode_64K;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        machine = std::make_unique<QVHeadlessMachine>(config);
    }

    // Loads the file as an image of the type through the simulator's media entry and cold-starts.
    void Boot(const std::vector<uint8>& file, QVImageType type, const wchar_t* name) {
        IQVBlobImage* image = nullptr;
        QVCreateBlobImage(type, file.data(), (uint32)file.size(), &image);
        const bool loaded = Sim().Load(name, name, image, kQVMediaWriteMode_ReadOnly, nullptr);
        image->Release();
        EXPECT_TRUE(loaded);
        Sim().ColdReset();
    }
    // In the deferred mode nothing starts until a DOS reaches $01FF: here the OS's first disk
    // call goes there in place of the DOS.
    void StandInForDOS() {
        mpDOSHook = Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_KernelROM, 0xE453, 20, [this](uint16) {
            if (mbDOSDone)
                return (uint8)0;
            mbDOSDone = true;
            Sim().GetCPU().Jump(0x01FF);
            return (uint8)0x4C;
        });
    }
    ~LoaderMachine() {
        if (mpDOSHook)
            Sim().GetCPUHookManager()->RemoveHook(mpDOSHook);
    }
    bool RunUntil(uint16 address, uint8 value, uint32 frames) {
        for (uint32 i = 0; i < frames; ++i) {
            if (machine->Peek(address) == value)
                return true;
            machine->RunFrames(1);
        }
        return machine->Peek(address) == value;
    }
    std::vector<uint8> Read(uint16 address, size_t n) const {
        std::vector<uint8> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(machine->Peek((uint16)(address + i)));
        return v;
    }
    void Write(uint16 address, const std::vector<uint8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            Sim().DebugGlobalWriteByte((uint32)(address + i), bytes[i]);
    }
    QVSimulator& Sim() { return machine->Sim(); }

    LoaderMachineFactory factory;
    kqfastvector<uint8> kernel;
    std::unique_ptr<QVHeadlessMachine> machine;
    QVCPUHookNode* mpDOSHook = nullptr;
    bool mbDOSDone = false;
};

const QVHLEProgramLoadMode kAllModes[] = {kQVHLEProgramLoadMode_Default, kQVHLEProgramLoadMode_Type3Poll,
                                          kQVHLEProgramLoadMode_Deferred, kQVHLEProgramLoadMode_DiskBoot};

class LoaderMachineModes : public ::testing::TestWithParam<QVHLEProgramLoadMode> {};

// The Python-made file: main code at $3000 that marks $0600 and copies $0601 (set by its init
// routine at $3100) to $0602, then spins at $300B.
TEST_P(LoaderMachineModes, PythonMadeExecutableRunsWithItsInitRoutine) {
    const std::vector<uint8> xex = QVTestLoaderFixture("xex");
    ASSERT_FALSE(xex.empty());
    LoaderMachine m;
    m.Sim().SetHLEProgramLoadMode(GetParam());
    if (GetParam() == kQVHLEProgramLoadMode_Deferred) {
        LoaderMachine alone;
        alone.Sim().SetHLEProgramLoadMode(GetParam());
        alone.Boot(xex, kQVImageType_Program, L"fixture.xex");
        EXPECT_FALSE(alone.RunUntil(0x0600, 0x5A, 200)) << "started without a DOS";
        m.StandInForDOS();
    }
    m.Boot(xex, kQVImageType_Program, L"fixture.xex");
    ASSERT_TRUE(m.RunUntil(0x0600, 0x5A, 400)) << "the program did not start";
    m.machine->RunFrames(1);
    EXPECT_EQ(m.machine->Peek(0x0601), 0x17);
    EXPECT_EQ(m.machine->Peek(0x0602), 0x17);  // the init routine ran before the program
    EXPECT_EQ(m.Read(0x3000, 14), std::vector<uint8>(xex.begin() + 6, xex.begin() + 20));
    const uint16 pc = m.Sim().GetCPU().GetInsnPC();
    EXPECT_TRUE(pc >= 0x300B && pc <= 0x300D) << std::hex << pc;
}

// pacmad.xex: at its run address ($2532) memory holds the last segment ($2000-$618A) as the
// file has it. The game is written for PAL machines (on NTSC it never leaves its wait for the
// bottom lines): 400 frames on it has switched the OS off, runs on its own NMI vector and shows
// the display list it copied to $AE00.
TEST_P(LoaderMachineModes, PacmadReachesItsTitleScreen) {
    const std::vector<uint8> xex = QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/atari/pacmad/pacmad.xex");
    ASSERT_GT(xex.size(), 16779u + 6);
    const std::vector<uint8> program(xex.end() - 6 - 16779, xex.end() - 6);
    ASSERT_EQ(std::vector<uint8>(xex.end() - 6 - 16779 - 4, xex.end() - 6 - 16779),
              (std::vector<uint8>{0x00, 0x20, 0x8A, 0x61}));
    LoaderMachine m;
    m.Sim().SetHLEProgramLoadMode(GetParam());
    m.Sim().SetVideoStandard(kQVVideoStandard_PAL);
    std::vector<uint8> atLaunch;
    QVCPUHookNode* hook = m.Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_Always, 0x2532, 0, [&](uint16) {
        if (atLaunch.empty())
            atLaunch = m.Read(0x2000, program.size());
        return (uint8)0;
    });
    if (GetParam() == kQVHLEProgramLoadMode_Deferred)
        m.StandInForDOS();
    m.Boot(xex, kQVImageType_Program, L"pacmad.xex");
    m.machine->RunFrames(400);
    m.Sim().GetCPUHookManager()->RemoveHook(hook);
    ASSERT_EQ(atLaunch.size(), program.size());
    for (size_t i = 0; i < program.size(); ++i)
        ASSERT_EQ(atLaunch[i], program[i]) << "at $" << std::hex << 0x2000 + i;
    EXPECT_EQ(m.Sim().GetBankRegister(), 0xFE);
    EXPECT_EQ(m.machine->PeekWord(0xFFFA), 0x2C02);
    EXPECT_EQ(m.machine->PeekWord(0x0230), 0xAE00);
    EXPECT_EQ(m.Sim().GetAntic().GetDLIST() & 0xFF00, 0xAE00);
}

// An executable of the test's own (roms/exeprogram.s), on the 400/800 and the XL: it runs with
// its init routine, and its deferred vertical blank routine is reached every frame; the RESET
// key then starts warm, keeping the program's memory, putting the system's routine back and
// ending in the idle routine.
TEST(LoaderMachine, OwnExecutableRunsAndResetStartsWarm) {
    const std::vector<uint8> xex = QVTestReadFile(QVTestBuildPath("tests/roms/exeprogram.xex"));
    ASSERT_FALSE(xex.empty());
    constexpr uint16 kWARMST = 0x08, kMarker = 0x0600, kInit = 0x0601, kLoops = 0x0602,
                     kVBIs = 0x0603;
    for (QVHardwareMode hardware : {kQVHardwareMode_800, kQVHardwareMode_800XL}) {
        SCOPED_TRACE((int)hardware);
        LoaderMachine m(hardware);
        m.Boot(xex, kQVImageType_Program, L"exeprogram.xex");
        ASSERT_TRUE(m.RunUntil(kMarker, 0x5A, 300)) << "the program did not start";
        EXPECT_EQ(m.machine->Peek(kInit), 0x17);
        const uint8 vbis = m.machine->Peek(kVBIs), loops = m.machine->Peek(kLoops);
        ASSERT_TRUE(m.machine->RunFrames(10));
        EXPECT_EQ((uint8)(m.machine->Peek(kVBIs) - vbis), 10);
        EXPECT_NE(m.machine->Peek(kLoops), loops);
        const uint16 pc = m.Sim().GetCPU().GetInsnPC();
        EXPECT_TRUE(pc >= 0x300E && pc <= 0x3013) << std::hex << pc;
        EXPECT_EQ(m.machine->Peek(kWARMST), 0);

        m.Sim().WarmReset();
        ASSERT_TRUE(m.machine->RunFrames(30));
        EXPECT_EQ(m.machine->Peek(kWARMST), 0xFF);
        EXPECT_EQ(m.machine->Peek(kMarker), 0x5A);
        const uint8 after = m.machine->Peek(kVBIs);
        ASSERT_TRUE(m.machine->RunFrames(5));
        EXPECT_EQ(m.machine->Peek(kVBIs), after);
        // The idle routine: the 400/800 shows the system's name, the XL runs the self-test.
        const uint16 idle = m.Sim().GetCPU().GetInsnPC();
        EXPECT_TRUE(idle >= 0xC000 || (idle >= 0x5000 && idle < 0x5800)) << std::hex << idle;
    }
}

#ifdef QV_TEST_CC65_HELLO
// Debian cc65's hello.c, built by cl65 for the Atari: its text appears in screen memory.
TEST(LoaderMachine, Cc65HelloWorld) {
    const std::vector<uint8> xex = QVTestReadFile(QVTestBuildPath("tests/roms/hello.xex"));
    ASSERT_GT(xex.size(), 100u);
    LoaderMachine m;
    m.Boot(xex, kQVImageType_Program, L"hello.xex");
    // "Hello world!" in screen codes: 'H' $28, 'e' $65, ...; letters minus $20, lower case kept.
    std::vector<uint8> text;
    for (char c : std::string("Hello world!"))
        text.push_back((uint8)(c >= 0x20 && c < 0x60 ? c - 0x20 : c));
    bool found = false;
    for (int frame = 0; frame < 300 && !found; ++frame) {
        m.machine->RunFrames(1);
        const uint16 screen = m.machine->PeekWord(0x0058);  // SAVMSC
        const std::vector<uint8> mem = m.Read(screen, 40 * 24);
        found = std::search(mem.begin(), mem.end(), text.begin(), text.end()) != mem.end();
    }
    EXPECT_TRUE(found);
}
#endif

// Fast boot through the simulator: a kernel of the test's own clears 64 pages with the OS's
// memory-clear loop at $E400. With fast boot on (the default) the cold reset places the hook
// and the loop takes one step; memory and the pointer end the same either way.
struct FastBootMachineRun {
    std::vector<uint8> mMemory;
    uint8 mPointerHigh = 0;
    uint64 mCycles = 0;
};

FastBootMachineRun LoaderMachineFastBoot(bool fastBoot) {
    std::vector<uint8> kernel(0x4000, 0xEA);
    const auto put = [&kernel](uint16 at, std::initializer_list<uint8> bytes) {
        std::copy(bytes.begin(), bytes.end(), kernel.begin() + (at - 0xC000));
    };
    put(0xE3F0, {0x78, 0xD8, 0xA9, 0x00, 0x85, 0x66, 0xA9, 0x20, 0x85, 0x67,  // SEI CLD; ($66) = $2000
                 0xA2, 0x40, 0xA0, 0x00, 0xA9, 0xA5});                        // X 64 pages, Y 0, A $A5
    put(0xE400, {0x91, 0x66, 0xC8, 0xD0, 0xFB, 0xE6, 0x67, 0xCA, 0xD0, 0xF6});  // the clear loop
    put(0xE40A, {0xA9, 0x5A, 0x8D, 0x00, 0x06, 0x4C, 0x0F, 0xE4});              // mark $0600, spin
    put(0xE420, {0x40});                                                        // RTI
    put(0xFFFA, {0x20, 0xE4, 0xF0, 0xE3, 0x20, 0xE4});

    LoaderMachineFactory factory;
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    QVHeadlessMachine machine(config);
    machine.Sim().SetFastBootEnabled(fastBoot);
    machine.Sim().ColdReset();
    FastBootMachineRun run;
    const uint64 start = machine.Sim().GetScheduler().GetTick64();
    for (int i = 0; i < 20000 && machine.Peek(0x0600) != 0x5A; ++i)
        machine.RunCycles(10);
    EXPECT_EQ(machine.Peek(0x0600), 0x5A);
    run.mCycles = machine.Sim().GetScheduler().GetTick64() - start;
    for (uint32 a = 0x2000; a < 0x6000; ++a)
        run.mMemory.push_back(machine.Peek((uint16)a));
    run.mPointerHigh = machine.Peek(0x0067);
    return run;
}

TEST(LoaderMachine, FastBootAtColdReset) {
    const FastBootMachineRun slow = LoaderMachineFastBoot(false);
    const FastBootMachineRun fast = LoaderMachineFastBoot(true);
    EXPECT_EQ(slow.mMemory, std::vector<uint8>(0x4000, 0xA5));
    EXPECT_EQ(fast.mMemory, slow.mMemory);
    EXPECT_EQ(slow.mPointerHigh, 0x60);
    EXPECT_EQ(fast.mPointerHigh, 0x60);
    EXPECT_GT(slow.mCycles, 100000u);
    EXPECT_LT(fast.mCycles, 1000u);
}

// The simulator's side of the loader: the random fill through the simulator's raw memory fill
// (page zero from seed 8, then MEMLO-MEMTOP from the seed the first fill ended at) and the
// loader events through the event manager.
class LoaderMachineEvents final : public IQVSimulatorCallback {
public:
    void OnSimulatorEvent(QVSimulatorEvent event) override {
        if (event >= kQVSimEvent_EXELoad && event <= kQVSimEvent_EXERunSegment)
            mEvents.push_back((int)event);
    }
    std::vector<int> mEvents;
};

TEST(LoaderMachine, RandomFillAndEventsThroughTheSimulator) {
    const std::vector<uint8> xex = QVTestLoaderFixture("xex");
    LoaderMachine m;
    LoaderMachineEvents events;
    m.Sim().GetEventManager()->AddCallback(&events);
    m.Sim().SetRandomFillEXEEnabled(true);
    IQVBlobImage* image = nullptr;
    QVCreateBlobImage(kQVImageType_Program, xex.data(), (uint32)xex.size(), &image);
    m.Sim().Load(L"fixture.xex", L"fixture.xex", image, kQVMediaWriteMode_ReadOnly, nullptr);
    image->Release();
    uint32 seed = 0;
    QVCPUHookNode* hook = m.Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_KernelROM, 0xE453, 20, [&](uint16) {
        if (!seed)
            seed = g_QVRandomizationSeeds[8];
        return (uint8)0;
    });
    m.Sim().ColdReset();
    ASSERT_TRUE(m.RunUntil(0x0600, 0x5A, 400));
    m.Sim().GetCPUHookManager()->RemoveHook(hook);
    m.Sim().GetEventManager()->RemoveCallback(&events);
    EXPECT_EQ(events.mEvents, (std::vector<int>{kQVSimEvent_EXELoad, kQVSimEvent_EXEInitSegment,
                                                kQVSimEvent_EXERunSegment}));

    ASSERT_NE(seed, 0u);
    std::vector<uint8> zeroPage(128);
    const uint32 next = QVRandomizeMemory(zeroPage.data(), zeroPage.size(), seed);
    EXPECT_EQ(m.Read(0x0080, 128), zeroPage);
    const uint16 memlo = m.machine->PeekWord(0x02E7), memtop = m.machine->PeekWord(0x02E5);
    ASSERT_LT(memlo, 0x3200);
    std::vector<uint8> program((size_t)(memtop - memlo) + 1);
    QVRandomizeMemory(program.data(), program.size(), next);
    EXPECT_EQ(m.Read(0x3200, 0x100), std::vector<uint8>(program.begin() + (0x3200 - memlo),
                                                          program.begin() + (0x3300 - memlo)));
}

// The loader asks the debugger the program registers for the symbol files beside the program.
TEST(LoaderMachine, SymbolFilesFromTheRegisteredDebugger) {
    const std::vector<uint8> xex = QVTestLoaderFixture("xex");
    LoaderMachine m;
    FakeSymbolDebugger debugger;
    debugger.mAccept = {"fixture.lab"};
    IQVBlobImage* image = nullptr;
    QVCreateBlobImage(kQVImageType_Program, xex.data(), (uint32)xex.size(), &image);
    m.Sim().Load(L"fixture.xex", L"fixture.xex", image, kQVMediaWriteMode_ReadOnly, nullptr);
    image->Release();
    EXPECT_EQ(debugger.mLog, (std::vector<std::string>{"load fixture.lst", "load fixture.lab", "load fixture.lbl",
                                                       "load fixture.dbg", "load fixture.xex.elf", "directives 1",
                                                       "queue fixture.qvdbg"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, LoaderMachineModes, ::testing::ValuesIn(kAllModes));

TEST(LoaderMachine, BasicProgramThroughTheStarDevice) {
    const std::vector<uint8> bas = QVTestLoaderFixture("bas");
    ASSERT_GT(bas.size(), 40u);
    LoaderMachine m;
    m.Boot(bas, kQVImageType_BasicProgram, L"fixture.bas");
    EXPECT_TRUE(m.Sim().IsBASICEnabled());

    // The built-in BASIC reads its first line into its buffer at $0480.
    const std::vector<uint8> runStar = {'R', 'U', 'N', ' ', '"', '*', '"', 0x9B};
    for (int i = 0; i < 300 && m.Read(0x0480, 8) != runStar; ++i)
        m.machine->RunFrames(1);
    ASSERT_EQ(m.Read(0x0480, 8), runStar);

    // BASIC's RUN "*" opens the device on IOCB 7, reads the program through the OS's own CIO
    // entry, closes it and runs the program, whose POKEs land at $0600.
    ASSERT_TRUE(m.RunUntil(0x0600, 42, 300));
    m.machine->RunFrames(2);
    EXPECT_EQ(m.machine->Peek(0x0601), 7);
    EXPECT_EQ(m.machine->Peek(0x03B0), 0xFF);  // ICHID of IOCB 7: closed

    // A second open of "*" is refused: the loader left with its program.
    std::vector<uint8> driver = {0xA2, 0x70};  // LDX #$70
    const auto sta = [&driver](uint8 value, uint16 field) {
        driver.insert(driver.end(), {0xA9, value, 0x9D, (uint8)field, (uint8)(field >> 8)});
    };
    sta(3, 0x0342);
    sta(0x00, 0x0344);
    sta(0x31, 0x0345);
    sta(0x04, 0x034A);
    driver.insert(driver.end(), {0x20, 0x56, 0xE4, 0x8C, 0x06, 0x06});  // JSR CIOV / STY $0606
    driver.insert(driver.end(), {0xA9, 0x5A, 0x8D, 0x07, 0x06});        // done
    const uint16 spin = (uint16)(0x3000 + driver.size());
    driver.insert(driver.end(), {0x4C, (uint8)spin, (uint8)(spin >> 8)});
    m.Write(0x3000, driver);
    m.Write(0x3100, {'*', 0x9B});
    m.Write(0x0606, {0, 0});
    m.Sim().GetCPU().Jump(0x3000);
    ASSERT_TRUE(m.RunUntil(0x0607, 0x5A, 20));
    EXPECT_GE(m.machine->Peek(0x0606), 0x80);  // the OS has no "*" device
}

// A tape that needs BASIC: once the machine runs, the end of a frame starts the BASIC loader in
// tape mode, so BASIC's first line is RUN "C", the OS's C: entry points at the patch at $0400
// and, with the cassette not accelerated, the key that ends the OS's "press a key" wait is down.
TEST(LoaderMachine, TapeThatNeedsBasicTypesRunC) {
    for (const bool accelerated : {true, false}) {
        LoaderMachine m;
        m.Sim().SetCassetteSIOPatchEnabled(accelerated);
        m.Sim().SetCassetteAutoBasicBootEnabled(true);
        const kqrefptr<FakeImage> tape(new FakeImage(kQVImageType_Tape, "tape"));
        EXPECT_TRUE(m.Sim().Load(L"tape.cas", L"tape.cas", tape.get(), kQVMediaWriteMode_ReadOnly, nullptr));
        m.Sim().ColdReset();
        EXPECT_TRUE(m.Sim().IsBASICEnabled());
        const std::vector<uint8> runC = {'R', 'U', 'N', ' ', '"', 'C', '"', 0x9B};

        // This OS has BASIC waiting for its first line before the loader comes: a Return ends
        // that wait, and the next line input is the loader's.
        m.machine->RunFrames(120);
        EXPECT_NE(m.Read(0x0480, 8), runC);
        m.Sim().GetPokey().PushKey(0x0C, false, false, true, true);
        // CH as the CIO calls after the typed line find it (BASIC reads the keyboard only later).
        bool keyDown = false;
        QVCPUHookNode* watch = m.Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_Always, 0xE456, 20, [&](uint16) {
            keyDown |= m.machine->Peek(0x02FC) == 0x21;
            return (uint8)0;
        });
        // BASIC then opens C: at once, and the patch puts the OS's entry back: the patched entry
        // is looked for at every CIO call until then.
        const auto cEntry = [&m] {
            for (uint16 e = 0x031A; e < 0x033E; e += 3) {
                if (m.machine->Peek(e) == 'C')
                    return m.machine->PeekWord((uint16)(e + 1));
            }
            return (uint16)0;
        };
        bool patched = false;
        QVCPUHookNode* entryWatch = m.Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_Always, 0xE456, 21, [&](uint16) {
            patched |= cEntry() == 0x0400;
            return (uint8)0;
        });
        for (int i = 0; i < 300 && m.Read(0x0480, 8) != runC; ++i)
            m.machine->RunFrames(1);
        m.machine->RunFrames(2);
        m.Sim().GetCPUHookManager()->RemoveHook(watch);
        m.Sim().GetCPUHookManager()->RemoveHook(entryWatch);
        ASSERT_EQ(m.Read(0x0480, 8), runC) << accelerated;
        EXPECT_EQ(keyDown, !accelerated);
        EXPECT_TRUE(patched || cEntry() == 0x0400) << accelerated;
        EXPECT_EQ(m.Read(0x040C, 4), (std::vector<uint8>{0xA9, 0x80, 0x85, 0x2B}));
    }
}

TEST(LoaderMachine, FloatingPointPatchCreatesTheAcceleratorAndTheDebugCommandReachesIt) {
    LoaderMachine m;
    QVSimulator& sim = m.Sim();
    const auto expectThrow = [&](const uint32* address, const char* message) {
        try {
            QVFPAcceleratorDebugCommand(sim, address, true);
            ADD_FAILURE() << "no exception";
        } catch (const KQException& e) {
            EXPECT_STREQ(e.c_str(), message);
        }
    };
    expectThrow(nullptr, "Floating-point acceleration is not enabled.");
    sim.SetFPPatchEnabled(true);
    ASSERT_NE(sim.GetFPAccelerator(), nullptr);

    std::string list = QVFPAcceleratorDebugCommand(sim, nullptr, false);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 28);
    EXPECT_EQ(list.substr(0, 31), "D800                  enabled\nD");  // AFP first, in address order
    const uint32 fadd = 0xDA66, bad = 0xDA67;
    EXPECT_EQ(QVFPAcceleratorDebugCommand(sim, &fadd, false), "Hook disabled.\n");
    list = QVFPAcceleratorDebugCommand(sim, nullptr, false);
    EXPECT_NE(list.find("DA66                  disabled\n"), std::string::npos);
    EXPECT_EQ(QVFPAcceleratorDebugCommand(sim, &fadd, true), "Hook enabled.\n");
    expectThrow(&bad, "Unsupported hook address for FP acceleration.");

    sim.SetFPPatchEnabled(false);
    EXPECT_EQ(sim.GetFPAccelerator(), nullptr);
}

}  // namespace loadermachine_test
