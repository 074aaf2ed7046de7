// Starts a tokenised BASIC program, or a BASIC program on tape, without a disk or host device:
// a hook on the OS's CIO entry types a RUN command into BASIC's first line input from the screen
// editor and, for a program file, serves the file through a pretend device named "*", which
// the typed command opens.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <machine/simservices.h>

class QVCPUEmulator;
class QVCPUHookManager;
struct QVCPUHookNode;
class IQVBlobImage;
class QVSimulatorEventManager;
class QVSimulator;

class QVHLEBasicLoader final : public IQVHLEBasicLoader {
public:
    QVHLEBasicLoader();
    ~QVHLEBasicLoader() override;

    QVHLEBasicLoader(const QVHLEBasicLoader&) = delete;
    QVHLEBasicLoader& operator=(const QVHLEBasicLoader&) = delete;

    void Init(QVCPUEmulator* cpu, QVSimulatorEventManager* events, QVSimulator* sim);
    // Throws KQException for a file too short to be a program.
    void LoadProgram(IQVBlobImage* image);
    void LoadProgram(IQVImage* program) override;
    void LoadTape(bool pressKey) override;
    void Shutdown() override;

    bool IsLaunchPending() const override { return mbPending; }
    void SetRandomFillEnabled(bool) override {}

private:
    enum : uint8 { kModeIdle = 0, kModeProgram = 1, kModeTape = 2 };

    void AddCIOVHook();
    void RemoveCIOVHook();
    uint8 OnCIOV(uint16 pc);
    uint8 Answer(uint8 status);
    uint8 ServeProgramIOCB(uint8 command, uint8 x);
    void PatchCassetteEntry();

    QVCPUEmulator* mpCPU = nullptr;
    QVCPUHookManager* mpHooks = nullptr;
    QVSimulatorEventManager* mpEventManager = nullptr;
    QVSimulator* mpSim = nullptr;
    QVCPUHookNode* mpCIOVHook = nullptr;
    kqrefptr<IQVBlobImage> mpImage;
    uint8 mMode = kModeIdle;
    bool mbPressKey = false;
    bool mbPending = false;
    uint8 mProgramIOCB = 0;  // X offset of the program's IOCB; 0: none
    uint32 mReadPos = 0;
};
