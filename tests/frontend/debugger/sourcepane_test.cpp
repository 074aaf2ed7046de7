// Source panes over a kernel built here with ca65 and ld65's debug information (cc65's debug
// file, read by the debugger): one pane per exact path, the file read once and shown as
// well-formed UTF-8, the lines bound to their code, the PC line, clicks that toggle source
// breakpoints on code lines only, steps by source line, the "Source Files" dialog and the
// file URLs of "Open In".
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <base/text.h>
#include <debugger/debuggercore.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <debugger/settings.h>
#include <frontend/debugger/disassemblypane.h>
#include <frontend/debugger/docklayout.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/ui/uifonts.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace sourcepane_test {

// Lines 4, 5 and 6 carry code (srcpane.s); line 2 holds a byte that is not UTF-8.
constexpr const char* kSource[] = {
    "/* srcpane.c */", "int \xFF bad;", "void main(void) {", "    a = 1; b = 2;", "    for (i = 0; i < 120; ++i) ++c;",
    "    goto top;", "}",
};

class SourcePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QVTestRunCommand("command -v ca65 >/dev/null && command -v ld65 >/dev/null") != 0)
            GTEST_SKIP() << "cc65 is not installed";
        ASSERT_TRUE(mDir.ok());
        mPath = mDir / "srcpane.c";
        {
            std::ofstream c(mPath, std::ios::binary);
            for (const char* line : kSource)
                c << line << "\n";
        }
        std::string out;
        DebuggerUITestKernel kernel = BuildDebuggerUITestKernel(mDir, "srcpane", mPath, &out);
        ASSERT_EQ(kernel.mImage.size(), 0x4000u) << out;
        mKernel = std::move(kernel.mImage);
        mLabels = std::move(kernel.mLabels);
        mMachine = MakeDebuggerUITestMachine(mKernel);
        QVInitDebugger(mMachine->Sim());
        QVUIDebuggerInstallConsoleServices(&mMachine->Sim());
        QVDockGetTree().Clear();
        const KQStringW dbg = KQTextU8ToW((mDir / "srcpane.dbg").c_str(), -1);
        Dbg().LoadSymbols(dbg.c_str(), false, nullptr, true);
        mWide = KQTextU8ToW(mPath.c_str(), -1);
    }
    void TearDown() override {
        if (!mMachine)
            return;
        QVUIDebuggerClose();
        QVUIDebuggerShutdown();
        QVUIDebuggerInstallConsoleServices(nullptr);
        QVShutdownDebugger();
        mMachine.reset();
        QVDockGetTree().Clear();
    }
    QVDebugger& Dbg() { return QVGetDebuggerObject(); }
    QVImGuiSourcePaneImpl* Pane() { return QVImGuiFindSourcePane(mWide.c_str()); }

    // Runs until the machine stops, passing the debugger's notifications to the panes.
    bool RunToStop() {
        for (int i = 0; i < 20; ++i) {
            QVUIDebuggerTick();
            if (!QVGetDebugger()->IsRunning())
                return true;
            mMachine->RunFrames(1);
        }
        return false;
    }
    void StopAt(uint32 address) {
        QVDebuggerBreakpointInfo info;
        info.mbBreakOnPC = true;
        info.mAddress = address;
        const uint32 slot = Dbg().SetBreakpoint(-1, info);
        Dbg().Run(QVDebugSrcMode::Same);
        QVUIDebuggerTick();
        ASSERT_TRUE(RunToStop());
        ASSERT_EQ(mMachine->Sim().GetCPU().GetPC(), address);
        Dbg().ClearUserBreakpoint(slot, false);
        QVUIDebuggerTick();
    }

    QVTestTempDir mDir{"qvsrcpane"};
    std::string mPath;
    KQStringW mWide;
    std::vector<uint8> mKernel;
    std::map<std::string, uint32> mLabels;
    std::unique_ptr<QVHeadlessMachine> mMachine;
};

TEST_F(SourcePaneTest, OnePanePerExactPathReadOnceAndBoundToItsCode) {
    IQVSourceWindow* window = QVImGuiOpenSourceWindow(mWide.c_str());
    ASSERT_TRUE(window);
    QVImGuiSourcePaneImpl* pane = Pane();
    ASSERT_EQ(static_cast<IQVSourceWindow*>(pane), window);
    EXPECT_EQ(pane->GetId(), (uint32)kQVPaneId_SourceFirst);
    EXPECT_STREQ(pane->GetTitle(), "srcpane.c###src_65536");
    EXPECT_EQ(QVUIDebuggerGetPane(kQVPaneId_SourceFirst), pane);
    // The same path again: the same pane, shown and focused.
    pane->mbVisible = false;
    pane->mbFocusRequested = false;
    EXPECT_EQ(QVImGuiOpenSourceWindow(mWide.c_str()), window);
    EXPECT_TRUE(pane->mbVisible);
    EXPECT_TRUE(pane->mbFocusRequested);

    ASSERT_TRUE(pane->IsLoaded());
    ASSERT_EQ(pane->GetLines().size(), std::size(kSource));
    EXPECT_STREQ(pane->GetLines()[1].c_str(), "int \xEF\xBF\xBD bad;");
    EXPECT_TRUE(pane->ReadLine(3) == KQStringW(L"    a = 1; b = 2;\n"));
    EXPECT_TRUE(pane->ReadLine(7).empty());
    EXPECT_TRUE(pane->ReadLine(-1).empty());

    pane->BindToSymbols();
    ASSERT_TRUE(pane->IsBound());
    const std::map<int, uint32> want = {{3, mLabels["first"]}, {4, mLabels["long"]}, {5, mLabels["last"]}};
    EXPECT_EQ(pane->GetLineToAddress(), want);
    EXPECT_EQ(pane->GetAddressToLine().at(mLabels["long"]), 4);

    // A path differing only in letter case is another pane; its file does not exist.
    std::string upper = mPath;
    upper.replace(upper.size() - 9, 9, "SRCPANE.c");
    const KQStringW upperW = KQTextU8ToW(upper.c_str(), -1);
    IQVSourceWindow* other = QVImGuiOpenSourceWindow(upperW.c_str());
    ASSERT_NE(other, window);
    QVImGuiSourcePaneImpl* otherPane = QVImGuiFindSourcePane(upperW.c_str());
    EXPECT_EQ(otherPane->GetId(), (uint32)kQVPaneId_SourceFirst + 1);
    EXPECT_TRUE(otherPane->HasLoadError());
    EXPECT_TRUE(otherPane->GetLines().empty());

    // The console's requests reach the panes.
    EXPECT_TRUE(QVIsSourceWindowOpen(mWide.c_str()));
    EXPECT_FALSE(QVIsSourceWindowOpen(L"/no/such/file.c"));

    // Shutdown forgets them and starts the ids again.
    QVUIDebuggerShutdown();
    EXPECT_EQ(Pane(), nullptr);
    QVImGuiOpenSourceWindow(mWide.c_str());
    EXPECT_EQ(Pane()->GetId(), (uint32)kQVPaneId_SourceFirst);
}

TEST_F(SourcePaneTest, ShowSourceFocusesTheLineOfAnAddress) {
    EXPECT_FALSE(QVImGuiConsoleShowSource(0x0600));
    ASSERT_TRUE(QVImGuiConsoleShowSource(mLabels["long"] + 10));
    ASSERT_TRUE(Pane());
    EXPECT_EQ(Pane()->GetFocusLine(), 4);
    // The console's own command goes the same way.
    Pane()->SetFocusLine(-1);
    ASSERT_TRUE(QVConsoleShowSource(mLabels["last"]));
    EXPECT_EQ(Pane()->GetFocusLine(), 5);
}

// The child region of the pane's window that lists the lines.
ImGuiWindow* SourceView(const char* title) {
    ImGuiWindow* window = ImGui::FindWindowByName(title);
    if (!window)
        return nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow == window && strstr(w->Name, "SourceView"))
            return w;
    return nullptr;
}

TEST_F(SourcePaneTest, StopsMarkThePCLineStepsGoBySourceLineAndClicksToggleCodeLines) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVUIDebuggerOpen();
    ui.Frame(state);
    StopAt(mLabels["first"]);
    IQVSourceWindow* window = QVImGuiOpenSourceWindow(mWide.c_str());
    ASSERT_TRUE(window);
    QVImGuiSourcePaneImpl* pane = Pane();
    QVGetDebugger()->RequestClientUpdate(pane->AsClient());
    EXPECT_EQ(pane->GetPCLine(), 3);
    EXPECT_EQ(pane->GetFramePCLine(), 3);
    for (int i = 0; i < 6 && QVUIDebuggerGetFocusedPaneId() != pane->GetId(); ++i)
        ui.Frame(state);
    ASSERT_EQ(QVUIDebuggerGetFocusedPaneId(), pane->GetId());
    EXPECT_EQ(QVUIDebuggerGetSourceMode(), 2);

    // Line 4 is four instructions: one step over stops at line 5.
    QVUIDebuggerStepOver();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mMachine->Sim().GetCPU().GetPC(), mLabels["long"]);
    EXPECT_EQ(pane->GetPCLine(), 4);
    // Line 5 is 240 bytes: a step is one instruction.
    QVUIDebuggerStepInto();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mMachine->Sim().GetCPU().GetPC(), mLabels["long"] + 2);
    // Between line starts no PC line is marked.
    EXPECT_EQ(pane->GetPCLine(), -1);

    // A click on a code line sets a source breakpoint and a second one clears it; a click on a
    // line without code does nothing.
    ui.Frame(state);
    ImGuiWindow* view = SourceView(pane->GetTitle());
    ASSERT_TRUE(view);
    // The panes draw in the monospaced font.
    const float h = QVUIGetFontMono()->FontSize + ImGui::GetStyle().ItemSpacing.y;
    auto click = [&](int line) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(view->Pos.x + 120, view->DC.CursorStartPos.y + h * ((float)line + 0.5f));
        ui.Frame(state);
        io.MouseDown[0] = true;
        ui.Frame(state);
        io.MouseDown[0] = false;
        ui.Frame(state);
        QVUIDebuggerTick();
    };
    click(5);
    EXPECT_TRUE(Dbg().IsBreakpointAtPC(mLabels["last"]));
    click(5);
    EXPECT_FALSE(Dbg().IsBreakpointAtPC(mLabels["last"]));
    click(1);
    EXPECT_TRUE(Dbg().GetUserBreakpoints().empty() ||
                std::all_of(Dbg().GetUserBreakpoints().begin(), Dbg().GetUserBreakpoints().end(),
                            [](const QVDebuggerUserBP& bp) { return bp.IsFree(); }));

    // Escape in the pane hands the keys to the console, where the source step declines.
    ui.Press(state, ImGuiKey_Escape);
    for (int i = 0; i < 4 && QVUIDebuggerGetFocusedPaneId() != kQVPaneId_Console; ++i)
        ui.Frame(state);
    ASSERT_EQ(QVUIDebuggerGetFocusedPaneId(), (uint32)kQVPaneId_Console);
    EXPECT_FALSE(QVUIDebuggerSourceStepOver());
}

TEST_F(SourcePaneTest, MixedDisassemblyReadsTheLinesOfAnOpenPane) {
    const bool mixed = g_QVDbgSettingShowSourceInDisasm;
    g_QVDbgSettingShowSourceInDisasm = true;
    QVUIDebuggerOpen();
    StopAt(mLabels["first"]);
    auto sources = [&] {
        kqrefptr<QVImGuiDisassemblyPaneImpl> pane(new QVImGuiDisassemblyPaneImpl);
        QVGetDebugger()->RequestClientUpdate(pane->AsClient());
        pane->RebuildView();
        std::vector<std::string> out;
        for (const QVImGuiDisassemblyPaneImpl::LineInfo& l : pane->GetLines())
            if (l.mbIsSource)
                out.push_back(l.mText.c_str());
        return out;
    };
    // Without a pane showing the file: its path and the line number.
    std::vector<std::string> lines = sources();
    ASSERT_EQ(lines.size(), 2u);  // line 5 fills the rest of the listing
    EXPECT_EQ(lines[0], ";[" + mPath + ":4]");
    // With one: the line's text.
    QVImGuiOpenSourceWindow(mWide.c_str());
    lines = sources();
    ASSERT_EQ(lines.size(), 2u);  // line 5 fills the rest of the listing
    EXPECT_EQ(lines[0], ";   4      a = 1; b = 2;");
    EXPECT_EQ(lines[1], ";   5      for (i = 0; i < 120; ++i) ++c;");
    g_QVDbgSettingShowSourceInDisasm = mixed;
}

TEST_F(SourcePaneTest, SourceFilesDialogListsTheFilesAndOpensOne) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVUIDebuggerOpen();
    QVUIShowSourceListDialog();
    EXPECT_TRUE(QVUIDebuggerIsSourceListDialogOpen());
    ui.Frame(state);
    ui.Frame(state);
    ImGuiWindow* dialog = ImGui::FindWindowByName("Source Files");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(Pane());
    // Every file the debugger knows is listed by the host's form of its path (the symbol store
    // keeps backslashes); a click on the C file's opens it and closes the dialog.
    std::vector<std::string> files;
    Dbg().EnumSourceFiles([&](const wchar_t* path, uint32) {
        std::string u8 = KQTextWToU8(path, -1).c_str();
        std::replace(u8.begin(), u8.end(), '\\', '/');
        files.push_back(u8);
    });
    ASSERT_GE(files.size(), 2u);
    ASSERT_NE(std::find(files.begin(), files.end(), mPath), files.end());
    ImVec2 at;
    {
        ImGuiItemFinder items;
        ui.Frame(state);
        for (const std::string& file : files)
            EXPECT_TRUE(items.Centre(file.c_str(), at)) << file;
        ASSERT_TRUE(items.Centre(mPath.c_str(), at));
    }
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    ui.Frame(state);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
    EXPECT_TRUE(Pane());
    EXPECT_FALSE(QVUIDebuggerIsSourceListDialogOpen());
}

TEST(SourcePaneFileURL, IsPercentEncodedAndOnlyForWhatExists) {
    QVTestTempDir dir("qvsrc url");
    ASSERT_TRUE(dir.ok());
    const std::string file = dir / "a b#%\xC3\xA9.s";
    std::ofstream(file) << "x\n";
    const std::string folder = dir / "";
    const std::string encodedDir = [&] {
        std::string s;
        for (char c : folder.substr(0, folder.size() - 1))
            s += c == ' ' ? std::string("%20") : std::string(1, c);
        return s;
    }();
    const KQStringW wide = KQTextU8ToW(file.c_str(), -1);
    EXPECT_STREQ(QVSourcePaneFileURL(wide.c_str(), false).c_str(),
                 ("file://" + encodedDir + "/a%20b%23%25%C3%A9.s").c_str());
    EXPECT_STREQ(QVSourcePaneFileURL(wide.c_str(), true).c_str(), ("file://" + encodedDir).c_str());
    const struct {
        const wchar_t* mpPath;
        bool mbDirectory;
    } kRefused[] = {
        {L"", false}, {L"relative/a.s", false}, {L"/no/such/dir/a.s", false}, {L"/no/such/dir/a.s", true},
        {L"/tmp", false},  // a directory is no regular file
    };
    for (const auto& c : kRefused)
        EXPECT_TRUE(QVSourcePaneFileURL(c.mpPath, c.mbDirectory).empty()) << c.mbDirectory;
    // A file given for its folder: the folder exists, so that form is allowed; a file in place of
    // the folder is not.
    const std::string inner = file + "/x.s";
    const KQStringW innerW = KQTextU8ToW(inner.c_str(), -1);
    EXPECT_TRUE(QVSourcePaneFileURL(innerW.c_str(), true).empty());
}

}  // namespace sourcepane_test
