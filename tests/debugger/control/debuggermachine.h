// The fixture of the run-control tests: a whole machine on a test kernel with the debugger over
// it, the main CPU's debug target made by the service factory, the console captured and the
// debugger enabled; ld65's labels of the kernel when it has a label file.
#pragma once

#include <debugger/debuggercore.h>

#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include "../debuggertestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace debuggertest {

// "al 00C01F .main" lines by name; empty when the file is missing.
inline std::map<std::string, uint32> ReadLabels(const std::string& path) {
    std::map<std::string, uint32> labels;
    std::ifstream in(path);
    std::string al, addr, name;
    while (in >> al >> addr >> name)
        labels[name.substr(1)] = (uint32)std::stoul(addr, nullptr, 16);
    return labels;
}

class DebuggerMachineTest : public ::testing::Test {
protected:
    // A kernel of the build's tests/roms by name, or the given image; factory null: one that
    // makes the main CPU's debug target.
    void Start(const char* name, IQVSimulatorServiceFactory* factory = nullptr, bool c816 = false) {
        mKernel = QVTestReadFile(QVTestBuildPath(std::string("tests/roms/") + name + ".rom"));
        mLabels = ReadLabels(QVTestBuildPath(std::string("tests/roms/") + name + ".lbl"));
        StartWith(factory, c816);
    }

    void StartWith(IQVSimulatorServiceFactory* factory = nullptr, bool c816 = false) {
        ASSERT_EQ(mKernel.size(), 0x4000u);
        mpPreviousFactory = &QVGetSimulatorServiceFactory();
        QVSetSimulatorServiceFactory(factory ? factory : &mFactory);
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(c);
        if (c816) {
            Sim().SetCPUMode(QVCPUMode::k65C816, 1);
            Sim().ColdReset();
        }
        QVConsoleSetOutput([this](const char* s) { mOut += s; });
        QVInitDebugger(Sim());
        Dbg().SetEnabled(true);
    }

    void TearDown() override {
        if (!mpMachine)
            return;
        Dbg().Break();
        Dbg().SetEnabled(false);
        QVShutdownDebugger();
        for (TargetDevice* d : mDevices) {
            Sim().GetDeviceManager()->RemoveDevice(d);
            d->Release();
        }
        mpMachine.reset();
        QVConsoleSetOutput({});
        QVSetSimulatorServiceFactory(mpPreviousFactory);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVCPUEmulator& CPU() { return Sim().GetCPU(); }
    QVDebugger& Dbg() { return QVGetDebuggerObject(); }

    // Makes the target the debugger's next one; it must outlive the test's machine.
    void AddTarget(IQVDebugTarget* target) {
        auto* device = new TargetDevice(target);
        device->AddRef();
        mDevices.push_back(device);
        Sim().GetDeviceManager()->AddDevice(device, false);
    }

    // Runs until the machine stops (bounded); false when it never did.
    bool RunToStop(int frames = 20) {
        for (int i = 0; i < frames; ++i) {
            if (!mpMachine->RunFrames(1))
                return true;
        }
        return false;
    }

    // Runs to a PC breakpoint at the address, which is then cleared.
    void StopAt(uint32 address) {
        QVDebuggerBreakpointInfo info;
        info.mbBreakOnPC = true;
        info.mAddress = address;
        const uint32 slot = Dbg().SetBreakpoint(-1, info);
        Dbg().Run(QVDebugSrcMode::Same);
        ASSERT_TRUE(RunToStop());
        ASSERT_EQ(CPU().GetPC(), address);
        Dbg().ClearUserBreakpoint(slot, false);
    }

    std::string TakeOut() {
        std::string s;
        s.swap(mOut);
        return s;
    }

    QVDebugExpNode* Parse(const char* text) {
        return QVDebuggerParseExpression(text, nullptr, Dbg().GetExprOpts(), nullptr);
    }

    TargetFactory mFactory;
    IQVSimulatorServiceFactory* mpPreviousFactory = nullptr;
    std::vector<uint8> mKernel;
    std::map<std::string, uint32> mLabels;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::vector<TargetDevice*> mDevices;
    std::string mOut;
};

}  // namespace debuggertest
