// The fixture of the debugger window's tests: a machine with the built-in OS, the debugger on it
// with the console's services, and an empty dock tree; the panes go at the end.
#pragma once

#include <debugger/debugger.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>

#include <frontend/imgui/testenginehooks.h>

#include <support/osmachine.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Closes the debugger window, drops its panes and stops the debugger; the machine goes next.
inline void QVTestShutdownDebuggerUI() {
    QVUIDebuggerClose();
    QVUIDebuggerShutdown();
    QVUIDebuggerInstallConsoleServices(nullptr);
    QVShutdownDebugger();
}

class DebuggerUITest : public ::testing::Test {
protected:
    void SetUp() override {
        mMachine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
        ASSERT_TRUE(mMachine);
        QVInitDebugger(mMachine->Sim());
        QVUIDebuggerInstallConsoleServices(&mMachine->Sim());
        QVDockGetTree().Clear();
    }
    void TearDown() override {
        QVTestShutdownDebuggerUI();
        mMachine.reset();
        QVDockGetTree().Clear();
    }
    std::unique_ptr<QVHeadlessMachine> mMachine;
};

// The last window whose name begins with the prefix ("Pane/Child" for a pane's child region),
// or null.
inline ImGuiWindow* QVTestFindWindowStartingWith(const char* prefix) {
    ImGuiWindow* found = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (strncmp(w->Name, prefix, strlen(prefix)) == 0)
            found = w;
    return found;
}

// The rectangles of the items ImGui added, by label, through the test-engine hooks: a test moves
// the mouse to a menu item it finds here. One at a time.
class ImGuiItemFinder {
public:
    ImGuiItemFinder() {
        spSelf = this;
        QVImGuiSetTestEngineHooks(&mHooks);
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
    }
    ~ImGuiItemFinder() {
        ImGui::GetCurrentContext()->TestEngineHookItems = false;
        QVImGuiSetTestEngineHooks(nullptr);
        spSelf = nullptr;
    }
    ImGuiItemFinder(const ImGuiItemFinder&) = delete;
    ImGuiItemFinder& operator=(const ImGuiItemFinder&) = delete;

    // The centre of the newest item of that label, false when none was added.
    bool Centre(const char* label, ImVec2& at) const {
        const auto id = mIds.find(label);
        if (id == mIds.end())
            return false;
        const auto rect = mRects.find(id->second);
        if (rect == mRects.end())
            return false;
        at = rect->second.GetCenter();
        return true;
    }
    // The same for an item by its id (for widgets that report no label, such as combos).
    bool CentreOfId(ImGuiID id, ImVec2& at) const {
        const auto rect = mRects.find(id);
        if (rect == mRects.end())
            return false;
        at = rect->second.GetCenter();
        return true;
    }

private:
    static void ItemAdd(ImGuiContext*, const ImRect& bb, ImGuiID id) { spSelf->mRects[id] = bb; }
    static void ItemInfo(ImGuiContext*, ImGuiID id, const char* label, int) {
        if (label)
            spSelf->mIds[label] = id;
    }

    static inline ImGuiItemFinder* spSelf = nullptr;
    const QVImGuiTestEngineHooks mHooks{&ItemAdd, &ItemInfo, nullptr, nullptr};
    std::map<ImGuiID, ImRect> mRects;
    std::map<std::string, ImGuiID> mIds;
};

// A kernel of tests/frontend/debugger/roms/ built into dir by ca65 (with debug information) and
// ld65 (the debugger tests' 16 KB layout), with "@FILE@" in the source replaced by file: the
// image (empty when a tool failed, with its output in *log), its labels and its debug file
// dir/NAME.dbg.
struct DebuggerUITestKernel {
    std::vector<uint8> mImage;
    std::map<std::string, uint32> mLabels;
};
inline DebuggerUITestKernel BuildDebuggerUITestKernel(const QVTestTempDir& dir, const std::string& name,
                                                      const std::string& file, std::string* log) {
    const std::string here = QVTestSourceDir(__FILE__);
    const std::string cmd = "sed 's|@FILE@|" + file + "|' '" + here + "/roms/" + name + ".s' > '" +
                            (dir / (name + ".s")) + "' && cd '" + (dir / "") + "' && ca65 -g " + name + ".s -o " +
                            name + ".o && ld65 -C '" + here + "/../../debugger/roms/historyprog.cfg' --dbgfile " +
                            name + ".dbg -Ln " + name + ".lbl -o " + name + ".rom " + name + ".o 2>&1";
    DebuggerUITestKernel k;
    if (QVTestRunCommand(cmd, log) != 0)
        return k;
    k.mImage = QVTestReadFile(dir / (name + ".rom"));
    std::ifstream labels(dir / (name + ".lbl"));
    std::string al, address, label;
    while (labels >> al >> address >> label)
        k.mLabels[label.substr(1)] = (uint32)std::stoul(address, nullptr, 16);
    return k;
}

// A headless 800XL on the kernel, made with the program's services.
inline std::unique_ptr<QVHeadlessMachine> MakeDebuggerUITestMachine(const std::vector<uint8>& kernel) {
    QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    auto machine = std::make_unique<QVHeadlessMachine>(config);
    QVSetSimulatorServiceFactory(nullptr);
    return machine;
}
