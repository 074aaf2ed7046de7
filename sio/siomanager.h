// The serial (SIO) bus of the machine: between POKEY's serial port and every peripheral. It
// assembles the five-byte command frames the computer sends, checks them and offers them to the
// command-level devices in the order they were attached; the device that takes a frame answers
// through the step queue of its own interface (QVSIOManager::SIOInterface, siointerface.h),
// which plays its reply out bit-timed toward POKEY. Raw devices see the lines and every byte.
// The same object serves the OS's SIO routine at once through a CPU hook when acceleration is
// on (sioaccel.cpp) and saves the partial command frame (siosavestate.cpp).
//
// The bus reaches the machine through narrow faces: POKEY's serial port, the PIA lines it reads
// and drives, the machine's settings and drives, and a trace sink. Init(cpu, simulator) builds
// them over the simulator; tests hand in stand-ins.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <base/deque.h>
#include <chips/audio/pokeyinterfaces.h>
#include <core/devicesio.h>
#include <core/logchannel.h>
#include <machine/pia.h>
#include <machine/simservices.h>
#include <sio/siostep.h>

class QVCPUEmulator;
class QVCPUEmulatorMemory;
class QVCPUHookManager;
struct QVCPUHookNode;
class QVScheduler;
class QVSimulator;
class IQVObjectState;

// The PIA lines the bus reads and drives: the motor line on CA2's output, proceed on CA1 and
// interrupt on CB1.
class IQVSIOPIALines {
public:
    virtual int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) = 0;
    virtual void FreeOutput(int index) = 0;
    virtual void SetCA1(bool level) = 0;
    virtual void SetCB1(bool level) = 0;

protected:
    ~IQVSIOPIALines() = default;
};

// The cassette deck's whole-record transfers for the OS's SIO routine; both return the OS
// status of the transfer.
class IQVSIOCassetteBlocks {
public:
    virtual uint8 ReadBlock(uint16 address, uint16 length, QVCPUEmulatorMemory& memory, float timeoutSeconds) = 0;
    virtual uint8 WriteBlock(uint16 address, uint16 length, QVCPUEmulatorMemory& memory) = 0;

protected:
    ~IQVSIOCassetteBlocks() = default;
};

// What the bus asks of the machine around it.
class IQVSIOMachine {
public:
    virtual bool IsFastBootEnabled() const = 0;
    virtual bool IsDiskSIOOverrideDetectEnabled() const = 0;
    virtual bool IsCassetteSIOPatchEnabled() const = 0;
    // Drive slot 0-14: its high-level drive is enabled, and how many clients its disk has.
    virtual bool IsDiskDriveEnabled(uint32 index) const = 0;
    virtual uint32 GetDiskClientCount(uint32 index) const = 0;
    // Null without a cassette deck.
    virtual IQVSIOCassetteBlocks* GetCassetteBlocks() = 0;
    // Lights status indicators briefly.
    virtual void PulseStatusFlags(uint32 flags) = 0;

protected:
    ~IQVSIOMachine() = default;
};

// Where the bus draws its traffic while a trace runs: the command line's assertions, the bytes
// the computer sends and the bytes it receives, in machine cycles. Each new event of a row cuts
// the row's previous event at the new start.
class IQVSIOTraceOutput {
public:
    virtual void AddCommand(uint64 start, uint64 end) = 0;
    virtual void AddSend(uint64 start, uint64 end, uint8 value) = 0;
    virtual void AddReceive(uint64 start, uint64 end, uint8 value) = 0;

protected:
    ~IQVSIOTraceOutput() = default;
};

// An OS serial request as read from the device control block.
struct QVSIORequest {
    uint8 mDevice;   // DDEVIC + DUNIT - 1
    uint8 mCommand;  // DCOMND
    uint8 mMode;     // DSTATS
    uint8 mTimeout;  // DTIMLO
    uint16 mAddress;
    uint16 mLength;
    uint16 mSector;  // DAUX1/DAUX2
    uint8 mAUX[2];
};

extern QVLogChannel g_QVLCHookSIOReqs;
extern QVLogChannel g_QVLCHookSIO;
extern QVLogChannel g_QVLCSIOCmd;
extern QVLogChannel g_QVLCSIOAccel;
extern QVLogChannel g_QVLCSIOSteps;
extern QVLogChannel g_QVLCSIOReply;

// The OS entry of the serial routine.
inline constexpr uint16 kQVSIOVector = 0xE459;

class QVSIOManager final : public IQVSIOManager, public IQVPokeySIODevice, public IQVDeviceSIOManager {
public:
    class SIOInterface;

    using StepType = QVSIOStepType;
    static constexpr StepType kStepNone = kQVSIOStep_None;
    static constexpr StepType kStepDelay = kQVSIOStep_Delay;
    static constexpr StepType kStepSend = kQVSIOStep_Send;
    static constexpr StepType kStepSendAuto = kQVSIOStep_SendAuto;
    static constexpr StepType kStepReceive = kQVSIOStep_Receive;
    static constexpr StepType kStepReceiveAuto = kQVSIOStep_ReceiveAuto;
    static constexpr StepType kStepSetTransferRate = kQVSIOStep_SetTransferRate;
    static constexpr StepType kStepSetSyncTransfer = kQVSIOStep_SetSyncTransfer;
    static constexpr StepType kStepFence = kQVSIOStep_Fence;
    static constexpr StepType kStepEnd = kQVSIOStep_End;
    static constexpr StepType kStepFastAck = kQVSIOStep_FastAck;
    static constexpr StepType kStepFastNak = kQVSIOStep_FastNak;
    static constexpr StepType kStepFastComplete = kQVSIOStep_FastComplete;
    static constexpr StepType kStepFastError = kQVSIOStep_FastError;

    struct Step {
        StepType mType;
        uint32 mArg1;
        uint32 mArg2;
    };

    struct ExternalClock {
        IQVDeviceRawSIO* mpDevice;
        uint32 mBaseTime;
        uint32 mPeriod;
    };

    static constexpr uint32 kMaxTransferBuffer = kQVSIOMaxTransferBuffer;

    QVSIOManager();
    ~QVSIOManager() override;

    QVSIOManager(const QVSIOManager&) = delete;
    QVSIOManager& operator=(const QVSIOManager&) = delete;

    // ---- the simulator's face -----------------------------------------------------------------
    void Init(QVCPUEmulator* cpu, QVSimulator* sim) override;
    // The same over explicit parts; every pointer but machine must be set.
    void Init(QVCPUEmulator* cpu, QVCPUHookManager* hooks, QVScheduler* scheduler, IQVPokeySerialPort* pokey,
              IQVSIOPIALines* pia, IQVSIOMachine* machine);
    void Shutdown() override;
    IQVDeviceSIOManager* GetDeviceInterface() override { return this; }
    void SetFrameTime(uint32 cyclesPerFrame) override { mFrameTime = cyclesPerFrame; }
    void SetReadyState(bool ready) override;
    void ColdReset() override;
    void WarmReset() override;
    void SetCassetteSIOPatchEnabled(bool) override { ReinitHooks(); }
    void SetTraceOutput(IQVSIOTraceOutput* output);
    void CancelAllCommands();
    // The motor line as the PIA's CA2 output drives it (asserted while CA2 is low).
    void OnMotorStateChanged(bool asserted);

    // ---- acceleration (sioaccel.cpp) ----------------------------------------------------------
    void SetSIOPatchEnabled(bool enable) override;
    bool IsSIOPatchEnabled() const override { return mbSIOPatchEnabled; }
    void SetDiskSIOAccelEnabled(bool enable) override;
    bool IsDiskSIOAccelEnabled() const override { return mbDiskSIOAccelEnabled; }
    void SetOtherSIOAccelEnabled(bool enable) override;
    bool IsOtherSIOAccelEnabled() const override { return mbOtherSIOAccelEnabled; }
    void SetDiskBurstTransfersEnabled(bool enable) override { mbDiskBurstTransfersEnabled = enable; }
    bool GetDiskBurstTransfersEnabled() const override { return mbDiskBurstTransfersEnabled; }
    void SetOtherBurstTransfersEnabled(bool enable) override { mbOtherBurstTransfersEnabled = enable; }
    bool GetOtherBurstTransfersEnabled() const override { return mbOtherBurstTransfersEnabled; }
    // 0: none.
    void SetDebuggerDeviceId(uint8 id);
    void ReinitHooks() override;
    void UninitHooks();
    bool IsHookInstalled() const { return mpSIOVHook != nullptr; }
    // The CPU hook on the OS's serial routine; pc 0 is the parallel-bus entry.
    uint8 OnHookSIOV(uint16 pc);
    bool TryAccelRequest(const QVSIORequest& request, bool parallelBus);
    // Carry set when the request was served.
    void TryAccelPBIRequest(bool enabled);

    // ---- save states (siosavestate.cpp) -------------------------------------------------------
    // Null between frames.
    void SaveState(IQVObjectState** out) const override;
    void LoadState(const IQVObjectState* state) override;
    void PreLoadState() override;
    void PostLoadState() override;

    // ---- small operations ---------------------------------------------------------------------
    static bool IsDiskDevice(uint8 device) { return device >= 0x31 && device <= 0x3F; }
    void SetPendingDeviceId(uint8 device);
    void UpdatePollState(uint8 command, uint8 aux1, uint8 aux2);
    uint8 GetPollCount() const { return mPollCount; }
    uint32 GetSeenDiskMask() const { return mSeenDiskMask; }
    bool IsAccelRequestActive() const { return mpAccelRequest != nullptr; }
    QVScheduler& GetScheduler() const { return *mpScheduler; }

    // ---- IQVPokeySIODevice --------------------------------------------------------------------
    void PokeyAttachDevice(QVPokeyEmulator*) override {}
    void PokeyBeginWriteSIO(uint8 c, bool command, uint32 cyclesPerBit) override;
    bool PokeyWriteSIO(uint8 c, bool command, uint32 cyclesPerBit, uint64 startTime, bool framingError,
                       bool truncated) override;
    void PokeyBeginCommand() override;
    void PokeyEndCommand() override;
    void PokeySerInReady() override;
    void PokeySetBreak(bool enabled) override;

    // ---- IQVDeviceSIOManager ------------------------------------------------------------------
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO* device) override;
    // Stays 10 whatever the settings.
    uint32 GetHighSpeedIndex() const override { return 10; }
    uint32 GetCyclesPerBitRecv() const override;
    uint32 GetRecvResetCounter() const override;
    uint32 GetCyclesPerBitSend() const override;
    uint32 GetCyclesPerBitBiClock() const override;
    void AddRawDevice(IQVDeviceRawSIO* device) override;
    void RemoveRawDevice(IQVDeviceRawSIO* device) override;
    void SendRawByte(uint8 c, uint32 cyclesPerBit, bool synchronous, bool framingError, bool simulateInput) override;
    void SetRawInput(bool level) override;
    bool IsSIOCommandAsserted() const override { return mbCommandAsserted; }
    bool IsSIOMotorAsserted() const override { return mbMotorAsserted; }
    bool IsSIOReadyAsserted() const override { return mbReadyAsserted; }
    bool IsSIOForceBreakAsserted() const override;
    void SetSIOInterrupt(IQVDeviceRawSIO* device, bool asserted) override;
    void SetSIOProceed(IQVDeviceRawSIO* device, bool asserted) override;
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO* device, bool enabled) override;
    void SetExternalClock(IQVDeviceRawSIO* device, uint32 timingOffset, uint32 period) override;

private:
    friend class SIOInterface;
    struct SimulatorLinks;

    // A list of interfaces that may lose any member, the running one included, while walked.
    class InterfaceList {
    public:
        bool Empty() const { return mItems.empty(); }
        size_t Size() const { return mItems.size(); }
        SIOInterface* operator[](size_t i) const { return mItems[i]; }
        void Add(SIOInterface* p) { mItems.push_back(p); }
        void Remove(SIOInterface* p);
        // fn(interface) → true stops the walk.
        template<class Fn>
        bool Walk(Fn&& fn);

    private:
        struct WalkState {
            WalkState* mpNext;
            size_t mIndex;
            size_t mEnd;
        };
        kqfastvector<SIOInterface*> mItems;
        WalkState* mpWalks = nullptr;
    };

    // Every notification walk over the raw devices runs under one.
    class RawDeviceListLock {
    public:
        explicit RawDeviceListLock(QVSIOManager& m);
        ~RawDeviceListLock();

    private:
        QVSIOManager& mManager;
    };

    template<class Fn>
    void ForEachRawDevice(Fn&& fn);
    void ProcessCommandFrame();
    void OnPIAOutputChanged(uint32 outputs);
    void UpdateDriverLine(kqfastvector<IQVDeviceRawSIO*>& drivers, IQVDeviceRawSIO* device, bool asserted,
                          bool interrupt);
    void RemoveExternalClock(IQVDeviceRawSIO* device, bool& wasFirst);
    void ApplyExternalClock();
    void OnBiClockChanged();
    // Bookkeeping of an interface beginning a command.
    void NoteCommandBegun();
    void TraceReceivedByte(uint64 start, uint64 end, uint8 c);
    uint64 Now64() const;
    bool GetBurstFor(bool disk) const { return disk ? mbDiskBurstTransfersEnabled : mbOtherBurstTransfersEnabled; }
    void ReleaseSimulatorLinks();
    void FinishAccelRequest(const QVSIORequest& request, uint8 status, bool parallelBus);

    // Links.
    QVCPUEmulator* mpCPU = nullptr;
    QVCPUEmulatorMemory* mpMemory = nullptr;
    QVCPUHookManager* mpHookManager = nullptr;
    QVScheduler* mpScheduler = nullptr;
    IQVPokeySerialPort* mpPokey = nullptr;
    IQVSIOPIALines* mpPIA = nullptr;
    IQVSIOMachine* mpMachine = nullptr;
    int mPIAOutputIndex = -1;
    kqautoptr<SimulatorLinks> mpSimulatorLinks;

    QVCPUHookNode* mpSIOVHook = nullptr;

    // Lines.
    bool mbCommandAsserted = false;
    bool mbMotorAsserted = false;
    bool mbReadyAsserted = false;

    uint64 mCommandFrameEndTime = 0;
    uint64 mCommandDeassertTime = 0;

    // The command frame being assembled.
    uint32 mCommandCyclesPerBit = 0;
    uint8 mCommandBufferIndex = 0;
    uint8 mCommandBuffer[5] = {};

    // Acceleration settings.
    bool mbSIOPatchEnabled = false;
    bool mbOtherSIOAccelEnabled = false;
    bool mbDiskSIOAccelEnabled = false;
    bool mbOtherBurstTransfersEnabled = false;
    bool mbDiskBurstTransfersEnabled = false;
    uint8 mDebuggerDeviceId = 0;

    uint8 mPollCount = 0;

    // The accelerated request being served.
    uint32 mAccelBufferAddress = 0;
    const QVSIORequest* mpAccelRequest = nullptr;
    uint8* mpAccelStatus = nullptr;

    SIOInterface* mpCurrentInterface = nullptr;
    uint8 mPendingDeviceId = 0;
    bool mbPendingDisk = false;

    uint32 mSeenDiskMask = 0;
    uint32 mFrameTime = 0;
    bool mbLoadingState = false;

    InterfaceList mAttached;
    InterfaceList mActive;
    InterfaceList mSending;
    InterfaceList mReceiving;

    kqfastvector<IQVDeviceRawSIO*> mRawDevices;
    kqfastvector<IQVDeviceRawSIO*> mRawDevicesPending;
    sint32 mRawDeviceIterationCount = 0;

    kqfastvector<IQVDeviceRawSIO*> mInterruptDrivers;
    kqfastvector<IQVDeviceRawSIO*> mProceedDrivers;
    kqfastvector<IQVDeviceRawSIO*> mBiClockListeners;
    kqfastvector<ExternalClock> mExternalClocks;

    kqfastvector<uint8> mSpareBuffer;
    kqfastdeque<Step, kqmalloc_alloc, 5> mSpareSteps;

    IQVSIOTraceOutput* mpTraceOutput = nullptr;
    uint64 mTraceCommandStart = 0;
};

// Quiets POKEY's timers and serial interrupts the way the OS leaves them after disk I/O:
// AUDC1-AUDC4 off, the serial interrupts masked in POKMSK and IRQEN, AUDCTL $28. Through the
// CPU's view of memory.
void QVClearPokeyTimersOnDiskIo(QVCPUEmulatorMemory& memory);

// The bus as the simulator's serial bus service.
IQVSIOManager* QVCreateSIOManager();
