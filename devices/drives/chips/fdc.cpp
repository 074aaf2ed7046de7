/*
 * Emulates the controller with two scheduler events: a state event that ends the current step of a
 * command, and an index event for pulses that something counts. WriteByte starts a command;
 * StartCommand, StepNext, AfterSettle and ContinueSearch choose the next state, RunState carries
 * on when the event fires, and EndCommand clears busy and raises the interrupt. Rotation is an
 * anchor (tick and revolutions) plus elapsed time, so it must be re-anchored before speed, tick
 * rate or motor state changes. Data moves bytewise between mData and mBuffer, paced by byte
 * offsets from the ID mark or index pulse.
 */
#include <devices/drives/chips/fdc.h>

#include <media/disk/diskimage.h>
#include <sio/disk.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Status bits.
constexpr uint8 kFDCStatusBusy = 0x01;
constexpr uint8 kFDCStatusDrq = 0x02;     // type II/III
constexpr uint8 kFDCStatusIndex = 0x02;   // type I
constexpr uint8 kFDCStatusLostData = 0x04;
constexpr uint8 kFDCStatusTrack0 = 0x04;  // type I
constexpr uint8 kFDCStatusCRC = 0x08;
constexpr uint8 kFDCStatusRNF = 0x10;     // seek error in type I
constexpr uint8 kFDCStatusRecordType = 0x20;  // deleted data mark; write fault on writes
constexpr uint8 kFDCStatusWriteProtect = 0x40;
constexpr uint8 kFDCStatusNotReady = 0x80;  // motor on for the 1772

// Data-sheet times in milliseconds at the 5.25-inch clocks (1 MHz for the 2793, 8 MHz for the
// 1772); they scale with the clock factor and halve at the doubled rate.
constexpr double kFDCStepRates2793[4] = {6, 12, 20, 30};
constexpr double kFDCStepRates1772[4] = {6, 12, 2, 3};
constexpr double kFDCSettleMs2793 = 30;
constexpr double kFDCSettleMs1772 = 15;

constexpr uint32 kFDCSpinUpIndexPulses = 6;
constexpr uint32 kFDCMotorOffIndexPulses = 9;
constexpr uint32 kFDCSearchIndexPulses = 5;
// The index hole passes the sensor for this fraction of a revolution.
constexpr double kFDCIndexPulseWidth = 0.02;

// Byte times on the disk, from the first byte of an ID address mark.
constexpr uint32 kFDCIdBytes = 7;                       // mark, 4 bytes, CRC
// The gaps have to agree with the layout BuildTrack writes: 11 + 6 = 17 bytes in FM, 22 + 12 = 34
// in MFM, then the data mark with its three sync marks in MFM.
constexpr uint32 kFDCDataOffsetFM = kFDCIdBytes + 17 + 1;  // gap 2 with sync, data mark
constexpr uint32 kFDCDataOffsetMFM = kFDCIdBytes + 34 + 4;
constexpr uint32 kFDCWriteGapFM = 11;  // after the ID: the first byte must be in by then
constexpr uint32 kFDCWriteGapMFM = 22;
// Gap and sync add up to the read offsets above: 7 + 11 + 7 = 25 in FM and 7 + 22 + 16 = 45 in
// MFM, so a sector is written where it is read.
constexpr uint32 kFDCWriteSyncFM = 6 + 1;  // sync and data mark written before the data
constexpr uint32 kFDCWriteSyncMFM = 12 + 4;

// Raw tracks are built and read in buffers of at most this size.
constexpr uint32 kFDCMaxTrackBytes = 65536;

// A delay in ticks for the scheduler: at least 1, and never past its reach.
uint32 FDCTicks(double ticks) {
    // The small tolerance keeps a rounding error such as 100.0000000001 from becoming 101 ticks.
    // Zero and negative delays, which arise when a target has already passed, become 1.
    return (uint32)std::clamp(std::ceil(ticks - 1e-9), 1.0, (double)0x7FFFFFFF);
}

uint16 FDCCRC16(uint16 crc, const uint8* p, size_t n) {
    while (n--) {
        // Most significant bit first with polynomial $1021. The running value is passed in and
        // returned, so a field can be summed in pieces; the callers start from $FFFF.
        crc ^= (uint16)(*p++ << 8);
        for (int i = 0; i < 8; ++i)
            crc = (uint16)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint8 FDCLengthCode(uint32 size) {
    uint8 code = 0;
    // Rounds up to the next size and stops at code 3: 128 gives 0, 256 gives 1, 300 gives 2, and
    // anything above 512 gives 3.
    while (code < 3 && (128u << code) < size)
        ++code;
    return code;
}

const char* FDCStateName(uint32 state) {
    // Indexed by the state's number, so the order has to follow that of the State enumerators.
    static const char* const kNames[] = {"idle", "spin-up", "step", "settle", "search", "read data", "read end",
                                         "write start", "write gate", "write data", "write end", "track index"};
    return state < sizeof(kNames) / sizeof(kNames[0]) ? kNames[state] : "?";
}

}  // namespace

QVFDCEmulator::QVFDCEmulator() = default;

QVFDCEmulator::~QVFDCEmulator() {
    Shutdown();
}

void QVFDCEmulator::Init(QVScheduler* scheduler, float rpm, float clockFactor, QVFDCType type) {
    // Drops the events held on an earlier scheduler before the pointer is replaced.
    Shutdown();
    mpScheduler = scheduler;
    mType = type == kQVFDCType_1772 ? kQVFDCType_1772 : kQVFDCType_2793;
    // The anchor is set before SetSpeeds, which re-anchors at once and so finds no elapsed time to
    // convert with a stale revolution length.
    mRotAnchorTick = Now();
    mRotAnchorRevs = 0.0;
    mNextIndexRev = 0.0;
    SetSpeeds(rpm, clockFactor, false);
    Reset();
}

void QVFDCEmulator::Shutdown() {
    if (mpScheduler) {
        // Pending events refer to this object and must be gone before the scheduler pointer is
        // cleared or the object is destroyed.
        mpScheduler->UnsetEvent(mpStateEvent);
        mpScheduler->UnsetEvent(mpIndexEvent);
    }
    mpScheduler = nullptr;
    mpImage = nullptr;
    mpSlot = nullptr;
    mState = kState_Idle;
    mbTransferValid = false;
}

void QVFDCEmulator::Reset() {
    // Picks up a changed scheduler rate before index events are planned again below.
    RefreshRate();
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpStateEvent);
    mState = kState_Idle;
    mCommand = 0;
    mTrack = 0;
    mSector = 1;
    mData = 0;
    mStatus = 0;
    mbTypeIStatus = true;
    mbIrqLatched = false;
    mbDrqRead = false;
    mbDrqWrite = false;
    mForceConditions = 0;
    mbHeadLoaded = false;
    mbSpinUpDone = false;
    mbTransferValid = false;
    // The state is already idle when the callbacks for the interrupt and the motor run. Both are
    // called on a change of level only.
    SetIrq(false);
    if (mbMotorOut) {
        mbMotorOut = false;
        if (mOnMotorChange)
            mOnMotorChange(false);
    }
    UpdateIndexEvent();
}

// ---------------------------------------------------------------------------------- speeds

void QVFDCEmulator::SetSpeeds(float rpm, float clockFactor, bool doubledRate) {
    // Must come first: it converts the time passed so far with the old revolution length. Done
    // after UpdateTimings, the disk would jump to another angle.
    AnchorRotation();
    // Keep absurd owner values from producing zero or endless times.
    mRpm = std::isfinite(rpm) ? std::clamp(rpm, 30.0f, 3000.0f) : 300.0f;
    mClockFactor = std::isfinite(clockFactor) ? std::clamp(clockFactor, 0.25f, 4.0f) : 1.0f;
    mbDoubledRate = doubledRate;
    UpdateTimings();
    // UpdateIndexEvent leaves a pending event alone, so one planned for the old speed has to be
    // removed first.
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpIndexEvent);
    UpdateIndexEvent();
    // The arrival of the ID was computed in ticks of the old speed and is worked out again.
    if (mState == kState_Search)
        ContinueSearch();
}

void QVFDCEmulator::RefreshRate() {
    // The scheduler's rate is compared with the cached one, as no call reports a change of it.
    // Reset and each command start check it.
    if (!mpScheduler || (mpScheduler->GetRateNumerator() == mRateNumerator &&
                         mpScheduler->GetRateDenominator() == mRateDenominator))
        return;
    AnchorRotation();
    UpdateTimings();
    mpScheduler->UnsetEvent(mpIndexEvent);
    UpdateIndexEvent();
}

void QVFDCEmulator::UpdateTimings() {
    mTicksPerSecond = 1.0;
    mRateNumerator = mpScheduler ? mpScheduler->GetRateNumerator() : 1;
    mRateDenominator = mpScheduler ? mpScheduler->GetRateDenominator() : 1;
    if (mRateDenominator)
        mTicksPerSecond = (double)mRateNumerator / (double)mRateDenominator;
    if (!(mTicksPerSecond > 0))
        mTicksPerSecond = 1.0;
    // The scale multiplies times: factor 1 with the doubled rate gives 0.5, which halves the step
    // and settle times and doubles the byte rate.
    mTimeScale = (double)mClockFactor / (mbDoubledRate ? 2.0 : 1.0);
    mRevolutionTicks = mTicksPerSecond * 60.0 / (double)mRpm;
    // At scale 1 and 300 rpm a revolution takes 0.2 s, which holds 31250 * 0.2 = 6250 bytes in MFM
    // and 3125 in FM.
    const double byteRate = (mbMFM ? 31250.0 : 15625.0) / mTimeScale;
    mByteTicks = mTicksPerSecond / byteRate;
}

uint32 QVFDCEmulator::MsToTicks(double ms) const {
    return FDCTicks(ms * mTimeScale * mTicksPerSecond / 1000.0);
}

uint32 QVFDCEmulator::GetTrackBytes() const {
    // Rounded down to whole bytes, and limited because the result sizes the track buffer.
    return (uint32)std::clamp(std::floor(mRevolutionTicks / mByteTicks), 1.0, (double)kFDCMaxTrackBytes);
}

// -------------------------------------------------------------------------------- rotation

double QVFDCEmulator::GetRevolutions(uint32 tick) const {
    // A stopped disk keeps the angle it had at the anchor.
    if (!mbSpinning)
        return mRotAnchorRevs;
    // The unsigned 32-bit difference stays right when the tick counter wraps, as long as fewer
    // than 2^32 ticks have passed since the anchor.
    return mRotAnchorRevs + (double)(uint32)(tick - mRotAnchorTick) / mRevolutionTicks;
}

void QVFDCEmulator::AnchorRotation() {
    const uint32 now = Now();
    mRotAnchorRevs = GetRevolutions(now);
    mRotAnchorTick = now;
}

bool QVFDCEmulator::IsAutoIndexActive() const {
    // Generated pulses need a turning disk, and also an image unless the owner asked for pulses
    // without one. Pulses fed in through OnIndexPulse do not depend on this.
    return mbAutoIndex && mbSpinning && (mpImage || mbAutoIndexWithoutDisk);
}

bool QVFDCEmulator::GetIndexLevel() const {
    if (mbExternalIndex)
        return true;
    if (!IsAutoIndexActive())
        return false;
    const double r = GetRevolutions(Now());
    // The index lies at whole revolutions: 7.01 is inside the pulse, 7.03 is past it.
    return r - std::floor(r) < kFDCIndexPulseWidth;
}

bool QVFDCEmulator::NeedIndexEvents() const {
    // Pulses matter while a command runs, while a forced interrupt waits for the index, and while
    // the 1772 counts towards switching its motor off. Otherwise no event is kept, so code that
    // changes one of these conditions has to call UpdateIndexEvent.
    return mState != kState_Idle || (mForceConditions & 4) || (Is1772() && mbMotorOut);
}

void QVFDCEmulator::UpdateIndexEvent() {
    if (!mpScheduler)
        return;
    if (!NeedIndexEvents() || !IsAutoIndexActive()) {
        mpScheduler->UnsetEvent(mpIndexEvent);
        return;
    }
    // An event already planned stays valid unless speed, tick rate or motor state changes, and the
    // methods that change those remove it first.
    if (mpIndexEvent)
        return;
    // Just after a pulse the rotation may read a hair short of it: never the same pulse twice.
    AnchorRotation();
    const double r = GetRevolutions(Now());
    double next = std::floor(r) + 1.0;
    // After pulse 7 mNextIndexRev is 8. If the angle then reads 6.9999999, the floor gives 7
    // again; as 8 is less than 1.000001 revolutions away, 8 is taken instead.
    if (next < mNextIndexRev && mNextIndexRev - r < 1.0 + 1e-6)
        next = mNextIndexRev;
    mNextIndexRev = next;
    mpScheduler->SetEvent(FDCTicks((next - r) * mRevolutionTicks), this, kEventIndex, mpIndexEvent);
}

void QVFDCEmulator::OnIndexPulse(bool level) {
    // Compared with the old level before it is overwritten, so a line held high counts as one
    // pulse.
    const bool rising = level && !mbExternalIndex;
    mbExternalIndex = level;
    if (rising)
        OnIndexEdge();
}

void QVFDCEmulator::OnIndexEdge() {
    // The condition stays armed, so the interrupt is raised at each index until another command
    // replaces the conditions.
    if (mForceConditions & 4)
        SetIrq(true);

    switch (mState) {
        case kState_Idle:
            // The count advances only in the idle state. Commands set it back to 0 at start and
            // end, so the motor stops nine pulses after the last activity.
            if (Is1772() && mbMotorOut && ++mMotorIdleIndexCount >= kFDCMotorOffIndexPulses) {
                mbMotorOut = false;
                mbSpinUpDone = false;
                if (mOnMotorChange)
                    mOnMotorChange(false);
            }
            break;
        case kState_SpinUp:
            if (++mIndexCount >= kFDCSpinUpIndexPulses) {
                mbSpinUpDone = true;
                // The stored command is started a second time. The motor output is on by now, so
                // StartCommand passes its spin-up branch and does the real work.
                mState = kState_Idle;
                StartCommand(mCommand);
            }
            break;
        case kState_Search:
            // BeginSearch clears the count, so each record of a multiple-record command gets its
            // own five pulses.
            if (++mIndexCount >= kFDCSearchIndexPulses)
                EndCommand(kFDCStatusRNF);
            break;
        case kState_TrackIndex:
            // The state is shared by read track and write track; the upper command bits tell them
            // apart.
            if ((mCommand & 0xF0) == 0xE0) {
                BeginReadTrack();
            } else if (mbDrqWrite) {
                // The host had from the end of the settle time to this pulse to supply the first
                // byte.
                EndCommand(kFDCStatusLostData);
            } else {
                // Byte offsets of a written track are counted from this pulse. The first byte is
                // taken at offset 0, and the buffer holds one full revolution.
                mTransferTick = Now();
                mTransferBase = 0.0;
                mFirstOffset = 0.0;
                mBufferLen = GetTrackBytes();
                mBuffer.assign(mBufferLen, 0);
                mBufferPos = 0;
                mState = kState_WriteData;
                TakeWriteByte();
            }
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------------------------ drive lines

void QVFDCEmulator::SetSide(bool side1) {
    if (mbSide1 == side1)
        return;
    mbSide1 = side1;
    // A different set of IDs passes the head now, so the search is planned again without
    // restarting its index count.
    if (mState == kState_Search)
        ContinueSearch();
}

void QVFDCEmulator::SetDensity(bool mfm) {
    if (mbMFM == mfm)
        return;
    mbMFM = mfm;
    // Density alters the length of a byte but not of a revolution, so no new anchor is needed.
    UpdateTimings();
    if (mState == kState_Search)
        ContinueSearch();
}

void QVFDCEmulator::SetAutoIndexPulse(bool enabled, bool withoutDisk) {
    mbAutoIndex = enabled;
    mbAutoIndexWithoutDisk = withoutDisk;
    UpdateIndexEvent();
}

void QVFDCEmulator::SetDiskImage(IQVDiskImage* image, bool ready) {
    // Readiness is taken before and after the change, because the forced-interrupt conditions
    // react to its edges: bit 0 to becoming ready, bit 1 to becoming not ready.
    const bool wasReady = IsReady();
    // A sector number found on the old image means nothing on the new one. Clearing the flag makes
    // a read not yet loaded return zeros and a write leave the image alone, while the command runs
    // on with its normal timing.
    if (image != mpImage)
        mbTransferValid = false;
    mpImage = image;
    mbReady = ready;
    const bool nowReady = IsReady();
    if ((!wasReady && nowReady && (mForceConditions & 1)) || (wasReady && !nowReady && (mForceConditions & 2)))
        SetIrq(true);
    UpdateIndexEvent();
    if (mState == kState_Search)
        ContinueSearch();
}

void QVFDCEmulator::SetDiskInterface(QVDiskInterface* slot) {
    mpSlot = slot;
}

void QVFDCEmulator::SetWriteProtectOverride(std::optional<bool> writeProtected) {
    mWriteProtectOverride = writeProtected;
}

void QVFDCEmulator::SetMotorRunning(bool running) {
    if (mbSpinning == running)
        return;
    // Anchored while mbSpinning still has its old value, which decides whether the time since the
    // last anchor counts as rotation.
    AnchorRotation();
    mbSpinning = running;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpIndexEvent);
    UpdateIndexEvent();
    // With the disk stopped the search finds no ID and its event stays unset; starting the motor
    // plans it again.
    if (mState == kState_Search)
        ContinueSearch();
}

void QVFDCEmulator::SetDDBootSectorMode(QVFDCBootSectorMode mode) {
    mBootSectorMode = mode;
}

void QVFDCEmulator::SetSideMapping(QVFDCSideMapping mode, uint32 trackCount) {
    mSideMapping = mode;
    // At least one track, as the side mappings calculate with this count.
    mMappedTracks = std::clamp<uint32>(trackCount, 1, 255);
}

void QVFDCEmulator::SetCurrentTrack(uint32 halfTrack, bool onTrack0) {
    mHalfTrack = halfTrack;
    mbTrack0 = onTrack0;
    // The head is over other sectors now. A search that had a match must drop it, and one without
    // may have gained one.
    if (mState == kState_Search)
        ContinueSearch();
}

void QVFDCEmulator::SetAccurateTimingEnabled(bool enabled) {
    mbAccurateTiming = enabled;
}

bool QVFDCEmulator::IsWriteProtected() const {
    // The override wins even without a disk. Next, no image counts as protected, and an image
    // without a slot as writable.
    if (mWriteProtectOverride)
        return *mWriteProtectOverride;
    if (!mpImage)
        return true;
    return mpSlot && !mpSlot->IsDiskWritable();
}

bool QVFDCEmulator::IsReady() const {
    return mbReady;
}

// ----------------------------------------------------------------------------- registers

uint8 QVFDCEmulator::ComputeStatus() const {
    uint8 s;
    if (mbTypeIStatus) {
        s = mStatus & (kFDCStatusRNF | kFDCStatusCRC | kFDCStatusBusy);
        if (Is1772() ? mbSpinUpDone : mbHeadLoaded)
            s |= kFDCStatusRecordType;
        if (mbTrack0)
            s |= kFDCStatusTrack0;
        if (GetIndexLevel())
            s |= kFDCStatusIndex;
        if (IsWriteProtected())
            s |= kFDCStatusWriteProtect;
    } else {
        // DRQ and bit 7 are taken out of the stored value and set from the current state.
        s = mStatus & (uint8)~(kFDCStatusNotReady | kFDCStatusDrq);
        if (GetDrqStatus())
            s |= kFDCStatusDrq;
    }
    // Bit 7 reports the motor output on the 1772 and a drive that is not ready on the 2793.
    if (Is1772() ? mbMotorOut : !IsReady())
        s |= kFDCStatusNotReady;
    return s;
}

uint8 QVFDCEmulator::DebugReadByte(uint8 address) const {
    switch (address & 3) {
        case 0:
            return ComputeStatus();
        case 1:
            return mTrack;
        case 2:
            return mSector;
        default:
            return mData;
    }
}

uint8 QVFDCEmulator::ReadByte(uint8 address) {
    // The value is fetched before the side effects, so reading the status returns it as it was
    // before the interrupt is cleared. DebugReadByte itself changes nothing.
    const uint8 v = DebugReadByte(address);
    switch (address & 3) {
        case 0:
            // A latched interrupt, forced with condition bit 3, survives status reads and new
            // commands; a force interrupt with no condition bits or a reset releases it.
            if (!mbIrqLatched)
                SetIrq(false);
            break;
        case 3:
            // Taking the byte in time keeps DeliverByte from reporting lost data.
            mbDrqRead = false;
            break;
        default:
            break;
    }
    return v;
}

void QVFDCEmulator::WriteByte(uint8 address, uint8 value) {
    switch (address & 3) {
        case 0:
            // Force interrupt is accepted while busy; other commands written then are ignored.
            if ((value & 0xF0) == 0xD0) {
                ForceInterrupt(value);
            } else if (!(mStatus & kFDCStatusBusy)) {
                if (!mbIrqLatched)
                    SetIrq(false);
                mCommand = value;
                mForceConditions = 0;
                mIndexCount = 0;
                StartCommand(value);
            }
            break;
        case 1:
            mTrack = value;
            break;
        case 2:
            mSector = value;
            break;
        default:
            mData = value;
            // Supplying the byte answers the request. If it is still pending when the byte is due,
            // TakeWriteByte writes a zero.
            mbDrqWrite = false;
            break;
    }
}

void QVFDCEmulator::SetIrq(bool irq) {
    // The owner is told of changes only, so callers may set the current level again.
    if (mbIrq == irq)
        return;
    mbIrq = irq;
    if (mOnIrqChange)
        mOnIrqChange(irq);
}

// ------------------------------------------------------------------------------ commands

void QVFDCEmulator::StartCommand(uint8 value) {
    RefreshRate();
    // Replaces the whole status, clearing the error bits of the previous command.
    mStatus = kFDCStatusBusy;
    mbTypeIStatus = value < 0x80;
    mbDrqRead = false;
    mbDrqWrite = false;
    mMotorIdleIndexCount = 0;
    mState = kState_Idle;

    if (Is1772() && !mbMotorOut) {
        // Set before the callback and before any wait, so the second start after spin-up does not
        // come back here.
        mbMotorOut = true;
        if (mOnMotorChange)
            mOnMotorChange(true);
        // h (bit 3) clear: wait six revolutions for the motor.
        if (!(value & 0x08)) {
            mState = kState_SpinUp;
            mIndexCount = 0;
            UpdateIndexEvent();
            return;
        }
    }

    if (value < 0x80) {
        if (!Is1772())
            mbHeadLoaded = (value & 0x08) != 0;
        mStepCount = 0;
        // The top three bits: 0 is restore or seek, 1 steps in the last direction, 2 steps in and
        // 3 steps out. Kind 1 leaves mbStepInward as it was.
        const uint8 kind = value >> 5;
        if (kind == 0) {
            // Restore and seek.
            if (!(value & 0x10)) {
                // Restore runs as a seek from 255 to 0. The track register counts down with each
                // pulse and limits the attempt to 255 steps.
                mTrack = 0xFF;
                mData = 0;
            }
        } else if (kind == 2) {
            mbStepInward = true;
        } else if (kind == 3) {
            mbStepInward = false;
        }
        mState = kState_Step;
        UpdateIndexEvent();
        // The first step is made at once; later ones follow from the state event.
        StepNext();
        return;
    }

    if (!Is1772())
        mbHeadLoaded = true;
    // Covers write sector ($A0-$BF) and write track ($F0-$FF).
    const bool write = (value & 0xE0) == 0xA0 || (value & 0xF0) == 0xF0;
    if (!Is1772() && !IsReady()) {
        // Ends without an error bit of its own, as ComputeStatus adds the not-ready bit from the
        // live signal.
        EndCommand(0);
        return;
    }
    if (write && IsWriteProtected()) {
        EndCommand(kFDCStatusWriteProtect);
        return;
    }
    // Bit 2 asks for the head settling delay before the search or the wait for the index.
    if (value & 0x04) {
        ScheduleState(kState_Settle, MsToTicks(Is1772() ? kFDCSettleMs1772 : kFDCSettleMs2793));
        UpdateIndexEvent();
        return;
    }
    AfterSettle();
}

void QVFDCEmulator::AfterSettle() {
    if ((mCommand & 0xE0) == 0xE0) {
        // Read and write track start at the next index pulse; write track asks for its first
        // byte at once.
        if ((mCommand & 0xF0) == 0xF0)
            mbDrqWrite = true;
        mState = kState_TrackIndex;
        UpdateIndexEvent();
        return;
    }
    BeginSearch();
}

void QVFDCEmulator::ForceInterrupt(uint8 value) {
    if (mStatus & kFDCStatusBusy) {
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpStateEvent);
        mState = kState_Idle;
        mStatus &= (uint8)~kFDCStatusBusy;
        mbDrqRead = false;
        mbDrqWrite = false;
    } else {
        mbTypeIStatus = true;
    }
    mCommand = value;
    mForceConditions = value & 0x0F;
    mMotorIdleIndexCount = 0;
    // A value of $D0 ends the command without raising an interrupt and releases a latched one.
    if (!mForceConditions) {
        mbIrqLatched = false;
        SetIrq(false);
    }
    // Condition bit 3 interrupts immediately. The latch is set first, so that it already holds
    // when the callback runs.
    if (mForceConditions & 8) {
        mbIrqLatched = true;
        SetIrq(true);
    }
    UpdateIndexEvent();
}

void QVFDCEmulator::EndCommand(uint8 statusBits) {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpStateEvent);
    mState = kState_Idle;
    // Bits gathered during the command, such as lost data, are kept and the given ones added.
    mStatus = (uint8)((mStatus | statusBits) & ~kFDCStatusBusy);
    mMotorIdleIndexCount = 0;
    // Raised after the state is idle and busy is clear, so an owner that reads the status in the
    // callback sees the command finished.
    SetIrq(true);
    UpdateIndexEvent();
}

void QVFDCEmulator::ScheduleState(State state, uint32 ticks) {
    mState = state;
    // Without a scheduler the state is entered but nothing moves it on. The state event is shared,
    // so a new one takes the place of the old.
    if (mpScheduler)
        mpScheduler->SetEvent(std::max<uint32>(ticks, 1), this, kEventState, mpStateEvent);
}

void QVFDCEmulator::ScheduleTransfer(State state, double bytes) {
    // The target is counted from the start of the transfer, not from the last byte. With 10.4
    // ticks per byte the bytes fall at 11, 21, 32, so rounding does not add up over a sector.
    const double target = std::ceil(mTransferBase + bytes * mByteTicks - 1e-9);
    const double elapsed = (double)(uint32)(Now() - mTransferTick);
    ScheduleState(state, FDCTicks(target - elapsed));
}

void QVFDCEmulator::OnScheduledEvent(uint32 id) {
    if (id == kEventIndex) {
        // The fired event is forgotten first, otherwise UpdateIndexEvent would take it for pending
        // and plan no further pulse.
        mpIndexEvent = nullptr;
        // Moved on before OnIndexEdge, which can itself reach UpdateIndexEvent by starting or
        // ending a command.
        mNextIndexRev += 1.0;
        OnIndexEdge();
        UpdateIndexEvent();
        return;
    }
    if (id == kEventState) {
        mpStateEvent = nullptr;
        RunState();
    }
}

void QVFDCEmulator::RunState() {
    switch (mState) {
        case kState_Step:
            StepNext();
            break;
        case kState_Settle:
            AfterSettle();
            break;
        case kState_Search:
            // The matching ID field is under the head.
            if (mCommand < 0x80) {
                mFirstOffset = 0;
                mTailBytes = kFDCIdBytes;
                ScheduleTransfer(kState_ReadEnd, kFDCIdBytes);
                // The ID matched, so the verify adds no error; a failed one ends through the index
                // count of the search.
                mEndStatus = 0;
            } else if ((mCommand & 0xF0) == 0xC0) {
                BeginReadAddress(mId, 0);
            } else if ((mCommand & 0xE0) == 0xA0) {
                BeginWrite(mId, 0);
            } else {
                BeginRead(mId, 0);
            }
            break;
        case kState_ReadData:
            DeliverByte();
            break;
        case kState_ReadEnd:
            FinishRead();
            break;
        case kState_WriteStart:
            // The first byte is requested right after the ID field and must arrive before the
            // write gate opens, 22 bytes later in MFM or 11 in FM.
            mbDrqWrite = true;
            ScheduleTransfer(kState_WriteGate, kFDCIdBytes + (mbMFM ? kFDCWriteGapMFM : kFDCWriteGapFM));
            break;
        case kState_WriteGate:
            if (mbDrqWrite) {
                // Nothing has been written yet, so the sector on the image keeps its contents.
                EndCommand(kFDCStatusLostData);
                break;
            }
            mBufferPos = 0;
            // From here on mFirstOffset is the place of data byte 0, which TakeWriteByte uses to
            // time the rest.
            mFirstOffset =
                kFDCIdBytes + (mbMFM ? kFDCWriteGapMFM + kFDCWriteSyncMFM : kFDCWriteGapFM + kFDCWriteSyncFM);
            ScheduleTransfer(kState_WriteData, mFirstOffset);
            break;
        case kState_WriteData:
            TakeWriteByte();
            break;
        case kState_WriteEnd:
            FinishWrite();
            break;
        default:
            break;
    }
}

// -------------------------------------------------------------------------------- type I

void QVFDCEmulator::StepNext() {
    const uint8 kind = mCommand >> 5;
    const bool seek = kind == 0;
    const bool restore = seek && !(mCommand & 0x10);

    if (seek) {
        // Track 0 is checked before each pulse, so a restore with the head already there makes no
        // step.
        if (restore && mbTrack0) {
            mTrack = 0;
            EndStepping();
            return;
        }
        // The registers alone decide where a seek ends. A seek from 10 to 12 makes two steps
        // wherever the head really is.
        if (mTrack == mData) {
            if (restore) {
                // 255 pulses without the track 0 signal.
                EndCommand(kFDCStatusRNF);
                return;
            }
            EndStepping();
            return;
        }
        mbStepInward = mData > mTrack;
    } else if (mStepCount) {
        EndStepping();
        return;
    }

    // The head cannot go out past track 0: the command stops stepping and the track register is
    // set to 0 whatever it held.
    if (!mbStepInward && mbTrack0) {
        mTrack = 0;
        EndStepping();
        return;
    }

    // Seeks always count; single steps only with the update flag.
    if (seek || (mCommand & 0x10))
        mTrack = (uint8)(mTrack + (mbStepInward ? 1 : -1));
    ++mStepCount;
    // The delay follows the pulse, so the last step also waits its full time before the command
    // ends or the head settles.
    ScheduleState(kState_Step, MsToTicks((Is1772() ? kFDCStepRates1772 : kFDCStepRates2793)[mCommand & 3]));
    // Called after the register and the next state are set. The owner can report the new position
    // through SetCurrentTrack before StepNext looks at the track 0 signal again.
    if (mOnStep)
        mOnStep(mbStepInward);
}

void QVFDCEmulator::EndStepping() {
    // Bit 2 asks for a verify, which leads from the settle delay through AfterSettle into the
    // search.
    if (mCommand & 0x04) {
        ScheduleState(kState_Settle, MsToTicks(Is1772() ? kFDCSettleMs1772 : kFDCSettleMs2793));
        return;
    }
    EndCommand(0);
}

// ---------------------------------------------------------------------------- the medium

bool QVFDCEmulator::GetCylinder(uint32& cylinder) const {
    // An odd half track lies between two cylinders and has no readable sectors; half track 34 is
    // cylinder 17.
    if (mHalfTrack & 1)
        return false;
    cylinder = mHalfTrack >> 1;
    return cylinder < mMappedTracks;
}

sint32 QVFDCEmulator::MapSector(uint32 cylinder, bool side1, uint32 sector) const {
    if (!mpImage)
        return -1;
    const QVDiskGeometryInfo g = mpImage->GetGeometry();
    // Sector numbers start at 1, so 0 is rejected before the subtraction below.
    if (!g.mSectorsPerTrack || sector < 1 || sector > g.mSectorsPerTrack)
        return -1;
    const uint32 n = mMappedTracks;
    uint32 logical = cylinder;
    switch (mSideMapping) {
        case kQVFDCSideMapping_XF551:
            // Side 2 runs backwards here: with 40 tracks cylinder 0 maps to 79 and cylinder 39 to
            // 40.
            logical = side1 ? 2 * n - 1 - cylinder : cylinder;
            break;
        case kQVFDCSideMapping_ATR8000:
            // The sides alternate: cylinder 3 gives logical tracks 6 and 7.
            logical = 2 * cylinder + (side1 ? 1 : 0);
            break;
        default:
            // Side 2 follows the whole of side 1: with 40 tracks cylinder 3 of side 2 is track 43.
            logical = side1 ? n + cylinder : cylinder;
            break;
    }
    // With 18 sectors per track, sector 5 of logical track 3 is virtual sector 3 * 18 + 4 = 58.
    const uint64 v = (uint64)logical * g.mSectorsPerTrack + sector - 1;
    if (v >= mpImage->GetVirtualSectorCount())
        return -1;
    return (sint32)v;
}

void QVFDCEmulator::CollectIds(std::vector<IdField>& ids) const {
    ids.clear();
    uint32 cylinder = 0;
    if (!mpImage || !GetCylinder(cylinder))
        return;
    const QVDiskGeometryInfo g = mpImage->GetGeometry();
    const uint32 sectors = std::min<uint32>(g.mSectorsPerTrack, 255);
    const uint32 bootCount = mpImage->GetBootSectorCount();
    const uint32 sectorSize = mpImage->GetSectorSize();
    for (uint32 s = 1; s <= sectors; ++s) {
        const sint32 v = MapSector(cylinder, mbSide1, s);
        if (v < 0)
            continue;
        // A virtual sector can have several physical copies or none. Each copy becomes an ID of
        // its own at its own angle, so the one that passes first is found.
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*mpImage, (uint32)v)) {
            const QVDiskPhysicalSectorInfo& info = e.mInfo;
            // The status bits of the image are inverted: bit 4 clear means that the ID cannot be
            // found. Sectors of the other density are invisible too.
            if (info.mbMFM != mbMFM || !(info.mFDCStatus & 0x10))
                continue;
            IdField id{};
            id.mPhysicalSector = e.mPhysicalSector;
            id.mVirtualSector = (uint32)v;
            id.mRotPos = std::isfinite(info.mRotPos) ? info.mRotPos - std::floor(info.mRotPos) : 0.0f;
            id.mTrack = (uint8)cylinder;
            id.mSide = mbSide1 ? 1 : 0;
            id.mSector = (uint8)s;
            id.mFDCStatus = info.mFDCStatus;
            id.mWeakDataOffset = info.mWeakDataOffset;
            id.mSize = std::clamp<uint32>(info.mPhysicalSize, 1, 8192);
            id.mStoredSize = id.mSize;
            // The image keeps 128 bytes of a double-density boot sector.
            if ((uint32)v < bootCount && sectorSize > 128) {
                // On a disk with 256-byte sectors a boot sector has 128 stored bytes. It is
                // presented as 256 bytes, the rest zero, or as 128 in the short mode.
                id.mStoredSize = std::min<uint32>(id.mSize, 128);
                if (mBootSectorMode == kQVFDCBootSectorMode_Short)
                    id.mSize = id.mStoredSize;
            }
            // Taken after the size may have been shortened, so the ID field agrees with the data
            // that follows.
            id.mLengthCode = FDCLengthCode(id.mSize);
            ids.push_back(id);
        }
    }
}

bool QVFDCEmulator::FindNextId(IdField& found, double& arrival, bool anyId) {
    if (!mbSpinning)
        return false;
    std::vector<IdField> ids;
    CollectIds(ids);
    const double now = GetRevolutions(Now());
    // Only the 2793 compares sides, when bit 1 of a type II or III command is set; bit 3 then
    // holds the wanted side.
    const bool sideCompare = !Is1772() && mCommand >= 0x80 && (mCommand & 0x02);
    bool any = false;
    for (const IdField& id : ids) {
        if (!anyId) {
            if (id.mTrack != mTrack)
                continue;
            if (mCommand >= 0x80) {
                if (id.mSector != mSector)
                    continue;
                if (sideCompare && id.mSide != ((mCommand >> 3) & 1))
                    continue;
            }
        }
        // The next time this angle comes round: at 5.3 revolutions an ID at 0.25 arrives at 6.25
        // and one at 0.5 at 5.5. The tolerance lets an ID exactly under the head count as now.
        const double t = std::ceil(now - id.mRotPos - 1e-12) + id.mRotPos;
        if (!any || t < arrival) {
            any = true;
            arrival = t;
            found = id;
        }
    }
    if (any && !mbAccurateTiming)
        arrival = now;
    return any;
}

void QVFDCEmulator::BeginSearch() {
    // The pulse count restarts here and not in ContinueSearch, so changes of side, track or disk
    // during a search do not extend it.
    mIndexCount = 0;
    mState = kState_Search;
    UpdateIndexEvent();
    ContinueSearch();
}

void QVFDCEmulator::ContinueSearch() {
    // An arrival planned under the old conditions must not fire if no ID matches any more.
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpStateEvent);
    mState = kState_Search;
    double arrival = 0;
    const bool anyId = (mCommand & 0xF0) == 0xC0;
    // Without a match no event is set, and the search ends through the index pulses or when a
    // change of the drive lines restarts it.
    if (!FindNextId(mId, arrival, anyId))
        return;
    mbTransferValid = true;
    mTransferTick = Now();
    // The distance in ticks to the ID mark, which becomes offset 0 for the byte offsets of the
    // whole transfer.
    mTransferBase = (arrival - GetRevolutions(mTransferTick)) * mRevolutionTicks;
    ScheduleTransfer(kState_Search, 0);
}

// ---------------------------------------------------------------------------- transfers

uint8 QVFDCEmulator::NextRandom() {
    // A xorshift generator: its state must not be 0, or it would yield zeros from then on.
    mRandom ^= mRandom << 13;
    mRandom ^= mRandom >> 17;
    mRandom ^= mRandom << 5;
    return (uint8)(mRandom >> 24);
}

void QVFDCEmulator::BeginRead(const IdField& id, double) {
    mBufferLen = id.mSize;
    // The whole sector is loaded when the ID passes, so later changes to the image do not affect
    // this record. Bytes beyond the stored size, or with no valid sector, stay zero.
    mBuffer.assign(mBufferLen, 0);
    // The image may have been edited since the search.
    if (mpImage && mbTransferValid && mpImage->IsValidPhysicalSector(id.mPhysicalSector))
        mpImage->ReadPhysicalSector(id.mPhysicalSector, mBuffer.data(), std::min(id.mStoredSize, mBufferLen));
    // From the weak offset on, the bytes are drawn anew for each read, so repeated reads differ. A
    // negative offset means that there are none.
    if (id.mWeakDataOffset >= 0) {
        for (uint32 i = (uint32)id.mWeakDataOffset; i < mBufferLen; ++i)
            mBuffer[i] = NextRandom();
    }
    mBufferPos = 0;
    // One more than the offset of the data, because a byte is ready once it has passed the head.
    mFirstOffset = (mbMFM ? kFDCDataOffsetMFM : kFDCDataOffsetFM) + 1;
    mTailBytes = 2;
    // Record type, CRC error and lost data come from the copy's status.
    mEndStatus = (uint8)(~id.mFDCStatus & (kFDCStatusRecordType | kFDCStatusCRC | kFDCStatusLostData));
    ScheduleTransfer(kState_ReadData, mFirstOffset);
}

void QVFDCEmulator::BeginReadAddress(const IdField& id, double) {
    const uint8 mark[4] = {0xA1, 0xA1, 0xA1, 0xFE};
    uint8 field[6] = {id.mTrack, id.mSide, id.mSector, id.mLengthCode, 0, 0};
    // In MFM the checksum includes the three $A1 marks before the $FE, in FM the $FE alone.
    uint16 crc = mbMFM ? FDCCRC16(0xFFFF, mark, 4) : FDCCRC16(0xFFFF, mark + 3, 1);
    crc = FDCCRC16(crc, field, 4);
    field[4] = (uint8)(crc >> 8);
    field[5] = (uint8)crc;
    mBuffer.assign(field, field + 6);
    mBufferLen = 6;
    mBufferPos = 0;
    // The track byte is complete two bytes after the start of the mark, and the sixth byte ends at
    // offset 7, the end of the ID field.
    mFirstOffset = 2;
    mTailBytes = 0;
    mEndStatus = 0;
    ScheduleTransfer(kState_ReadData, mFirstOffset);
}

void QVFDCEmulator::BuildTrack() {
    const uint32 n = GetTrackBytes();
    // The unused parts of the track hold the gap byte of the density.
    mBuffer.assign(n, mbMFM ? 0x4E : 0xFF);
    std::vector<IdField> ids;
    CollectIds(ids);
    // Sorted by angle so that where two sectors overlap, the later one on the track overwrites the
    // earlier.
    std::sort(ids.begin(), ids.end(), [](const IdField& a, const IdField& b) { return a.mRotPos < b.mRotPos; });
    std::vector<uint8> bytes;
    for (const IdField& id : ids) {
        bytes.clear();
        const uint8 sync = mbMFM ? 12 : 6;
        bytes.insert(bytes.end(), sync, 0x00);
        const size_t markStart = bytes.size();
        if (mbMFM)
            bytes.insert(bytes.end(), 3, 0xA1);
        const size_t idMark = bytes.size();
        bytes.push_back(0xFE);
        bytes.push_back(id.mTrack);
        bytes.push_back(id.mSide);
        bytes.push_back(id.mSector);
        bytes.push_back(id.mLengthCode);
        uint16 crc = FDCCRC16(0xFFFF, bytes.data() + markStart, bytes.size() - markStart);
        bytes.push_back((uint8)(crc >> 8));
        bytes.push_back((uint8)crc);
        bytes.insert(bytes.end(), mbMFM ? 22 : 11, mbMFM ? 0x4E : 0xFF);
        bytes.insert(bytes.end(), sync, 0x00);
        const size_t dataMark = bytes.size();
        if (mbMFM)
            bytes.insert(bytes.end(), 3, 0xA1);
        bytes.push_back(id.mFDCStatus & 0x20 ? 0xFB : 0xF8);
        const size_t data = bytes.size();
        bytes.resize(data + id.mSize, 0);
        if (mpImage)
            mpImage->ReadPhysicalSector(id.mPhysicalSector, bytes.data() + data, std::min(id.mStoredSize, id.mSize));
        if (id.mWeakDataOffset >= 0) {
            for (uint32 i = (uint32)id.mWeakDataOffset; i < id.mSize; ++i)
                bytes[data + i] = NextRandom();
        }
        crc = FDCCRC16(0xFFFF, bytes.data() + dataMark, bytes.size() - dataMark);
        // Bit 3 clear marks a data CRC error, which is reproduced by writing a checksum that
        // cannot match.
        if (!(id.mFDCStatus & 0x08))
            crc = (uint16)~crc;
        bytes.push_back((uint8)(crc >> 8));
        bytes.push_back((uint8)crc);
        // Puts the $FE of the ID at the sector's angle, with the sync bytes before it. For 6250
        // bytes, angle 0.5 and the mark at index 15, the copy starts at 3110. Adding n keeps the
        // unsigned value from going below 0, and the modulo carries a sector across the index.
        const uint32 start = (uint32)((double)id.mRotPos * n) + n - (uint32)idMark;
        for (size_t i = 0; i < bytes.size(); ++i)
            mBuffer[(start + i) % n] = bytes[i];
    }
    mBufferLen = n;
    mBufferPos = 0;
}

void QVFDCEmulator::BeginReadTrack() {
    BuildTrack();
    mTransferTick = Now();
    mTransferBase = 0.0;
    mFirstOffset = 1;
    mTailBytes = 0;
    mEndStatus = 0;
    ScheduleTransfer(kState_ReadData, mFirstOffset);
}

void QVFDCEmulator::DeliverByte() {
    if (mBufferPos >= mBufferLen) {
        FinishRead();
        return;
    }
    // The previous byte was not fetched. It is overwritten and the loss noted, but the transfer
    // goes on.
    if (mbDrqRead)
        mStatus |= kFDCStatusLostData;
    mData = mBuffer[mBufferPos++];
    mbDrqRead = true;
    // For 128 bytes in FM the first byte comes at offset 26, the last at 153, and the end at 155
    // after the two CRC bytes.
    if (mBufferPos < mBufferLen)
        ScheduleTransfer(kState_ReadData, mFirstOffset + mBufferPos);
    else if (mTailBytes > 0)
        ScheduleTransfer(kState_ReadEnd, mFirstOffset + mBufferLen - 1 + mTailBytes);
    else
        FinishRead();
}

void QVFDCEmulator::FinishRead() {
    const uint8 type = mCommand & 0xF0;
    if (mCommand < 0x80) {
        EndCommand(0);
        return;
    }
    // Read address leaves the track number of the ID in the sector register.
    if (type == 0xC0)
        mSector = mBuffer.empty() ? mSector : mBuffer[0];
    // A CRC error or lost data recorded in the image stops a multiple read. Otherwise it goes on
    // until a sector number is not found, which ends the command with record not found.
    if (type < 0xC0 && (mCommand & 0x10) && !(mEndStatus & (kFDCStatusCRC | kFDCStatusLostData))) {
        // Multiple records: on to the next sector number.
        mStatus |= mEndStatus & kFDCStatusRecordType;
        ++mSector;
        BeginSearch();
        return;
    }
    EndCommand(mEndStatus);
}

void QVFDCEmulator::BeginWrite(const IdField& id, double) {
    // Nothing goes to the image yet: the bytes are gathered in the buffer and stored together by
    // FinishWrite.
    mBufferLen = id.mSize;
    mBuffer.assign(mBufferLen, 0);
    mBufferPos = 0;
    ScheduleTransfer(kState_WriteStart, kFDCIdBytes);
}

void QVFDCEmulator::TakeWriteByte() {
    if (mBufferPos >= mBufferLen)
        return;
    uint8 v = mData;
    // The host was late: the byte is written as 0, and the command goes on to the end of the
    // record.
    if (mbDrqWrite) {
        mStatus |= kFDCStatusLostData;
        v = 0;
    }
    mBuffer[mBufferPos++] = v;
    const bool track = (mCommand & 0xF0) == 0xF0;
    // The next byte is requested as soon as this one is taken, which gives the host one byte time.
    // No request follows the last byte.
    if (mBufferPos < mBufferLen) {
        mbDrqWrite = true;
        ScheduleTransfer(kState_WriteData, mFirstOffset + mBufferPos);
    } else if (track) {
        ScheduleTransfer(kState_WriteEnd, (double)mBufferLen);
    } else {
        ScheduleTransfer(kState_WriteEnd, mFirstOffset + mBufferLen + 2);
    }
}

void QVFDCEmulator::FinishWrite() {
    if ((mCommand & 0xF0) == 0xF0) {
        FinishWriteTrack();
        return;
    }
    // The image may have been changed or replaced while the bytes came in; then the data is
    // dropped and the command still ends normally.
    if (mpImage && mbTransferValid && mpImage->IsValidPhysicalSector(mId.mPhysicalSector)) {
        // A deleted data mark (a0) clears the record-type bit of the copy.
        const uint8 status = (mCommand & 0x01) ? 0xDF : 0xFF;
        // Limited to the stored size: of a 256-byte boot sector the first 128 bytes reach the
        // image.
        mpImage->WritePhysicalSector(mId.mPhysicalSector, mBuffer.data(), std::min(mId.mStoredSize, mBufferLen),
                                     status);
        if (mpSlot)
            mpSlot->OnDiskModified();
    }
    // Lost data ends a multiple write after the current record, and the bit stays in the status.
    if ((mCommand & 0x10) && !(mStatus & kFDCStatusLostData)) {
        ++mSector;
        BeginSearch();
        return;
    }
    EndCommand(0);
}

void QVFDCEmulator::FinishWriteTrack() {
    uint32 cylinder = 0;
    IQVEditableDiskImage* editable =
        mpImage ? (IQVEditableDiskImage*)mpImage->AsInterface(IQVEditableDiskImage::kTypeID) : nullptr;
    if (!editable) {
        // An image that cannot be formatted reports a write fault, the meaning of this bit for
        // writes.
        EndCommand(kFDCStatusRecordType);
        return;
    }
    if (!GetCylinder(cylinder)) {
        EndCommand(0);
        return;
    }

    // Disk positions of the written bytes: F7 writes two CRC bytes.
    const uint32 trackBytes = std::max<uint32>(mBufferLen, 1);
    struct Parsed {
        uint32 mVirtual;
        float mPos;
        uint32 mOffset, mSize;
        bool mbDeleted;
    };
    std::vector<Parsed> parsed;
    std::vector<uint8> data;
    const QVDiskGeometryInfo g = mpImage->GetGeometry();
    const uint32 bootCount = mpImage->GetBootSectorCount();
    uint32 pos = 0;
    // The position runs ahead of the index by one for each $F7, so that the angles allow for the
    // CRC bytes.
    for (uint32 i = 0; i < mBufferLen; pos += mBuffer[i] == 0xF7 ? 2 : 1, ++i) {
        if (mBuffer[i] != 0xFE || i + 4 >= mBufferLen)
            continue;
        const uint8 track = mBuffer[i + 1];
        const uint8 sector = mBuffer[i + 3];
        // Length codes 0 to 3 give 128, 256, 512 and 1024 bytes.
        const uint32 size = 128u << (mBuffer[i + 4] & 3);
        uint32 j = i + 5;
        // The data mark has to follow within 64 bytes of the ID. Another $FE before it means that
        // this ID has no data field, and a data field that runs past the buffer is dropped.
        const uint32 limit = std::min<uint32>(mBufferLen, i + 5 + 64);
        while (j < limit && (mBuffer[j] < 0xF8 || mBuffer[j] > 0xFB) && mBuffer[j] != 0xFE)
            ++j;
        if (j >= limit || mBuffer[j] == 0xFE || j + 1 + size > mBufferLen)
            continue;
        const sint32 v = MapSector(cylinder, mbSide1, sector);
        // IDs with a foreign track number, or a sector number outside the geometry, have no place
        // in the image and are left out.
        if (v < 0 || track != cylinder)
            continue;
        uint32 stored = size;
        if ((uint32)v < bootCount && g.mSectorSize > 128)
            stored = 128;
        parsed.push_back({(uint32)v, (float)pos / (float)trackBytes, (uint32)data.size(), stored, mBuffer[j] == 0xF8});
        data.insert(data.end(), mBuffer.begin() + j + 1, mBuffer.begin() + j + 1 + stored);
    }

    // Every sector number of the track: the copies found, or none.
    const uint32 spt = std::min<uint32>(g.mSectorsPerTrack, 255);
    // Consecutive sector numbers map to consecutive virtual sectors, so the first one and a count
    // describe the track.
    const sint32 first = MapSector(cylinder, mbSide1, 1);
    if (first < 0 || !spt) {
        EndCommand(0);
        return;
    }
    const uint32 count = std::min<uint32>(spt, mpImage->GetVirtualSectorCount() - (uint32)first);
    std::vector<QVDiskVirtualSectorInfo> virt(count);
    std::vector<QVDiskPhysicalSectorInfo> phys;
    for (uint32 k = 0; k < count; ++k) {
        // The copies of one virtual sector are stored next to each other, so a start index and a
        // count find them. A sector that was not written gets count 0.
        virt[k].mStartPhysSector = (uint32)phys.size();
        virt[k].mNumPhysSectors = 0;
        for (const Parsed& p : parsed) {
            if (p.mVirtual != (uint32)first + k)
                continue;
            QVDiskPhysicalSectorInfo info{};
            info.mOffset = p.mOffset;
            info.mDiskOffset = -1;
            info.mImageSize = (uint16)p.mSize;
            info.mPhysicalSize = (uint16)p.mSize;
            info.mbDirty = true;
            info.mbMFM = mbMFM;
            info.mRotPos = p.mPos;
            info.mFDCStatus = p.mbDeleted ? 0xDF : 0xFF;
            info.mWeakDataOffset = -1;
            phys.push_back(info);
            ++virt[k].mNumPhysSectors;
        }
    }
    // Keeps the data pointer usable when no sector was found on the track.
    data.push_back(0);
    editable->FormatTrack((uint32)first, count, virt.data(), (uint32)phys.size(), phys.data(), data.data());
    // Formatting replaces the physical sectors, so the one remembered from the last search no
    // longer applies.
    mbTransferValid = false;
    if (mpSlot)
        mpSlot->OnDiskModified();
    EndCommand(0);
}

// --------------------------------------------------------------------------------- dump

void QVFDCEmulator::DumpStatus(QVConsoleOutput& out) const {
    out("Command register: $%02X", mCommand);
    // Reports 0 when no state event is pending, as in the idle state or while waiting for the
    // index.
    const uint32 ticks = mpStateEvent && mpScheduler ? mpScheduler->GetTicksToEvent(mpStateEvent) : 0;
    out("Command state:    %u (%s), %u cycles to the next transition", (unsigned)mState, FDCStateName(mState), ticks);
    out("Track register:   %u (physical track %u%s)", mTrack, mHalfTrack / 2, mHalfTrack & 1 ? ".5" : "");
    out("Sector register:  %u", mSector);
    // Built with ComputeStatus and not ReadByte, so a dump does not clear the interrupt.
    out("Status register:  $%02X (%s)", ComputeStatus(), mbTypeIStatus ? "type I" : "type II-IV");
    out("Data register:    $%02X", mData);
    out("Index pulse:      %s", GetIndexLevel() ? "on" : "off");
    // On the 1772 this is the controller's own motor output, on the 2793 the rotation reported by
    // the owner.
    out("Motor:            %s", (Is1772() ? mbMotorOut : mbSpinning) ? "on" : "off");
    if (mpImage) {
        const QVDiskGeometryInfo g = mpImage->GetGeometry();
        out("Disk geometry:    %s, %u tracks, %u sectors per track, %u sides, %u boot sectors", g.mbMFM ? "MFM" : "FM",
            g.mTrackCount, g.mSectorsPerTrack, g.mSideCount, mpImage->GetBootSectorCount());
    } else {
        out("Disk geometry:    no disk");
    }
    out("INTRQ:            %u", mbIrq ? 1 : 0);
    out("DRQ:              %u", GetDrqStatus() ? 1 : 0);
}
