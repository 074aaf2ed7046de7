// The SCSI bus between host adapters (initiators) and the targets attached at IDs 0-7. Every
// participant drives a set of lines; the bus is their OR. The bus runs the targets' side of
// the protocol: it answers selection with BSY, collects the command block in the COMMAND
// phase, moves DATA, STATUS and MESSAGE IN bytes by the REQ/ACK handshake, and hands the
// target its command and the end of each transfer or delay. A monitor (the host adapter) sees
// every new combined line state.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/scheduler.h>
#include <core/serialization.h>

#include <vector>

class IQVDeviceIndicatorManager;
class IQVObjectState;
class QVSCSIBusEmulator;
struct QVSnapshotContext;
struct QVSnapshotStatus;

// Line bits of SetControl and of the monitor's state. Data bits: a set bit asserts the line.
enum : uint32 {
    kQVSCSICtrl_Data = 0x00FF,
    kQVSCSICtrl_RST = 0x0100,
    kQVSCSICtrl_BSY = 0x0200,
    kQVSCSICtrl_SEL = 0x0400,
    kQVSCSICtrl_IO = 0x0800,
    kQVSCSICtrl_CD = 0x1000,
    kQVSCSICtrl_MSG = 0x2000,
    kQVSCSICtrl_ACK = 0x4000,
    kQVSCSICtrl_REQ = 0x8000,
    kQVSCSICtrl_All = 0xFFFF,
};

enum class QVSCSITransferMode : uint8 {
    DataIn,   // target to initiator
    DataOut,  // initiator to target
    Status,   // the first byte in STATUS, the rest in MESSAGE IN
};

class IQVSCSIDevice : public IKQRefUnknown {
public:
    virtual void Attach(QVSCSIBusEmulator* bus) = 0;
    virtual void Detach() = 0;
    // The command block as received (6, 10 or 12 bytes by the operation code's group).
    virtual void BeginCommand(const uint8* cdb, uint32 length) = 0;
    // After BeginCommand and after each finished transfer or delay.
    virtual void AdvanceCommand() = 0;
    virtual void AbortCommand() = 0;
    virtual void SetBlockSize(uint32 bytes) = 0;
    virtual void SetUIRenderer(IQVDeviceIndicatorManager* indicators) = 0;

protected:
    ~IQVSCSIDevice() = default;
};

class IQVSCSIBusMonitor {
public:
    // state: bits 0-7 the data lines' value (the complement of the asserted bits), bits 8-15
    // the asserted control lines.
    virtual void OnSCSIControlStateChanged(uint32 state) = 0;

protected:
    ~IQVSCSIBusMonitor() = default;
};

// The lines the host adapters drive. A command in progress is not kept: its targets hold no
// saved state of their own, so a load returns the target side to BUS FREE.
class QVSaveStateSCSIBus final : public QVSnapExchangeObject<QVSaveStateSCSIBus, "QVSaveStateSCSIBus"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint32 mParticipantLines[8] = {};
};

class QVSCSIBusEmulator final : public IQVSchedulerCallback {
public:
    static constexpr uint32 kMaxParticipants = 8;

    QVSCSIBusEmulator() = default;
    ~QVSCSIBusEmulator();

    QVSCSIBusEmulator(const QVSCSIBusEmulator&) = delete;
    QVSCSIBusEmulator& operator=(const QVSCSIBusEmulator&) = delete;

    void Init(QVScheduler* scheduler);
    // Detaches every device.
    void Shutdown();

    void SetBusMonitor(IQVSCSIBusMonitor* monitor) { mpMonitor = monitor; }

    // The lines participant (0-7, host adapters) drives, under mask.
    void SetControl(uint32 participant, uint32 value, uint32 mask);
    // The combined state as the monitor sees it.
    uint32 GetBusState() const { return mBusState; }

    void AttachDevice(uint32 id, IQVSCSIDevice* device);
    void DetachDevice(IQVSCSIDevice* device);
    void SwapDevices(uint32 id1, uint32 id2);
    IQVSCSIDevice* GetDevice(uint32 id) const { return id < 8 ? mpDevices[id] : nullptr; }

    // Inexact while a command is in progress.
    void GetSnapshotStatus(QVSnapshotStatus& status) const;
    kqrefptr<QVSaveStateSCSIBus> SaveState() const;
    // A null state releases every line; another type throws QVSerializationCastException. An
    // active command is aborted.
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context);

    // Services for the selected target.
    void CommandDelay(float microseconds);
    void CommandSendData(QVSCSITransferMode mode, const void* buffer, uint32 length);
    void CommandReceiveData(QVSCSITransferMode mode, void* buffer, uint32 length);
    void CommandEnd();

    void OnScheduledEvent(uint32 id) override;

private:
    enum class Phase : uint8 {
        BusFree,
        Selected,  // BSY answered, waiting for SEL to drop
        Command,
        DataIn,
        DataOut,
        Status,    // STATUS, then MESSAGE IN from the second byte
        Waiting,   // the target holds the bus between transfers (or in a delay)
    };

    void Update();
    void RunTarget();
    void StepTransfer();
    void SetTargetLines(uint32 lines);
    void AbortTarget();
    uint32 PhaseLines() const;

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpDelayEvent = nullptr;
    IQVSCSIBusMonitor* mpMonitor = nullptr;
    IQVSCSIDevice* mpDevices[8] = {};
    IQVSCSIDevice* mpActiveDevice = nullptr;

    uint32 mParticipantLines[kMaxParticipants] = {};
    uint32 mTargetLines = 0;
    uint32 mBusState = 0xFF;
    bool mbInUpdate = false;
    bool mbUpdateAgain = false;
    bool mbBeginPending = false;
    bool mbAdvancePending = false;

    Phase mPhase = Phase::BusFree;
    uint8 mCommandBlock[12] = {};
    uint32 mTransferIndex = 0;
    uint32 mTransferLength = 0;
    std::vector<uint8> mSendBuffer;
    uint8* mpReceiveBuffer = nullptr;
};
