// Starts an Atari executable without a DOS: at a moment of the boot chosen by the load mode a CPU
// hook takes over, writes the file's segments into memory itself, calls each init routine the
// file sets and jumps to its run address, leaving the state a DOS load would have left. In three
// modes the loader is also a device on the serial bus that brings the OS to the hooked address.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/devicesio.h>
#include <machine/machineconfig.h>

#include <string>

class QVCPUEmulator;
class QVCPUHookManager;
struct QVCPUHookNode;
class IQVBlobImage;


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

// The built-in boot disk's sector (1-720); null for a sector of zeros or out of range.
struct QVHLEBootDiskSector {
    uint16 mSector;
    uint8 mData[128];
};
const QVHLEBootDiskSector* QVFindHLEBootDiskSector(uint32 sector);

class QVHLEProgramLoader final : public QVDeviceSIO {
public:
    QVHLEProgramLoader();
    ~QVHLEProgramLoader();

    QVHLEProgramLoader(const QVHLEProgramLoader&) = delete;
    QVHLEProgramLoader& operator=(const QVHLEProgramLoader&) = delete;

    // The debugger and the bus manager may be null.
    void Init(QVCPUEmulator* cpu, IQVProgramLoaderHost* host, IQVProgramLoaderDebugger* debugger,
              IQVDeviceSIOManager* sioManager);
    void Shutdown();

    // Refused formats throw KQException before anything is armed.
    void LoadProgram(const wchar_t* path, IQVBlobImage* image, QVHLEProgramLoadMode mode, bool randomLaunchDelay);
    void UnloadProgramSymbols();

    bool IsLoadPending() const { return mbLoadPending; }
    bool mbRandomFill = false;

    void InitSIO(IQVDeviceSIOManager*) override {}
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;

private:
    uint8 StartLoad();
    uint8 OnLoadContinue(bool fromHook);
    void LeaveBus();
    void RemoveHook(QVCPUHookNode*& node);
    QVSIOCommandReply Reply(const uint8* data, uint32 len);

    QVCPUEmulator* mpCPU = nullptr;
    QVCPUHookManager* mpHooks = nullptr;
    IQVProgramLoaderHost* mpHost = nullptr;
    IQVProgramLoaderDebugger* mpDebugger = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIOInterface;
    QVCPUHookNode* mpStartHook = nullptr;
    QVCPUHookNode* mpContinueHook = nullptr;
    kqrefptr<IQVBlobImage> mpImage;
    uint32 mReadOffset = 0;
    uint64 mLaunchDeadline = 0;
    bool mbKernelROMWasEnabled = false;
    bool mbPollArmed = false;
    bool mbType3PollMode = false;
    bool mbDiskBootMode = false;
    bool mbRandomLaunchDelay = false;
    bool mbLoadPending = false;
    uint32 mSymbolModules[5] = {};
};
