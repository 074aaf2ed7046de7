// The History pane: its store and tree fed from a target's history (incremental updates, the
// refill after an overwritten range, the effective address of the newest record, the NEXT line,
// resets on a change of CPU family), the line texts of every CPU family and timestamp mode, the
// beam and tape columns (the tape against a python model), search, keyboard walks, jumps to a
// cycle and the copied text.
#include "../../debugger/debuggertestsupport.h"
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"
#include "fakedebugtarget.h"

#include <core/devicemanager.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <debugger/settings.h>
#include <frontend/debugger/historypane.h>
#include <frontend/shell/consoleoutput.h>
#include <machine/cputimestamp.h>
#include <machine/simulator.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace historypane_test {

using Pane = QVImGuiHistoryPaneImpl;

// The history settings, restored after each test; the columns are on, special registers too.
class HistorySettings {
public:
    HistorySettings() {
        for (size_t i = 0; i < std::size(kAll); ++i)
            mSaved[i] = *kAll[i];
        for (auto* s : kAll)
            *s = true;
        g_QVDbgSettingHistoryShowGlobalPC = false;
        g_QVDbgSettingShowLabels = false;
    }
    ~HistorySettings() {
        for (size_t i = 0; i < std::size(kAll); ++i)
            *kAll[i] = mSaved[i];
    }

private:
    static inline QVDebuggerSetting<bool>* const kAll[] = {
        &g_QVDbgSettingHistoryShowPC,    &g_QVDbgSettingHistoryShowGlobalPC, &g_QVDbgSettingHistoryShowRegisters,
        &g_QVDbgSettingHistoryShowSpecialRegisters, &g_QVDbgSettingHistoryShowFlags, &g_QVDbgSettingShowCodeBytes,
        &g_QVDbgSettingShowLabels,      &g_QVDbgSettingShowLabelNamespaces, &g_QVDbgSettingCollapseLoops,
        &g_QVDbgSettingCollapseCalls,   &g_QVDbgSettingCollapseInterrupts};
    bool mSaved[std::size(kAll)] = {};
};

QVCPUHistoryEntry Rec(uint16 pc, std::initializer_list<uint8> bytes, uint8 s, uint32 cycle, uint8 flags = 4) {
    QVCPUHistoryEntry e{};
    e.mPC = pc;
    e.mS = s;
    e.mCycle = cycle;
    e.mUnhaltedCycle = cycle;
    e.mFlags = flags;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    int i = 0;
    for (uint8 b : bytes)
        e.mOpcode[i++] = b;
    return e;
}

// Every node below the root, parents before their children.
void ForEachNode(QVHTNode* parent, const std::function<void(QVHTNode*)>& fn) {
    for (QVHTNode* c = parent->mpFirstChild; c; c = c->mpNextSibling) {
        fn(c);
        ForEachNode(c, fn);
    }
}

// The machine of the debugger's window with a second target whose history the test writes:
// the current target, with the main CPU's history recording on.
class HistoryPaneTest : public DebuggerUITest {
protected:
    void SetUp() override {
        DebuggerUITest::SetUp();
        mTarget.mbHasHistory = true;
        mTarget.mState.mbAtInsnStep = true;
        mpDevice = new debuggertest::TargetDevice(&mTarget);
        mpDevice->AddRef();
        mMachine->Sim().GetDeviceManager()->AddDevice(mpDevice, false);
        mMachine->Sim().GetCPU().SetHistoryEnabled(true);
        kqfastvector<IQVDebugTarget*> targets;
        QVGetDebugger()->GetTargetList(targets);
        for (uint32 i = 0; i < targets.size(); ++i) {
            if (targets[i] == &mTarget) {
                ASSERT_TRUE(QVGetDebugger()->SetTarget(i));
            }
        }
        ASSERT_EQ(QVGetDebugger()->GetTarget(), &mTarget);
        mPane = new Pane;
    }
    void TearDown() override {
        mPane.reset();
        mMachine->Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        mpDevice->Release();
        DebuggerUITest::TearDown();
    }
    // Every line of the tree in list order.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        QVHistoryTree& tree = mPane->GetTree();
        for (QVHTLineIterator it = tree.GetLineFromPos(0); it.mpNode; it = tree.GetNextVisibleLine(it)) {
            const char* text = mPane->GetLineText(it);
            out.push_back(text ? text : "(null)");
        }
        return out;
    }
    // The oldest instruction (a fresh tree opens with a call label above it).
    QVHTLineIterator FirstLine() { return {mPane->GetTree().GetFrontNode(), 0}; }

    HistorySettings mSettings;
    FakeDebugTarget mTarget{QVDebugDisasmMode::k6502};
    debuggertest::TargetDevice* mpDevice = nullptr;
    kqrefptr<Pane> mPane;
};

// The text after the timestamp column and the registers and flags: the formatter's own line.
std::string Disassembly(const QVCPUHistoryEntry& r, QVDebugDisasmMode mode) {
    KQStringA s;
    QVDisassembleInsn(s, nullptr, mode, r, false, true, true, true, false, false, false, true, true, false);
    return s.c_str();
}

TEST_F(HistoryPaneTest, LineTextsOfEveryFamily) {
    struct Case {
        QVDebugDisasmMode mMode;
        QVCPUHistoryEntry mRecord;
        const char* mpColumns;  // registers, flags and the separator
    };
    auto rec = [](auto fill) {
        QVCPUHistoryEntry r = Rec(0x1234, {0x00, 0x00, 0x00, 0x00}, 0xFF, 105, 0);
        fill(r);
        return r;
    };
    const Case kCases[] = {
        {QVDebugDisasmMode::kZ80, rec([](QVCPUHistoryEntry& r) {
             r.mA = 0x12, r.mX = 0xC5, r.mY = 0x34, r.mS = 0x56, r.mP = 0x78, r.mExt[0] = 0x9A, r.mExt[1] = 0xBC,
             r.mExt[2] = 0xDE, r.mD = 0xF00D;
         }),
         "A=12 BC=3456 DE=789A HL=BCDE SP=F00D F=C5 (SZ- -P C) | "},
        {QVDebugDisasmMode::k8048, rec([](QVCPUHistoryEntry& r) {
             r.mA = 0x11, r.mP = 0xB0, r.mExt[0] = 0x22, r.mExt[1] = 0x33, r.mX = 0x44, r.mY = 0x55;
         }),
         "A=11 PSW=B0 R0=22 R1=33 P1=44 P2=55 (C F/RB1) | "},
        {QVDebugDisasmMode::k8051, rec([](QVCPUHistoryEntry& r) {
             r.mA = 0x11, r.mP = 0x85, r.mExt[0] = 0x22, r.mExt[1] = 0x33, r.mExt[2] = 0x66, r.mExt[3] = 0x77,
             r.mB = 0x88, r.mK = 0x99, r.mD = 0xABCD, r.mX = 0x44, r.mY = 0x55, r.mS = 0x07;
         }),
         "A=11 PSW=85 R0=22 R1=33 R2=66 R3=77 R4=88 R5=99 DPTR=ABCD P1=44 P2=55 SP=07 (N  I C) | "},
        {QVDebugDisasmMode::k6809, rec([](QVCPUHistoryEntry& r) {
             r.mA = 0x01, r.mExt[0] = 0x02, r.mExt[1] = 0x03, r.mX = 0x04, r.mExt[2] = 0x05, r.mY = 0x06,
             r.mD = 0x0708, r.mExt[3] = 0x09, r.mS = 0x0A, r.mK = 0x0B, r.mP = 0xD5;
         }),
         "A=01 B=02 X=0304 Y=0506 U=0708 S=090A DP=0B CC=D5 (EF I Z C) | "},
        {QVDebugDisasmMode::k65C816, rec([](QVCPUHistoryEntry& r) {
             r.mExt[0] = 0x12, r.mA = 0x34, r.mX = 0x56, r.mY = 0x78, r.mExt[3] = 0x01, r.mS = 0xFF, r.mP = 0x30;
         }),
         "C=1234 X=--56 Y=--78 S=01FF B=00 D=0000 P=30 (  MX    ) | "},
        {QVDebugDisasmMode::k65C816, rec([](QVCPUHistoryEntry& r) {
             r.mExt[0] = 0x12, r.mA = 0x34, r.mExt[1] = 0x9A, r.mX = 0x56, r.mExt[2] = 0xBC, r.mY = 0x78,
             r.mExt[3] = 0x01, r.mS = 0xFF, r.mP = 0xC1, r.mD = 0x0300, r.mB = 0x7E;
         }),
         "A=1234 X=9A56 Y=BC78 S=01FF B=7E D=0300 P=C1 (NV     C) | "},
        {QVDebugDisasmMode::k65C816, rec([](QVCPUHistoryEntry& r) {
             r.mFlags = 4, r.mExt[0] = 0x12, r.mA = 0x34, r.mX = 0x56, r.mY = 0x78, r.mS = 0xFF, r.mP = 0x30;
         }),
         "A=12:34 X=56 Y=78 S=FF B=00 D=0000 P=30 (      ) | "},
        {QVDebugDisasmMode::k6502, rec([](QVCPUHistoryEntry& r) {
             r.mFlags = 4, r.mA = 0x12, r.mX = 0x56, r.mY = 0x78, r.mS = 0xFF, r.mP = 0x33;
         }),
         "A=12 X=56 Y=78 S=FF P=33 (    ZC) | "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE((int)c.mMode);
        mTarget.mMode = c.mMode;
        mTarget.mRecords.clear();
        mTarget.mEnd = 0;
        mTarget.Record(c.mRecord);
        mPane = new Pane;
        mPane->SetTimestampMode(2);
        mPane->SetTimestampOrigin(100, 0);
        mPane->UpdateOpcodes();
        ASSERT_EQ(mPane->GetStoredRecordCount(), 1u);
        const std::string line = mPane->GetLineText(FirstLine());
        EXPECT_EQ(line, std::string("T+5   | ") + c.mpColumns + Disassembly(c.mRecord, c.mMode));
    }
    // Without special registers; with neither registers nor flags no second separator.
    mTarget.mMode = QVDebugDisasmMode::k6502;
    mPane->UpdateOpcodes();
    g_QVDbgSettingHistoryShowSpecialRegisters = false;
    EXPECT_EQ(std::string(mPane->GetLineText(FirstLine())).substr(0, 34), "T+5   | A=12 X=56 Y=78 (    ZC) | ");
    g_QVDbgSettingHistoryShowRegisters = false;
    g_QVDbgSettingHistoryShowFlags = false;
    EXPECT_EQ(std::string(mPane->GetLineText(FirstLine())), "T+5   | " + Disassembly(mTarget.mRecords[0], mTarget.mMode));
    // Before the origin and at it; the unhalted count has an origin of its own.
    const struct {
        uint8 mMode;
        uint32 mOrigin;
        const char* mpWant;
    } kStamps[] = {{2, 110, "T-5   | "}, {2, 105, "T+0   | "}, {3, 0, "T+105 | "}, {1, 105, "T+0.000000 | "}};
    for (const auto& s : kStamps) {
        mPane->SetTimestampMode(s.mMode);
        mPane->SetTimestampOrigin(s.mOrigin, s.mOrigin);
        EXPECT_EQ(std::string(mPane->GetLineText(FirstLine())).substr(0, strlen(s.mpWant)), s.mpWant);
    }
}

TEST_F(HistoryPaneTest, HighLevelEmulationAndInterruptLines) {
    // Both interrupt bits: a 6502 target shows the emulated step; a 6809 disassembles it, and its
    // interrupt line is a FIRQ.
    mTarget.Record(Rec(0x1000, {0xEA}, 0xFF, 10));
    mTarget.Record(Rec(0xE456, {0xEA}, 0xF8, 11, 4 | 3));
    mPane->UpdateOpcodes();
    const std::vector<std::string> lines = Lines();
    bool hle = false;
    for (const std::string& l : lines)
        hle |= l.find("E456: -- High level emulation --") != std::string::npos;
    EXPECT_TRUE(hle) << ::testing::PrintToString(lines);

    const struct {
        uint8 mFlags;
        QVDebugDisasmMode mMode;
        const char* mpWant;
    } kCases[] = {{4 | 3, QVDebugDisasmMode::k6809, "FIRQ interrupt"},
                  {4 | 2, QVDebugDisasmMode::k6809, "NMI interrupt"},
                  {4 | 1, QVDebugDisasmMode::k6809, "IRQ interrupt"},
                  {4 | 2, QVDebugDisasmMode::k6502, "NMI interrupt"},
                  {4 | 1, QVDebugDisasmMode::k6502, "IRQ interrupt"}};
    for (const auto& c : kCases) {
        mTarget.mMode = c.mMode;
        mTarget.mRecords.clear();
        mTarget.mEnd = 0;
        mPane = new Pane;
        mTarget.Record(Rec(0x1000, {0x12}, 0xFF, 10));
        mTarget.Record(Rec(0x2000, {0x12}, 0xF4, 11, c.mFlags));
        mTarget.Record(Rec(0x2001, {0x12}, 0xF4, 12));
        mPane->UpdateOpcodes();
        const std::vector<std::string> got = Lines();
        EXPECT_NE(std::find(got.begin(), got.end(), c.mpWant), got.end())
            << c.mpWant << " in " << ::testing::PrintToString(got);
        if (c.mMode == QVDebugDisasmMode::k6809 && c.mFlags == (4 | 3)) {
            bool disassembled = false;
            for (const std::string& l : got)
                disassembled |= l.find("High level") == std::string::npos && l.find("2000") != std::string::npos;
            EXPECT_TRUE(disassembled);
        }
    }
}

TEST(HistoryPaneBeam, ColumnsAndTheVBIThreshold) {
    const uint32 cpf = 114 * 262, start = 1000;
    const struct {
        uint32 mT;
        uint32 mFrameNumber;
        uint32 mSubCycles;
        uint32 mSubCycle;
        const char* mpWant;
    } kCases[] = {
        {start + 5 * 114 + 3, 7, 1, 0, "  7:  5:  3 | "},
        {start + 261 * 114 + 113, 700, 1, 0, "700:261:113 | "},
        {start + 2 * cpf + 114, 1234567, 1, 0, "1234569:  1:  0 | "},
        {start - 114, 7, 1, 0, "  6:261:  0 | "},
        {start, 0, 1, 0, "  0:  0:  0 | "},
        {start - 1, 0, 1, 0, " -1:261:113 | "},
        {start + 5 * 114 + 3, 7, 4, 2, "  7:  5:  3.2 | "},
        {start + 5 * 114 + 3, 7, 16, 5, "  7:  5:  3. 5 | "},
    };
    for (const auto& c : kCases) {
        KQStringA out("x");
        QVHistoryAppendBeamColumn(out, QVHistoryDecodeBeamPosition(c.mT, start, c.mFrameNumber, cpf), c.mSubCycles,
                                  c.mSubCycle);
        EXPECT_STREQ(out.c_str(), (std::string("x") + c.mpWant).c_str());
    }
    // An NMI at scan line 247 is a display list interrupt, at 248 the vertical blank.
    EXPECT_FALSE(QVHistoryIsInterruptPositionVBI(start + 247 * 114 + 113, start, cpf));
    EXPECT_TRUE(QVHistoryIsInterruptPositionVBI(start + 248 * 114, start, cpf));
    EXPECT_TRUE(QVHistoryIsInterruptPositionVBI(start + cpf - 1, start, cpf));
    EXPECT_FALSE(QVHistoryIsInterruptPositionVBI(start + cpf, start, cpf));
}

TEST(HistoryPaneTape, BothFormulasMatchTheModel) {
    std::mt19937 rng(113);
    std::ostringstream input;
    std::vector<QVHistoryTapeState> states;
    std::vector<uint32> stamps;
    for (int i = 0; i < 2000; ++i) {
        QVHistoryTapeState s{};
        s.mbMotorRunning = i % 2 == 0;
        s.mNow = rng();
        s.mSampleCycleOffset = (sint32)(rng() % 112) - 56;
        s.mSamplePosition = rng() % 5000000;
        s.mStopCycle = s.mNow - rng() % 1000000;
        s.mStopSamplePosition = rng() % 5000000;
        // Stamps around now and around the stop.
        const uint32 t = (i % 4 < 2 ? s.mNow : s.mStopCycle) + (uint32)((sint32)(rng() % 2000001) - 1000000);
        states.push_back(s);
        stamps.push_back(t);
        input << (int)s.mbMotorRunning << ' ' << t << ' ' << s.mNow << ' ' << s.mSampleCycleOffset << ' '
              << s.mSamplePosition << ' ' << s.mStopCycle << ' ' << s.mStopSamplePosition << '\n';
    }
    QVTestTempDir dir("qvtape");
    ASSERT_TRUE(dir.ok());
    std::ofstream(dir / "in.txt") << input.str();
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/history_tape_model.py < " + (dir / "in.txt"),
                               &out),
              0);
    std::istringstream model(out);
    for (size_t i = 0; i < states.size(); ++i) {
        double samples = 0, seconds = 0;
        ASSERT_TRUE(model >> samples >> seconds);
        EXPECT_DOUBLE_EQ(QVHistoryDecodeTapeSample(stamps[i], states[i]), samples) << i;
        EXPECT_DOUBLE_EQ(QVHistoryDecodeTapeSeconds(stamps[i], states[i]), seconds) << i;
    }
    // Stopped: everything after the stop shows the stop position, earlier stamps one sample
    // less per 56 cycles.
    QVHistoryTapeState stopped{false, 500000, 0, 0, 400000, 1000};
    EXPECT_EQ(QVHistoryDecodeTapeSample(450000, stopped), 1000.0);
    EXPECT_EQ(QVHistoryDecodeTapeSample(400000, stopped), 1000.0);
    EXPECT_EQ(QVHistoryDecodeTapeSample(400000 - 560, stopped), 990.0);
}

TEST_F(HistoryPaneTest, UpdatesAppendRefillAfterAnOverwriteAndFollowTheNextLine) {
    auto straight = [&](uint32 count) {
        for (uint32 i = 0; i < count; ++i)
            mTarget.Record(Rec((uint16)(0x1000 + mTarget.mEnd), {0xEA}, 0xFF, mTarget.mEnd * 2));
    };
    mTarget.mCapacity = 64;
    straight(10);
    mTarget.mState.mPC = 0x3000;
    mTarget.mMemory[0x3000] = 0xE8;  // INX
    mPane->UpdateOpcodes();
    EXPECT_EQ(mPane->GetStoredRecordCount(), 10u);
    ASSERT_TRUE(mPane->GetNextNode());
    EXPECT_EQ(mPane->GetSelectedLine().mpNode, mPane->GetNextNode());
    EXPECT_TRUE(mPane->IsScrollToBottomRequested());
    // A fresh tree opens with a call label over the instructions.
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Subroutine call");
    EXPECT_EQ(lines.back().substr(0, 14), "NEXT        | ");
    EXPECT_NE(lines.back().find("INX"), std::string::npos);

    // New records go after the old ones; the NEXT line moves to the end.
    straight(5);
    mPane->UpdateOpcodes();
    EXPECT_EQ(mPane->GetStoredRecordCount(), 15u);
    lines = Lines();
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines.back().substr(0, 4), "NEXT");
    EXPECT_EQ(mPane->GetStoredRecord(14).mPC, 0x100E);

    // The newest record's effective address, completed after it was copied.
    mTarget.mRecords[(mTarget.mEnd - 1) % mTarget.mCapacity].mEA = 0xD40A;
    mPane->UpdateOpcodes();
    EXPECT_EQ(mPane->GetStoredRecord(14).mEA, 0xD40Au);

    // The target overwrote what the store had not yet read: the whole available history again.
    straight(100);
    mPane->UpdateOpcodes();
    EXPECT_EQ(mPane->GetStoredRecordCount(), 64u);
    EXPECT_EQ(mPane->GetRangeStart(), mTarget.mEnd - 64);
    EXPECT_EQ(mPane->GetRangeEnd(), mTarget.mEnd);
    EXPECT_EQ(mPane->GetStoredRecord(0).mPC, (uint16)(0x1000 + mTarget.mEnd - 64));
    // The tree starts over with the store: every line finds its record.
    lines = Lines();
    EXPECT_EQ(lines.size(), 64u + 2);
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("???"), std::string::npos) << l;

    // Another CPU family empties the pane and fills it again from the target. The Z80's NEXT
    // record carries flags 4 and SP from the execution state.
    mTarget.mMode = QVDebugDisasmMode::kZ80;
    mTarget.mState.mZ80_SP = 0xBEEF;
    mPane->UpdateOpcodes();
    EXPECT_EQ(mPane->GetStoredRecordCount(), 64u);
    QVCPUHistoryEntry next{};
    ASSERT_TRUE(mPane->UpdatePreviewNode(next));
    EXPECT_EQ(next.mFlags, 4);
    EXPECT_EQ(next.mD, 0xBEEF);
    EXPECT_EQ(next.mPC, 0x3000);
    EXPECT_EQ(next.mOpcode[0], 0xE8);
    // Not at an instruction boundary: no NEXT record.
    mTarget.mState.mbAtInsnStep = false;
    EXPECT_FALSE(mPane->UpdatePreviewNode(next));

    // A collapse setting asks for a rebuild.
    EXPECT_FALSE(mPane->IsRebuildRequested());
    g_QVDbgSettingCollapseLoops = false;
    EXPECT_TRUE(mPane->IsRebuildRequested());
}

// A program with a call, a loop and straight code: main at $1000, the subroutine at $2000.
void RecordProgram(FakeDebugTarget& t) {
    uint32 cycle = 100;
    auto at = [&](uint16 pc, std::initializer_list<uint8> bytes, uint8 s) {
        t.Record(Rec(pc, bytes, s, cycle));
        cycle += 2;
    };
    at(0x1000, {0xEA}, 0xFF);              // NOP
    at(0x1001, {0x20, 0x00, 0x20}, 0xFF);  // JSR $2000
    at(0x2000, {0xA9, 0x01}, 0xFD);        // LDA #$01
    at(0x2002, {0x60}, 0xFD);              // RTS
    at(0x1004, {0xA2, 0x08}, 0xFF);        // LDX #$08
    for (int i = 0; i < 8; ++i) {
        at(0x1006, {0xCA}, 0xFF);        // DEX
        at(0x1007, {0xD0, 0xFD}, 0xFF);  // BNE $1006
    }
    at(0x1009, {0xEA}, 0xFF);  // NOP
}

TEST_F(HistoryPaneTest, SearchKeysJumpsAndCopy) {
    RecordProgram(mTarget);
    mTarget.mState.mPC = 0x100A;
    mPane->UpdateOpcodes();
    const size_t total = Lines().size();
    ASSERT_GT(total, 4u);
    ASSERT_LT(total, 20u) << ::testing::PrintToString(Lines());  // the loop and the call fold away

    // A search ignores case, keeps only matching lines and their headers, and ends with every
    // node collapsed.
    for (const char* text : {"lda", "LDA", "lDa"}) {
        mPane->Search(text);
        ASSERT_TRUE(mPane->IsSearchActive());
        const std::vector<std::string> found = Lines();
        int lda = 0;
        for (const std::string& l : found)
            lda += l.find("LDA") != std::string::npos;
        EXPECT_EQ(lda, 1) << ::testing::PrintToString(found);
        EXPECT_LT(found.size(), total);
        ASSERT_TRUE(mPane->GetSelectedLine().mpNode);
        mPane->ClearSearch();
        EXPECT_FALSE(mPane->IsSearchActive());
        EXPECT_STREQ(mPane->GetSearchText(), "");
    }
    // A first character that is no letter must match exactly.
    mPane->Search("$2000");
    EXPECT_GE(Lines().size(), 1u);
    EXPECT_NE(Lines().back().find("$2000"), std::string::npos);
    mPane->ClearSearch();
    mPane->Search("#$01");
    bool found = false;
    for (const std::string& l : Lines())
        found |= l.find("#$01") != std::string::npos;
    EXPECT_TRUE(found);
    mPane->ClearSearch();
    // Nothing matches: only the root is left.
    mPane->Search("no such text");
    EXPECT_LT(mPane->GetTree().GetRootNode()->mHeight, 2u);
    mPane->ClearSearch();
    EXPECT_EQ(Lines().size(), (size_t)mPane->GetTree().GetRootNode()->mHeight - 1);

    // New records end a search.
    mPane->Search("lda");
    mTarget.Record(Rec(0x100A, {0xEA}, 0xFF, 1000));
    mPane->UpdateOpcodes();
    EXPECT_FALSE(mPane->IsSearchActive());

    // Keys: Home and End, Down at the end does nothing, Page Down with fewer than 20 lines below
    // goes to the last line, Left on a top-level line without children does nothing.
    QVHistoryTree& tree = mPane->GetTree();
    ASSERT_TRUE(mPane->HandleKey(ImGuiKey_Home, false));
    EXPECT_EQ(mPane->GetSelectedLine(), (QVHTLineIterator{tree.GetFrontNode(), 0}));
    const QVHTLineIterator first = mPane->GetSelectedLine();
    ASSERT_TRUE(mPane->HandleKey(ImGuiKey_PageDown, false));
    QVHTNode* back = tree.GetBackNode();
    const QVHTLineIterator last{back, back->mVisibleLines - 1};
    EXPECT_EQ(mPane->GetSelectedLine(), last);
    mPane->HandleKey(ImGuiKey_DownArrow, false);
    EXPECT_EQ(mPane->GetSelectedLine(), last);
    ASSERT_TRUE(mPane->HandleKey(ImGuiKey_End, false));
    EXPECT_EQ(mPane->GetSelectedLine(), last);
    mPane->HandleKey(ImGuiKey_UpArrow, false);
    EXPECT_EQ(mPane->GetSelectedLine(), tree.GetPrevVisibleLine(last));
    mPane->HandleKey(ImGuiKey_PageUp, false);
    EXPECT_EQ(mPane->GetSelectedLine(), tree.GetLineFromPos(0));
    EXPECT_NE(mPane->GetSelectedLine(), first);
    // Left on an expanded top-level line collapses it; again, with the root as its parent,
    // nothing happens.
    QVHTNode* top = mPane->GetSelectedLine().mpNode;
    ASSERT_TRUE(top->mpFirstChild && top->mbExpanded && top->mpParent == tree.GetRootNode());
    mPane->HandleKey(ImGuiKey_LeftArrow, false);
    EXPECT_FALSE(top->mbExpanded);
    mPane->HandleKey(ImGuiKey_LeftArrow, false);
    EXPECT_EQ(mPane->GetSelectedLine(), (QVHTLineIterator{top, 0}));
    EXPECT_FALSE(top->mbExpanded);
    // Right on a collapsed node with children expands it; Right again enters its first child;
    // Left goes back to the parent, then collapses it.
    QVHTNode* parent = nullptr;
    for (QVHTLineIterator it = tree.GetLineFromPos(0); it.mpNode && !parent; it = tree.GetNextVisibleLine(it))
        if (it.mpNode->mpFirstChild && !it.mpNode->mbExpanded)
            parent = it.mpNode;
    ASSERT_TRUE(parent);
    mPane->SelectLine({parent, 0});
    mPane->HandleKey(ImGuiKey_RightArrow, false);
    EXPECT_TRUE(parent->mbExpanded);
    mPane->HandleKey(ImGuiKey_RightArrow, false);
    EXPECT_EQ(mPane->GetSelectedLine().mpNode, parent->mpFirstChild);
    mPane->HandleKey(ImGuiKey_LeftArrow, false);
    EXPECT_EQ(mPane->GetSelectedLine(), (QVHTLineIterator{parent, 0}));
    mPane->HandleKey(ImGuiKey_LeftArrow, false);
    EXPECT_FALSE(parent->mbExpanded);

    // A cycle selects the first record at or after it, inside folded nodes too; a later one the
    // newest record; the signed comparison holds across the counter's wrap.
    ASSERT_TRUE(mPane->JumpToCycle(105));  // the LDA at cycle 104 + 2: the RTS
    const QVCPUHistoryEntry* r = mPane->GetSelectedLineHistoryEntry();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mPC, 0x2002);
    ASSERT_TRUE(mPane->JumpToCycle(0x7FFFFFFF));
    r = mPane->GetSelectedLineHistoryEntry();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mCycle, 1000u);
    ASSERT_TRUE(mPane->JumpToCycle(0xFFFFFF00));  // before cycle 100, modulo 2^32
    r = mPane->GetSelectedLineHistoryEntry();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mCycle, 100u);

    // The copy: every visible line indented from its depth, with the box's marker.
    for (QVHTNode* n = tree.GetRootNode()->mpFirstChild; n; n = n->mpNextSibling)
        if (n->mbExpanded)
            tree.CollapseNode(n);
    const std::string copy = mPane->GetVisibleLinesText().c_str();
    std::istringstream in(copy);
    size_t count = 0;
    QVHTLineIterator it = tree.GetLineFromPos(0);
    for (std::string line; std::getline(in, line); ++count, it = tree.GetNextVisibleLine(it)) {
        ASSERT_TRUE(it.mpNode);
        const char marker = it.mpNode->mpFirstChild ? '+' : ' ';
        EXPECT_EQ(line.substr(0, 4), std::string("  ") + marker + " ") << line;
        EXPECT_EQ(line.substr(4), mPane->GetLineText(it));
    }
    EXPECT_EQ(count, (size_t)tree.GetRootNode()->mHeight - 1);
}

TEST_F(HistoryPaneTest, JumpsNeedAPaneWithRecords) {
    EXPECT_FALSE(QVUIDebuggerHistoryPaneJumpToCycle(5));
    EXPECT_FALSE(mPane->JumpToCycle(5));
    QVActivateUIPane(kQVPaneId_History, true, true, 0, 0);
    auto* registered = static_cast<Pane*>(QVUIDebuggerGetPane(kQVPaneId_History));
    ASSERT_TRUE(registered);
    EXPECT_FALSE(QVUIDebuggerHistoryPaneJumpToCycle(5));
    RecordProgram(mTarget);
    registered->UpdateOpcodes();
    EXPECT_TRUE(QVUIDebuggerHistoryPaneJumpToCycle(5));
    EXPECT_TRUE(registered->GetSelectedLineHistoryEntry());
}

}  // namespace historypane_test

namespace historypane_test {

using HistoryPaneMachine = DebuggerUITest;

// The built-in OS's history on the main CPU: every line's beam column is the position the
// simulator's timestamp decoder gives its cycle, and the vertical blank's NMI lines say so.
TEST_F(HistoryPaneMachine, MainCPUHistoryHasBeamColumnsAndVBILines) {
    HistorySettings settings;
    g_QVDbgSettingHistoryShowRegisters = false;
    g_QVDbgSettingHistoryShowFlags = false;
    QVSimulator& sim = mMachine->Sim();
    sim.GetCPU().SetHistoryEnabled(true);
    QVUIDebuggerOpen();
    // Past the OS's start, into its self-test with the vertical blank interrupt on.
    mMachine->RunFrames(120);
    QVGetDebugger()->Break();
    QVUIDebuggerTick();
    QVActivateUIPane(kQVPaneId_History, true, true, 0, 0);
    auto* pane = static_cast<Pane*>(QVUIDebuggerGetPane(kQVPaneId_History));
    ASSERT_TRUE(pane);
    pane->UpdateOpcodes();
    ASSERT_TRUE(pane->IsHistoryEnabled());
    ASSERT_GT(pane->GetStoredRecordCount(), 10000u);

    QVHistoryTree& tree = pane->GetTree();
    ForEachNode(tree.GetRootNode(), [&](QVHTNode* n) { tree.ExpandNode(n); });
    const QVCPUTimestampDecoder d = sim.GetTimestampDecoder();
    int vbi = 0, dli = 0, checked = 0;
    for (QVHTLineIterator it = tree.GetLineFromPos(0); it.mpNode; it = tree.GetNextVisibleLine(it)) {
        const QVCPUHistoryEntry* r = pane->GetLineHistoryEntry(it);
        const std::string text = pane->GetLineText(it);
        if (!r || it.mpNode->mNodeType == kQVHTNodeType_Line)
            continue;
        const sint64 since = (sint32)(r->mCycle - d.mFrameTimestampBase);
        const sint64 frame = d.mFrameCounter + (since >= 0 ? since / d.mCyclesPerFrame
                                                           : -((-since + d.mCyclesPerFrame - 1) / d.mCyclesPerFrame));
        const sint64 position = since - (frame - d.mFrameCounter) * d.mCyclesPerFrame;
        if (it.mpNode->mNodeType == kQVHTNodeType_Interrupt) {
            if (!(r->mFlags & QVCPUHistoryEntry::kFlagNMI)) {
                EXPECT_EQ(text, "IRQ interrupt");
                continue;
            }
            const bool inVBI = position >= 248 * 114;
            EXPECT_EQ(text, inVBI ? "NMI interrupt (VBI)" : "NMI interrupt (DLI)") << position;
            ++(inVBI ? vbi : dli);
            continue;
        }
        char want[32];
        snprintf(want, sizeof want, "%3d:%3d:%3d | ", (int)frame, (int)(position / 114), (int)(position % 114));
        EXPECT_EQ(text.substr(0, strlen(want)), want);
        ++checked;
    }
    EXPECT_GT(checked, 10000);
    // One vertical blank a frame; the built-in OS sets no display list interrupt.
    EXPECT_GE(vbi, 1);
    EXPECT_EQ(dli, 0);
}

}  // namespace historypane_test

namespace historypane_test {

// A ca65 kernel with a counted loop of nested calls, POKEY's timer interrupt and both NMIs
// (roms/histpane.s): the pane's tree against the independent model of the tree builder, and
// each interrupt line's text against the handler code that ran after it.
TEST(HistoryPaneKernel, TreeMatchesTheModelAndInterruptLinesNameTheirHandlers) {
    if (QVTestRunCommand("command -v ca65 >/dev/null && command -v ld65 >/dev/null") != 0)
        GTEST_SKIP() << "cc65 is not installed";
    QVTestTempDir dir("qvhistpane");
    ASSERT_TRUE(dir.ok());
    std::string log;
    const DebuggerUITestKernel kernel = BuildDebuggerUITestKernel(dir, "histpane", "", &log);
    ASSERT_EQ(kernel.mImage.size(), 0x4000u) << log;
    HistorySettings settings;
    std::unique_ptr<QVHeadlessMachine> machine = MakeDebuggerUITestMachine(kernel.mImage);
    QVSimulator& sim = machine->Sim();
    QVInitDebugger(sim);
    sim.GetCPU().SetHistoryEnabled(true);
    QVUIDebuggerOpen();
    machine->RunFrames(3);
    QVGetDebugger()->Break();
    QVUIDebuggerTick();
    {
        kqrefptr<Pane> pane(new Pane);
        pane->UpdateOpcodes();
        const size_t n = pane->GetStoredRecordCount();
        ASSERT_GT(n, 5000u);
        QVHistoryTree& tree = pane->GetTree();

        // Interrupt lines: the code after the entry tells the handler.
        const std::map<std::string, uint32>& labels = kernel.mLabels;
        std::map<std::string, int> seen;
        ForEachNode(tree.GetRootNode(), [&](QVHTNode* p) {
            if (p->mNodeType != kQVHTNodeType_Interrupt)
                return;
            const uint32 first = p->GetInsnIndex();
            std::string handler;
            for (uint32 i = first; i < first + 4 && i < n && handler.empty(); ++i) {
                const uint16 pc = pane->GetStoredRecord(i).mPC;
                if (pc == labels.at("dlihit"))
                    handler = "NMI interrupt (DLI)";
                else if (pc == labels.at("vbihit"))
                    handler = "NMI interrupt (VBI)";
                else if (pc == labels.at("irq"))
                    handler = "IRQ interrupt";
            }
            if (handler.empty())
                return;  // a handler cut off by the end of the history
            EXPECT_EQ(pane->GetLineText({p, 0}), handler);
            ++seen[handler];
        });
        EXPECT_GE(seen["NMI interrupt (DLI)"], 2);
        EXPECT_GE(seen["NMI interrupt (VBI)"], 2);
        EXPECT_GE(seen["IRQ interrupt"], 1);

        // The tree against the model, from the same classified records (the NEXT line is the
        // pane's own and leaves first).
        std::vector<const QVCPUHistoryEntry*> records(n);
        for (size_t i = 0; i < n; ++i)
            records[i] = &pane->GetStoredRecord(i);
        std::vector<QVHistoryTraceInsn> insns(n);
        QVHistoryTranslateInsn6502(insns.data(), records.data(), (uint32)n);
        {
            std::ofstream out(dir / "insns.txt");
            for (const QVHistoryTraceInsn& insn : insns)
                out << std::hex << insn.mPC << " " << (int)insn.mFlags << " " << (int)insn.mStackLevel << " "
                    << (int)insn.mOpcode << " " << (int)insn.mDataPushes << "\n";
        }
        if (QVHTNode* next = pane->GetNextNode())
            tree.RemoveNode(next);
        std::string dump;
        debuggertest::DumpTree(tree.GetRootNode(), 0, dump);
        EXPECT_NE(dump.find("repeat"), std::string::npos);
        EXPECT_NE(dump.find("interrupt"), std::string::npos);
        std::ofstream(dir / "tree.txt") << dump;
        std::string report;
        const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                                "/../../debugger/historybuilder_model.py " + (dir / "insns.txt") +
                                                " " + (dir / "tree.txt") + " 2>&1",
                                            &report);
        EXPECT_EQ(status, 0) << report;
    }
    QVUIDebuggerClose();
    QVUIDebuggerShutdown();
    QVShutdownDebugger();
    machine.reset();
}

}  // namespace historypane_test

namespace historypane_test {

// The kernel of roms/histtape.s on a machine with a tape playing: the tape columns of its
// history against the model, with the motor running (stopped inside the wait with the motor on)
// and after it stopped. Before the motor started the tape had not moved ("N/A"); the stop
// position is the motor's run in samples of 56 cycles.
TEST(HistoryPaneKernel, TapeColumnsWithTheMotorRunningAndStopped) {
    if (QVTestRunCommand("command -v ca65 >/dev/null && command -v ld65 >/dev/null") != 0)
        GTEST_SKIP() << "cc65 is not installed";
    QVTestTempDir dir("qvhisttape");
    ASSERT_TRUE(dir.ok());
    std::string log;
    const DebuggerUITestKernel kernel = BuildDebuggerUITestKernel(dir, "histtape", "", &log);
    ASSERT_EQ(kernel.mImage.size(), 0x4000u) << log;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/../../debugger/tapedata_tapes.py " + (dir / "tapes") + " 2>&1",
                               &log),
              0)
        << log;
    HistorySettings settings;
    g_QVDbgSettingHistoryShowRegisters = false;
    g_QVDbgSettingHistoryShowFlags = false;
    std::unique_ptr<QVHeadlessMachine> machine = MakeDebuggerUITestMachine(kernel.mImage);
    QVSimulator& sim = machine->Sim();
    auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    ASSERT_TRUE(deck);
    const KQStringW tape = KQTextU8ToW((dir / "tapes/std.cas").c_str(), -1);
    kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(tape.c_str(), nullptr, QVCassetteLoadContext{});
    deck->Load(image.get(), tape.c_str(), false);
    deck->Play();
    QVInitDebugger(sim);
    // The debugger goes before the machine however the test ends.
    struct Teardown {
        ~Teardown() {
            QVUIDebuggerClose();
            QVUIDebuggerShutdown();
            QVShutdownDebugger();
        }
    } teardown;
    sim.GetCPU().SetHistoryEnabled(true);
    QVUIDebuggerOpen();
    QVDebugger& dbg = QVGetDebuggerObject();
    auto stopAt = [&](const char* label) {
        QVDebuggerBreakpointInfo info;
        info.mbBreakOnPC = true;
        info.mAddress = kernel.mLabels.at(label);
        const uint32 slot = dbg.SetBreakpoint(-1, info);
        dbg.Run(QVDebugSrcMode::Same);
        QVUIDebuggerTick();
        for (int i = 0; i < 20 && QVGetDebugger()->IsRunning(); ++i) {
            machine->RunFrames(1);
            QVUIDebuggerTick();
        }
        ASSERT_FALSE(QVGetDebugger()->IsRunning()) << label;
        ASSERT_EQ(sim.GetCPU().GetPC(), info.mAddress) << label;
        dbg.ClearUserBreakpoint(slot, false);
        QVUIDebuggerTick();
    };
    // Every instruction line's column in both tape modes against the model fed with the deck's
    // state; by PC, the newest record of each instruction and its sample column.
    auto check = [&](bool running, std::map<uint16, std::pair<uint32, std::string>>& at) {
        kqrefptr<Pane> pane(new Pane);
        pane->UpdateOpcodes();
        ASSERT_GT(pane->GetStoredRecordCount(), 1000u);
        EXPECT_EQ(deck->IsMotorRunning(), running);
        QVHistoryTree& tree = pane->GetTree();
        ForEachNode(tree.GetRootNode(), [&](QVHTNode* n) { tree.ExpandNode(n); });
        std::vector<QVHTLineIterator> lines;
        std::ostringstream input;
        const uint32 now = (uint32)sim.GetScheduler().GetTick64();
        for (QVHTLineIterator it = tree.GetLineFromPos(0); it.mpNode; it = tree.GetNextVisibleLine(it)) {
            const QVCPUHistoryEntry* r = pane->GetLineHistoryEntry(it);
            if (!r || it.mpNode->mNodeType != kQVHTNodeType_Insn)
                continue;
            lines.push_back(it);
            input << (int)running << ' ' << r->mCycle << ' ' << now << ' ' << deck->GetSampleCycleOffset() << ' '
                  << deck->GetSamplePosition() << ' ' << (uint32)deck->GetLastStopTime() << ' '
                  << deck->GetLastStopSamplePosition() << '\n';
        }
        std::ofstream(dir / "tape.txt") << input.str();
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                       "/history_tape_model.py < " + (dir / "tape.txt"),
                                   &out),
                  0);
        std::istringstream model(out);
        for (const QVHTLineIterator& it : lines) {
            double samples = 0, seconds = 0;
            ASSERT_TRUE(model >> samples >> seconds);
            char want[2][32];
            for (int mode = 0; mode < 2; ++mode) {
                const double v = mode ? seconds : samples;
                if (v < 0)
                    snprintf(want[mode], sizeof want[mode], "N/A      | ");
                else
                    snprintf(want[mode], sizeof want[mode], mode ? "%8.5f | " : "%8.1f | ", v);
            }
            pane->SetTimestampMode(4);
            const std::string sampleText = pane->GetLineText(it);
            pane->SetTimestampMode(5);
            const std::string secondText = pane->GetLineText(it);
            ASSERT_EQ(sampleText.substr(0, strlen(want[0])), want[0]);
            ASSERT_EQ(secondText.substr(0, strlen(want[1])), want[1]);
            const QVCPUHistoryEntry* r = pane->GetLineHistoryEntry(it);
            at[r->mPC] = {r->mCycle, sampleText.substr(0, 8)};
        }
    };

    const uint16 on = (uint16)kernel.mLabels.at("motoron"), off = (uint16)kernel.mLabels.at("motoroff");
    const uint16 reset = (uint16)kernel.mLabels.at("reset"), rts = (uint16)(kernel.mLabels.at("nmi") - 1);
    stopAt("running");
    std::map<uint16, std::pair<uint32, std::string>> playing;
    check(true, playing);
    ASSERT_TRUE(playing.count(on) && playing.count(reset) && playing.count(rts));
    // Before the motor started the tape had not moved; the store that started it is at about
    // its first sample, and the newest instruction where the deck is now.
    EXPECT_EQ(playing[reset].second, "N/A     ");
    EXPECT_NEAR(std::stod(playing[on].second), 0.0, 2.0);
    EXPECT_NEAR(std::stod(playing[rts].second), deck->GetSamplePosition(), 2.0);

    stopAt("stopped");
    std::map<uint16, std::pair<uint32, std::string>> stopped;
    check(false, stopped);
    // The store's write ends the run; the call after it starts past the stop.
    const uint16 afterOff = (uint16)(off + 3);
    ASSERT_TRUE(stopped.count(on) && stopped.count(off) && stopped.count(afterOff) && stopped.count(rts));
    // The motor's run in samples is where the tape stopped, and every later line shows it.
    const double run = (stopped[off].first - stopped[on].first) / 56.0;
    EXPECT_NEAR((double)deck->GetLastStopSamplePosition(), run, 2.0);
    char stop[16];
    snprintf(stop, sizeof stop, "%8.1f", (double)deck->GetLastStopSamplePosition());
    EXPECT_EQ(stopped[afterOff].second, stop);
    EXPECT_EQ(stopped[rts].second, stop);
    EXPECT_LT(std::stod(stopped[off].second), std::stod(stop));
    EXPECT_NEAR(std::stod(stopped[on].second), 0.0, 2.0);
}

}  // namespace historypane_test

namespace historypane_test {

using HistoryPaneWindow = DebuggerUITest;

// In a headless frame: without the main CPU's history the pane offers to turn it on, and the
// button does; the next stop fills the tree, and Escape in it focuses the console.
TEST_F(HistoryPaneWindow, EnableCPUHistoryButton) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVSimulator& sim = mMachine->Sim();
    sim.GetCPU().SetHistoryEnabled(false);
    QVUIDebuggerOpen();
    mMachine->RunFrames(30);
    QVGetDebugger()->Break();
    QVUIDebuggerTick();
    QVActivateUIPane(kQVPaneId_History, true, true, 0, 0);
    auto* pane = static_cast<Pane*>(QVUIDebuggerGetPane(kQVPaneId_History));
    ASSERT_TRUE(pane);
    ui.Frame(state);
    ImVec2 button;
    {
        // The button sits under the wrapped text, lower when the pane is narrow.
        ImGuiItemFinder items;
        ui.Frame(state);
        ASSERT_TRUE(items.Centre("Enable CPU History", button));
    }
    EXPECT_FALSE(pane->IsHistoryEnabled());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = button;
    ui.Frame(state);
    // The window under the mouse is known a frame after it moved there.
    ui.Frame(state);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
    EXPECT_TRUE(sim.GetCPU().IsHistoryEnabled());

    // Records come with the next run.
    QVGetDebugger()->Run(QVDebugSrcMode::Same);
    QVUIDebuggerTick();
    mMachine->RunFrames(2);
    QVGetDebugger()->Break();
    QVUIDebuggerTick();
    ui.Frame(state);
    ui.Frame(state);
    ASSERT_TRUE(pane->IsHistoryEnabled());
    ASSERT_GT(pane->GetStoredRecordCount(), 100u);
    EXPECT_TRUE(pane->GetSelectedLineHistoryEntry());

    // A click in the tree gives the pane the keys; Escape hands them to the console.
    ImGuiWindow* list = QVTestFindWindowStartingWith("History/HistoryScroll");
    ASSERT_TRUE(list);
    io.MousePos = ImVec2(list->Pos.x + 60, list->Pos.y + 10);
    ui.Frame(state);
    ui.Frame(state);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
    ASSERT_EQ(QVUIDebuggerGetFocusedPaneId(), (uint32)kQVPaneId_History);
    ui.Press(state, ImGuiKey_Escape);
    for (int i = 0; i < 4 && QVUIDebuggerGetFocusedPaneId() != kQVPaneId_Console; ++i)
        ui.Frame(state);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), (uint32)kQVPaneId_Console);
}

}  // namespace historypane_test
