// The cartridge port: the devices stacked in the cartridge slot, kept as a ring of records
// ordered by priority with record 0 standing for the computer. Tells each device which of the
// left window, right window and control area it receives and collects the left-window-active
// signal upward into the computer's cartridge-sense line.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/machinedevices.h>
#include <machine/simservices.h>

class QVCartridgePort final : public IQVCartridgePort {
public:
    QVCartridgePort();

    void AddCartridge(IQVDeviceCartridge* device, QVCartridgePriority priority, uint32& slotId) override;
    void RemoveCartridge(uint32 slotId, IQVDeviceCartridge* device) override;
    bool IsLeftWindowEnabled(uint32 slotId) override;
    bool IsRightWindowEnabled(uint32 slotId) override;
    bool IsCCTLEnabled(uint32 slotId) override;
    void EnablePassThrough(uint32 slotId, bool left, bool right, bool control) override;
    void OnLeftWindowChanged(uint32 slotId, bool active) override;
    bool IsLeftWindowActiveDownstream(uint32 slotId) override;

    // An empty function installs a no-op.
    void SetLeftMapChangedHandler(kqfunction<void(bool)> fn);
    // The computer's own enables.
    void EnableCarts(bool left, bool right, bool control) { EnablePassThrough(0, left, right, control); }
    void UpdateUpstreamSense(uint32 slotId);
    void NotifyLeftMapChanged();

    // The simulator's view.
    bool IsLeftWindowActive() const override { return mSlots[0].mbLeftActiveDownstream; }
    void SetOnLeftWindowChanged(kqfunction<void()> fn) override;

    // The slot ids from the computer downward, for tests and the debugger.
    void GetChain(kqfastvector<uint32>& ids) const;

private:
    struct Slot {
        uint32 mDownstream = 0;
        uint32 mUpstream = 0;
        IQVDeviceCartridge* mpDevice = nullptr;
        QVCartridgePriority mPriority = 0;
        bool mbLeftActive = false;
        bool mbLeftActiveDownstream = false;
        bool mbPassLeft = true;
        bool mbPassRight = true;
        bool mbPassControl = true;
        bool mbLeftEnabled = true;
        bool mbRightEnabled = true;
        bool mbControlEnabled = true;
    };

    void PropagateUp(uint32 slotId, bool active);

    kqfastvector<Slot> mSlots;
    kqfunction<void(bool)> mLeftMapChanged;
};

// Makes the port and the slots for the simulator; a front end that builds its own service
// factory derives from this one.
class QVCartridgeServiceFactory : public IQVSimulatorServiceFactory {
public:
    IQVCartridgePort* CreateCartridgePort() override;
    IQVCartridgeSlot* CreateCartridgeSlot(int portPriority, int basePriority, bool fastBus) override;
    IQVUltimate1MB* CreateUltimate1MB() override;
};
