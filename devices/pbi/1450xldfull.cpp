/*
 * Runs the board's 8048 and floppy controller on a drive scheduler of their own and brings them up
 * to the computer's time on demand. Init wires the parts together: the 8048's port writes pick
 * what its bus instructions reach, and the controller calls back with interrupt changes and head
 * steps. Sync then moves time on in small slices, firing drive events and running instructions in
 * turn. Busy, attention, the output register and the head track live in the parent, so both sides
 * of the interface see the same values.
 */
#include <devices/pbi/1450xldfull.h>

#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <media/disk/diskimage.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv1450xldfull {

constexpr float kRpm = 288.0f;
constexpr float kClockFactor = 1.0f;
constexpr uint32 kTrackCount = 40;
constexpr uint32 kPageFirmware = 0x00;
constexpr uint32 kPageInternalRAM = 0x10;
constexpr uint32 kPageExternalRAM = 0x11;

}  // namespace qv1450xldfull

using namespace qv1450xldfull;

QV1450XLDiskDevice::FullEmulation::FullEmulation(QV1450XLDiskDevice& parent, bool tong)
    : mParent(parent), mbTONG(tong) {
    memset(mDummyPage, 0xFF, sizeof mDummyPage);
    // The banks are the two halves of mFirmware. The core gets pointers into the buffer, and
    // ReloadFirmware rewrites that buffer in place.
    mCore.SetProgramBanks(mFirmware, mFirmware + kFirmwareSize / 2);
    BuildMemoryView();
}

QV1450XLDiskDevice::FullEmulation::~FullEmulation() { Shutdown(); }

void* QV1450XLDiskDevice::FullEmulation::AsInterface(uint32 id) {
    if (id == QVFDCEmulator::kTypeID)
        return &mFDC;
    return QVDiskDriveDebugTargetControl::AsInterface(id);
}

// Lays out the debugger's address space: the 4096 firmware bytes fill pages 0x00-0x0F, the 8048's
// own RAM is page 0x10 and the external RAM page 0x11. Elsewhere reads find 0xFF and writes land
// in mDiscardPage, a separate buffer so that they cannot disturb the 0xFF page. Firmware pages
// keep the discard page as their write target, so a write through this map leaves the ROM image
// intact.
void QV1450XLDiskDevice::FullEmulation::BuildMemoryView() {
    for (uint32 page = 0; page < 256; ++page) {
        mReadPages[page] = mDummyPage;
        mWritePages[page] = mDiscardPage;
    }
    for (uint32 page = 0; page < kFirmwareSize / 256; ++page)
        mReadPages[kPageFirmware + page] = mFirmware + page * 256;
    mReadPages[kPageInternalRAM] = mWritePages[kPageInternalRAM] = mCore.GetRAM();
    mReadPages[kPageExternalRAM] = mWritePages[kPageExternalRAM] = mXRAM;
}

void QV1450XLDiskDevice::FullEmulation::Init() {
    mbInitialized = true;
    BuildMemoryView();
    mBreakpoints.SetBPHandler(
        [this](const bool* flags, IQVCPUBreakpointHandler* handler) { mCore.SetBreakpointMap(flags, handler); });
    InitTargetControl(*this, kClockHz, QVDebugDisasmMode::k8048, &mBreakpoints, &mParent);
    ApplyDisplayCPUClockMultiplier(kDisplayMultiplier);
    ResetTargetControl();

    mFDC.Init(&GetDriveScheduler(), kRpm, kClockFactor, kQVFDCType_2793);
    mFDC.SetAutoIndexPulse(true);
    mFDC.SetDDBootSectorMode(kQVFDCBootSectorMode_Full);
    mFDC.SetSideMapping(kQVFDCSideMapping_1450XLD, kTrackCount);
    mFDC.SetDiskInterface(mParent.mpDisk);

    mCore.SetT0ReadHandler([this] { return mParent.mbBusy; });
    mCore.SetT1ReadHandler([this] { return mParent.mbDiskAttn; });
    mCore.SetPortReadHandler([](uint8, uint8 latch) { return latch; });
    mCore.SetPortWriteHandler([this](uint8 port, uint8 value) { OnPortWrite(port, value); });
    mCore.SetBusReadHandler([this] { return OnBusRead(); });
    mCore.SetXRAMReadHandler([this](uint8 address) { return OnXRAMRead(address); });
    mCore.SetXRAMWriteHandler([this](uint8 address, uint8 value) { OnXRAMWrite(address, value); });
    mFDC.SetOnStep([this](bool inward) { OnStep(inward); });
    mFDC.SetOnIrqChange([this](bool irq) {
        if (irq)
            mCore.NegateIrq();
        else
            mCore.AssertIrq();
    });
    // The callback above covers later changes only, so the level that holds now is applied by
    // hand. The sense is inverted: a low FDC line asserts the 8048's interrupt.
    if (mFDC.GetIrqStatus())
        mCore.NegateIrq();
    else
        mCore.AssertIrq();
}

// The destructor calls this as well, so it can run a second time after an explicit shutdown.
void QV1450XLDiskDevice::FullEmulation::Shutdown() {
    GetDriveScheduler().UnsetEvent(mpDiskChangeEvent);
    ShutdownTargetControl();
    mFDC.Shutdown();
    mbInitialized = false;
}

void QV1450XLDiskDevice::FullEmulation::ColdReset() {
    // Set before UpdateDiskStatus, which passes the FDC twice the track: 2 * 20 = 40. A warm reset
    // leaves the head where it is.
    mParent.mHeadTrack = kColdResetTrack;
    mCore.ColdReset();
    mCore.WarmReset();
    mFDC.Reset();
    UpdateDiskStatus();
    ResetTargetControl();
}

void QV1450XLDiskDevice::FullEmulation::WarmReset() {
    mCore.WarmReset();
    mFDC.Reset();
    ResetTargetControl();
}

bool QV1450XLDiskDevice::FullEmulation::ReloadFirmware(QVFirmwareManager* firmware) {
    mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;
    const char* type = mbTONG ? "1450xltongdiskcontroller" : "1450xldiskcontroller";
    const uint64 id = firmware ? firmware->GetFirmwareOfType(QVGetFirmwareTypeFromName(type), true) : 0;
    if (!id)
        return false;
    bool changed = false;
    memset(mFirmware, 0, sizeof mFirmware);
    firmware->LoadFirmware(id, mFirmware, 0, kFirmwareSize, &changed, nullptr, nullptr, nullptr, nullptr);
    // An image made up solely of 0x00 and 0xFF bytes counts as blank and is reported as invalid;
    // one other byte is enough to accept it.
    const bool usable =
        std::any_of(std::begin(mFirmware), std::end(mFirmware), [](uint8 b) { return b != 0x00 && b != 0xFF; });
    mFirmwareStatus = usable ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Invalid;
    return changed;
}

// ---- catching up ---------------------------------------------------------------------------------

void QV1450XLDiskDevice::FullEmulation::Sync() {
    const uint32 stop = AccumSubCycles();
    QVScheduler& s = GetDriveScheduler();
    // Cycles left from an earlier call mean that the core stopped before using them up. They are
    // spent first, before drive time moves on; if the core stops again, a resume is scheduled and
    // time stays put.
    if (mCore.GetCyclesLeft() > 0) {
        mCore.Run();
        if (mCore.GetCyclesLeft() > 0) {
            ScheduleImmediateResume();
            FlushStepNotifications2();
            return;
        }
    }
    // The signed difference keeps the comparison right when the 32-bit tick wraps: stop 0x00000005
    // and tick 0xFFFFFFF0 give +21, so the loop goes on.
    while ((sint32)(stop - s.GetTick()) > 0) {
        // A wait loop lets time pass in whole passes up to the next event or the stop.
        if (const uint32 pass = GetIdleLoopCycles()) {
            // Capped so that no event is jumped over, then cut to whole passes so that the 8048 is
            // still at the start of its jump. With a 2-cycle jump, an event 7 ticks away and the
            // stop 20 away, span becomes 6 and the last tick takes the ordinary path below.
            uint32 span = std::min(s.GetTicksToNextEvent(), stop - s.GetTick());
            span -= span % pass;
            if (span && mCore.SkipIdleCycles(span)) {
                s.mCountdown += (sint32)span;
                if (s.mCountdown == 0)
                    s.ProcessNextEvent();
                continue;
            }
        }
        // What the next instruction still needs: a stop inside an instruction leaves part of
        // its cycles carried.
        const uint32 next = mCore.GetNextInsnCycles();
        const uint32 carried = mCore.GetCarriedCycles();
        // An instruction of 2 cycles with 1 carried needs a slice of 1. The minimum of 1 makes
        // sure that the loop advances, and the next two limits keep it from passing an event or
        // the stop.
        uint32 slice = std::max<uint32>(1, next > carried ? next - carried : 1);
        slice = std::min(slice, s.GetTicksToNextEvent());
        slice = std::min(slice, stop - s.GetTick());
        // The countdown runs up to zero, where the next event is due. Time moves before the core
        // runs, so an event due at the end of the slice takes effect before the instruction does.
        s.mCountdown += (sint32)slice;
        if (s.mCountdown == 0)
            s.ProcessNextEvent();
        mCore.AddCycles(slice);
        mCore.Run();
        if (mCore.GetCyclesLeft() > 0) {
            ScheduleImmediateResume();
            break;
        }
    }
    FlushStepNotifications2();
}

// The cycles of one pass when the 8048 sits on a conditional jump to itself on T0 or T1 that
// holds: busy and attention change only through the computer, which catches the 8048 up first.
uint32 QV1450XLDiskDevice::FullEmulation::GetIdleLoopCycles() const {
    // Breakpoints and single steps have to see each pass of the loop, so nothing is skipped while
    // they are in use.
    if (mBreakpoints.GetBreakpointCount() || mBreakpoints.IsStepActive())
        return 0;
    const uint32 pc = mCore.GetPC();
    const uint8 opcode = mFirmware[pc];
    // The operand is fetched within the same 2 KB bank, and the jump stays in the operand's
    // 256-byte page. At PC 0x123 an operand of 0x23 gives 0x123, a jump to itself; at 0x1FF the
    // operand lies in page 0x200, so no match is possible.
    const uint32 operandAddress = (pc & 0x800) | ((pc + 1) & 0x7FF);
    if (((operandAddress & 0x700) | mFirmware[operandAddress]) != (pc & 0x7FF))
        return 0;
    bool holds;
    switch (opcode) {
        case 0x26: holds = !mParent.mbBusy; break;      // JNT0
        case 0x36: holds = mParent.mbBusy; break;       // JT0
        case 0x46: holds = !mParent.mbDiskAttn; break;  // JNT1
        case 0x56: holds = mParent.mbDiskAttn; break;   // JT1
        default: return 0;
    }
    return holds ? QVCoProc8048::kInsnCycles[opcode] : 0;
}

// ---- the board's wiring --------------------------------------------------------------------------

QV1450XLDiskDevice::FullEmulation::Target QV1450XLDiskDevice::FullEmulation::Decode() const {
    // The boards use different bits: port 1 at 0x28 selects the RAM on the standard board but the
    // FDC on the other, where bit 6 would have to be set for the RAM.
    if (mbTONG) {
        if (!(mPort1 & 0x20))
            return Target::kHost;
        return mPort1 & 0x40 ? Target::kRAM : Target::kFDC;
    }
    if (!(mPort1 & 0x08))
        return Target::kHost;
    return mPort1 & 0x20 ? Target::kRAM : Target::kFDC;
}

uint8 QV1450XLDiskDevice::FullEmulation::OnXRAMRead(uint8 address) {
    switch (Decode()) {
        case Target::kRAM: return mXRAM[address];
        case Target::kFDC: return mFDC.ReadByte(mPort1 & 3);
        default:
            // The standard board reads back its own output register with port 2 bit 5 clear.
            return mbTONG || (mPort2 & 0x20) ? mHostLatch : mParent.mOutput;
    }
}

uint8 QV1450XLDiskDevice::FullEmulation::OnBusRead() {
    // INS gets no data from the RAM. The other sources ignore the address, so 0 serves for them.
    if (Decode() == Target::kRAM)
        return 0xFF;
    return OnXRAMRead(0);
}

void QV1450XLDiskDevice::FullEmulation::OnXRAMWrite(uint8 address, uint8 value) {
    mParent.mOutput = value;
    switch (Decode()) {
        case Target::kRAM: mXRAM[address] = value; break;
        case Target::kFDC: mFDC.WriteByte(mPort1 & 3, value); break;
        default: break;
    }
}

void QV1450XLDiskDevice::FullEmulation::OnPortWrite(uint8 port, uint8 value) {
    if (port == 0) {
        // Skipping an unchanged value loses no busy release: while bit 7 stays clear, OnHostWrite
        // does not set busy.
        if (value == mPort1)
            return;
        mPort1 = value;
        mFDC.SetDensity(!(value & 0x10));
        if (!(value & 0x80))
            mParent.mbBusy = false;
        return;
    }
    if (value == mPort2)
        return;
    mPort2 = value;
    if (mbTONG) {
        const uint8 drive = value >> 6;
        if (drive != mSelectedDrive) {
            mSelectedDrive = drive;
            UpdateDiskStatus();
        }
    }
    // IsMotorRunning depends on both mSelectedDrive and mPort2, so both are up to date before the
    // parent refreshes its indication.
    mParent.UpdateMotorIndication();
    mFDC.SetMotorRunning((value & 0x10) != 0);
}

void QV1450XLDiskDevice::FullEmulation::OnHostWrite(uint8 value) {
    mHostLatch = value;
    if (mPort1 & 0x80)
        mParent.mbBusy = true;
    if (g_QVLC1450XLDiskIO.mbEnabled)
        g_QVLC1450XLDiskIO("Write to controller: $%02X\n", value);
}

// ---- the drive -----------------------------------------------------------------------------------

void QV1450XLDiskDevice::FullEmulation::OnStep(bool inward) {
    // Only drive 0 has a mechanism here. For the others the FDC is held at position 2 with the
    // track 0 sense off, and the head and step sound are left alone.
    if (mSelectedDrive != 0) {
        mFDC.SetCurrentTrack(2, false);
        return;
    }
    uint32& track = mParent.mHeadTrack;
    if (inward) {
        if (track < kMaxTrack)
            ++track;
        mFDC.SetCurrentTrack(2 * track, false);
    } else {
        // At track 0 an outward step changes nothing and makes no sound. From track 1 it reaches
        // position 0 with the track 0 sense on.
        if (track == 0)
            return;
        --track;
        mFDC.SetCurrentTrack(2 * track, track == 0);
    }
    const uint32 now = GetDriveScheduler().GetTick();
    // The unsigned difference survives a tick wrap. A pause of more than 50000 drive cycles, about
    // 75 ms, starts the sound pattern afresh.
    if (now - mLastStepTime > kStepSoundRestart)
        mStepSoundCounter = 0;
    if (mParent.DriveSounds())
        mParent.mAudioPlayer.PlayStepSound(QVDiskDriveAudioPlayer::kSampleStep,
                                           (float)(cos(mStepSoundCounter * M_PI) * 0.7 + 0.3), 0);
    ++mStepSoundCounter;
    mLastStepTime = now;
}

void QV1450XLDiskDevice::FullEmulation::UpdateDiskStatus() {
    if (mSelectedDrive != 0) {
        mFDC.SetDiskImage(nullptr, false);
        mFDC.SetAutoIndexPulse(false);
        mFDC.SetCurrentTrack(2, false);
        mFDC.SetWriteProtectOverride(std::nullopt);
        return;
    }
    IQVDiskImage* image = mParent.mpDisk ? mParent.mpDisk->GetDiskImage() : nullptr;
    // The image is attached at once but reads as ready only while no disk change is in progress.
    mFDC.SetDiskImage(image, image && mDiskChangeCounter == 0);
    mFDC.SetAutoIndexPulse(true);
    mFDC.SetCurrentTrack(2 * mParent.mHeadTrack, mParent.mHeadTrack == 0);
    // Odd counts force protected and even ones unprotected; at zero the override is lifted.
    if (mDiskChangeCounter)
        mFDC.SetWriteProtectOverride((mDiskChangeCounter & 1) != 0);
    else
        mFDC.SetWriteProtectOverride(std::nullopt);
}

void QV1450XLDiskDevice::FullEmulation::OnDiskChanged(bool newDisk) {
    if (newDisk) {
        mDiskChangeCounter = 0;
        GetDriveScheduler().SetEvent(kDiskChangeFirst, &mParent, kEventDiskChange, mpDiskChangeEvent);
    }
    UpdateDiskStatus();
}

// The drive's disk-change switch: the new disk reads not ready while the write-protect sense
// goes protected, unprotected, protected, 50 drive cycles each.
void QV1450XLDiskDevice::FullEmulation::OnDiskChangeEvent() {
    mpDiskChangeEvent = nullptr;
    // Runs four times per change. Previous values 0, 1 and 2 leave the counter at 1, 2 and 3 and
    // schedule the next phase; the fourth finds 3 and returns it to 0, which makes the disk ready.
    const uint32 previous = mDiskChangeCounter++;
    if (previous < 3)
        GetDriveScheduler().SetEvent(kDiskChangeStep, &mParent, kEventDiskChange, mpDiskChangeEvent);
    else
        mDiskChangeCounter = 0;
    UpdateDiskStatus();
}
