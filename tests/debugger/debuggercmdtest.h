// The console command tests' machine: a headless XL running the breakpoint kernel with the
// debugger and its command table, the console's output captured, and a front end that answers
// file requests. Console lines go through QVConsoleExecuteCommand; a command's error is printed
// as the command queue prints it.
#pragma once

#include <debugger/commands/cmdexpr.h>
#include <debugger/commands/commands.h>
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <core/debuggerhost.h>
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include "debuggertestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <vector>

namespace debuggercmdtest {

class FileHost final : public IQVDebuggerHost {
public:
    bool IsConsoleActive() override { return true; }
    void OpenConsole() override {}
    void SetFullscreen(bool) override {}
    bool CheckBreak() override { return mbBreak; }
    void ActivatePane(uint32, bool, bool, uint32, int) override {}
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t*, bool) override { return nullptr; }
    void RequestFile(QVDebuggerRequestFileEvent& e) override {
        mRequests.push_back(e.mbSave ? "save" : "open");
        e.mPath = mFileAnswer;
    }

    bool mbBreak = false;
    KQStringW mFileAnswer;
    std::vector<std::string> mRequests;
};

// Bytes as lower-case hexadecimal, the python models' exchange form, and back (up to the first
// line's end).
inline std::string HexOf(const uint8* p, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}
inline std::vector<uint8> BytesOfHex(const std::string& hex) {
    std::vector<uint8> bytes;
    for (size_t k = 0; k + 1 < hex.size() && hex[k] != '\n'; k += 2)
        bytes.push_back((uint8)std::stoi(hex.substr(k, 2), nullptr, 16));
    return bytes;
}
// What a python script (path and arguments) writes given the text on its standard input.
inline std::string RunPython(const std::string& scriptAndArgs, const std::string& input) {
    QVTestTempDir dir("qvpymodel");
    std::ofstream(dir / "in.txt") << input;
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + scriptAndArgs + " < " + (dir / "in.txt"), &out), 0)
        << scriptAndArgs << ": " << out;
    return out;
}

// One console line and the text it must print.
struct Line {
    std::string mLine;
    std::string mExpected;
};

class CommandMachine : public ::testing::Test {
protected:
    void SetUp() override { Start("tests/roms/bpprog.rom", {}); }

    // The kernel from the build's test ROMs (null: the one the caller put in mRom, or the
    // built-in OS when mRom is empty) in the machine the configuration describes.
    void Start(const char* rom, QVHeadlessMachine::Config c) {
        std::vector<uint8> image = rom ? QVTestReadFile(QVTestBuildPath(rom)) : mRom;
        if (rom || !image.empty()) {
            ASSERT_EQ(image.size(), 0x4000u);
        }
        StartKernel(std::move(image), c);
    }

    // The kernel already in mRom.
    void StartKernel(QVHeadlessMachine::Config c) { StartKernel(mRom, c); }

    // The machine the configuration describes with this kernel image (any size it takes;
    // empty: the built-in OS).
    void StartKernel(std::vector<uint8> kernel, QVHeadlessMachine::Config c) {
        mpPreviousFactory = &QVGetSimulatorServiceFactory();
        QVSetSimulatorServiceFactory(&Factory());
        mRom = std::move(kernel);
        if (!mRom.empty()) {
            c.mpKernel = mRom.data();
            c.mKernelSize = mRom.size();
        }
        mpMachine = std::make_unique<QVHeadlessMachine>(c);

        QVConsoleSetOutput([this](const char* s) { mOut += s; });
        QVSetDebuggerHost(&mHost);
        QVInitDebugger(Sim());
        QVDebuggerInitCommands();
    }

    void TearDown() override {
        if (mpMachine)
            for (IQVDevice* d : mAddedDevices)
                Sim().GetDeviceManager()->RemoveDevice(d);
        mAddedDevices.clear();
        Dbg().Break();
        Dbg().SetExprOpts({false, true});
        Dbg().SetTempString("");
        QVDebuggerCmdSetGlobalReader(nullptr);
        QVShutdownDebugger();
        mpMachine.reset();
        QVSetDebuggerHost(nullptr);
        QVConsoleSetOutput({});
        QVConsoleSetEvaluator(nullptr);
        QVSetSimulatorServiceFactory(mpPreviousFactory);
    }

    // The services the machine is made with; a fixture may give more than the main CPU's target.
    virtual IQVSimulatorServiceFactory& Factory() { return mpFactory ? *mpFactory : mFactory; }

    QVSimulator& Sim() { return mpMachine->Sim(); }

    // A device of the test's in the machine's device list until the test ends.
    template<class D>
    D* AddDevice(D* device) {
        device->AddRef();
        Sim().GetDeviceManager()->AddDevice(device, false);
        device->Release();
        mAddedDevices.push_back(device);
        return device;
    }
    QVDebugger& Dbg() { return QVGetDebuggerObject(); }

    std::string TakeOut() {
        std::string s;
        s.swap(mOut);
        return s;
    }

    // The text one console line prints.
    std::string RunLine(const std::string& line) {
        TakeOut();
        try {
            QVConsoleExecuteCommand(line.c_str(), false);
        } catch (const KQUserCancelException&) {
        } catch (const KQException& e) {
            QVConsolePrintfImpl("%s\n", e.what());
        }
        return TakeOut();
    }

    // A line run with files limited to the size (the limit's signal ignored), so that a write
    // fails part way.
    std::string RunLineWithFileLimit(const std::string& line, rlim_t bytes) {
        rlimit saved{};
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string out = RunLine(line);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        return out;
    }

    void RunTranscript(std::initializer_list<Line> lines) { RunTranscript(lines.begin(), lines.end()); }
    template<size_t N>
    void RunTranscript(const Line (&lines)[N]) {
        RunTranscript(lines, lines + N);
    }
    void RunTranscript(const Line* begin, const Line* end) {
        for (const Line* l = begin; l != end; ++l)
            EXPECT_EQ(RunLine(l->mLine), l->mExpected) << l->mLine;
    }

    debuggertest::TargetFactory mFactory;
    IQVSimulatorServiceFactory* mpFactory = nullptr;  // set before Start to use another; null: mFactory
    IQVSimulatorServiceFactory* mpPreviousFactory = nullptr;
    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::vector<IQVDevice*> mAddedDevices;
    FileHost mHost;
    std::string mOut;
};

// The machine stopped, with nothing printed yet.
class StoppedCommandMachine : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
    }
};

// Stopped, and without symbol modules: only those a test makes.
class BareCommandMachine : public StoppedCommandMachine {
protected:
    void SetUp() override {
        StoppedCommandMachine::SetUp();
        kqfastvector<uint32> ids;
        Dbg().GetModuleIds(ids);
        for (uint32 id : ids)
            Dbg().UnloadSymbols(id);
    }
};

}  // namespace debuggercmdtest
