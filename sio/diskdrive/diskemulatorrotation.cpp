// The spinning disk: rotational position and motor, head steps and their sounds, the seek and
// locate states that reads and writes share (with the retries of the 810 and 1050 families),
// the choice among phantom copies of a sector and the weak-bit scrambler.
#include <sio/diskdrive/diskemulator.h>

#include <chips/audio/audiooutput.h>
#include <core/randomfill.h>
#include <media/disk/diskimage.h>
#include <sio/diskrotationtracer.h>

#include <cmath>
#include <cstdlib>

namespace diskemulatorrotation {

// Seed slot of the drives' random start position.
constexpr size_t kDiskSeedSlot = 6;

constexpr uint32 kSampleSpindle = 1;
constexpr uint32 kSampleStep810 = 2;
constexpr uint32 kSampleStepXF551Double = 3;
constexpr uint32 kSampleStepXF551Single = 4;
constexpr uint32 kSampleStep1050 = 5;

// A full-speed drive after the motor was off.
constexpr uint32 kSpinUpCycles = 900642;
// Head load and command overhead on the track already under the head.
constexpr uint32 kSameTrackCycles = 5756;
// One attempt that finds no address mark.
constexpr uint32 k810MissCycles = 934261;
constexpr uint32 k1050MissCycles = 842983;
// Reading a track into the buffer when the sector has no good copy.
constexpr uint32 kBufferedErrorFirstCycles = 1789772;
// Used for attempts after state 13, and about five times as long as the first.
constexpr uint32 kBufferedErrorRetryCycles = 8948862;
// The 810 bumps the head against the track 0 stop this many times to recalibrate.
constexpr uint32 k810RecalibrateSteps = 43;

// Turns a fraction of a turn into cycles, rounded to the nearest: 0.25 of a 1000-cycle turn gives
// 250. A fraction just below 1 can round up to a whole revolution, which the modulo in
// ProcessLocate brings back to zero.
uint32 RoundPosition(uint32 revolution, float rotPos) { return (uint32)((float)revolution * rotPos + 0.5f); }

}  // namespace diskemulatorrotation

// ---- rotation ---------------------------------------------------------------------------------

void QVDiskEmulator::UpdateRotationalCounter() {
    // The timestamp moves on even when the motor is off, so time spent at rest is not added by a
    // later update. The unsigned difference stays right when the clock wraps.
    const uint32 now = Now();
    if (IsMotorRunning()) {
        mRotationalPosition += now - mLastRotationUpdate;
        const uint32 rev = Revolution();
        if (mRotationalPosition >= rev) {
            mRotationCount += mRotationalPosition / rev;
            mRotationalPosition %= rev;
        }
        if (mpRotationTracer)
            mpRotationTracer->Warp(mRotationalPosition);
    }
    mLastRotationUpdate = now;
}

// Computes the present position without storing it, so the turn count, the timestamp and the
// tracer stay as they were.
uint32 QVDiskEmulator::GetUpdatedRotationalCounter() const {
    return (Now() - mLastRotationUpdate + mRotationalPosition) % Revolution();
}

// Turns the disk without letting emulated time pass. Seek and locate use it in place of a queued
// delay when accurate sector timing is off.
void QVDiskEmulator::WarpRotation(uint32 cycles) {
    mRotationalPosition += cycles;
    if (mRotationalPosition >= Revolution()) {
        mRotationalPosition -= Revolution();
        ++mRotationCount;
    }
    if (mpRotationTracer)
        mpRotationTracer->Warp(mRotationalPosition);
}

// Sets the position alone. The turn count and the timestamp are left to the caller, as the RPM
// test does when it adds its own turn.
void QVDiskEmulator::SetRotationalPosition(uint32 position) {
    mRotationalPosition = position;
    if (mpRotationTracer)
        mpRotationTracer->Warp(position);
}

void QVDiskEmulator::RandomizeRotation() {
    // One xorshift step per call. The old seed gives the position and the new one is stored, so a
    // later call starts elsewhere while the same initial seed repeats the same series. A seed of
    // zero stays zero.
    uint32 s = g_QVRandomizationSeeds[diskemulatorrotation::kDiskSeedSlot];
    const uint32 old = s;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    g_QVRandomizationSeeds[diskemulatorrotation::kDiskSeedSlot] = s;
    mRotationalPosition = old % Revolution();
    mRotationCount = 0;
    mLastRotationUpdate = Now();
}

// Passing null detaches the tracer. A new one is brought fully up to date here, because the other
// methods report only changes; the position is therefore refreshed first.
void QVDiskEmulator::SetRotationTracer(QVDiskRotationTracer* tracer) {
    mpRotationTracer = tracer;
    if (!tracer)
        return;
    UpdateRotationalCounter();
    tracer->SetDiskImage(GetImage());
    tracer->SetMotorRunning(IsMotorRunning());
    tracer->SetTrack(mCurrentTrack);
    tracer->Warp(mRotationalPosition);
}

// ---- reset and disk changes -----------------------------------------------------------------

void QVDiskEmulator::Reset() {
    mActiveCommand = 0;
    mbCommandActive = false;
    mbWaitingForFence = false;
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpMotorOffEvent);
    if (mpSpindleGroup)
        mpSpindleGroup->StopAllSounds();
    mLastTransferLength = 0;
    if (mpFastScheduler)
        RandomizeRotation();
    mbErrorFlag = false;
    if (mpRotationTracer)
        mpRotationTracer->Warp(mRotationalPosition);
    mFDCStatus = IsMode(kQVDiskEmulationMode_XF551) ? 0xFF : 0xDF;
    mHappyState = 0;
    // The 810 starts with its head on the last track, where TurnOffMotor also parks it: 39 on a
    // 40-track disk. With no tracks known it starts at 0.
    mCurrentTrack = IsMode(kQVDiskEmulationMode_810) && mTrackCount ? (sint32)mTrackCount - 1 : 0;
    // No track has the number -1, so the first buffered read after a reset fills the buffer again.
    mBufferedTrack = -1;
    mLastReadSector = 0;
    mbTrackBuffering = true;
    for (uint32& counter : mPhantomCounters)
        counter = 0;
    // A fixed start makes the weak-bit noise repeat after each reset. It must not be zero, since
    // ScrambleWeakBits would then produce zeros from there on.
    mWeakBitState = 1;
    ComputeSupportedProfile();
    ComputePERCOMBlockFromGeometry();
    if (mbEnabled && mpDiskInterface) {
        mpDiskInterface->SetShowMotorActive(false);
        mpDiskInterface->SetShowActivity(false, mLastSectorShown, 0);
    }
    std::fill(mHappyRAM.begin(), mHappyRAM.end(), 0);
}

void QVDiskEmulator::OnDiskChanging() {
    // The tracer lets go of the image before the swap; OnDiskChanged gives it the new one.
    if (mpRotationTracer)
        mpRotationTracer->SetDiskImage(nullptr);
}

void QVDiskEmulator::OnDiskChanged(bool) {
    if (mpRotationTracer)
        mpRotationTracer->SetDiskImage(GetImage());
    // The arrays and the geometry are refreshed first, because the PERCOM block and the head
    // position below are derived from them.
    InitSectorInfoArrays();
    ReadGeometry();
    ComputePERCOMBlockFromGeometry();
    mCurrentTrack = (sint32)mTrackCount - 1;
    if (!GetImage())
        mCurrentTrack = -1;
    mCurrentPhysSector = -1;
    mFDCStatus = 0xEF;
    // A command in progress controls the motor itself, so the spin-up on insertion is left out
    // then.
    if (!mbCommandActive && GetImage() && mpProfile->mbSpinOnDiskChange && mpFastScheduler)
        TurnOnMotor(0);
}

// With no image the geometry is all zero and the sector size 128. GetTrackOfSector checks for zero
// sectors per track for this reason.
void QVDiskEmulator::ReadGeometry() {
    IQVDiskImage* image = GetImage();
    QVDiskGeometryInfo g{};
    if (image)
        g = image->GetGeometry();
    mTrackCount = g.mTrackCount;
    mSideCount = g.mSideCount;
    mbMFM = g.mbMFM;
    mbHighDensity = g.mbHighDensity;
    mSectorsPerTrack = g.mSectorsPerTrack;
    mSectorSize = image ? image->GetSectorSize() : 128;
    mBootSectorCount = image ? image->GetBootSectorCount() : 0;
}

void QVDiskEmulator::InitSectorInfoArrays() {
    IQVDiskImage* image = GetImage();
    if (!image) {
        mVirtualSectorCount = 0;
        mForcedPhantoms.clear();
        mPhantomCounters.clear();
        mbPreciseTiming = false;
        return;
    }
    mVirtualSectorCount = image->GetVirtualSectorCount();
    mForcedPhantoms.clear();
    // Forced phantoms are kept per physical sector and the counters per virtual sector. The value
    // -1 means not forced: it never matches, since a counter runs from 0 to the number of copies
    // minus one.
    mForcedPhantoms.resize(image->GetPhysicalSectorCount(), (sint8)-1);
    mPhantomCounters.clear();
    mPhantomCounters.resize(mVirtualSectorCount, 0);
    mBootSectorCount = image->GetBootSectorCount();
    mSectorSize = image->GetSectorSize();
    mbPreciseTiming = image->GetTimingMode() == kQVDiskTimingMode_Measured;
}

// ---- motor ------------------------------------------------------------------------------------

void QVDiskEmulator::ArmMotorEventIn(uint32 cycles) {
    // The slow scheduler is given units of 114 cycles. The count is rounded up so that the event
    // does not come early: 115 cycles give 2 units. Zero still gives 1, and the 64-bit sum keeps
    // the rounding from overflowing.
    const uint32 lines = std::max<uint32>(1, (uint32)(((uint64)cycles + 113) / 114));
    mpSlowScheduler->SetEvent(lines, this, kMotorOffEvent, mpMotorOffEvent);
}

// The deadline must lie ahead of the clock, because the difference is unsigned and a past deadline
// would become a very long wait.
void QVDiskEmulator::SetMotorEvent() { ArmMotorEventIn(mMotorOffDeadline - Now()); }

// Returns true when the motor had been off, which tells the caller to add the spin-up time. If it
// was already running, the call only pushes the deadline back.
bool QVDiskEmulator::TurnOnMotor(uint32 soundDelay) {
    const bool wasRunning = IsMotorRunning();
    mMotorOffDeadline = Now() + mpProfile->mCyclesToMotorOff;
    ArmMotorEventIn(mpProfile->mCyclesToMotorOff);
    if (wasRunning) {
        if (mpRotationTracer)
            mpRotationTracer->SetMotorRunning(true);
        return false;
    }
    if (mpDiskInterface)
        mpDiskInterface->SetShowMotorActive(true);
    // The loop is started only when no spindle sound is queued, so that two do not play on top of
    // each other.
    if (mpSamplePlayer && mbDriveSounds && mpSpindleGroup && !mpSpindleGroup->IsAnySoundQueued())
        mpSamplePlayer->AddLoopingSound(*mpSpindleGroup, soundDelay, diskemulatorrotation::kSampleSpindle, 1.0f);
    UpdateRotationalCounter();
    SetMotorEvent();
    if (mpRotationTracer)
        mpRotationTracer->SetMotorRunning(true);
    return true;
}

void QVDiskEmulator::TurnOffMotor() {
    if (mpMotorOffEvent) {
        mpSlowScheduler->UnsetEvent(mpMotorOffEvent);
        mLastRotationUpdate = Now();
    }
    if (mpDiskInterface)
        mpDiskInterface->SetShowMotorActive(false);
    if (mpSpindleGroup)
        mpSpindleGroup->StopAllSounds();
    if (IsMode(kQVDiskEmulationMode_810)) {
        // The 810 parks its head on the last track when the motor stops.
        const sint32 last = mTrackCount ? (sint32)mTrackCount - 1 : 0;
        // Parking changes the track number and plays the steps, but queues no delay. A head
        // already on the last track gives zero steps and no sound.
        const uint32 steps = (uint32)std::abs(last - mCurrentTrack);
        PlaySeekSound(0, steps, false, 0);
        mCurrentTrack = last;
        if (mpRotationTracer)
            mpRotationTracer->SetTrack(last);
    }
    if (mpRotationTracer)
        mpRotationTracer->SetMotorRunning(false);
}

// Only the deadline moves. The armed event still fires at its old time, and OnScheduledEvent then
// arms it again for the remainder.
void QVDiskEmulator::ExtendMotorTimeoutBy(uint32 cycles) { mMotorOffDeadline += cycles; }

void QVDiskEmulator::OnScheduledEvent(uint32 id) {
    if (id != kMotorOffEvent)
        return;
    // The event has fired, so its pointer is dropped before a new one can be armed through it.
    mpMotorOffEvent = nullptr;
    // The motor is not stopped in the middle of a command; the check is repeated 16 units later,
    // which is 1824 cycles.
    if (mbCommandActive) {
        mpSlowScheduler->SetEvent(16, this, kMotorOffEvent, mpMotorOffEvent);
        return;
    }
    // The signed difference compares the times correctly even when the clock has wrapped between
    // them.
    if ((sint32)(Now() - mMotorOffDeadline) >= 0)
        TurnOffMotor();
    else
        SetMotorEvent();
}

// ---- sounds -----------------------------------------------------------------------------------

void QVDiskEmulator::PlayStepSoundAt(uint32 delay, uint32 sample, float volume) {
    // The player and the step group must exist. PlaySeekSound checks both before its first call.
    mpSamplePlayer->AddSound(*mpStepGroup, delay, sample, volume);
}

// Sound only: neither the head nor the clock is changed, so callers add GetSeekTime themselves.
// The start and the step offsets are delays in cycles.
void QVDiskEmulator::PlaySeekSound(uint32 start, uint32 steps, bool bump, uint32 bumpStart) {
    if (!mbDriveSounds || !mpSamplePlayer || !mpStepGroup)
        return;
    // The number of sounds is capped at 80, or at 10 without accurate timing, where the seek
    // itself takes no time and a long rattle would trail behind.
    const uint32 n = std::min<uint32>(steps, mbAccurateSectorTiming ? 80 : 10);
    const uint32 stepTime = mpProfile->mCyclesPerTrackStep;
    if (mpProfile->mb1050StepSound) {
        for (uint32 i = 0; i < n; ++i)
            PlayStepSoundAt(start + i * stepTime, diskemulatorrotation::kSampleStep1050, 1.0f);
        return;
    }
    switch (mEmulationMode) {
        case kQVDiskEmulationMode_Generic:
        case kQVDiskEmulationMode_FastestPossible:
        case kQVDiskEmulationMode_810:
        case kQVDiskEmulationMode_Generic57600:
        case kQVDiskEmulationMode_Happy810: {
            // The 810's stepper makes a four-phase pattern; against the stop only every other
            // pair of steps is heard.
            uint32 t = start;
            uint32 c = 0;
            for (uint32 i = 0; i < n; ++i) {
                if (!bump) {
                    // The sine gives volumes of 0.3, 1.0, 0.3 and -0.4 in turn, repeating every
                    // four steps.
                    PlayStepSoundAt(t, diskemulatorrotation::kSampleStep810,
                                    (float)(sin((double)i * 3.14159265358979 * 0.5) * 0.7 + 0.3));
                } else if (i < bumpStart || ((i - bumpStart) & 2)) {
                    // From bumpStart on, two steps are silent and two are heard: with bumpStart 5,
                    // steps 0 to 4 sound, then 7, 8, 11 and 12. The separate count c keeps the
                    // volume pattern unbroken across the gaps, while the time still advances for
                    // silent steps.
                    PlayStepSoundAt(t, diskemulatorrotation::kSampleStep810,
                                    (float)(sin((double)c * 3.14159265358979 * 0.5) * 0.7 + 0.3));
                    ++c;
                }
                t += stepTime;
            }
            break;
        }
        default:
            // One sample covers two steps, and an odd last step gets the single one: five steps
            // play double, double, single.
            for (uint32 i = 0; i < n; i += 2)
                PlayStepSoundAt(start + i * stepTime,
                                n - i < 2 ? diskemulatorrotation::kSampleStepXF551Single
                                          : diskemulatorrotation::kSampleStepXF551Double,
                                1.0f);
            break;
    }
}

// ---- seek and locate --------------------------------------------------------------------------

uint32 QVDiskEmulator::GetCyclesToReadSector(uint32 requestedSize, uint32 copySize) const {
    // A drive with a track buffer pays for reading in ProcessLocate, when the track is buffered,
    // so single sectors cost nothing here.
    if (mpProfile->mbTrackBuffer)
        return 0;
    const uint32 size = mpProfile->mbUseLargerSectorSize ? std::max(requestedSize, copySize)
                                                         : std::min(requestedSize, copySize);
    // The factors are cycles per 128 bytes, and adding 64 before the shift rounds to the nearest.
    // At 128 bytes without MFM the result is 14891; at 256 bytes with MFM it is 14890.
    return (size * (mbMFM ? 7445 : 14891) + 64) >> 7;
}

uint32 QVDiskEmulator::GetTrackOfSector(uint32 sector) const {
    // Sectors count from 1: with 18 per track, sector 18 is on track 0 and sector 19 on track 1.
    return mSectorsPerTrack ? (sector - 1) / mSectorsPerTrack : 0;
}

uint32 QVDiskEmulator::GetSeekTime(uint32 steps) const {
    // The settle time is charged even for zero steps, so callers skip the call when the head does
    // not move.
    return steps * mpProfile->mCyclesPerTrackStep + mpProfile->mCyclesForHeadSettle;
}

// Returns true when the state belonged to the shared part of a read or write. On false the caller
// handles the state itself, as with 20, where ProcessLocate finishes.
bool QVDiskEmulator::ProcessSeekAndLocate(bool write) {
    switch (mCommandState) {
        case 10:
            ProcessSeek(write);
            return true;
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
            ProcessLocate(write);
            return true;
        default:
            return false;
    }
}

void QVDiskEmulator::ProcessSeek(bool write) {
    const sint32 track = (sint32)GetTrackOfSector(mSector);
    const sint32 old = mCurrentTrack;
    uint32 steps = (uint32)std::abs(track - old);

    // Writes bypass the buffer, as do reads while the Happy configuration command has buffering
    // switched off.
    if (mpProfile->mbTrackBuffer && mbTrackBuffering && !write) {
        mbBuffered = true;
        // Under this rule the first request for a sector only records its number. A repeat of the
        // same sector goes on to the quality check and may cause the track to be buffered.
        if (mpProfile->mbHappyBufferRule && mSector != mLastReadSector) {
            mLastReadSector = mSector;
        } else {
            bool good = false;
            if (IQVDiskImage* image = GetImage()) {
                // One copy with status $FF is enough for the sector to count as good; a sector
                // without such a copy is marked as a buffered read error.
                for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*image, mSector - 1)) {
                    if (e.mInfo.mFDCStatus == 0xFF) {
                        good = true;
                        break;
                    }
                }
            }
            mbBufferedReadError = !good;
            // A track already in the buffer is not read again. A good sector 1 is also left out
            // when the profile asks for that.
            if (!(good && mSector == 1 && mpProfile->mbSector1Unbuffered) && mBufferedTrack != track) {
                mBufferedTrack = track;
                mbBufferedReadTrack = true;
                g_QVLCDisk("Buffering track %d.\n", (int)track);
            }
        }
    }

    uint32 delay;
    // Data that is already buffered needs neither the motor nor the head, so both stay untouched.
    if (mbBuffered && !mbBufferedReadTrack && !mbBufferedReadError && !mbBufferedWriteTrack) {
        delay = diskemulatorrotation::kSameTrackCycles;
    } else {
        delay = TurnOnMotor(0) ? diskemulatorrotation::kSpinUpCycles : diskemulatorrotation::kSameTrackCycles;
        mCurrentTrack = track;
        if (mpRotationTracer)
            mpRotationTracer->SetTrack(track);
        if (track != old) {
            // Only inward moves carry the extra steps: with one extra, track 10 to 12 takes 3
            // steps.
            if (track > old)
                steps += mpProfile->mExtraInwardSteps;
            // The sound is placed before the seek time is added, so it starts when the spin-up or
            // command overhead ends.
            PlaySeekSound(delay, steps, false, 0);
            delay += GetSeekTime(steps);
        }
    }

    // Without accurate timing the wait becomes a turn of the disk, so the rotation still moves on
    // while the computer does not wait.
    if (delay && !mbAccurateSectorTiming) {
        WarpRotation(delay);
        delay = 0;
    }
    QueueDelay(delay);
    WaitForFence(13);
}

void QVDiskEmulator::ProcessLocate(bool write) {
    if (mCommandState == 11)
        mCommandState = 13;

    UpdateRotationalCounter();
    const uint32 rev = Revolution();
    const uint32 p = mRotationalPosition % rev;
    IQVDiskImage* image = GetImage();
    // The zero copy count stays in place when there is no image or the sector number is 0 or too
    // high, which leads to the not-found branch below.
    QVDiskVirtualSectorInfo vsi{0, 0};
    const uint32 vsec = mSector - 1;
    if (image && mSector >= 1 && vsec < image->GetVirtualSectorCount())
        image->GetVirtualSectorInfo(vsec, vsi);
    const uint32 copies = vsi.mNumPhysSectors;
    const bool style1050 = mpProfile->mb1050Retries;

    mSearchStartPosition = p;
    mRotationAtSearchStart = (float)mRotationCount + (float)p / (float)rev;
    sint32 chosen = -1;

    if (!copies) {
        mFDCStatus = 0xEF;
        mCurrentPhysSector = -1;
        mLocatedPosition = p;
    } else if (mbPreciseTiming || mbAccurateSectorTiming) {
        bool noAddressSeen = false;
        bool considered = false;
        uint32 bestDistance = ~(uint32)0;
        uint32& counter = mPhantomCounters[vsec];
        uint32 psec = vsi.mStartPhysSector;
        for (uint32 ordinal = 0; ordinal < copies; ++ordinal, psec = image->GetNextPhysicalSector(psec)) {
            QVDiskPhysicalSectorInfo info;
            image->GetPhysicalSectorInfo(psec, info);
            // Copies recorded in the other density cannot be read and are passed over.
            if (info.mbMFM != mbMFM)
                continue;
            if (!(info.mFDCStatus & 0x18)) {
                noAddressSeen = true;
                continue;
            }
            // A copy without bit $10 is of no use to a read, but a write may still go to it.
            if (!(info.mFDCStatus & 0x10) && !write)
                continue;
            considered = true;
            // Finds when this copy next passes the head. With a 1000-cycle turn and the head at
            // 900, a copy at 100 comes at 1100, a distance of 200.
            uint32 t = diskemulatorrotation::RoundPosition(rev, info.mRotPos);
            if (t < p)
                t += rev;
            // A copy forced for the present counter value wins over a nearer one, and this is the
            // one case in this branch that advances the counter.
            if (psec < mForcedPhantoms.size() && (sint32)mForcedPhantoms[psec] == (sint32)counter) {
                chosen = (sint32)psec;
                AdvancePhantomCounter(mSector, copies);
                break;
            }
            if (t - p < bestDistance) {
                bestDistance = t - p;
                chosen = (sint32)psec;
            }
        }
        if (chosen < 0) {
            // Both values lack bit $10, so the code below treats them as not found. $E7 reports
            // that a copy lacking both bits of $18 was seen.
            mFDCStatus = (!noAddressSeen || considered) ? 0xEF : 0xE7;
            mCurrentPhysSector = -1;
            mLocatedPosition = p;
        }
    } else {
        // Here position plays no part: the counter picks the copies in turn, so two copies are
        // read as 0, 1, 0. A copy forced for the present count takes that turn instead.
        uint32 k = mPhantomCounters[vsec];
        uint32 psec = vsi.mStartPhysSector;
        for (uint32 ordinal = 0; ordinal < copies; ++ordinal, psec = image->GetNextPhysicalSector(psec)) {
            if (psec < mForcedPhantoms.size() && (sint32)mForcedPhantoms[psec] == (sint32)k) {
                k = ordinal;
                break;
            }
        }
        psec = vsi.mStartPhysSector;
        for (uint32 i = 0; i < k; ++i)
            psec = image->GetNextPhysicalSector(psec);
        chosen = (sint32)psec;
        AdvancePhantomCounter(mSector, copies);
        mSearchStartPosition = 0;
    }

    if (chosen >= 0) {
        QVDiskPhysicalSectorInfo info;
        image->GetPhysicalSectorInfo((uint32)chosen, info);
        // The status stored with the old data does not matter to a write, so it counts as good
        // once a copy is located.
        if (write) {
            mFDCStatus = 0xFF;
        } else {
            uint8 status = info.mFDCStatus;
            // On these drives bit $40 is replaced by a copy of bit $20, so $BF becomes $FF and
            // reads as good, while $DF becomes $9F.
            if (IsMode(kQVDiskEmulationMode_Generic) || IsMode(kQVDiskEmulationMode_810) ||
                IsMode(kQVDiskEmulationMode_Generic57600))
                status = (uint8)((status & ~0x40) | ((status & 0x20) << 1));
            if (!(status & 0x18)) {
                status |= 0x06;
            } else if (!(status & 0x04)) {
                // With bit $04 clear, the low bits depend on the drive: $FB becomes $FC on the
                // modes listed and $F9 on the others.
                if (IsMode(kQVDiskEmulationMode_Generic) || IsMode(kQVDiskEmulationMode_810) ||
                    IsMode(kQVDiskEmulationMode_Generic57600) || IsMode(kQVDiskEmulationMode_Happy810))
                    status = (uint8)((status & 0xF0) | 0x0C);
                else
                    status = (uint8)((status & 0xFC) | 0x01);
            }
            mFDCStatus = status;
        }
        mLocatedPosition = diskemulatorrotation::RoundPosition(rev, info.mRotPos);
        mCurrentPhysSector = chosen;
    }

    // Track buffer.
    uint32 extra = 0;
    // Buffered data need not wait for the sector to come round, so the located position is set to
    // the head's own. Filling the buffer costs one turn when the sector is good, and one of the
    // long error times when it is not.
    if (mbBuffered &&
        ((mCommandState == 13 && mbBufferedReadTrack) || mpProfile->mbHappyBufferRule || !mbBufferedReadError)) {
        mLocatedPosition = p;
        if (mbBufferedReadTrack || mbBufferedReadError)
            extra = mFDCStatus == 0xFF ? rev
                                       : (mCommandState == 13 ? diskemulatorrotation::kBufferedErrorFirstCycles
                                                              : diskemulatorrotation::kBufferedErrorRetryCycles);
    }

    // Bit $10 decides whether an address was found. A sector can be found and still be bad; only
    // $FF is delivered without a retry.
    const bool found = (mFDCStatus & 0x10) != 0;
    bool deliver = false;
    if (found) {
        // Adding a turn first keeps the unsigned difference from dropping below zero: a search
        // from 900 to 100 in a 1000-cycle turn gives 200.
        extra += (mLocatedPosition + rev - mSearchStartPosition % rev) % rev;
        if (mFDCStatus == 0xFF)
            deliver = true;
    } else {
        extra += style1050 ? diskemulatorrotation::k1050MissCycles : diskemulatorrotation::k810MissCycles;
    }

    // The state number also counts the attempts. The 1050 style retries once, from 13 to 14, and
    // the 810 style three times, up to 16.
    if (!deliver && mCommandState < (style1050 ? 14u : 16u)) {
        bool transferStep = false;
        if (!style1050) {
            if (found) {
                extra += rev;
                transferStep = true;
            } else {
                extra += diskemulatorrotation::k810MissCycles;
                // The 810 recalibrates just before its last attempt. The current track is passed
                // as the bump start, since after that many steps the head is against the stop.
                if (mCommandState == 15) {
                    const uint32 current = (uint32)std::max<sint32>(mCurrentTrack, 0);
                    PlaySeekSound(extra, diskemulatorrotation::k810RecalibrateSteps, true, current);
                    extra += GetSeekTime(diskemulatorrotation::k810RecalibrateSteps);
                    if (current) {
                        const uint32 back = current + mpProfile->mExtraInwardSteps;
                        PlaySeekSound(extra, back, false, 0);
                        extra += GetSeekTime(back);
                    }
                }
                extra += diskemulatorrotation::k810MissCycles;
            }
        } else if (found) {
            transferStep = true;
        } else {
            // The 1050 style recalibrates before its single retry by going out to track 0 and
            // back. On track 0 there is nothing to move.
            const uint32 t = (uint32)std::max<sint32>(mCurrentTrack, 0);
            if (t) {
                PlaySeekSound(extra, t, true, t);
                extra += GetSeekTime(t);
                const uint32 back = t + mpProfile->mExtraInwardSteps;
                PlaySeekSound(extra, back, false, 0);
                extra += GetSeekTime(back);
            }
            extra += diskemulatorrotation::k1050MissCycles;
        }

        if (transferStep) {
            QVDiskPhysicalSectorInfo info{};
            if (image && mCurrentPhysSector >= 0)
                image->GetPhysicalSectorInfo((uint32)mCurrentPhysSector, info);
            // The bad sector is still read to its end before the retry, so its transfer time is
            // added.
            uint32 d = extra + (mpProfile->mbTrackBuffer ? 0 : GetCyclesToReadSector(mSectorSize, info.mImageSize));
            if (g_QVLCDisk.mbEnabled) {
                const float after = (float)((mRotationalPosition + d) % rev) / (float)rev;
                g_QVLCDisk("Retry   vsec=%3d (%d/%d) (trk=%d), psec=%3d,         rot=%.2f >> %.2f >> %.2f >> %.2f%s.\n",
                           (int)mSector, 0, (int)copies, (int)GetTrackOfSector(mSector), (int)mCurrentPhysSector,
                           (double)mRotationAtCommandStart, (double)mRotationAtSearchStart, (double)info.mRotPos,
                           (double)after, GetSectorErrorSuffix(info));
            }
            if (style1050) {
                // One step is heard and timed, but mCurrentTrack keeps its value.
                PlaySeekSound(d, 1, false, 0);
                d += GetSeekTime(1);
            }
            extra = d;
        }

        if (extra && !mbAccurateSectorTiming) {
            WarpRotation(extra);
            extra = 0;
        }
        QueueDelay(extra);
        // The next state leads back here through ProcessSeekAndLocate, and the search starts again
        // from the position reached by then.
        WaitForFence(mCommandState + 1);
        return;
    }

    if (extra && !mbAccurateSectorTiming) {
        WarpRotation(extra);
        extra = 0;
    }
    QueueDelay(extra);
    // State 20 is reached after success and after the last failed attempt alike. mFDCStatus holds
    // the outcome, and mCurrentPhysSector is -1 when no copy was located.
    WaitForFence(20);
}

// ---- phantoms and weak bits ---------------------------------------------------------------------

void QVDiskEmulator::AdvancePhantomCounter(uint32 sector, uint32 copyCount) {
    // Counts round the copies: with three of them the values run 0, 1, 2, 0. The sector must be at
    // least 1 and within the image.
    uint32& counter = mPhantomCounters[sector - 1];
    if (++counter >= copyCount)
        counter = 0;
}

// Follows the image's chain of copies to the one with this index. It returns -1 without an image,
// or for a sector or copy that does not exist, and any other result is a valid index into
// mForcedPhantoms.
sint32 QVDiskEmulator::FindPhysicalCopy(uint32 sector, uint32 phantomIndex) const {
    IQVDiskImage* image = GetImage();
    if (!image || sector < 1 || sector > mVirtualSectorCount || sector > image->GetVirtualSectorCount())
        return -1;
    QVDiskVirtualSectorInfo vsi;
    image->GetVirtualSectorInfo(sector - 1, vsi);
    if (phantomIndex >= vsi.mNumPhysSectors)
        return -1;
    uint32 psec = vsi.mStartPhysSector;
    for (uint32 i = 0; i < phantomIndex; ++i)
        psec = image->GetNextPhysicalSector(psec);
    return psec < mForcedPhantoms.size() ? (sint32)psec : -1;
}

// The value is the counter value at which this copy is to be chosen, and -1 releases it. False
// means that there is no such copy.
bool QVDiskEmulator::SetForcedPhantomSector(uint32 sector, uint32 phantomIndex, sint8 value) {
    const sint32 psec = FindPhysicalCopy(sector, phantomIndex);
    if (psec < 0)
        return false;
    mForcedPhantoms[(uint32)psec] = value;
    return true;
}

// The result -1 covers both a copy that is not forced and one that does not exist.
sint8 QVDiskEmulator::GetForcedPhantomSector(uint32 sector, uint32 phantomIndex) const {
    const sint32 psec = FindPhysicalCopy(sector, phantomIndex);
    return psec < 0 ? (sint8)-1 : mForcedPhantoms[(uint32)psec];
}

// Disturbs the data with the low byte of a feedback shift register. From the reset state 1, the
// first five bytes are changed by $01, $00, $00, $00 and $12. The state is kept, so the next call
// carries on the sequence and repeated reads of a weak sector differ.
void QVDiskEmulator::ScrambleWeakBits(uint8* p, uint32 n) {
    uint32 s = mWeakBitState;
    for (uint32 i = 0; i < n; ++i) {
        p[i] ^= (uint8)s;
        s = (s << 8) | (((s >> 23) ^ (s >> 20)) & 0xFF);
    }
    mWeakBitState = s;
}
