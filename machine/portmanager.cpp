/*
 * Merges what several controllers do to the same port and passes the result to the machine. Each
 * ControllerPort remembers its directions, trigger and two pots, and contributes them only while
 * both its own and the system's enable are on. Directions go to the PIA through an input slot,
 * triggers are counted per port, and pot positions are collected per line to find the effective
 * one. In the other direction, PIA output changes reach a controller through its callback. The
 * manager lists its ports by plain pointer, and a port removes itself on its last release.
 */
#include <machine/portmanager.h>

#include <algorithm>

QVPortManager::~QVPortManager() {
    Shutdown();
}

void QVPortManager::Init(QVPIAEmulator& pia, IQVPortTriggerInputs& triggers, IQVPortPotInputs& pots,
                         IQVPortBeamPosition& beam, IQVPortLightPen& lightPen) {
    // Only the addresses are kept, so these objects must outlive their use by the manager and its
    // ports.
    mpPIA = &pia;
    mpTriggers = &triggers;
    mpPots = &pots;
    mpBeam = &beam;
    mpLightPen = &lightPen;
    for (uint32 pot = 0; pot < 8; ++pot) {
        // Override and effective position start out equal to what the pot inputs are told, because
        // RecomputePot reports nothing but differences from the effective value.
        mPotLines[pot].mOverride = kPotNoPaddle;
        mPotLines[pot].mEffective = kPotNoPaddle;
        pots.SetPotPosHires(pot, kPotNoPaddle);
    }
}

void QVPortManager::Shutdown() {
    for (ControllerPort* port : mPorts) {
        // Only the PIA slot and output are given back; pots and trigger counts stay as they are.
        // The ports live on with their holders, and the null manager makes their later calls and
        // their final release leave the manager alone. A second Shutdown finds an empty list.
        port->Detach(false);
        port->mpManager = nullptr;
    }
    mPorts.clear();
}

void QVPortManager::AllocControllerPort(int index, IQVDeviceControllerPort** port) {
    if (index < 0 || index > 3) {
        *port = nullptr;
        return;
    }
    // Ports 0 and 1 start enabled by the system, 2 and 3 according to the current setting.
    ControllerPort* p = new ControllerPort(this, index, index < 2 || mbPorts34Enabled);
    mPorts.push_back(p);
    *port = p;
}

void QVPortManager::RemovePort(ControllerPort* port) {
    ControllerPort** pos = std::find(mPorts.begin(), mPorts.end(), port);
    // The last entry fills the gap, so the order of the list carries no meaning.
    if (pos != mPorts.end()) {
        *pos = mPorts.back();
        mPorts.pop_back();
    }
}

void QVPortManager::SetPorts34Enabled(bool enabled) {
    if (enabled == mbPorts34Enabled)
        return;
    mbPorts34Enabled = enabled;
    // A port may go away while this runs only through its own release, which nothing here
    // causes; the list is walked by index all the same.
    for (size_t i = 0; i < mPorts.size(); ++i)
        mPorts[i]->SetSystemEnabled(true, enabled);
}

// ---- triggers --------------------------------------------------------------------------------

// In SECAM mode the trigger goes through its edge latch; otherwise a press clears the trigger
// register at once while a release leaves a latched press in place (the register takes the
// new level only when andRegister asks for it).
void QVPortManager::SetGTIATrigger(uint32 port, bool pressed, bool andRegister) {
    if (mpTriggers->IsSECAMMode()) {
        mpTriggers->UpdateSECAMTriggerLatch(port);
        mpTriggers->SetSECAMTriggerInput(port, !pressed);
        return;
    }
    // The inputs take levels, with a pressed trigger being low, hence the inversion.
    mpTriggers->SetTriggerInput(port, !pressed);
    if (andRegister || pressed)
        mpTriggers->AndTriggerRegister(port, !pressed);
}

// Only a count going from 0 to 1 or back acts. While the port's override holds the trigger
// down, GTIA's input stays pressed whatever the controllers do.
void QVPortManager::AdjustTriggerCount(uint32 port, bool down) {
    uint32& count = mTriggerDownCounts[port];
    // With two controllers on a port, the first press (0 to 1) acts and the second (1 to 2) does
    // not; the first release (2 to 1) is silent and the last (1 to 0) acts. Presses and releases
    // must be paired, as a release at 0 would wrap the unsigned count.
    if (down ? count++ != 0 : --count != 0)
        return;
    // The count has already been updated, so ReapplyTriggers can use it if the port exists later.
    if (!PortExists(port))
        return;
    SetGTIATrigger(port, down || mTriggerOverrides[port], false);
    mpLightPen->SetPortTriggerState(port, down);
}

void QVPortManager::SetTriggerOverride(uint32 port, bool pressed) {
    if (port >= 4 || mTriggerOverrides[port] == pressed)
        return;
    mTriggerOverrides[port] = pressed;
    // Ending the override falls back to the controllers' count. Passing true makes the trigger
    // register take a release as well.
    SetGTIATrigger(port, pressed || (mTriggerDownCounts[port] && PortExists(port)), true);
}

void QVPortManager::ReapplyTriggers() {
    for (uint32 port = 0; port < 4; ++port) {
        // The state is rebuilt from overrides and counts and sent for all four ports, whether or
        // not it changed.
        const bool pressed = mTriggerOverrides[port] || (mTriggerDownCounts[port] && PortExists(port));
        SetGTIATrigger(port, pressed, true);
        mpLightPen->SetPortTriggerState(port, pressed);
    }
}

// ---- pots ------------------------------------------------------------------------------------

void QVPortManager::SetPotOverride(uint32 pot, int position) {
    if (pot >= 8 || mPotLines[pot].mOverride == position)
        return;
    mPotLines[pot].mOverride = position;
    RecomputePot(pot);
}

void QVPortManager::UpdatePot(uint32 pot) {
    if (pot < 8)
        RecomputePot(pot);
}

// A grounded contribution wins; otherwise the lowest position of the override and every
// contribution (free slots hold the no-paddle value, above every real position).
void QVPortManager::RecomputePot(uint32 line) {
    PotLine& p = mPotLines[line];
    int effective = p.mOverride;
    for (int c : p.mContributions) {
        // Grounding is tested by itself and ends the search, so it does not depend on how its
        // value compares with real positions. Without it, an override of no paddle and
        // contributions of 100 and 50 give 50.
        if (c == kPotGrounded) {
            effective = kPotGrounded;
            break;
        }
        effective = std::min(effective, c);
    }
    if (effective == p.mEffective)
        return;
    p.mEffective = effective;
    mpPots->SetPotPosHires(line, effective);
}

void QVPortManager::AdjustPotPos(uint32 line, int& slot, int position) {
    if (position == kPotNoPaddle) {
        UnsetPotPos(line, slot);
        return;
    }
    PotLine& p = mPotLines[line];
    // A negative slot means this pot contributes nothing yet. The slot is a reference into the
    // port, which therefore keeps the number for later calls.
    if (slot < 0) {
        if (!p.mFreeSlots.empty()) {
            slot = p.mFreeSlots.back();
            p.mFreeSlots.pop_back();
        } else {
            slot = (int)p.mContributions.size();
            p.mContributions.push_back(kPotNoPaddle);
        }
    }
    const int old = p.mContributions[slot];
    p.mContributions[slot] = position;
    // The minimum cannot change if the new position is not below it and the old one was not it.
    // With an effective 50, moving from 80 to 90 is skipped, but moving from 50 to 90 needs the
    // full search.
    if (position >= p.mEffective && position != kPotGrounded && old != p.mEffective)
        return;
    RecomputePot(line);
}

void QVPortManager::UnsetPotPos(uint32 line, int& slot) {
    if (slot < 0)
        return;
    PotLine& p = mPotLines[line];
    // The free list stays sorted so that the trimming below can look at its end. With three
    // contributions and slot 1 already free, freeing slot 2 gives the list 1, 2; both are trimmed
    // and one contribution remains.
    p.mFreeSlots.insert(std::lower_bound(p.mFreeSlots.begin(), p.mFreeSlots.end(), slot), slot);
    p.mContributions[slot] = kPotNoPaddle;
    while (!p.mFreeSlots.empty() && p.mFreeSlots.back() == (int)p.mContributions.size() - 1) {
        p.mFreeSlots.pop_back();
        p.mContributions.pop_back();
    }
    RecomputePot(line);
    // The port's slot becomes -1, so a repeated call does nothing.
    slot = -1;
}

// ---- beam --------------------------------------------------------------------------------------

// Cycles until the beam reaches cycle x of scanline y; the current position is a whole frame
// away, never 0.
uint32 QVPortManager::GetCyclesToBeamPosition(int x, int y) const {
    uint32 cycle = 0, scanline = 0, lines = 1;
    mpBeam->GetBeamPosition(cycle, scanline, lines);
    const int dx = (x - (int)cycle) % 114;
    int dy = (y - (dx < 0 ? 1 : 0) - (int)scanline) % (int)lines;
    if (dy < 0)
        dy += (int)lines;
    const uint32 result = (uint32)dy * 114 + (uint32)(dx + (dx < 0 ? 114 : 0));
    return result ? result : lines * 114;
}

// ---- ports -------------------------------------------------------------------------------------

QVPortManager::ControllerPort::ControllerPort(QVPortManager* manager, int index, bool systemEnabled)
    : mpManager(manager), mIndex(index), mbSystemEnabled(systemEnabled), mbEffective(systemEnabled) {}

int QVPortManager::ControllerPort::Release() {
    const int count = --mRefCount;
    if (count)
        return count;
    // The callback goes first, so that nothing done while detaching can call back into the
    // controller.
    mOnDirOutputChanged.clear();
    if (mpManager) {
        // A port that is not in effect holds no slot, output or count, so there is nothing to
        // withdraw.
        if (mbEffective)
            Detach(true);
        mpManager->RemovePort(this);
    }
    delete this;
    return 0;
}

void QVPortManager::ControllerPort::SetEnabled(bool enabled) {
    mbEnabled = enabled;
    UpdateEnabled();
}

void QVPortManager::ControllerPort::SetSystemEnabled(bool ports12, bool ports34) {
    mbSystemEnabled = mIndex < 2 ? ports12 : ports34;
    UpdateEnabled();
}

void QVPortManager::ControllerPort::UpdateEnabled() {
    const bool effective = mbEnabled && mbSystemEnabled;
    // Only a real change of the combined state acts; a repeated attach would count a held trigger
    // twice.
    if (effective == mbEffective || !mpManager)
        return;
    mbEffective = effective;
    if (effective) {
        // Directions, pots and trigger set while the port was off were merely stored, and are
        // contributed now.
        AttachToPIA();
        mpManager->AdjustPotPos(2 * mIndex, mPotSlots[0], mPotPositions[0]);
        mpManager->AdjustPotPos(2 * mIndex + 1, mPotSlots[1], mPotPositions[1]);
        if (mbTriggerDown)
            mpManager->AdjustTriggerCount(mIndex, true);
    } else {
        Detach(true);
    }
}

// Frees the PIA slot and output; with withdraw also takes back the pots and uncounts a pressed
// trigger.
void QVPortManager::ControllerPort::Detach(bool withdraw) {
    // The manager pointer must still be set here, which is why Shutdown clears it after the call.
    QVPIAEmulator& pia = *mpManager->mpPIA;
    if (mPIAInput >= 0) {
        pia.FreeInput(mPIAInput);
        mPIAInput = -1;
    }
    if (mPIAOutput >= 0) {
        pia.FreeOutput(mPIAOutput);
        mPIAOutput = -1;
    }
    if (!withdraw)
        return;
    // The stored positions and the trigger flag are kept in the port, so that enabling it again
    // can restore them.
    mpManager->UnsetPotPos(2 * mIndex, mPotSlots[0]);
    mpManager->UnsetPotPos(2 * mIndex + 1, mPotSlots[1]);
    if (mbTriggerDown)
        mpManager->AdjustTriggerCount(mIndex, false);
}

void QVPortManager::ControllerPort::UpdatePIAInput() {
    // Only low directions are pulled; the other pins stay 1 and do not disturb the neighbouring
    // port. With directions 14 and a shift of 4 the value is ~0x10, or 0xFFFFFFEF.
    mpManager->mpPIA->SetInput(mPIAInput, ~((uint32)(~mDirInput & 15) << Shift()));
}

void QVPortManager::ControllerPort::AttachToPIA() {
    QVPIAEmulator& pia = *mpManager->mpPIA;
    // Directions of 15 pull nothing low, so a slot is taken only once a direction is active. If
    // none is left the index stays -1, which SetInput ignores.
    if (mPIAInput < 0 && mDirInput != 15) {
        mPIAInput = pia.AllocInput();
        UpdatePIAInput();
    }
    if (mPIAOutput < 0 && mDirOutputMask)
        mPIAOutput = pia.AllocOutput(&OnPIAOutputChanged, this, (uint32)mDirOutputMask << Shift());
}

void QVPortManager::ControllerPort::SetDirInput(uint8 bits) {
    bits &= 15;
    if (bits == mDirInput)
        return;
    // The value is stored even while the port is off, for AttachToPIA to use later.
    mDirInput = bits;
    if (!mbEffective || !mpManager)
        return;
    if (mPIAInput >= 0)
        UpdatePIAInput();
    else
        AttachToPIA();
}

void QVPortManager::ControllerPort::SetDirInputBits(uint8 value, uint8 mask) {
    SetDirInput((uint8)((value & mask) | (mDirInput & ~mask)));
}

void QVPortManager::ControllerPort::SetDirOutputMask(uint8 mask) {
    mask &= 15;
    if (mask == mDirOutputMask)
        return;
    const uint8 old = mDirOutputMask;
    mDirOutputMask = mask;
    if (!mbEffective || !mpManager)
        return;
    QVPIAEmulator& pia = *mpManager->mpPIA;
    if (mPIAOutput < 0) {
        AttachToPIA();
    } else if (!mask) {
        pia.FreeOutput(mPIAOutput);
        mPIAOutput = -1;
        return;
    } else {
        pia.ModifyOutputMask(mPIAOutput, (uint32)mask << Shift());
    }
    // Lines watched from now on may already differ from what the controller last saw.
    if (mask & ~old) {
        const uint8 nibble = (uint8)((pia.GetOutputState() >> Shift()) & 15);
        if (nibble != mLastDirOutput) {
            const uint8 changed = nibble ^ mLastDirOutput;
            mLastDirOutput = nibble;
            // If the mask grows from 1 to 3 while the last seen lines were 15 and are now 13, bit
            // 1 differs and is watched, so the callback runs.
            if ((changed & mask) && mOnDirOutputChanged)
                mOnDirOutputChanged();
        }
    }
}

void QVPortManager::ControllerPort::OnPIAOutputChanged(void* data, uint32 outputState) {
    ControllerPort& p = *static_cast<ControllerPort*>(data);
    const uint8 nibble = (uint8)((outputState >> p.Shift()) & 15);
    if (nibble == p.mLastDirOutput)
        return;
    const uint8 changed = nibble ^ p.mLastDirOutput;
    // The whole nibble is remembered, but a change on unwatched lines alone does not call the
    // controller.
    p.mLastDirOutput = nibble;
    if ((changed & p.mDirOutputMask) && p.mOnDirOutputChanged)
        p.mOnDirOutputChanged();
}

void QVPortManager::ControllerPort::SetOnDirOutputChanged(uint8 mask, const kqfunction<void()>& fn, bool callNow) {
    // With the callback empty while the mask changes, the catch-up in SetDirOutputMask calls
    // neither the old function nor the new one; callNow alone decides about a first call.
    mOnDirOutputChanged.clear();
    SetDirOutputMask(mask);
    mOnDirOutputChanged = fn;
    if (callNow && fn)
        fn();
}

uint8 QVPortManager::ControllerPort::GetCurrentDirOutput() const {
    if (!mbEffective || !mpManager)
        return 15;
    return (uint8)((mpManager->mpPIA->GetOutputState() >> Shift()) & 15);
}

void QVPortManager::ControllerPort::SetTriggerDown(bool down) {
    // Ignoring a repeated state keeps the calls to AdjustTriggerCount paired.
    if (down == mbTriggerDown)
        return;
    mbTriggerDown = down;
    if (mbEffective && mpManager)
        mpManager->AdjustTriggerCount(mIndex, down);
}

void QVPortManager::ControllerPort::ResetPotPosition(bool second) {
    int& pos = mPotPositions[second];
    if (pos == kPotNoPaddle)
        return;
    pos = kPotNoPaddle;
    if (mbEffective && mpManager)
        mpManager->UnsetPotPos(2 * mIndex + second, mPotSlots[second]);
}

void QVPortManager::ControllerPort::SetPotHiresPosition(bool second, int position) {
    int& pos = mPotPositions[second];
    if (pos == position)
        return;
    pos = position;
    if (mbEffective && mpManager)
        mpManager->AdjustPotPos(2 * mIndex + second, mPotSlots[second], position);
}

// Whole scanlines, taken as a 32-bit 16.16 value: at most 228 lines, at least 1/65536.
void QVPortManager::ControllerPort::SetPotPosition(bool second, int lines) {
    // 5 lines become 327680, 300 lines are cut to the maximum and 0 becomes 1. Shifting as
    // unsigned avoids signed overflow, and a result that comes out negative also ends up as 1.
    int position = (int)((uint32)lines << 16);
    position = std::min(position, kPotMax);
    if (position <= 0)
        position = 1;
    SetPotHiresPosition(second, position);
}

void QVPortManager::ControllerPort::SetPotHiresPosition(bool second, int position, bool grounded) {
    position = std::min(position, kPotMax);
    // Grounding replaces the position after the upper limit and skips the lower one, so the
    // special value is passed on unchanged.
    if (grounded)
        position = kPotGrounded;
    else if (position < 2)
        position = 1;
    SetPotHiresPosition(second, position);
}

uint32 QVPortManager::ControllerPort::GetCyclesToBeamPosition(int x, int y) const {
    // The result is at least 1 with or without a manager, so a caller never gets a delay of 0.
    return mpManager ? mpManager->GetCyclesToBeamPosition(x, y) : 1;
}
