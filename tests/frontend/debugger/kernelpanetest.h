// The fixture of the pane tests that run a ca65 kernel of tests/frontend/debugger/roms/: the
// kernel built and run headless, the debugger on it with the console's services and its window
// open without the console (whose command line would take the keys at each stop), drawn by a
// headless UI. A test's SetUp calls Start(kernel name) first.
#pragma once

#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <debugger/debuggercore.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

class KernelPaneTest : public ::testing::Test {
protected:
    void Start(const char* kernel) {
        if (QVTestRunCommand("command -v ca65 >/dev/null && command -v ld65 >/dev/null") != 0)
            GTEST_SKIP() << "cc65 is not installed";
        ASSERT_TRUE(mDir.ok());
        std::string log;
        mKernel = BuildDebuggerUITestKernel(mDir, kernel, "", &log);
        ASSERT_EQ(mKernel.mImage.size(), 0x4000u) << log;
        mMachine = MakeDebuggerUITestMachine(mKernel.mImage);
        QVInitDebugger(mMachine->Sim());
        QVUIDebuggerInstallConsoleServices(&mMachine->Sim());
        QVDockGetTree().Clear();
        mpUI = std::make_unique<HeadlessUI>(1.0f, 1280, 720);
        QVUIDebuggerOpen();
        QVUIDebuggerClosePaneById(kQVPaneId_Console);
    }
    void TearDown() override {
        if (mMachine) {
            QVUIDebuggerClose();
            QVUIDebuggerShutdown();
            mpUI.reset();
            QVTestShutdownDebuggerUI();
            mMachine.reset();
        }
        QVDockGetTree().Clear();
    }

    // Lets the machine run whole frames, then stops it between two frames.
    bool RunAndStop(int frames) {
        QVGetDebugger()->Run(QVDebugSrcMode::Same);
        QVUIDebuggerTick();
        for (int i = 0; i < frames; ++i)
            if (!mMachine->RunFrames(1))
                return false;
        QVGetDebugger()->Break();
        Settle();
        return !QVGetDebugger()->IsRunning();
    }
    // Lets the machine run until it stops by itself (a breakpoint) within the frames given.
    bool RunToStop(int frames) {
        QVGetDebugger()->Run(QVDebugSrcMode::Same);
        QVUIDebuggerTick();
        bool stopped = false;
        for (int i = 0; i < frames && !stopped; ++i)
            stopped = !mMachine->RunFrames(1);
        Settle();
        return stopped;
    }
    void Settle() {
        for (int i = 0; i < 4; ++i)
            QVUIDebuggerTick();
    }
    // One UI frame with the key held down; what the UI logs goes to mLog.
    void Frame(int key = ImGuiKey_COUNT) {
        testing::internal::CaptureStderr();
        mpUI->Frame(mState, key);
        mLog += testing::internal::GetCapturedStderr();
    }
    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            ImGui::GetIO().AddInputCharacter((unsigned)*c);
            Frame();
        }
    }
    void ClickAt(ImVec2 at, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        Frame();
        io.MouseDown[button] = true;
        Frame();
        io.MouseDown[button] = false;
        Frame();
    }
    void Click(const ImGuiItemFinder& items, const char* label, int button = 0) {
        ImVec2 at;
        ASSERT_TRUE(items.Centre(label, at)) << label;
        ClickAt(at, button);
    }
    uint32 Label(const char* name) const { return mKernel.mLabels.at(name); }

    QVTestTempDir mDir{"qvkernelpane"};
    DebuggerUITestKernel mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    std::unique_ptr<HeadlessUI> mpUI;
    QVUIState mState;
    std::string mLog;
};
