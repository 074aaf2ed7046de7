// A fixture for the picture and recording windows: the headless UI over a running machine with
// the built-in OS, the menus' window table installed, every widget's rectangle recorded by its
// label so that tests click it, a file-dialog back end that keeps requests for the test to
// answer, and a message-box presenter that records boxes.
#pragma once

#include "uitestsupport.h"

#include "../platform/recordingpresenter.h"

#include <frontend/shell/filedialogbackend.h>
#include <frontend/ui/menus/uimenus.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uisimmachine.h>
#include <machine/settings.h>
#include <support/osmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uiwindowtest {

inline std::map<std::string, ImVec4>& Items() {
    static std::map<std::string, ImVec4> items;
    return items;
}

inline void RecordWindowItem(const char* label, float x0, float y0, float x1, float y1) {
    Items()[label] = ImVec4(x0, y0, x1, y1);
}

class KeptDialogs final : public IQVFileDialogBackend {
public:
    std::vector<QVFileDialogRequest>* mpRequests;
    std::vector<QVFileDialogCompletion>* mpCompletions;
    KeptDialogs(std::vector<QVFileDialogRequest>& r, std::vector<QVFileDialogCompletion>& c)
        : mpRequests(&r), mpCompletions(&c) {}
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        mpRequests->push_back(request);
        mpCompletions->push_back(std::move(completion));
    }
};

class WindowTest : public ::testing::Test {
protected:
    HeadlessUI mUI{1.0f, 1600, 1200};
    std::unique_ptr<QVHeadlessMachine> mMachine;
    std::unique_ptr<QVUISimulatorMachine> mUIMachine;
    QVTestRecordingPresenter mBoxes;
    QVUIState mState;
    QVTestTempDir mDir{"qvuiwindow"};
    std::vector<QVFileDialogRequest> mRequests;
    std::vector<QVFileDialogCompletion> mCompletions;

    // The machine's services: the null ones unless a test brings its own.
    virtual IQVSimulatorServiceFactory& Factory() {
        static IQVSimulatorServiceFactory nullServices;
        return nullServices;
    }

    void SetUp() override {
        mMachine = QVTestMakeBuiltInOSMachine(Factory());
        ASSERT_TRUE(mMachine);
        ASSERT_TRUE(mDir.ok());
        QVSettingsSetSimulator(&Sim());
        mUIMachine = std::make_unique<QVUISimulatorMachine>(Sim());
        QVUISetMachine(mUIMachine.get());
        QVUIInstallMenus();
        QVUISetRecordItemRecorder(RecordWindowItem);
        QVUISetFileDialogBackend(std::make_unique<KeptDialogs>(mRequests, mCompletions));
        Frame();
    }
    void TearDown() override {
        QVUISetFileDialogBackend(nullptr);
        QVUISetRecordItemRecorder(nullptr);
        QVUIGetFrameHooks() = QVUIFrameHooks();
        QVUISetMachine(nullptr);
        QVSettingsSetSimulator(nullptr);
    }
    QVSimulator& Sim() { return mMachine->Sim(); }

    void Frame(bool down = false) {
        ImGui::GetIO().MouseDown[0] = down;
        Items().clear();
        QVUIRenderFrame(&Sim(), nullptr, mState);
    }
    // A few frames, so that windows that size themselves to their contents settle.
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    // Moves to the widget (at the given fraction of its width), presses and releases it; a
    // popup it opens has laid itself out afterwards.
    void Click(const char* label, float across = 0.5f) {
        ASSERT_TRUE(Items().count(label)) << label;
        const ImVec4 r = Items()[label];
        ImGui::GetIO().MousePos = ImVec2(r.x + (r.z - r.x) * across, (r.y + r.w) * 0.5f);
        Frame();
        Frame(true);
        Frame();
        Frame();
    }
    void Choose(std::initializer_list<const char*> path) {
        for (const char* label : path)
            Click(label);
    }
    void PressEscape() {
        mUI.Press(mState, ImGuiKey_Escape);
        Frame();
    }
    // Answers the newest file dialog with one path.
    void Answer(const std::string& path) {
        ASSERT_FALSE(mCompletions.empty());
        mCompletions.back()(true, {path}, 0);
    }
};

}  // namespace uiwindowtest
