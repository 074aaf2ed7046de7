/*
 * Turns writes to a memory range, or to a PIA output port, into timed level changes for the audio
 * mixer. The engine keeps four 8-bit levels, two to a side; a write that changes a side's sum
 * becomes an edge stamped with the scheduler tick, and WriteAudio later hands the collected edges
 * to the mixer's edge player. One device feeds the engine through a memory layer and an enable
 * callback, the other through a PIA callback without a layer. Both need the engine's scheduler in
 * place before a level is written.
 */
#include <devices/audio/covox.h>

#include <base/exception.h>
#include <base/string.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/notifylist.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <core/serializer.h>
#include <machine/memorymanager.h>
#include <machine/pia.h>
#include <machine/simulator.h>

#include <algorithm>
#include <type_traits>

namespace {

constexpr uint32 kCovoxPOKEYBase = 0xD280;
// A side is the sum of two levels, 0 to 510, so its scaled output runs from 0 to just under 2.
constexpr float kCovoxSideScale = 1.0f / 256.0f;

}  // namespace

template<class T>
void QVSaveStateCovox::Exchange(T& rw) {
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        // Reading must size the vector from the stored count before the transfer; LoadState checks
        // later whether that count suits the channel mode.
        const uint32 n = rw.OpenArray("volumes");
        volumes.resize(n);
        if (n)
            rw.Transfer(nullptr, volumes.data(), n);
        rw.Close();
    } else {
        rw.Transfer("volumes", volumes.data(), volumes.size());
    }
}

template void QVSaveStateCovox::Exchange(QVSerializer&);
template void QVSaveStateCovox::Exchange(QVDeserializer&);

// ---------------------------------------------------------------------------------------------
// Engine

QVCovoxEmulator::QVCovoxEmulator()
    : mpLeftEdges(new QVSyncAudioEdgeBuffer(1.0f, 1.0f, "Covox L")),
      mpRightEdges(new QVSyncAudioEdgeBuffer(1.0f, 1.0f, "Covox R")) {}

QVCovoxEmulator::~QVCovoxEmulator() {
    Shutdown();
}

void QVCovoxEmulator::Init(QVMemoryManager* memory, QVScheduler* scheduler, IQVAudioMixer* mixer) {
    mpMemory = memory;
    mpScheduler = scheduler;
    mpMixer = mixer;
    if (mixer)
        mixer->AddSyncAudioSource(this);
    // Maps whatever range SetAddressRange stored earlier, since without a memory manager that call
    // only records it.
    UpdateMapping();
    ColdReset();
}

// May run twice, as the destructor calls it again: the cleared pointers turn the second call into
// a no-op.
void QVCovoxEmulator::Shutdown() {
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mpMemory = nullptr;
    if (mpMixer) {
        mpMixer->RemoveSyncAudioSource(this);
        mpMixer = nullptr;
    }
}

void QVCovoxEmulator::SetAddressRange(uint32 first, uint32 last, bool passWrites) {
    if (first == mFirst && last == mLast && passWrites == mbPassWrites)
        return;
    mFirst = first;
    mLast = last;
    mbPassWrites = passWrites;
    UpdateMapping();
}

void QVCovoxEmulator::SetEnabled(bool enabled) {
    if (mbEnabled == enabled)
        return;
    mbEnabled = enabled;
    // Without a layer only the flag changes; UpdateMapping applies it when it creates one.
    if (mpLayer)
        mpMemory->EnableLayer(mpLayer, kQVMemoryAccessMode_W, enabled);
}

void QVCovoxEmulator::UpdateMapping() {
    if (!mpMemory)
        return;
    mpMemory->DeleteLayerPtr(&mpLayer);

    // Layers cover whole 256-byte pages, so $D280-$D2FF maps all of page $D2 and OnWrite has to
    // reject addresses below $D280.
    const uint32 firstPage = (mFirst >> 8) & 0xFF;
    const uint32 lastPage = (mLast >> 8) & 0xFF;
    QVMemoryHandlerTable handlers;
    handlers.mbPassReads = true;
    handlers.mbPassAnticReads = true;
    handlers.mbPassWrites = true;
    handlers.mpThis = this;
    handlers.BindReadHandler<&QVCovoxEmulator::OnRead>();
    handlers.BindDebugReadHandler<&QVCovoxEmulator::OnRead>();
    handlers.BindWriteHandler<&QVCovoxEmulator::OnWrite>();
    mpLayer = mpMemory->CreateLayer(57, handlers, firstPage, lastPage - firstPage + 1);
    mpMemory->SetLayerName(mpLayer, "Covox");
    mpMemory->EnableLayer(mpLayer, kQVMemoryAccessMode_W, mbEnabled);
}

sint32 QVCovoxEmulator::OnRead(uint32) const {
    return -1;
}

bool QVCovoxEmulator::OnWrite(uint32 address, uint8 value) {
    if (address < mFirst || address > mLast)
        return false;
    if (mbFourChannels)
        WriteControl((uint8)address, value);
    else
        WriteMono(value);
    // True ends the write here; false lets it go on to whatever lies beneath the layer.
    return !mbPassWrites;
}

void QVCovoxEmulator::ColdReset() {
    // The midpoint becomes the resting level without an edge, and WarmReset then drops edges still
    // waiting from before.
    for (uint8& level : mLevels)
        level = 0x80;
    WarmReset();
}

void QVCovoxEmulator::WarmReset() {
    mpLeftEdges->mEdges.clear();
    mpRightEdges->mEdges.clear();
    mbUnbalanced = false;
    mbStereoNow = false;
}

void QVCovoxEmulator::AddEdge(QVSyncAudioEdgeBuffer& buffer, uint32 time, float delta) {
    kqfastvector<QVSyncAudioEdge>& edges = buffer.mEdges;
    // Changes at the same tick merge into one edge, so a mono-style update of both channels of a
    // side costs a single entry.
    if (!edges.empty() && edges.back().mTime == time)
        edges.back().mValue += delta;
    else
        edges.push_back({time, delta});
}

void QVCovoxEmulator::WriteControl(uint8 address, uint8 value) {
    // The channel comes from the absolute address, not the offset into the range: with a base of
    // $D601 the first byte is channel 1.
    const uint32 channel = address & 3;
    const uint8 old = mLevels[channel];
    if (value == old)
        return;
    mLevels[channel] = value;

    // Channels 0 and 3 are the left side, 1 and 2 the right.
    const bool right = channel == 1 || channel == 2;
    // Edges carry differences, not levels. With all levels at $80, writing $A0 to channel 1 adds
    // +32 to the right side, whose sum goes from 256 to 288.
    AddEdge(right ? *mpRightEdges : *mpLeftEdges, mpScheduler->GetTick(), (float)((int)value - (int)old));

    mbUnbalanced = mLevels[0] + mLevels[3] != mLevels[1] + mLevels[2];
    // Stays set until the next WriteAudio even if a later write restores the balance, because the
    // edges already collected differ between the sides.
    if (mbUnbalanced)
        mbStereoNow = true;
}

void QVCovoxEmulator::WriteMono(uint8 value) {
    const uint32 t = mpScheduler->GetTick();
    // Both channels of a side take the value, so the sum to reach is twice it: going from $80 to
    // $90 gives 288 - 256 = +32 on each side.
    const int target = 2 * value;

    const int left = mLevels[0] + mLevels[3];
    if (left != target) {
        AddEdge(*mpLeftEdges, t, (float)(target - left));
        mLevels[0] = mLevels[3] = value;
    }
    const int right = mLevels[1] + mLevels[2];
    if (right != target) {
        AddEdge(*mpRightEdges, t, (float)(target - right));
        mLevels[1] = mLevels[2] = value;
    }
    mbUnbalanced = false;
}

void QVCovoxEmulator::WriteAudio(const QVSyncAudioMixInfo&) {
    IQVSyncAudioEdgePlayer* player = mpMixer ? mpMixer->GetEdgePlayer() : nullptr;
    if (mbStereoNow) {
        mpLeftEdges->mLeftVolume = kCovoxSideScale;
        mpLeftEdges->mRightVolume = 0;
        mpRightEdges->mLeftVolume = 0;
        mpRightEdges->mRightVolume = kCovoxSideScale;
        if (player) {
            player->AddEdgeBuffer(mpLeftEdges.get());
            player->AddEdgeBuffer(mpRightEdges.get());
        }
    } else {
        // Balanced: the left side stands for both; the right side's edges are the same.
        mpLeftEdges->mLeftVolume = kCovoxSideScale;
        mpLeftEdges->mRightVolume = kCovoxSideScale;
        if (player)
            player->AddEdgeBuffer(mpLeftEdges.get());
        // These edges were not handed over; left in place, they would be played late by the next
        // stereo mix.
        mpRightEdges->mEdges.clear();
    }
    // Without an edge player nothing consumes the edges.
    if (!player) {
        mpLeftEdges->mEdges.clear();
        mpRightEdges->mEdges.clear();
    }
    // Decides the next mix: stereo continues only while the sides still differ at the end of this
    // one.
    mbStereoNow = mbUnbalanced;
}

void QVCovoxEmulator::DumpStatus(QVConsoleOutput& output) const {
    output("Channel outputs: $%02X $%02X $%02X $%02X", mLevels[0], mLevels[1], mLevels[2], mLevels[3]);
}

kqrefptr<IQVObjectState> QVCovoxEmulator::SaveState() const {
    kqrefptr<QVSaveStateCovox> state(new QVSaveStateCovox);
    // Mono mode stores one value and four-channel mode four; LoadState depends on that count.
    state->volumes.assign(mLevels, mbFourChannels ? 4 : 1);
    return state;
}

void QVCovoxEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStateCovox* st = QVCastObjectState<QVSaveStateCovox>(state);
    if (!st || st->volumes.empty()) {
        WriteMono(0x80);
        return;
    }
    // Checked before any level changes, so a refused state leaves the output as it was.
    if (st->volumes.size() != (mbFourChannels ? 4u : 1u))
        throw QVInvalidSaveStateException();
    if (mbFourChannels) {
        // Going through WriteControl records edges from the current levels to the restored ones,
        // which keeps the edge stream in step with mLevels.
        for (uint8 i = 0; i < 4; ++i)
            WriteControl(i, st->volumes[i]);
    } else {
        WriteMono(st->volumes[0]);
    }
}

// ---------------------------------------------------------------------------------------------
// "covox" device

namespace {

// The decoded range for a base and a size in bytes (0 = the largest).
void CovoxRangeFromSettings(uint32 first, uint32 size, uint32& last, bool& passWrites) {
    // Size 0 wraps to $FFFFFFFF in size - 1 and so selects the largest range. At $D280, size 4
    // ends at $D283, and 0 or anything above 128 at $D2FF; elsewhere the range is capped at 256
    // bytes.
    if (first == kCovoxPOKEYBase)
        last = size - 1 < 128 ? kCovoxPOKEYBase - 1 + size : 0xD2FF;
    else
        last = first + std::min<uint32>(size - 1, 255);
    // At $D280 the range lies in POKEY's page: decoded writes stop there.
    passWrites = first != kCovoxPOKEYBase;
}

}  // namespace

QVDeviceCovox::QVDeviceCovox() = default;

void QVDeviceCovox::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("covox");
}

void QVDeviceCovox::GetSettingsBlurb(KQStringW& text) {
    text.append_sprintf(L"$%04X-%04X", mFirst, mLast);
}

void QVDeviceCovox::GetSettings(QVPropertySet& settings) {
    settings.SetUint32("base", mFirst);
    // Reports the decoded size, so a size of 0 given at another base reads back as 256.
    settings.SetUint32("size", mLast - mFirst + 1);
    settings.SetUint32("channels", mEngine.IsFourChannels() ? 4 : 1);
}

bool QVDeviceCovox::SetSettings(const QVPropertySet& settings) {
    const uint32 first = settings.GetUint32("base", QVCovoxEmulator::kDefaultFirst);
    const uint32 size = settings.GetUint32("size", 0);
    uint32 last;
    bool passWrites;
    CovoxRangeFromSettings(first, size, last, passWrites);
    // Tested before anything is stored, so a throw keeps the old range. Base $FFF0 with size 0
    // ends at $100EF and is refused.
    if (first > 0xFFFF || last > 0xFFFF)
        throw KQException("Covox: the address range $%X-$%X does not fit in the 64K address space.", first, last);

    mFirst = first;
    mLast = last;
    mEngine.SetAddressRange(first, last, passWrites);
    // Any count from 2 up selects four channels, and GetSettings then reports 4.
    mEngine.SetFourChannels(settings.GetUint32("channels", 4) >= 2);
    return true;
}

void QVDeviceCovox::Init() {
    uint32 last;
    bool passWrites;
    // Only passWrites is wanted here; the recomputed end is discarded in favour of mLast.
    CovoxRangeFromSettings(mFirst, mLast - mFirst + 1, last, passWrites);
    mEngine.SetAddressRange(mFirst, mLast, passWrites);
    mEngine.Init(mpMemory, mpScheduler, mpMixer);
}

void QVDeviceCovox::Shutdown() {
    if (mpController) {
        // The list was given the address of a member, so it must be removed before this object
        // goes away.
        mpController->GetCovoxEnableNotifyList().Remove(&mEnableFn);
        mpController = nullptr;
    }
    mEngine.Shutdown();
    mpMemory = nullptr;
    mpScheduler = nullptr;
    mpMixer = nullptr;
}

bool QVDeviceCovox::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = mFirst;
    // The end is exclusive: a last address of $D2FF gives $D300.
    end = mLast + 1;
    return true;
}

void QVDeviceCovox::InitCovoxControl(IQVCovoxController* controller) {
    mpController = controller;
    controller->GetCovoxEnableNotifyList().Add(&mEnableFn);
    // Takes over the controller's present state; later changes arrive through mEnableFn.
    mEngine.SetEnabled(controller->IsCovoxEnabled());
    mEnableFn = [this](bool enabled) { mEngine.SetEnabled(enabled); };
}

bool QVCreateDeviceCovox(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceCovox;
    (*device)->AddRef();
    return true;
}

// ---------------------------------------------------------------------------------------------
// "simcovox" device

QVDeviceSimCovox::QVDeviceSimCovox() = default;

void QVDeviceSimCovox::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("simcovox");
}

void QVDeviceSimCovox::Init() {
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    auto* mixer = static_cast<IQVAudioMixer*>(GetService(kQVServiceID_AudioMixer));
    // With no memory manager the engine creates no layer, so levels come from the PIA alone. This
    // must precede the PIA hookup, whose first callback already needs the scheduler.
    mEngine.Init(nullptr, scheduling ? scheduling->GetMachineScheduler() : nullptr, mixer);

    if (!mpPIA) {
        mpPIA = static_cast<IQVDevicePIA*>(GetService(kQVServiceID_PIA));
        if (mpPIA) {
            mPIAOutput = mpPIA->AllocOutput(&QVDeviceSimCovox::OnPIAOutput, this, 0xFF);
            // Brings the level from the reset midpoint to what the port holds now, without waiting
            // for its next change.
            OnPIAOutput(this, mpPIA->GetOutputState());
        }
    }
}

// The cast keeps the low eight bits, matching the $FF mask given to AllocOutput.
void QVDeviceSimCovox::OnPIAOutput(void* data, uint32 outputState) {
    static_cast<QVDeviceSimCovox*>(data)->mEngine.WriteMono((uint8)outputState);
}

void QVDeviceSimCovox::Shutdown() {
    if (mpPIA) {
        // Releases the callback before the engine shuts down; -1 marks that no output is held.
        if (mPIAOutput >= 0)
            mpPIA->FreeOutput(mPIAOutput);
        mPIAOutput = -1;
        mpPIA = nullptr;
    }
    mEngine.Shutdown();
}

bool QVCreateDeviceSimCovox(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceSimCovox;
    (*device)->AddRef();
    return true;
}
