// The machine and debugger the module and lookup tests share: a headless machine with the
// breakpoint test kernel, the debugger initialised over it with console output captured, a
// folder for symbol files, and the hits of PC breakpoints as the CPU would raise them.
#pragma once

#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>

#include <base/text.h>
#include <cpu/cpuconsole.h>
#include <debugger/symbols.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

#include "../debuggertestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace modulestest {

struct DirectiveText {
    QVSymbolDirectiveType mType;
    uint32 mOffset;
    const char* mpArguments;
};

// A store holding only the directives.
inline kqrefptr<QVSymbolStore> DirectiveStore(std::initializer_list<DirectiveText> directives) {
    kqrefptr<QVSymbolStore> store(new QVSymbolStore);
    std::vector<QVSymbolStore::Directive> list;
    for (const DirectiveText& d : directives)
        list.push_back({d.mType, d.mOffset, store->AddName(KQStringSpanA(d.mpArguments))});
    store->SetDirectives(kqvector_view<const QVSymbolStore::Directive>(list.data(), list.size()));
    return store;
}

inline std::wstring Wide(const std::string& s) {
    const KQStringW w = KQTextU8ToW(KQStringSpanA(s.c_str()));
    return std::wstring(w.c_str(), w.size());
}

// The main CPU's debug target, and the program loader with the serial bus it works through.
class LoaderFactory final : public QVWithLoaderServices<IQVSimulatorServiceFactory> {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
};

class MachineDebugger : public ::testing::Test {
protected:
    void SetUp() override {
        mpPreviousFactory = &QVGetSimulatorServiceFactory();
        QVSetSimulatorServiceFactory(&mFactory);
        mRom = QVTestReadFile(QVTestBuildPath("tests/roms/bpprog.rom"));
        ASSERT_EQ(mRom.size(), 0x4000u);
        QVConsoleSetOutput([this](const char* s) { mOut += s; });
        Create(kQVHardwareMode_800XL);
    }

    void TearDown() override {
        Destroy();
        QVConsoleSetOutput({});
        QVSetSimulatorServiceFactory(mpPreviousFactory);
    }

    void Create(QVHardwareMode mode) {
        QVHeadlessMachine::Config c;
        c.mHardwareMode = mode;
        c.mpKernel = mRom.data();
        c.mKernelSize = mRom.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(c);
        QVInitDebugger(Sim());
        Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);
        Dbg().SetEnabled(true);
    }

    void Destroy() {
        Dbg().Break();
        Dbg().SetEnabled(false);
        Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);
        Dbg().SetSymbolLoadMode(false, QVDebuggerSymbolLoadMode::Deferred);
        Dbg().SetAutoLoadSystemSymbols(true);
        QVShutdownDebugger();
        mpMachine.reset();
    }

    void Recreate(QVHardwareMode mode) {
        Destroy();
        Create(mode);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVDebugger& Dbg() { return QVGetDebuggerObject(); }

    void ClearModules() {
        kqfastvector<uint32> ids;
        Dbg().GetModuleIds(ids);
        for (uint32 id : ids)
            Dbg().UnloadSymbols(id);
    }

    std::string TakeOut() {
        std::string s;
        s.swap(mOut);
        return s;
    }

    const QVTestTempDir& Dir() const { return mDir; }

    // A file of our own symbol format in the folder; its path.
    std::string WriteSymbols(const char* name, const std::string& lines) {
        const std::string path = mDir / name;
        std::ofstream(path) << "Quelvan symbol file\n\n[symbols]\n" << lines;
        return path;
    }

    size_t PCBreakpoints(uint32 address) {
        kqfastvector<uint32> indices;
        Dbg().GetBreakpointManager()->GetAtPC(0, address, indices);
        return indices.size();
    }

    // The main CPU reaching the address: the manager's stop code (0 run on, 2 silent, 5 stop).
    uint32 Hit(uint32 address) {
        QVBreakpointManager& m = *Dbg().GetBreakpointManager();
        return m.CheckPCBreakpoints(0, address, m.FindPCBreakpoints(0, (uint16)address));
    }

    // The lines queued since the last call, without their echo marks; the queue is emptied.
    std::vector<std::string> Queued() {
        std::vector<std::string> lines;
        for (const KQStringA& e : Dbg().GetCommandQueue())
            lines.emplace_back(e.c_str() + 1);
        Dbg().Break();
        TakeOut();
        return lines;
    }

    LoaderFactory mFactory;
    IQVSimulatorServiceFactory* mpPreviousFactory = nullptr;
    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::string mOut;
    QVTestTempDir mDir{"qvmodules"};
};

}  // namespace modulestest
