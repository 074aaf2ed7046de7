// The R-Time 8: a real-time clock answering at $D5B8-$D5BF. Registers 0-6 read the host's local
// time as BCD digits, registers 7-15 are plain storage; each transfer is a register index
// followed by the high and the low digit.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicesnapshot.h>
#include <core/serialization.h>
#include <machine/machinedevices.h>

#include <ctime>

class QVMemoryLayer;
class QVMemoryManager;

class QVSaveStateRTime8 final : public QVSnapExchangeObject<QVSaveStateRTime8, "QVSaveStateRTime8"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 address = 0;
    uint8 phase = 0;
};

class QVRTime8Emulator {
public:
    // The local time source; tests pin it.
    using ClockFn = kqfunction<std::tm()>;

    // The week register starts from the clock's date.
    explicit QVRTime8Emulator(ClockFn clock = nullptr);

    void SetClock(ClockFn clock) { mClock = std::move(clock); }
    void ColdReset() { mAddress = mPhase = 0; }

    // The low nibble of a read; the caller supplies the upper four bits.
    uint8 ReadControl();
    uint8 DebugReadControl() const;
    void WriteControl(uint8 value);

    uint8 GetAddress() const { return mAddress; }
    uint8 GetPhase() const { return mPhase; }
    void SetState(uint8 address, uint8 phase) {
        mAddress = address & 15;
        mPhase = phase <= 2 ? phase : 0;
    }
    uint8 GetRegister(uint32 index) const { return mRegisters[index & 15]; }

private:
    std::tm Now() const;

    uint8 mAddress = 0;
    uint8 mPhase = 0;  // 0 index, 1 high digit, 2 low digit
    uint8 mRegisters[16] = {};
    ClockFn mClock;
};

class QVDeviceRTime8 final : public QVDeviceT<IQVDeviceMemMap, IQVDeviceSnapshot> {
public:
    static constexpr int kLayerPriority = 32;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;
    void ColdReset() override { mEngine.ColdReset(); }

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    QVRTime8Emulator& GetEngine() { return mEngine; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address) const;
    bool OnWrite(uint32 address, uint8 value);
    uint8 FloatingHigh() const;

    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpLayer = nullptr;
    QVRTime8Emulator mEngine;
};

bool QVCreateDeviceRTime8(const QVPropertySet& settings, IQVDevice** device);
