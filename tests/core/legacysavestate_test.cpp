#include <support/testpaths.h>
#include <core/legacysavestate.h>
#include <core/pokeystate.h>
#include <core/serialization.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace legacysavestate_test {

// Fixtures come from data/legacy/make_fixtures.py.
std::vector<uint8> LoadFixture(const char* name) {
    const auto path = std::filesystem::path(QVTestSourceDir(__FILE__)) / "data" / "legacy" / name;
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Reader primitives

TEST(LegacySaveStateReader, ReadsLittleEndianValuesAndRefusesShortReads) {
    const uint8 data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,
                          0x67, 0x45, 0x23, 0x01, 0xFF, 0x00, 0x80, 0x42};
    QVSaveStateReader r(data, sizeof data);

    EXPECT_TRUE(r.ReadBool());
    EXPECT_EQ(r.ReadUint16(), 0x1234);
    EXPECT_EQ(r.ReadUint32(), 0x12345678u);
    EXPECT_EQ(r.ReadUint64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.ReadSint8(), -1);
    EXPECT_EQ(r.ReadSint16(), -32768);
    EXPECT_EQ(r.GetAvailable(), 1u);

    // One byte left: a 16-bit read throws and consumes nothing, an 8-bit read succeeds.
    EXPECT_THROW(r.ReadUint16(), QVInvalidSaveStateException);
    EXPECT_THROW(r.ReadUint64(), QVInvalidSaveStateException);
    EXPECT_EQ(r.ReadUint8(), 0x42);
    EXPECT_THROW(r.ReadUint8(), QVInvalidSaveStateException);
    uint8 buf[1];
    EXPECT_THROW(r.ReadData(buf, 1), QVInvalidSaveStateException);
    r.ReadData(buf, 0);
}

TEST(LegacySaveStateReader, ChunksLimitReadsAndCloseSkipsTheRest) {
    const uint8 data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    QVSaveStateReader r(data, sizeof data);

    EXPECT_THROW(r.OpenChunk(9), QVInvalidSaveStateException);
    r.OpenChunk(5);
    EXPECT_EQ(r.ReadUint8(), 1);
    r.OpenChunk(2);
    EXPECT_EQ(r.GetAvailable(), 2u);
    EXPECT_THROW(r.ReadUint32(), QVInvalidSaveStateException);
    EXPECT_THROW(r.OpenChunk(3), QVInvalidSaveStateException);
    r.CloseChunk();
    EXPECT_EQ(r.GetAvailable(), 2u);
    EXPECT_TRUE(r.CheckAvailable(2));
    EXPECT_FALSE(r.CheckAvailable(3));
    r.CloseChunk();  // skips bytes 4 and 5
    EXPECT_EQ(r.ReadUint8(), 6);

    r.OpenChunk(0);
    EXPECT_EQ(r.GetAvailable(), 0u);
    EXPECT_THROW(r.ReadUint8(), QVInvalidSaveStateException);
    r.CloseChunk();
    EXPECT_EQ(r.ReadUint16(), 0x0807);
}

TEST(LegacySaveStateReader, ReadsStringsWithSevenBitLengths) {
    struct Case {
        std::vector<uint8> bytes;
        const wchar_t* expected;  // null: throws
    };
    const Case cases[] = {
        {{0x05, 'h', 'e', 'l', 'l', 'o'}, L"hello"},
        {{0x85, 0x00, 'h', 'e', 'l', 'l', 'o'}, L"hello"},  // redundant continuation
        {{0x00}, L""},
        {{0x03, 0xC3, 0xA9, 'x'}, L"\u00E9x"},  // UTF-8
        {{0x06, 'h', 'e', 'l', 'l', 'o'}, nullptr},  // longer than the data
        {{0x85}, nullptr},                             // length runs off the end
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, nullptr},     // 4 GiB - 1
        // Group k shifts by 7k modulo 32: group 5 lands at bit 3, so this is 8.
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, L"abcdefgh"},
    };
    for (const Case& c : cases) {
        // Exactly sized heap copy, so that a read past the end is caught by the sanitizer.
        auto data = std::make_unique<uint8[]>(c.bytes.size());
        memcpy(data.get(), c.bytes.data(), c.bytes.size());
        QVSaveStateReader r(data.get(), (uint32)c.bytes.size());
        KQStringW s;
        if (c.expected) {
            r.ReadString(s);
            EXPECT_STREQ(s.c_str(), c.expected);
            EXPECT_EQ(r.GetAvailable(), 0u);
        } else {
            EXPECT_THROW(r.ReadString(s), QVInvalidSaveStateException) << c.bytes.size();
        }
    }

    // The length may not reach past the open chunk either.
    const uint8 data[] = {0x03, 'a', 'b', 'c'};
    QVSaveStateReader r(data, sizeof data);
    r.OpenChunk(3);
    KQStringW s;
    EXPECT_THROW(r.ReadString(s), QVInvalidSaveStateException);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

struct Recorder {
    void Note(QVSaveStateReader& r, char tag) {
        log += tag;
        if (r.CheckAvailable(1))
            log += (char)('0' + r.ReadUint8());
    }
    void A(QVSaveStateReader& r) { Note(r, 'a'); }
    void B(QVSaveStateReader& r) { Note(r, 'b'); }
    void C(QVSaveStateReader& r) { Note(r, 'c'); }

    std::string log;
};

TEST(LegacySaveStateReader, EachHandlerOfAnIdServesOneChunkInRegistrationOrder) {
    const uint8 data[] = {1, 2, 3, 4};
    QVSaveStateReader r(data, sizeof data);
    Recorder rec;
    using H = QVSaveStateMethodReadHandler<Recorder>;
    const uint32 id = QVSaveStateChunkId("POKY");

    r.RegisterHandler(kQVSaveStateSection_Arch, id, H(&rec, &Recorder::A));
    r.RegisterHandler(kQVSaveStateSection_Arch, id, H(&rec, &Recorder::B));
    r.RegisterHandler(kQVSaveStateSection_Private, id, H(&rec, &Recorder::C));

    r.DispatchChunk(kQVSaveStateSection_Arch, QVSaveStateChunkId("CPU "));  // nobody
    r.DispatchChunk(kQVSaveStateSection_Arch, id);
    r.DispatchChunk(kQVSaveStateSection_Arch, id);
    r.DispatchChunk(kQVSaveStateSection_Arch, id);  // used up: ignored
    r.DispatchChunk(kQVSaveStateSection_End, 0);    // empty section
    EXPECT_EQ(rec.log, "a1b2");

    r.DispatchChunk(kQVSaveStateSection_Private, id);
    EXPECT_EQ(rec.log, "a1b2c3");
}

TEST(LegacySaveStateReader, IdZeroReachesEveryHandlerOnce) {
    const uint8 data[] = {5, 6, 7};
    QVSaveStateReader r(data, sizeof data);
    Recorder rec;
    using H = QVSaveStateMethodReadHandler<Recorder>;

    r.RegisterHandler(kQVSaveStateSection_End, 0, H(&rec, &Recorder::A));
    r.RegisterHandler(kQVSaveStateSection_End, 0, H(&rec, &Recorder::B));
    r.RegisterHandler(kQVSaveStateSection_ResetPrivate, 0, H(&rec, &Recorder::C));

    r.DispatchChunk(kQVSaveStateSection_End, 0);
    r.DispatchChunk(kQVSaveStateSection_End, 0);
    EXPECT_EQ(rec.log, "a5b6");

    // Handlers registered after a dispatch form a new list.
    r.RegisterHandler(kQVSaveStateSection_End, 0, H(&rec, &Recorder::C));
    r.DispatchChunk(kQVSaveStateSection_End, 0);
    EXPECT_EQ(rec.log, "a5b6c7");
}

// ---------------------------------------------------------------------------------------------
// Whole files with POKEY

// Stands in for POKEY: keeps every record it is loaded from.
class FakePokey final : public IQVPokeyStateTarget {
public:
    void LoadState(const IQVObjectState* state) override {
        const QVSaveStatePokey* pokey = QVCastObjectState<QVSaveStatePokey>(state);
        loads.push_back(kqrefptr<QVSaveStatePokey>(const_cast<QVSaveStatePokey*>(pokey)));
        events += 'L';
    }

    void PostLoadState() override { events += 'P'; }

    std::vector<kqrefptr<QVSaveStatePokey>> loads;
    std::string events;
};

// Stands in for the simulator: the machine description is a count of POKEYs; "RAM " chunks
// are kept; a "REFS" list holds one string.
class TestHost final : public IQVLegacySaveStateHost {
public:
    void LoadMachineDescription(QVSaveStateReader& reader) override {
        const uint32 count = reader.ReadUint32();
        for (uint32 i = 0; i < count && i < 2; ++i) {
            loaders.push_back(std::make_unique<QVPokeyEmulatorOldStateLoader>(pokeys[i]));
            loaders.back()->BeginLoadState(reader);
        }
        reader.RegisterHandler(kQVSaveStateSection_Arch, QVSaveStateChunkId("RAM "),
                               QVSaveStateMethodReadHandler<TestHost>(this, &TestHost::LoadRam));
    }

    void LoadReferences(QVSaveStateReader& reader) override { reader.ReadString(reference); }

    void LoadRam(QVSaveStateReader& reader) {
        ram.resize(reader.GetAvailable());
        reader.ReadData(ram.data(), (uint32)ram.size());
    }

    FakePokey pokeys[2];
    std::vector<std::unique_ptr<QVPokeyEmulatorOldStateLoader>> loaders;
    std::vector<uint8> ram;
    KQStringW reference;
};

void Load(const std::vector<uint8>& file, TestHost& host) {
    // Exactly sized heap copy, so that a read past the end is caught by the sanitizer.
    auto data = std::make_unique<uint8[]>(file.size());
    if (!file.empty())
        memcpy(data.get(), file.data(), file.size());
    QVSaveStateReader reader(data.get(), (uint32)file.size());
    QVLoadLegacySaveState(reader, host);
}

void ExpectArchRegisters(const QVSaveStatePokey& s, uint8 base) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.audf[i], 0x10 * (i + 1) + base);
        EXPECT_EQ(s.audc[i], 0xA1 + i);
    }
    EXPECT_EQ(s.audctl, 0x50);
    EXPECT_EQ(s.irqen, 0xC0);
    EXPECT_EQ(s.irqst, 0xF7);
    EXPECT_EQ(s.skctl, 0x13);
}

TEST(LegacySaveStatePokey, LoadsArchitecturalAndPrivateStateWithClamps) {
    TestHost host;
    Load(LoadFixture("full.bin"), host);

    FakePokey& pokey = host.pokeys[0];
    ASSERT_EQ(pokey.events, "LP");  // loaded once, from the private chunk, then post-load
    const QVSaveStatePokey& s = *pokey.loads[0];
    ExpectArchRegisters(s, 0);
    EXPECT_EQ(s.allpot, 0x5A);
    EXPECT_EQ(s.kbcode, 0x3F);
    EXPECT_EQ(s.skstat, 0);
    EXPECT_FALSE(s.stereo_pair);

    ASSERT_TRUE(s.internal_state);
    const QVSaveStatePokeyInternal& in = *s.internal_state;
    const uint32 timers[4] = {1, 256, 256, 17};  // 0 -> 1, 300 -> 256
    const uint32 borrows[4] = {1, 2, 3, 0};      // low two bits
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(in.timer_counters[i], timers[i]) << i;
        EXPECT_EQ(in.timer_borrow_counters[i], borrows[i]) << i;
    }
    EXPECT_EQ(in.clock15_offset, 7u);
    EXPECT_EQ(in.clock64_offset, 21u);
    EXPECT_EQ(in.poly9_offset, 600u % 511);
    EXPECT_EQ(in.poly17_offset, 0u);  // 131071
    EXPECT_EQ(in.polyoff_offset, 0x23456789u);
    EXPECT_EQ(in.renderer_poly4_offset, 20 % 15);
    EXPECT_EQ(in.renderer_poly5_offset, 40 % 31);
    EXPECT_EQ(in.renderer_poly9_offset, 0);  // 511
    EXPECT_EQ(in.renderer_poly17_offset, 4u);
    EXPECT_EQ(in.output_flip_flops, 0x15);  // bit 0 of 1, 0, 3, 2, FF, 0
    EXPECT_EQ(in.two_tone_reset_counters[0], 0u);

    // The POKEY handler left two bytes of its chunk unread; the next chunks are intact.
    std::vector<uint8> ram(16);
    for (int i = 0; i < 16; ++i)
        ram[i] = (uint8)i;
    EXPECT_EQ(host.ram, ram);
    EXPECT_STREQ(host.reference.c_str(), L"disk1.atr");
}

TEST(LegacySaveStatePokey, WithoutUsableVersionOnlyRegistersLoadAndChunksGoInOrder) {
    for (const char* name : {"stereo_no_version.bin", "stereo_other_version.bin"}) {
        SCOPED_TRACE(name);
        TestHost host;
        Load(LoadFixture(name), host);

        // The first "POKY" chunk goes to the first loader, the second to the second, the third
        // nowhere; the private list is ignored, so each POKEY loads from its registers.
        for (int i = 0; i < 2; ++i) {
            FakePokey& pokey = host.pokeys[i];
            ASSERT_EQ(pokey.events, "LP");
            const QVSaveStatePokey& s = *pokey.loads[0];
            ExpectArchRegisters(s, (uint8)i);
            EXPECT_FALSE(s.internal_state);
            EXPECT_EQ(s.allpot, 0);
        }
    }
}

// A stereo file whose implementation-specific list holds a chunk for the first POKEY only: the
// second is still loaded once, from its registers.
TEST(LegacySaveStatePokey, StereoFileWithOnePrivateChunkLoadsBothPokeys) {
    TestHost host;
    Load(LoadFixture("stereo_one_private.bin"), host);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        FakePokey& pokey = host.pokeys[i];
        ASSERT_EQ(pokey.events, "LP");
        ExpectArchRegisters(*pokey.loads[0], (uint8)i);
    }
    ASSERT_TRUE(host.pokeys[0].loads[0]->internal_state);
    EXPECT_EQ(host.pokeys[0].loads[0]->allpot, 0x5A);
    EXPECT_FALSE(host.pokeys[1].loads[0]->internal_state);
    EXPECT_EQ(host.pokeys[1].loads[0]->allpot, 0);
}

TEST(LegacySaveStatePokey, RejectsInvalidFiles) {
    for (const char* name : {"bad_header.bin", "list_before_machine.bin", "no_arch.bin", "truncated.bin",
                             "short_private.bin"}) {
        SCOPED_TRACE(name);
        TestHost host;
        EXPECT_THROW(Load(LoadFixture(name), host), QVInvalidSaveStateException);
    }

    TestHost host;
    EXPECT_THROW(Load({}, host), QVInvalidSaveStateException);
}

// Every prefix and every single-byte corruption of a good file either loads or throws the
// save-state exception; the sanitizer catches any read past the data.
TEST(LegacySaveStatePokey, TruncatedOrCorruptFilesNeverReadPastTheData) {
    const std::vector<uint8> file = LoadFixture("full.bin");
    ASSERT_GT(file.size(), 100u);

    size_t loaded = 0;
    for (size_t n = 0; n < file.size(); ++n) {
        TestHost host;
        try {
            Load(std::vector<uint8>(file.begin(), file.begin() + (ptrdiff_t)n), host);
            ++loaded;
        } catch (const QVInvalidSaveStateException&) {
        }
    }
    // A file cut less than 8 bytes after the end of the "ARCH", "REFS" or "QLVN" list still
    // holds whole chunks; the last one is followed by only five bytes.
    EXPECT_EQ(loaded, 8u + 8u + 5u);

    for (size_t i = 0; i < file.size(); ++i) {
        for (uint8 v : {(uint8)0x00, (uint8)0xFF, (uint8)(file[i] ^ 0x80)}) {
            std::vector<uint8> bad = file;
            bad[i] = v;
            TestHost host;
            try {
                Load(bad, host);
            } catch (const QVInvalidSaveStateException&) {
            }
        }
    }
}

TEST(LegacySaveStatePokey, LoaderStartsFromRecordDefaults) {
    // Only the end-of-load dispatches: registers at their defaults, irqst 0xFF.
    QVSaveStateReader reader(nullptr, 0);
    FakePokey pokey;
    QVPokeyEmulatorOldStateLoader loader(pokey);
    loader.BeginLoadState(reader);
    reader.DispatchChunk(kQVSaveStateSection_ResetPrivate, 0);
    reader.DispatchChunk(kQVSaveStateSection_End, 0);

    ASSERT_EQ(pokey.events, "LP");
    const QVSaveStatePokey& s = *pokey.loads[0];
    EXPECT_EQ(s.irqst, 0xFF);
    EXPECT_EQ(s.audctl, 0);
    EXPECT_FALSE(s.internal_state);
}

}  // namespace legacysavestate_test
