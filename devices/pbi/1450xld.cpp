/*
 * Simulates the disk controller as a phase machine driven from two sides: host writes arriving in
 * OnWrite and scheduler events arriving in OnScheduledEvent. A frame gathered in mFrame goes to
 * ProcessFrame, which starts an operation; its cost in cycles becomes an event, and SendResult
 * then queues the reply in mBuffer. The host clocks each reply byte out with a write, and reading
 * the output register advances nothing. mbBusy is the handshake shared by both sides, and mPhase
 * decides what the next write or event means. When mpFull exists, the bus entry points hand over
 * to it and the phase machine stays unused.
 */
#include <devices/pbi/1450xld.h>

#include <core/devicedefinitions.h>
#include <core/randomfill.h>
#include <devices/pbi/1400xl.h>
#include <devices/pbi/1450xldfull.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>

#include <cmath>
#include <cstring>

QVLogChannel g_QVLC1450XLDisk(false, 0, "1450XLDISK", "1450XLD Parallel Disk Interface");
QVLogChannel g_QVLC1450XLDiskIO(false, 0, "1450XLDISKIO", "1450XLD Parallel Disk Interface I/O");
// The comma expression registers both channels during static initialisation. It must stay below
// the two definitions, because objects in one source file are initialised in order of definition.
static const bool s1450XLRegistered =
    (QVLogRegisterChannel(&g_QVLC1450XLDisk), QVLogRegisterChannel(&g_QVLC1450XLDiskIO), true);

namespace qv1450xld {

constexpr int kControllerLayerPriority = 48;
constexpr size_t kWeakSeedSlot = 6;
constexpr uint32 kSectorSize = 128;
// The format's verify pass, back from track 39 to 0.
constexpr uint32 kReturnStart = 740369;
constexpr uint32 kReturnSettle = 309687;
constexpr uint32 kVerifyIdleLines = 6542;
constexpr uint8 kDeviceD1 = 0x31;
constexpr uint8 kDeviceD2 = 0x32;

}  // namespace qv1450xld

using namespace qv1450xld;

uint32 QV1450XLDiskDevice::CyclesToLines(uint32 cycles) {
    // Rounds to the nearest scan line of 114 cycles: one head step of 5369 cycles becomes 47
    // lines. A zero delay, as from a read with the motor running and no disk, becomes 1 line, so
    // the result still arrives through an event.
    const uint32 lines = (cycles + 57) / 114;
    return lines ? lines : 1;
}

uint8 QV1450XLDiskDevice::WeakByte(uint32& state) {
    const uint8 out = (uint8)state;
    // The low byte goes out and the new low byte mixes bits 23-30 with bits 20-27. State $00800000
    // yields $00 and becomes $80000009. A state of zero stays zero and then leaves the data it is
    // XORed with unchanged.
    state = (state << 8) | (((state >> 23) ^ (state >> 20)) & 0xFF);
    return out;
}

uint8 QV1450XLDiskDevice::Checksum(const uint8* data, uint32 length) {
    uint32 sum = 0;
    for (uint32 i = 0; i < length; ++i) {
        sum += data[i];
        // Folding the carry at every step keeps the sum within 8 bits, so the final cast loses
        // nothing: $FF + $02 = $101 folds to $02.
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return (uint8)sum;
}

// mpFull stays null for the simulated controller, and the other methods test that pointer to
// choose their path. mbTONG also widens the set of images that IsImageSupported accepts.
QV1450XLDiskDevice::QV1450XLDiskDevice(bool fullEmulation, bool tong) : mbTONG(tong) {
    if (fullEmulation)
        mpFull = std::make_unique<FullEmulation>(*this, tong);
}

// Shutdown may already have run by now; it nulls the disk, bus, memory and scheduler pointers it
// releases, so those steps are skipped the second time.
QV1450XLDiskDevice::~QV1450XLDiskDevice() { Shutdown(); }

void* QV1450XLDiskDevice::AsInterface(uint32 id) {
    // The disk controller and debugger interfaces exist only with the full emulation. Without it
    // these ids fall through to the base class.
    if (mpFull) {
        switch (id) {
            case QVFDCEmulator::kTypeID:
            case kQVDeviceIID_DebugTarget:
            case kQVDeviceIID_Scheduling:
            case kQVDebugTargetIID_Breakpoints:
            case kQVDebugTargetIID_History:
            case kQVDebugTargetIID_ExecutionControl: return mpFull->AsInterface(id);
            default: break;
        }
    }
    if (id == IQVDeviceAudioOutput::kTypeID)
        return static_cast<IQVDeviceAudioOutput*>(&mAudioPlayer);
    return QVDeviceT::AsInterface(id);
}

void QV1450XLDiskDevice::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(!mpFull ? "1450xldisk" : mbTONG ? "1450xltongdiskfull" : "1450xldiskfull");
}

void QV1450XLDiskDevice::Init() {
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    if (scheduling) {
        mpScheduler = scheduling->GetMachineScheduler();
        mpSlowScheduler = scheduling->GetSlowScheduler();
        // Needs mpScheduler set first, since Now() returns 0 without it. OnWrite measures the pace
        // of the first byte from this time.
        mLastTransferTime = Now();
    }
    mpPBI = static_cast<IQVDevicePBIManager*>(GetService(kQVServiceID_PBIManager));
    if (mpPBI)
        mpPBI->AddDevice(this);
    if (mpFull) {
        mpFull->Init();
        mpFull->OnDiskChanged(false);
        mpFull->SetAccurateTimingEnabled(Accurate());
        UpdateMotorIndication();
    }
}

// The slot is taken as soon as the manager is known, so that the machine's own drive on D1:
// steps aside for the controller.
void QV1450XLDiskDevice::InitDiskDrive(IQVDiskDriveManager* manager) {
    // The first disk interface obtained is kept and later calls do nothing. If the cast yields
    // null, a later call tries again.
    if (mpDisk || !manager)
        return;
    mpDisk = dynamic_cast<QVDiskInterface*>(manager->GetDiskInterface(0));
    if (mpDisk)
        mpDisk->AddClient(this);
}

void QV1450XLDiskDevice::Shutdown() {
    if (mpFull)
        mpFull->Shutdown();
    if (mpDisk) {
        mpDisk->SetShowMotorActive(false);
        mpDisk->SetShowActivity(false, 0, 0);
        mpDisk->RemoveClient(this);
        mpDisk = nullptr;
    }
    mAudioPlayer.Shutdown();
    // Pending events hold a pointer to this object, so they are cancelled while the scheduler
    // pointers are still valid; the pointers are cleared last.
    if (mpSlowScheduler) {
        mpSlowScheduler->UnsetEvent(mpMotorOffEvent);
        mpSlowScheduler->UnsetEvent(mpReceiveTimeoutEvent);
        mpSlowScheduler->UnsetEvent(mpOperationEvent);
    }
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpByteEvent);
    if (mpPBI)
        mpPBI->RemoveDevice(this);
    mpPBI = nullptr;
    if (mpMemory) {
        mpMemory->DeleteLayerPtr(&mpRegisterLayer);
        mpMemory->DeleteLayerPtr(&mpFirmwareLayer);
    }
    mpMemory = nullptr;
    mpScheduler = nullptr;
    mpSlowScheduler = nullptr;
}

// Head position, output register and weak-data state are reset here but survive a warm reset.
void QV1450XLDiskDevice::ColdReset() {
    mHeadTrack = 0;
    mOutput = 0;
    mWeakState = g_QVRandomizationSeeds[kWeakSeedSlot];
    if (mpFull)
        mpFull->ColdReset();
    ResetCommon();
}

void QV1450XLDiskDevice::WarmReset() {
    if (mpFull)
        mpFull->WarmReset();
    ResetCommon();
}

void QV1450XLDiskDevice::ResetCommon() {
    mDriveStatus = 0;
    mControllerStatus = 0xFF;
    // The simulated controller stays in kPhaseReset until this event fires. A write in that time
    // only sets the busy flag, and the event then starts reception if the attention line is
    // asserted.
    if (mpSlowScheduler && !mpFull) {
        mpSlowScheduler->UnsetEvent(mpReceiveTimeoutEvent);
        mpSlowScheduler->SetEvent(kResetDelay, this, kEventOperation, mpOperationEvent);
    }
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpByteEvent);
    mbBusy = false;
    // Until the first read command after a reset, a frame is accepted without the attention line.
    mbAttnBypass = true;
    mPhase = kPhaseReset;
}

// ---- firmware and memory ---------------------------------------------------------------------

void QV1450XLDiskDevice::InitFirmware(QVFirmwareManager* firmware) {
    mpFirmwareManager = firmware;
    ReloadFirmware();
}

bool QV1450XLDiskDevice::ReloadFirmware() {
    bool changed =
        QVLoadPBIHandlerFirmware(mpFirmwareManager, "1450xldiskhandler", mFirmware, kFirmwareSize, mFirmwareStatus);
    // The compound assignment evaluates its right side even when the handler has already changed,
    // so the controller firmware is reloaded every time.
    if (mpFull)
        changed |= mpFull->ReloadFirmware(mpFirmwareManager);
    return changed;
}

QVDeviceFirmwareStatus QV1450XLDiskDevice::GetFirmwareStatus() const {
    // Reports the worse state of the two images: a missing one outranks an invalid one. With an
    // invalid controller image and a missing handler, the answer is Missing.
    if (mpFull) {
        const QVDeviceFirmwareStatus controller = mpFull->GetFirmwareStatus();
        if (controller == kQVDeviceFirmwareStatus_Missing)
            return controller;
        if (controller == kQVDeviceFirmwareStatus_Invalid && mFirmwareStatus != kQVDeviceFirmwareStatus_Missing)
            return controller;
    }
    return mFirmwareStatus;
}

void QV1450XLDiskDevice::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    if (!mpMemory)
        return;
    // Eight pages of 256 bytes from $D800 match kFirmwareSize exactly, so the three numbers must
    // change together.
    mpFirmwareLayer = mpMemory->CreateLayer(kControllerLayerPriority, mFirmware, 0xD8, 0x08, true);
    mpMemory->SetLayerName(mpFirmwareLayer, "1450XLD Disk Controller Firmware");
    QVMemoryHandlerTable regs;
    // The register layer covers the whole page $D1 although the handlers decode just $D110-$D117.
    // For other addresses they return -1 or false, which leaves the access to whatever else is
    // mapped there.
    regs.mbPassReads = regs.mbPassAnticReads = regs.mbPassWrites = true;
    regs.mpThis = this;
    regs.BindDebugReadHandler<&QV1450XLDiskDevice::OnDebugRead>();
    regs.BindReadHandler<&QV1450XLDiskDevice::OnRead>();
    regs.BindWriteHandler<&QV1450XLDiskDevice::OnWrite>();
    mpRegisterLayer = mpMemory->CreateLayer(kControllerLayerPriority, regs, 0xD1, 0x01);
    mpMemory->SetLayerName(mpRegisterLayer, "1450XLD Disk Controller");
}

bool QV1450XLDiskDevice::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD110;
    end = 0xD11F;
    return true;
}

// ---- the bus ---------------------------------------------------------------------------------

void QV1450XLDiskDevice::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = 0x01;
    // No interrupt is raised; the host polls the busy bit given by ReadPBIStatus.
    info.mbHasIrq = false;
}

void QV1450XLDiskDevice::SelectPBIDevice(bool enable) {
    mbSelected = enable;
    if (mpMemory) {
        mpMemory->EnableLayer(mpFirmwareLayer, enable);
        mpMemory->EnableLayer(mpRegisterLayer, enable);
    }
}

// Replaces bit 0 alone and keeps the other devices' bits: a bus value of $FF reads as $FE when
// idle and $FF when busy. While busy, the full emulation is brought up to the present first, as it
// may have taken the byte by now.
uint8 QV1450XLDiskDevice::ReadPBIStatus(uint8 busValue, bool) {
    if (mpFull && mbBusy)
        mpFull->Sync();
    return (uint8)((busValue & 0xFE) | (mbBusy ? 1 : 0));
}

sint32 QV1450XLDiskDevice::OnDebugRead(uint32 address) {
    // The mask drops the page and the low two bits, so $D114-$D117 all match: $16 & $FC = $14.
    // Unlike OnRead it neither syncs nor logs, so a debugger's view does not move the emulation.
    return (address & 0xFC) == 0x14 ? (sint32)mOutput : -1;
}

sint32 QV1450XLDiskDevice::OnRead(uint32 address) {
    if ((address & 0xFC) != 0x14)
        return -1;
    if (mpFull)
        mpFull->Sync();
    if (g_QVLC1450XLDiskIO.mbEnabled)
        g_QVLC1450XLDiskIO("Read from controller: $%02X\n", mOutput);
    return mOutput;
}

bool QV1450XLDiskDevice::OnWrite(uint32 address, uint8 value) {
    if ((address & 0xFC) != 0x10)
        return false;
    if (mpFull) {
        // The board must run up to the present before the byte is latched, or it would see the
        // byte earlier than the host wrote it.
        mpFull->Sync();
        mpFull->OnHostWrite(value);
        return false;
    }
    // Set before the phase is examined; each case either clears it at once or leaves it for a
    // later event, which is what makes the host wait.
    mbBusy = true;
    if (g_QVLC1450XLDiskIO.mbEnabled)
        g_QVLC1450XLDiskIO("Write to controller: $%02X (phase %d)\n", value, mPhase);
    const uint64 elapsed = Now() - mLastTransferTime;
    switch (mPhase) {
        // The first byte of a frame. Zero is not stored, here or as a leading byte in
        // kPhaseCommand, so a frame begins at its first nonzero byte. If attention is required but
        // absent, the byte is dropped, busy stays set, and SetDiskAttn later starts reception at
        // index 0.
        case kPhaseIdle:
            mTransferIndex = 0;
            if (mpSlowScheduler)
                mpSlowScheduler->SetEvent(kReceiveTimeout, this, kEventReceiveTimeout, mpReceiveTimeoutEvent);
            if (mbDiskAttn || mbAttnBypass) {
                mbBusy = false;
                mPhase = kPhaseCommand;
                if (value)
                    mFrame[mTransferIndex++] = value;
            } else {
                mPhase = kPhaseWaitAttn;
            }
            break;
        case kPhaseCommand:
            if (value || mTransferIndex)
                mFrame[mTransferIndex++] = value;
            // ProcessFrame leaves kPhaseCommand on every path, so the index cannot run past the
            // five bytes of mFrame. Until then each byte restarts the receive timeout.
            if (mTransferIndex >= 5) {
                ProcessFrame();
            } else {
                mbBusy = false;
                if (mpSlowScheduler)
                    mpSlowScheduler->SetEvent(kReceiveTimeout, this, kEventReceiveTimeout, mpReceiveTimeoutEvent);
            }
            break;
        case kPhaseWriteData:
            // A pending byte event means the previous byte is still being taken, so a further
            // write is ignored. The index advances in the event, not here. Bytes are at least 103
            // cycles apart: a write 20 cycles after the last event waits 83, and one after 50
            // cycles waits the minimum of 60.
            if (!mpByteEvent && mpScheduler) {
                mBuffer[mTransferIndex] = value;
                mpScheduler->SetEvent(elapsed < 43 ? (uint32)(103 - elapsed) : 60, this, kEventByteTransfer,
                                      mpByteEvent);
            }
            break;
        // This write follows the 129th byte and requests the acknowledgement. Busy stays set while
        // the sector is written, so SendResult answers directly with 'C' or 'E'.
        case kPhaseWriteGood:
            mOutput = 'A';
            StartWrite();
            break;
        case kPhaseWriteBad:
            mOutput = 'N';
            EndCommand();
            break;
        case kPhaseResultGood:
        case kPhaseResultBad:
        case kPhaseResultData:
            // The value written is ignored; the write only asks for the next reply byte. The pace
            // is at least 102 cycles per byte, with a minimum wait of 40.
            if (!mpByteEvent && mpScheduler)
                mpScheduler->SetEvent(elapsed < 62 ? (uint32)(102 - elapsed) : 40, this, kEventByteTransfer,
                                      mpByteEvent);
            break;
        // Busy stays set in these phases, and the event or attention change that ends the phase
        // releases the host.
        default:  // reset delay, waiting for attention, operation running
            break;
    }
    return false;
}

void QV1450XLDiskDevice::SetDiskAttn(bool asserted) {
    if (asserted == mbDiskAttn)
        return;
    // The board runs up to the present with the old level before the line changes, so it sees the
    // edge at the right time.
    if (mpFull && mpFull->IsInitialized())
        mpFull->Sync();
    mbDiskAttn = asserted;
    if (g_QVLC1450XLDiskIO.mbEnabled)
        g_QVLC1450XLDiskIO <<= asserted ? "Begin attention\n" : "End attention\n";
    if (mpFull)
        return;
    if (asserted && mPhase == kPhaseWaitAttn && mbBusy)
        StartReception();
}

// ---- protocol --------------------------------------------------------------------------------

uint64 QV1450XLDiskDevice::Now() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

// Asked anew at each use, so a change of timing mode takes effect in the middle of a format.
// Without a disk interface the answer is false.
bool QV1450XLDiskDevice::Accurate() const { return mpDisk && mpDisk->IsAccurateSectorTimingEnabled(); }

bool QV1450XLDiskDevice::DriveSounds() const { return mpDisk && mpDisk->AreDriveSoundsEnabled(); }

void QV1450XLDiskDevice::StartReception() {
    mPhase = kPhaseCommand;
    mbBusy = false;
    mTransferIndex = 0;
    if (mpSlowScheduler)
        mpSlowScheduler->SetEvent(kReceiveTimeout, this, kEventReceiveTimeout, mpReceiveTimeoutEvent);
}

// mOutput is left alone, so the host can still read the last byte after the command has ended.
void QV1450XLDiskDevice::EndCommand() {
    if (mpDisk)
        mpDisk->SetShowActivity(false, 0, 0);
    mbBusy = false;
    mPhase = kPhaseIdle;
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpOperationEvent);
}

void QV1450XLDiskDevice::ProcessFrame() {
    mbBusy = false;
    mPhase = kPhaseIdle;
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpReceiveTimeoutEvent);
    // For a read of sector 1 the frame is $31 $52 $01 $00 and the checksum $84. A mismatch sets
    // status bit 0 and ends the command without changing the output register.
    const bool good = Checksum(mFrame, 4) == mFrame[4];
    g_QVLC1450XLDisk("Received command: $%02X %02X %02X %02X %02X%s\n", mFrame[0], mFrame[1], mFrame[2], mFrame[3],
                     mFrame[4], good ? "" : " (checksum bad)");
    if (!good) {
        mDriveStatus |= 0x01;
        EndCommand();
        return;
    }
    if (mFrame[0] != kDeviceD1 && mFrame[0] != kDeviceD2) {
        mFrame[1] = 0;
        mPhase = kPhaseOperation;
        mPending = Pending::kResult;
        ScheduleOperationLines(1);
        // The operation event of a frame for another device ends the command without a reply.
        mPendingLength = ~0u;
        return;
    }
    mFormatPass = 0;
    switch (mFrame[1]) {
        case 0x21:
        case 0x22:
            mOutput = 'A';
            mbBusy = false;
            StartFormat();
            break;
        // Both write commands take the same path. No disk access happens yet: 128 data bytes and
        // their checksum must arrive first.
        case 0x50:
        case 0x57:
            mOutput = 'A';
            mbBusy = false;
            mTransferIndex = 0;
            mPhase = kPhaseWriteData;
            break;
        case 0x52:
            mOutput = 'A';
            mbBusy = false;
            // From the first read on, a new frame has to wait for the attention line, until the
            // next reset.
            mbAttnBypass = false;
            StartRead();
            break;
        case 0x53: {
            mOutput = 'A';
            mbBusy = false;
            // Copied before the error bits are cleared, here and in SendResult, so the host sees
            // each error once.
            mBuffer[0] = mDriveStatus;
            // Bit 7 is replaced by the presence of a disk: $FF without an image is sent as $7F.
            mBuffer[1] = (uint8)((mControllerStatus & 0x7F) | (mpDisk && mpDisk->GetDiskImage() ? 0x80 : 0));
            mBuffer[2] = 0xE0;
            mBuffer[3] = 0x00;
            mDriveStatus &= ~0x07;
            SendResult(true, 4);
            break;
        }
        default:
            mDriveStatus |= 0x01;
            mOutput = 'N';
            EndCommand();
            break;
    }
}

void QV1450XLDiskDevice::SendResult(bool success, uint32 dataLength) {
    mTransferIndex = 0;
    // The checksum counts as one more byte, so 128 data bytes make 129, exactly the size of
    // mBuffer. A length of 0 means that the status byte is the whole reply. Data follows an 'E'
    // just as it follows a 'C'.
    mTransferLength = dataLength ? dataLength + 1 : 0;
    if (dataLength)
        mBuffer[dataLength] = Checksum(mBuffer, dataLength);
    mPhase = success ? kPhaseResultGood : kPhaseResultBad;
    if (success)
        mDriveStatus &= ~0x07;
    else
        mDriveStatus |= 0x04;
    // The host wrote while the operation was running and is waiting, so the status byte is
    // delivered now. Otherwise the result phase holds it until the next write.
    if (mbBusy) {
        mOutput = success ? 'C' : 'E';
        mbBusy = false;
        if (mTransferLength)
            mPhase = kPhaseResultData;
        else
            EndCommand();
    }
}

void QV1450XLDiskDevice::ScheduleOperationLines(uint32 lines) {
    mPhase = kPhaseOperation;
    if (mpSlowScheduler)
        mpSlowScheduler->SetEvent(lines, this, kEventOperation, mpOperationEvent);
}

// The outcome is already known here; it is kept in mbSuccess and mPendingLength and revealed when
// the delay has passed.
void QV1450XLDiskDevice::ScheduleResult(uint32 cycles, bool success, uint32 dataLength) {
    mPending = Pending::kResult;
    mbSuccess = success;
    mPendingLength = dataLength;
    ScheduleOperationLines(CyclesToLines(cycles));
}

void QV1450XLDiskDevice::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventReceiveTimeout:
            mpReceiveTimeoutEvent = nullptr;
            // Clearing busy as well releases a host whose first byte was waiting for an attention
            // signal that never came.
            if (mPhase == kPhaseWaitAttn || mPhase == kPhaseCommand) {
                mPhase = kPhaseIdle;
                mbBusy = false;
                g_QVLC1450XLDisk <<= "Receive timeout expired\n";
            }
            break;
        case kEventMotorOff:
            // This pointer doubles as the motor state in IsMotorRunning, so it must be null before
            // the indication is updated.
            mpMotorOffEvent = nullptr;
            mDriveStatus &= ~0x10;
            UpdateMotorIndication();
            break;
        case kEventOperation:
            mpOperationEvent = nullptr;
            if (mPhase == kPhaseReset) {
                mPhase = kPhaseIdle;
                if (mbDiskAttn && mbBusy)
                    StartReception();
            } else if (mPhase == kPhaseOperation) {
                // RunFormatPass schedules this same event again for each further track, until it
                // calls SendResult.
                if (mPending == Pending::kFormat)
                    RunFormatPass();
                else if (mPendingLength == ~0u)
                    EndCommand();
                else
                    SendResult(mbSuccess, mPendingLength);
            }
            break;
        case kEventDiskChange:
            if (mpFull)
                mpFull->OnDiskChangeEvent();
            break;
        case kEventByteTransfer:
            // OnWrite takes a non-null pointer to mean that a byte is in flight, so without this
            // reset no further byte would be accepted.
            mpByteEvent = nullptr;
            mLastTransferTime = Now();
            mbBusy = false;
            switch (mPhase) {
                case kPhaseWriteData:
                    // The index reaches 129 after the checksum in mBuffer[128] has been stored,
                    // and the phase change stops further writes to the buffer.
                    if (++mTransferIndex >= 129)
                        mPhase = Checksum(mBuffer, 128) == mBuffer[128] ? kPhaseWriteGood : kPhaseWriteBad;
                    break;
                case kPhaseResultGood:
                case kPhaseResultBad:
                    mOutput = mPhase == kPhaseResultGood ? 'C' : 'E';
                    if (mTransferLength)
                        mPhase = kPhaseResultData;
                    else
                        EndCommand();
                    break;
                case kPhaseResultData:
                    mOutput = mBuffer[mTransferIndex++];
                    // A status reply has five bytes here, four of data and the checksum, after the
                    // one that carried 'C'.
                    if (mTransferIndex >= mTransferLength)
                        EndCommand();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// ---- the drive -------------------------------------------------------------------------------

bool QV1450XLDiskDevice::IsMotorRunning() const {
    return mpFull ? mpFull->IsMotorRunning() : mpMotorOffEvent != nullptr;
}

void QV1450XLDiskDevice::OnDiskChanged(bool newDisk) {
    // The simulated controller needs no notice, because it asks the disk interface for the image
    // at each command.
    if (mpFull)
        mpFull->OnDiskChanged(newDisk);
}

void QV1450XLDiskDevice::OnTimingModeChanged() {
    if (mpFull)
        mpFull->SetAccurateTimingEnabled(Accurate());
}

void QV1450XLDiskDevice::UpdateMotorIndication() {
    const bool running = IsMotorRunning();
    if (mpDisk)
        mpDisk->SetShowMotorActive(running);
    mAudioPlayer.SetRotationSoundEnabled(running && DriveSounds());
}

uint32 QV1450XLDiskDevice::MotorOn() {
    // Sampled before the event is set, since a pending motor-off event is itself what counts as
    // running. Each command postpones the stop, and the spin-up time is charged only when the
    // motor was off.
    const bool running = IsMotorRunning();
    if (mpSlowScheduler)
        mpSlowScheduler->SetEvent(kMotorOffDelay, this, kEventMotorOff, mpMotorOffEvent);
    if (running)
        return 0;
    UpdateMotorIndication();
    mMotorOnTime = Now();
    mDriveStatus |= 0x10;
    return kSpinUpCycles;
}

// The n-th step clicks at volume cos(n pi) x 0.7 + 0.3: the stepper's alternate phases.
void QV1450XLDiskDevice::PlaySteps(uint32 start, uint32 steps) {
    if (!DriveSounds())
        return;
    // The cosine is 1 for even n and -1 for odd n, so the volumes alternate between 1.0 and -0.4.
    for (uint32 n = 0; n < steps; ++n)
        mAudioPlayer.PlayStepSound(QVDiskDriveAudioPlayer::kSampleStep, (float)(cos(n * M_PI) * 0.7 + 0.3),
                                   start + n * kStepCycles);
}

uint32 QV1450XLDiskDevice::Seek(uint32 delay, uint32 track) {
    // Besides saving time, this guarantees at least one step below, where charged - 1 would
    // otherwise wrap around.
    if (mHeadTrack == track)
        return delay;
    const uint32 steps = track > mHeadTrack ? track - mHeadTrack : mHeadTrack - track;
    PlaySteps(delay, steps);
    // Without accurate timing at most 5 steps are charged, though all of them are heard. From
    // track 0 to 10 the accurate cost is 9 x 5369 + 309630 = 357951 cycles, the short one 4 x 5369
    // + 309630 = 331106; the last step is covered by the settle time.
    const uint32 charged = Accurate() ? steps : (steps < 5 ? steps : 5);
    mHeadTrack = track;
    return delay + kStepCycles * (charged - 1) + kSettleCycles;
}

bool QV1450XLDiskDevice::LocateSector(uint32& delay, bool forWrite, uint32& physical, float& distance) {
    // Callers must have checked that both the disk interface and its image exist.
    IQVDiskImage& image = *mpDisk->GetDiskImage();
    const QVDiskGeometryInfo geometry = image.GetGeometry();
    // The number has 11 bits: $D0 and $02 give 208 + 512 = 720, which at 18 sectors per track lies
    // on track 39. Sector 0 is placed on track 0 to avoid wrapping below zero and is then reported
    // missing.
    const uint32 sector = mFrame[2] + 256u * (mFrame[3] & 7);
    const uint32 perTrack = geometry.mSectorsPerTrack ? geometry.mSectorsPerTrack : 18;
    const uint32 track = sector ? (sector - 1) / perTrack : 0;
    mpDisk->SetShowActivity(true, sector, 0);
    delay = Seek(delay, track);
    if (geometry.mbMFM)
        mDriveStatus |= 0x20;
    else
        mDriveStatus &= ~0x20;

    bool found = false;
    if (sector && sector <= image.GetVirtualSectorCount()) {
        QVDiskVirtualSectorInfo vsi;
        image.GetVirtualSectorInfo(sector - 1, vsi);
        // The angle is counted from the moment the motor started, and in accurate mode it is taken
        // at the end of the seek.
        const uint64 t = Now() + (Accurate() ? delay : 0) - mMotorOnTime;
        const float head = (float)(t % kRevolution) / (float)kRevolution;
        // Copies with both $18 bits clear are passed over while the best status has either bit
        // set. Starting a write at $18 therefore excludes them from the beginning, while a read
        // can still take one that comes first.
        uint8 bestStatus = forWrite ? 0x18 : 0x00;
        float best = 10.0f;
        for (uint32 i = 0; i < vsi.mNumPhysSectors; ++i) {
            QVDiskPhysicalSectorInfo psi;
            image.GetPhysicalSectorInfo(vsi.mStartPhysSector + i, psi);
            if (!(psi.mFDCStatus & 0x18) && (bestStatus & 0x18))
                continue;
            float d = psi.mRotPos - head;
            // Wraps the distance into one turn ahead of the head: a sector at 0.1 with the head at
            // 0.9 gives -0.8, which becomes 0.2.
            d -= floorf(d);
            if (d < best) {
                best = d;
                bestStatus = psi.mFDCStatus;
                physical = vsi.mStartPhysSector + i;
                found = true;
            }
        }
        distance = best;
    }
    if (!found) {
        mControllerStatus = 0xEF;
        // Accurate timing adds the five revolutions to the seek; otherwise a fixed time replaces
        // the whole delay.
        delay = Accurate() ? delay + kMissingAccurate : kMissing;
    }
    return found;
}

void QV1450XLDiskDevice::StartRead() {
    uint32 delay = MotorOn();
    mbSuccess = false;
    if (!mpDisk || !mpDisk->GetDiskImage()) {
        mControllerStatus = 0x7F;
        // A failed read still announces 128 bytes, so the transfer has the same length as a good
        // one.
        ScheduleResult(delay, false, 128);
        return;
    }
    uint32 physical = 0;
    float distance = 0;
    const bool mfm = mpDisk->GetDiskImage()->GetGeometry().mbMFM;
    if (LocateSector(delay, false, physical, distance)) {
        IQVDiskImage& image = *mpDisk->GetDiskImage();
        QVDiskPhysicalSectorInfo psi;
        image.GetPhysicalSectorInfo(physical, psi);
        memset(mBuffer, 0, kSectorSize);
        image.ReadPhysicalSector(physical, mBuffer, kSectorSize);
        // A negative offset means no weak data. With offset 100 the last 28 bytes are scrambled,
        // and because the generator's state carries over, repeated reads can differ.
        if (psi.mWeakDataOffset >= 0 && psi.mWeakDataOffset < (sint16)kSectorSize) {
            for (uint32 i = (uint32)psi.mWeakDataOffset; i < kSectorSize; ++i)
                mBuffer[i] ^= WeakByte(mWeakState);
        }
        // Accurate mode adds the wait for the sector, 93217 cycles for a quarter turn. Otherwise
        // spin-up and seek are dropped and the sector body alone is charged.
        delay = (Accurate() ? delay + (uint32)lroundf(distance * kRevolution) : 0) + (mfm ? kSectorMFM : kSectorFM);
        mControllerStatus = psi.mFDCStatus;
        mbSuccess = psi.mFDCStatus == 0xFF;
    }
    ScheduleResult(delay, mbSuccess, 128);
}

void QV1450XLDiskDevice::StartWrite() {
    uint32 delay = MotorOn();
    mbSuccess = false;
    mDriveStatus &= ~0x07;
    if (!mpDisk || !mpDisk->GetDiskImage()) {
        mControllerStatus = 0x7F;
        ScheduleResult(delay, false, 0);
        return;
    }
    // Tested before LocateSector, so a protected disk causes no head movement.
    if (!mpDisk->IsDiskWritable()) {
        mDriveStatus |= 0x08;
        mControllerStatus = 0xF7;
        ScheduleResult(delay, false, 0);
        return;
    }
    uint32 physical = 0;
    float distance = 0;
    const bool mfm = mpDisk->GetDiskImage()->GetGeometry().mbMFM;
    if (LocateSector(delay, true, physical, distance)) {
        IQVDiskImage& image = *mpDisk->GetDiskImage();
        QVDiskPhysicalSectorInfo psi;
        image.GetPhysicalSectorInfo(physical, psi);
        image.WritePhysicalSector(physical, mBuffer, kSectorSize, 0xFF);
        mpDisk->OnDiskModified();
        mControllerStatus = psi.mFDCStatus;
        mbSuccess = true;
        // A write costs one full revolution more than a read, with or without accurate timing.
        delay = (Accurate() ? delay + (uint32)lroundf(distance * kRevolution) + kRevolution : kRevolution) +
                (mfm ? kSectorMFM : kSectorFM);
    }
    ScheduleResult(delay, mbSuccess, 0);
}

void QV1450XLDiskDevice::StartFormat() {
    uint32 delay = MotorOn();
    delay = Seek(delay, 0);
    mPending = Pending::kFormat;
    // Missing and write-protected disks are not checked here; the first pass does that when the
    // event fires.
    mFormatPass = 0;
    ScheduleOperationLines(Accurate() ? CyclesToLines(delay) : 1);
}

void QV1450XLDiskDevice::RunFormatPass() {
    const bool accurate = Accurate();
    // Pass 0 steps through the tracks, pass 1 goes over them again, and pass 2 sends the result.
    // With accurate timing the first two run once per track, 40 times each; otherwise once each.
    switch (mFormatPass) {
        case 0: {
            const bool mounted = mpDisk && mpDisk->GetDiskImage();
            // Checked again for every track, so a disk removed during this pass makes the format
            // fail.
            if (!mounted || !mpDisk->IsDiskWritable()) {
                mDriveStatus |= mounted ? 0x0C : 0x04;
                mControllerStatus = mounted ? 0xF7 : 0x7F;
                memset(mBuffer, 0, kSectorSize);
                SendResult(false, kSectorSize);
                return;
            }
            mpDisk->SetShowActivity(true, mHeadTrack, 0);
            // The whole image is formatted in one go at track 0, where StartFormat has put the
            // head; later tracks only take time. The sizes are 40 x 18 = 720 and 40 x 26 = 1040
            // sectors.
            if (mHeadTrack == 0)
                mpDisk->FormatDisk(mFrame[1] == 0x21 ? 720 : 1040, 3, kSectorSize);
            if (accurate && mHeadTrack < 39) {
                ScheduleOperationLines(CyclesToLines(Seek(kRevolution, mHeadTrack + 1)));
            } else {
                ScheduleOperationLines(CyclesToLines(Seek(kRevolution, 0)));
                mFormatPass = 1;
            }
            break;
        }
        case 1:
            if (mpDisk)
                mpDisk->SetShowActivity(true, mHeadTrack, 0);
            if (accurate && mHeadTrack < 39) {
                ScheduleOperationLines(CyclesToLines(Seek(2 * kRevolution, mHeadTrack + 1)));
                break;
            }
            if (mHeadTrack) {
                // Saved before the head is set to 0, as both the sound and the time depend on it.
                // From track 39 the return takes 740369 + 39 x 5369 + 309687 = 1259447 cycles, or
                // 11047 lines; this division rounds down, unlike CyclesToLines.
                const uint32 steps = mHeadTrack;
                PlaySteps(kReturnStart, steps);
                mHeadTrack = 0;
                const uint32 lines = (kReturnStart + steps * kStepCycles + kReturnSettle) / 114;
                ScheduleOperationLines(lines ? lines : 1);
            } else {
                ScheduleOperationLines(kVerifyIdleLines);
            }
            mFormatPass = 2;
            break;
        default:
            memset(mBuffer, 0xFF, kSectorSize);
            mDriveStatus &= ~0x07;
            SendResult(true, kSectorSize);
            break;
    }
}

bool QV1450XLDiskDevice::IsImageSupported(const IQVDiskImage& image) const {
    const QVDiskGeometryInfo g = image.GetGeometry();
    if (g.mbHighDensity || g.mTrackCount > 40)
        return false;
    // Here 256-byte sectors need 18 per track, while other sizes pass with any number of sectors
    // or sides. The plain controller requires one side and 128-byte sectors.
    if (mbTONG)
        return g.mSectorSize != 256 || g.mSectorsPerTrack == 18;
    return g.mSideCount == 1 && g.mSectorSize == 128 && (g.mSectorsPerTrack == 18 || g.mSectorsPerTrack == 26);
}

namespace qv1450xld {

bool Create(bool full, bool tong, IQVDevice** device) {
    auto* dev = new QV1450XLDiskDevice(full, tong);
    // The caller receives the device with one reference already counted and has to release it.
    dev->AddRef();
    *device = dev;
    return true;
}

}  // namespace qv1450xld

// The property set is ignored by all three factories; the function chosen alone decides the
// variant.
bool QVCreateDevice1450XLDisk(const QVPropertySet&, IQVDevice** device) { return Create(false, false, device); }
bool QVCreateDevice1450XLDiskFull(const QVPropertySet&, IQVDevice** device) { return Create(true, false, device); }
bool QVCreateDevice1450XLTongDiskFull(const QVPropertySet&, IQVDevice** device) { return Create(true, true, device); }
