// The drive's lifecycle, how a command frame becomes an active command, the loop that runs the
// command's state machine between fences, and the reply primitives with their rates and delays.
#include <sio/diskdrive/diskemulator.h>

#include <chips/audio/audiooutput.h>
#include <core/siocommand.h>
#include <media/disk/diskimage.h>

#include <algorithm>
#include <cstring>

QVLogChannel g_QVLCDisk(false, 0, "DISK", "Disk activity");
QVLogChannel g_QVLCDiskCmd(false, 0, "DISKCMD", "Disk commands");
QVLogChannel g_QVLCDiskXfer(false, 0, "DISKXFR", "Disk data transfer");

namespace diskemulator {

// Happy drives always send their $70/$72/$77 transfers at this rate.
constexpr uint32 kHappyHighSpeedCyclesPerBit = 47;
// 564 is 12 x 47, so each byte takes twelve bit times: the ten bits of a serial byte and two more.
constexpr uint32 kHappyHighSpeedCyclesPerByte = 564;

// Commands that some drive models know; an unsupported one of these is logged as a profile limit.
bool IsProfileLimitedCommand(uint8 command) {
    // Affects only the log text in ProcessUnsupportedCommand; the NAK is the same either way.
    switch (command) {
        case 0x21: case 0x22: case 0x28: case 0x29: case 0x2D: case 0x3F: case 0x48: case 0x4E:
        case 0x4F: case 0x51: case 0x54: case 0x58: case 0x66: case 0x70: case 0x72: case 0x77:
            return true;
        default:
            return false;
    }
}

// The active letter of a command byte; 0 for an unknown command.
uint8 MapCommandLetter(uint8 command) {
    // Forms with and without bit 7 share a letter ($52 and $D2 both give R), as
    // OnSerialBeginCommand treats bit 7 as a rate choice. $70, $72 and $77 get lower-case letters:
    // they run the same handlers as P, R and W, but the letter selects the Happy rate.
    switch (command) {
        case 0x21: case 0x22: case 0x66: case 0xA1: case 0xA2: case 0xA3: case 0xE6: return '!';
        case 0x28: return '(';
        case 0x29: return ')';
        case 0x2D: return '-';
        case 0x3F: return '?';
        case 0x48: return 'H';
        case 0x4E: case 0xCE: return 'N';
        case 0x4F: case 0xCF: return 'O';
        case 0x50: case 0xD0: return 'P';
        case 0x70: return 'p';
        case 0x51: return 'Q';
        case 0x52: case 0xD2: return 'R';
        case 0x72: return 'r';
        case 0x53: case 0xD3: return 'S';
        case 0x54: return 'T';
        case 0x57: case 0xD7: return 'W';
        case 0x77: return 'w';
        case 0x58: return 'X';
        default: return 0;
    }
}

}  // namespace diskemulator

// The generic profile keeps mpProfile valid until Init. The buffers get their full size once,
// here; Send, BeginReceive and OnSerialReceiveComplete clamp their lengths to it.
QVDiskEmulator::QVDiskEmulator() : mpProfile(&QVGetDiskProfile(kQVDiskEmulationMode_Generic)) {
    mSendBuffer.resize(kBufferSize, 0);
    mReceiveBuffer.resize(kBufferSize, 0);
    mHappyRAM.resize(kHappyRAMSize, 0);
}

// Shutdown takes the drive off the slot's client list, which would otherwise keep a pointer to a
// destroyed object.
QVDiskEmulator::~QVDiskEmulator() { Shutdown(); }

// Must come before Init, which registers on the serial bus only if the manager is already set.
void QVDiskEmulator::InitSIO(IQVDeviceSIOManager* manager) { mpSIOManager = manager; }

void QVDiskEmulator::Init(uint32 unit, QVDiskInterface* disk, QVScheduler* fast, QVScheduler* slow,
                          IQVSyncAudioSamplePlayer* samplePlayer) {
    mpDiskInterface = disk;
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
    mpSamplePlayer = samplePlayer;
    if (disk)
        disk->AddClient(this);
    if (samplePlayer) {
        QVAudioGroupDesc spindle;
        spindle.mbSupersede = false;
        mpSpindleGroup = samplePlayer->CreateGroup(spindle);
        QVAudioGroupDesc step;
        step.mbSupersede = true;
        mpStepGroup = samplePlayer->CreateGroup(step);
    }
    mLastRotationUpdate = Now();
    mUnit = unit;
    // Registration precedes ComputeSupportedProfile, which passes the timeouts and command checks
    // on only when mpSIO exists.
    if (mpSIOManager)
        mpSIO = mpSIOManager->AddDevice(this);
    // Forget the profile so that the new interface is configured from it.
    mpProfile = nullptr;
    ComputeSupportedProfile();
    Reset();
    OnDiskChanged(false);
    if (disk) {
        OnWriteModeChanged();
        mbAccurateSectorTiming = disk->IsAccurateSectorTimingEnabled();
        mbDriveSounds = disk->AreDriveSoundsEnabled();
    }
    if (!mbDriveSounds && mpSpindleGroup)
        mpSpindleGroup->StopAllSounds();
}

void QVDiskEmulator::Shutdown() {
    // A pending motor-off event would otherwise fire into a drive that has been shut down.
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpMotorOffEvent);
    mpSIO = nullptr;
    mpSIOManager = nullptr;
    if (mpDiskInterface) {
        mpDiskInterface->RemoveClient(this);
        mpDiskInterface = nullptr;
    }
    mpSpindleGroup = nullptr;
    mpStepGroup = nullptr;
    mpSamplePlayer = nullptr;
    mpRotationTracer = nullptr;
    mpCommandTrace = nullptr;
}

void QVDiskEmulator::SetEnabled(bool enable) {
    if (mbEnabled == enable)
        return;
    if (!enable)
        Reset();
    mbEnabled = enable;
}

void QVDiskEmulator::SetEmulationMode(QVDiskEmulationMode mode) {
    if (mode >= kQVDiskEmulationModeCount || mode == mEmulationMode)
        return;
    mEmulationMode = mode;
    ComputeSupportedProfile();
}

// Leaves the serial queue alone. A state fence that still arrives finds no active letter, so
// ProcessCommand does nothing.
void QVDiskEmulator::AbortCommand() {
    mActiveCommand = 0;
    mbCommandActive = false;
}

void QVDiskEmulator::ComputeSupportedProfile() {
    const QVDiskProfile* profile = &QVGetDiskProfile(mEmulationMode);
    if (profile == mpProfile)
        return;
    mpProfile = profile;
    if (mpSIO) {
        mpSIO->SetCommandDeassertCheckEnabled(profile->mbCommandDeassertCheck);
        mpSIO->SetCommandTruncationEnabled(profile->mbCommandInterruption);
        // A profile timeout of 0 becomes the largest 64-bit value, in effect no timeout, rather
        // than one that expires at once.
        mpSIO->SetReceiveByteTimeout(profile->mReceiveByteTimeout ? profile->mReceiveByteTimeout : ~(uint64)0);
        mpSIO->SetReceiveFrameTimeout(profile->mReceiveFrameTimeout ? profile->mReceiveFrameTimeout : ~(uint64)0);
    }
    if (mpFastScheduler) {
        UpdateRotationalCounter();
        // Keeps the position below one revolution under the new profile: with a revolution of 200,
        // position 250 becomes 50.
        if (mRotationalPosition >= Revolution())
            SetRotationalPosition(mRotationalPosition % Revolution());
    }
}

void QVDiskEmulator::DetectDensity() {
    ReadGeometry();
    ComputePERCOMBlockFromGeometry();
}

// ---- commands ------------------------------------------------------------------------------

QVSIOCommandReply QVDiskEmulator::OnSerialAccelCommand(const QVDeviceSIORequest& request) {
    // Accelerated requests run the same state machine; FoldAccelSkew later accounts for the
    // transfer time they skipped.
    return OnSerialBeginCommand(request);
}

QVSIOCommandReply QVDiskEmulator::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    // Unit 0 answers device $31, unit 1 answers $32 and so on. After Shutdown mpSIO is null, so
    // commands are declined.
    if (!mbEnabled || cmd.mDevice != 0x31 + mUnit || !mpSIO)
        return QVSIOCommandReply::Declined;

    if (!cmd.mbStandardRate) {
        const QVDiskProfile& p = *mpProfile;
        // Both ends of the profile's rate window are accepted. Outside it the drive stays silent
        // instead of sending a NAK.
        if (!p.mbSupportsCmdFrameHighSpeed || cmd.mCyclesPerBit < p.mHighSpeedCmdFrameRateLo ||
            cmd.mCyclesPerBit > p.mHighSpeedCmdFrameRateHi) {
            g_QVLCDiskCmd("Rejecting command sent at wrong rate (cycles per bit = %d, expected [%d,%d])\n",
                          (int)cmd.mCyclesPerBit, (int)p.mHighSpeedCmdFrameRateLo, (int)p.mHighSpeedCmdFrameRateHi);
            return QVSIOCommandReply::Declined;
        }
    }

    if (mpDiskInterface)
        mpDiskInterface->SetShowActivity(true, mLastSectorShown, 0);
    UpdateRotationalCounter();

    mbFrameHighSpeed = !cmd.mbStandardRate;
    g_QVLCDiskCmd("Processing command: Unit %02X, Command %02X, Aux data %02X %02X%s\n", cmd.mDevice, cmd.mCommand,
                  cmd.mAUX[0], cmd.mAUX[1], mbFrameHighSpeed ? " (high-speed command frame)" : "");

    UpdateRotationalCounter();
    // Whole revolutions plus the fraction of the current one: count 5 and a quarter turn give
    // 5.25.
    mRotationAtCommandStart = (float)mRotationCount + (float)mRotationalPosition / (float)Revolution();
    mCommandStartTime = Now();
    // The low byte comes first: $68 $01 gives $168, sector 360.
    mSector = (uint32)cmd.mAUX[0] | ((uint32)cmd.mAUX[1] << 8);

    // Two flags, because the phases can differ in speed: the frame flag sets the rate of the
    // command's ACK, the transfer flag that of what follows. $D2 in a standard-rate frame gets a
    // standard-rate ACK and then high-speed data.
    mbTransferHighSpeed = mbFrameHighSpeed || (cmd.mCommand & 0x80);

    // In this mode bit 7 of the second aux byte asks for high speed and is not part of the sector:
    // $68 $81 reads as $8168 and is masked to $168. For other commands the bit stays in mSector.
    if (IsMode(kQVDiskEmulationMode_1050Turbo) && (cmd.mAUX[1] & 0x80)) {
        switch (cmd.mCommand) {
            case 0x4E: case 0x4F: case 0x50: case 0x52: case 0x53: case 0x57:
                mSector &= 0x7FFF;
                mbFrameHighSpeed = true;
                mbTransferHighSpeed = true;
                break;
            default:
                break;
        }
    }

    mDeviceId = cmd.mDevice;
    mCommand = cmd.mCommand;
    mCommandState = 0;
    mbWaitingForFence = false;
    mbBuffered = false;
    mbBufferedReadTrack = false;
    mbBufferedReadError = false;
    mbBufferedWriteTrack = false;
    mbCommandActive = true;
    mbDataReceived = false;
    // The baseline is taken before anything is queued, so that FoldAccelSkew counts only time
    // skipped by this command.
    mLastAccelTimeSkew = mpSIO->GetAccelTimeSkew();
    mpSIO->BeginCommand();

    mActiveCommand = 0;
    // An unsupported command is NAKed and ended here, which leaves mActiveCommand at 0, so
    // ProcessCommand below does nothing. It still counts as accepted, because the drive has
    // answered it.
    if ((cmd.mCommand & 0x80) && !mpProfile->mbSupportsCmdHighSpeed) {
        ProcessUnsupportedCommand();
    } else {
        mActiveCommand = diskemulator::MapCommandLetter(cmd.mCommand);
        if (mActiveCommand == 'p' || mActiveCommand == 'r' || mActiveCommand == 'w')
            mbTransferHighSpeed = true;
        if (!mActiveCommand)
            ProcessUnsupportedCommand();
    }
    // Kept for the trace entry, since EndCommand clears mActiveCommand before the end fence writes
    // that entry. It is 0 for an unsupported command.
    mCommandLetter = mActiveCommand;

    ProcessCommand();

    // Passes the flag rather than true, so that a command whose end fence has already been handled
    // does not light the indicator again.
    if (mpDiskInterface)
        mpDiskInterface->SetShowActivity(mbCommandActive, mLastSectorShown, 0);
    return QVSIOCommandReply::Accepted;
}

void QVDiskEmulator::ProcessUnsupportedCommand() {
    BeginTransferNAKCommand();
    const uint8 aux[2] = {(uint8)mSector, (uint8)(mSector >> 8)};
    g_QVLCDisk("Unsupported command %02X (%s%s)\n", mCommand, QVDecodeSIOCommand(mDeviceId, mCommand, aux),
               diskemulator::IsProfileLimitedCommand(mCommand) ? "; not supported by current profile" : "");
    EndCommand();
}

void QVDiskEmulator::ProcessCommand() {
    // Runs handler steps back to back until one waits for a fence or ends the command. A step must
    // therefore do one of these or move mCommandState on, or the loop would never return to the
    // emulator.
    while (mActiveCommand && !mbWaitingForFence) {
        FoldAccelSkew();
        switch (mActiveCommand) {
            case '!': ProcessCommandFormat(); break;
            case '(':
            case ')': ProcessCommandHappyHeadPosition(); break;
            case '-': ProcessCommandHappyRPMTest(); break;
            case '?': ProcessCommandGetHighSpeedIndex(); break;
            case 'H': ProcessCommandHappyConfig(); break;
            case 'N': ProcessCommandReadPERCOM(); break;
            case 'O': ProcessCommandWritePERCOM(); break;
            case 'p':
            case 'P':
            case 'w':
            case 'W': ProcessCommandWrite(); break;
            case 'Q': ProcessCommandHappyQuiet(); break;
            case 'r':
            case 'R': ProcessCommandRead(); break;
            case 'S': ProcessCommandStatus(); break;
            case 'T': ProcessCommandHappyRAMTest(); break;
            case 'X': ProcessCommandIndusExecute(); break;
            default: EndCommand(); break;
        }
    }
}

// Stops the state machine at once, but mbCommandActive stays set until the end fence comes through
// the serial queue behind the replies already queued. The fence has to go in before the bus is
// told that the command ends.
void QVDiskEmulator::EndCommand() {
    mActiveCommand = 0;
    mpSIO->InsertFence(kEndFence);
    mpSIO->EndCommand();
}

void QVDiskEmulator::WaitForFence(uint32 id) {
    // Set before the fence is inserted, so that a fence delivered at once is not left marked as
    // pending. The id is the state in which the command resumes: waiting on fence 3 continues with
    // mCommandState 3. kEndFence cannot serve as a state, because OnSerialFence takes it as the
    // end.
    mbWaitingForFence = true;
    mpSIO->InsertFence(id);
}

void QVDiskEmulator::OnSerialFence(uint32 id) {
    if (id == kEndFence) {
        const uint32 now = Now();
        // The motor timeout grows by the command's own duration, so time spent serving it does not
        // count towards switching the motor off.
        ExtendMotorTimeoutBy(now - mCommandStartTime);
        FoldAccelSkew();
        if (mpDiskInterface)
            mpDiskInterface->SetShowActivity(false, mLastSectorShown, 0);
        if (mpCommandTrace && mpSIO)
            mpCommandTrace->AddCommandEvent(mpSIO->GetCommandDeassertTime(), mpFastScheduler->GetTick64(), mCommand,
                                            mCommandLetter, mSector);
        mbCommandActive = false;
        return;
    }

    mCommandState = id;
    mbWaitingForFence = false;
    ProcessCommand();
}

void QVDiskEmulator::OnSerialAbortCommand() {
    // An idle drive must not extend the motor timeout here, as mCommandStartTime would belong to
    // an earlier, finished command.
    if (mbCommandActive) {
        ExtendMotorTimeoutBy(Now() - mCommandStartTime);
        mActiveCommand = 0;
    }
    mbCommandActive = false;
    mbWaitingForFence = false;
}

void QVDiskEmulator::OnSerialReceiveComplete(uint32, const void* data, uint32 len, bool checksumOK) {
    // Only stores the data; the command goes on when its next fence arrives. Anything beyond the
    // buffer size is dropped.
    if (checksumOK) {
        memcpy(mReceiveBuffer.data(), data, std::min<uint32>(len, kBufferSize));
        mbDataReceived = true;
        return;
    }
    if (!mpSIO)
        return;
    // Drops what the handler queued behind the receive, including its fence. That fence will no
    // longer come to clear the waiting flag, so it is cleared by hand before the NAK.
    mpSIO->FlushQueue();
    mbWaitingForFence = false;
    BeginTransferNAKData();
    EndCommand();
}

void QVDiskEmulator::FoldAccelSkew() {
    if (!mpSIO)
        return;
    const uint32 skew = mpSIO->GetAccelTimeSkew();
    // Adds only the growth since the last call: a skew going from 1000 to 1500 turns the disk by
    // 500 cycles, and a second call with 1500 adds nothing.
    if (skew != mLastAccelTimeSkew) {
        // Transfers served at once still turn the disk by the time they would have taken.
        mRotationalPosition += skew - mLastAccelTimeSkew;
        mLastAccelTimeSkew = skew;
        UpdateRotationalCounter();
    }
}

// ---- reply primitives ------------------------------------------------------------------------

void QVDiskEmulator::SetRate(uint32 cyclesPerBit, uint32 cyclesPerByte) {
    // mCyclesPerBit is kept because WarpOrDelayFromStopBit subtracts one bit time at the current
    // rate.
    mCyclesPerBit = cyclesPerBit;
    mCyclesPerByte = cyclesPerByte;
    mpSIO->SetTransferRate(cyclesPerBit, cyclesPerByte);
}

bool QVDiskEmulator::IsHappyHighSpeedLetter() const {
    return mActiveCommand == 'p' || mActiveCommand == 'r' || mActiveCommand == 'w';
}

void QVDiskEmulator::SetSpeedByCommandFrame() {
    // Looks at the frame's speed alone, so a high-speed data command sent in a standard-rate frame
    // is still acknowledged at the standard rate.
    const QVDiskProfile& p = *mpProfile;
    if (mbFrameHighSpeed) {
        if (IsHappyHighSpeedLetter())
            SetRate(diskemulator::kHappyHighSpeedCyclesPerBit, diskemulator::kHappyHighSpeedCyclesPerByte);
        else
            SetRate(p.mCyclesPerSIOBitHighSpeedFrame, p.mCyclesPerSIOByteHighSpeedFrame);
    } else {
        SetRate(p.mCyclesPerSIOBit, p.mCyclesPerSIOByte);
    }
}

void QVDiskEmulator::SetSpeedByTransfer() {
    const QVDiskProfile& p = *mpProfile;
    // The Happy letters come first because their rate is fixed and not taken from the profile.
    // After them a high-speed frame outranks a command with bit 7 set, so $D2 uses the data rate
    // only when its frame came at standard speed.
    if (mbTransferHighSpeed) {
        if (IsHappyHighSpeedLetter())
            SetRate(diskemulator::kHappyHighSpeedCyclesPerBit, diskemulator::kHappyHighSpeedCyclesPerByte);
        else if (mbFrameHighSpeed)
            SetRate(p.mCyclesPerSIOBitHighSpeedFrame, p.mCyclesPerSIOByteHighSpeedFrame);
        else
            SetRate(p.mCyclesPerSIOBitHighSpeedData, p.mCyclesPerSIOByteHighSpeedData);
    } else {
        SetRate(p.mCyclesPerSIOBit, p.mCyclesPerSIOByte);
    }
}

void QVDiskEmulator::QueueDelay(uint32 cycles) {
    if (cycles)
        mpSIO->Delay(cycles);
}

void QVDiskEmulator::BeginTransferACKCmd() {
    SetSpeedByCommandFrame();
    QueueDelay(mpProfile->mCyclesToACKSent);
    mpSIO->SendACK();
}

void QVDiskEmulator::BeginTransferACK() {
    SetSpeedByTransfer();
    QueueDelay(mpProfile->mCyclesToACKSent);
    mpSIO->SendACK();
}

void QVDiskEmulator::BeginTransferComplete() {
    SetSpeedByTransfer();
    mpSIO->SendComplete(false);
}

void QVDiskEmulator::BeginTransferError() {
    SetSpeedByTransfer();
    mpSIO->SendError(false);
}

void QVDiskEmulator::BeginTransferNAKCommand() {
    SetSpeedByCommandFrame();
    // The NAK waits for the later of two deadlines, less the time already queued. With deadlines
    // 1300 and 1250 and the queue at 1200, the delay is 100 cycles; with the queue at 1400 there
    // is none, and the unsigned subtraction is skipped.
    const uint64 target = std::max(mpSIO->GetCommandFrameEndTime() + mpProfile->mCyclesToNAKFromFrameEnd,
                                   mpSIO->GetCommandDeassertTime() + mpProfile->mCyclesToNAKFromDeassert);
    const uint64 queued = mpSIO->GetCommandQueueTime();
    if (queued < target)
        QueueDelay((uint32)(target - queued));
    mpSIO->SendNAK();
}

void QVDiskEmulator::BeginTransferNAKData() {
    // Uses the command frame's rate, even when the rejected data came at high speed.
    SetSpeedByCommandFrame();
    QueueDelay(mpProfile->mCyclesToACKSent);
    mpSIO->SendNAK();
}

void QVDiskEmulator::SendResult(bool success, uint32 length) {
    SetSpeedByTransfer();
    // A failed read differs only in this byte: the data frame follows an Error just as it follows
    // a Complete. Send at the end advances mCommandState, so the caller must not do so as well.
    if (success)
        mpSIO->SendComplete(false);
    else
        mpSIO->SendError(false);

    const QVDiskProfile& p = *mpProfile;
    uint32 base = p.mCyclesCEToDataFrameBase;
    uint32 factor = p.mCyclesCEToDataFramePerByte;
    if (mbTransferHighSpeed && mbFrameHighSpeed) {
        base = p.mCyclesCEToDataFrameHighSpeedFrameBase;
        factor = p.mCyclesCEToDataFrameHighSpeedFramePerByte;
    } else if (mbTransferHighSpeed) {
        base = p.mCyclesCEToDataFrameHighSpeedDataBase;
        factor = p.mCyclesCEToDataFrameHighSpeedDataPerByte;
    }
    // The per-byte factor is in 1/256 cycles, and adding 128 rounds to the nearest cycle: 128
    // bytes with factor 3 give 384/256 = 1.5, which becomes 2.
    QueueDelay(base + ((length * factor + 128) >> 8));
    Send(length);
}

void QVDiskEmulator::Send(uint32 length) {
    length = std::min(length, kBufferSize);
    mLastTransferLength = length;
    if (length) {
        SetSpeedByTransfer();
        mpSIO->SendData(mSendBuffer.data(), length, true);
    }
    // Advances even for length 0, so a command without data does not stay in the same state. The
    // data is only queued at this point; a handler that must wait until it is sent needs a fence.
    ++mCommandState;
}

void QVDiskEmulator::BeginReceive(uint32 length) {
    SetSpeedByTransfer();
    // Queues the receive and moves to the next state without waiting. The handler needs a fence
    // before it looks at mReceiveBuffer or mbDataReceived.
    mpSIO->ReceiveData(0, std::min(length, kBufferSize), true);
    ++mCommandState;
}

void QVDiskEmulator::WarpOrDelay(uint32 cycles, uint32 maximum) {
    // Without accurate timing, a long wait is cut to the maximum and the disk is turned by the
    // rest: 50000 cycles with a maximum of 10000 warp 40000 and delay 10000. The sector is thus
    // reached at the same rotation, only sooner.
    if (!mbAccurateSectorTiming && cycles > maximum) {
        WarpRotation(cycles - maximum);
        cycles = maximum;
    }
    QueueDelay(cycles);
}

void QVDiskEmulator::WarpOrDelayFromStopBit(uint32 cycles) {
    // Takes one bit time off the delay but leaves at least 1 cycle, so the unsigned subtraction
    // cannot wrap. At 94 cycles per bit, 500 becomes 406 and 50 becomes 1. The rate must have been
    // set before.
    QueueDelay(std::max(cycles, mCyclesPerBit + 1) - mCyclesPerBit);
}

// ---- disk interface ----------------------------------------------------------------------------

void QVDiskEmulator::OnWriteModeChanged() {
    // The flags are cached copies of the slot's mode bits, so they are right only if this runs
    // after each change. The slot must be attached, as the pointer is not checked.
    const QVMediaWriteMode mode = mpDiskInterface->GetWriteMode();
    mbWriteEnabled = (mode & kQVMediaWriteMode_AllowWrite) != 0;
    mbFormatAllowed = (mode & kQVMediaWriteMode_AllowFormat) != 0;
}

void QVDiskEmulator::OnTimingModeChanged() { mbAccurateSectorTiming = mpDiskInterface->IsAccurateSectorTimingEnabled(); }

void QVDiskEmulator::OnAudioModeChanged() {
    mbDriveSounds = mpDiskInterface->AreDriveSoundsEnabled();
    // Turning sounds off silences the spindle group at once; the step group is not stopped here.
    if (!mbDriveSounds && mpSpindleGroup)
        mpSpindleGroup->StopAllSounds();
}
