// The debugger's dock layer: the default layout against an independent python model, the
// layout file's section read back by the model and by the tree, and bad sections.
#include "../ui/uitestsupport.h"

#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

const char* const kDefaultWindows[] = {"Display", "Console", "Memory 1", "Watch 1",
                                       "Registers", "Call Stack", "History", "Disassembly"};

std::string RunModel(const std::string& args) {
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/docklayout_model.py " + args,
                               &out),
              0);
    return out;
}

// "window x y w h" lines, sorted, of every docked window as the tree lays them out with all
// shown; named by title when the title is one of the default windows.
std::string TreeRects(QVDockTree& tree, uint32 root, float w, float h, bool byName) {
    tree.Layout(root, QVDockRect{0, 0, w, h}, [](uint32) { return true; });
    std::map<std::string, std::string> lines;
    for (const QVDockNode& n : tree.Nodes()) {
        if (n.IsSplit())
            continue;
        for (uint32 window : tree.GetLeafWindows(n.mId)) {
            char key[32];
            snprintf(key, sizeof key, "0x%08X", window);
            std::string name = key;
            if (byName)
                for (const char* title : kDefaultWindows)
                    if (QVDockWindowId(title) == window)
                        name = title;
            char line[128];
            snprintf(line, sizeof line, "%s %.0f %.0f %.0f %.0f\n", name.c_str(), (double)n.mRect.mX, (double)n.mRect.mY,
                     (double)n.mRect.mW, (double)n.mRect.mH);
            lines[name] = line;
        }
    }
    std::string out;
    for (const auto& [name, line] : lines)
        out += line;
    return out;
}

class DockLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { QVDockGetTree().Clear(); }
    void TearDown() override {
        QVUIDebuggerClose();
        QVUIDebuggerShutdown();
        QVDockGetTree().Clear();
    }
};

TEST_F(DockLayoutTest, DefaultLayoutMatchesTheModelAndIsKeptByTheNextOpening) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    testing::internal::CaptureStderr();
    QVUIDebuggerOpen();
    ui.Frame(state);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[DockLayout] Applying default layout\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[DockLayout] hostSize=1280x720\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[DockLayout] Finished applying default layout\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[DockLayout] dock IDs: display=0x"), std::string::npos) << log;

    const uint32 root = QVUIDebuggerGetDockSpaceId();
    for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, {1024.0f, 600.0f}, {641.0f, 479.0f}}) {
        char args[64];
        snprintf(args, sizeof args, "default %.0f %.0f", (double)w, (double)h);
        EXPECT_EQ(TreeRects(QVDockGetTree(), root, w, h, true), RunModel(args)) << args;
    }

    // The picture, the console, the History and the disassembly are shown (the opening's other
    // panes closed): the empty leaves lend their space to their siblings, so the picture and the
    // History pane take the whole height above the console and the disassembly reaches the
    // right edge.
    for (uint32 id : {kQVPaneId_Registers, kQVPaneId_CallStack, kQVPaneId_Watch1, kQVPaneId_Memory1})
        QVUIDebuggerClosePaneById(id);
    ui.Frame(state);
    ui.Frame(state);
    auto leafOf = [](const char* name) {
        return QVDockGetTree().GetNode(QVDockGetTree().GetWindowNode(QVDockWindowId(name)));
    };
    const QVDockNode* display = leafOf("Display");
    const QVDockNode* history = leafOf("History");
    const QVDockNode* disasm = leafOf("Disassembly");
    ASSERT_TRUE(display && history && disasm);
    const QVDockNode* main = QVDockGetTree().GetNode(QVDockGetTree().GetNode(root)->mChild[0]);
    ASSERT_TRUE(main);
    EXPECT_LT(display->mRect.mW, 1280.0f);
    EXPECT_EQ(display->mRect.mH, main->mRect.mH);
    EXPECT_EQ(history->mRect.mH, main->mRect.mH);
    EXPECT_EQ(disasm->mRect.mX + disasm->mRect.mW, 1280.0f);
    EXPECT_GT(main->mRect.mH, 500.0f);

    QVUIDebuggerClose();
    testing::internal::CaptureStderr();
    QVUIDebuggerOpen();
    ui.Frame(state);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[DockLayout] Skipping \u2014 saved layout exists\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Applying default layout"), std::string::npos) << log;
}

// Each pane of the opening fills its leaf, whatever first size it asks for when floating.
TEST_F(DockLayoutTest, DockedPanesFillTheirLeaves) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVUIDebuggerOpen();
    for (int i = 0; i < 3; ++i)
        ui.Frame(state);
    for (const char* name : kDefaultWindows) {
        const QVDockNode* leaf = QVDockGetTree().GetNode(QVDockGetTree().GetWindowNode(QVDockWindowId(name)));
        const ImGuiWindow* window = ImGui::FindWindowByName(name);
        ASSERT_TRUE(leaf && window) << name;
        const QVDockRect& r = leaf->mRect;
        EXPECT_EQ(window->Pos.x, r.mX) << name;
        EXPECT_EQ(window->Pos.y, r.mY) << name;
        EXPECT_EQ(window->Size.x, r.mW) << name;
        EXPECT_EQ(window->Size.y, r.mH) << name;
    }
}

TEST_F(DockLayoutTest, SectionIsReadBackByTheModelAndByTheTree) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    QVUIDebuggerOpen();
    ui.Frame(state);
    QVDockTree& tree = QVDockGetTree();
    const uint32 root = QVUIDebuggerGetDockSpaceId();
    // A dragged splitter moves its ratio; each side keeps 40 pixels.
    const QVDockNode* rootNode = tree.GetNode(root);
    ASSERT_TRUE(rootNode && rootNode->IsSplit());
    tree.Layout(root, QVDockRect{0, 0, 1280, 720}, [](uint32) { return true; });
    EXPECT_TRUE(tree.DragSplit(root, 300));
    EXPECT_FLOAT_EQ(tree.GetNode(root)->mRatio, 300.0f / 716.0f);
    EXPECT_TRUE(tree.DragSplit(root, 5));
    EXPECT_FLOAT_EQ(tree.GetNode(root)->mRatio, 40.0f / 716.0f);
    EXPECT_TRUE(tree.DragSplit(root, 900));
    EXPECT_FLOAT_EQ(tree.GetNode(root)->mRatio, 676.0f / 716.0f);
    tree.DragSplit(root, 300);

    // What ImGui writes to the layout file holds the tree's section.
    size_t size = 0;
    const std::string ini = ImGui::SaveIniSettingsToMemory(&size);
    const size_t at = ini.find("[QVDock][Data]\n");
    ASSERT_NE(at, std::string::npos) << ini;
    std::string section = ini.substr(at + 15);
    section = section.substr(0, section.find("\n\n") + 1);
    QVTestTempDir dir{"qvdock"};
    const std::string path = dir / "section.txt";
    std::ofstream(path) << section;
    EXPECT_EQ(TreeRects(tree, root, 1000, 650, false), RunModel("section " + path + " 1000 650"));

    // Read back (as at the next start): the same tree.
    std::string written;
    tree.Write(written);
    QVDockTree copy;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);)
        copy.ReadLine(line);
    std::string error;
    ASSERT_TRUE(copy.Finish(error)) << error;
    std::string rewritten;
    copy.Write(rewritten);
    EXPECT_EQ(rewritten, written);

    // Undocked, the window floats; dropped on the centre of a leaf it joins its tabs.
    EXPECT_TRUE(QVDockUndockWindow("Display"));
    EXPECT_EQ(QVDockGetWindowNode("Display"), 0u);
    EXPECT_FALSE(QVDockUndockWindow("Display"));
}

TEST_F(DockLayoutTest, BadSectionsGiveTheDefaultLayout) {
    const std::string root = "Node=0x00000010,Parent=0x00000000,Slot=0,Split=X,Ratio=0.500000,Selected=0x00000000";
    const std::string a = "Node=0x00000011,Parent=0x00000010,Slot=0,Split=-,Ratio=0.500000,Selected=0x00000000";
    const std::string b = "Node=0x00000012,Parent=0x00000010,Slot=1,Split=-,Ratio=0.500000,Selected=0x00000000";
    const struct {
        std::vector<std::string> mLines;
        const char* mpError;  // null: read
    } kCases[] = {
        {{root, a, b, "Window=0x00000099,Node=0x00000011", "garbage", "Node=zz"}, nullptr},
        {{root, a, "Node=0x00000012,Parent=0x00000077,Slot=1,Split=-,Ratio=0.5,Selected=0x0"}, "unknown parent"},
        {{root, a, b, "Window=0x00000099,Node=0x00000011", "Window=0x00000099,Node=0x00000012"}, "docked twice"},
        {{root, a, b, "Window=0x00000099,Node=0x00000010"}, "no leaf"},
        {{"Node=0x00000010,Parent=0x00000011,Slot=0,Split=X,Ratio=0.5,Selected=0x0",
          "Node=0x00000011,Parent=0x00000010,Slot=0,Split=X,Ratio=0.5,Selected=0x0",
          "Node=0x00000012,Parent=0x00000010,Slot=1,Split=-,Ratio=0.5,Selected=0x0",
          "Node=0x00000013,Parent=0x00000011,Slot=1,Split=-,Ratio=0.5,Selected=0x0"},
         "cycle"},
        {{root, a}, "wrong child"},
        {{root, a, b, a}, "twice"},
    };
    for (const auto& c : kCases) {
        QVDockTree tree;
        for (const std::string& line : c.mLines)
            tree.ReadLine(line);
        std::string error;
        const bool ok = tree.Finish(error);
        EXPECT_EQ(ok, c.mpError == nullptr) << c.mLines.size() << " " << error;
        if (c.mpError) {
            EXPECT_NE(error.find(c.mpError), std::string::npos) << error;
            EXPECT_TRUE(tree.Empty());
        } else {
            EXPECT_EQ(tree.GetWindowNode(0x99), 0x11u);
            EXPECT_EQ(tree.GetNode(0x11)->mSelected, 0x99u);
        }
    }

    // Ratios are clamped to 0.05-0.95; what is not a number reads as an even split.
    for (const auto& [text, want] : {std::pair{"0.01", 0.05f}, {"2", 0.95f}, {"nan", 0.5f}, {"x", 0.5f}, {"0.3", 0.3f}}) {
        QVDockTree tree;
        tree.ReadLine("Node=0x00000010,Parent=0x00000000,Slot=0,Split=Y,Ratio=" + std::string(text) + ",Selected=0x0");
        tree.ReadLine(a);
        tree.ReadLine(b);
        std::string error;
        ASSERT_TRUE(tree.Finish(error)) << error;
        EXPECT_FLOAT_EQ(tree.GetNode(0x10)->mRatio, want) << text;
    }

    // Through the layout file: one line says why, and the first opening builds the default.
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    const std::string ini = "[QVDock][Data]\n" + root + "\n" + a + "\n";
    testing::internal::CaptureStderr();
    ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size());
    QVUIDebuggerOpen();
    ui.Frame(state);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[DockLayout] Saved layout not used (a split node has a wrong child)"), std::string::npos) << log;
    EXPECT_NE(log.find("[DockLayout] Applying default layout\n"), std::string::npos) << log;
}

}  // namespace
