/*
 * Keeps cartridge devices in a priority chain between the computer and the last device, linked by
 * index as a ring closed through slot 0, which stands for the computer. Window enables travel down
 * the chain, each device cutting or passing them on, while the left window's active sense travels
 * up until it reaches slot 0 and fires the handler. Devices join through AddCartridge, and the id
 * it gives them is the key for the later calls. The second half wraps a cartridge emulator as a
 * slot service that turns failed loads into exceptions, and the factory hands out both kinds of
 * object.
 */
#include <devices/cartridge/cartridgeport.h>

#include <base/exception.h>
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/u1mb.h>
#include <media/cart/cartridgeimage.h>

QVCartridgePort::QVCartridgePort() {
    mSlots.resize(1);
    // Installs the empty handler, so mLeftMapChanged can be called without a test from the start.
    SetLeftMapChangedHandler(nullptr);
}

void QVCartridgePort::SetLeftMapChangedHandler(kqfunction<void(bool)> fn) {
    if (fn)
        mLeftMapChanged = std::move(fn);
    else
        mLeftMapChanged = [](bool) {};
}

// Shares the one handler with SetLeftMapChangedHandler, so the later call of either replaces the
// earlier. Null is tested here because a lambda wrapped around an empty function would itself
// count as set.
void QVCartridgePort::SetOnLeftWindowChanged(kqfunction<void()> fn) {
    if (fn)
        SetLeftMapChangedHandler([fn = std::move(fn)](bool) { fn(); });
    else
        SetLeftMapChangedHandler(nullptr);
}

void QVCartridgePort::AddCartridge(IQVDeviceCartridge* device, QVCartridgePriority priority, uint32& slotId) {
    // Id 0 is the computer's, so the search for a free record starts at 1.
    uint32 id = 1;
    while (id < mSlots.size() && mSlots[id].mpDevice)
        ++id;
    if (id == mSlots.size())
        mSlots.emplace_back();
    // Taken only after emplace_back, since growing the vector can move the records.
    Slot& s = mSlots[id];
    s = Slot();
    s.mpDevice = device;
    s.mPriority = priority;

    // Equal priorities queue behind those already present.
    uint32 above = mSlots[0].mUpstream;
    // Walks from the far end toward the computer. With priorities 30, 20, 20 in the chain, a new
    // 25 passes both 20s and is linked right below the 30.
    while (above != 0 && mSlots[above].mPriority < priority)
        above = mSlots[above].mUpstream;
    Slot& a = mSlots[above];
    const uint32 below = a.mDownstream;
    s.mUpstream = above;
    s.mDownstream = below;
    a.mDownstream = id;
    // When nothing lies below, this updates slot 0's upstream link, which marks the end of the
    // chain.
    mSlots[below].mUpstream = id;

    s.mbLeftActiveDownstream = a.mbLeftActiveDownstream;
    s.mbLeftEnabled = a.mbLeftEnabled && a.mbPassLeft;
    s.mbRightEnabled = a.mbRightEnabled && a.mbPassRight;
    s.mbControlEnabled = a.mbControlEnabled && a.mbPassControl;
    slotId = id;
    // Called last, when the links, flags and slotId are already set, in case the device calls back
    // into the port.
    device->SetCartEnables(s.mbLeftEnabled, s.mbRightEnabled, s.mbControlEnabled);
}

void QVCartridgePort::RemoveCartridge(uint32 slotId, IQVDeviceCartridge* device) {
    // The device must match as well as the id, because a freed id may since have gone to another
    // device.
    if (slotId == 0 || slotId >= mSlots.size() || mSlots[slotId].mpDevice != device || !device)
        return;
    // Opens the slot while it is still linked, so that devices below regain whatever enables this
    // one was blocking.
    EnablePassThrough(slotId, true, true, true);
    Slot& s = mSlots[slotId];
    if (s.mbLeftActive) {
        s.mbLeftActive = false;
        // Must come before the unlinking, as PropagateUp starts from this slot's upstream link.
        PropagateUp(slotId, s.mbLeftActiveDownstream && s.mbPassLeft);
    }
    mSlots[s.mUpstream].mDownstream = s.mDownstream;
    mSlots[s.mDownstream].mUpstream = s.mUpstream;
    // Clearing mpDevice frees the id for reuse; the vector isn't shrunk, so the other ids stay
    // valid.
    s = Slot();
}

bool QVCartridgePort::IsLeftWindowEnabled(uint32 slotId) {
    const uint32 above = mSlots[slotId].mUpstream;
    return above == 0 || mSlots[above].mbLeftEnabled;
}

bool QVCartridgePort::IsRightWindowEnabled(uint32 slotId) {
    const uint32 above = mSlots[slotId].mUpstream;
    return above == 0 || mSlots[above].mbRightEnabled;
}

bool QVCartridgePort::IsCCTLEnabled(uint32 slotId) {
    const uint32 above = mSlots[slotId].mUpstream;
    return above == 0 || mSlots[above].mbControlEnabled;
}

bool QVCartridgePort::IsLeftWindowActiveDownstream(uint32 slotId) { return mSlots[slotId].mbLeftActiveDownstream; }

void QVCartridgePort::EnablePassThrough(uint32 slotId, bool left, bool right, bool control) {
    Slot& s = mSlots[slotId];
    if (s.mbPassLeft == left && s.mbPassRight == right && s.mbPassControl == control)
        return;
    s.mbPassLeft = left;
    s.mbPassRight = right;
    s.mbPassControl = control;

    bool l = s.mbLeftEnabled && left, r = s.mbRightEnabled && right, c = s.mbControlEnabled && control;
    for (uint32 id = s.mDownstream; id != 0;) {
        Slot& d = mSlots[id];
        // A device whose enables don't change passes on the same values as before, so nothing
        // further down needs an update.
        if (d.mbLeftEnabled == l && d.mbRightEnabled == r && d.mbControlEnabled == c)
            break;
        d.mbLeftEnabled = l;
        d.mbRightEnabled = r;
        d.mbControlEnabled = c;
        d.mpDevice->SetCartEnables(l, r, c);
        // If this device blocks the left window, l turns false here and stays false for the rest
        // of the chain.
        l = l && d.mbPassLeft;
        r = r && d.mbPassRight;
        c = c && d.mbPassControl;
        id = d.mDownstream;
    }
    // The left pass setting also decides whether activity from below shows through to the devices
    // above.
    UpdateUpstreamSense(slotId);
}

void QVCartridgePort::UpdateUpstreamSense(uint32 slotId) {
    const Slot& s = mSlots[slotId];
    const bool active = (s.mbPassLeft && s.mbLeftActiveDownstream) || s.mbLeftActive;
    if (slotId == 0) {
        // The computer's own record: its sense line is what reaches it.
        return;
    }
    PropagateUp(slotId, active);
}

void QVCartridgePort::OnLeftWindowChanged(uint32 slotId, bool active) {
    Slot& s = mSlots[slotId];
    if (s.mbLeftActive == active)
        return;
    s.mbLeftActive = active;
    // Closing this window while one below is active and passed through still sends true, and
    // PropagateUp then stops at the first slot, which already holds it.
    PropagateUp(slotId, active || (s.mbLeftActiveDownstream && s.mbPassLeft));
}

void QVCartridgePort::PropagateUp(uint32 slotId, bool active) {
    // The loop ends at slot 0 at the latest. With A above B, both passing and inactive, B turning
    // active sets A's flag, notifies A, then sets slot 0's flag and calls the handler with true.
    for (uint32 id = mSlots[slotId].mUpstream;; id = mSlots[id].mUpstream) {
        Slot& u = mSlots[id];
        if (u.mbLeftActiveDownstream == active)
            return;
        u.mbLeftActiveDownstream = active;
        if (id == 0) {
            mLeftMapChanged(active);
            return;
        }
        u.mpDevice->UpdateCartSense(active);
        // A blocking slot hides the change from those above, and one that is itself active already
        // shows them true.
        if (!u.mbPassLeft || u.mbLeftActive)
            return;
    }
}

// Repeats the current state to the handler even though nothing has changed.
void QVCartridgePort::NotifyLeftMapChanged() { mLeftMapChanged(mSlots[0].mbLeftActiveDownstream); }

void QVCartridgePort::GetChain(kqfastvector<uint32>& ids) const {
    ids.clear();
    // Lists the ids from the computer outward, so in falling priority.
    for (uint32 id = mSlots[0].mDownstream; id != 0; id = mSlots[id].mDownstream)
        ids.push_back(id);
}

// ---- the simulator's slots ---------------------------------------------------------------------

namespace cartridgeport_slot {

class SlotService final : public IQVCartridgeSlot {
public:
    SlotService(int portPriority, int basePriority, bool fastBus)
        : mpEmulator(new QVCartridgeEmulator(basePriority, (QVCartridgePriority)portPriority, fastBus)) {}

    IQVDevice* GetDevice() override { return mpEmulator.get(); }
    void Load(IQVImage* cartridge) override {
        // A null image and one without the cartridge interface both end in the exception below.
        auto* image = cartridge ? (IQVCartridgeImage*)cartridge->AsInterface(IQVCartridgeImage::kTypeID) : nullptr;
        if (!image)
            throw KQException("The image is not a cartridge.");
        mpEmulator->Load(image);
    }
    void Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context) override {
        if (!mpEmulator->Load(path, stream, context))
            throw KQException("The cartridge could not be loaded.");
    }
    void LoadNewCartridge(uint32 mode) override {
        // Checked before the cast, so the emulator only gets modes that passed the test.
        if (!QVIsValidCartridgeMode((sint32)mode))
            throw KQException("Unknown cartridge mode %u.", mode);
        mpEmulator->LoadNewCartridge((QVCartridgeMode)mode);
    }
    void Load5200Default() override { mpEmulator->Load5200Default(); }
    void Unload() override { mpEmulator->Unload(); }
    const wchar_t* GetPath() const override { return mpEmulator->GetPath(); }
    bool IsDirty() const override { return mpEmulator->IsDirty(); }
    void SetFastBus(bool fast) override { mpEmulator->SetFastBus(fast); }
    // Mode 0 means no cartridge and reports -1 without asking for a bank.
    int GetBank() const override { return mpEmulator->GetMode() ? mpEmulator->GetCartBank() : -1; }
    uint32 GetMode() const override { return (uint32)mpEmulator->GetMode(); }
    IQVImage* GetImage() const override { return mpEmulator->GetImage(); }
    void Save(const wchar_t* path, bool withHeader) override { mpEmulator->Save(path, withHeader); }
    // Passes the reference to the caller through out, rather than dropping it when the local
    // pointer goes out of scope.
    void SaveState(IQVObjectState** out) const override {
        kqrefptr<QVSaveStateCartridge> state = mpEmulator->SaveState();
        *out = state.release();
    }
    void LoadState(const IQVObjectState* state) override { mpEmulator->LoadState(state); }

private:
    kqrefptr<QVCartridgeEmulator> mpEmulator;
};

}  // namespace cartridgeport_slot

IQVCartridgePort* QVCartridgeServiceFactory::CreateCartridgePort() { return new QVCartridgePort; }

IQVCartridgeSlot* QVCartridgeServiceFactory::CreateCartridgeSlot(int portPriority, int basePriority, bool fastBus) {
    return new cartridgeport_slot::SlotService(portPriority, basePriority, fastBus);
}

IQVUltimate1MB* QVCartridgeServiceFactory::CreateUltimate1MB() { return QVCreateUltimate1MB(); }
