// The debugger's code views in the emulator program's real window, driven with xdotool: F8 opens
// the debugger over the built-in system and stops it, Alt+6 brings the History pane forward, a
// click gives it the keys, which walk and fold its tree, a search narrows it, and Ctrl+C puts
// the visible lines on the clipboard, read back with xclip. The program prints its fields' rectangles
// (QUELVAN_UI_ITEM_LOG) so that clicks find them.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quelvansdl_debugpanes_window_test {

using guitest::HostProcess;
using guitest::Shell;

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Presses and releases the keys (held together) with time between, so that a frame sees them
// down: the UI reads the keys' state once a frame.
void Press(const std::string& window, const std::vector<std::string>& keys) {
    std::string down, up;
    for (const std::string& k : keys) {
        down += " keydown " + k;
        up = " keyup " + k + up;
    }
    Shell("xdotool windowactivate --sync " + window + down + " sleep 0.3" + up);
}

// Clicks the window dy pixels below the middle of the last rectangle printed for the label (a
// point inside the label's pane however narrow its dock leaf is).
void ClickBelowItem(HostProcess& program, const std::string& window, const std::string& label, int dy) {
    const std::string key = "item: " + label + " ";
    const std::string out = program.Output();
    const size_t at = out.rfind(key);
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(out.substr(at + key.size()));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    in >> x0 >> y0 >> x1 >> y1;
    Shell("xdotool mousemove --window " + window + " " + std::to_string((x0 + x1) / 2) + " " + std::to_string(y1 + dy) +
          " click 1");
}

// Ctrl+C in the window, then the clipboard once it differs from before (up to 15 s).
std::string CopyVisible(const std::string& window, const std::string& before) {
    Press(window, {"ctrl", "c"});
    std::string text;
    for (int i = 0; i < 30; ++i) {
        Settle(500);
        text.clear();
        Shell("xclip -o -selection clipboard", &text);
        if (!text.empty() && text != before)
            break;
    }
    return text;
}

TEST(QuelvanSDLDebugPanes, HistoryPaneWalksSearchesAndCopies) {
    QVTestTempDir dir;
    const std::string skip = guitest::PrepareProgramWindows(dir / "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    if (Shell("command -v xclip >/dev/null") != 0)
        GTEST_SKIP() << "xclip is not installed";
    guitest::WriteProgramSettings(dir / "", "\"CPU: History enabled\" = 1\n");
    setenv("QUELVAN_UI_ITEM_LOG", "1", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {}, dir / "program.log", true);
    unsetenv("QUELVAN_UI_ITEM_LOG");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());

    // F8 opens the debugger with the machine running, F8 again stops it.
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers F8");
    ASSERT_TRUE(program.WaitForOutput("[DockLayout] Finished applying default layout")) << program.Output();
    Settle(1500);
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers F8");
    Settle(1000);
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+6");
    ASSERT_TRUE(program.WaitForOutput("item: History search ")) << program.Output();
    Settle(1000);
    // A click on a line gives the pane the keys.
    ClickBelowItem(program, window, "History search", 60);
    Settle(1000);

    // The whole history as copied: each line indented, with its box's marker; the last line
    // is the NEXT line.
    const std::string all = CopyVisible(window, "");
    std::vector<std::string> lines = SplitLines(all);
    if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
        Shell("import -window " + window + " " + keep);
    ASSERT_GE(lines.size(), 2u) << all << program.Output();
    for (const std::string& l : lines)
        EXPECT_EQ(l.substr(0, 2), "  ") << l;
    // The built-in OS's vertical blank handler folds under its interrupt line.
    EXPECT_NE(all.find("NMI interrupt (VBI)"), std::string::npos) << all;

    // Home selects the oldest instruction, Left its top-level parent, Left again folds it: one
    // top-level line less open.
    Press(window, {"Home"});
    Settle(300);
    Press(window, {"Left"});
    Settle(300);
    Press(window, {"Left"});
    Settle(500);
    const std::string folded = CopyVisible(window, all);
    const std::vector<std::string> foldedLines = SplitLines(folded);
    ASSERT_FALSE(foldedLines.empty());
    EXPECT_LT(foldedLines.size(), lines.size()) << folded;
    EXPECT_EQ(foldedLines[0].substr(0, 4), "  + ") << folded;
    // Right opens it again.
    Press(window, {"Right"});
    Settle(500);
    const std::string opened = CopyVisible(window, folded);
    EXPECT_EQ(SplitLines(opened)[0].substr(0, 4), "  - ") << opened;

    // A search for "lda" keeps the lines that hold it (in any case) and their headers.
    ASSERT_TRUE(guitest::ClickPrintedItem(program, window, "History search"));
    Settle(500);
    Shell("xdotool windowactivate --sync " + window + " type --delay 50 lda");
    // Enter runs the search and leaves the field; the keys are the tree's again.
    Press(window, {"Return"});
    Settle(1000);
    const std::string found = CopyVisible(window, opened);
    const std::vector<std::string> foundLines = SplitLines(found);
    // The search opens every node; instructions without a match (the self-test's stores) are
    // gone, and no line that stays is a store, which has no children to head.
    int matches = 0, stores = 0;
    for (const std::string& l : foundLines) {
        matches += l.find("LDA") != std::string::npos;
        stores += l.find(" STA ") != std::string::npos;
    }
    EXPECT_GT(matches, 0) << found;
    EXPECT_EQ(stores, 0) << found;
    EXPECT_NE(opened.find(" STA "), std::string::npos) << opened;

    const std::string shot = dir / "panes.png";
    Shell("import -window " + window + " " + shot);
    if (const char* keep = getenv("QV_GUI_KEEP_SHOTS"))
        Shell(std::string("cp ") + shot + " " + keep);
}

}  // namespace quelvansdl_debugpanes_window_test
