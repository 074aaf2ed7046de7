// Machine save states: the package on disk (checked by python's zip and JSON readers), the
// round trip of a snapshot, a machine saved in the middle of a frame that runs on exactly like
// one never saved, the memory layouts and the refusals that leave a freshly reset machine.
#include "simtesthelpers.h"

#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <core/savestatepackage.h>
#include <core/savestateinfo.h>
#include <machine/mmu.h>
#include <machine/savestate.h>

#include <cstring>
#include <string>

namespace savestate_test {

// Takes snapshots of headless machines and applies them to other machines, either directly as
// records or through a package written to a temporary directory and read back. Snapshot and
// ReadPackage both yield the root record, Describe flattens it to text that can be compared, and
// DisplayConfig chooses the memory layout. A target machine is first run for a different time or
// given another layout or marker bytes, so that state which was not restored shows up. Tests of
// bad or foreign states alter the snapshot record before applying it, not the machine it came
// from.
KQStringW StatePathW(const std::string& path) { return KQTextU8ToW(KQStringSpanA(path.data(), path.size())); }

// CreateSnapshot returns both records with a reference that the caller must give up. The root goes
// into r before its raw reference is released, so it stays alive in between. The info record is
// not needed here.
kqrefptr<QVSaveState> Snapshot(QVSimulator& sim) {
    IQVSerializable* state = nullptr;
    IQVSerializable* info = nullptr;
    sim.CreateSnapshot(&state, &info);
    kqrefptr<QVSaveState> r(static_cast<QVSaveState*>(state));
    state->Release();
    info->Release();
    return r;
}

// The root record as read back from a package file.
kqrefptr<IQVSerializable> ReadPackage(const std::string& path) {
    // The stream is declared before the archive that is initialised with it, so it is also
    // destroyed after it.
    KQFileStream file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    KQZipArchive zip;
    zip.Init(&file);
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    reader->Deserialize(zip, &root, nullptr);
    kqrefptr<IQVSerializable> r(root);
    // Once r holds its own reference the reader's one is dropped. Without a root, r is empty and
    // there is nothing to release.
    if (root)
        root->Release();
    return r;
}

// The JSON document of a root record followed by the bytes of its memory image. The host's
// clock is left out (it moves between two snapshots), and so is the image's packaging, which a
// record read back from a package no longer carries.
std::string Describe(QVSaveState& s) {
    // Both members are kept here and put back after writing, so the caller's record is unchanged.
    // The local reference also keeps the memory image alive while the record's own pointer is
    // null.
    const double real = s.mRealRunTimeSeconds;
    const kqrefptr<QVSaveStateMemoryBuffer> memory = s.mpMemory;
    s.mRealRunTimeSeconds = 0;
    s.mpMemory = nullptr;
    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
    writer->Serialize(out, s, L"test");
    s.mRealRunTimeSeconds = real;
    s.mpMemory = memory;
    std::string text((const char*)out.GetData(), (size_t)out.Length());
    // The raw image goes behind the JSON so that one string comparison covers both. The pointer is
    // used unchecked: a record without memory must not be passed in.
    const kqfastvector<uint8>& bytes = memory->GetReadBuffer();
    text.append((const char*)bytes.data(), bytes.size());
    return text;
}

QVHeadlessMachine::Config DisplayConfig(const std::vector<uint8>& rom, QVMemoryMode mode = kQVMemoryMode_64K) {
    QVHeadlessMachine::Config config = SimTestConfig(rom);
    config.mMemoryMode = mode;
    return config;
}

TEST(SaveState, PackageHoldsTheRootRecordAndTheMemoryOfItsLayout) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        QVMemoryMode mMode;
        uint32 mSize;
    };
    // The expected size is the whole RAM of the mode, not just the extra banks. For 320K that is
    // 0x10000 of main RAM plus 16 banks of 0x4000, which makes 0x50000.
    for (const Case& c : {Case{kQVMemoryMode_64K, 0x10000}, Case{kQVMemoryMode_128K, 0x20000},
                          Case{kQVMemoryMode_256K, 0x40000}, Case{kQVMemoryMode_320K, 0x50000},
                          Case{kQVMemoryMode_576K_Compy, 0x90000}, Case{kQVMemoryMode_1088K, 0x110000}}) {
        QVHeadlessMachine m(DisplayConfig(rom, c.mMode));
        ASSERT_TRUE(m.RunFrames(3));
        // The mode's number is part of the name, so each layout writes a file of its own in the
        // shared directory.
        const std::string path = dir / ("state" + std::to_string(c.mMode) + ".qvstate2");
        m.Sim().SaveState(StatePathW(path).c_str());

        std::string out;
        EXPECT_EQ(QVTestRunCommand("unzip -tq " + path + " 2>&1", &out), 0) << out;
        // The last check compares the script's entire output with "ok\n", so nothing that unzip
        // printed may remain in the string.
        out.clear();
        const std::string check = QVTestSourceDir(__FILE__) + "/savestate_check.py";
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + check + " " + path + " " +
                                       std::to_string(c.mSize) + " 6502 2>&1",
                                   &out),
                  0)
            << out;
        EXPECT_EQ(out, "ok\n") << (int)c.mMode;
    }
}

TEST(SaveState, SnapshotAppliedFromItsPackageGivesTheSameSnapshot) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVTestTempDir dir;
    QVHeadlessMachine m(DisplayConfig(rom, kQVMemoryMode_320K));
    ASSERT_TRUE(m.RunFrames(5));
    // Moves the snapshot away from the frame boundary. At 114 cycles a line, 5000 cycles are 43
    // full lines and 98 cycles.
    ASSERT_TRUE(m.RunCycles(5000));
    // Taking a snapshot brings GTIA's and ANTIC's deferred work up to the current cycle; the
    // second one describes the same machine as every later one.
    (void)Snapshot(m.Sim());
    kqrefptr<QVSaveState> before = Snapshot(m.Sim());
    const std::string path = dir / "s.qvstate2";
    m.Sim().SaveState(StatePathW(path).c_str());

    // The second machine starts with a smaller layout and another run time, so the load has to
    // change the memory mode as well as the contents.
    QVHeadlessMachine other(DisplayConfig(rom, kQVMemoryMode_64K));
    ASSERT_TRUE(other.RunFrames(2));
    kqrefptr<IQVSerializable> loaded = ReadPackage(path);
    ASSERT_TRUE(loaded);
    // Passing a context turns on the kernel comparison. Both machines use the same ROM, so the
    // mismatch flag has to stay false.
    QVStateLoadContext context;
    ASSERT_TRUE(other.Sim().ApplySnapshot(*loaded, &context));
    EXPECT_FALSE(context.mbKernelMismatchDetected);
    EXPECT_EQ(other.Sim().GetMemoryMode(), kQVMemoryMode_320K);

    // Nothing runs between the load and this snapshot, so a difference in the text comes from
    // saving or loading and not from emulation.
    kqrefptr<QVSaveState> after = Snapshot(other.Sim());
    const std::string a = Describe(*before);
    const std::string b = Describe(*after);
    // Finds the first differing byte. Reaching a.size() only proves that a is a prefix of b, which
    // is why the lengths are compared too. On failure 400 characters are shown, starting 200
    // before the difference or at the start of the text if it lies nearer.
    size_t diff = 0;
    while (diff < a.size() && diff < b.size() && a[diff] == b[diff])
        ++diff;
    EXPECT_EQ(diff, a.size()) << a.substr(diff > 200 ? diff - 200 : 0, 400) << "\n----\n"
                              << b.substr(diff > 200 ? diff - 200 : 0, 400);
    EXPECT_EQ(a.size(), b.size());
    // Emulated time, unlike the host's clock, must survive the trip through the JSON text exactly,
    // so no tolerance is given.
    EXPECT_EQ(after->mSimRunTimeSeconds, before->mSimRunTimeSeconds);
}

TEST(SaveState, MachineLoadedMidFrameRunsOnLikeTheOneNeverSaved) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVTestTempDir dir;
    for (QVVideoStandard standard : {kQVVideoStandard_NTSC, kQVVideoStandard_PAL}) {
        QVHeadlessMachine::Config config = DisplayConfig(rom);
        config.mVideoStandard = standard;
        QVHeadlessMachine original(config);
        ASSERT_TRUE(original.RunFrames(20));
        ASSERT_TRUE(original.RunCycles(114 * 100 + 37));  // scanline 100 and a bit
        const std::string path = dir / "mid.qvstate2";
        original.Sim().SaveState(StatePathW(path).c_str());

        // This machine keeps the default video standard. Whatever that is, it differs from the
        // saved one in at least one of the two passes, where the load has to switch it.
        QVHeadlessMachine restored(DisplayConfig(rom));
        ASSERT_TRUE(restored.RunFrames(7));
        const kqrefptr<IQVSerializable> loaded = ReadPackage(path);
        ASSERT_TRUE(restored.Sim().ApplySnapshot(*loaded, nullptr));
        EXPECT_EQ(restored.Sim().GetVideoStandard(), standard);

        // Comparing at 10, 20, 30 and 40 frames also catches state that only affects the picture
        // some time after the load.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(original.RunFrames(10));
            ASSERT_TRUE(restored.RunFrames(10));
            // Two hashes of zero would compare equal without showing anything about the picture.
            ASSERT_NE(original.GetLastFrameHash(), 0u);
            EXPECT_EQ(restored.GetLastFrameHash(), original.GetLastFrameHash()) << "after " << (i + 1) * 10;
            // The program counter can reveal a drift in timing that leaves the picture the same.
            EXPECT_EQ(restored.Sim().GetCPU().GetPC(), original.Sim().GetCPU().GetPC());
        }
        // Samples one byte in each of the 256 pages: 0x0090, 0x0190 and so on up to 0xFF90. The
        // counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach the limit.
        for (uint32 a = 0; a < 0x10000; a += 0x100)
            ASSERT_EQ(restored.Peek((uint16)(a + 0x90)), original.Peek((uint16)(a + 0x90))) << a;
    }
}

TEST(SaveState, Snapshot320KRestoresEveryBankOnA64KMachine) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine big(DisplayConfig(rom, kQVMemoryMode_320K));
    ASSERT_TRUE(big.RunFrames(1));
    uint8* ram = big.Sim().GetRawMemory();
    kqfastvector<uint32> banks;
    // Mask 0x6C has four bits set (2, 3, 5 and 6), which select 2^4 = 16 banks.
    QVGetSaveStateBankOffsets(*big.Sim().GetMMU(), 0x6C, banks);
    ASSERT_EQ(banks.size(), 16u);
    for (uint32 i = 0; i < banks.size(); ++i) {
        // Marks both ends of each bank with its number: bank 5 is filled with 0x45 and ends in
        // 0x05. Banks that overlapped or were swapped would show the wrong number later.
        memset(ram + banks[i], 0x40 + i, 0x4000);
        ram[banks[i] + 0x3FFF] = (uint8)i;
    }
    kqrefptr<QVSaveState> state = Snapshot(big.Sim());
    // The banks follow main RAM in counting order.
    const kqfastvector<uint8>& image = state->mpMemory->GetReadBuffer();
    // Guards the loop below, whose last read is at 0x10000 + 15 * 0x4000 = 0x4C000.
    ASSERT_EQ(image.size(), 0x50000u);
    for (uint32 i = 0; i < 16; ++i)
        EXPECT_EQ(image[0x10000 + i * 0x4000], 0x40 + i) << i;

    QVHeadlessMachine small(DisplayConfig(rom, kQVMemoryMode_64K));
    ASSERT_TRUE(small.Sim().ApplySnapshot(*state, nullptr));
    EXPECT_EQ(small.Sim().GetMemoryMode(), kQVMemoryMode_320K);
    // The pointer is fetched after the load, which has changed the memory mode. The offsets taken
    // from the big machine apply here because both now have the 320K layout.
    const uint8* restored = small.Sim().GetRawMemory();
    for (uint32 i = 0; i < banks.size(); ++i) {
        EXPECT_EQ(restored[banks[i]], 0x40 + i) << i;
        EXPECT_EQ(restored[banks[i] + 0x3FFF], i) << i;
    }
}

TEST(SaveState, LayoutFlagsGiveTheMemoryMode) {
    struct Case {
        uint8 mMask;
        bool mbAntic;
        bool mbAliasing;
        QVMemoryMode mExpected;
    };
    // The same mask gives different layouts depending on the flags: 0x0C is 320K alone but 128K
    // with ANTIC banking, and 0x6C is 320K alone but 256K with aliasing. The last two rows expect
    // the 40K that is passed in as the first argument.
    const Case cases[] = {
        {0x6C, false, false, kQVMemoryMode_320K},      {0x0C, false, false, kQVMemoryMode_320K},
        {0x6E, false, false, kQVMemoryMode_576K},      {0xEE, false, false, kQVMemoryMode_1088K},
        {0x0C, true, false, kQVMemoryMode_128K},       {0xCC, true, false, kQVMemoryMode_320K_Compy},
        {0xCE, true, false, kQVMemoryMode_576K_Compy}, {0x6C, false, true, kQVMemoryMode_256K},
        {0xEE, false, true, kQVMemoryMode_40K},        {0x01, true, true, kQVMemoryMode_40K},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVInferSaveStateMemoryMode(kQVMemoryMode_40K, c.mMask, c.mbAntic, c.mbAliasing), c.mExpected)
            << (int)c.mMask << c.mbAntic << c.mbAliasing;
}

// Records with a wrong member: the load fails, says why, and leaves a freshly reset machine
// rather than the half-restored one.
TEST(SaveState, RefusedSnapshotLeavesAColdResetMachine) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine source(DisplayConfig(rom));
    ASSERT_TRUE(source.RunFrames(10));
    // Three values tell the outcomes apart at this address: 0xA7 would mean the source's memory
    // was kept, 0x5C that the target was left alone, and 0 that it was reset.
    source.Sim().GetRawMemory()[0x5000] = 0xA7;

    struct Case {
        const char* mpWhat;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*mpBreak)(QVSaveState&);
    };
    const Case cases[] = {
        {"bank bit 4", [](QVSaveState& s) { s.mXMemPortBMask = 0x1C; }},
        {"bit 5 with ANTIC banking",
         [](QVSaveState& s) {
             s.mXMemPortBMask = 0x2C;
             s.mbXMemAnticBanking = true;
         }},
        {"aliasing with two bank bits",
         [](QVSaveState& s) {
             s.mXMemPortBMask = 0x0C;
             s.mbXMemAliasing = true;
         }},
        {"no memory", [](QVSaveState& s) { s.mpMemory = nullptr; }},
        {"CPU record of another type", [](QVSaveState& s) { s.mpCPU = s.mpAntic; }},
    };
    for (const Case& c : cases) {
        // Each case damages a new snapshot, so the fault of one case cannot cause the refusal in
        // the next.
        kqrefptr<QVSaveState> state = Snapshot(source.Sim());
        c.mpBreak(*state);
        QVHeadlessMachine target(DisplayConfig(rom));
        ASSERT_TRUE(target.RunFrames(3));
        target.Sim().GetRawMemory()[0x5000] = 0x5C;
        const uint32 coldStart = target.Sim().GetColdStartId();
        // The failure line is reached only if nothing was thrown. It is not fatal, so the
        // remaining cases still run.
        try {
            target.Sim().ApplySnapshot(*state, nullptr);
            ADD_FAILURE() << c.mpWhat << " was accepted";
        } catch (const QVInvalidSaveStateException& e) {
            EXPECT_STREQ(e.what(), "The saved state data is invalid.");
        }
        // The changed id shows that a cold start took place, independently of what the RAM holds.
        EXPECT_NE(target.Sim().GetColdStartId(), coldStart) << c.mpWhat;
        EXPECT_EQ(target.Sim().GetRawMemory()[0x5000], 0) << c.mpWhat;
    }
}

TEST(SaveState, CPUMultiplierIsClampedForThe65C816) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine m(DisplayConfig(rom));
    ASSERT_TRUE(m.RunFrames(2));
    // One value below the range, one above it and one inside: 0 becomes 1, 20 becomes 12 and 4
    // stays 4. The same machine is used throughout, so each load also has to replace the previous
    // multiplier.
    for (auto [saved, expected] : {std::pair<uint8, uint32>{0, 1}, {20, 12}, {4, 4}}) {
        kqrefptr<QVSaveState> state = Snapshot(m.Sim());
        state->mCPUType = QVCPUMode::k65C816;
        state->mCPUMultiplier = saved;
        // Only the type and the multiplier matter here, and a state without a CPU record is still
        // accepted.
        state->mpCPU = nullptr;
        ASSERT_TRUE(m.Sim().ApplySnapshot(*state, nullptr));
        EXPECT_EQ(m.Sim().GetCPUMode(), QVCPUMode::k65C816);
        EXPECT_EQ(m.Sim().GetCPUSubCycles(), expected) << (int)saved;
    }
}

TEST(SaveState, KernelMismatchIsRefusedUnlessAllowed) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine source(DisplayConfig(rom));
    ASSERT_TRUE(source.RunFrames(4));
    kqrefptr<QVSaveState> state = Snapshot(source.Sim());
    // The reference string and the checksum are both changed, so neither identifies the target's
    // kernel. Flipping one bit gives a different checksum whatever the old one was.
    state->mpKernelROM->mRefString = L"no such kernel";
    state->mpKernelROM->mCRC32 ^= 1;
    // A layout unlike the target's 64K shows whether the state was applied.
    state->mMemoryMode = kQVMemoryMode_48K;

    QVHeadlessMachine target(DisplayConfig(rom));
    ASSERT_TRUE(target.RunFrames(2));
    target.Sim().GetRawMemory()[0x5000] = 0x5C;
    const uint32 coldStart = target.Sim().GetColdStartId();
    QVStateLoadContext refuse;
    // A mismatch is reported by the return value and the flag, not by an exception. Unlike a
    // broken record it leaves the target as it was: marker byte, memory mode and cold start id are
    // all unchanged.
    EXPECT_FALSE(target.Sim().ApplySnapshot(*state, &refuse));
    EXPECT_TRUE(refuse.mbKernelMismatchDetected);
    EXPECT_EQ(target.Sim().GetRawMemory()[0x5000], 0x5C);
    EXPECT_EQ(target.Sim().GetMemoryMode(), kQVMemoryMode_64K);
    EXPECT_EQ(target.Sim().GetColdStartId(), coldStart);

    QVStateLoadContext allow;
    allow.mbAllowKernelMismatch = true;
    EXPECT_TRUE(target.Sim().ApplySnapshot(*state, &allow));
    // Allowing the mismatch does not hide it: the state is loaded and the flag is still set.
    EXPECT_TRUE(allow.mbKernelMismatchDetected);
    EXPECT_EQ(target.Sim().GetMemoryMode(), kQVMemoryMode_48K);

    // Without a context the kernel is not compared.
    EXPECT_TRUE(target.Sim().ApplySnapshot(*state, nullptr));
}

TEST(SaveState, RootRecordRefusesToHoldItself) {
    // A document whose "cpu" member names the root record: the records would keep each other
    // alive, so the reader refuses it.
    const char* doc =
        "{\"type\":\"test\",\"objects\":[{\"_type\":\"QVSaveState\",\"version\":1,\"cpu\":1}]}";
    KQMemoryStream in(doc, (uint32)strlen(doc));
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    EXPECT_THROW(reader->Deserialize(in, &root), QVInvalidSaveStateException);
    // The output pointer stays null after the exception, so there is no reference to release.
    EXPECT_EQ(root, nullptr);
}

}  // namespace savestate_test
