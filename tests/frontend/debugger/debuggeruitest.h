// The fixture of the debugger window's tests: a machine with the built-in OS, the debugger on it
// with the console's services, and an empty dock tree; the panes go at the end.
#pragma once

#include <debugger/debugger.h>
#include <frontend/app/appservices.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>

#include <support/osmachine.h>

#include <gtest/gtest.h>

#include <memory>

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
