/*
 * Joins a speech half and a modem half behind one device that owns the firmware, the memory layers
 * and the modem engine. Selecting a half goes through OnSelect, which picks its 2 KB of firmware
 * and records which value of address bit 3 its registers answer to. Register writes then arrive at
 * OnWrite and are routed to that half, while interrupts and disk attention travel back through the
 * owner. Speech timing comes from scheduler ticks, and modem bytes pass between the engine and the
 * 6551 through callbacks. These callbacks tie the two together from the modem half's Init until
 * its Shutdown.
 */
#include <devices/pbi/1400xl.h>

#include <chips/audio/audiooutput.h>
#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <devices/serial/modem.h>
#include <machine/firmwaremanager.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

QVLogChannel g_QVLCVotrax(false, 0, "VOTRAX", "Votrax SC-01 activity");
static const bool sVotraxRegistered = (QVLogRegisterChannel(&g_QVLCVotrax), true);

// The latch indexes this table directly, so an entry's position is its code and the order must not
// change. Code 3, PA0, lasts 47 ms: 47 times 1,789.7725 rounds to 84119 cycles.
const QVVotraxPhoneme kQVVotraxPhonemes[64] = {
    {"EH3", 105597}, {"EH2", 127074}, {"EH1", 216562}, {"PA0", 84119},  {"DT", 84119},   {"A2", 127074},
    {"A1", 184347},  {"ZH", 161080},  {"AH2", 127074}, {"I3", 98437},   {"I2", 143182},  {"I1", 216562},
    {"M", 184347},   {"N", 125284},   {"B", 127074},   {"V", 127074},   {"CH", 127074},  {"SH", 216562},
    {"Z", 127074},   {"AW1", 261307}, {"NG", 216562},  {"AH1", 261307}, {"OO1", 184347}, {"OO", 331108},
    {"L", 184347},   {"K", 143182},   {"J", 84119},    {"H", 127074},   {"G", 127074},   {"F", 184347},
    {"D", 98437},    {"S", 161080},   {"A", 331108},   {"AY", 116335},  {"Y1", 143182},  {"UH3", 84119},
    {"AH", 447443},  {"P", 184347},   {"O", 331108},   {"I", 331108},   {"U", 331108},   {"Y", 184347},
    {"T", 127074},   {"R", 161080},   {"E", 331108},   {"W", 143182},   {"AE", 331108},  {"AE1", 184347},
    {"AW2", 161080}, {"UH2", 127074}, {"UH1", 184347}, {"UH", 331108},  {"O2", 143182},  {"O1", 216562},
    {"IU", 105597},  {"U1", 161080},  {"THV", 143182}, {"TH", 127074},  {"ER", 261307},  {"EH", 331108},
    {"E1", 216562},  {"AW", 447443},  {"PA1", 331108}, {"STOP", 84119},
};

namespace qv1400xl {

constexpr int kLayerPriority = 48;
// These two bits serve both as the device IDs given to the bus manager and as the interrupt bits
// asserted through it.
constexpr uint8 kVoiceIRQ = 0x80;
constexpr uint8 kModemIRQ = 0x02;
constexpr uint32 kEventPhonemeDone = 1;

}  // namespace qv1400xl

using namespace qv1400xl;

bool QVLoadPBIHandlerFirmware(QVFirmwareManager* firmware, const char* type, uint8* dst, uint32 size,
                              QVDeviceFirmwareStatus& status) {
    status = kQVDeviceFirmwareStatus_Missing;
    bool changed = false;
    const uint64 id = firmware ? firmware->GetFirmwareOfType(QVGetFirmwareTypeFromName(type), true) : 0;
    if (id) {
        firmware->LoadFirmware(id, dst, 0, size, &changed, nullptr, nullptr, nullptr, nullptr);
        // The check reads byte 11, so size must be at least 12.
        status = dst[3] == 0x80 && dst[11] == 0x91 ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Invalid;
        return changed;
    }
    // Clearing counts as a change only if some byte was nonzero, so repeating the call with no
    // firmware returns false the second time.
    for (uint32 i = 0; i < size; ++i) {
        changed |= dst[i] != 0;
        dst[i] = 0;
    }
    return changed;
}

// ---- both halves -------------------------------------------------------------------------------

void QV1400XLPBIDevice::Init(IQVDevicePBIManager* pbi) {
    mpPBI = pbi;
    if (mpPBI)
        mpPBI->AddDevice(this);
}

void QV1400XLPBIDevice::Shutdown() {
    // Clearing mpPBI afterwards makes a second Shutdown do nothing, which matters because the
    // owner's destructor shuts down again.
    if (mpPBI)
        mpPBI->RemoveDevice(this);
    mpPBI = nullptr;
}

// ---- speech --------------------------------------------------------------------------------------

void QV1400XLVDevice::Init(IQVDevicePBIManager* pbi, QVScheduler* scheduler) {
    QV1400XLPBIDevice::Init(pbi);
    mpScheduler = scheduler;
}

// The event is cancelled while the scheduler pointer is still held, since the scheduler would
// otherwise call back into this object after shutdown.
void QV1400XLVDevice::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    mpScheduler = nullptr;
    QV1400XLPBIDevice::Shutdown();
}

void QV1400XLVDevice::Reset() {
    // An event or interrupt can be outstanding only while interrupts are enabled, so there is
    // nothing to cancel otherwise. mFinishTick is kept, so a phoneme in progress still reads as
    // busy after a reset.
    if (mbInterruptEnabled) {
        mbInterruptEnabled = false;
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpEvent);
        SetInterrupt(false);
    }
    mLatch = 0;
}

void QV1400XLVDevice::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = kVoiceIRQ;
    info.mbHasIrq = true;
}

void QV1400XLVDevice::SelectPBIDevice(bool enable) {
    mbSelected = enable;
    mOwner.OnSelect(0, 0, enable);
}

// Only bit 7 is replaced; the other bits pass through from the bus. Readiness comes from comparing
// ticks rather than from the event, so polling works with interrupts disabled, when no event is
// scheduled.
uint8 QV1400XLVDevice::ReadPBIStatus(uint8 busValue, bool) {
    const uint64 now = mpScheduler ? mpScheduler->GetTick64() : 0;
    return (uint8)((busValue & 0x7F) | (now >= mFinishTick ? 0x80 : 0));
}

void QV1400XLVDevice::WriteByte(uint32 address, uint8 value) {
    const uint64 now = mpScheduler ? mpScheduler->GetTick64() : 0;
    if (!(address & 4)) {
        const bool enable = (value & 0x80) != 0;
        // Only a change of the enable bit touches the event and the interrupt, so loading a new
        // phoneme with the same enable bit leaves a pending interrupt asserted.
        if (enable != mbInterruptEnabled) {
            mbInterruptEnabled = enable;
            if (enable) {
                // Enabling in mid-phoneme schedules just the rest: PA0 strobed at tick 1000 ends
                // at 85119, so enabling at 50000 sets the event 35119 ticks ahead. If the chip is
                // already ready, the interrupt is asserted at once.
                if (mFinishTick > now && mpScheduler)
                    mpScheduler->SetEvent((uint32)(mFinishTick - now), this, kEventPhonemeDone, mpEvent);
                else
                    SetInterrupt(true);
            } else {
                if (mpScheduler)
                    mpScheduler->UnsetEvent(mpEvent);
                SetInterrupt(false);
            }
        }
        // The mask keeps the latch within the 64 entries of the phoneme table.
        mLatch = value & 0x3F;
        return;
    }

    // The strobe ignores the written value and speaks whatever was latched before, so software
    // must write the latch first.
    const QVVotraxPhoneme& phoneme = kQVVotraxPhonemes[mLatch];
    g_QVLCVotrax("Phoneme: $%02X (%s)\n", mLatch, phoneme.mpName);
    mFinishTick = now + phoneme.mCycles;
    // A new phoneme makes the chip busy, so the interrupt of the previous one is withdrawn before
    // the next completion is scheduled.
    if (mbInterruptEnabled) {
        SetInterrupt(false);
        if (mpScheduler)
            mpScheduler->SetEvent(phoneme.mCycles, this, kEventPhonemeDone, mpEvent);
    }
}

void QV1400XLVDevice::OnScheduledEvent(uint32) {
    // The event has fired, so its handle is dropped before a later UnsetEvent or SetEvent could
    // use it.
    mpEvent = nullptr;
    SetInterrupt(true);
}

void QV1400XLVDevice::SetInterrupt(bool asserted) {
    if (asserted)
        mOwner.AssertIRQ(kVoiceIRQ);
    else
        mOwner.NegateIRQ(kVoiceIRQ);
}

// ---- modem ---------------------------------------------------------------------------------------

void QV1400XLTDevice::Init(IQVDevicePBIManager* pbi, QVModemEmulator& modem, IQVAudioMixer* mixer, QVScheduler* fast,
                           QVScheduler* slow) {
    QV1400XLPBIDevice::Init(pbi);
    mpModem = &modem;
    mpModem->AddRef();
    mpAudioMixer = mixer;
    mACIA.Init(fast, slow);

    // The line level is also remembered in mbInterruptOut, because ReadPBIStatus has to report it
    // on its own.
    mACIA.SetInterruptFn([this](bool asserted) {
        mbInterruptOut = asserted;
        if (asserted)
            mOwner.AssertIRQ(kModemIRQ);
        else
            mOwner.NegateIRQ(kModemIRQ);
    });
    mACIA.SetDCD(false, false);
    mACIA.SetDSR(false, false);
    mACIA.SetTransmitFn([this](uint8 c, uint32 baud) {
        if (mpModem)
            mpModem->Write(baud, c);
    });
    // A transfer needs both a free receiver and a waiting byte, and either may come last. Both
    // notifications therefore lead to TryReceive, which tests for both.
    mACIA.SetReceiveReadyFn([this] { TryReceive(); });
    mpModem->SetOnReadReady([this] { TryReceive(); });
    mpModem->SetOnStatusChange([this](const QVDeviceSerialStatus& status) {
        mACIA.SetDCD(status.mbCarrierDetect, true);
        mACIA.SetDSR(status.mbRinging, true);
    });
    // The callback reports later changes only, so the lines start from the modem's present carrier
    // and ring state.
    const QVDeviceSerialStatus status = mpModem->GetStatus();
    mACIA.SetDCD(status.mbCarrierDetect, false);
    mACIA.SetDSR(status.mbRinging, false);
}

// The 6551's transmit and receive callbacks and the modem's callbacks capture this object, so they
// are detached before the modem reference is released.
void QV1400XLTDevice::Shutdown() {
    mACIA.SetControlFn(nullptr);
    mACIA.SetTransmitFn(nullptr);
    mACIA.SetReceiveReadyFn(nullptr);
    mACIA.Shutdown();
    if (mpModem) {
        mpModem->SetOnReadReady(nullptr);
        mpModem->SetOnStatusChange(nullptr);
        mpModem->Release();
        mpModem = nullptr;
    }
    // Must run before mpAudioMixer is cleared, or a block still in force would never be lifted
    // from the mixer.
    SetAudioBlocked(false);
    mpAudioMixer = nullptr;
    QV1400XLPBIDevice::Shutdown();
}

void QV1400XLTDevice::Reset() {
    if (mControl) {
        // The old value tells which effects are active, so only those are undone: the hook, the
        // phone audio path, the audio block and disk attention. The 6551 is reset regardless of
        // the control value.
        const uint8 old = mControl;
        mControl = 0;
        if ((old & 0x80) && mOwner.GetDiskAttnState())
            mOwner.SetDiskAttn(false);
        if (mpModem) {
            if (old & 0x10)
                mpModem->OnHook();
            if (old & 0x20)
                mpModem->SetAudioToPhoneEnabled(false);
        }
        if (old & 0x2C)
            SetAudioBlocked(false);
    }
    mACIA.Reset();
}

void QV1400XLTDevice::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = kModemIRQ;
    info.mbHasIrq = true;
}

void QV1400XLTDevice::SelectPBIDevice(bool enable) {
    mbSelected = enable;
    // Offset 0x800 is the second half of the firmware, and 8 is the state of address bit 3 that
    // the modem's registers answer to. The voice half passes 0 for both.
    mOwner.OnSelect(0x800, 8, enable);
}

uint8 QV1400XLTDevice::ReadPBIStatus(uint8 busValue, bool) {
    // Bit 1 is replaced by the 6551's interrupt level, and the other bits keep the bus value.
    return (uint8)((busValue & ~kModemIRQ) | (mbInterruptOut ? kModemIRQ : 0));
}

void QV1400XLTDevice::WriteByte(uint32 address, uint8 value) {
    if (address & 4) {
        mACIA.WriteByte((uint8)(address & 3), value);
        return;
    }
    // Effects follow the bits that differ from the last write, so repeating a value does not take
    // the line off hook again or notify the disk side.
    const uint8 changed = mControl ^ value;
    if (!changed)
        return;
    mControl = value;
    if (changed & 0x80)
        mOwner.SetDiskAttn((value & 0x80) != 0);
    if (mpModem) {
        if (changed & 0x10) {
            if (value & 0x10)
                mpModem->OffHook();
            else
                mpModem->OnHook();
        }
        if (changed & 0x20)
            mpModem->SetAudioToPhoneEnabled((value & 0x20) != 0);
    }
    // Bit 2 blocks internal audio unless bits 3 and 5 are both set: $04 and $0C block, $2C and $28
    // do not. All three bits are in the change mask because each can alter the result.
    if (changed & 0x2C)
        SetAudioBlocked((value & 0x04) && (value & 0x28) != 0x28);
}

void QV1400XLTDevice::TryReceive() {
    // Receiver readiness is tested before Read, so no byte is taken from the modem while the 6551
    // has no room for it. One byte moves per call.
    if (!mpModem || !mACIA.IsReceiveReady())
        return;
    uint32 baud = 0;
    uint8 c = 0;
    if (mpModem->Read(baud, c))
        mACIA.ReceiveByte(c, baud);
}

void QV1400XLTDevice::SetAudioBlocked(bool blocked) {
    // Passing on transitions only keeps block and unblock calls to the mixer paired, however often
    // the control register is rewritten.
    if (blocked == mbAudioBlocked)
        return;
    mbAudioBlocked = blocked;
    if (mpAudioMixer) {
        if (blocked)
            mpAudioMixer->BlockInternalAudio();
        else
            mpAudioMixer->UnblockInternalAudio();
    }
}

// ---- the device ----------------------------------------------------------------------------------

QVDevice1400XL::QVDevice1400XL() : mpModem(new QVModemEmulator) {
    // This reference lasts for the life of the device. The modem half adds a second one between
    // its Init and Shutdown.
    mpModem->AddRef();
    mpModem->Set1030Mode();
}

QVDevice1400XL::~QVDevice1400XL() {
    Shutdown();
    mpModem->Release();
}

void QVDevice1400XL::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("1400xl"); }

void QVDevice1400XL::Init() {
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    QVScheduler* slow = nullptr;
    if (scheduling) {
        mpScheduler = scheduling->GetMachineScheduler();
        slow = scheduling->GetSlowScheduler();
    }
    auto* mixer = static_cast<IQVAudioMixer*>(GetService(kQVServiceID_AudioMixer));
    // The engine is initialised before the modem half, whose Init installs callbacks on it and
    // reads its status.
    mpModem->Init(mpScheduler, slow, static_cast<IQVDeviceIndicatorManager*>(GetService(kQVServiceID_IndicatorManager)),
                  mixer, static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher)));
    mpPBI = static_cast<IQVDevicePBIManager*>(GetService(kQVServiceID_PBIManager));
    mVoice.Init(mpPBI, mpScheduler);
    mModemDevice.Init(mpPBI, *mpModem, mixer, mpScheduler, slow);
}

// The halves go first: they still use the modem, and their interrupt changes go through mpPBI, so
// both must outlive them. The destructor calls this again, which is why the memory pointer is
// tested and then cleared.
void QVDevice1400XL::Shutdown() {
    mVoice.Shutdown();
    mModemDevice.Shutdown();
    mpModem->Shutdown();
    if (mpMemory) {
        mpMemory->DeleteLayerPtr(&mpHardwareLayer);
        mpMemory->DeleteLayerPtr(&mpFirmwareLayer);
    }
    mpMemory = nullptr;
    mpPBI = nullptr;
    mpScheduler = nullptr;
}

void QVDevice1400XL::ColdReset() {
    mVoice.Reset();
    mModemDevice.Reset();
    mpModem->ColdReset();
}

// Unlike a cold reset, this leaves the modem engine itself alone, but the modem half still puts
// the line on hook if control bit 4 was set.
void QVDevice1400XL::WarmReset() {
    mVoice.Reset();
    mModemDevice.Reset();
}

void QVDevice1400XL::GetSettings(QVPropertySet& settings) { mpModem->GetSettings(settings); }

bool QVDevice1400XL::SetSettings(const QVPropertySet& settings) { return mpModem->SetSettings(settings); }

void QVDevice1400XL::InitFirmware(QVFirmwareManager* firmware) {
    mpFirmwareManager = firmware;
    ReloadFirmware();
}

bool QVDevice1400XL::ReloadFirmware() {
    // The image is loaded in place into the array that the firmware layer points at, so a reload
    // needs no remapping.
    return QVLoadPBIHandlerFirmware(mpFirmwareManager, "1400xlhandler", mFirmware, kFirmwareSize, mFirmwareStatus);
}

void QVDevice1400XL::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    if (!mpMemory)
        return;
    // The window is eight pages, $D800-$DFFF, half the 4 KB image. OnSelect later moves the
    // pointer to the half it needs.
    mpFirmwareLayer = mpMemory->CreateLayer(kLayerPriority, mFirmware, 0xD8, 0x08, true);
    mpMemory->SetLayerName(mpFirmwareLayer, "1400XL PBI Firmware");

    QVMemoryHandlerTable regs;
    // With passing enabled, a handler can decline an access by returning -1 for a read or false
    // for a write, and the layers below then see it.
    regs.mbPassReads = regs.mbPassAnticReads = regs.mbPassWrites = true;
    regs.mpThis = this;
    regs.BindDebugReadHandler<&QVDevice1400XL::OnDebugRead>();
    regs.BindReadHandler<&QVDevice1400XL::OnRead>();
    regs.BindWriteHandler<&QVDevice1400XL::OnWrite>();
    mpHardwareLayer = mpMemory->CreateLayer(kLayerPriority, regs, 0xD1, 0x01);
    mpMemory->SetLayerName(mpHardwareLayer, "1400XL PBI Hardware");
}

void QVDevice1400XL::SetOnDiskAttn(kqfunction<void(bool)> fn) {
    // A new listener is told the current level at once, since SetDiskAttn reports only later
    // changes. An empty function detaches the listener.
    mDiskAttnFn = std::move(fn);
    if (mDiskAttnFn)
        mDiskAttnFn(mbDiskAttn);
}

// Both halves share the two layers, so a switch must deselect the old half before selecting the
// new one; in the other order the old half's call would turn off what was just enabled. The
// firmware pointer is set before the layer is enabled, so the wrong half never shows.
void QVDevice1400XL::OnSelect(uint32 firmwareOffset, uint8 registerSelect, bool enable) {
    if (mpMemory) {
        if (enable)
            mpMemory->SetLayerMemory(mpFirmwareLayer, mFirmware + firmwareOffset);
        mpMemory->EnableLayer(mpFirmwareLayer, enable);
        mpMemory->EnableLayer(mpHardwareLayer, enable);
    }
    mRegisterSelect = registerSelect;
}

void QVDevice1400XL::SetDiskAttn(bool asserted) {
    if (asserted == mbDiskAttn)
        return;
    mbDiskAttn = asserted;
    if (mDiskAttnFn)
        mDiskAttnFn(asserted);
}

void QVDevice1400XL::AssertIRQ(uint8 bit) {
    if (mpPBI)
        mpPBI->AssertIRQ(bit);
}

void QVDevice1400XL::NegateIRQ(uint8 bit) {
    if (mpPBI)
        mpPBI->NegateIRQ(bit);
}

// Only $D1x0-$D1xF with bits 2 and 3 set read, and only on the modem's side: the 6551.
sint32 QVDevice1400XL::OnDebugRead(uint32 address) {
    // Together these tests leave $D10C-$D10F, and bit 3 must equal mRegisterSelect, so the
    // addresses answer only for the modem. This path uses the const debug read of the 6551, for
    // inspection without the effects of a real access.
    if ((address & 0xF0) || (address & 0x0C) != 0x0C || (address & 8) != mRegisterSelect)
        return -1;
    return mModemDevice.DebugReadACIA(address);
}

// Decodes like OnDebugRead but performs the real register read, which on a 6551 can change its
// state, as when reading the status register clears the interrupt.
sint32 QVDevice1400XL::OnRead(uint32 address) {
    if ((address & 0xF0) || (address & 0x0C) != 0x0C || (address & 8) != mRegisterSelect)
        return -1;
    return mModemDevice.ReadACIA(address);
}

// Writes up to $D1EF with bit 4 clear reach the half that is selected; the bits above bit 4 are
// not decoded. Every write also goes on to the layers below.
bool QVDevice1400XL::OnWrite(uint32 address, uint8 value) {
    // With the modem selected, $D108 reaches its control register and $D10C-$D10F the 6551. With
    // the voice selected, $D100 reaches the latch and $D104 the strobe.
    if ((address & 0xFF) >= 0xF0 || (address & 0x10) || (address & 8) != mRegisterSelect)
        return false;
    if (address & 8)
        mModemDevice.WriteByte(address, value);
    else
        mVoice.WriteByte(address, value);
    return false;
}

bool QVCreateDevice1400XL(const QVPropertySet& settings, IQVDevice** device) {
    auto* dev = new QVDevice1400XL;
    // This reference passes to the caller through the device pointer. Settings are applied before
    // Init, which is left to the caller.
    dev->AddRef();
    dev->SetSettings(settings);
    *device = dev;
    return true;
}
