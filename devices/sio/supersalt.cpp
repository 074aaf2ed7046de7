/*
 * Emulates a loopback fixture by recomputing its state from the port outputs and serial lines.
 * Port, command, motor and break changes lead to UpdatePortInputs, which derives the bus value and
 * from it sets the port inputs, loopback, pattern generator, external clock and audio periods.
 * Conversions, started by incoming bytes or the end of a break, leave a result that can mask the
 * bus. Audio is produced lazily: FlushAudio catches up to the present, and has to run before a
 * wave's settings change.
 */
#include <devices/sio/supersalt.h>

#include <core/devicedefinitions.h>
#include <core/logchannel.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <algorithm>

QVLogChannel g_QVLCSuperSALT(false, 0, "SUPERSALT", "CPS SuperSALT Test Assembly emulation");
static const bool sSuperSALTLogRegistered = (QVLogRegisterChannel(&g_QVLCSuperSALT), true);

namespace {

constexpr int kPaddleSet = 50 << 16;
constexpr int kPaddleClear = 228 << 16;
constexpr float kVolume = 0.25f;

}  // namespace

// The first row is about 16 times the second: 11,932 / 16 is 745.75, listed as 746. Zero, at
// nibbles 7 and 15, stops the pattern and silences the baud wave.
const uint32 QVDeviceSuperSALT::kBaudGeneratorCpbs[2][16] = {
    {11932, 5966, 2983, 1491, 746, 373, 1491, 0, 95455, 47727, 23864, 11932, 5966, 2983, 11932, 0},
    {746, 373, 186, 93, 47, 23, 93, 0, 5966, 2983, 1491, 746, 373, 186, 746, 0},
};

const uint8 QVDeviceSuperSALT::kBaseValues[16] = {213, 213, 213, 213, 213, 213, 0, 0, 0, 0, 0, 213, 213, 106, 106, 0};

QVDeviceSuperSALT::QVDeviceSuperSALT() : mpEdgeBuffer(new QVSyncAudioEdgeBuffer(1.0f, 1.0f, "SuperSALT")) {}

QVDeviceSuperSALT::~QVDeviceSuperSALT() { Shutdown(); }

void QVDeviceSuperSALT::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("supersalt"); }

void QVDeviceSuperSALT::Init() {
    auto* ports = static_cast<IQVDevicePortManager*>(GetService(kQVServiceID_PortManager));
    if (ports) {
        for (int i = 0; i < 4; ++i) {
            ports->AllocControllerPort(i, &mpPorts[i]);
            if (mpPorts[i]) {
                mpPorts[i]->SetDirOutputMask(0x0F);
                mpPorts[i]->SetOnDirOutputChanged(0x0F, [this] { UpdatePortInputs(); }, false);
            }
        }
    }
    mpSIOManager = static_cast<IQVDeviceSIOManager*>(GetService(kQVServiceID_SIOManager));
    if (mpSIOManager)
        mpSIOManager->AddRawDevice(this);
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    mpScheduler = scheduling ? scheduling->GetMachineScheduler() : nullptr;
    if (auto* info = static_cast<IQVDeviceSystemInfo*>(GetService(kQVServiceID_SystemInfo)))
        mpSystemInfo = info->GetSystemInfo();
    mpAudioMixer = static_cast<IQVAudioMixer*>(GetService(kQVServiceID_AudioMixer));
    if (mpAudioMixer)
        mpAudioMixer->AddSyncAudioSource(this);
    UpdatePortInputs();
}

// Can run twice, as the destructor calls it again: pointers are cleared once dealt with. Clock
// notification is turned off while the manager is still known, and the port callbacks, which
// capture this, are removed before the ports are released.
void QVDeviceSuperSALT::Shutdown() {
    if (mpAudioMixer) {
        mpAudioMixer->RemoveSyncAudioSource(this);
        mpAudioMixer = nullptr;
    }
    if (mpSIOManager) {
        if (mbClockNotifyOn)
            mpSIOManager->SetBiClockNotifyEnabled(this, false);
        mbClockNotifyOn = false;
        mpSIOManager->RemoveRawDevice(this);
        mpSIOManager = nullptr;
    }
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpGeneratorEvent);
        mpScheduler = nullptr;
    }
    for (IQVDeviceControllerPort*& port : mpPorts) {
        if (port) {
            port->SetOnDirOutputChanged(0, nullptr, false);
            port->Release();
            port = nullptr;
        }
    }
    mpSystemInfo = nullptr;
}

uint64 QVDeviceSuperSALT::Now() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

bool QVDeviceSuperSALT::MotorAsserted() const { return mpSIOManager && mpSIOManager->IsSIOMotorAsserted(); }

uint8 QVDeviceSuperSALT::ComputeDirBus() const {
    uint8 b[4];
    // An absent port supplies $0F, the neutral value for AND, so its partner alone sets the
    // nibble. With $0E on port 1 and $07 on port 3 the low nibble is $06.
    for (int i = 0; i < 4; ++i)
        b[i] = mpPorts[i] ? (uint8)(mpPorts[i]->GetCurrentDirOutput() & 0x0F) : 0x0F;
    return (uint8)((b[0] & b[2]) + 16 * (b[1] & b[3]));
}

void QVDeviceSuperSALT::UpdatePortInputs() {
    if (!mpSIOManager)
        return;
    const uint8 raw = ComputeDirBus();
    uint8 value = raw;
    if (mpSIOManager->IsSIOCommandAsserted())
        value &= mADCValue;
    const bool motor = MotorAsserted();
    // Break with the motor on joins the nibbles, so a bit survives only if set in both: $F3 and
    // its swap $3F give $33.
    if (motor && mpSIOManager->IsSIOForceBreakAsserted())
        value &= (uint8)((value << 4) | (value >> 4));

    // Direction inputs: ports 1 and 3 the low nibble, 2 and 4 the high one.
    for (int i = 0; i < 4; ++i) {
        if (mpPorts[i])
            mpPorts[i]->SetDirInput((uint8)((i & 1) ? value >> 4 : value & 0x0F));
    }

    // Paddles: a set bit reads 50, a clear one never charges.
    static constexpr uint8 kPaddleBits[4][2] = {{3, 2}, {7, 6}, {1, 0}, {5, 4}};
    for (int i = 0; i < 4; ++i) {
        if (!mpPorts[i])
            continue;
        for (int p = 0; p < 2; ++p) {
            const bool set = (value >> kPaddleBits[i][p]) & 1;
            mpPorts[i]->SetPotHiresPosition(p != 0, set ? kPaddleSet : kPaddleClear, !set);
        }
        mpPorts[i]->SetTriggerDown(!motor);
    }

    // Turning loopback on leaves a queued pattern event in place; OnScheduledEvent sees the flag
    // and lets it lapse. Turning it off starts the generator one cycle later unless an event is
    // already queued.
    mbSerialLoopback = (value & 0x02) != 0;
    if (!mbSerialLoopback && !mpGeneratorEvent && mpScheduler)
        mpScheduler->SetEvent(1, this, 1, mpGeneratorEvent);

    const bool bit0 = (value & 0x01) != 0;
    const uint32 send = mpSIOManager->GetCyclesPerBitSend();
    const uint32 g = bit0 ? 10 * send : kBaudGeneratorCpbs[0][value >> 4];
    mpSIOManager->SetExternalClock(this, 0, g / 16);

    // Both audio calls return early when their value is unchanged, so frequent bus updates do not
    // disturb the waves.
    SetAudioInputPeriodBaud(bit0 ? send : kBaudGeneratorCpbs[1][value >> 4]);
    SetAudioInputEnabled((value & 0x04) && motor);

    g_QVLCSuperSALT("bus update: %02X -> %02X\n", raw, value);
}

void QVDeviceSuperSALT::OnScheduledEvent(uint32) {
    mpGeneratorEvent = nullptr;
    if (mbSerialLoopback || !mpSIOManager || !mpScheduler)
        return;
    const uint8 bus = ComputeDirBus();
    const uint32 f = (bus & 1) ? 10 * mpSIOManager->GetCyclesPerBitSend() : kBaudGeneratorCpbs[0][bus >> 4];
    // A zero period ends the pattern rather than rescheduling with no delay; a later bus update
    // can start it again.
    if (!f)
        return;
    // Bytes start f cycles apart with f / 16 per bit: upper nibble 5 with bit 0 clear gives 373
    // and 23.
    mpSIOManager->SendRawByte(0x55, f / 16, !(bus & 1), false, true);
    mpScheduler->SetEvent(f, this, 1, mpGeneratorEvent);
}

// Takes the channel from the low nibble of the raw bus, then adjusts the base value by the
// system-information flags or the motor. Without system information the flags count as clear:
// channel 4 then gives 0 and channel 9 gives 213.
void QVDeviceSuperSALT::StartADC() {
    const uint8 bus = ComputeDirBus();
    const uint32 channel = bus & 0x0F;
    uint8 result = kBaseValues[channel];
    const uint8 flags = mpSystemInfo ? *mpSystemInfo : 0;
    switch (channel) {
        case 4:
        case 5:
            if (!(flags & 1))
                result = 0;
            break;
        case 9:
        case 10:
            if (!(flags & 1))
                result = 213;
            break;
        case 11:
            result = MotorAsserted() ? 213 : 8;
            break;
        case 12:
            if (!(flags & 2))
                result = 0;
            break;
        case 13:
        case 14:
            if (!(flags & 4))
                result = 31;
            break;
        default:
            break;
    }
    g_QVLCSuperSALT("ADC started: %d -> %02X\n", (int)channel, result);
    // The result affects the bus only while the command line is asserted; otherwise it is just
    // stored, and OnCommandStateChanged applies it later.
    if (result != mADCValue) {
        mADCValue = result;
        if (mpSIOManager && mpSIOManager->IsSIOCommandAsserted())
            UpdatePortInputs();
    }
}

void QVDeviceSuperSALT::OnCommandStateChanged(bool asserted) {
    g_QVLCSuperSALT("%ccommand\n", asserted ? '+' : '-');
    UpdatePortInputs();
    if (mpSIOManager)
        mpSIOManager->SetSIOInterrupt(this, asserted);
}

void QVDeviceSuperSALT::OnMotorStateChanged(bool asserted) {
    g_QVLCSuperSALT("%cmotor\n", asserted ? '+' : '-');
    UpdatePortInputs();
    if (mpSIOManager)
        mpSIOManager->SetSIOProceed(this, !asserted);
}

void QVDeviceSuperSALT::OnBreakStateChanged(bool asserted) {
    g_QVLCSuperSALT("%cbreak\n", asserted ? '+' : '-');
    // The end of a break starts the conversion, ahead of the update below so that the new result
    // can take part in it.
    if (!asserted)
        StartADC();
    UpdatePortInputs();
}

void QVDeviceSuperSALT::OnBeginReceiveByte(uint8, bool, uint32) { StartADC(); }

// Echoes a byte at the rate it came in; with bus bit 0 set, the external clock is matched to that
// rate first.
void QVDeviceSuperSALT::OnReceiveByte(uint8 c, bool, uint32 cyclesPerBit) {
    if (!mbSerialLoopback || !mpSIOManager)
        return;
    const bool bit0 = ComputeDirBus() & 1;
    if (bit0)
        mpSIOManager->SetExternalClock(this, 0, cyclesPerBit);
    mpSIOManager->SendRawByte(c, cyclesPerBit, bit0, false, false);
}

void QVDeviceSuperSALT::OnSerialBiClockChanged(uint32 period) { SetAudioInputPeriodBclk(period); }

// ---- audio ------------------------------------------------------------------------------------

uint8 QVDeviceSuperSALT::AudioLevel() const {
    // A period of 0 means that wave is absent. With both present the phases are ANDed, so the
    // level is 1 only while both are.
    if (mClockPeriod && mBaudPeriod)
        return (uint8)(mClockPhase & mBaudPhase);
    if (mClockPeriod)
        return (uint8)mClockPhase;
    if (mBaudPeriod)
        return (uint8)mBaudPhase;
    return 0;
}

// Steps from edge to edge rather than cycle by cycle, recording only changes of the combined
// level. While input is disabled or both waves are absent it moves the time alone and leaves the
// edge times untouched.
void QVDeviceSuperSALT::FlushAudio(uint64 t) {
    if (!mbAudioInputEnabled || (!mClockPeriod && !mBaudPeriod)) {
        mAudioTime = std::max(mAudioTime, t);
        return;
    }
    for (;;) {
        uint64 next = ~(uint64)0;
        if (mClockPeriod)
            next = mNextClockEdge;
        if (mBaudPeriod)
            next = std::min(next, mNextBaudEdge);
        if (next > t)
            break;
        // Both waves advance together on a tie; odd periods alternate their halves.
        if (mClockPeriod && mNextClockEdge == next) {
            mClockPhase ^= 1;
            // With period 23 the halves are (1 + 23) / 2 = 12 and (0 + 23) / 2 = 11, which keeps
            // the full period exact.
            mNextClockEdge += (mClockPhase + mClockPeriod) / 2;
        }
        if (mBaudPeriod && mNextBaudEdge == next) {
            mBaudPhase ^= 1;
            mNextBaudEdge += (mBaudPhase + mBaudPeriod) / 2;
        }
        mAudioTime = next;
        const uint8 level = AudioLevel();
        if (level != mAudioLevel) {
            mAudioLevel = level;
            // Pushed only on a change, so the values alternate: -1 when the level rises, +1 when
            // it falls.
            mpEdgeBuffer->mEdges.push_back({(uint32)mAudioTime, level ? -1.0f : 1.0f});
        }
    }
    mAudioTime = t;
}

void QVDeviceSuperSALT::SetAudioInputEnabled(bool enabled) {
    if (enabled == mbAudioInputEnabled)
        return;
    const uint64 now = Now();
    // Edges up to now must be recorded before the flag clears, since FlushAudio skips them
    // afterwards.
    if (mbAudioInputEnabled)
        FlushAudio(now);
    mbAudioInputEnabled = enabled;
    mAudioTime = now;
    if (enabled) {
        // Each wave's next edge onto its own grid, not before now.
        if (mClockPeriod && mNextClockEdge < now)
            mNextClockEdge += (now - mNextClockEdge + mClockPeriod - 1) / mClockPeriod * mClockPeriod;
        // With now at 1,000, the edge at 950 and period 23, (50 + 22) / 23 = 3 periods lead to
        // 1,019. Without this the next flush would replay the edges missed while disabled.
        if (mBaudPeriod && mNextBaudEdge < now)
            mNextBaudEdge += (now - mNextBaudEdge + mBaudPeriod - 1) / mBaudPeriod * mBaudPeriod;
        if (mpSIOManager) {
            if (!mbClockNotifyOn) {
                mbClockNotifyOn = true;
                mpSIOManager->SetBiClockNotifyEnabled(this, true);
            }
            SetAudioInputPeriodBclk(mpSIOManager->GetCyclesPerBitBiClock());
        }
    } else if (mbClockNotifyOn) {
        mbClockNotifyOn = false;
        if (mpSIOManager)
            mpSIOManager->SetBiClockNotifyEnabled(this, false);
    }
}

void QVDeviceSuperSALT::SetAudioInputPeriodBclk(uint32 period) {
    if (period == mClockPeriod)
        return;
    const uint64 now = Now();
    // Flushing first gives past edges the old period. A wave that was absent then starts with an
    // edge now; a running one keeps its pending edge and takes the new spacing after it.
    FlushAudio(now);
    if (!mClockPeriod)
        mNextClockEdge = now;
    mClockPeriod = period;
}

void QVDeviceSuperSALT::SetAudioInputPeriodBaud(uint32 period) {
    if (period == mBaudPeriod)
        return;
    const uint64 now = Now();
    FlushAudio(now);
    // The stored edge time is stale after a spell without a period, and starting from it would
    // produce a burst of past edges.
    if (!mBaudPeriod)
        mNextBaudEdge = now;
    mBaudPeriod = period;
}

void QVDeviceSuperSALT::WriteAudio(const QVSyncAudioMixInfo& mixInfo) {
    // Covers the block at 28 cycles a sample: 100 samples reach 2,800 cycles past the start.
    FlushAudio(mixInfo.mStartTime + 28 * (uint64)mixInfo.mCount);
    mpEdgeBuffer->mLeftVolume = kVolume;
    mpEdgeBuffer->mRightVolume = kVolume;
    IQVSyncAudioEdgePlayer* player = mpAudioMixer ? mpAudioMixer->GetEdgePlayer() : nullptr;
    // Without a player nothing takes the edges, so they are discarded to keep the buffer from
    // growing.
    if (player)
        player->AddEdgeBuffer(mpEdgeBuffer.get());
    else
        mpEdgeBuffer->mEdges.clear();
}

bool QVCreateDeviceSuperSALT(const QVPropertySet&, IQVDevice** device) {
    auto* salt = new QVDeviceSuperSALT;
    salt->AddRef();
    *device = salt;
    return true;
}
