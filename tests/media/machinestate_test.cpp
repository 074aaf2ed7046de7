// Save states loaded through the machine's Load with the real image loaders: a package written
// by SaveState on another machine, and older chunked files written by python's struct module.
#include "mediatesthelpers.h"

#include <machine/simtesthelpers.h>

#include <core/savestatepackage.h>
#include <core/savestatereader.h>
#include <core/serialization.h>
#include <machine/mmu.h>
#include <machine/savestate.h>
#include <media/machinemedia.h>

#include <set>

namespace machinestate_test {

// Every service is the null one except the media layer's.
class StateMediaFactory final : public IQVSimulatorServiceFactory {
public:
    StateMediaFactory() { QVSetSimulatorServiceFactory(this); }
    ~StateMediaFactory() override { QVSetSimulatorServiceFactory(nullptr); }
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

class MachineStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        // The package reader, as the program installs it at start-up.
        QVInitSaveStateDeserializer();
        mRom = SimTestRom("display");
    }
    void TearDown() override { QVSetSaveState2Reader({}); }

    // Loads the file through Load with the state context; the load context is kept.
    bool LoadFile(QVSimulator& sim, const std::string& path, QVStateLoadContext* stateContext) {
        mLoadContext = QVImageLoadContext();
        mLoadContext.mpStateLoadContext = stateContext;
        return sim.Load(QVTestW(path).c_str(), kQVMediaWriteMode_ReadOnly, &mLoadContext);
    }

    StateMediaFactory mFactory;
    QVTestTempDir mDir;
    std::vector<uint8> mRom;
    QVImageLoadContext mLoadContext;
};

TEST_F(MachineStateTest, PackageWrittenBySaveStateRunsOnLikeTheMachineSaved) {
    QVHeadlessMachine::Config config = SimTestConfig(mRom);
    config.mMemoryMode = kQVMemoryMode_320K;
    QVHeadlessMachine original(config);
    ASSERT_TRUE(original.RunFrames(12));
    ASSERT_TRUE(original.RunCycles(114 * 60 + 17));  // in the middle of a frame
    // The 16 extended banks of 320K: PORTB bits 2, 3, 5 and 6, with bit 4 clear.
    QVMMUEmulator& mmu = *original.Sim().GetMMU();
    std::vector<uint32> banks;
    for (uint8 bits = 0; bits < 16; ++bits)
        banks.push_back(mmu.ExtBankToMemoryOffset((uint8)(0x83 | (bits & 3) << 2 | (bits & 12) << 3)));
    ASSERT_EQ(std::set<uint32>(banks.begin(), banks.end()).size(), 16u);
    uint8* ram = original.Sim().GetRawMemory();
    ram[0x0600] = 0xA5;
    ram[banks[9] + 0x1234] = 0x5A;
    const std::string path = mDir / "machine.qvstate2";
    original.Sim().SaveState(QVTestW(path).c_str());

    QVHeadlessMachine restored(SimTestConfig(mRom));
    ASSERT_TRUE(restored.RunFrames(5));
    QVStateLoadContext stateContext;
    ASSERT_TRUE(LoadFile(restored.Sim(), path, &stateContext));
    EXPECT_EQ(mLoadContext.mLoadType, kQVImageType_SaveState2);
    EXPECT_FALSE(stateContext.mbKernelMismatchDetected);
    EXPECT_EQ(restored.Sim().GetMemoryMode(), kQVMemoryMode_320K);
    EXPECT_EQ(restored.Sim().GetColdStartId(), original.Sim().GetColdStartId());

    ASSERT_TRUE(original.RunFrames(6));
    ASSERT_TRUE(restored.RunFrames(6));
    EXPECT_NE(original.GetLastFrameHash(), 0u);
    EXPECT_EQ(restored.GetLastFrameHash(), original.GetLastFrameHash());
    const uint8* a = original.Sim().GetRawMemory();
    const uint8* b = restored.Sim().GetRawMemory();
    EXPECT_EQ(b[0x0600], 0xA5);
    EXPECT_EQ(b[banks[9] + 0x1234], 0x5A);
    EXPECT_EQ(memcmp(a, b, 0x10000), 0);
    for (uint32 offset : banks)
        EXPECT_EQ(memcmp(a + offset, b + offset, 0x4000), 0) << std::hex << offset;
}

TEST_F(MachineStateTest, OldFormatFilesGoToTheChunkedLoader) {
    std::string out;
    const std::string script = QVTestSourceDir(__FILE__) + "/../machine/legacystate_files.py";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + (mDir / "") + " 2>&1", &out), 0)
        << out;
    QVHeadlessMachine::Config config = SimTestConfig(mRom);
    config.mMemoryMode = kQVMemoryMode_320K;
    QVHeadlessMachine m(config);
    ASSERT_TRUE(m.RunFrames(2));

    // Identified only: a save state is neither a computer's nor a 5200's image.
    QVMediaLoadContext identify;
    identify.mPath = QVTestW(mDir / "good.qvstate");
    identify.mbStopAfterImageLoaded = true;
    EXPECT_FALSE(m.Sim().Load(identify));
    EXPECT_TRUE(identify.mbStopped);
    EXPECT_FALSE(identify.mbNeedsComputer || identify.mbNeeds5200);
    EXPECT_EQ(m.Sim().GetMemoryMode(), kQVMemoryMode_320K);

    QVStateLoadContext context;
    context.mbPrivateStateLoaded = true;
    ASSERT_TRUE(LoadFile(m.Sim(), mDir / "good.qvstate", &context));
    EXPECT_EQ(mLoadContext.mLoadType, kQVImageType_SaveState);
    EXPECT_FALSE(context.mbPrivateStateLoaded);
    EXPECT_EQ(m.Sim().GetMemoryMode(), kQVMemoryMode_64K);
    EXPECT_EQ(memcmp(m.Sim().GetRawMemory() + 0x600, "HELLO", 5), 0);
    EXPECT_TRUE(m.RunFrames(2));

    // The caller's state context decides about another kernel.
    QVStateLoadContext refuse;
    EXPECT_FALSE(LoadFile(m.Sim(), mDir / "kernel_mismatch.qvstate", &refuse));
    EXPECT_TRUE(refuse.mbKernelMismatchDetected);
    QVStateLoadContext allow;
    allow.mbAllowKernelMismatch = true;
    EXPECT_TRUE(LoadFile(m.Sim(), mDir / "kernel_mismatch.qvstate", &allow));
    EXPECT_TRUE(allow.mbKernelMismatchDetected);

    // A broken file is refused and leaves a machine reset from cold.
    m.Sim().GetRawMemory()[0x5000] = 0x5C;
    EXPECT_THROW(LoadFile(m.Sim(), mDir / "no_arch.qvstate", nullptr), QVInvalidSaveStateException);
    EXPECT_EQ(m.Sim().GetRawMemory()[0x5000], 0);
}

}  // namespace machinestate_test
