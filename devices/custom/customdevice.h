// The "custom" device: a device whose whole behaviour comes from a description file
// (".qvdevice") in the device-script language. The device reads the file through the virtual
// file system, compiles it on its own script domain, creates the objects it declares (segments,
// memory layers over the CPU and ANTIC space, an SIO device, a PBI device, controller ports,
// images, video outputs, sounds, serial and printer ports, threads and conditions), runs its
// event handlers and cooperative script threads on the fast scheduler, and answers serial-bus
// commands automatically, through scripts or in raw mode. A failed load leaves the device
// attached and unloaded with the message stored and reported; a cold reset retries it.
// Emulation thread only.
#pragma once

#include <base/allocator.h>
#include <base/dirwatcher.h>
#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesio.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <devices/custom/customnetengine.h>
#include <devices/custom/customobjects.h>
#include <devices/custom/vm/vmcompiler.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>

#include <deque>
#include <memory>
#include <vector>

class QVDeviceCustom;
class QVMMUEmulator;
class QVIRQController;
class IQVAsyncDispatcher;
class IQVDeviceCartridgePort;
class IQVDeviceIndicatorManager;
class QVSimulatorEventManager;
class QVSimulator;
class QVVFSFileView;

extern QVLogChannel g_QVLCCustomDevice;

// Bytes that images and sounds of one description may hold in all, in MiB.
class QVConfigVarInt32;
extern QVConfigVarInt32 g_QVCVCustomDeviceMemoryLimitMB;
// The longest the device waits for the device server's reply or payload bytes, in
// milliseconds; the link then counts as lost.
extern QVConfigVarInt32 g_QVCVCustomDeviceServerWaitMs;

// The bus on which children of removed custom buses wait for a bus that takes them again.
class QVDeviceCustomDisconnectedBus final : public QVDeviceBus {
public:
    explicit QVDeviceCustomDisconnectedBus(IQVDeviceParent& parent) : mParent(parent) {}
    ~QVDeviceCustomDisconnectedBus();

    const wchar_t* GetBusName() const override { return L"Disconnected devices"; }
    const char* GetBusTag() const override { return "disconnected"; }
    const char* GetSupportedType(uint32) const override { return nullptr; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    // Hands the parked devices over with their references, unparented.
    std::vector<IQVDevice*> TakeAll();
    // Unparents and releases every parked device.
    void ReleaseAll();
    bool IsEmpty() const { return mChildren.empty(); }

    sint32 mBusId = -1;

private:
    IQVDeviceParent& mParent;
    std::vector<IQVDevice*> mChildren;  // one reference each
};

class QVDeviceCustom final : public QVDevice,
                             public IQVDeviceMemMap,
                             public IQVDeviceCartridge,
                             public IQVDeviceIndicators,
                             public IQVDeviceScheduling,
                             public IQVSchedulerCallback,
                             public QVDeviceSIO,
                             public IQVDeviceRawSIO,
                             public IQVDevicePBIConnection,
                             public IQVDeviceParent,
                             public IQVDeviceDiagnostics,
                             public IQVPBIDevice,
                             public IKQFileWatcherCallback {
public:
    // The largest description and the largest total of segments, in bytes.
    static constexpr uint64 kMaxDescriptionSize = 0xFFFFFFF;
    static constexpr uint64 kMaxSegmentTotal = 0x10000000;
    // The furthest the sleep event is set ahead, in cycles.
    static constexpr uint32 kMaxSleepStep = 1000000;
    // The hot-reload watcher is polled this often, in cycles (about a second).
    static constexpr uint32 kWatchPollCycles = 1789773;

    enum : uint32 {
        kEventSleep = 1,
        kEventRunThreads = 2,
        kEventRawSend = 3,
        kEventWatchPoll = 4,
    };

    // Thread variable slots.
    enum : uint32 {
        kVarTimestamp = 0,
        kVarDevice = 1,
        kVarCommand = 2,
        kVarAux1 = 3,
        kVarAux2 = 4,
        kVarAux = 5,
        kVarThread = 6,
    };

    enum EventIndex : uint32 {
        kEvInit,
        kEvColdReset,
        kEvWarmReset,
        kEvVBlank,
        kEvSIOCommandChanged,
        kEvSIOMotorChanged,
        kEvSIOReceivedByte,
        kEvPBISelect,
        kEvPBIDeselect,
        kEvNetworkInterrupt,
        kEventCount
    };
    static const char* const kEventNames[kEventCount];

    struct FileTrackingInfo {
        uint64 mSize;
        uint64 mLastWriteTime;
    };

    QVDeviceCustom();
    ~QVDeviceCustom() override;

    void* AsInterface(uint32 id) override;

    // IQVDevice
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void WarmReset() override;
    void ColdReset() override;
    bool GetErrorStatus(uint32 index, KQStringW& text) override;

    // IQVDeviceMemMap
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    // IQVDeviceCartridge
    void InitCartridge(IQVDeviceCartridgePort* port) override;
    bool IsLeftCartActive() const override;
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    // IQVDeviceIndicators
    void InitIndicators(void* indicatorManager) override;

    // IQVDeviceScheduling, IQVSchedulerCallback
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void OnScheduledEvent(uint32 id) override;

    // IQVDeviceSIO
    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;
    void OnSerialAbortCommand() override;
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override;
    void OnSerialFence(uint32 id) override;

    // IQVDeviceRawSIO
    void OnCommandStateChanged(bool asserted) override;
    void OnMotorStateChanged(bool asserted) override;
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) override;
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    // IQVDevicePBIConnection, IQVPBIDevice
    void InitPBI(IQVDevicePBIManager* pbi) override;
    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    bool IsPBIOverlayActive() const override;
    uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) override;

    // IQVDeviceParent
    IQVDeviceBus* GetDeviceBusById(sint32 id) override;
    sint32 GetDeviceBusIdByIndex(uint32 index) override;

    // IQVDeviceDiagnostics
    void DumpStatus(QVConsoleOutput& output) override;

    // IKQFileWatcherCallback
    bool OnFileUpdated(const wchar_t* path) override;

    // ---- services of the description's objects --------------------------------------------
    void ScheduleThread(QVVMThread& thread);
    void ScheduleNextThread(QVVMThreadWaitQueue& queue);
    void ScheduleThreads(QVVMThreadWaitQueue& queue);
    // Suspends the thread until the 64-bit tick.
    void SleepThread(QVVMThread& thread, uint64 wakeTick);
    void UpdateThreadSleep();
    sint32 AddDeviceBus(IQVDeviceBus* bus);
    void RemoveDeviceBus(IQVDeviceBus* bus);
    void UpdateLayerModes(QVDeviceCustomMemoryLayer& layer);
    void ResetPBIInterrupt();
    // Enters or leaves raw SIO mode.
    void SetRawMode(bool enable);
    bool IsRawMode() const { return mbSIORawMode; }
    // Suspends the thread until its byte has been sent; cyclesPerBit 4-100,000.
    void SendRawByte(QVVMThread& thread, uint8 byte, uint32 cyclesPerBit);
    // Suspends the thread until a raw byte arrives.
    void ReceiveRawByte(QVVMThread& thread);
    // Parks the SIO command thread until fence 3 or the receive completion.
    void SuspendSIOThread();
    // Points the layer at its segment and offset.
    void SetLayerSegmentMemory(QVDeviceCustomMemoryLayer& layer);
    void SetLayerReadOnly(QVDeviceCustomMemoryLayer& layer, bool readOnly);
    // Moves the layer to its base address.
    void SetLayerAddress(QVDeviceCustomMemoryLayer& layer);
    // Asserts or negates the PBI device's interrupt line (nothing without one).
    void SetPBIInterrupt(bool asserted);
    // The simulator, when the device is attached to one.
    QVSimulator* GetSimulator() const { return mpSimulator; }
    uint64 GetTick64() const { return Tick64(); }
    QVScheduler* GetScheduler() const { return mpScheduler; }
    // Runs a callback function (a frame update, a text refresh) on the event thread.
    bool RunCallback(const QVVMFunction& function) { return RunOnEventThread(function); }
    // The device's display name as UTF-8, for print-outs.
    const KQStringW& GetDescriptionName() const { return mDisplayName; }

    // ---- the device-server link ----------------------------------------------------------
    enum NetCommand : uint8 {
        kNetDebugReadByte = 1,
        kNetReadByte = 2,
        kNetWriteByte = 3,
        kNetColdReset = 4,
        kNetWarmReset = 5,
        kNetError = 6,
        kNetScriptEvent = 7,
        kNetScriptPostEvent = 8,
    };
    // Sends one packet; false without a link or when the server cannot be reached again.
    bool PostNetCommand(uint32 address, uint32 value, uint8 command);
    // Sends a packet and waits for the reply; value when the packet could not be sent.
    uint32 SendNetCommand(uint32 address, uint32 value, uint8 command);
    // Executes the server's requests; with wait, first until a reply arrives (its value).
    uint32 ExecuteNetRequests(bool wait);
    // Sends an Error packet with the text and reports it.
    void PostNetError(const char* text);
    // Data (or a new connection) is waiting: on the emulation thread.
    void OnNetRecvOOB();
    // The link, for the tests and the fuzz target: an engine of the caller's choice.
    void SetNetworkEngine(IQVDeviceCustomNetworkEngine* engine) { mpNetEngine = engine; }
    IQVDeviceCustomNetworkEngine* GetNetworkEngine() const { return mpNetEngine.get(); }

    // ---- state, for the tests, the fuzz target and the script methods ----------------------
    bool IsLoaded() const { return mbLoaded; }
    const KQStringW& GetLoadError() const { return mLoadError; }
    const KQStringW& GetDisplayName() const { return mDisplayName; }
    QVVMDomain& GetDomain() { return mDomain; }
    QVVMThread& GetEventThread() { return mEventThread; }
    QVVMThread& GetSIOThread() { return mSIOThread; }
    const std::vector<QVDeviceCustomSegment*>& GetSegments() const { return mSegments; }
    const std::vector<QVDeviceCustomMemoryLayer*>& GetMemoryLayers() const { return mMemoryLayers; }
    QVDeviceCustomSegment* FindSegment(const char* name) const;
    const std::vector<std::unique_ptr<QVDeviceCustomObject>>& GetObjects() const { return mObjects; }
    const std::vector<std::unique_ptr<QVDeviceCustomImage>>& GetImages() const { return mImages; }
    QVDeviceCustomSIODevice* GetSIODevice(uint8 id) const { return mpSIODeviceTable ? mpSIODeviceTable[id] : nullptr; }
    bool HasSIODeviceTable() const { return mpSIODeviceTable != nullptr; }
    uint16 GetNetworkPort() const { return mNetworkPort; }
    uint8 GetPBIDeviceId() const { return mPBIDeviceId; }
    bool IsCartridgeRegistered() const { return mbCartRegistered; }
    bool IsSIORegistered() const { return mbSIORegistered; }
    uint32 GetTrackedFileCount() const { return (uint32)mTrackedFiles.size(); }
    bool IsWatching() const { return mFileWatcher.IsActive(); }
    // Polls the hot-reload watcher now.
    void PollFileWatcher();
    // Compiles the text as a description would be (the path is only named in messages); the
    // device need not be attached. False with the message in error.
    bool LoadFromText(const char* text, size_t length, KQStringW& error);
    // The event manager that delivers the vertical-blank event; set by the simulator's service.
    void SetEventManager(QVSimulatorEventManager* manager) { mpEventManager = manager; }

    // ---- description handlers (customobjects.cpp, custommemory.cpp, customsio.cpp) --------
    class MemberParser;

private:
    friend class QVDeviceCustomPort;
    friend struct QVDeviceCustomSIO;

    struct SleepEntry {
        uint32 mThreadIndex;
        uint64 mWakeTick;
    };
    struct RawSendEntry {
        sint32 mThreadIndex;
        uint32 mCyclesPerBit;
        uint8 mByte;
    };
    struct AbortCallback : QVVMThreadAbortCallback {
        QVDeviceCustom* mpDevice;
    };

    // Loading
    void ReloadConfig();
    void ProcessDesc(const char* text, size_t length);
    void ShutdownCustomDevice();
    void ResetCustomDevice();
    void OpenViewWithTracking(const wchar_t* path, kqrefptr<QVVFSFileView>& view);
    bool CheckForTrackedChanges();
    void TryReconnectChildDevices();
    void ReportLoadError(const KQStringW& message);
    void UpdateControllerPortGating();

    // Events and threads
    void RunEvent(EventIndex ev);
    void StartNetwork();
    void StopNetwork();
    bool ExecuteNetRequest(uint8 command);
    bool RecvNet(void* data, uint32 length);
    bool RunOnEventThread(const QVVMFunction& function);
    sint32 RunIntOnEventThread(const QVVMFunction& function, bool& ran);
    void ArmRunThreads();
    void RunReadyThreads();
    void FinishThread(QVVMThread& thread);
    void OnSleepEvent();
    void SetSleepEvent(uint64 now);
    void AbortThreadSleep(QVVMThread& thread);
    static void OnAbortSleep(QVVMThreadAbortCallback* self, QVVMThread& thread);
    static void OnAbortRawSend(QVVMThreadAbortCallback* self, QVVMThread& thread);
    void AbortRawSend(QVVMThread& thread);
    void SendNextRawByte();
    void OnRawSendEvent();
    void ArmWatchPoll();
    uint32 Tick32() const;
    uint64 Tick64() const;

    // Compile handlers
    void DefineHandlers(QVVMCompiler& compiler);
    bool OnSetOption(QVVMCompiler& compiler, const char* name, const QVVMDataValue& value);
    bool OnBindEvent(QVVMCompiler& compiler, const char* name, const QVVMScriptFragment& fragment);
    bool OnDefineThread(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineCondition(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineSegment(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineControllerPort(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefinePBIDevice(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineImage(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineVideoOutput(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineSound(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineSoundParams(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefinePort(QVVMCompiler& c, const char* name, const QVVMDataValue* init, bool printer);
    bool OnDefineMemoryLayer(QVVMCompiler& c, const char* name, const QVVMDataValue* init);
    bool OnDefineSIODevice(QVVMCompiler& c, const char* name, const QVVMDataValue* init);

    void ParseBlob(const QVVMDataValue& value, const uint8*& data, uint32& length);
    void ParseBlob16(const QVVMDataValue& value, const uint8*& data, uint32& length);
    void LoadDependency(const QVVMDataValue& value, kqrefptr<QVVFSFileView>& view);
    void ChargeMemory(uint64 bytes);
    void* AllocDesc(size_t bytes, size_t align = 8);
    template<class T>
    T* NewDesc() {
        return new (AllocDesc(sizeof(T), alignof(T) > 8 ? alignof(T) : 8)) T{};
    }
    void ReinitSegmentData(bool full);
    void ParseBinding(QVVMCompiler& c, QVDeviceCustomMemoryLayer& layer, const QVVMDataValue& value,
                      std::vector<uint8>& readUsed, std::vector<uint8>& writeUsed);
    QVDeviceCustomSIOCommand* ParseSIOCommand(QVVMCompiler& c, QVDeviceCustomSIODevice& device,
                                              const QVVMDataValue& value, bool& isDefault, uint8& id);
    void ParseTransfer(const QVVMDataValue& value, QVDeviceCustomSIOCommand& command);

    // Memory layers
    sint32 OnLayerDebugRead(QVDeviceCustomMemoryLayer& layer, uint32 address);
    sint32 OnLayerRead(QVDeviceCustomMemoryLayer& layer, uint32 address, bool debug);
    bool OnLayerWrite(QVDeviceCustomMemoryLayer& layer, uint32 address, uint8 value);
    static sint32 LayerReadThunk(void* p, uint32 address);
    static sint32 LayerDebugReadThunk(void* p, uint32 address);
    static bool LayerWriteThunk(void* p, uint32 address, uint8 value);
    static sint32 WTReadThunk(void* p, uint32 address);
    static bool WTWriteThunk(void* p, uint32 address, uint8 value);
    void OnROMMappingChanged();
    void UpdateLeftWindow();

    // SIO
    void EndSIOCommandIfDone(bool finished);

    // Services handed over at attach time
    QVMemoryManager* mpMemoryManager = nullptr;
    IQVDeviceCartridgePort* mpCartPort = nullptr;
    uint32 mCartId = 0;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    uint32 mErrorSourceId = 0;
    QVScheduler* mpScheduler = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIOInterface;
    IQVDevicePBIManager* mpPBIManager = nullptr;
    QVIRQController* mpIRQController = nullptr;
    uint32 mIRQLine = 0;
    bool mbIRQAsserted = false;
    IQVAsyncDispatcher* mpAsyncDispatcher = nullptr;
    uint64 mAsyncToken = 0;
    QVMMUEmulator* mpMMU = nullptr;
    QVSimulatorEventManager* mpEventManager = nullptr;
    QVSimulator* mpSimulator = nullptr;

    // Flags
    bool mbInitialised = false;
    bool mbSIORegistered = false;
    bool mbSIORawMode = false;
    bool mbPBIRegistered = false;
    bool mbCartRegistered = false;
    bool mbLoaded = false;
    bool mbROMHookRegistered = false;
    bool mbHotReload = false;
    bool mbAllowUnsafe = false;
    bool mbSerialPortDefined = false;
    bool mbPrinterPortDefined = false;
    bool mbPBISelected = false;

    KQStringW mPath;
    KQStringW mBaseFolder;
    KQStringW mLoadError;
    KQStringW mDisplayName;

    uint64 mLastReloadTick = ~(uint64)0;
    uint32 mLastConnectionWarningTick = 0;

    uint16 mNetworkPort = 0;
    kqrefptr<IQVDeviceCustomNetworkEngine> mpNetEngine;
    uint64 mNetAsyncToken = 0;
    bool mbNetReplyValid = true;
    uint32 mLastNoConnectionTick = ~(uint32)0;

    uint8 mPBIDeviceId = 0;
    bool mbPBIHasIRQ = false;

    QVDeviceCustomSIOCommand* mpActiveCommand = nullptr;
    QVDeviceCustomSIODevice** mpSIODeviceTable = nullptr;

    QVVMThread mEventThread;
    QVVMThread mSIOThread;
    QVVMThread mNetworkThread;
    QVVMDomain mDomain;

    const QVVMFunction* mpEvents[kEventCount] = {};
    uint32 mVBlankCallbackId = 0;

    QVDeviceCustomNetwork mNetworkObject;
    QVDeviceCustomSegment mSIOFrame{};
    QVDeviceCustomSIO mSIOState;
    QVDeviceCustomClock mClockObject;
    QVDeviceCustomDebug mDebugObject;
    kqrefptr<QVDeviceCustomEmulatorObj> mpEmulator;
    QVDeviceCustomControllerPort* mpControllerPorts[4] = {};
    sint32 mAddressSlot = -1;
    sint32 mValueSlot = -1;

    QVVMThreadWaitQueue mReadyQueue;
    QVVMThreadWaitQueue mRawReceiveQueue;
    QVVMThreadWaitQueue mCommandAssertedQueue;
    QVVMThreadWaitQueue mCommandDeassertedQueue;
    QVVMThreadWaitQueue mMotorChangedQueue;

    std::vector<SleepEntry> mSleepHeap;
    std::deque<RawSendEntry> mRawSendQueue;
    AbortCallback mSleepAbort;
    AbortCallback mRawSendAbort;

    QVEvent* mpEventSleep = nullptr;
    QVEvent* mpEventRunThreads = nullptr;
    QVEvent* mpEventRawSend = nullptr;
    QVEvent* mpEventWatchPoll = nullptr;
    uint32 mRunThreadsNesting = 0;

    std::vector<QVDeviceCustomMemoryLayer*> mMemoryLayers;
    std::vector<QVDeviceCustomSegment*> mSegments;
    std::vector<const QVVMFunction*> mBindingScripts;
    std::vector<std::unique_ptr<QVDeviceCustomImage>> mImages;
    std::vector<std::unique_ptr<QVDeviceCustomVideoOutput>> mVideoOutputs;
    std::vector<std::unique_ptr<QVDeviceCustomObject>> mObjects;
    std::vector<std::unique_ptr<QVDeviceCustomThreadObject>> mThreadObjects;

    std::vector<IQVDeviceBus*> mDeviceBuses;
    QVDeviceCustomDisconnectedBus mDisconnectedBus;

    KQLinearAllocator mDescAllocator{4096};
    uint64 mSegmentTotal = 0;
    uint64 mChargedMemory = 0;

    kqhashmap<KQStringW, FileTrackingInfo, kqhash<KQStringW>, kqstringpred> mTrackedFiles;
    KQFileWatcher mFileWatcher;

    kqfunction<void()> mROMHook;
};

bool QVCreateDeviceCustom(const QVPropertySet& props, IQVDevice** device);
