// Older chunked save-state files, written by python's struct module: the machine description,
// the RAM with its offset rule, the implementation-specific lists and the refusals.
#include "simtesthelpers.h"

#include <core/legacysavestate.h>
#include <machine/savestate.h>

#include <cstring>
#include <string>

namespace legacystate_test {

// Runs the script that writes the state files into a temporary directory, then builds a machine
// and lets each test load files into it by name. Load() hands the bytes to a reader and the
// simulator, and the tests check the result through Sim(). The machine is declared last, so it is
// destroyed before the buffers above it.
class LegacyStateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        std::string out;
        // The error output is joined to the normal output, so a failing script's message appears
        // in the test log.
        const std::string script = QVTestSourceDir(__FILE__) + "/legacystate_files.py";
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + (mDir / "") + " 2>&1", &out), 0)
            << out;
        mRom = SimTestRom("display");
        QVHeadlessMachine::Config config = SimTestConfig(mRom);
        // Differs from the 64K that the "good" file describes, so that test can tell a loaded mode
        // from the initial one.
        config.mMemoryMode = kQVMemoryMode_320K;
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        ASSERT_TRUE(mpMachine->RunFrames(2));
    }

    // Loads the file into the machine.
    bool Load(const char* name, QVStateLoadContext* context) {
        mFile = QVTestReadFile(mDir / (std::string(name) + ".qvstate"));
        // Not an ASSERT, because those return without a value and this method returns bool.
        EXPECT_FALSE(mFile.empty()) << name;
        QVSaveStateReader reader(mFile.data(), (uint32)mFile.size());
        return mpMachine->Sim().LoadState(reader, context);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }

    QVTestTempDir mDir;
    std::vector<uint8> mRom;
    std::vector<uint8> mFile;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

TEST_F(LegacyStateFiles, MachineDescriptionAndRAMAreApplied) {
    QVStateLoadContext context;
    // Set beforehand to show that the load clears it when the file has no private lists.
    context.mbPrivateStateLoaded = true;
    ASSERT_TRUE(Load("good", &context));
    EXPECT_FALSE(context.mbPrivateStateLoaded);
    EXPECT_FALSE(context.mbKernelMismatchDetected);
    EXPECT_EQ(Sim().GetMemoryMode(), kQVMemoryMode_64K);
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_800XL);
    EXPECT_TRUE(Sim().IsComputerPowered());
    EXPECT_EQ(memcmp(Sim().GetRawMemory() + 0x600, "HELLO", 5), 0);
    EXPECT_TRUE(mpMachine->RunFrames(2));
}

TEST_F(LegacyStateFiles, PrivateListsNeedTheVersionText) {
    QVStateLoadContext context;
    ASSERT_TRUE(Load("private", &context));
    EXPECT_TRUE(context.mbPrivateStateLoaded);
    // Uses the same context again: the flag is still true from the first load and has to be
    // cleared.
    ASSERT_TRUE(Load("other_version", &context));
    EXPECT_FALSE(context.mbPrivateStateLoaded);
}

TEST_F(LegacyStateFiles, ExtendedRAMSitsAbove256K) {
    ASSERT_TRUE(Load("relocated", nullptr));
    EXPECT_EQ(Sim().GetMemoryMode(), kQVMemoryMode_320K);
    const uint8* ram = Sim().GetRawMemory();
    EXPECT_EQ(ram[0xFFFE], 'A');
    EXPECT_EQ(ram[0xFFFF], 'B');
    // The first 64 KB end at $FFFF and the extended RAM starts at $50000, which is $10000 plus 256
    // KB ($40000).
    EXPECT_EQ(ram[0x50000], 'C');
    EXPECT_EQ(ram[0x50001], 'D');
}

TEST_F(LegacyStateFiles, KernelMismatchStopsAfterTheReferences) {
    ASSERT_NE(Sim().ComputeKernelChecksum(), 0u);
    QVStateLoadContext refuse;
    // A mismatch makes the load return false and sets the flag; it does not throw as broken files
    // do. With the permission given below, the load succeeds and the flag is still set.
    EXPECT_FALSE(Load("kernel_mismatch", &refuse));
    EXPECT_TRUE(refuse.mbKernelMismatchDetected);

    QVStateLoadContext allow;
    allow.mbAllowKernelMismatch = true;
    EXPECT_TRUE(Load("kernel_mismatch", &allow));
    EXPECT_TRUE(allow.mbKernelMismatchDetected);
}

TEST_F(LegacyStateFiles, BrokenFilesAreRefusedAndLeaveAColdResetMachine) {
    // mbUnsupported selects which of the two exceptions is expected.
    struct Case {
        const char* mpName;
        bool mbUnsupported;
    };
    const Case cases[] = {
        {"bad_header", false},      {"short_chunk", false},    {"list_before_mach", false},
        {"private_before_arch", false}, {"no_arch", false},   {"two_machines", false},     {"ram_too_long", false},
        {"memory_mode_15", true},   {"hardware_7", true},      {"video_5", true},
        {"soundboard_d400", true},  {"vbxe_d500", true},       {"kernel_5", true},
        {"empty_machine", false},   {"unknown_machine", false},
    };
    for (const Case& c : cases) {
        // Marks the RAM again for each file, since the previous refusal has zeroed it. The cleared
        // byte and a new cold start id together show that the refused load ended in a cold reset.
        Sim().GetRawMemory()[0x5000] = 0x5C;
        const uint32 coldStart = Sim().GetColdStartId();
        if (c.mbUnsupported)
            EXPECT_THROW(Load(c.mpName, nullptr), QVUnsupportedSaveStateException) << c.mpName;
        else
            EXPECT_THROW(Load(c.mpName, nullptr), QVInvalidSaveStateException) << c.mpName;
        EXPECT_NE(Sim().GetColdStartId(), coldStart) << c.mpName;
        EXPECT_EQ(Sim().GetRawMemory()[0x5000], 0) << c.mpName;
    }
}

}  // namespace legacystate_test
