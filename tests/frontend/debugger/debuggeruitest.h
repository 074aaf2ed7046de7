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

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <map>
#include <memory>
#include <string>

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
