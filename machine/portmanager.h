// The four controller ports: whatever is plugged in (joysticks, paddles, keypads, light pens,
// devices using the port lines) reaches the chips through here. Direction lines go to PIA input
// slots and output callbacks, triggers to GTIA's trigger inputs and the light pen port, paddle
// positions to POKEY's pot lines. Controllers sharing a port AND their direction lines, count
// their triggers (any one pressed presses the port's trigger) and combine their pot positions
// per line. Ports 3 and 4 exist only on the 400/800 and the 5200.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/pia.h>

// GTIA's trigger inputs of ports 0-3 as the port manager drives them (level 1 = released).
class IQVPortTriggerInputs {
public:
    virtual bool IsSECAMMode() const = 0;
    // Before a SECAM trigger input changes: refreshes that trigger's latched value.
    virtual void UpdateSECAMTriggerLatch(uint32 port) = 0;
    virtual void SetSECAMTriggerInput(uint32 port, bool level) = 0;
    virtual void SetTriggerInput(uint32 port, bool level) = 0;
    // The trigger register (the latched value of TRIGn) is ANDed with the level.
    virtual void AndTriggerRegister(uint32 port, bool level) = 0;

protected:
    ~IQVPortTriggerInputs() = default;
};

// POKEY's pot lines: positions in 16.16 scanlines, 2^31 - 1 grounded, 2^31 - 2 no paddle.
class IQVPortPotInputs {
public:
    virtual void SetPotPosHires(uint32 pot, int position) = 0;

protected:
    ~IQVPortPotInputs() = default;
};

// ANTIC's beam, for light pens and guns.
class IQVPortBeamPosition {
public:
    // The cycle within the scanline (0-113), the scanline and the scanlines per frame.
    virtual void GetBeamPosition(uint32& cycle, uint32& scanline, uint32& scanlinesPerFrame) const = 0;

protected:
    ~IQVPortBeamPosition() = default;
};

// The light pen port: a new press on a light-pen port latches the beam position.
class IQVPortLightPen {
public:
    virtual void SetPortTriggerState(uint32 port, bool pressed) = 0;

protected:
    ~IQVPortLightPen() = default;
};

// One controller's hold on a port, reference counted; it leaves the port at its last release.
class IQVDeviceControllerPort {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual bool IsPotNoiseEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Direction lines (low 4 bits) the controller watches as outputs.
    virtual void SetDirOutputMask(uint8 mask) = 0;
    // A 0 bit pulls that direction line low.
    virtual void SetDirInput(uint8 bits) = 0;
    virtual void SetDirInputBits(uint8 value, uint8 mask) = 0;
    virtual void SetOnDirOutputChanged(uint8 mask, const kqfunction<void()>& fn, bool callNow) = 0;
    virtual uint8 GetCurrentDirOutput() const = 0;
    virtual void SetTriggerDown(bool down) = 0;
    virtual void ResetPotPosition(bool second) = 0;
    // Whole scanlines.
    virtual void SetPotPosition(bool second, int lines) = 0;
    virtual void SetPotHiresPosition(bool second, int position, bool grounded) = 0;
    virtual uint32 GetCyclesToBeamPosition(int x, int y) const = 0;

protected:
    ~IQVDeviceControllerPort() = default;
};

// The port manager as devices reach it (device service 0x283C3157); the slot operations go to
// the PIA unchanged.
class IQVDevicePortManager {
public:
    static constexpr uint32 kServiceID = 0x283C3157;

    virtual void AllocControllerPort(int index, IQVDeviceControllerPort** port) = 0;
    virtual int AllocInput() = 0;
    virtual void FreeInput(int index) = 0;
    virtual void SetInput(int index, uint32 value) = 0;
    virtual uint32 GetOutputState() const = 0;
    virtual int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) = 0;
    virtual void ModifyOutputMask(int index, uint32 changeMask) = 0;
    virtual void FreeOutput(int index) = 0;

protected:
    ~IQVDevicePortManager() = default;
};

class QVPortManager final : public IQVDevicePortManager {
public:
    static constexpr int kPotGrounded = 0x7FFFFFFF;
    static constexpr int kPotNoPaddle = 0x7FFFFFFE;
    static constexpr int kPotMax = 228 * 65536;

    class ControllerPort;

    QVPortManager() = default;
    ~QVPortManager();

    QVPortManager(const QVPortManager&) = delete;
    QVPortManager& operator=(const QVPortManager&) = delete;

    void Init(QVPIAEmulator& pia, IQVPortTriggerInputs& triggers, IQVPortPotInputs& pots, IQVPortBeamPosition& beam,
              IQVPortLightPen& lightPen);
    // Detaches every port; ports that are still referenced live on without effect.
    void Shutdown();

    void SetPorts34Enabled(bool enabled);
    bool ArePorts34Enabled() const { return mbPorts34Enabled; }
    void SetPotNoiseEnabled(bool enabled) { mbPotNoiseEnabled = enabled; }
    bool IsPotNoiseEnabled() const { return mbPotNoiseEnabled; }
    void SetTriggerOverride(uint32 port, bool pressed);
    void SetPotOverride(uint32 pot, int position);
    void UpdatePot(uint32 pot);
    void ReapplyTriggers();
    uint32 GetCyclesToBeamPosition(int x, int y) const;

    void AllocControllerPort(int index, IQVDeviceControllerPort** port) override;
    int AllocInput() override { return mpPIA->AllocInput(); }
    void FreeInput(int index) override { mpPIA->FreeInput(index); }
    void SetInput(int index, uint32 value) override { mpPIA->SetInput(index, value); }
    uint32 GetOutputState() const override { return mpPIA->GetOutputState(); }
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        return mpPIA->AllocOutput(fn, data, changeMask);
    }
    void ModifyOutputMask(int index, uint32 changeMask) override { mpPIA->ModifyOutputMask(index, changeMask); }
    void FreeOutput(int index) override { mpPIA->FreeOutput(index); }

private:
    friend class ControllerPort;

    struct PotLine {
        kqfastvector<int> mContributions;  // kPotNoPaddle marks a free slot
        kqfastvector<int> mFreeSlots;      // sorted
        int mEffective = kPotNoPaddle;
        int mOverride = kPotNoPaddle;
    };

    bool PortExists(uint32 port) const { return port < 2 || mbPorts34Enabled; }
    void AdjustTriggerCount(uint32 port, bool down);
    void SetGTIATrigger(uint32 port, bool pressed, bool andRegister);
    void AdjustPotPos(uint32 line, int& slot, int position);
    void UnsetPotPos(uint32 line, int& slot);
    void RecomputePot(uint32 line);
    void RemovePort(ControllerPort* port);

    QVPIAEmulator* mpPIA = nullptr;
    IQVPortTriggerInputs* mpTriggers = nullptr;
    IQVPortPotInputs* mpPots = nullptr;
    IQVPortBeamPosition* mpBeam = nullptr;
    IQVPortLightPen* mpLightPen = nullptr;
    kqfastvector<ControllerPort*> mPorts;
    bool mbPorts34Enabled = false;
    bool mbPotNoiseEnabled = false;
    uint32 mTriggerDownCounts[4] = {};
    bool mTriggerOverrides[4] = {};
    PotLine mPotLines[8];
};

class QVPortManager::ControllerPort final : public IQVDeviceControllerPort {
public:
    ControllerPort(QVPortManager* manager, int index, bool systemEnabled);

    int AddRef() override { return ++mRefCount; }
    int Release() override;
    bool IsPotNoiseEnabled() const override { return mpManager && mpManager->mbPotNoiseEnabled; }
    void SetEnabled(bool enabled) override;
    void SetDirOutputMask(uint8 mask) override;
    void SetDirInput(uint8 bits) override;
    void SetDirInputBits(uint8 value, uint8 mask) override;
    void SetOnDirOutputChanged(uint8 mask, const kqfunction<void()>& fn, bool callNow) override;
    uint8 GetCurrentDirOutput() const override;
    void SetTriggerDown(bool down) override;
    void ResetPotPosition(bool second) override;
    void SetPotPosition(bool second, int lines) override;
    void SetPotHiresPosition(bool second, int position, bool grounded) override;
    uint32 GetCyclesToBeamPosition(int x, int y) const override;

    // Stores the position unchanged.
    void SetPotHiresPosition(bool second, int position);
    void SetSystemEnabled(bool ports12, bool ports34);

private:
    friend class QVPortManager;

    ~ControllerPort() = default;

    static void OnPIAOutputChanged(void* data, uint32 outputState);
    void UpdateEnabled();
    void AttachToPIA();
    void Detach(bool withdraw);
    uint32 Shift() const { return 4 * (uint32)mIndex; }
    void UpdatePIAInput();

    QVPortManager* mpManager;
    int mIndex;
    int mRefCount = 1;
    int mPIAInput = -1;
    int mPIAOutput = -1;
    uint8 mDirOutputMask = 0;
    uint8 mLastDirOutput = 15;
    uint8 mDirInput = 15;
    kqfunction<void()> mOnDirOutputChanged;
    bool mbSystemEnabled;
    bool mbEnabled = true;
    bool mbEffective;
    bool mbTriggerDown = false;
    int mPotSlots[2] = {-1, -1};
    int mPotPositions[2] = {kPotNoPaddle, kPotNoPaddle};
};
