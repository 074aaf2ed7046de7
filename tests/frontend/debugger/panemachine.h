// The fixture of the debugger panes' tests: a machine running the bridge's debugger kernel
// (tests/frontend/automation/roms/bridgedebug.s: a loop calling outer, which calls inner, with
// ld65's labels loaded as symbols), the debugger on it with the console's services, the
// debugger window open and an empty dock tree.
#pragma once

#include "debuggeruitest.h"

#include <base/text.h>
#include <debugger/debuggercore.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>
#include <machine/headlessmachine.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PaneMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        mImage = QVTestReadFile(QVTestBuildPath("tests/roms/bridgedebug.rom"));
        ASSERT_EQ(mImage.size(), 16384u);
        const std::string labels = QVTestBuildPath("tests/roms/bridgedebug.lbl");
        std::ifstream in(labels);
        std::string al, address, name;
        while (in >> al >> address >> name)
            mLabels[name.substr(1)] = (uint32)std::stoul(address, nullptr, 16);
        ASSERT_EQ(mLabels.count("inner"), 1u);
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        QVHeadlessMachine::Config config;
        config.mpKernel = mImage.data();
        config.mKernelSize = mImage.size();
        mMachine = std::make_unique<QVHeadlessMachine>(config);
        QVSetSimulatorServiceFactory(nullptr);
        QVInitDebugger(mMachine->Sim());
        QVUIDebuggerInstallConsoleServices(&mMachine->Sim());
        QVDockGetTree().Clear();
        QVUIDebuggerOpen();
        ASSERT_TRUE(Dbg().IsEnabled());
        const KQStringW path = KQTextU8ToW(labels.c_str(), -1);
        Dbg().LoadSymbols(path.c_str(), false, nullptr, true);
    }
    void TearDown() override {
        Dbg().ClearAllBreakpoints();
        QVTestShutdownDebuggerUI();
        mMachine.reset();
        QVDockGetTree().Clear();
    }

    QVDebugger& Dbg() { return QVGetDebuggerObject(); }
    uint32 Label(const char* name) { return mLabels.at(name); }
    // Runs the machine until it stops (at most the frames given), then lets the debugger tell
    // its clients; false when it never stopped.
    bool RunToStop(int frames = 20) {
        Dbg().Run(QVDebugSrcMode::Same);
        bool stopped = false;
        for (int i = 0; i < frames && !stopped; ++i)
            stopped = !mMachine->RunFrames(1);
        Settle();
        return stopped;
    }
    // The debugger's queued work and notifications.
    void Settle() {
        for (int i = 0; i < 4; ++i)
            QVUIDebuggerTick();
    }
    template <class Pane>
    Pane* Get(uint32 id) {
        QVActivateUIPane(id, true, true, 0, 0);
        return dynamic_cast<Pane*>(QVUIDebuggerGetPane(id));
    }

    std::vector<uint8> mImage;
    std::map<std::string, uint32> mLabels;
    std::unique_ptr<QVHeadlessMachine> mMachine;
};
