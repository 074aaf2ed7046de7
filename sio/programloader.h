// Starts an Atari executable without a DOS: at a moment of the boot chosen by the load mode a CPU
// hook takes over, writes the file's segments into memory itself, calls each init routine the
// file sets and jumps to its run address, leaving the state a DOS load would have left. In three
// modes the loader is also a device on the serial bus that brings the OS to the hooked address.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/devicesio.h>
#include <machine/machineconfig.h>
#include <machine/simulatorloader.h>

#include <string>

class QVCPUEmulator;
class QVCPUHookManager;
struct QVCPUHookNode;
class IQVBlobImage;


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
    // The program being loaded; null once none is.
    IQVBlobImage* GetImage() const { return mpImage.get(); }
    bool mbRandomFill = false;

    void InitSIO(IQVDeviceSIOManager*) override {}
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;

private:
    uint8 StartLoad();
    uint8 OnLoadContinue(bool fromHook);
    void ReportBadSegment(const char* console, const wchar_t* format, uint32 offset, uint16 start, uint16 end,
                          uint32 loaded);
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
    std::wstring mFileName;  // the last component of the program's path, for the reports
};
