// Save states of ANTIC, GTIA and the renderer: a state saved in mid-line with writes pending
// goes on to the same rows, collisions and fingerprint in another machine, through the JSON
// document of the save-state package; records that are refused leave the chips as they were;
// the older chunked form from chunks built with python's struct; the fingerprint against an
// FNV-1a of the listed fields; GTIA's collision and latch packing, register snapshot and dump;
// ANTIC's trace output.
#include <support/testpaths.h>
#include "videotestmachine.h"

#include <base/stream.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/videosavestate.h>
#include <core/legacysavestate.h>
#include <core/savestatepackage.h>
#include <core/serializer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace video_savestate_test {

using namespace videotest;

namespace videosavestatetest {

// The package's JSON document of a record.
std::string Json(IQVSerializable& root) {
    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
    s->Serialize(out, root, L"test");
    return std::string((const char*)out.GetData(), (size_t)out.Length());
}

// A record through the package's JSON document and back.
template<class T>
kqrefptr<T> RoundTrip(IQVSerializable& root) {
    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
    s->Serialize(out, root, L"test");
    KQMemoryStream in(out.GetData(), (uint32)out.Length());
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* loaded = nullptr;
    d->Deserialize(in, &loaded);
    kqrefptr<T> r(static_cast<T*>(loaded));
    if (loaded)
        loaded->Release();
    return r;
}

template<class T>
std::vector<T> Vec(const kqfastvector<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

template<class T>
void Assign(kqfastvector<T>& v, const std::vector<T>& values) {
    v.assign(values.data(), values.size());
}

// A chip's SaveState as its record type.
template<class Record, class Chip>
kqrefptr<Record> SaveRecord(Chip& chip) {
    IQVObjectState* s = nullptr;
    chip.SaveState(&s);
    kqrefptr<Record> r(static_cast<Record*>(s));
    s->Release();
    return r;
}

kqrefptr<QVSaveStateAntic> SaveAntic(QVAnticEmulator& antic) {
    return SaveRecord<QVSaveStateAntic>(antic);
}

kqrefptr<QVSaveStateGtia> SaveGtia(QVGTIAEmulator& gtia) {
    return SaveRecord<QVSaveStateGtia>(gtia);
}

// A text screen with bitmap lines, players and missiles between colour clocks 90 and 202
// (sizes 0, 1 and 3), and a CPU that keeps writing colours, PRIOR, positions, sizes and
// HITCLR in mid-line.
void SetUpScene(Machine& m, ScriptCPU& cpu, uint32 seed) {
    std::mt19937 rng(seed);
    std::mt19937 ram(7);
    for (uint32 a = 0x4000; a < 0x5000; ++a)
        m.mRAM[a] = (uint8)ram();
    for (uint32 a = 0x8000; a < 0x8800; ++a)
        m.mRAM[a] = (uint8)ram();
    for (uint32 a = 0xE000; a < 0xE400; ++a)
        m.mRAM[a] = (uint8)ram();
    StartDisplayList(m, {0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x4F, 0x00, 0x44, 0x0F, 0x0F, 0x0F, 0x0F, 0x02, 0x02,
                         0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
                         0x02, 0x41, 0x00, 0x30},
                     0x2E);
    m.mAntic.WriteByte(0x09, 0xE0);
    m.mAntic.WriteByte(0x07, 0x80);
    m.Write(0xD01D, 0x03);
    static const uint8 kSizes[3] = {0, 1, 3};
    auto hpos = [&] { return (uint8)(90 + rng() % 60); };
    for (uint16 i = 0; i < 8; ++i)
        m.Write((uint16)(0xD000 + i), hpos());
    for (uint16 reg = 0xD012; reg <= 0xD01A; ++reg)
        m.Write(reg, (uint8)rng());

    for (int i = 0; i < 60000; ++i) {
        switch (rng() % 12) {
            case 0: cpu.Write(0xD01A, (uint8)rng()); break;
            case 1: cpu.Write((uint16)(0xD012 + rng() % 8), (uint8)rng()); break;
            case 2: cpu.Write(0xD01B, (uint8)(rng() & 0xEF)); break;
            case 3: cpu.Write((uint16)(0xD000 + rng() % 8), hpos()); break;
            case 4: cpu.Write((uint16)(0xD008 + rng() % 4), kSizes[rng() % 3]); break;
            case 5: cpu.Write(0xD00C, (uint8)(kSizes[rng() % 3] * 0x55)); break;
            case 6: cpu.Write(0xD01E, 0); break;
            default: cpu.Read(0x0000); break;
        }
    }
}

// A machine with the scene and its script.
struct Scene {
    explicit Scene(uint32 seed) {
        m.SetCPU(&cpu);
        SetUpScene(m, cpu, seed);
    }

    Machine m;
    ScriptCPU cpu;
};

// What must match between two machines: every row, the collision registers and ANTIC's
// fingerprint.
struct Snapshot {
    std::vector<uint8> mRows;
    std::vector<uint8> mCollisions;
    uint32 mFingerprint;

    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(Machine& m, uint32 firstRow) {
    Snapshot s;
    s.mRows.assign(m.Row(firstRow), m.Row(262));
    for (uint8 reg = 0; reg < 16; ++reg)
        s.mCollisions.push_back(m.mGTIA.ReadByte(reg));
    s.mFingerprint = m.mAntic.GetNetplayDeterminismFingerprint();
    return s;
}

uint32 Fnv1a(const std::vector<uint8>& bytes) {
    uint32 h = 2166136261u;
    for (uint8 b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

// The payloads of oldstatechunks.py by name.
std::map<std::string, std::vector<uint8>> OldChunks() {
    std::map<std::string, std::vector<uint8>> chunks;
    std::string script = QVTestSourceDir(__FILE__) + "/oldstatechunks.py";
    FILE* pipe = popen((std::string(QV_PYTHON3) + " '" + script + "'").c_str(), "r");
    if (!pipe)
        return chunks;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        return {};
    std::istringstream lines(text);
    std::string name, hex;
    while (lines >> name >> hex) {
        std::vector<uint8> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back((uint8)std::stoi(hex.substr(i, 2), nullptr, 16));
        chunks[name] = bytes;
    }
    return chunks;
}

// Feeds the chunks to the handlers the chips registered, as the legacy loader does: the
// architectural chunks, the private ones (or the reset of private state), then the end.
struct OldLoad {
    std::vector<uint8> mData;
    std::vector<std::pair<QVSaveStateSection, uint32>> mOrder;
    std::vector<uint32> mLengths;

    void Add(QVSaveStateSection section, const char (&id)[5], const std::vector<uint8>& payload) {
        mData.insert(mData.end(), payload.begin(), payload.end());
        mOrder.emplace_back(section, QVSaveStateChunkId(id));
        mLengths.push_back((uint32)payload.size());
    }

    void Run(QVAnticEmulator* antic, QVGTIAEmulator* gtia) {
        QVSaveStateReader reader(mData.data(), (uint32)mData.size());
        if (antic)
            antic->BeginLoadState(reader);
        if (gtia)
            gtia->BeginLoadState(reader);
        bool anyPrivate = false;
        for (size_t i = 0; i < mOrder.size(); ++i) {
            reader.OpenChunk(mLengths[i]);
            reader.DispatchChunk(mOrder[i].first, mOrder[i].second);
            reader.CloseChunk();
            anyPrivate |= mOrder[i].first == kQVSaveStateSection_Private;
        }
        if (!anyPrivate)
            reader.DispatchChunk(kQVSaveStateSection_ResetPrivate, 0);
        reader.DispatchChunk(kQVSaveStateSection_End, 0);
    }
};

struct RecordingTrace final : IQVAnticTraceOutput {
    void OnFrame(uint64 start, uint64 end) override { mFrames.emplace_back(start, end); }
    void OnModeLines(uint64 start, uint64 end, uint8 mode) override { mRuns.push_back({start, end, mode}); }

    struct Run {
        uint64 mStart, mEnd;
        uint8 mMode;
    };
    std::vector<std::pair<uint64, uint64>> mFrames;
    std::vector<Run> mRuns;
};

}  // namespace videosavestatetest

using namespace videosavestatetest;

TEST(VideoSaveStateTest, AStateSavedInMidLineGoesOnToTheSameFramesElsewhere) {
    Scene sceneA(11);
    Machine& a = sceneA.m;
    ScriptCPU& cpuA = sceneA.cpu;
    a.RunFrames(cpuA, 1);
    // The first row of a text mode line, in the middle of its screen fetches: the next seven
    // rows show the bytes fetched before and after the save.
    a.RunUntilAfter(cpuA, 93, 40);

    // Three writes in the next free cycles: COLBK and PRIOR reach the renderer a clock later,
    // PRIOR the merge two clocks later, HPOSP0 five clocks later; the state is saved right
    // after the last one, so all are pending.
    cpuA.mOps.push_front(ScriptCPU::Op{true, 0xD000, 120});
    cpuA.mOps.push_front(ScriptCPU::Op{true, 0xD01B, 0x41});
    cpuA.mOps.push_front(ScriptCPU::Op{true, 0xD01A, 0x36});
    const size_t target = cpuA.mOps.size() - 3;
    while (cpuA.mOps.size() > target)
        a.RunCycle(cpuA);
    ASSERT_EQ(a.mAntic.mY, 93u);

    kqrefptr<QVSaveStateGtia> gtiaState = RoundTrip<QVSaveStateGtia>(*SaveGtia(a.mGTIA));
    kqrefptr<QVSaveStateAntic> anticState = RoundTrip<QVSaveStateAntic>(*SaveAntic(a.mAntic));
    ASSERT_TRUE(gtiaState && gtiaState->internal_state && gtiaState->internal_state->renderer_state);
    ASSERT_TRUE(anticState && anticState->internal_state);
    // The merge caught up with the beam when saving: HPOSP0, written last, is still queued;
    // the renderer holds the line's colour and PRIOR writes until the line ends.
    EXPECT_GE(gtiaState->internal_state->register_changes.size(), 3u);
    EXPECT_GE(gtiaState->internal_state->renderer_state->internal_state.size(), 6u);
    const uint32 fingerprint = a.mAntic.GetNetplayDeterminismFingerprint();
    const uint32 x = a.mAntic.mX;

    // Another machine with other registers, at the same place of its first frame.
    Scene sceneB(99);
    Machine& b = sceneB.m;
    ScriptCPU& cpuB = sceneB.cpu;
    b.mAntic.WriteByte(0x09, 0xE2);
    b.mAntic.WriteByte(0x05, 0x03);
    b.RunUntilAfter(cpuB, 93, x);
    EXPECT_NE(b.mAntic.GetNetplayDeterminismFingerprint(), fingerprint);
    b.mAntic.LoadState(anticState.get());
    b.mGTIA.LoadState(gtiaState.get());
    cpuB.mOps = cpuA.mOps;
    EXPECT_EQ(b.mAntic.GetNetplayDeterminismFingerprint(), fingerprint);
    // Saving again gives the same records in both machines, but for the renderer's: the load
    // applied its pending changes, which only concern the row in progress (not shown).
    EXPECT_EQ(Json(*SaveAntic(b.mAntic)), Json(*SaveAntic(a.mAntic)));
    kqrefptr<QVSaveStateGtia> againA = SaveGtia(a.mGTIA), againB = SaveGtia(b.mGTIA);
    againA->internal_state->renderer_state = nullptr;
    againB->internal_state->renderer_state = nullptr;
    EXPECT_EQ(Json(*againB), Json(*againA));

    // The rest of the frame, then two whole frames.
    a.RunFrames(cpuA, 1);
    b.RunFrames(cpuB, 1);
    EXPECT_TRUE(Take(a, 94) == Take(b, 94));
    for (int frame = 0; frame < 2; ++frame) {
        a.RunFrames(cpuA, 1);
        b.RunFrames(cpuB, 1);
        const Snapshot sa = Take(a, 0), sb = Take(b, 0);
        EXPECT_EQ(sa.mFingerprint, sb.mFingerprint);
        EXPECT_EQ(sa.mCollisions, sb.mCollisions);
        EXPECT_EQ(Fnv1a(sa.mRows), Fnv1a(sb.mRows)) << frame;
    }
}

// ANTIC's line shortcuts: cycles 6 and 112 special only on lines with work there (VSCROL of
// cycle 6 then latched in cycle 7), the fetch window of cycle 1 kept from the line before. Random
// writes of the registers that decide that work (VSCROL in every cycle, cycle 6 included, DMACTL
// with and without player, missile and list DMA, NMIEN, HSCROL) on a display list with scrolled
// regions, horizontally scrolled lines whose rows end at VSCROL (cycle 112 fetches on wide
// playfields), DLIs, a jump and a JVB: the same rows, NMIs, CPU cycles and read values, and the
// same save states at random stops (some in cycles 5 to 7, some reloaded there) as without them.
// GTIA's request at the line end, and PMBASE moving the player and missile data between RAM and
// the register pages (read through the machine), reach the other shortcuts; colour writes and
// stops in cycles 10 to 16 reach cycle 10's work done late.
TEST(VideoSaveStateTest, AnticLineShortcutsMatchThePlainPath) {
    struct Outcome {
        std::vector<uint8> mRows;
        std::vector<Event> mEvents;
        std::vector<uint32> mDone;
        std::vector<std::string> mStates;
        bool operator==(const Outcome&) const = default;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto run = [round](bool skipping) {
            Outcome o;
            std::mt19937 rng(500 + round);
            Machine m;
            ScriptCPU cpu;
            m.SetCPU(&cpu);
            m.mAntic.SetLineShortcutsEnabled(skipping);
            // ANTIC reads its own fetches from plain pages in place, through the machine from
            // the register pages and from $D1xx and $D3xx (missiles below PMBASE $D0-$D3).
            QVCPUPageEntry anticPages[256];
            std::copy(std::begin(m.mCPUReadPageMap), std::end(m.mCPUReadPageMap), anticPages);
            anticPages[0xD1] = anticPages[0xD3] = QVCPUEmulatorMemory::kPageTagged;
            m.mAntic.SetOwnReadPageTable(anticPages);
            for (uint32 i = 0; i < 0x1000; ++i) {
                m.mRAM[0x4000 + i] = (uint8)rng();  // screen
                m.mRAM[0x8000 + i] = (uint8)rng();  // players and missiles
                m.mRAM[0xC800 + i] = (uint8)rng();  // and at the other PMBASE values
            }
            for (uint32 i = 0; i < 0x400; ++i)
                m.mRAM[0x2000 + i] = (uint8)rng();  // characters
            m.mAntic.WriteByte(0x07, 0x80);
            m.mAntic.WriteByte(0x09, 0x20);
            // Scrolled text lines with DLIs, a jump, then unscrolled lines and a scrolled,
            // horizontally scrolled mode 7 region before the JVB. Modes 8 and 9 after
            // horizontally scrolled lines take on the fetch clock that ran on past their end.
            m.Load(0x3020, {0x8F, 0x0F, 0x4D, 0x00, 0x41, 0x8A, 0x37, 0x37, 0x16, 0x96, 0x19, 0x82, 0x41, 0x00, 0x30});
            StartDisplayList(m, {0x70, 0xF0, 0x62, 0x00, 0x40, 0xA2, 0x22, 0x12, 0x92, 0x08, 0x02, 0x84, 0x24, 0x01, 0x20, 0x30},
                             (uint8)(round & 1 ? 0x3F : 0x23));
            m.Write(0xD01D, 0x03);
            // Players and missiles across the screen in colours of their own, so that their bytes
            // show.
            for (uint16 i = 0; i < 8; ++i)
                m.Write((uint16)(0xD000 + i), (uint8)(56 + 20 * i));
            for (uint16 i = 0; i < 4; ++i)
                m.Write((uint16)(0xD012 + i), (uint8)(0x36 + 0x22 * i));
            // Wide playfields: horizontally scrolled lines fetch up to cycle 113.
            static const uint8 kDMACTL[] = {0x22, 0x2E, 0x3F, 0x23, 0x27, 0x2F, 0x23, 0x24, 0x20, 0x21, 0x0E, 0x33, 0x00};
            static const uint8 kPMBASE[] = {0x80, 0x80, 0xC8, 0xD0, 0xD2, 0xD4};
            for (int op = 0; op < 40000; ++op) {
                if (op % 8000 == 7999) {
                    // A quiet frame with a wide, horizontally scrolled playfield whose fetches
                    // end at cycles 110 to 113.
                    cpu.Write(0xD400, 0x2F);
                    cpu.Write(0xD404, (uint8)(8 + rng() % 8));
                    for (int i = 0; i < 30000; ++i)
                        cpu.Read(0);
                }
                const uint32 kind = rng() % 16;
                if (kind < 3)
                    cpu.Write(0xD405, (uint8)rng());  // VSCROL
                else if (kind == 3)
                    cpu.Write(0xD400, kDMACTL[rng() % std::size(kDMACTL)]);
                else if (kind == 4)
                    cpu.Write(0xD40E, (uint8)(rng() & 0xC0));  // NMIEN
                else if (kind == 5)
                    cpu.Write(0xD404, (uint8)rng());  // HSCROL
                else if (kind == 6)
                    cpu.Read((uint16)(rng() & 1 ? 0xD40F : 0xD40B));  // NMIST, VCOUNT
                else if (kind == 7)
                    cpu.Write(0xD40F, 0);  // NMIRES
                else if (kind == 8 && rng() % 4 == 0)
                    // PMBASE: players and missiles in RAM, or some of them on the register pages.
                    cpu.Write(0xD407, kPMBASE[rng() % std::size(kPMBASE)]);
                else if (kind == 9 && rng() % 2 == 0)
                    cpu.Write((uint16)(0xD016 + rng() % 5), (uint8)rng());  // a colour: GTIA asks ANTIC
                else
                    cpu.Read(0);
            }
            for (int stop = 0; stop < 120; ++stop) {
                if (stop % 2 == 0)
                    // Some stops in cycles 10 to 16, where cycle 10's work may be owed.
                    m.RunUntilAfter(cpu, 9 + rng() % 230, stop % 8 == 2 ? 10 + rng() % 7 : 5 + rng() % 3);
                else
                    m.Run(cpu, rng() % 3000);
                kqrefptr<QVSaveStateAntic> state = SaveAntic(m.mAntic);
                o.mStates.push_back(Json(*state));
                if (stop % 4 == 0)
                    m.mAntic.LoadState(state.get());
            }
            m.RunFrames(cpu, 1);
            for (uint32 y = 8; y < 248; ++y)
                o.mRows.insert(o.mRows.end(), m.Row(y), m.Row(y) + Machine::kRowBytes);
            o.mEvents = m.mEvents;
            for (const ScriptCPU::Done& done : cpu.mDone) {
                o.mDone.push_back(done.mY * 114 + done.mX);
                o.mDone.push_back(done.mValue);
            }
            return o;
        };
        const Outcome plain = run(false);
        const Outcome skipping = run(true);
        ASSERT_GT(plain.mDone.size(), 20000u);
        EXPECT_GT(plain.mEvents.size(), 20u);
        EXPECT_TRUE(plain.mRows == skipping.mRows);
        EXPECT_TRUE(plain.mEvents == skipping.mEvents);
        EXPECT_TRUE(plain.mDone == skipping.mDone);
        EXPECT_EQ(plain.mStates, skipping.mStates);
    }
}

// The special cycles whose work a CPU stretch of the simulator may run across
// (GetLateSpecialCycles: the players' fetches of cycles 2-5, cycles 7, 8, 10 and 16) do the same
// work late, after the stretch's CPU cycles, as at their own cycle: spans from every cycle of a
// line's start over those cycles, on a display list with DLIs on rows that VSCROL ends, address
// bytes, wide and horizontally scrolled lines (fetches in cycles 10-15), DMACTL with and without
// player and missile DMA (the players, visible, then latch the display list's bytes off the
// bus), the players' bytes from pages of ANTIC's page table, plain or tagged by PMBASE, in both
// resolutions, and the vertical blank's start; a CPU that reads memory on every cycle it gets.
// The rows (along the way and of a last frame), NMIs (by the CPU cycles before them), CPU cycles
// and values and both chips' states agree with a run cycle by cycle, whether each late cycle's
// work runs in a call of its own or all those before a fetch in one (as the simulator's loop
// runs them, most often the players' cycles, 7, 8 and 16 from cycle 1).
TEST(VideoSaveStateTest, AnticLateSpecialCyclesMatchThePlainPath) {
    struct Outcome {
        std::vector<uint8> mRows;
        std::vector<Event> mEvents;
        std::vector<uint32> mDone;
        std::vector<uint32> mNMIs;
        std::vector<uint8> mNMIST;
        std::vector<std::string> mStates;
        bool operator==(const Outcome&) const = default;
    };
    uint32 spans = 0;
    uint32 lateCycles[32] = {};
    uint32 lateFetches = 0;
    uint32 wholeLineStarts = 0;
    enum class Late { kNone, kEach, kTogether };
    auto run = [&](Late mode) {
        const bool late = mode != Late::kNone;
        Outcome o;
        std::mt19937 rng(77);
        std::mt19937 spanRng(78);
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        for (uint32 i = 0; i < 0x1000; ++i)
            m.mRAM[0x4000 + i] = (uint8)rng();
        for (uint32 i = 0; i < 0x400; ++i)
            m.mRAM[0x2000 + i] = (uint8)rng();
        // The players' and missiles' bytes at PMBASE $80 (and $88) from pages of ANTIC's own table,
        // plain but for $8E (PMBASE $88 in single-line resolution, the third player's page) and
        // $D1-$D3 (PMBASE $D0). The tagged pages keep their memory (read in place, one byte off).
        for (uint32 i = 0; i < 0x1000; ++i)
            m.mRAM[0x8000 + i] = (uint8)rng();
        QVCPUPageEntry anticPages[256];
        std::copy(std::begin(m.mCPUReadPageMap), std::end(m.mCPUReadPageMap), anticPages);
        for (const uint32 page : {0x8Eu, 0xD1u, 0xD2u, 0xD3u})
            anticPages[page] |= QVCPUEmulatorMemory::kPageTagged;
        m.mAntic.SetOwnReadPageTable(anticPages);
        m.mAntic.WriteByte(0x07, 0x80);
        m.mAntic.WriteByte(0x09, 0x20);
        m.mAntic.WriteByte(0x0E, 0xC0);
        StartDisplayList(m, {0x70, 0xC2, 0x00, 0x40, 0x82, 0xA2, 0x22, 0x92, 0x08, 0x8A, 0x84, 0x24, 0xB2, 0x4F,
                             0x00, 0x40, 0x8F, 0x41, 0x00, 0x30},
                         0x22);
        m.Write(0xD01D, 0x03);
        for (uint16 i = 0; i < 4; ++i) {
            m.Write((uint16)(0xD000 + i), (uint8)(64 + 24 * i));
            m.Write((uint16)(0xD012 + i), (uint8)(0x36 + 0x22 * i));
        }
        static const uint8 kDMACTL[] = {0x22, 0x21, 0x23, 0x2E, 0x3F, 0x2D, 0x26, 0x20, 0x3E, 0x2E};
        static const uint8 kPMBASE[] = {0x80, 0x80, 0x88, 0xD0};
        for (int op = 0; op < 2500; ++op) {
            const uint32 kind = rng() % 9;
            if (kind == 0)
                m.mAntic.WriteByte(0x00, kDMACTL[rng() % std::size(kDMACTL)]);
            else if (kind == 8)
                m.mAntic.WriteByte(0x07, kPMBASE[rng() % std::size(kPMBASE)]);
            else if (kind == 1)
                m.mAntic.WriteByte(0x05, (uint8)rng());  // VSCROL
            else if (kind == 2)
                m.mAntic.WriteByte(0x04, (uint8)rng());  // HSCROL
            else if (kind == 3)
                m.mAntic.WriteByte(0x0E, (uint8)(rng() & 0xC0));  // NMIEN
            // The CPU reads the screen and the font: a new byte on the bus on most cycles.
            while (cpu.mOps.size() < 300)
                cpu.Read((uint16)(0x2000 + rng() % 0x3000));
            uint32 cycles = 1 + rng() % 400;
            while (cycles) {
                const QVAnticEmulator& a = m.mAntic;
                const uint32 x = a.mX;
                uint32 lateNow = 0;
                if (late && x < 16 && !a.mWSyncActive && spanRng() % 4)
                    lateNow = a.GetLateSpecialCycles() & (uint32)a.mStretchQuietCycles &
                              (uint32)a.mStretchStops & ~((2u << x) - 1);
                if (!lateNow) {
                    m.RunCycle(cpu);
                    --cycles;
                    continue;
                }
                // The span runs up to the first other stop, the next event's cycle or the ops' end.
                const uint64 stops = (uint64)(a.mStretchStops & ~(QVAnticCycleMask)lateNow);
                uint32 end = x;
                const uint32 limit = std::min<uint32>({cycles, m.mScheduler.GetTicksToNextEvent() - 1,
                                                       (uint32)(1 + spanRng() % 40)});
                while (end - x < limit && !((stops >> (end + 1)) & 1))
                    ++end;
                lateNow &= (end < 31 ? (2u << end) : 0u) - 1;
                if (!lateNow) {
                    m.RunCycle(cpu);
                    --cycles;
                    continue;
                }
                lateFetches += (uint32)__builtin_popcount(lateNow & a.GetLateHeldCycles());
                const uint32 kPlayersAnd7To16 = 0x3Cu | 1u << 7 | 1u << 8 | 1u << 16;
                wholeLineStarts += mode == Late::kTogether && x == 1 && lateNow == kPlayersAnd7To16 &&
                                   a.GetLateHeldCycles();
                m.RunLateSpan(cpu, end, lateNow, mode == Late::kTogether);
                cycles -= end - x;
                ++spans;
                for (uint32 c = 0; c < 32; ++c)
                    lateCycles[c] += (lateNow >> c) & 1;
            }
            // The DLIs' status, also of rows whose DLI NMIEN keeps back.
            o.mNMIST.push_back(m.mAntic.ReadByte(0x0F));
            if (op % 100 == 99) {
                // Both chips, and the rows rendered so far (what GTIA took from the late work).
                o.mStates.push_back(Json(*SaveAntic(m.mAntic)));
                o.mStates.push_back(Json(*SaveGtia(m.mGTIA)));
                for (uint32 y = 8; y < 248; ++y)
                    o.mRows.insert(o.mRows.end(), m.Row(y), m.Row(y) + Machine::kRowBytes);
            }
        }
        m.RunFrames(cpu, 1);
        for (uint32 y = 8; y < 248; ++y)
            o.mRows.insert(o.mRows.end(), m.Row(y), m.Row(y) + Machine::kRowBytes);
        o.mEvents = m.mEvents;
        for (const ScriptCPU::Done& done : cpu.mDone) {
            o.mDone.push_back(done.mY * 114 + done.mX);
            o.mDone.push_back(done.mValue);
        }
        o.mNMIs = cpu.mNMIs;
        return o;
    };
    const Outcome plain = run(Late::kNone);
    EXPECT_GT(plain.mNMIs.size(), 20u);
    for (const Late mode : {Late::kEach, Late::kTogether}) {
        SCOPED_TRACE(mode == Late::kEach ? "one call each" : "together");
        spans = 0;
        std::fill(std::begin(lateCycles), std::end(lateCycles), 0u);
        lateFetches = 0;
        const Outcome late = run(mode);
        EXPECT_GT(spans, 1000u);
        for (const uint32 c : {2u, 3u, 4u, 5u, 7u, 8u, 10u, 16u})
            EXPECT_GT(lateCycles[c], 50u) << c;
        EXPECT_GT(lateFetches, 200u);
        EXPECT_TRUE(plain.mRows == late.mRows);
        EXPECT_TRUE(plain.mEvents == late.mEvents);
        EXPECT_TRUE(plain.mDone == late.mDone);
        EXPECT_EQ(plain.mNMIs, late.mNMIs);
        EXPECT_TRUE(plain.mNMIST == late.mNMIST);
        EXPECT_EQ(plain.mStates, late.mStates);
    }
    EXPECT_GT(wholeLineStarts, 50u);
}

// Random bytes in the 4 KB screen block at $4000 and the font at $2000, which CHBASE selects.
void FillScreenAndFont(Machine& m, std::mt19937& rng) {
    for (uint32 i = 0; i < 0x1000; ++i)
        m.mRAM[0x4000 + i] = (uint8)rng();
    for (uint32 i = 0; i < 0x400; ++i)
        m.mRAM[0x2000 + i] = (uint8)rng();
    m.mAntic.WriteByte(0x09, 0x20);
}

// The machine on the scripted CPU with its line shortcuts on or off, screen and font random from
// seed, one frame into the display list.
void StartShortcutRun(Machine& m, ScriptCPU& cpu, bool shortcuts, uint32 seed, std::initializer_list<uint8> dl,
                      uint8 dmactl) {
    std::mt19937 rng(seed);
    m.SetCPU(&cpu);
    m.mAntic.SetLineShortcutsEnabled(shortcuts);
    FillScreenAndFont(m, rng);
    StartDisplayList(m, dl, dmactl);
    m.RunFrames(cpu, 1);
}

// run(shortcuts) answers the rows and ANTIC's saved states of a run with its line shortcuts off
// or on: both runs' rows and states agree.
template<class Run>
void ExpectShortcutRunsAgree(const Run& run) {
    const auto plain = run(false);
    const auto shortcuts = run(true);
    EXPECT_TRUE(plain.first == shortcuts.first);
    ASSERT_EQ(plain.second.size(), shortcuts.second.size());
    for (size_t i = 0; i < plain.second.size(); ++i)
        ASSERT_TRUE(plain.second[i] == shortcuts.second[i]) << "state " << i;
}

// The line end's carry of the fetch clock (its common case a line shortcut): lines of modes 2,
// D, A, F and 4 scrolled horizontally by every HSCROL on narrow, normal and wide playfields,
// each followed by modes 8 and 9, which take on a fetch clock that ran on past cycle 108. The
// rows and ANTIC's state after cycle 2 of every line of the mode lines agree with the plain path.
TEST(VideoSaveStateTest, AnticCarriedFetchClockMatchesThePlainPath) {
    auto run = [](bool shortcuts) {
        std::pair<std::vector<uint8>, std::vector<std::string>> o;
        Machine m;
        ScriptCPU cpu;
        StartShortcutRun(m, cpu, shortcuts, 7,
                         {0x70, 0x52, 0x00, 0x40, 0x08, 0x19, 0x1D, 0x08, 0x1A, 0x09, 0x1F, 0x18, 0x14, 0x08, 0x41,
                          0x00, 0x30},
                         0x21);
        for (const uint8 dmactl : {0x21, 0x22, 0x23}) {
            for (uint8 hscrol = 0; hscrol < 16; ++hscrol) {
                m.mAntic.WriteByte(0x00, dmactl);
                m.mAntic.WriteByte(0x04, hscrol);
                for (uint32 y = 8; y < 90; ++y) {
                    m.RunUntilAfter(cpu, y, 2);
                    o.second.push_back(Json(*SaveAntic(m.mAntic)));
                }
                m.RunFrames(cpu, 1);
                for (uint32 y = 8; y < 90; ++y)
                    o.first.insert(o.first.end(), m.Row(y), m.Row(y) + Machine::kRowBytes);
            }
        }
        return o;
    };
    ExpectShortcutRunsAgree(run);
}

// The line end's hand-off (its common cases a line shortcut): mode 2 lines plain, scrolled
// horizontally by every HSCROL (odd ones delay the playfield by a colour clock) and vertically
// into the descender rows 8 and 9, inverse and blank characters by CHACTL, then modes 4, D, E
// and F, on narrow, normal and wide playfields, with the width changed or the playfield turned
// off in mid-line on some lines and colour writes in mid-line on others (GTIA takes the
// playfield up to there first), in colours that show the hires pixels. The rows and ANTIC's
// state after cycle 2 of every line agree with the plain path.
TEST(VideoSaveStateTest, AnticLineEndHandOffMatchesThePlainPath) {
    auto run = [](bool shortcuts) {
        std::pair<std::vector<uint8>, std::vector<std::string>> o;
        std::mt19937 rng(11);
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        m.mAntic.SetLineShortcutsEnabled(shortcuts);
        FillScreenAndFont(m, rng);
        m.Write(0xD016, 0x36);
        m.Write(0xD017, 0x0C);
        m.Write(0xD018, 0x94);
        m.Write(0xD01A, 0x02);
        StartDisplayList(m, {0x70, 0x42, 0x00, 0x40, 0x02, 0x12, 0x12, 0x22, 0x22, 0x02, 0x32, 0x02, 0x04, 0x1D, 0x0E,
                             0x1F, 0x41, 0x00, 0x30},
                         0x22);
        m.RunFrames(cpu, 1);
        for (const uint8 dmactl : {0x21, 0x22, 0x23}) {
            for (uint8 k = 0; k < 16; ++k) {
                m.mAntic.WriteByte(0x00, dmactl);
                m.mAntic.WriteByte(0x04, k);
                m.mAntic.WriteByte(0x05, (uint8)((5 * k) & 15));
                m.mAntic.WriteByte(0x01, (uint8)(k & 7));
                for (uint32 y = 8; y < 120; ++y) {
                    m.RunUntilAfter(cpu, y, 2);
                    o.second.push_back(Json(*SaveAntic(m.mAntic)));
                    // A colour write, for which GTIA takes the playfield up to its cycle first.
                    if (y % 3 == 1) {
                        m.RunUntilAfter(cpu, y, 30 + (7 * y + 13 * k) % 84);
                        m.Write(0xD016, (uint8)(0x36 + 16 * (y & 7)));
                    }
                    // Some lines change the width, or turn the playfield off, from cycle 20 + 5k
                    // to cycle 113.
                    if (y % 10 == 5) {
                        m.RunUntilAfter(cpu, y, 20 + 5 * k);
                        m.mAntic.WriteByte(0x00, (uint8)(0x20 | ((dmactl + 1 + k) % 4)));
                        m.RunUntilAfter(cpu, y, 113);
                        m.mAntic.WriteByte(0x00, dmactl);
                    }
                }
                m.RunFrames(cpu, 1);
                for (uint32 y = 8; y < 120; ++y)
                    o.first.insert(o.first.end(), m.Row(y), m.Row(y) + Machine::kRowBytes);
            }
        }
        return o;
    };
    ExpectShortcutRunsAgree(run);
}

// Cycle 112's enable of the next mode line's fetches on a mode line's last row and on blank
// lines, owed to the line end where cycles 112 and 113 hold no fetch either way (its common case a
// line shortcut): without playfield DMA and with narrow and normal fetch windows, whose ends the
// horizontal scroll moves past cycle 108 or not, a DMACTL write in cycle 112 or 113 that opens a
// wide window, horizontally scrolled by every HSCROL on character and bitmap lines, which the
// early fetches then fall in, or none; saved states in those cycles, some after the write, some
// loaded again there, and in the next line's cycle 0 (before cycle 1 takes the enabled pattern).
// The rows and ANTIC's states agree with the plain path.
TEST(VideoSaveStateTest, AnticOwedFetchEnableMatchesThePlainPath) {
    auto run = [](bool shortcuts) {
        std::pair<std::vector<uint8>, std::vector<std::string>> o;
        Machine m;
        ScriptCPU cpu;
        StartShortcutRun(m, cpu, shortcuts, 13,
                         {0x70, 0x52, 0x00, 0x40, 0x12, 0x12, 0x30, 0x14, 0x12, 0x10, 0x12, 0x1E, 0x1E, 0x1D, 0x1A,
                          0x02, 0x0D, 0x04, 0x41, 0x00, 0x30},
                         0x20);
        for (const uint8 dmactl : {0x20, 0x21, 0x22}) {
            m.mAntic.WriteByte(0x00, dmactl);
            for (uint8 hscrol = 0; hscrol < 16; ++hscrol) {
                m.mAntic.WriteByte(0x04, hscrol);
                for (uint32 y = 8; y < 100; ++y) {
                    const uint32 x = 112 + (y + hscrol) % 2;
                    m.RunUntilAfter(cpu, y, x);
                    if ((y + hscrol) % 3 != 0) {
                        m.mAntic.WriteByte(0x00, 0x23);
                        if (y % 2)
                            o.second.push_back(Json(*SaveAntic(m.mAntic)));
                        m.RunUntilAfter(cpu, y + 1, 2);
                        m.mAntic.WriteByte(0x00, dmactl);
                    } else {
                        kqrefptr<QVSaveStateAntic> state = SaveAntic(m.mAntic);
                        o.second.push_back(Json(*state));
                        if (y % 2)
                            m.mAntic.LoadState(state.get());
                        if (y % 4 == 0) {
                            m.RunUntilAfter(cpu, y + 1, 0);
                            state = SaveAntic(m.mAntic);
                            o.second.push_back(Json(*state));
                            if (y % 8 == 0)
                                m.mAntic.LoadState(state.get());
                        }
                    }
                }
                m.RunFrames(cpu, 1);
                for (uint32 y = 8; y < 100; ++y)
                    o.first.insert(o.first.end(), m.Row(y), m.Row(y) + Machine::kRowBytes);
            }
        }
        return o;
    };
    ExpectShortcutRunsAgree(run);
}

// GTIA's record of each line's colours at its end (COLPM0-3, COLPF0-3, COLBK of lines 8-247)
// against the colours the script wrote: writes in mid-line on random lines (some writing the
// value already there), a frame without writes, a cold reset and a state load that moves the
// beam back, the record read now and then in mid-frame, after line 248 and in the blank lines.
TEST(VideoSaveStateTest, GtiaLineColoursAreTheColoursAtEachLinesEnd) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    std::mt19937 rng(11);
    uint8 colours[9] = {};
    uint8 expected[240][9];
    bool ended[240] = {};
    auto write = [&](uint8 reg, uint8 value) {
        cpu.Write((uint16)(0xD012 + reg), value);
        colours[reg] = value & 0xFE;
    };
    for (uint8 reg = 0; reg < 9; ++reg)
        write(reg, (uint8)(0x10 * reg + 6));
    auto check = [&](const char* where) {
        for (uint32 i = 0; i < 240; ++i) {
            const uint8* row = m.mGTIA.GetLineColors(i + 8);
            ASSERT_NE(row, nullptr);
            if (ended[i]) {
                ASSERT_EQ(std::vector<uint8>(row, row + 9), std::vector<uint8>(expected[i], expected[i] + 9))
                    << where << ", frame " << m.mAntic.mFrame << ", line " << i + 8;
            }
        }
        EXPECT_EQ(m.mGTIA.GetLineColors(7), nullptr);
        EXPECT_EQ(m.mGTIA.GetLineColors(248), nullptr);
    };

    kqrefptr<QVSaveStateAntic> anticState;
    kqrefptr<QVSaveStateGtia> gtiaState;
    uint8 savedColours[9] = {};
    bool loaded = false;
    const uint32 lines = m.mAntic.mScanlinesPerFrame;
    for (uint32 frame = 0; frame < 6; ++frame) {
        for (uint32 y = 0; y < lines; ++y) {
            m.RunUntilAfter(cpu, y, 10);
            if (frame == 1 && y == 60) {
                anticState = SaveAntic(m.mAntic);
                gtiaState = SaveGtia(m.mGTIA);
                memcpy(savedColours, colours, sizeof colours);
            }
            if (frame == 5 && y == 180 && !loaded) {
                loaded = true;
                // Back to the start of line 60 of frame 1 (before GTIA's line start; the lines
                // up to 179 of this frame keep their ends).
                m.mAntic.LoadState(anticState.get());
                m.mGTIA.LoadState(gtiaState.get());
                memcpy(colours, savedColours, sizeof colours);
                y = 60;
            }
            m.RunUntilAfter(cpu, y, 30);
            if (frame == 4 && y == 150) {
                m.mGTIA.ColdReset();
                memset(colours, 0, sizeof colours);
            }
            // Frame 2 writes nothing; the others write on about one line in six, and in runs.
            if (frame != 2 && (rng() % 6 == 0 || (y >= 100 && y < 110))) {
                const uint8 reg = (uint8)(rng() % 9);
                write(reg, rng() % 3 == 0 ? colours[reg] : (uint8)rng());
                if (rng() % 2)
                    write((uint8)(rng() % 9), (uint8)rng());
            }
            m.RunUntilAfter(cpu, y, 90);
            ASSERT_TRUE(cpu.mOps.empty());
            // Past the line's end.
            m.RunUntilAfter(cpu, y + 1 < lines ? y + 1 : 0, 5);
            if (y - 8 < 240) {
                memcpy(expected[y - 8], colours, sizeof colours);
                ended[y - 8] = true;
            }
            if (y == 100 + 30 * frame || y == 250 || (frame == 3 && y == 3))
                check("in the frame");
        }
    }
    check("at the end");
}

TEST(VideoSaveStateTest, TheFingerprintIsFnv1aOfTheListedFields) {
    EXPECT_EQ(Fnv1a({'a'}), 0xE40C292Cu);

    Scene sceneM(3);
    Machine& m = sceneM.m;
    ScriptCPU& cpu = sceneM.cpu;
    m.RunUntilAfter(cpu, 57, 33);
    const QVAnticEmulator& antic = m.mAntic;
    QVAnticRegisterState regs;
    antic.GetRegisterState(regs);
    std::vector<uint8> bytes;
    auto word = [&](uint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8)(v >> (8 * i)));
    };
    word(antic.mX);
    word(antic.mY);
    word(114 * 57 + 33);
    for (uint8 v : {regs.mDMACTL, regs.mCHACTL, regs.mHSCROL, regs.mVSCROL, regs.mPMBASE, regs.mCHBASE, regs.mNMIEN,
                    antic.GetNMIST()})
        bytes.push_back(v);
    word(regs.mDLIST);
    bytes.push_back(antic.GetDLControl());
    word(antic.GetRowCounter());
    ASSERT_EQ(bytes.size(), 29u);
    EXPECT_EQ(antic.GetNetplayDeterminismFingerprint(), Fnv1a(bytes));
}

TEST(VideoSaveStateTest, RefusedRecordsLeaveTheChipsAsTheyWere) {
    // Change arrays of GTIA's internal record: whole triples, positions -16..244, bytes.
    struct Case {
        std::vector<uint16> changes;
        bool ok;
    };
    const Case cases[] = {
        {{230, 0x00, 99, 231, 0x1E, 0}, true},
        {{(uint16)-16, 0x1B, 0x40, 244, 0x00, 255}, true},
        {{230, 0x00, 99, 231}, false},
        {{245, 0x00, 1}, false},
        {{(uint16)-17, 0x00, 1}, false},
        {{10, 256, 1}, false},
        {{10, 1, 256}, false},
    };
    for (const Case& c : cases) {
        kqrefptr<QVSaveStateGtiaInternal> in(new QVSaveStateGtiaInternal);
        Assign(in->register_changes, c.changes);
        if (c.ok) {
            kqrefptr<QVSaveStateGtiaInternal> back = RoundTrip<QVSaveStateGtiaInternal>(*in);
            ASSERT_TRUE(back);
            EXPECT_EQ(Vec(back->register_changes), c.changes);
        } else {
            EXPECT_THROW(RoundTrip<QVSaveStateGtiaInternal>(*in), QVInvalidSaveStateException) << c.changes[0];
        }
    }
    kqrefptr<QVSaveStateAnticInternal> queue(new QVSaveStateAnticInternal);
    Assign(queue->register_updates, {2, 9, 0xE0, 5});
    EXPECT_THROW(RoundTrip<QVSaveStateAnticInternal>(*queue), QVInvalidSaveStateException);

    // Values that index tables and buffers: nothing changes when one is out of range.
    Scene sceneM(5);
    Machine& m = sceneM.m;
    ScriptCPU& cpu = sceneM.cpu;
    m.RunUntilAfter(cpu, 120, 50);
    const uint32 fingerprint = m.mAntic.GetNetplayDeterminismFingerprint();
    const std::string dump = CaptureConsole([&] { m.mAntic.DumpStatus(); });
    using Edit = void (*)(QVSaveStateAnticInternal&);
    const Edit edits[] = {
        [](QVSaveStateAnticInternal& s) { s.pf_dma_vend = 122; },
        [](QVSaveStateAnticInternal& s) { s.pf_display_end = 121; },
        [](QVSaveStateAnticInternal& s) { s.pf_decode_offset = 128; },
        [](QVSaveStateAnticInternal& s) { s.pf_fetch_width = 4; },
        [](QVSaveStateAnticInternal& s) { s.pf_hscroll_dma_offset = -1; },
        [](QVSaveStateAnticInternal& s) { s.wsync_pending = 3; },
        [](QVSaveStateAnticInternal& s) { s.pf_row_dma_ptr_base = 0x4010; },
        [](QVSaveStateAnticInternal& s) { Assign(s.register_updates, {1, 256, 0}); },
    };
    for (Edit edit : edits) {
        kqrefptr<QVSaveStateAntic> s = SaveAntic(m.mAntic);
        s->x = 3;
        edit(*s->internal_state);
        EXPECT_THROW(m.mAntic.LoadState(s.get()), QVInvalidSaveStateException);
        EXPECT_EQ(m.mAntic.GetNetplayDeterminismFingerprint(), fingerprint);
        EXPECT_EQ(CaptureConsole([&] { m.mAntic.DumpStatus(); }), dump);
    }
    kqrefptr<QVSaveStateGtia> g = SaveGtia(m.mGTIA);
    g->sizepn[2] = 4;
    g->colbk = 0x44;
    QVGTIARegisterState before, after;
    m.mGTIA.GetRegisterState(before);
    EXPECT_THROW(m.mGTIA.LoadState(g.get()), QVInvalidSaveStateException);
    m.mGTIA.GetRegisterState(after);
    EXPECT_EQ(0, memcmp(before.mReg, after.mReg, 32));

    // A record of the other chip's type.
    EXPECT_THROW(m.mGTIA.LoadState(SaveAntic(m.mAntic).get()), QVSerializationCastException);
    EXPECT_THROW(m.mAntic.LoadState(SaveGtia(m.mGTIA).get()), QVSerializationCastException);
}

TEST(VideoSaveStateTest, NullLoadsZeroedChips) {
    Scene sceneM(8);
    Machine& m = sceneM.m;
    ScriptCPU& cpu = sceneM.cpu;
    m.RunFrames(cpu, 1);
    m.mAntic.LoadState(nullptr);
    m.mGTIA.LoadState(nullptr);
    QVAnticRegisterState a;
    m.mAntic.GetRegisterState(a);
    EXPECT_EQ(a.mDMACTL | a.mCHACTL | a.mDLIST | a.mHSCROL | a.mVSCROL | a.mPMBASE | a.mCHBASE | a.mNMIEN, 0);
    EXPECT_EQ(m.mAntic.GetNMIST(), 0x1F);
    QVGTIARegisterState g;
    m.mGTIA.GetRegisterState(g);
    for (int r = 0; r < 32; ++r) {
        if (r != 0x1E) {
            EXPECT_EQ(g.mReg[r], 0) << r;
        }
    }
    for (uint8 reg = 0; reg < 16; ++reg)
        EXPECT_EQ(m.mGTIA.ReadByte(reg), 0) << (int)reg;
    EXPECT_TRUE(SaveGtia(m.mGTIA)->internal_state->register_changes.empty());
}

// Collisions that no read has seen yet are in the state: P0 and P1 meet on every line.
TEST(VideoSaveStateTest, GtiaSavesCollisionsNotReadYet) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.Write(0xD000, 100);
    m.Write(0xD001, 104);
    m.Write(0xD00D, 0xFF);
    m.Write(0xD00E, 0xFF);
    m.Write(0xD01E, 0);
    m.RunUntilAfter(cpu, 60, 0);
    kqrefptr<QVSaveStateGtia> s = SaveGtia(m.mGTIA);
    EXPECT_EQ(std::vector<uint8>(s->pnpl, s->pnpl + 4), (std::vector<uint8>{2, 1, 0, 0}));
    EXPECT_EQ(m.mGTIA.ReadByte(0x0C), 0x02);

    // A load replaces them, those not read yet as well.
    m.RunUntilAfter(cpu, 70, 0);
    memset(s->pnpl, 0, 4);
    m.mGTIA.LoadState(s.get());
    EXPECT_EQ(m.mGTIA.ReadByte(0x0C), 0x00);
}

// Loaded missile latches take the next missile DMA byte, also one equal to the latches the
// machine had before the load.
TEST(VideoSaveStateTest, GtiaLoadedMissileLatchesTakeTheNextDMAByte) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.RunUntilAfter(cpu, 20, 10);
    kqrefptr<QVSaveStateGtia> s = SaveGtia(m.mGTIA);
    EXPECT_EQ(s->grafm, 0x00);
    s->grafm = 0xFF;
    m.mGTIA.LoadState(RoundTrip<QVSaveStateGtia>(*s).get());
    QVGTIARegisterState regs;
    m.mGTIA.GetRegisterState(regs);
    EXPECT_EQ(regs.mReg[0x11], 0xFF);
    // A write through the change queue, then missile DMA from the zeroed memory at PMBASE $8000.
    m.Write(0xD01E, 0);
    m.RunUntilAfter(cpu, 30, 10);
    m.Write(0xD01D, 0x01);
    m.mAntic.WriteByte(0x07, 0x80);
    m.mAntic.WriteByte(0x00, 0x04);
    m.RunUntilAfter(cpu, 80, 20);
    m.mGTIA.GetRegisterState(regs);
    EXPECT_EQ(regs.mReg[0x11], 0x00);
}

TEST(VideoSaveStateTest, GtiaPacksLatchesAndCollisions) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    // Missile latches GRAFM $1B: missile 0 = 3, 1 = 2, 2 = 1, 3 = 0.
    m.Write(0xD011, 0x1B);
    m.RunUntilAfter(cpu, 20, 10);
    kqrefptr<QVSaveStateGtia> s = SaveGtia(m.mGTIA);
    EXPECT_EQ(s->grafm, 0x1B);

    // Collisions P1-P0 and P3-P2: "pnpl" is {2, 1, 8, 4} and the reads come back the same.
    for (uint8* field : {s->pnpf, s->mnpf, s->pnpl, s->mnpl})
        memset(field, 0, 4);
    s->pnpf[0] = 1;
    s->pnpl[0] = 2;
    s->pnpl[1] = 1;
    s->pnpl[2] = 8;
    s->pnpl[3] = 4;
    s->mnpf[2] = 4;
    s->mnpl[2] = 9;
    Machine n;
    ScriptCPU cpuN;
    n.SetCPU(&cpuN);
    n.mGTIA.LoadState(RoundTrip<QVSaveStateGtia>(*s).get());
    const uint8 want[16] = {0, 0, 4, 0, 1, 0, 0, 0, 0, 0, 9, 0, 2, 1, 8, 4};
    for (uint8 reg = 0; reg < 16; ++reg)
        EXPECT_EQ(n.mGTIA.ReadByte(reg), want[reg]) << (int)reg;
    kqrefptr<QVSaveStateGtia> again = SaveGtia(n.mGTIA);
    EXPECT_EQ(std::vector<uint8>(again->pnpl, again->pnpl + 4), (std::vector<uint8>{2, 1, 8, 4}));
    EXPECT_EQ(again->grafm, 0x1B);
    QVGTIARegisterState regs;
    n.mGTIA.GetRegisterState(regs);
    EXPECT_EQ(regs.mReg[0x11], 0x1B);

    // The snapshot shows GRAFM as loaded by missile DMA, not as the CPU last wrote it.
    m.Write(0xD01D, 0x01);
    m.mAntic.WriteByte(0x07, 0x80);
    m.mAntic.WriteByte(0x00, 0x04);
    m.mRAM[0x8180 + 39] = 0xE4;  // two-line resolution: lines 78-81 read $8180 + 39 and + 40
    m.mRAM[0x8180 + 40] = 0xE4;
    m.RunUntilAfter(cpu, 80, 20);
    m.mGTIA.GetRegisterState(regs);
    EXPECT_EQ(regs.mReg[0x11], 0xE4);
    EXPECT_EQ(m.mGTIA.ReadBackWriteRegister(0x11), 0x1B);
}

TEST(VideoSaveStateTest, GtiaDumpStatus) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.Write(0xD000, 0x40);
    m.Write(0xD008, 0x01);
    m.Write(0xD00D, 0xAA);
    m.Write(0xD012, 0x36);
    m.Write(0xD019, 0x88);
    m.Write(0xD01B, 0x94);
    m.Write(0xD01D, 0x07);
    m.Write(0xD01F, 0x08);
    m.Write(0xD011, 0x40);
    m.RunUntilAfter(cpu, 20, 10);
    kqrefptr<QVSaveStateGtia> s = SaveGtia(m.mGTIA);
    for (uint8* field : {s->pnpf, s->mnpf, s->pnpl, s->mnpl})
        memset(field, 0, 4);
    s->pnpf[1] = 0x5;
    s->pnpl[1] = 0x1;
    s->pnpl[0] = 0x2;
    m.mGTIA.LoadState(s.get());
    const std::string text = CaptureConsole([&] { m.mGTIA.DumpStatus(); });
    EXPECT_EQ(text,
              "Player  0: color = 36, pos = 40, size=1, data = AA\n"
              "Player  1: color = 00, pos = 00, size=0, data = 00\n"
              "Player  2: color = 00, pos = 00, size=0, data = 00\n"
              "Player  3: color = 00, pos = 00, size=0, data = 00\n"
              "Missile 0: color = 88, pos = 00, size=0, data = 00\n"
              "Missile 1: color = 88, pos = 00, size=0, data = 00\n"
              "Missile 2: color = 88, pos = 00, size=0, data = 00\n"
              "Missile 3: color = 88, pos = 00, size=0, data = 01\n"
              "Playfield colors: 00 | 00 00 00 88\n"
              "PRIOR:  94 (pri= 4, pl5 , 9 colors)\n"
              "VDELAY: 00\n"
              "GRACTL: 07, latched, player DMA, missile DMA\n"
              "CONSOL: 08 set <-> 0F input, speaker\n"
              "M0PF:\nM1PF:\nM2PF:\nM3PF:\n"
              "P0PF:\nP1PF: PF0 PF2\nP2PF:\nP3PF:\n"
              "M0PL:\nM1PL:\nM2PL:\nM3PL:\n"
              "P0PL: P1\nP1PL: P0\nP2PL:\nP3PL:\n");
}

// The line start clears only the part of the decode buffer its decode wrote since the last clear
// (below cycle 128 on a text line); a loaded buffer goes whole at the next line start, as every
// byte did before.
TEST(VideoSaveStateTest, ALoadedDecodeBufferIsClearedWholeAtTheNextLineStart) {
    Scene scene(11);
    Machine& m = scene.m;
    m.RunFrames(scene.cpu, 1);
    m.RunUntilAfter(scene.cpu, 93, 40);
    kqrefptr<QVSaveStateAntic> state = RoundTrip<QVSaveStateAntic>(*SaveAntic(m.mAntic));
    ASSERT_TRUE(state && state->internal_state);
    uint8* const saved = state->internal_state->pf_decode_buffer;
    for (uint32 i = 128; i < sizeof state->internal_state->pf_decode_buffer; ++i)
        saved[i] = (uint8)(i | 1);
    m.mAntic.LoadState(state.get());
    ASSERT_EQ(m.mAntic.GetDecodeBuffer()[200], 201);

    m.RunUntilAfter(scene.cpu, 94, 20);
    const uint8* const decode = m.mAntic.GetDecodeBuffer();
    for (uint32 i = 128; i < 256; ++i)
        ASSERT_EQ(decode[i], 0) << i;
}

TEST(VideoSaveStateTest, OldChunksFromPythonStruct) {
    const auto chunks = OldChunks();
    ASSERT_FALSE(chunks.empty()) << "oldstatechunks.py did not run (" << QV_PYTHON3 << ")";

    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.RunUntilAfter(cpu, 30, 30);
    OldLoad load;
    load.Add(kQVSaveStateSection_Arch, "ANTC", chunks.at("antc_arch"));
    load.Add(kQVSaveStateSection_Arch, "GTIA", chunks.at("gtia_arch"));
    load.Add(kQVSaveStateSection_Private, "ANTC", chunks.at("antc_private"));
    load.Add(kQVSaveStateSection_Private, "GTIA", chunks.at("gtia_private"));
    load.Run(&m.mAntic, &m.mGTIA);

    // ANTIC: the masks, PAL timing from 312 lines, the beam.
    QVAnticRegisterState a;
    m.mAntic.GetRegisterState(a);
    EXPECT_EQ(a.mDMACTL, 0x3E);
    EXPECT_EQ(a.mCHACTL, 0x05);
    EXPECT_EQ(a.mDLIST, 0x3000);
    EXPECT_EQ(a.mHSCROL, 0x07);
    EXPECT_EQ(a.mVSCROL, 0x03);
    EXPECT_EQ(a.mPMBASE, 0x84);
    EXPECT_EQ(a.mCHBASE, 0xE0);
    EXPECT_EQ(a.mNMIEN, 0xC0);
    EXPECT_EQ(m.mAntic.GetNMIST(), 0x5F);
    EXPECT_TRUE(m.mAntic.IsPALMode());
    EXPECT_EQ(m.mAntic.mX, 40u);
    EXPECT_EQ(m.mAntic.mY, 300u);
    EXPECT_EQ(m.mAntic.GetRowCounter(), 3u);
    EXPECT_EQ(m.mAntic.mPFDataBuffer[127], 127);
    EXPECT_EQ(m.mAntic.mPFCharBuffer[127], 255);

    // GTIA: registers, latches, collisions and the two changes pending at 230 and 231.
    QVGTIARegisterState g;
    m.mGTIA.GetRegisterState(g);
    const uint8 wantRegs[0x1B] = {10,   20,   30,   40,   50,   60,   70,   80,   1,    1,    2,    3,    0xE4, 0x11,
                                  0x22, 0x33, 0x44, 0x1B, 0x12, 0x24, 0x36, 0x48, 0x5A, 0x6C, 0x7E, 0x80, 0x92};
    EXPECT_EQ(std::vector<uint8>(g.mReg, g.mReg + 0x1B), std::vector<uint8>(wantRegs, wantRegs + 0x1B));
    EXPECT_EQ(g.mReg[0x1B], 0x31);
    EXPECT_EQ(g.mReg[0x1F], 0x08);
    EXPECT_EQ(m.mGTIA.ReadByte(0x04), 0x01);  // P0PF
    EXPECT_EQ(m.mGTIA.ReadByte(0x0A), 0x07);  // M2PL
    kqrefptr<QVSaveStateGtia> s = SaveGtia(m.mGTIA);
    EXPECT_EQ(Vec(s->internal_state->register_changes), (std::vector<uint16>{230, 0x00, 99, 231, 0x1E, 0}));
    // The renderer's changes from its next index on are applied at the end of the load, after
    // the colour registers: COLBK 0x46 (the change before the index, 0x44, is not).
    EXPECT_TRUE(s->internal_state->renderer_state->internal_state.empty());
    EXPECT_EQ(m.mGTIA.GetRenderer()->GetColorTable()[8], 0x46);
    EXPECT_EQ(m.mGTIA.GetRenderer()->GetColorTable()[0], 0x12);

    // The NTSC chunk: x and y wrap.
    Machine n;
    ScriptCPU cpuN;
    n.SetCPU(&cpuN);
    OldLoad ntsc;
    ntsc.Add(kQVSaveStateSection_Private, "ANTC", chunks.at("antc_private_ntsc"));
    ntsc.Run(&n.mAntic, nullptr);
    EXPECT_FALSE(n.mAntic.IsPALMode());
    EXPECT_EQ(n.mAntic.mX, 86u);
    EXPECT_EQ(n.mAntic.mY, 8u);

    // Refused: a buffer position past x, a chunk cut short, a renderer index past its count.
    for (const char* name : {"antc_private_position_past_x", "antc_private_truncated"}) {
        Machine r;
        OldLoad bad;
        bad.Add(kQVSaveStateSection_Private, "ANTC", chunks.at(name));
        EXPECT_THROW(bad.Run(&r.mAntic, nullptr), QVInvalidSaveStateException) << name;
    }
    Machine r;
    OldLoad bad;
    bad.Add(kQVSaveStateSection_Private, "GTIA", chunks.at("gtia_private_bad_index"));
    EXPECT_THROW(bad.Run(nullptr, &r.mGTIA), QVInvalidSaveStateException);
}

TEST(VideoSaveStateTest, AnticTracesFramesAndModeLineRuns) {
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    // 24 blank lines, 2 lines of mode 2 (16 lines), 4 of mode F, 1 more of mode 2 (8), jump.
    StartDisplayList(m, {0x70, 0x70, 0x70, 0x42, 0x00, 0x40, 0x02, 0x4F, 0x00, 0x50, 0x0F, 0x0F, 0x0F, 0x02, 0x41,
                         0x00, 0x30},
                     0x22);
    RecordingTrace trace;
    m.RunFrames(cpu, 1);
    m.mAntic.SetTraceContext(&trace);
    m.RunFrames(cpu, 2);
    m.mAntic.SetTraceContext(nullptr);
    m.RunFrames(cpu, 1);

    ASSERT_EQ(trace.mFrames.size(), 2u);
    const uint64 frameTicks = 262 * 114;
    EXPECT_EQ(trace.mFrames[0].second - trace.mFrames[0].first, frameTicks);
    EXPECT_EQ(trace.mFrames[1].first, trace.mFrames[0].second);
    ASSERT_EQ(trace.mRuns.size(), 6u);
    const uint64 t0 = trace.mFrames[0].first - frameTicks;
    const struct {
        uint32 first, end;
        uint8 mode;
    } want[3] = {{32, 48, 2}, {48, 52, 15}, {52, 60, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trace.mRuns[i].mStart, t0 + want[i].first * 114) << i;
        EXPECT_EQ(trace.mRuns[i].mEnd, t0 + want[i].end * 114) << i;
        EXPECT_EQ(trace.mRuns[i].mMode, want[i].mode);
        EXPECT_EQ(trace.mRuns[3 + i].mStart, trace.mRuns[i].mStart + frameTicks);
    }
}

}  // namespace video_savestate_test
