// The 6520 PIA: two 8-bit ports with direction registers, the control lines CA1, CA2, CB1 and
// CB2, and two interrupt outputs. It does not know what its pins mean: everything that drives a
// pin does so through an input slot (the inputs of all slots are ANDed), and everything that
// reacts to an output registers a callback for the pins it cares about.
//
// Pin word, for inputs and outputs alike: bits 0-7 port A, 8-15 port B, 16 CA2, 17 CB2.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/serialization.h>

class QVScheduler;
class QVSaveStateReader;

using QVPIAOutputFn = void (*)(void* data, uint32 outputState);

// The PIA as devices reach it (device service 0xF2989367).
class IQVDevicePIA {
public:
    static constexpr uint32 kServiceID = 0xF2989367;

    // A slot whose bits are ANDed into the input pins; -1 when all 255 are taken.
    virtual int AllocInput() = 0;
    virtual void FreeInput(int index) = 0;
    // A 0 bit pulls that pin low.
    virtual void SetInput(int index, uint32 value) = 0;
    virtual uint32 GetOutputState() const = 0;
    // fn(data, output state) is called whenever an output bit in changeMask changes.
    virtual int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) = 0;
    virtual void ModifyOutputMask(int index, uint32 changeMask) = 0;
    virtual void FreeOutput(int index) = 0;
    // A function read, and ANDed into the port's input byte, at every read of the port.
    virtual uint32 RegisterDynamicInput(bool portB, const kqfunction<uint8()>& fn) = 0;
    virtual void UnregisterDynamicInput(bool portB, uint32 token) = 0;

protected:
    ~IQVDevicePIA() = default;
};

// Port B lines of the XL machines without pull-ups. One that stops being driven keeps the level
// it had until a random deadline inside the decay window, then reads 0. Owned by the machine.
struct QVPIAFloatingInputs {
    QVScheduler* mpScheduler = nullptr;
    uint8 mFloatingInputMask = 0;
    uint32 mRandomSeed = 0;
    uint32 mDecayTimeMin = 0;
    uint32 mDecayTimeRange = 0;
    uint64 mFloatingInputDecayTimes[8] = {};
    // Seeded for online play: both machines must draw the same deadlines, so the PIA leaves
    // the random state alone.
    bool mbSeededForOnlinePlay = false;
};

struct QVPIAState {
    uint8 mORA;
    uint8 mDDRA;
    uint8 mCRA;
    uint8 mORB;
    uint8 mDDRB;
    uint8 mCRB;
};

class QVSaveStatePia final : public QVSnapExchangeObject<QVSaveStatePia, "QVSaveStatePia"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 ora = 0;
    uint8 orb = 0;
    uint8 ddra = 0;
    uint8 ddrb = 0;
    uint8 cra = 0;
    uint8 crb = 0;
};

// Where the PIA records the history of CRA, CRB and the port A input byte while a trace runs.
// The trace recorder implements it: one channel per value, each change closing the channel's
// open event and opening one labelled with the new value in hex.
class IQVPIATraceOutput {
public:
    enum Channel : uint8 { kChannelCRA, kChannelCRB, kChannelInputA };

    virtual void OnValueChanged(Channel channel, uint64 tick, uint8 value) = 0;
    // The PIA stops tracing: every open event ends at tick.
    virtual void OnTraceEnd(uint64 tick) = 0;

protected:
    ~IQVPIATraceOutput() = default;
};

class QVPIAEmulator final : public IQVDevicePIA {
public:
    // IRQ handler masks: IRQA1, IRQA2, IRQB1, IRQB2.
    static constexpr uint32 kIRQA1 = 0x04;
    static constexpr uint32 kIRQA2 = 0x08;
    static constexpr uint32 kIRQB1 = 0x10;
    static constexpr uint32 kIRQB2 = 0x20;

    QVPIAEmulator();
    ~QVPIAEmulator();

    QVPIAEmulator(const QVPIAEmulator&) = delete;
    QVPIAEmulator& operator=(const QVPIAEmulator&) = delete;

    void Init(QVScheduler* scheduler) { mpScheduler = scheduler; }
    // fn(mask, asserted) for the interrupt outputs.
    void SetIRQHandler(const kqfunction<void(uint32, bool)>& fn) { mIRQHandler = fn; }

    int AllocInput() override;
    void FreeInput(int index) override;
    void SetInput(int index, uint32 value) override;
    void SetInputBits(int index, uint32 value, uint32 mask);
    uint32 GetOutputState() const override { return mOutputState; }
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override;
    void ModifyOutputMask(int index, uint32 changeMask) override;
    void FreeOutput(int index) override;
    uint32 RegisterDynamicInput(bool portB, const kqfunction<uint8()>& fn) override;
    void UnregisterDynamicInput(bool portB, uint32 token) override;

    void ColdReset();
    void WarmReset();

    void SetCA1(bool level);
    void SetCA2(bool level);
    void SetCB1(bool level);

    uint8 ReadByte(uint8 address);
    uint8 DebugReadByte(uint8 address) const;
    void WriteByte(uint8 address, uint8 value);

    // Null detaches; the deadlines of an attached record are cleared.
    void SetPortBFloatingInputs(QVPIAFloatingInputs* inputs);

    void GetState(QVPIAState& state) const;
    void DumpState() const;

    void SaveState(IQVObjectState** out) const;
    void LoadState(const IQVObjectState* state);
    void PostLoadState();
    void BeginLoadState(QVSaveStateReader& reader);

    void SetTraceOutput(IQVPIATraceOutput* output);

private:
    struct OutputRecord {
        uint32 mMask;  // bit 31 set while allocated; 0 = free
        QVPIAOutputFn mpFn;
        void* mpData;
    };

    struct DynamicInputs {
        kqvector<kqfunction<uint8()>> mFns;
        kqfastvector<uint32> mIds;
        bool mbActive = false;
    };

    uint64 Now64() const;
    uint8 DynamicInput(const DynamicInputs& inputs) const;
    uint8 PortAInput() const;
    uint8 PortBInput() const;
    bool IsInputAllocated(int index) const;
    uint32& SlotValue(int index);
    void UpdateInput();
    void UpdateOutput();
    void UpdateCA2CB2Outputs();
    OutputRecord* GetOutputRecord(int index);
    void RecomputeReportMask();
    void SetPortBDirection(uint8 ddrb);
    void ClearFloatingDeadlines();
    void SetCRA(uint8 value);
    void SetCRB(uint8 value);
    void StoreControl(uint8& cr, uint8 value, IQVPIATraceOutput::Channel channel, uint32 irq1, uint32 irq2);
    void SetLine1(bool& line, bool level, uint8& cr, IQVPIATraceOutput::Channel channel, uint32 irq);
    void Reset(bool cold);
    void Trace(IQVPIATraceOutput::Channel channel, uint8 value);
    void LoadLegacyArch(QVSaveStateReader& reader);
    void LoadLegacyEnd(QVSaveStateReader& reader);

    QVScheduler* mpScheduler = nullptr;
    QVPIAFloatingInputs* mpFloatingInputs = nullptr;
    kqfunction<void(uint32, bool)> mIRQHandler;

    uint32 mOutput = 0x30000;  // ORA, ORB, CA2 and CB2 output levels
    uint32 mDDR = 0x30000;     // DDRA, DDRB; bits 16 and 17 always set
    uint32 mOutputState = 0xFFFFFFFF;
    uint8 mCRA = 0;
    uint8 mCRB = 0;
    bool mbCA1 = true;
    bool mbCA2 = true;
    bool mbCB1 = true;
    bool mbPortAEdge = false;  // CA2 edge pending
    bool mbPortBEdge = false;  // CB2 edge pending
    uint8 mCB2History = 0;

    uint32 mInputSlotsUsed[8] = {};  // slot 255 is never handed out
    uint32 mInputSlots[8] = {};
    kqfastvector<uint32> mExtraInputSlots;  // slots 8-254, allocated on first use
    uint8 mInputLowCounts[32] = {};
    uint32 mInput = 0xFFFFFFFF;

    OutputRecord mOutputs[4] = {};
    kqfastvector<OutputRecord> mExtraOutputs;
    uint32 mOutputSearchHint = 0;
    uint32 mOutputReportMask = 0;

    DynamicInputs mDynamicInputs[2];
    uint32 mDynamicIdCounter = 0;

    IQVPIATraceOutput* mpTraceOutput = nullptr;
};
