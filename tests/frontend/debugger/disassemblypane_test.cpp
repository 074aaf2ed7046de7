// The disassembly pane: its listing against Debian's cc65 (da65 and ca65 listings of the same
// bytes), the break maps' separators and call previews, mixed source lines, the 65C816 width
// modes, navigation, and the pane in a headless frame of the debugger's window.
#include "../../debugger/debuggertestsupport.h"
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"
#include "fakedebugtarget.h"

#include <debugger/debuggercore.h>
#include <debugger/settings.h>
#include <debugger/symbollookup.h>
#include <frontend/debugger/disassemblypane.h>
#include <frontend/debugger/sourcepane.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace disassemblypane_test {

using Pane = QVImGuiDisassemblyPaneImpl;

// Every display setting of the pane, restored after each test.
class DisasmSettings {
public:
    DisasmSettings() {
        mSaved = {g_QVDbgSettingShowCodeBytes,      g_QVDbgSettingShowLabels,
                  g_QVDbgSettingShowLabelNamespaces, g_QVDbgSettingShowProcedureBreaks,
                  g_QVDbgSettingShowCallPreviews,    g_QVDbgSettingShowSourceInDisasm,
                  g_QVDbgSetting816PredictD};
        mMode = g_QVDbgSetting816MXPredictionMode;
        Set(true, false, false, false, false, false);
    }
    ~DisasmSettings() {
        Set(mSaved[0], mSaved[1], mSaved[2], mSaved[3], mSaved[4], mSaved[5]);
        g_QVDbgSetting816PredictD = mSaved[6];
        g_QVDbgSetting816MXPredictionMode = mMode;
    }
    static void Set(bool bytes, bool labels, bool namespaces, bool breaks, bool previews, bool source) {
        g_QVDbgSettingShowCodeBytes = bytes;
        g_QVDbgSettingShowLabels = labels;
        g_QVDbgSettingShowLabelNamespaces = namespaces;
        g_QVDbgSettingShowProcedureBreaks = breaks;
        g_QVDbgSettingShowCallPreviews = previews;
        g_QVDbgSettingShowSourceInDisasm = source;
    }

private:
    std::vector<bool> mSaved;
    QVDebugger816MXPredictionMode mMode;
};

QVDebuggerSystemState StoppedAt(FakeDebugTarget& target, uint32 pc, uint32 framePC) {
    QVDebuggerSystemState s{};
    target.mState.mPC = (uint16)pc;
    s.mExecState = target.mState;
    s.mPC = (uint16)pc;
    s.mPCBank = (uint8)(pc >> 16);
    s.mFramePC = framePC;
    s.mpDebugTarget = &target;
    return s;
}

// "ADDR BYTES MNEMONIC" of an instruction line such as "2000: A9 12     LDA #$12" (with a bank
// in front for the 65C816; four bytes are written as one word).
std::string Summary(const Pane::LineInfo& line) {
    char address[8];
    snprintf(address, sizeof address, "%04X", line.mAddress16);
    std::istringstream in(line.mText.c_str());
    std::string word, bytes, mnemonic;
    while (in >> word) {
        if (word.back() == ':')
            continue;  // bank and address columns
        const bool hex = word.size() % 2 == 0 &&
                         word.find_first_not_of("0123456789ABCDEF") == std::string::npos;
        if (!hex) {
            mnemonic = word;
            break;
        }
        for (size_t i = 0; i < word.size(); i += 2)
            bytes += (bytes.empty() ? "" : "-") + word.substr(i, 2);
    }
    return std::string(address) + " " + bytes + " " + mnemonic;
}

std::vector<std::string> Tool(const std::string& args) {
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/disasmpane_tools.py " + args,
                                        &out);
    EXPECT_EQ(status, 0) << out;
    return debuggertest::SplitLines(out);
}

bool HaveCC65() { return QVTestRunCommand("command -v ca65 && command -v ld65 && command -v da65") == 0; }

// The bytes of "ADDR BYTES MNEMONIC" lines, written to the target.
void WriteListing(FakeDebugTarget& target, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string address, bytes;
        in >> address >> bytes;
        uint32 a = (uint32)std::stoul(address, nullptr, 16);
        for (size_t i = 0; i < bytes.size(); i += 3)
            target.mMemory[a++ & 0xFFFF] = (uint8)std::stoul(bytes.substr(i, 2), nullptr, 16);
    }
}

TEST(DisassemblyPane, ListsWhatDa65AndCa65ListFromTheSameBytes) {
    if (!HaveCC65())
        GTEST_SKIP() << "cc65 is not installed";
    DisasmSettings settings;
    struct Case {
        QVDebugDisasmMode mMode;
        const char* mpArgs;
        QVDebugger816MXPredictionMode mWidths;
    } kCases[] = {
        {QVDebugDisasmMode::k6502, "da65 6502", QVDebugger816MXPredictionMode::kAuto},
        {QVDebugDisasmMode::k65C02, "da65 65c02", QVDebugger816MXPredictionMode::kAuto},
        {QVDebugDisasmMode::k65C816, "ca65 m8x8", QVDebugger816MXPredictionMode::kM8X8},
        {QVDebugDisasmMode::k65C816, "ca65 m8x16", QVDebugger816MXPredictionMode::kM8X16},
        {QVDebugDisasmMode::k65C816, "ca65 m16x8", QVDebugger816MXPredictionMode::kM16X8},
        {QVDebugDisasmMode::k65C816, "ca65 m16x16", QVDebugger816MXPredictionMode::kM16X16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpArgs);
        const std::vector<std::string> want = Tool(c.mpArgs);
        ASSERT_GT(want.size(), 8u);
        FakeDebugTarget target(c.mMode);
        WriteListing(target, want);
        g_QVDbgSetting816MXPredictionMode = c.mWidths;
        kqrefptr<Pane> pane(new Pane);
        pane->OnDebuggerSystemStateUpdate(StoppedAt(target, 0x2000, 0x2000));
        pane->RebuildView();
        const std::vector<Pane::LineInfo>& lines = pane->GetLines();
        ASSERT_EQ(lines.size(), (size_t)Pane::kLineCount);
        // The listing starts at the position: nothing before $2000 decodes into it.
        size_t first = 0;
        while (first < lines.size() && lines[first].mAddress16 != 0x2000)
            ++first;
        ASSERT_LT(first + want.size(), lines.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(Summary(lines[first + i]), want[i]) << lines[first + i].mText.c_str();
        EXPECT_TRUE(lines[first].mbIsPC);
        EXPECT_TRUE(lines[first].mbIsFramePC);
        EXPECT_EQ(pane->GetScrollTarget(), (int)first);
    }
}

TEST(DisassemblyPane, BreakMapsMatchTheirTables) {
    // Every non-zero entry of each mode's map; all others are 0.
    const struct {
        QVDebugDisasmMode mMode;
        std::vector<std::pair<uint8, uint8>> mEntries;
    } kMaps[] = {
        {QVDebugDisasmMode::k6502, {{0x20, 1}, {0x40, 8}, {0x60, 8}, {0x6C, 8}, {0x4C, 9}}},
        {QVDebugDisasmMode::k65C02, {{0x20, 1}, {0x40, 8}, {0x60, 8}, {0x6C, 8}, {0x7C, 8}, {0x80, 8}, {0x4C, 9}}},
        {QVDebugDisasmMode::k65C816,
         {{0x20, 1}, {0x22, 3}, {0x40, 8}, {0x60, 8}, {0x6B, 8}, {0x6C, 8}, {0x7C, 8}, {0x80, 8}, {0x82, 8},
          {0x4C, 9}, {0x5C, 0x0B}}},
        {QVDebugDisasmMode::k6809,
         {{0x16, 8}, {0x20, 8}, {0x39, 8}, {0x6E, 8}, {0x17, 5}, {0x35, 0x10}, {0x37, 0x10}, {0x7E, 0x0A},
          {0x8D, 4}, {0xBD, 2}}},
        {QVDebugDisasmMode::k8048,
         {{0x04, 8}, {0x24, 8}, {0x44, 8}, {0x64, 8}, {0x83, 8}, {0x84, 8}, {0x93, 8}, {0xA4, 8}, {0xB3, 8},
          {0xC4, 8}, {0xE4, 8}}},
        {QVDebugDisasmMode::k8051,
         {{0x01, 8}, {0x02, 8}, {0x21, 8}, {0x22, 8}, {0x32, 8}, {0x41, 8}, {0x61, 8}, {0x73, 8}, {0x81, 8},
          {0xA1, 8}, {0xC1, 8}, {0xE1, 8}}},
        {QVDebugDisasmMode::kZ80, {{0x18, 8}, {0xC3, 8}, {0xC9, 8}, {0xE9, 8}}},
    };
    for (const auto& m : kMaps) {
        const uint8* map = QVDisasmGetBreakMap(m.mMode);
        ASSERT_TRUE(map);
        uint8 want[256] = {};
        for (const auto& [op, bits] : m.mEntries)
            want[op] = bits;
        for (int op = 0; op < 256; ++op)
            EXPECT_EQ(map[op], want[op]) << "mode " << (int)m.mMode << " opcode " << op;
    }
    EXPECT_EQ(QVDisasmGetBreakMap((QVDebugDisasmMode)7), nullptr);
}

// The instruction lines (not separators or source lines) from the position on.
std::vector<const Pane::LineInfo*> From(const Pane& pane, uint16 address) {
    std::vector<const Pane::LineInfo*> out;
    bool on = false;
    for (const Pane::LineInfo& l : pane.GetLines()) {
        on |= l.mAddress16 == address;
        if (on)
            out.push_back(&l);
    }
    return out;
}

// A direct-page label for the 65C816 cases: $80 of bank 0.
class FakeDirectPageLabel final : public IQVDebuggerSymbolLookup {
public:
    bool LookupSymbol(uint32 address, uint32, QVSymbol& symbol) override {
        if (address != 0x80)
            return false;
        symbol.mpName = "zpcount";
        symbol.mOffset = 0x80;
        return true;
    }
    uint32 ResolveSymbol(const char*, bool, bool, bool) override { return 0xFFFFFFFF; }
    bool LookupLine(uint32, bool, uint32&, QVSourceLineInfo&) override { return false; }
    bool GetSourceFilePath(uint32, uint16, QVDebuggerSourceFileInfo&) override { return false; }
};

TEST(DisassemblyPane, The65C816WidthsFollowREPAndSEPOrTheCapturedRegisters) {
    if (!HaveCC65())
        GTEST_SKIP() << "cc65 is not installed";
    DisasmSettings settings;
    // ca65 in smart mode follows REP and SEP as the CPU would: that is the automatic listing,
    // from 8-bit registers at the PC.
    const std::vector<std::string> smart = Tool("ca65 smart");
    ASSERT_EQ(smart.size(), 13u);
    using Mode = QVDebugger816MXPredictionMode;
    auto listing = [](FakeDebugTarget& target, Mode mode, uint32 pc) {
        g_QVDbgSetting816MXPredictionMode = mode;
        kqrefptr<Pane> pane(new Pane);
        pane->OnDebuggerSystemStateUpdate(StoppedAt(target, pc, pc));
        pane->SetPosition(0x2000);
        pane->RebuildView();
        std::vector<std::string> out;
        for (const Pane::LineInfo* l : From(*pane, 0x2000))
            out.push_back(Summary(*l));
        return out;
    };
    FakeDebugTarget target(QVDebugDisasmMode::k65C816);
    WriteListing(target, smart);
    target.mState.mP = 0x30;
    target.mState.mbEmulationFlag = false;
    const std::vector<std::string> automatic = listing(target, Mode::kAuto, 0x2000);
    ASSERT_GE(automatic.size(), smart.size());
    for (size_t i = 0; i < smart.size(); ++i)
        EXPECT_EQ(automatic[i], smart[i]) << i;

    // The prediction starts again from the captured registers at the PC: with the PC on the
    // load after REP and 8-bit registers there, that load takes one operand byte.
    const std::vector<std::string> atPC = listing(target, Mode::kAuto, 0x2004);
    ASSERT_GE(atPC.size(), 4u);
    EXPECT_EQ(atPC[1], "2002 C2-30 REP");
    EXPECT_EQ(atPC[2], "2004 A9-34 LDA");
    EXPECT_EQ(atPC[3], "2006 12-A2 ORA");

    // The captured context for every line, and the forced emulation mode: REP changes nothing.
    for (const Mode mode : {Mode::kCurrentContext, Mode::kEmulation}) {
        target.mState.mP = mode == Mode::kEmulation ? 0x00 : 0x30;
        const std::vector<std::string> fixed = listing(target, mode, 0x2000);
        ASSERT_GE(fixed.size(), 3u);
        EXPECT_EQ(fixed[2], "2004 A9-34 LDA") << (int)mode;
    }
    // The captured 16-bit registers for every line.
    target.mState.mP = 0x00;
    const std::vector<std::string> wide = listing(target, Mode::kCurrentContext, 0x2000);
    ASSERT_GE(wide.size(), 1u);
    EXPECT_EQ(wide[0], "2000 A9-12-C2 LDA");

    // The direct page: with the register's state used, an operand off a moved page is not the
    // label of bank 0's $80; without it, it is.
    FakeDirectPageLabel labels;
    QVSetDebuggerSymbolLookup(&labels);
    target.mState.mP = 0x30;
    target.mState.mD = 0x1000;
    g_QVDbgSetting816MXPredictionMode = Mode::kAuto;
    for (const bool useDP : {true, false}) {
        g_QVDbgSetting816PredictD = useDP;
        kqrefptr<Pane> pane(new Pane);
        pane->OnDebuggerSystemStateUpdate(StoppedAt(target, 0x2000, 0x2000));
        pane->SetPosition(0x201A);
        pane->RebuildView();
        const auto l = From(*pane, 0x201A);
        ASSERT_FALSE(l.empty());
        const std::string text = l[0]->mText.c_str();
        EXPECT_EQ(text.find("LDA zpcount") != std::string::npos, !useDP) << text;
        EXPECT_EQ(text.find("LDA $80") != std::string::npos, useDP) << text;
    }
    QVSetDebuggerSymbolLookup(nullptr);
}

TEST(DisassemblyPane, SeparatorsAndCallPreviewsFollowTheBreakMap) {
    DisasmSettings settings;
    DisasmSettings::Set(true, false, false, true, true, false);
    const std::string separator = ";" + std::string(50, '-');
    // 6809: PULS with the PC bit in its post byte ends a procedure, without it not; JSR
    // extended is a call.
    {
        FakeDebugTarget target(QVDebugDisasmMode::k6809);
        target.Write(0x1000, {0x35, 0x86, 0x35, 0x06, 0xBD, 0x12, 0x34, 0x12});
        kqrefptr<Pane> pane(new Pane);
        pane->OnDebuggerSystemStateUpdate(StoppedAt(target, 0x1000, 0x1000));
        pane->RebuildView();
        const auto l = From(*pane, 0x1000);
        ASSERT_GE(l.size(), 5u);
        EXPECT_FALSE(l[0]->mbIsSeparator);
        EXPECT_TRUE(l[1]->mbIsSeparator);
        EXPECT_EQ(std::string(l[1]->mText.c_str()), separator);
        EXPECT_EQ(l[2]->mAddress16, 0x1002);
        EXPECT_FALSE(l[3]->mbIsSeparator);
        EXPECT_EQ(l[3]->mAddress16, 0x1004);
        const std::string call = l[3]->mText.c_str();
        EXPECT_EQ(call.size(), 60u) << call;
        EXPECT_EQ(call.substr(50), " ;[expand]");
        EXPECT_EQ(l[4]->mAddress16, 0x1007);
    }
    // 6502: JMP abs is a call preview and a break; RTS a break only; turned off, neither.
    for (const bool on : {true, false}) {
        DisasmSettings::Set(true, false, false, on, on, false);
        FakeDebugTarget target(QVDebugDisasmMode::k6502);
        target.Write(0x3000, {0x4C, 0x00, 0x30, 0x60, 0xEA});
        kqrefptr<Pane> pane(new Pane);
        pane->OnDebuggerSystemStateUpdate(StoppedAt(target, 0x3000, 0x3000));
        pane->RebuildView();
        const auto l = From(*pane, 0x3000);
        ASSERT_GE(l.size(), 5u);
        EXPECT_EQ(std::string(l[0]->mText.c_str()).find(";[expand]") != std::string::npos, on);
        EXPECT_EQ(l[1]->mbIsSeparator, on);
        if (on) {
            EXPECT_EQ(std::string(l[2]->mText.c_str()).find(";[expand]"), std::string::npos);
            EXPECT_TRUE(l[3]->mbIsSeparator);
            EXPECT_EQ(l[4]->mAddress16, 0x3004);
        } else {
            EXPECT_EQ(l[1]->mAddress16, 0x3003);
            EXPECT_EQ(l[2]->mAddress16, 0x3004);
        }
    }
}

TEST(DisassemblyPane, ListingStartsAtTheAnchorAndHasFortyEightInstructions) {
    DisasmSettings settings;
    FakeDebugTarget target(QVDebugDisasmMode::k6502);
    memset(target.mMemory, 0xEA, sizeof target.mMemory);
    const struct {
        uint32 mPosition;
        uint16 mFirst;
    } kCases[] = {{0x0010, 0x0000}, {0x0000, 0x0000}, {0x0100, 0x00E8}, {0xFFF0, 0xFFD8}};
    for (const auto& c : kCases) {
        kqrefptr<Pane> pane(new Pane);
        pane->OnDebuggerSystemStateUpdate(StoppedAt(target, 0x8000, 0x8000));
        pane->SetPosition(c.mPosition);
        pane->RebuildView();
        ASSERT_EQ(pane->GetLines().size(), 48u);
        EXPECT_EQ(pane->GetLines()[0].mAddress16, c.mFirst) << c.mPosition;
        // Neither PC is listed: the first line at or after the position is scrolled to.
        EXPECT_EQ(pane->GetLines()[(size_t)pane->GetScrollTarget()].mAddress16, (uint16)c.mPosition);
    }
    // A running machine lists nothing.
    kqrefptr<Pane> pane(new Pane);
    QVDebuggerSystemState running = StoppedAt(target, 0x8000, 0x8000);
    running.mbRunning = true;
    pane->OnDebuggerSystemStateUpdate(running);
    pane->RebuildView();
    EXPECT_TRUE(pane->GetLines().empty());
}

TEST(DisassemblyPane, PageAndWheelMoveTheLow16BitsWithinTheBank) {
    const struct {
        uint32 mFrom;
        bool mDown;
        uint32 mWant;
    } kPages[] = {{0x12FFC0, true, 0x12FFFF}, {0x120100, true, 0x120160}, {0x120050, false, 0x120000},
                  {0x120100, false, 0x1200A0}};
    for (const auto& c : kPages)
        EXPECT_EQ(QVDisasmPagePosition(c.mFrom, c.mDown), c.mWant);
    const struct {
        uint32 mFrom;
        float mDelta;
        uint32 mWant;
    } kWheel[] = {{0x1000, 1.0f, 0x1000 - 9}, {0x1000, -1.0f, 0x1000 + 9}, {0x1000, 0.5f, 0x1000 - 3},
                  {0x1000, 0.3f, 0x1000}, {0x1000, -0.7f, 0x1000 + 6}, {0x0004, 1.0f, 0},
                  {0x0AFFFE, -2.0f, 0x0AFFFF}};
    for (const auto& c : kWheel)
        EXPECT_EQ(QVDisasmWheelPosition(c.mFrom, c.mDelta), c.mWant) << c.mDelta;
}

// Source lines of one file for the mixed listing: lines 10 (two instructions) and 12.
class FakeLines final : public IQVDebuggerSymbolLookup {
public:
    bool LookupSymbol(uint32, uint32, QVSymbol&) override { return false; }
    uint32 ResolveSymbol(const char*, bool, bool, bool) override { return 0xFFFFFFFF; }
    bool LookupLine(uint32 address, bool, uint32& moduleId, QVSourceLineInfo& line) override {
        const QVSourceLineInfo* best = nullptr;
        for (const QVSourceLineInfo& l : kLines)
            if (l.mOffset <= address)
                best = &l;
        if (!best)
            return false;
        moduleId = 77;
        line = *best;
        return true;
    }
    bool GetSourceFilePath(uint32, uint16, QVDebuggerSourceFileInfo& info) override {
        info.mSourcePath = L"/nowhere/prog.s";
        return true;
    }
    static constexpr QVSourceLineInfo kLines[] = {{0x2000, 10, 1}, {0x2001, 10, 1}, {0x2002, 12, 1}};
};

TEST(DisassemblyPane, MixedSourceGivesOneLinePerChangeOfLineNumber) {
    DisasmSettings settings;
    DisasmSettings::Set(false, false, false, false, false, true);
    FakeLines lines;
    QVSetDebuggerSymbolLookup(&lines);
    FakeDebugTarget target(QVDebugDisasmMode::k6502);
    target.Write(0x2000, {0xEA, 0xEA, 0xEA, 0xEA});
    kqrefptr<Pane> pane(new Pane);
    pane->OnDebuggerSystemStateUpdate(StoppedAt(target, 0x2000, 0x2000));
    pane->RebuildView();
    QVSetDebuggerSymbolLookup(nullptr);
    std::vector<std::string> sources;
    std::vector<uint16> at;
    for (const Pane::LineInfo& l : pane->GetLines())
        if (l.mbIsSource) {
            sources.push_back(l.mText.c_str());
            at.push_back(l.mAddress16);
        }
    // No source pane shows the file: the path and the line number stand in for the text.
    EXPECT_EQ(sources, (std::vector<std::string>{";[/nowhere/prog.s:10]", ";[/nowhere/prog.s:12]"}));
    EXPECT_EQ(at, (std::vector<uint16>{0x2000, 0x2002}));
    EXPECT_EQ(pane->GetLines().size(), 50u);
}

}  // namespace disassemblypane_test

namespace disassemblypane_test {

using DisassemblyPaneWindow = DebuggerUITest;

TEST_F(DisassemblyPaneWindow, FollowsTheStoppedMachineAndNavigatesByExpression) {
    DisasmSettings settings;
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVUIDebuggerOpen();
    QVActivateUIPane(kQVPaneId_Disassembly, true, true, 0, 0);
    auto* pane = static_cast<Pane*>(QVUIDebuggerGetPane(kQVPaneId_Disassembly));
    ASSERT_TRUE(pane);
    ui.Frame(state);
    // Running: nothing listed.
    ASSERT_TRUE(QVGetDebugger()->IsRunning());
    QVUIDebuggerTick();
    ui.Frame(state);
    EXPECT_TRUE(pane->GetLines().empty());

    // Stopped in the OS's idle loop.
    mMachine->RunFrames(30);
    QVGetDebugger()->Break();
    QVUIDebuggerTick();
    ui.Frame(state);
    const uint32 pc = QVGetDebugger()->GetExtPC();
    ASSERT_EQ(pane->GetLines().size(), 48u);
    int pcLines = 0;
    for (const Pane::LineInfo& l : pane->GetLines())
        if (l.mbIsPC) {
            ++pcLines;
            EXPECT_EQ(l.mAddress, pc);
        }
    EXPECT_EQ(pcLines, 1);
    EXPECT_EQ(pane->GetPosition(), QVGetDebugger()->GetFrameExtPC());

    // An expression moves the listing; one that does not evaluate changes nothing.
    pane->NavigateToExpression("$E000");
    EXPECT_EQ(pane->GetPosition(), 0xE000u);
    ui.Frame(state);
    EXPECT_FALSE(pane->IsDirty());
    pane->NavigateToExpression("no_such_symbol_here+");
    EXPECT_EQ(pane->GetPosition(), 0xE000u);
    EXPECT_FALSE(pane->IsDirty());

    // Keys in the focused listing: Page Down moves the position 96 bytes on, Page Up back.
    ImGuiWindow* list = QVTestFindWindowStartingWith("Disassembly/DisasmScroll");
    ASSERT_TRUE(list);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(list->Pos.x + 100, list->Pos.y + 40);
    ui.Frame(state);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
    // F9 toggles a breakpoint on the line the click selected (the key's index is SDL's
    // scancode: this ImGui has no key of its own for it).
    constexpr int kKeyF9 = 66;
    auto breakpointLines = [&] {
        std::vector<uint32> at;
        for (const Pane::LineInfo& l : pane->GetLines())
            if (!l.mbIsSeparator && !l.mbIsSource && QVGetDebuggerObject().IsBreakpointAtPC(l.mAddress))
                at.push_back(l.mAddress);
        return at;
    };
    ASSERT_TRUE(breakpointLines().empty());
    ui.Press(state, kKeyF9);
    const std::vector<uint32> set = breakpointLines();
    ASSERT_EQ(set.size(), 1u);
    QVGetDebuggerObject().ToggleBreakpoint(set[0]);
    ui.Press(state, ImGuiKey_PageDown);
    EXPECT_EQ(pane->GetPosition(), 0xE000u + 96);
    ui.Press(state, ImGuiKey_PageUp);
    ui.Press(state, ImGuiKey_PageUp);
    EXPECT_EQ(pane->GetPosition(), 0xE000u - 96);

    // Escape hands the keys to the console.
    ui.Press(state, ImGuiKey_Escape);
    for (int i = 0; i < 4 && QVUIDebuggerGetFocusedPaneId() != kQVPaneId_Console; ++i)
        ui.Frame(state);
    EXPECT_EQ(QVUIDebuggerGetFocusedPaneId(), (uint32)kQVPaneId_Console);

    // A setting changed anywhere rebuilds the listing.
    g_QVDbgSettingShowCodeBytes = !g_QVDbgSettingShowCodeBytes;
    EXPECT_TRUE(pane->IsDirty());
}

}  // namespace disassemblypane_test
