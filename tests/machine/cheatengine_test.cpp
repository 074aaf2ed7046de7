/*
 * Checks the cheat search, the value locks and their files against a plain 49152-byte buffer, then
 * the locks once more inside a running machine. The search tests take a starting snapshot, change
 * bytes and narrow the surviving offsets with further snapshots, so the order of calls decides the
 * result. The file tests save or load through the engine and compare its locks, as text, with what
 * the Python script cheatfile.py prints for the same file. The last test reads a locked word back
 * at the vertical blank.
 */
#include "simtesthelpers.h"

#include <machine/cheatengine.h>

#include <base/text.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cheatengine_test {

// Offsets run from 0 to 49151, so the last place where a 16-bit value fits is 49150.
constexpr uint32 kWindow = 49152;

// The engine works directly on the buffer given to Init: tests write to ram afterwards and expect
// the engine to see it. Resizing ram could move its storage and leave the engine with a dangling
// pointer.
struct Search {
    Search() : ram(kWindow, 0) { engine.Init(ram.data(), kWindow); }
    uint32 Count() const { return engine.GetValidOffsets(nullptr, 0); }
    // Two calls: the first sizes the vector by the count, the second fills it, so no snapshot may
    // come between them.
    std::vector<uint32> Offsets() const {
        std::vector<uint32> v(Count());
        engine.GetValidOffsets(v.data(), (uint32)v.size());
        return v;
    }
    std::vector<uint8> ram;
    QVCheatEngine engine;
};

TEST(CheatSearch, StartUnchangedAndChanged) {
    Search s;
    EXPECT_EQ(s.Count(), 0u);
    s.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, false);
    EXPECT_EQ(s.Count(), kWindow);
    s.engine.Snapshot(kQVCheatSnapshotMode_Equal, 0, false);
    EXPECT_EQ(s.Count(), kWindow);
    // Nothing was written since the previous snapshot, so no offset counts as changed and the
    // search ends empty.
    s.engine.Snapshot(kQVCheatSnapshotMode_NotEqual, 0, false);
    EXPECT_EQ(s.Count(), 0u);

    // A word search drops the last offset first; mode 0 brings every offset back.
    s.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, true);
    EXPECT_EQ(s.Count(), kWindow);
    s.engine.Snapshot(kQVCheatSnapshotMode_Equal, 0, true);
    // Offset 49151 has no second byte inside the window, so a word comparison leaves 49151
    // offsets, the highest being 49150.
    EXPECT_EQ(s.Count(), kWindow - 1);
    EXPECT_EQ(s.Offsets().back(), kWindow - 2);
    s.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, false);
    EXPECT_EQ(s.Count(), kWindow);
}

TEST(CheatSearch, ComparisonsByteAndWord) {
    // Offsets 100-104 hold 5 before; then 4, 5, 6, 5, 5 (and 104 gets a word partner).
    struct Case {
        QVCheatSnapshotMode mode;
        std::vector<uint32> kept;
    };
    const Case cases[] = {
        {kQVCheatSnapshotMode_Less, {100}},
        {kQVCheatSnapshotMode_LessEqual, {100, 101, 103, 104}},
        {kQVCheatSnapshotMode_Greater, {102}},
        {kQVCheatSnapshotMode_GreaterEqual, {101, 102, 103, 104}},
        {kQVCheatSnapshotMode_EqualValue, {101, 103, 104}},
        {(QVCheatSnapshotMode)8, {100, 101, 102, 103, 104}},  // compares nothing
    };
    // Snapshots narrow the set left by earlier ones, so each mode needs a fresh search.
    for (const Case& c : cases) {
        Search s;
        for (uint32 i = 0; i < kWindow; ++i)
            s.ram[i] = (uint8)(i * 7 + 1);
        for (uint32 i = 100; i < 105; ++i)
            s.ram[i] = 5;
        s.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, false);
        // Memory is still as it was at the start, so this keeps the whole window and leaves the
        // change below to do the narrowing.
        s.engine.Snapshot(kQVCheatSnapshotMode_Equal, 0, false);
        for (uint32 i = 0; i < kWindow; ++i)
            if (i < 100 || i > 104)
                s.ram[i] ^= 0x80;  // everything else changes, so that only 100-104 can stay
        s.engine.Snapshot(kQVCheatSnapshotMode_Equal, 0, false);
        ASSERT_EQ(s.Count(), 5u);
        s.ram[100] = 4;
        s.ram[102] = 6;
        // The relative modes compare with the 5s of the previous snapshot: offset 100 went from 5
        // to 4 and passes Less, 102 went to 6 and passes Greater. EqualValue compares with the low
        // byte of 0x105, which is 5, and so keeps 101, 103 and 104.
        s.engine.Snapshot(c.mode, 0x105, false);  // mode 7 uses the low byte
        EXPECT_EQ(s.Offsets(), c.kept) << c.mode;
    }

    Search w;
    w.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, true);
    w.ram[0x600] = 0x34;
    w.ram[0x601] = 0x12;
    w.ram[0x700] = 0x34;  // the wrong high byte
    w.ram[kWindow - 1] = 0x34;
    // Words are low byte first: $34 $12 at 0x600 reads 0x1234, while 0x700 reads 0x0034. The last
    // offset holds $34 too, but has no high byte.
    w.engine.Snapshot(kQVCheatSnapshotMode_EqualValue, 0x1234, true);
    EXPECT_EQ(w.Offsets(), std::vector<uint32>{0x600});
    EXPECT_EQ(w.engine.GetOffsetCurrentValue(0x600, true), 0x1234u);
    // A read that does not fit the window gives 0 instead of a partial value; the same offset read
    // as a byte still gives 0x34.
    EXPECT_EQ(w.engine.GetOffsetCurrentValue(kWindow - 1, true), 0u);
    EXPECT_EQ(w.engine.GetOffsetCurrentValue(kWindow - 1, false), 0x34u);
    EXPECT_EQ(w.engine.GetOffsetCurrentValue(kWindow, false), 0u);
}

TEST(CheatSearch, ListingIsCappedButCountsAll) {
    Search s;
    for (uint32 i = 0; i < 25; ++i)
        s.ram[1000 + 3 * i] = 9;
    s.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, false);
    s.engine.Snapshot(kQVCheatSnapshotMode_EqualValue, 9, false);
    uint32 buffer[11];
    // A marker just past the 10 entries offered, to show that the listing stops at the given
    // capacity.
    buffer[10] = 0xDEAD;
    // The return value is the number of matches, 25, not the number written, so a caller must
    // clamp it before walking the buffer.
    EXPECT_EQ(s.engine.GetValidOffsets(buffer, 10), 25u);
    for (uint32 i = 0; i < 10; ++i)
        EXPECT_EQ(buffer[i], 1000 + 3 * i);
    EXPECT_EQ(buffer[10], 0xDEADu);
}

TEST(CheatLocks, ApplyWithinTheWindow) {
    Search s;
    s.ram[0x10] = 0x77;
    s.ram[0x20] = 0x01;
    s.ram[0x21] = 0x02;
    // This overload takes the value to lock from current memory, so the bytes must be set
    // beforehand: 0x77 here, and 0x0201 from the bytes 01 02 at 0x20.
    s.engine.AddCheat(0x10, false);
    s.engine.AddCheat(0x20, true);
    s.engine.AddCheat(kWindow - 1, true);  // a word cannot start there
    s.engine.AddCheat(kWindow, false);
    ASSERT_EQ(s.engine.GetCheatCount(), 2u);
    EXPECT_EQ(s.engine.GetCheatByIndex(1).mValue, 0x0201);
    // Passing a whole Cheat skips the range check of the offset overload, so this entry gets index
    // 2 and the next one index 3.
    s.engine.AddCheat(QVCheatEngine::Cheat{kWindow - 1, 0xABCD, true, true});  // kept, never applied
    s.engine.AddCheat(QVCheatEngine::Cheat{0x30, 0x1FF, false, false});
    // Clear the locked bytes so that the old values can return only through ApplyCheats.
    s.ram[0x10] = s.ram[0x20] = s.ram[0x21] = 0;
    s.ram[kWindow - 1] = 0x55;
    s.engine.ApplyCheats();
    EXPECT_EQ(s.ram[0x10], 0x77);
    EXPECT_EQ(s.ram[0x20], 0x01);
    EXPECT_EQ(s.ram[0x21], 0x02);
    EXPECT_EQ(s.ram[kWindow - 1], 0x55);
    // The lock at 0x30 is disabled, so its byte stays 0 until UpdateCheat enables it below.
    EXPECT_EQ(s.ram[0x30], 0);
    s.engine.UpdateCheat(3, QVCheatEngine::Cheat{0x30, 0x1FF, false, true});
    // There is no index 9, nor an index 7 below; both calls are ignored, which leaves three locks
    // after index 0 is removed.
    s.engine.UpdateCheat(9, QVCheatEngine::Cheat{0x31, 1, false, true});
    s.engine.RemoveCheatByIndex(0);
    s.engine.RemoveCheatByIndex(7);
    s.engine.ApplyCheats();
    // An 8-bit lock writes the low byte of its value: 0x1FF becomes 0xFF.
    EXPECT_EQ(s.ram[0x30], 0xFF);
    EXPECT_EQ(s.engine.GetCheatCount(), 3u);
}

// ---- files ------------------------------------------------------------------------------------

std::string Script() { return std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/cheatfile.py "; }

KQStringW Wide(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

// One line per lock with decimal address, value, width and enabled flag. The script's parse
// command prints the same layout, so the two texts can be compared directly.
std::string Listing(const QVCheatEngine& e) {
    std::string out;
    for (uint32 i = 0; i < e.GetCheatCount(); ++i) {
        const auto& c = e.GetCheatByIndex(i);
        out += std::to_string(c.mAddress) + " " + std::to_string(c.mValue) + " " + (c.mb16Bit ? "16" : "8") + " " +
               (c.mbEnabled ? "1" : "0") + "\n";
    }
    return out;
}

// Loads text written to a file; the exception text, or empty.
std::string LoadFile(QVCheatEngine& e, const std::string& path) {
    try {
        e.Load(Wide(path).c_str());
        return "";
    } catch (const KQException& ex) {
        return ex.c_str();
    }
}

// The fixed name c.qvcheats appears in the expected error texts, and binary mode keeps the line
// ends exactly as the test wrote them.
std::string LoadText(QVTestTempDir& dir, QVCheatEngine& e, const std::string& text) {
    const std::string path = dir / "c.qvcheats";
    std::ofstream(path, std::ios::binary) << text;
    return LoadFile(e, path);
}

TEST(CheatFiles, SaveWritesTheExactFormatAndPythonReadsIt) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    Search s;
    s.engine.AddCheat(QVCheatEngine::Cheat{0xA0, 0x0102, true, false});
    s.engine.AddCheat(QVCheatEngine::Cheat{0x600, 0x0A, false, true});
    // An address beyond the window is still saved, with a fifth hex digit; shorter ones are padded
    // to four. Values get two digits for 8 bits and four for 16.
    s.engine.AddCheat(QVCheatEngine::Cheat{0x12345, 0xBEEF, true, true});
    const std::string path = dir / "saved.qvcheats";
    s.engine.Save(Wide(path).c_str());
    const std::vector<uint8> bytes = QVTestReadFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              ";Quelvan cheat file\r\n\r\n[cheats]\r\nlock = $00A0, $0102, 16, 0\r\n"
              "lock = $0600, $0A, 8, 1\r\nlock = $12345, $BEEF, 16, 1\r\n");
    std::string out;
    ASSERT_EQ(QVTestRunCommand(Script() + "parse " + path, &out), 0);
    EXPECT_EQ(out, Listing(s.engine));

    QVCheatEngine reloaded;
    reloaded.Init(s.ram.data(), kWindow);
    EXPECT_EQ(LoadFile(reloaded, path), "");
    EXPECT_EQ(Listing(reloaded), Listing(s.engine));
}

TEST(CheatFiles, PythonWrittenFilesLoadAsThePythonModelReadsThem) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "hand.qvcheats";
    ASSERT_EQ(
        QVTestRunCommand("printf '1536 10 8 1\\n160 258 16 0\\n65535 65535 16 7\\n' | " + Script() + "write " + path),
        0);
    std::string expected;
    ASSERT_EQ(QVTestRunCommand(Script() + "parse " + path, &expected), 0);
    // The enabled field 7 comes back as 1, and address 65535 is kept although it lies outside the
    // window.
    EXPECT_EQ(expected, "1536 10 8 1\n160 258 16 0\n65535 65535 16 1\n");
    Search s;
    EXPECT_EQ(LoadFile(s.engine, path), "");
    EXPECT_EQ(Listing(s.engine), expected);
}

TEST(CheatFiles, LineRules) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string head = ";Quelvan cheat file\r\n\r\n[cheats]\r\n";
    struct Case {
        std::string body;
        std::string listing;
        std::string error;
    };
    const Case cases[] = {
        {"lock = $0600, $0A, 8, 1\r\n", "1536 10 8 1\n", ""},
        {"lock = $0600, $0A, 8, 1x\r\nlock = $0601, $0B, 8, 1\r\n", "", "Cheat file parsing failed at line 4."},
        {"lock = $0601, $0B, 8, 1\r\nlock = $0600, $0A, 8, 1 \r\n", "1537 11 8 1\n",
         "Cheat file parsing failed at line 5."},
        {"Lock = $0600, $0A, 8, 1\r\n", "", ""},
        {"lock = $0600, $0A, 12, 1\r\n", "", ""},
        {"lock = $0600, $0A\r\n", "", "Cheat file parsing failed at line 4."},
        {"lock : $0600, $0A, 8, 1\r\n", "", "Cheat file parsing failed at line 4."},
        {"lock = 0600, $0A, 8, 1\r\n", "", ""},  // no "$": fewer than two fields
        {"other = $1, 2\r\n", "", ""},
        {"  ; comment\r\n\t\r\nlock = $10, $1FF, 8, 0\r\n", "16 511 8 0\n", ""},
        {"[broken\r\nlock = $0600, $0A, 8, 1\r\n", "", "Cheat file parsing failed at line 4."},
        {"[Cheats]\r\nlock = $0600, $0A, 8, 1\r\n", "", ""},
        {"[x]\r\nlock = $0600, $0A, 8, 1\r\n[cheats]extra\r\nlock = $0601, $0A, 8, 1\r\n", "1537 10 8 1\n", ""},
    };
    for (const Case& c : cases) {
        Search s;
        s.engine.AddCheat(QVCheatEngine::Cheat{1, 1, false, true});  // replaced by the load
        EXPECT_EQ(LoadText(dir, s.engine, head + c.body), c.error) << c.body;
        // A failed load does not restore the earlier list: the lock added above is gone, while
        // locks read before the bad line stay, as in the third case.
        EXPECT_EQ(Listing(s.engine), c.listing) << c.body;
        std::string model;
        QVTestRunCommand(Script() + "parse " + (dir / "c.qvcheats"), &model);
        // Character 34 of the message is the line number; taking one character works because the
        // failing lines here are 4 and 5.
        EXPECT_EQ(model, c.listing + (c.error.empty() ? "" : "error line " + c.error.substr(34, 1) + "\n")) << c.body;
    }
    Search s;
    // A shortened first line and one in other letter case are both refused, and the message gives
    // the file name without its directory.
    EXPECT_EQ(LoadText(dir, s.engine, ";Quelvan cheat fil"), "File c.qvcheats is not a supported cheat file.");
    EXPECT_EQ(LoadText(dir, s.engine, ";quelvan cheat file\r\n"), "File c.qvcheats is not a supported cheat file.");
}

TEST(CheatFiles, A8TSearchResults) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "result.a8t";
    ASSERT_EQ(QVTestRunCommand(Script() + "a8t " + path + " 3 1536 60000 16"), 0);
    Search s;
    // Start with all offsets valid, so that the short list expected below shows that the load
    // replaced the search result.
    s.engine.Snapshot(kQVCheatSnapshotMode_Start, 0, false);
    s.engine.AddCheat(QVCheatEngine::Cheat{1, 1, false, true});
    EXPECT_EQ(LoadFile(s.engine, path), "");
    std::string model;
    ASSERT_EQ(QVTestRunCommand(Script() + "parse " + path, &model), 0);
    EXPECT_EQ(model, "a8t 16 1536\n");
    // The file lists 1536 before 16, but offsets come back in ascending order.
    EXPECT_EQ(s.Offsets(), (std::vector<uint32>{16, 1536}));  // 60000 lies outside the window
    EXPECT_EQ(s.engine.GetCheatCount(), 0u);

    ASSERT_EQ(QVTestRunCommand(Script() + "a8t " + path + " 3 1536 16"), 0);  // one entry short
    const std::string error = LoadFile(s.engine, path);
    EXPECT_EQ(error.rfind("Unable to read .A8T format file: ", 0), 0u) << error;
    // The prefix is 33 characters long, so a longer text means that a reason follows it.
    EXPECT_GT(error.size(), 33u);
}

// ---- in the machine -----------------------------------------------------------------------------

TEST(CheatMachine, LocksApplyAtScanline248BeforeTheVBlankEvent) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    sim.SetCheatEngineEnabled(true);
    // The engine is fetched after enabling, since the simulator returns null while cheats are
    // disabled.
    auto* engine = dynamic_cast<QVCheatEngine*>(sim.GetCheatEngine());
    ASSERT_NE(engine, nullptr);
    engine->AddCheat(QVCheatEngine::Cheat{0x0600, 0x5AA5, true, true});

    std::vector<std::pair<uint32, uint16>> seen;  // scanline and the locked word at event 24
    const uint32 id = sim.GetEventManager()->AddEventCallback(kQVSimEvent_VBLANK, [&] {
        seen.emplace_back(sim.GetAntic().mY, sim.DebugReadWord(0x0600));
        // With the low byte cleared the word would read 0x5A00 at the next blank, so seeing 0x5AA5
        // again shows that the lock is applied anew.
        sim.DebugGlobalWriteByte(0x40000600, 0);  // undone by the next frame's lock
    });
    ASSERT_TRUE(m.RunFrames(3));
    // The callback holds references to locals of this test, so it is removed before they go out of
    // scope.
    sim.GetEventManager()->RemoveEventCallback(id);
    // Two events are the minimum: the second one proves that the lock repeats after the byte was
    // cleared.
    ASSERT_GE(seen.size(), 2u);
    for (const auto& [line, word] : seen) {
        EXPECT_EQ(line, 248u);
        EXPECT_EQ(word, 0x5AA5);
    }
    sim.SetCheatEngineEnabled(false);
    EXPECT_EQ(sim.GetCheatEngine(), nullptr);
}

}  // namespace cheatengine_test
