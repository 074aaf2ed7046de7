// The CIO hook: host devices (IQVDeviceCIO) served as ordinary OS CIO devices. A 256-byte hook
// page holds a handler table whose routines are CPU hooks; the device letters go into HATABS
// once the OS has built it; PC hooks on the OS's CIO entry, its printer routines and the
// cassette open shortcut route calls to native code. One per simulator.
#pragma once

#include <base/types.h>
#include <core/devicecio.h>
#include <machine/simservices.h>

#include <vector>

class QVCPUEmulator;
class QVSimulator;
class QVMemoryManager;
class QVMemoryLayer;
struct QVCPUHookNode;
struct QVCPUHookInitNode;
struct QVCPUHookResetNode;

// What the hook needs of the virtual text screen: the OS's get-byte routines, and the editor and
// screen functions (0 open, 4 get, 6 put) answered with a hook opcode (0 or e.g. $60).
class IQVCIOVirtualScreen {
public:
    virtual void SetGetCharAddresses(uint16 editorGet, uint16 screenGet) = 0;
    virtual uint8 OnEditorCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, int offset) = 0;
    virtual uint8 OnScreenCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, int offset) = 0;

protected:
    ~IQVCIOVirtualScreen() = default;
};

// What the cassette open shortcut needs of the tape deck.
class IQVCIOCassetteDeck {
public:
    virtual void Play() = 0;
    virtual void SkipForward(float seconds) = 0;

protected:
    ~IQVCIOCassetteDeck() = default;
};

class QVHLECIOHook final : public IQVHLECIOHook, public IQVDeviceCIOManager {
public:
    QVHLECIOHook();
    ~QVHLECIOHook() override;

    QVHLECIOHook(const QVHLECIOHook&) = delete;
    QVHLECIOHook& operator=(const QVHLECIOHook&) = delete;

    // sim and memory may be null (no tape deck, no hook page layer).
    void Init(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory);
    void Shutdown();

    void* AsInterface(uint32 id);
    IQVDeviceCIOManager* AsDeviceCIOManager() { return this; }

    // IQVHLECIOHook
    void* GetCIOManager() override { return static_cast<IQVDeviceCIOManager*>(this); }
    void ReinitHooks(uint8 hookPage) override;
    void SetCassetteSIOPatchEnabled(bool enable, uint8 hookPage) override;
    void SetPBIHookEnabled(bool enable) override { mbPBIHookEnabled = enable; }
    bool GetBurstTransfersEnabled() const override { return mbBurstTransfersEnabled; }
    void SetBurstTransfersEnabled(bool enable) override { mbBurstTransfersEnabled = enable; }
    bool HasCIODevice(char letter) const override;
    bool GetCIOPatchEnabled(char letter) const override;
    void SetCIOPatchEnabled(char letter, bool enable) override;

    // The parallel-bus path: 0-5 run the handler functions open ... special, 6 continues the
    // pending operation. Pending sets V; handled clears V and sets C; not handled clears V.
    void TryAccelPBIRequest(uint8 index);

    // The OS ROM images mapped at $C000 (4 KB) and $D800 (10 KB); either may be null.
    void InitHooks(const uint8* lower, const uint8* upper);
    // Whether a routine of the OS ROM is worth hooking: inside an image, not a bare RTS, not a
    // stub of LDY #n / RTS.
    static bool IsValidOSCIORoutine(uint16 address, const uint8* lower, const uint8* upper);

    // Null: none (the default).
    void SetVirtualScreen(IQVCIOVirtualScreen* screen) { mpVirtualScreen = screen; }
    // The simulator's handler, when it also serves the hook's face; otherwise none.
    void SetVirtualScreenHandler(IQVVirtualScreenHandler* screen) override {
        SetVirtualScreen(dynamic_cast<IQVCIOVirtualScreen*>(screen));
    }
    // Null: the simulator's deck (Play only).
    void SetCassetteDeck(IQVCIOCassetteDeck* deck) { mpCassetteDeck = deck; }

    // For tests and the debugger.
    const uint8* GetHookPageImage() const { return mHookPageImage; }
    uint8 GetHookPage() const { return mHookPage; }
    bool IsCIOReady() const { return mbCIOReady; }
    bool HasHookPageLayer() const { return mpHookLayer != nullptr; }

    // IQVDeviceCIOManager
    void AddCIODevice(IQVDeviceCIO* device) override;
    void RemoveCIODevice(IQVDeviceCIO* device) override;
    void NotifyCIODevicesChanged(IQVDeviceCIO* device) override;
    uint32 ReadFilename(uint8* buf, size_t len, uint16 address) override;
    void ReadMemory(void* dst, uint16 address, uint16 len) override;
    void WriteMemory(uint16 address, const void* src, uint16 len) override;
    uint8 ReadByte(uint16 address) override;
    void WriteByte(uint16 address, uint8 value) override;
    bool IsBreakActive() override;

private:
    enum class Outcome : uint8 { NotHandled, Handled, Pending };
    enum class Continuation : uint8 {
        None,
        Open,
        Close,
        SingleGet,
        BurstGet,
        SinglePut,
        BurstPut,
        Status,
        Special,
        CIOVPut,
    };
    enum RoutineIndex : uint8 {
        kRoutineCassetteOpen,
        kRoutineEditorOpen,
        kRoutineEditorGet,
        kRoutineEditorPut,
        kRoutineScreenOpen,
        kRoutineScreenGet,
        kRoutineScreenPut,
        kRoutinePrinterOpen,
        kRoutinePrinterClose,
        kRoutinePrinterGet,
        kRoutinePrinterPut,
        kRoutinePrinterStatus,
        kRoutinePrinterSpecial,
        kRoutineCount
    };
    struct IOCBEntry {
        IQVDeviceCIO* mpDevice = nullptr;
        uint8 mUnit = 0;
        uint8 mLetter = 0;
    };
    struct DeviceIdNode {
        uint16 mNext;
        uint16 mDeviceIndex;
        uint32 mUnitMask;
    };
    struct Pending {
        Continuation mContinuation = Continuation::None;
        IQVDeviceCIO* mpDevice = nullptr;
        uint8 mCommand = 0;
        uint8 mAux[6] = {};
        uint8 mIOCB = 0;
        uint8 mUnit = 0;
        uint8 mLetter = 0;
        uint16 mBufferAddress = 0;
        uint16 mBufferLength = 0;
        uint32 mTransferred = 0;
        uint32 mChunkLength = 0;
    };
    class DeviceListBuilder;

    // hooks (ciohookos.cpp)
    void OnReset();
    void RemovePCHooks();
    void AddPCHook(uint8 mode, uint16 address, sint8 priority, uint8 (QVHLECIOHook::*method)(uint16));
    void UpdateHookPage();
    sint32 OnHookPageD3Read(uint32 address);
    uint8 TranslateHookResult(Outcome outcome);
    uint8 OnHookHandler(uint16 pc);
    uint8 OnHookPrinter(uint16 pc);
    uint8 OnHookContinue(uint16 pc);
    uint8 OnHookCIOV(uint16 pc);
    uint8 OnHookCIOVOneShot(uint16 pc);
    uint8 OnHookCIOINV(uint16 pc);
    uint8 OnHookCassetteOpen(uint16 pc);
    uint8 OnHookEditor(uint16 pc);
    uint8 OnHookScreen(uint16 pc);
    void BecomeReady();
    void CloseAllIOCBs();

    // dispatch (ciohookdispatch.cpp)
    Outcome HandleGenericDevice(uint8 function, uint8 letterOverride);
    Outcome HandleContinuation();
    sint32 RunContinuation();
    Outcome TryWriteFastPath();

    // registration (ciohookregistry.cpp)
    IQVDeviceCIO* LookupDevice(uint8 letter, uint8 unit) const;
    void RebuildCIODeviceList();
    void RegisterCIODevices();

    uint16 ReadWord(uint16 address);
    void WriteWord(uint16 address, uint16 value);

    QVCPUEmulator* mpCPU = nullptr;
    QVSimulator* mpSim = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    uint32 mPatchMask = 0x00008000;
    uint8 mHookPage = 0;
    bool mbCIOReady = false;
    bool mbBurstTransfersEnabled = true;
    bool mbPBIHookEnabled = false;
    bool mbCassettePatchEnabled = false;
    uint16 mRoutines[kRoutineCount] = {};

    QVCPUHookInitNode* mpInitHook = nullptr;
    QVCPUHookResetNode* mpResetHook = nullptr;
    std::vector<QVCPUHookNode*> mPCHooks;  // every PC hook but the one-shot registration
    QVCPUHookNode* mpOneShotHook = nullptr;
    QVMemoryLayer* mpHookLayer = nullptr;

    Pending mPending;
    std::vector<uint8> mBurstWriteBuffer;

    std::vector<uint8> mWantedLetters;
    std::vector<uint8> mEnteredLetters;
    std::vector<IQVDeviceCIO*> mDevices;
    IOCBEntry mIOCBs[8];
    uint16 mChainHeads[256] = {};
    std::vector<DeviceIdNode> mChain;

    IQVCIOVirtualScreen* mpVirtualScreen = nullptr;
    IQVCIOCassetteDeck* mpCassetteDeck = nullptr;

    uint8 mTransferBuffer[1024] = {};
    uint8 mHookPageImage[256] = {};
};

QVHLECIOHook* QVCreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory);
void QVDestroyHLECIOHook(IQVHLECIOHook* hook);
// The hook behind a manager service; null for null or another manager.
QVHLECIOHook* QVGetHLECIOHook(IQVDeviceCIOManager* manager);
