// The bus itself: lines, frame assembly and the offer to devices, raw devices, clocks and the
// wired-OR lines.
#include <sio/siointerface.h>
#include <sio/siomanager.h>

#include <core/checksum.h>
#include <core/scheduler.h>
#include <core/siocommand.h>
#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>

#include <algorithm>

// Connects the computer's serial port to the attached devices. Bytes from POKEY fill a five-byte
// command frame, which is offered to command-level devices in turn until one takes it, and they
// also go to interfaces waiting for data and to raw devices, which see line changes too. Raw
// devices can in return drive the interrupt and proceed lines, listen to the bidirectional clock
// and supply an external clock, each shared between devices by a sorted list. Callbacks may add or
// remove devices at any time, so both kinds of device list tolerate changes during a walk.
QVLogChannel g_QVLCHookSIOReqs(false, 0, "HOOKSIOREQS", "OS SIO hook requests");
QVLogChannel g_QVLCHookSIO(false, 0, "HOOKSIO", "OS SIO hook messages");
QVLogChannel g_QVLCSIOCmd(false, 0, "SIOCMD", "SIO bus commands");
QVLogChannel g_QVLCSIOAccel(false, 0, "SIOACCEL", "SIO command acceleration");
QVLogChannel g_QVLCSIOSteps(false, 0, "SIOSTEPS", "SIO command steps");
QVLogChannel g_QVLCSIOReply(false, 0, "SIOREPLY", "SIO command reply");

// Defined after the channels because objects in one source file are initialized in order, so they
// exist before they are registered.
static const bool sSIOManagerChannelsRegistered =
    (QVLogRegisterChannel(&g_QVLCHookSIOReqs), QVLogRegisterChannel(&g_QVLCHookSIO),
     QVLogRegisterChannel(&g_QVLCSIOCmd), QVLogRegisterChannel(&g_QVLCSIOAccel),
     QVLogRegisterChannel(&g_QVLCSIOSteps), QVLogRegisterChannel(&g_QVLCSIOReply), true);

// ---------------------------------------------------------------------------------------------
// Lists

void QVSIOManager::InterfaceList::Remove(SIOInterface* p) {
    for (size_t i = 0; i < mItems.size(); ++i) {
        if (mItems[i] != p)
            continue;
        mItems.erase(mItems.begin() + i);
        // Keeps running walks, nested ones included, on the right entry. With index 2 and end 5,
        // removing entry 1 gives 1 and 4, so the entry due next is still next; removing entry 3
        // gives 2 and 4. Entries added beyond the end change neither.
        for (WalkState* w = mpWalks; w; w = w->mpNext) {
            if (i < w->mIndex)
                --w->mIndex;
            if (i < w->mEnd)
                --w->mEnd;
        }
        return;
    }
}

QVSIOManager::RawDeviceListLock::RawDeviceListLock(QVSIOManager& m) : mManager(m) {
    // Each lock counts 2, which leaves the low bit to record that a removal left a null entry.
    mManager.mRawDeviceIterationCount += 2;
}

QVSIOManager::RawDeviceListLock::~RawDeviceListLock() {
    QVSIOManager& m = mManager;
    m.mRawDeviceIterationCount -= 2;
    // Another walk further out still uses the indices, so the cleanup waits for the last lock. One
    // lock with a removal goes 2, 1, -1, and the reset below clears the odd remainder.
    if (m.mRawDeviceIterationCount > 0)
        return;

    m.mRawDeviceIterationCount = 0;
    m.mRawDevices.erase(std::remove(m.mRawDevices.begin(), m.mRawDevices.end(), nullptr), m.mRawDevices.end());
    // Devices added during the walk join after the null entries are gone, and get their first
    // callback in a later walk.
    for (IQVDeviceRawSIO* d : m.mRawDevicesPending)
        m.mRawDevices.push_back(d);
    m.mRawDevicesPending.clear();
}

template<class Fn>
void QVSIOManager::ForEachRawDevice(Fn&& fn) {
    RawDeviceListLock lock(*this);
    // Devices added meanwhile go to the pending list; removed ones leave a null entry.
    const size_t n = mRawDevices.size();
    for (size_t i = 0; i < n; ++i) {
        if (IQVDeviceRawSIO* d = mRawDevices[i])
            fn(*d);
    }
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void QVSIOManager::Init(QVCPUEmulator* cpu, QVCPUHookManager* hooks, QVScheduler* scheduler,
                        IQVPokeySerialPort* pokey, IQVSIOPIALines* pia, IQVSIOMachine* machine) {
    mpCPU = cpu;
    mpMemory = cpu ? cpu->GetMemory() : nullptr;
    mpHookManager = hooks;
    mpScheduler = scheduler;
    mpPokey = pokey;
    mpPIA = pia;
    mpMachine = machine;

    // The callback is a plain function pointer, so the object travels as its data argument. The
    // mask is the motor bit tested in OnPIAOutputChanged().
    mPIAOutputIndex = mpPIA->AllocOutput(
        [](void* data, uint32 outputs) { static_cast<QVSIOManager*>(data)->OnPIAOutputChanged(outputs); }, this,
        0x10000);
    mpPokey->AddSIODevice(this);
    ReinitHooks();
}

void QVSIOManager::Shutdown() {
    UninitHooks();

    // Must come before the scheduler pointer is cleared, since the interfaces need it to unset
    // their events. They stay attached, as their owners still hold references.
    for (size_t i = 0; i < mAttached.Size(); ++i)
        mAttached[i]->Shutdown();

    if (mpPokey) {
        mpPokey->SetNotifyOnBiClockChange(kqfunction<void()>());
        mpPokey->RemoveSIODevice(this);
    }
    if (mpPIA && mPIAOutputIndex >= 0)
        mpPIA->FreeOutput(mPIAOutputIndex);
    // Marks the output as freed, so a second shutdown does not free it again.
    mPIAOutputIndex = -1;

    mpCPU = nullptr;
    mpMemory = nullptr;
    mpHookManager = nullptr;
    mpScheduler = nullptr;
    mpPokey = nullptr;
    mpPIA = nullptr;
    mpMachine = nullptr;
    ReleaseSimulatorLinks();
}

void QVSIOManager::ColdReset() {
    mbLoadingState = false;
    CancelAllCommands();
    // With the index at zero, the PokeyEndCommand() below releases the line for raw devices
    // without processing a half-collected frame.
    mCommandBufferIndex = 0;
    if (mbCommandAsserted)
        PokeyEndCommand();
    mbMotorAsserted = false;
    mpCurrentInterface = nullptr;
    mPendingDeviceId = 0;
    mbPendingDisk = false;
    mSeenDiskMask = 0;
}

void QVSIOManager::WarmReset() { mSeenDiskMask = 0; }

void QVSIOManager::SetTraceOutput(IQVSIOTraceOutput* output) {
    mpTraceOutput = output;
    // If a command is already in progress, its trace entry starts here and not at a time left from
    // an earlier command.
    if (output && mpScheduler)
        mTraceCommandStart = Now64();
}

void QVSIOManager::CancelAllCommands() {
    // CancelCommand() takes the interface out of the list being walked; Remove() corrects the walk
    // so that the next one is not skipped.
    mActive.Walk([](SIOInterface* p) {
        p->CancelCommand();
        return false;
    });
}

uint64 QVSIOManager::Now64() const { return mpScheduler->GetTick64(); }

void QVSIOManager::SetPendingDeviceId(uint8 device) {
    // The id and disk flag are set together, because BeginCommand() copies both into the interface
    // that accepts.
    mPendingDeviceId = device;
    mbPendingDisk = IsDiskDevice(device);
}

void QVSIOManager::UpdatePollState(uint8 command, uint8 aux1, uint8 aux2) {
    // Counts consecutive frames of this one form; any other command starts the count over.
    if (command == 0x40 && !aux1 && !aux2)
        ++mPollCount;
    else
        mPollCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Lines of the computer

void QVSIOManager::OnPIAOutputChanged(uint32 outputs) { OnMotorStateChanged(!(outputs & 0x10000)); }

void QVSIOManager::OnMotorStateChanged(bool asserted) {
    // Repeated states are filtered, so raw devices hear about real changes. The PIA bit is
    // inverted on the way in: a cleared bit means the motor is on.
    if (mbMotorAsserted == asserted)
        return;
    mbMotorAsserted = asserted;
    ForEachRawDevice([asserted](IQVDeviceRawSIO& d) { d.OnMotorStateChanged(asserted); });
}

void QVSIOManager::SetReadyState(bool ready) {
    if (mbReadyAsserted == ready)
        return;
    mbReadyAsserted = ready;
    ForEachRawDevice([ready](IQVDeviceRawSIO& d) { d.OnReadyStateChanged(ready); });
}

void QVSIOManager::PokeyBeginCommand() {
    // A new assertion discards a partial frame, even if the line was already asserted. While a
    // state is loading, the restored bytes must survive.
    if (!mbLoadingState)
        mCommandBufferIndex = 0;
    if (mpTraceOutput)
        mTraceCommandStart = Now64();
    if (!mbCommandAsserted) {
        mbCommandAsserted = true;
        ForEachRawDevice([](IQVDeviceRawSIO& d) { d.OnCommandStateChanged(true); });
    }
}

void QVSIOManager::PokeyEndCommand() {
    if (!mbCommandAsserted)
        return;
    mbCommandAsserted = false;
    if (!mbLoadingState) {
        // Set before the frame is processed, which compares it with the frame's end time.
        mCommandDeassertTime = Now64();
        if (mpTraceOutput)
            mpTraceOutput->AddCommand(mTraceCommandStart, mCommandDeassertTime);
        // The frame is handled before raw devices hear of the release. The index stays at 5, so
        // the same frame is not collected or processed again until the next assertion resets it.
        if (mCommandBufferIndex == 5)
            ProcessCommandFrame();
    }
    ForEachRawDevice([](IQVDeviceRawSIO& d) { d.OnCommandStateChanged(false); });
}

void QVSIOManager::PokeyBeginWriteSIO(uint8 c, bool command, uint32 cyclesPerBit) {
    ForEachRawDevice([=](IQVDeviceRawSIO& d) { d.OnBeginReceiveByte(c, command, cyclesPerBit); });
}

bool QVSIOManager::PokeyWriteSIO(uint8 c, bool command, uint32 cyclesPerBit, uint64 startTime, bool,
                                 bool truncated) {
    if (!cyclesPerBit)
        return false;

    if (mpTraceOutput)
        mpTraceOutput->AddSend(startTime, Now64(), c);

    // A frame starts while the command line is asserted, but one with 1 to 4 bytes may finish
    // after the line is released. Bytes beyond the fifth are not collected.
    if ((mbCommandAsserted || (mCommandBufferIndex >= 1 && mCommandBufferIndex <= 4)) && mCommandBufferIndex < 5) {
        // Overwritten with each byte, so the rate of the fifth one stands for the whole frame.
        mCommandCyclesPerBit = cyclesPerBit;
        mCommandBuffer[mCommandBufferIndex++] = c;
        if (mCommandBufferIndex == 5) {
            mCommandFrameEndTime = Now64();
            // With the line still asserted, processing waits for PokeyEndCommand(). If it was
            // released after four bytes, say, that call has passed already and the fifth byte must
            // trigger it here.
            if (!mbCommandAsserted)
                ProcessCommandFrame();
        }
    }

    bool burst = false;
    // Every waiting interface gets the byte, and one of them allowing a burst is enough. Returning
    // false keeps the walk going.
    mReceiving.Walk([&](SIOInterface* p) {
        burst |= p->OnReceive(c, cyclesPerBit);
        return false;
    });

    ForEachRawDevice([=](IQVDeviceRawSIO& d) {
        d.OnReceiveByte(c, command, cyclesPerBit);
        if (truncated)
            d.OnTruncateByte();
    });
    return burst;
}

void QVSIOManager::PokeySerInReady() {
    ForEachRawDevice([](IQVDeviceRawSIO& d) { d.OnSendReady(); });
    // The result of OnSendReady() isn't needed, as an interface with nothing to send leaves the
    // list by itself.
    mSending.Walk([](SIOInterface* p) {
        p->OnSendReady();
        return false;
    });
}

void QVSIOManager::PokeySetBreak(bool enabled) {
    ForEachRawDevice([enabled](IQVDeviceRawSIO& d) { d.OnBreakStateChanged(enabled); });
}

void QVSIOManager::ProcessCommandFrame() {
    // A damaged frame gets no answer at all: no device is asked and the poll count stays as it
    // was.
    if (QVComputeSIOChecksum(mCommandBuffer, 4) != mCommandBuffer[4])
        return;

    QVDeviceSIOCommand cmd{};
    cmd.mDevice = mCommandBuffer[0];
    cmd.mCommand = mCommandBuffer[1];
    cmd.mAUX[0] = mCommandBuffer[2];
    cmd.mAUX[1] = mCommandBuffer[3];
    cmd.mCyclesPerBit = mCommandCyclesPerBit;
    cmd.mbStandardRate = mCommandCyclesPerBit >= 91 && mCommandCyclesPerBit <= 98;
    // True when the line went up before the fifth byte ended; equal times don't count as early.
    cmd.mbDeassertedEarly = mCommandDeassertTime < mCommandFrameEndTime;
    // Read before the update, so the first poll frame reports 0, the second 1 and the third 2.
    cmd.mPollCount = mPollCount;
    UpdatePollState(cmd.mCommand, cmd.mAUX[0], cmd.mAUX[1]);

    if (g_QVLCSIOCmd.mbEnabled)
        g_QVLCSIOCmd("Device %02X | Command %02X | %02X %02X (%s)%s\n", cmd.mDevice, cmd.mCommand, cmd.mAUX[0],
                     cmd.mAUX[1], QVDecodeSIOCommand(cmd.mDevice, cmd.mCommand, cmd.mAUX),
                     cmd.mbStandardRate ? "" : " (high-speed command frame)");

    SetPendingDeviceId(cmd.mDevice);
    // The first device to return true ends the offer. The current interface is set for each one so
    // that NoteCommandBegun() can tell a command from the wire, and its Release() can clear the
    // pointer.
    mAttached.Walk([&](SIOInterface* p) {
        mpCurrentInterface = p;
        return p->TryProcessCommand(cmd);
    });
    mpCurrentInterface = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Devices

kqrefptr<IQVDeviceSIOInterface> QVSIOManager::AddDevice(IQVDeviceSIO* device) {
    SIOInterface* p = new SIOInterface(*this, *device);
    // The list takes no reference. The interface removes itself when its last one is released.
    mAttached.Add(p);
    return kqrefptr<IQVDeviceSIOInterface>(p);
}

void QVSIOManager::NoteCommandBegun() {
    // One bit per disk, counted from device 0x31: 0x31 sets bit 0 and 0x33 sets bit 2, value 4.
    // The disk flag must be tested first, since other ids would give a meaningless shift.
    if (mpCurrentInterface && mbPendingDisk)
        mSeenDiskMask |= 1u << (mPendingDeviceId - 0x31);
    if (mpAccelRequest && g_QVLCSIOAccel.mbEnabled)
        g_QVLCSIOAccel("Accelerating device %02X cmd %02X aux %02X%02X (%04X) buffer %04X length %04X\n",
                       mpAccelRequest->mDevice, mpAccelRequest->mCommand, mpAccelRequest->mAUX[0],
                       mpAccelRequest->mAUX[1], mpAccelRequest->mSector, mAccelBufferAddress,
                       mpAccelRequest->mLength);
}

uint32 QVSIOManager::GetCyclesPerBitRecv() const { return mpPokey->GetSerialCyclesPerBitRecv(); }
uint32 QVSIOManager::GetRecvResetCounter() const { return mpPokey->GetSerialRecvResetCounter(); }
uint32 QVSIOManager::GetCyclesPerBitSend() const { return mpPokey->GetSerialCyclesPerBitSend(); }
uint32 QVSIOManager::GetCyclesPerBitBiClock() const { return mpPokey->GetSerialBidirectionalClockPeriod() * 2; }
bool QVSIOManager::IsSIOForceBreakAsserted() const { return mpPokey->IsSerialForceBreakEnabled(); }

void QVSIOManager::TraceReceivedByte(uint64 start, uint64 end, uint8 c) {
    if (mpTraceOutput)
        mpTraceOutput->AddReceive(start, end, c);
}

void QVSIOManager::SendRawByte(uint8 c, uint32 cyclesPerBit, bool synchronous, bool framingError,
                               bool simulateInput) {
    mpPokey->ReceiveSIOByte(c, cyclesPerBit, simulateInput, false, synchronous, framingError);
    if (!mpTraceOutput)
        return;
    const uint64 now = Now64();
    // A simulated byte begins now and its trace runs ten bit times ahead, for a start bit, eight
    // data bits and a stop bit.
    if (simulateInput) {
        TraceReceivedByte(now, now + (uint64)cyclesPerBit * 10, c);
    } else {
        // Here the byte is treated as already received, so the span lies behind. At 94 cycles per
        // bit and time 10000 it runs from 9107 to 10047; near time zero the start is held at 0.
        const uint64 end = now + cyclesPerBit / 2;
        const uint64 span = (uint64)cyclesPerBit * 10;
        TraceReceivedByte(end > span ? end - span : 0, end, c);
    }
}

void QVSIOManager::SetRawInput(bool level) { mpPokey->SetDataLine(level, ~(uint64)0); }

// ---------------------------------------------------------------------------------------------
// Raw devices

void QVSIOManager::AddRawDevice(IQVDeviceRawSIO* device) {
    // Both lists are searched, so a device added twice, even within one walk, is called once per
    // event.
    if (std::find(mRawDevices.begin(), mRawDevices.end(), device) != mRawDevices.end() ||
        std::find(mRawDevicesPending.begin(), mRawDevicesPending.end(), device) != mRawDevicesPending.end())
        return;
    if (mRawDeviceIterationCount)
        mRawDevicesPending.push_back(device);
    else
        mRawDevices.push_back(device);
}

void QVSIOManager::RemoveRawDevice(IQVDeviceRawSIO* device) {
    // Anything the device still drives or listens to is withdrawn first; otherwise a line could
    // stay low or a clock stay selected on behalf of a removed device.
    SetSIOInterrupt(device, false);
    SetSIOProceed(device, false);
    SetBiClockNotifyEnabled(device, false);
    SetExternalClock(device, 0, 0);

    auto pending = std::find(mRawDevicesPending.begin(), mRawDevicesPending.end(), device);
    // A pending device is not in the main list yet, so there is nothing more to remove.
    if (pending != mRawDevicesPending.end()) {
        mRawDevicesPending.erase(pending);
        return;
    }

    auto it = std::find(mRawDevices.begin(), mRawDevices.end(), device);
    if (it == mRawDevices.end())
        return;
    if (mRawDeviceIterationCount) {
        *it = nullptr;
        // Marked once however many devices go. Under two locks the count goes from 4 to 3 and
        // stays there; taking off another would make it 2, and the inner unlock would then compact
        // the list under the outer walk.
        if (!(mRawDeviceIterationCount & 1))
            --mRawDeviceIterationCount;
    } else {
        mRawDevices.erase(it);
    }
}

void QVSIOManager::UpdateDriverLine(kqfastvector<IQVDeviceRawSIO*>& drivers, IQVDeviceRawSIO* device,
                                    bool asserted, bool interrupt) {
    // The list is sorted by address and holds a device at most once, so repeated calls with the
    // same state change nothing.
    auto it = std::lower_bound(drivers.begin(), drivers.end(), device);
    const bool present = it != drivers.end() && *it == device;
    if (asserted == present)
        return;

    if (asserted) {
        drivers.insert(it, device);
        // The first driver in and the last one out reach the PIA. If A and B assert and A
        // releases, the line stays low until B releases too.
        if (drivers.size() != 1)
            return;
    } else {
        drivers.erase(it);
        if (!drivers.empty())
            return;
    }
    // The line is driven low while any device drives it.
    if (interrupt)
        mpPIA->SetCB1(!asserted);
    else
        mpPIA->SetCA1(!asserted);
}

void QVSIOManager::SetSIOInterrupt(IQVDeviceRawSIO* device, bool asserted) {
    UpdateDriverLine(mInterruptDrivers, device, asserted, true);
}

void QVSIOManager::SetSIOProceed(IQVDeviceRawSIO* device, bool asserted) {
    UpdateDriverLine(mProceedDrivers, device, asserted, false);
}

// ---------------------------------------------------------------------------------------------
// Clocks

void QVSIOManager::SetBiClockNotifyEnabled(IQVDeviceRawSIO* device, bool enabled) {
    if (!device)
        return;
    auto it = std::lower_bound(mBiClockListeners.begin(), mBiClockListeners.end(), device);
    const bool present = it != mBiClockListeners.end() && *it == device;
    if (enabled == present)
        return;

    if (enabled) {
        mBiClockListeners.insert(it, device);
        // POKEY is given the callback while there is at least one listener, and an empty function
        // once the last has gone.
        if (mBiClockListeners.size() == 1)
            mpPokey->SetNotifyOnBiClockChange([this] { OnBiClockChanged(); });
    } else {
        mBiClockListeners.erase(it);
        if (mBiClockListeners.empty())
            mpPokey->SetNotifyOnBiClockChange(kqfunction<void()>());
    }
}

void QVSIOManager::OnBiClockChanged() {
    const uint32 period = GetCyclesPerBitBiClock();
    // A listener may unsubscribe itself; walk a snapshot by index from the end.
    for (size_t i = mBiClockListeners.size(); i-- > 0;) {
        // The list is read live, so the index is checked again after each callback. Going
        // backwards, a listener that removes itself shifts just those already called; if it also
        // removes others, an index past the new end is skipped.
        if (i < mBiClockListeners.size())
            mBiClockListeners[i]->OnSerialBiClockChanged(period);
    }
}

void QVSIOManager::RemoveExternalClock(IQVDeviceRawSIO* device, bool& wasFirst) {
    wasFirst = false;
    for (size_t i = 0; i < mExternalClocks.size(); ++i) {
        if (mExternalClocks[i].mpDevice == device) {
            // Entry 0 is the clock in use, so the caller learns whether POKEY needs a new one.
            wasFirst = i == 0;
            mExternalClocks.erase(mExternalClocks.begin() + i);
            return;
        }
    }
}

void QVSIOManager::ApplyExternalClock() {
    if (mExternalClocks.empty())
        mpPokey->SetExternalSerialClock(0, 0);
    else
        mpPokey->SetExternalSerialClock(mExternalClocks[0].mBaseTime, mExternalClocks[0].mPeriod);
}

void QVSIOManager::SetExternalClock(IQVDeviceRawSIO* device, uint32 timingOffset, uint32 period) {
    bool wasFirst = false;
    // A zero period withdraws the device's clock. The next in the list takes over, or POKEY's
    // external clock is set to zeros if none is left.
    if (!period) {
        RemoveExternalClock(device, wasFirst);
        if (wasFirst)
            ApplyExternalClock();
        return;
    }

    // The offset becomes an absolute tick, so the same offset passed at a later time is a
    // different clock and is applied again.
    const uint32 base = timingOffset + mpScheduler->GetTick();
    for (const ExternalClock& clock : mExternalClocks)
        if (clock.mpDevice == device && clock.mBaseTime == base && clock.mPeriod == period)
            return;

    RemoveExternalClock(device, wasFirst);
    size_t pos = 0;
    // Shortest period first, and a new clock goes ahead of older ones with an equal period. With
    // 40 and 94 listed, 60 lands in the middle and changes nothing in use, while another 40 takes
    // the front.
    while (pos < mExternalClocks.size() && mExternalClocks[pos].mPeriod < period)
        ++pos;
    mExternalClocks.insert(mExternalClocks.begin() + pos, ExternalClock{device, base, period});
    // The second test covers a device whose clock was in use and moves back: if A at 40 changes to
    // 94 while B has 60, A lands at position 1 and B must now be applied.
    if (pos == 0 || wasFirst)
        ApplyExternalClock();
}
