// The video board's save state "QVSaveStateVbxe": a blitter saved in the middle of a block,
// between blocks and while it waits for its stop time resumes as an uninterrupted run does; the
// register file, palettes, display state and GTIA's queued changes come back; the device's
// snapshot interface; records written by vbxe_records.py with Python's struct and zipfile; and
// a whole machine saved and loaded through its save-state file.
#include "vbxeblitboard.h"

#include <base/exception.h>
#include <base/file.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/savestatepackage.h>
#include <core/serializer.h>
#include <devices/pbi/vbxedevice.h>
#include <devices/pbi/vbxesavestate.h>
#include <devices/port/portdevices.h>
#include <machine/headlessmachine.h>
#include <machine/machineconfig.h>
#include <machine/simulator.h>
#include <support/savestatedoc.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vbxesavestate_test {

using vbxetest::BCB;
using vbxetest::BlitBoard;
using vbxetest::Cat;
using vbxetest::Fill;

// The record of a package (throws what the reader throws); the members' names go to the
// optional output.
kqrefptr<QVSaveStateVbxe> ReadPackage(const std::vector<uint8>& bytes, std::vector<std::string>* members = nullptr) {
    KQMemoryStream in(bytes.data(), (uint32)bytes.size());
    KQZipArchive zip;
    zip.Init(&in);
    for (int i = 0; members && i < zip.GetFileCount(); ++i)
        members->emplace_back(zip.GetFileInfo(i).mRawFileName.c_str());
    std::unique_ptr<IQVSaveStateDeserializer> r(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    r->Deserialize(zip, &root, nullptr);
    kqrefptr<QVSaveStateVbxe> loaded(static_cast<QVSaveStateVbxe*>(root));
    if (root)
        root->Release();
    return loaded;
}

// A package holding the record, and the record read back from it.
kqrefptr<QVSaveStateVbxe> ThroughPackage(QVSaveStateVbxe& record, std::vector<std::string>* members = nullptr) {
    KQMemoryBufferStream out;
    {
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> w(QVCreateSaveStateSerializer(L"savestate.json"));
        w->Serialize(*zip, record);
        zip->Finalize();
    }
    return ReadPackage(std::vector<uint8>(out.GetData(), out.GetData() + out.Length()), members);
}

// What the blitter shows cycle by cycle: BLITTER_BUSY, IRQ_STATUS, the collision code.
std::vector<uint8> Trace(BlitBoard& b, uint32 cycles) {
    std::vector<uint8> t;
    for (uint32 i = 0; i < cycles; ++i) {
        b.Tick();
        t.insert(t.end(), {(uint8)b.vbxe.ReadControl(0x53), (uint8)b.vbxe.ReadControl(0x54),
                           (uint8)b.vbxe.ReadControl(0x50)});
    }
    return t;
}

// A list of three blocks: a zoomed, patterned overlay with collisions, a fill, and combining
// rows wide and zoomed enough to leave the budget in debt for lines.
std::vector<uint8> TestList() {
    BCB a;
    a.src = 0x1000;
    a.srcY = 16;
    a.dst = 0x8000;
    a.dstY = 320;
    a.w = 40;
    a.h = 60;
    a.coll = 0xFF;
    a.zoom = 0x21;
    a.pattern = 0x87;
    a.control = 0x08 | 1;
    BCB c;
    c.src = 0x1000;
    c.srcY = 0;
    c.dst = 0x30000;
    c.dstY = 4096;
    c.w = 512;
    c.h = 3;
    c.zoom = 0x07;
    c.control = 2;
    return Cat({a.Bytes(), Fill(0x20000, 256, 200, 90, 0x5A, 0x08).Bytes(), c.Bytes()});
}

void Prepare(BlitBoard& b) {
    for (uint32 i = 0; i < 0x800; ++i)
        b.local[0x1000 + i] = (uint8)(i * 37 >> 3);
    for (uint32 i = 0; i < 0x8000; ++i)
        b.local[0x8000 + i] = (uint8)(i & 0x7F ? 0 : 0x45);
    b.Poke(0x40000, TestList());
    b.vbxe.WriteControl(0x54, 1);  // interrupt enabled
}

// Saved after each number of cycles of the list (inside the first block, between blocks,
// within the debt of the last one), loaded into a second board standing at the same point of
// its scanline, both run on: the same busy, interrupt and collision readings every cycle, the
// same memory. Through a file the spent collision mask comes back with the block, so those
// runs start after the first block.
TEST(VBXESaveState, BlitterResumesAsAnUninterruptedRun) {
    struct Case {
        uint32 at;
        bool file;
        uint8 state;  // expected at the save
    };
    const Case cases[] = {
        {300, false, QVVBXEEmulator::kBlitState_Running},  {3000, false, QVVBXEEmulator::kBlitState_Running},
        {8000, true, QVVBXEEmulator::kBlitState_Running},  {0, true, QVVBXEEmulator::kBlitState_Stopping},
        {0, false, QVVBXEEmulator::kBlitState_Stopping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.file ? " file" : " memory"));
        BlitBoard a;
        Prepare(a);
        a.Run(20);
        a.Start(0x40000);
        if (c.at) {
            a.Run(c.at);
        } else {
            for (uint32 n = 0; n < 200000 && a.vbxe.GetBlitterState() != QVVBXEEmulator::kBlitState_Stopping; ++n)
                a.Tick();
            a.Run(10);
        }
        ASSERT_EQ(a.vbxe.GetBlitterState(), c.state);
        kqrefptr<QVSaveStateVbxe> saved = a.vbxe.SaveState();
        if (c.state == QVVBXEEmulator::kBlitState_Stopping) {
            EXPECT_GT(saved->mBlitStopDelay, 0u);
            EXPECT_EQ(saved->mBlitRowsLeft, 0u);
        } else {
            EXPECT_EQ(saved->mBlitStopDelay, 0u);
            EXPECT_EQ(saved->mBlitRowsLeft, a.vbxe.GetBlitRowsLeft());
        }
        if (c.file)
            saved = ThroughPackage(*saved);
        ASSERT_TRUE(saved);

        BlitBoard b;
        b.Run(a.Now() - a.lineStart + 20 * vbxetest::kLine);
        b.vbxe.LoadState(saved.get());
        EXPECT_EQ(b.vbxe.ReadControl(0x53), a.vbxe.ReadControl(0x53));
        EXPECT_EQ(b.vbxe.GetBlitRowsLeft(), a.vbxe.GetBlitRowsLeft());
        EXPECT_EQ(b.vbxe.GetBlitCycleBudget(), a.vbxe.GetBlitCycleBudget());
        const std::vector<uint8> ta = Trace(a, 40000), tb = Trace(b, 40000);
        EXPECT_EQ(ta, tb);
        EXPECT_EQ(ta[ta.size() - 3], 0) << "the list has ended";
        EXPECT_EQ(ta[ta.size() - 2], 1);
        EXPECT_TRUE(a.local == b.local);
        EXPECT_EQ(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask), a.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
        EXPECT_TRUE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
    }
}

// The register file, the display program's state and GTIA's registers as the board keeps them,
// through a package; the palettes lose bit 0 of each component and get it back from bit 7.
TEST(VBXESaveState, RegistersDisplayAndGTIAThroughAPackage) {
    BlitBoard a;
    QVVBXEEmulator& v = a.vbxe;
    const std::pair<uint8, uint8> writes[] = {
        {0x40, 0x0B}, {0x41, 0x21}, {0x42, 0x43}, {0x43, 0x05}, {0x45, 2},    {0x44, 0x10},
        {0x46, 0x81}, {0x47, 0x7F}, {0x48, 0xFE}, {0x49, 0x3C}, {0x50, 0x11}, {0x51, 0x22},
        {0x52, 0x03}, {0x55, 0x12}, {0x56, 0x34}, {0x57, 0x56}, {0x58, 0x78}, {0x5D, 0x83},
        {0x5E, 0x48}, {0x5F, 0x85}, {0x54, 1},
    };
    for (const auto& [reg, value] : writes)
        v.WriteControl(reg, value);
    v.AddCollisions(0x21);
    for (uint8 r = 0x12; r <= 0x1B; ++r)
        v.SetRegisterImmediate(r, (uint8)(r * 11 + 1));
    v.AddRegisterChange(10, 0x16, 0x30);
    v.AddRegisterChange(20, 0x12, 0x29);
    a.local[0x7FFFF] = 0x99;

    std::vector<std::string> members;
    kqrefptr<QVSaveStateVbxe> s = ThroughPackage(*v.SaveState(), &members);
    ASSERT_TRUE(s);
    EXPECT_NE(std::find(members.begin(), members.end(), "vbxe-mem.bin"), members.end());
    EXPECT_EQ(s->mVideoControl, 0x0B);
    EXPECT_EQ(s->mPalettes[0x210], 0x807EFEu);
    const uint8 priorities[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_TRUE(std::equal(priorities, priorities + 4, s->mPriority));
    EXPECT_EQ(s->mGTIAChanges, (std::vector<uint8>{10, 0x16, 0x30, 20, 0x12, 0x29}));

    BlitBoard b;
    std::fill(b.local.begin(), b.local.end(), 0xCC);
    b.vbxe.LoadState(s.get());
    EXPECT_TRUE(a.local == b.local);
    for (uint8 reg : {0x40, 0x41, 0x4A, 0x50, 0x53, 0x54, 0x5E, 0x5F})
        EXPECT_EQ(b.vbxe.ReadControl(reg), v.ReadControl(reg)) << std::hex << (int)reg;
    EXPECT_EQ(b.vbxe.GetXDLBaseAddress(), 0x54321u);
    EXPECT_EQ(b.vbxe.GetBlitListAddress(), 0x32211u);
    EXPECT_EQ(b.vbxe.GetColMask(), 0x3C);
    EXPECT_EQ(b.vbxe.GetMemacBControl(), 0x83);
    for (uint32 n = 0; n < 4; ++n)
        EXPECT_EQ(b.vbxe.GetPriorityRegister(n), v.GetPriorityRegister(n));
    std::vector<uint32> pa(1024), pb(1024);
    EXPECT_EQ(b.vbxe.GetRawPaletteAndSEL(pb.data()), v.GetRawPaletteAndSEL(pa.data()));
    EXPECT_EQ(pb[0x210], 0x817EFFu) << "bit 0 = bit 7";
    EXPECT_TRUE(pa == pb);
    EXPECT_TRUE(b.vbxe.IsXColorEnabled());
    EXPECT_TRUE(std::equal(v.GetColorTable(), v.GetColorTable() + 24, b.vbxe.GetColorTable()));
    EXPECT_EQ(b.vbxe.GetPRIOR(), v.GetPRIOR());
    EXPECT_EQ(b.vbxe.GetQueuedRegisterChangeCount(), 2u);
    // An idle blitter's budget comes back: the next line refills from it.
    EXPECT_EQ(b.vbxe.GetBlitCycleBudget(), QVVBXEEmulator::kCyclesPerLine);
    EXPECT_FALSE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
}

// The display program half-way down a frame: overlay and map fields, repeat count and rows
// travel, and the lines drawn from there on are those of the uninterrupted board.
TEST(VBXESaveState, DisplayProgramState) {
    BlitBoard a;
    // SR overlay with every field loaded and the map on, 20 lines; text for 10 lines, the end.
    const std::vector<uint8> xdl = {0xEA, 0x0F, 19,   0x00, 0x10, 0x01, 0x40, 0x01, 3,    5,    0x80, 0x00,
                                    0x60, 0x02, 0x80, 0x00, 3,    4,    7,    7,    0x11, 0xFF, 0x21, 0x80, 9};
    a.Poke(0x100, xdl);
    a.vbxe.WriteControl(0x41, 0x00);
    a.vbxe.WriteControl(0x42, 0x01);
    a.vbxe.WriteControl(0x40, 0x01);
    a.vbxe.BeginFrame(0, false);
    a.Run(7 * vbxetest::kLine);
    kqrefptr<QVSaveStateVbxe> s = ThroughPackage(*a.vbxe.SaveState());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mOverlayMode, 0x02);
    EXPECT_EQ(s->mOverlayWidth, 1);
    EXPECT_EQ(s->mCharBase, 0x80);
    EXPECT_EQ(s->mXDLRepeat, 13) << "20 lines, 7 begun";
    EXPECT_TRUE(s->mbMapEnabled);
    EXPECT_EQ(s->mMapWidth, 7);

    BlitBoard b;
    b.Run(a.Now() - a.lineStart + 20 * vbxetest::kLine);
    b.vbxe.LoadState(s.get());
    b.vbxe.BeginFrame(0, false);  // only the active flag is not in the record
    b.vbxe.LoadState(s.get());
    const auto state = [](const QVVBXEEmulator& v) {
        return std::vector<uint32>{v.GetOverlayMode(), v.GetOverlayWidth(), v.GetOverlayAddress(), v.GetMapAddress(),
                                   v.IsMapEnabled(),   v.GetTextRow(),      v.GetMapRow(),         v.IsXDLActive()};
    };
    bool text = false;
    for (uint32 line = 0; line < 30; ++line) {
        ASSERT_EQ(state(b.vbxe), state(a.vbxe)) << line;
        text |= a.vbxe.GetOverlayMode() == QVVBXEEmulator::kOvMode_Text;
        a.Run(vbxetest::kLine);
        b.Run(vbxetest::kLine);
    }
    EXPECT_TRUE(text);
    EXPECT_EQ(a.vbxe.GetOverlayMode(), QVVBXEEmulator::kOvMode_Off);
}

// The change list must be whole triples in positions that never decrease.
TEST(VBXESaveState, ChangeListChecks) {
    kqrefptr<QVSaveStateVbxe> s(new QVSaveStateVbxe);
    s->mGTIAChanges = {10, 0x16, 0x30, 20, 0x12, 0x28};
    const std::string text = QVTestSaveDocument(*s);
    kqrefptr<QVSaveStateVbxe> ok = QVTestReadDocument<QVSaveStateVbxe>(text);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->mGTIAChanges, s->mGTIAChanges);
    const std::string bad[] = {
        QVTestReplaceText(text, "10,22,48,20,18,40", "20,22,48,10,18,40"),
        QVTestReplaceText(text, "10,22,48,20,18,40", "10,22,48,20,18"),
    };
    for (const std::string& doc : bad) {
        try {
            (void)QVTestReadDocument<QVSaveStateVbxe>(doc);
            ADD_FAILURE() << doc;
        } catch (const QVInvalidSaveStateException& e) {
            EXPECT_STREQ(e.what(), "The saved state data is invalid.");
        }
    }
}

// ---- records written by hand -------------------------------------------------------------

struct VBXEHandRecords : testing::Test {
    QVTestTempDir dir;
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/vbxe_records.py " +
                                   (dir / "")),
                  0);
    }
    kqrefptr<QVSaveStateVbxe> Read(const char* name) { return ReadPackage(QVTestReadFile(dir / name)); }
};

// A blitter at the second row of a copy block resumes there, goes on to the next block of the
// list, and interrupts; every field comes back with the masks the record format gives.
TEST_F(VBXEHandRecords, RunningBlockAndFields) {
    kqrefptr<QVSaveStateVbxe> s = Read("valid.qvstate");
    ASSERT_TRUE(s);
    BlitBoard b;
    b.Run(30);
    b.vbxe.LoadState(s.get());
    QVVBXEEmulator& v = b.vbxe;
    EXPECT_EQ(b.local[0x1000], 1);
    EXPECT_EQ(b.local[0x7FFFF], 0xA5);
    EXPECT_EQ(b.local[0x30000], 0);
    EXPECT_EQ(v.GetBlitterState(), QVVBXEEmulator::kBlitState_Running);
    EXPECT_EQ(v.GetBlitRowsLeft(), 4u) << "no more than the block's height";
    EXPECT_EQ(v.GetBlitCycleBudget(), -16);
    EXPECT_EQ(v.GetBlitListCurrentAddress(), 0x20015u);
    EXPECT_EQ(v.GetXDLBaseAddress(), 0x7FF00u);
    EXPECT_EQ(v.ReadControl(0x4A), 0x41);
    EXPECT_EQ(v.ReadControl(0x50), 0x33);
    EXPECT_EQ(v.ReadControl(0x53), 2);
    std::vector<uint32> pal(1024);
    EXPECT_EQ(v.GetRawPaletteAndSEL(pal.data()), 3 * 256 + 0x22u);
    EXPECT_EQ(pal[0x105], 0xFFFFFFu);
    EXPECT_EQ(pal[0x106], 0x818181u);
    EXPECT_EQ(pal[0x107], 0x7E7E7Eu);
    EXPECT_EQ(pal[0x3FF], 0u);
    const uint8 gtia[12] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0, 0x31, 0x73};
    EXPECT_TRUE(std::equal(gtia, gtia + 12, v.GetColorTable())) << "xcolor: all eight bits";
    EXPECT_EQ(v.GetPRIOR(), 0x11);
    EXPECT_EQ(v.GetQueuedRegisterChangeCount(), 2u);
    EXPECT_EQ(v.GetOverlayMode(), QVVBXEEmulator::kOvMode_HR);
    EXPECT_EQ(v.GetOverlayWidth(), QVVBXEEmulator::kOvWidth_Wide);
    EXPECT_EQ(v.GetOverlayAddress(), 0x12345u);
    EXPECT_EQ(v.GetTextRow(), 4u);
    EXPECT_TRUE(v.IsMapEnabled());
    EXPECT_EQ(v.GetMapAddress(), 0x60000u);
    EXPECT_EQ(v.GetMapRow(), 2u);
    EXPECT_FALSE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));

    EXPECT_LT(b.RunUntilIdle(), 2000u);
    for (uint32 r = 0; r < 4; ++r)
        for (uint32 i = 0; i < 16; ++i)
            ASSERT_EQ(b.local[0x30100 + r * 256 + i], b.local[0x1010 + r * 16 + i]) << r << " " << i;
    EXPECT_EQ(b.local[0x30500], 0);
    EXPECT_EQ(b.local[0x31000], 0x5A);
    EXPECT_EQ(b.local[0x31107], 0x5A);
    EXPECT_EQ(b.local[0x31108], 0);
    EXPECT_EQ(v.ReadControl(0x54), 1);
    EXPECT_TRUE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
}

// The stop delay is an event: busy for 300 cycles, then idle with the interrupt.
TEST_F(VBXEHandRecords, StopDelay) {
    kqrefptr<QVSaveStateVbxe> s = Read("stopping.qvstate");
    ASSERT_TRUE(s);
    BlitBoard b;
    b.Run(77);
    b.vbxe.LoadState(s.get());
    EXPECT_EQ(b.vbxe.GetBlitterState(), QVVBXEEmulator::kBlitState_Stopping);
    b.Run(299);
    EXPECT_EQ(b.Busy(), 2);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 0);
    b.Tick();
    EXPECT_EQ(b.Busy(), 0);
    EXPECT_EQ(b.vbxe.ReadControl(0x54), 1);
    EXPECT_TRUE(b.irq.IsAsserted(QVVBXEEmulator::kIRQMask));
    EXPECT_EQ(b.local[0x31200], 0) << "an ended block writes nothing more";
}

TEST_F(VBXEHandRecords, BadChangeListsAreRefused) {
    for (const char* name : {"descending.qvstate", "partial.qvstate"}) {
        SCOPED_TRACE(name);
        try {
            (void)Read(name);
            ADD_FAILURE() << "loaded";
        } catch (const QVInvalidSaveStateException& e) {
            EXPECT_STREQ(e.what(), "The saved state data is invalid.");
        }
    }
}

// A longer memory image is cut at 512 KB, a shorter one leaves the rest zero.
TEST_F(VBXEHandRecords, MemoryImageSizes) {
    for (const char* name : {"oversized.qvstate", "short.qvstate"}) {
        SCOPED_TRACE(name);
        kqrefptr<QVSaveStateVbxe> s = Read(name);
        ASSERT_TRUE(s && s->mpMemory);
        const auto& image = s->mpMemory->GetReadBuffer();
        BlitBoard b;
        std::fill(b.local.begin(), b.local.end(), 0xCC);
        b.vbxe.LoadState(s.get());
        const size_t n = std::min<size_t>(image.size(), QVVBXEEmulator::kLocalMemorySize);
        EXPECT_TRUE(std::equal(b.local.begin(), b.local.begin() + n, image.begin()));
        EXPECT_TRUE(std::all_of(b.local.begin() + n, b.local.end(), [](uint8 x) { return x == 0; }));
        EXPECT_EQ(b.local[0x7FFFF], n == image.size() ? 0 : 0xA5);
    }
}

// ---- the device --------------------------------------------------------------------------

kqrefptr<QVVBXEDevice> MakeBoard(bool shared) {
    IQVDevice* raw = nullptr;
    EXPECT_TRUE(QVCreateDeviceVBXE(QVPropertySet(), &raw));
    kqrefptr<QVVBXEDevice> device(static_cast<QVVBXEDevice*>(raw));
    raw->Release();
    device->SetSharedMemoryMode(shared);
    return device;
}

// A package read with its members left in the archive (an owner keeps it open), whose local
// memory member no longer inflates: loading the record throws the reader's exception once it
// reaches the memory (the save-state fuzz target met this), local memory is left cleared and
// the board still runs a list.
TEST(VBXESaveState, MemoryThatFailsToInflateLate) {
    kqrefptr<QVSaveStateVbxe> record(new QVSaveStateVbxe);
    record->mpMemory = new QVSaveStateMemoryBuffer;
    record->mpMemory->mpDirectPackagingPath = L"vbxe-mem.bin";
    for (uint32 i = 0; i < QVVBXEEmulator::kLocalMemorySize; ++i)
        record->mpMemory->GetWriteBuffer().push_back((uint8)(i * 7 + (i >> 9)));
    KQMemoryBufferStream out;
    {
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> w(QVCreateSaveStateSerializer(L"savestate.json"));
        w->SetCompressionLevel(kKQDeflateLevel_Quick);
        w->Serialize(*zip, *record);
        zip->Finalize();
    }
    std::vector<uint8> bytes(out.GetData(), out.GetData() + out.Length());
    // The member's data: after its local header (30 bytes, the name, the extra field); its
    // sizes follow the data, so the bytes spoilt are well inside what 512 KB deflate to.
    const std::string name = "vbxe-mem.bin";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const size_t header = (size_t)(at - bytes.begin()) - 30;
    ASSERT_EQ(bytes[header], 'P');
    ASSERT_LT(header + 200, bytes.size());
    const size_t data = header + 30 + name.size() + (bytes[header + 28] | bytes[header + 29] << 8);
    std::fill(bytes.begin() + (std::ptrdiff_t)(data + 8), bytes.begin() + (std::ptrdiff_t)(data + 40), 0xFF);

    struct Owner final : kqrefcounted<IKQRefCount> {
        Owner(const std::vector<uint8>& b) : mStream(b.data(), (uint32)b.size()) { mZip.Init(&mStream); }
        KQMemoryStream mStream;
        KQZipArchive mZip;
    };
    kqrefptr<Owner> owner(new Owner(bytes));
    std::unique_ptr<IQVSaveStateDeserializer> r(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    r->Deserialize(owner->mZip, &root, owner.get());
    ASSERT_NE(root, nullptr);
    kqrefptr<QVSaveStateVbxe> loaded(static_cast<QVSaveStateVbxe*>(root));
    root->Release();
    r.reset();
    owner.reset();

    BlitBoard b;
    std::fill(b.local.begin(), b.local.end(), 0xCC);
    EXPECT_THROW(b.vbxe.LoadState(loaded.get()), KQException);
    EXPECT_TRUE(std::all_of(b.local.begin(), b.local.end(), [](uint8 v) { return v == 0; }));
    b.Poke(0x100, Fill(0x2000, 64, 16, 4, 0x3C).Bytes());
    b.Start(0x100);
    b.RunUntilIdle();
    EXPECT_EQ(b.Busy(), 0);
    EXPECT_EQ(b.local[0x2000], 0x3C);
    EXPECT_EQ(b.local[0x2000 + 3 * 64 + 15], 0x3C);
    EXPECT_EQ(b.local[0x2000 + 16], 0);
}

TEST(VBXESaveState, DeviceSnapshot) {
    std::vector<uint8> shared(QVVBXEEmulator::kLocalMemorySize, 0x5A);
    for (bool isShared : {false, true}) {
        SCOPED_TRACE(isShared);
        kqrefptr<QVVBXEDevice> board = MakeBoard(isShared);
        board->SetSharedMemory(shared.data());
        board->Init();
        IQVDeviceSnapshot* snap = static_cast<IQVDeviceSnapshot*>(board->AsInterface(IQVDeviceSnapshot::kTypeID));
        ASSERT_EQ(snap, static_cast<IQVDeviceSnapshot*>(board.get()));
        EXPECT_EQ(IQVDeviceSnapshot::kTypeID, 0x20DD4EA7u);
        QVVBXEEmulator& core = board->GetCore();
        core.GetMemory()[5] = 0x77;
        core.WriteControl(0x41, 0x12);
        QVSnapshotContext context;
        kqrefptr<IQVObjectState> own = snap->SaveState(context);
        ASSERT_TRUE(own);
        EXPECT_STREQ(own->GetSerializationType().mpName, "QVSaveStateVbxe");
        EXPECT_EQ(static_cast<QVSaveStateVbxe*>(own.get())->mpMemory == nullptr, isShared);

        kqrefptr<QVSaveStateMemoryBuffer> other(new QVSaveStateMemoryBuffer);
        EXPECT_THROW(snap->LoadState(other.get(), context), QVSerializationCastException);
        EXPECT_EQ(core.GetXDLBaseAddress(), 0x12u) << "left unchanged";

        // A null state: zeros; the board's own memory is cleared, a shared block left alone.
        core.GetMemory()[5] = 0x66;
        snap->LoadState(nullptr, context);
        EXPECT_EQ(core.GetXDLBaseAddress(), 0u);
        EXPECT_EQ(core.GetMemory()[5], isShared ? 0x66 : 0x00);
        EXPECT_EQ(core.GetMemory()[6], isShared ? 0x5A : 0x00);
        snap->LoadState(own.get(), context);
        EXPECT_EQ(core.GetXDLBaseAddress(), 0x12u);
        EXPECT_EQ(core.GetMemory()[5], isShared ? 0x66 : 0x77);
        board->Shutdown();
    }
}

// ---- whole machines -----------------------------------------------------------------------

// The screen kernel's first scene (SR overlay at $04000, 320 bytes a line) on an 800XL with the
// device "vbxe"; a blit list of adds and zoomed overlay copies onto the SR overlay at $60000.
struct ScreenMachine {
    std::vector<uint8> kernel;
    std::unique_ptr<QVHeadlessMachine> machine;
    QVVBXEDevice* board = nullptr;

    ScreenMachine() {
        QVBindPortDeviceFactories();
        kernel = QVTestReadFile(QVTestBuildPath("tests/roms/vbxescreen.rom"));
        QVHeadlessMachine::Config config;
        config.mHardwareMode = kQVHardwareMode_800XL;
        config.mMemoryMode = kQVMemoryMode_64K;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        config.mbAttachDisplay = true;
        machine = std::make_unique<QVHeadlessMachine>(config);
        QVRegisterDevices(*machine->Sim().GetDeviceManager());
        QVPropertySet settings;
        settings.SetUint32("version", 126);
        board = dynamic_cast<QVVBXEDevice*>(machine->Sim().GetDeviceManager()->AddDevice("vbxe", settings, false));
        if (!board)
            return;
        uint8* local = Local();
        std::fill(local, local + QVVBXEEmulator::kLocalMemorySize, 0xCC);
        local[QVVBXEEmulator::kLocalAddressMask] = 0;
        for (int frame = 0; frame < 60 && machine->Peek(0x0680) != 0x42; ++frame)
            machine->RunFrames(1);
        std::vector<uint8> list;
        for (uint32 i = 0; i < 24; ++i) {
            BCB b;
            if (i % 2 == 0) {
                b = Fill(0x4000, 320, 320, 40, (uint8)(i + 1));
                b.control = 2;  // add
            } else {
                b.src = 0x10000 + i * 8;
                b.srcY = 0x150;
                b.dst = 0x4000 + 8;
                b.dstY = 320;
                b.w = 150;
                b.h = 40;
                b.zoom = 0x01;
                b.control = 1;  // overlay
            }
            b.control |= i < 23 ? 0x08 : 0;
            const std::vector<uint8> bytes = b.Bytes();
            list.insert(list.end(), bytes.begin(), bytes.end());
        }
        std::copy(list.begin(), list.end(), local + 0x60000);
    }

    uint8* Local() { return board->GetCore().GetMemory(); }
    void Start(uint32 list) {
        QVVBXEEmulator& v = board->GetCore();
        v.WriteControl(0x54, 1);
        v.WriteControl(0x50, (uint8)list);
        v.WriteControl(0x51, (uint8)(list >> 8));
        v.WriteControl(0x52, (uint8)(list >> 16));
        v.WriteControl(0x53, 1);
    }
    std::vector<uint64> Frames(uint32 n) {
        std::vector<uint64> hashes;
        for (uint32 i = 0; i < n; ++i) {
            machine->RunFrames(1);
            hashes.push_back(machine->GetLastFrameHash());
        }
        return hashes;
    }
    std::vector<uint8> Registers() {
        const QVVBXEEmulator& v = board->GetCore();
        return {(uint8)v.ReadControl(0x50), (uint8)v.ReadControl(0x53), (uint8)v.ReadControl(0x54),
                (uint8)machine->Sim().GetIRQController()->IsAsserted(QVVBXEEmulator::kIRQMask)};
    }
};

// Saved through the machine's save-state file in the middle of the list (at a frame's end) and
// while the blitter waits for its stop time (in the vertical blank), run on for 50 frames,
// loaded back: the 50 frames, local memory and the registers are those of the first run.
TEST(VBXESaveState, MachineSaveStateResumesTheList) {
    for (bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stopping" : "mid-list");
        ScreenMachine m;
        ASSERT_NE(m.board, nullptr);
        ASSERT_EQ(m.machine->Peek(0x0680), 0x42);
        QVVBXEEmulator& v = m.board->GetCore();
        if (stopping) {
            const std::vector<uint8> one = Fill(0x4000 + 640, 0, 700, 1, 0x3F).Bytes();
            std::copy(one.begin(), one.end(), m.Local() + 0x70000);
            m.Start(0x70000);
            for (uint32 n = 0; n < 3000 && v.GetBlitterState() != QVVBXEEmulator::kBlitState_Stopping; ++n)
                m.machine->RunCycles(1);
        } else {
            m.Start(0x60000);
            m.machine->RunFrames(1);
        }
        const uint8 state = v.GetBlitterState();
        ASSERT_TRUE(stopping ? state == QVVBXEEmulator::kBlitState_Stopping
                             : state == QVVBXEEmulator::kBlitState_Running || state == QVVBXEEmulator::kBlitState_Loading)
            << (int)state;

        QVTestTempDir dir;
        const std::string path = dir / "vbxe.qvstate2";
        m.machine->Sim().SaveState(KQTextU8ToW(KQStringSpanA(path.data(), path.size())).c_str());
        const std::vector<uint64> first = m.Frames(50);
        const std::vector<uint8> memory(m.Local(), m.Local() + QVVBXEEmulator::kLocalMemorySize);
        const std::vector<uint8> registers = m.Registers();
        EXPECT_EQ(registers[1], 0) << "the list has ended";
        EXPECT_EQ(registers[2], 1);

        KQFileStream file(KQTextU8ToW(KQStringSpanA(path.data(), path.size())).c_str(),
                          nsKQFile::kRead | nsKQFile::kOpenExisting);
        KQZipArchive zip;
        zip.Init(&file);
        EXPECT_GE(zip.FindFile("vbxe-mem.bin"), 0);
        std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
        IQVSerializable* root = nullptr;
        reader->Deserialize(zip, &root, nullptr);
        ASSERT_NE(root, nullptr);
        kqrefptr<IQVSerializable> loaded(root);
        root->Release();
        ASSERT_TRUE(m.machine->Sim().ApplySnapshot(*loaded, nullptr));
        EXPECT_EQ(v.GetBlitterState(), state);
        const std::vector<uint64> second = m.Frames(50);
        EXPECT_EQ(second, first);
        EXPECT_GE(std::set<uint64>(first.begin(), first.end()).size(), stopping ? 1u : 3u) << "the blits show";
        EXPECT_TRUE(std::equal(memory.begin(), memory.end(), m.Local()));
        EXPECT_EQ(m.Registers(), registers);
    }
}

}  // namespace vbxesavestate_test
