// The simulator's side of the high-level loaders: what the executable loader asks of the
// machine (the scheduler's tick, the kernel mapping, the randomization seeds, the random fill,
// the loader events, the heat map) and of the debugger (symbol files), with the implementations
// over a QVSimulator. Until the debugger joins the machine, its side loads no symbols.
#pragma once

#include <base/types.h>

#include <string>

class QVSimulator;

// What the loader needs of the simulator.
class IQVProgramLoaderHost {
public:
    virtual uint64 GetLoaderTick() const = 0;         // the fast scheduler's tick
    virtual bool IsKernelROMAtTop() const = 0;         // whether $FFFF maps the kernel ROM
    virtual uint32 GetRandomizationSeed(uint32 index) const = 0;
    virtual void SetRandomizationSeed(uint32 index, uint32 seed) = 0;
    // Fills RAM with random bytes from seed; returns the seed after the fill.
    virtual uint32 RandomizeRawMemory(uint16 start, uint32 length, uint32 seed) = 0;
    // 18: the load begins; 19: an init routine is called; 20: the program is launched.
    virtual void NotifyLoaderEvent(uint32 event) = 0;
    // Marks freshly loaded bytes in the heat map, when there is one.
    virtual void PresetLoadedRange(uint16 start, uint32 length) = 0;
    // Tells the user, in the window, what is wrong with the program's file.
    virtual void ReportFileProblem(const wchar_t* text) = 0;

protected:
    ~IQVProgramLoaderHost() = default;
};

// The debugger's symbol services, as the loader uses them.
class IQVProgramLoaderDebugger {
public:
    virtual bool IsSymbolLoadingEnabled() const = 0;
    // Returns the module id (0: nothing loaded); may throw.
    virtual uint32 LoadSymbols(const std::wstring& path) = 0;
    virtual void UnloadSymbols(uint32 moduleId) = 0;
    virtual void ProcessSymbolDirectives(uint32 moduleId) = 0;
    virtual void QueueAutoLoadBatchFile(const std::wstring& path) = 0;

protected:
    ~IQVProgramLoaderDebugger() = default;
};

// The host over a simulator; it lives no longer than the simulator.
class QVSimulatorLoaderHost final : public IQVProgramLoaderHost {
public:
    explicit QVSimulatorLoaderHost(QVSimulator& sim) : mSim(sim) {}

    uint64 GetLoaderTick() const override;
    bool IsKernelROMAtTop() const override;
    uint32 GetRandomizationSeed(uint32 index) const override;
    void SetRandomizationSeed(uint32 index, uint32 seed) override;
    uint32 RandomizeRawMemory(uint16 start, uint32 length, uint32 seed) override;
    void NotifyLoaderEvent(uint32 event) override;
    void PresetLoadedRange(uint16 start, uint32 length) override;
    void ReportFileProblem(const wchar_t* text) override;

private:
    QVSimulator& mSim;
};

// The debugger's symbol services once a debugger has registered them (the debugger layer does
// so at start-up and clears them before it goes away); null while the program has no debugger.
IQVProgramLoaderDebugger* QVGetSymbolDebugger();
void QVSetSymbolDebugger(IQVProgramLoaderDebugger* debugger);

// The loaders' view of the registered debugger: every call goes to it when there is one; without
// one, symbol loading is off and the other calls do nothing.
class QVRegisteredLoaderDebugger final : public IQVProgramLoaderDebugger {
public:
    bool IsSymbolLoadingEnabled() const override;
    uint32 LoadSymbols(const std::wstring& path) override;
    void UnloadSymbols(uint32 moduleId) override;
    void ProcessSymbolDirectives(uint32 moduleId) override;
    void QueueAutoLoadBatchFile(const std::wstring& path) override;
};

// The path without the extension of its last component ("a/b.rom" -> "a/b"; "a.d/b" unchanged).
std::wstring QVPathWithoutExtension(const std::wstring& path);

// Offers each candidate file to the debugger in turn; ids[i] becomes the module id of candidate i
// (0 when it did not load: a missing or bad file is ignored). Each loaded file is reported on the
// console as "Loaded symbols <path>".
void QVLoadSymbolFiles(IQVProgramLoaderDebugger& debugger, const std::wstring* candidates, uint32 count,
                       uint32* ids);
