// The deck's transport: media, play/record/stop/pause, seeking, the motor, the sample clock, the
// randomised start, the tape's sound and the BASIC detection.
#include <sio/cassette/cassette.h>

#include <base/floatmath.h>
#include <chips/audio/pokey.h>
#include <core/logchannel.h>
#include <core/randomfill.h>
#include <machine/portmanager.h>
#include <media/imageload.h>

#include <algorithm>
#include <cmath>

// The deck is a set of flags (play, record, paused, two motor lines) and a head position counted
// in data samples. Transport methods change the flags and then call UpdateMotorState, which works
// out whether the tape runs and starts or cancels the scheduler events to match. Those events
// bring control back through OnScheduledEvent to read samples, flush recordings or drive the port
// signal. Sound is kept apart, as a list of time spans that WriteAudio turns into output later.
// Changes of tape go through DropImage, and moves of the head mostly through SeekToSample, so that
// events, cursors and sound stay in step.
QVLogChannel g_QVLCCassette(false, 0, "CAS", "Cassette I/O");
QVLogChannel g_QVLCCassetteData(false, 0, "CASDATA", "Cassette data");
QVLogChannel g_QVLCCassetteData2(false, 0, "CASDATA2", "Cassette data (extra verbose)");
QVLogChannel g_QVLCCassetteDirectData(false, 0, "CASDRDATA", "Cassette direct data");
QVLogChannel g_QVLCCassetteDecoder(false, 0, "CASDEC", "Cassette data decoder");

namespace cassette_transport {

// The comma expression registers the channels as a side effect of static initialisation. It has to
// stay below them, because variables in one source file are initialised from top to bottom.
const bool kChannelsRegistered =
    (QVLogRegisterChannel(&g_QVLCCassette), QVLogRegisterChannel(&g_QVLCCassetteData),
     QVLogRegisterChannel(&g_QVLCCassetteData2), QVLogRegisterChannel(&g_QVLCCassetteDirectData),
     QVLogRegisterChannel(&g_QVLCCassetteDecoder), true);

constexpr QVEnumLookupEntry kTurboEntries[] = {
    QVEnumEntry("none", 0),           QVEnumEntry("commandControl", 1), QVEnumEntry("proceedSense", 2),
    QVEnumEntry("interruptSense", 3), QVEnumEntry("ksoturbo2000", 4),   QVEnumEntry("turbod", 5),
    QVEnumEntry("datacontrol", 6),    QVEnumEntry("always", 7),
};
constexpr QVEnumLookupEntry kPolarityEntries[] = {QVEnumEntry("normal", 0), QVEnumEntry("inverted", 1)};
constexpr QVEnumLookupEntry kDirectSenseEntries[] = {
    QVEnumEntry("lowspeed", 1), QVEnumEntry("normal", 0), QVEnumEntry("highspeed", 2), QVEnumEntry("maxspeed", 3)};
constexpr QVEnumLookupTable kTurboTable = QVMakeEnumLookupTable(kTurboEntries, 0);
constexpr QVEnumLookupTable kPolarityTable = QVMakeEnumLookupTable(kPolarityEntries, 0);
constexpr QVEnumLookupTable kDirectSenseTable = QVMakeEnumLookupTable(kDirectSenseEntries, 0);

// Samples from seconds, to the nearest with ties to even.
uint32 SamplesFromSeconds(float seconds) {
    const double v = (double)seconds * kQVTapeSampleRate;
    if (v <= 0)
        return 0;
    // Clamps before the cast, since converting an out-of-range floating-point value to an integer
    // is undefined in C++.
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (uint32)std::nearbyint(v);
}

}  // namespace cassette_transport

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassetteTurboMode>() {
    return cassette_transport::kTurboTable;
}
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassettePolarityMode>() {
    return cassette_transport::kPolarityTable;
}
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassetteDirectSenseMode>() {
    return cassette_transport::kDirectSenseTable;
}

// Lets the deck talk to the real POKEY through the same interface that the other Init overload
// accepts directly. It holds only a reference, so the POKEY has to outlive it.
class QVCassetteEmulator::PokeyAdapter final : public IQVCassettePokey {
public:
    explicit PokeyAdapter(QVPokeyEmulator& pokey) : mPokey(pokey) {}

    void ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst, bool synchronous,
                        bool framingError) override {
        mPokey.ReceiveSIOByte(value, cyclesPerBit, simulateInput, burst, synchronous, framingError);
    }
    void SetDataLine(bool level, uint64 changeTick) override { mPokey.SetDataLine(level, changeTick); }
    bool IsSerialForceBreakEnabled() const override { return mPokey.IsSerialForceBreakEnabled(); }
    void SetSERIN(uint8 value) override { mPokey.SetSERIN(value); }

private:
    QVPokeyEmulator& mPokey;
};

QVCassetteEmulator::QVCassetteEmulator() { SetDirectSenseMode(QVCassetteDirectSenseMode::Normal); }

// Shutdown may already have been called by the owner; a second run finds the pointers null and the
// port handles at -1 and skips those steps.
QVCassetteEmulator::~QVCassetteEmulator() { Shutdown(); }

// Reads as 0 when there is no scheduler, so time differences come out as 0 rather than needing a
// check at each use.
uint64 QVCassetteEmulator::Now() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

void QVCassetteEmulator::Init(QVPokeyEmulator* pokey, QVScheduler* fast, QVScheduler* slow, IQVAudioMixer* mixer,
                              QVDeferredEventManager* deferredEvents, IQVDeviceSIOManager* sio, QVPortManager* ports) {
    // The adapter is owned here while mpPokey only points to it. A null POKEY gives a null
    // interface, which is why uses of mpPokey are checked.
    mpPokeyAdapter = kqautoptr<PokeyAdapter>(pokey ? new PokeyAdapter(*pokey) : nullptr);
    Init(mpPokeyAdapter.get(), fast, slow, mixer, deferredEvents, sio, ports);
}

void QVCassetteEmulator::Init(IQVCassettePokey* pokey, QVScheduler* fast, QVScheduler* slow, IQVAudioMixer* mixer,
                              QVDeferredEventManager* deferredEvents, IQVDeviceSIOManager* sio,
                              IQVDevicePortManager* ports) {
    mpPokey = pokey;
    mpScheduler = fast;
    mpSlowScheduler = slow;
    mpMixer = mixer;
    mpSIO = sio;
    mpPorts = ports;
    SetDirectSenseMode(mDirectSenseMode);

    for (QVDeferredEvent* ev : {&mPositionChanged, &mPlayStateChanged, &mTapeDataChanged, &mDirtyStateChanged}) {
        ev->SetManager(deferredEvents);
        // An event posted before a manager was known is still marked pending, so it is handed to
        // the new manager here.
        if (ev->IsPending() && deferredEvents)
            deferredEvents->AddPendingEvent(ev);
    }

    if (mpMixer)
        mpMixer->AddSyncAudioSource(this);

    mbFSKDecodingEnabled = true;
    mbDataInverted = false;
    ResetCursors();

    Rewind();
    ColdReset();
}

void QVCassetteEmulator::Shutdown() {
    for (QVDeferredEvent* ev : {&mPositionChanged, &mPlayStateChanged, &mTapeDataChanged, &mDirtyStateChanged}) {
        if (QVDeferredEventManager* m = ev->GetManager(); m && ev->IsPending())
            m->RemovePendingEvent(ev);
        ev->SetManager(nullptr);
    }

    if (mpPorts) {
        if (mPortInput >= 0)
            mpPorts->FreeInput(mPortInput);
        if (mPortOutput >= 0)
            mpPorts->FreeOutput(mPortOutput);
    }
    mPortInput = -1;
    mPortOutput = -1;

    if (mbAttached && mpSIO) {
        // The lines this device holds are released while it is still attached, and only then is it
        // removed from the bus.
        if (mbProceedAsserted)
            mpSIO->SetSIOProceed(this, false);
        if (mbInterruptAsserted)
            mpSIO->SetSIOInterrupt(this, false);
        mpSIO->RemoveRawDevice(this);
    }
    mbAttached = false;
    mbProceedAsserted = false;
    mbInterruptAsserted = false;

    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpRecordEvent);
        mpScheduler->UnsetEvent(mpSampleEvent);
        mpScheduler->UnsetEvent(mpPortEvent);
    }

    if (mpMixer)
        mpMixer->RemoveSyncAudioSource(this);

    mTapeChanging.ResetIterators();
    mTapeChanged.ResetIterators();
    mByteDecoded.ResetIterators();

    mpImage.reset();
    // Has to come before mpScheduler is cleared: closing the trace span asks Now() for the time,
    // which would otherwise be 0.
    SetTraceContext(nullptr);
    mpPokey = nullptr;
    mpScheduler = nullptr;
    mpSlowScheduler = nullptr;
    mpMixer = nullptr;
    mpSIO = nullptr;
    mpPorts = nullptr;
    mpPokeyAdapter = nullptr;
}

// Returns the deck to its power-on state: play pressed, motor line off. The tape therefore stays
// still until a motor line is asserted, unless the port motor is already on.
void QVCassetteEmulator::ColdReset() {
    mbSIOMotorAsserted = false;
    // Play is released for the duration of the reset, so a rewind below does not start playback
    // halfway through it.
    mbPlay = false;
    mbDataLineLevel = false;
    mbSerialInputLevel = false;
    mUARTState = 0;
    mUARTShift = 0;
    mPhase = 0;

    // The sound restarts where the head is (the position survives a reset without auto-rewind).
    CloseAudioEvent();
    mAudioEvents.clear();
    // The sound track can be shorter than the data, so the head position is limited to its length.
    mAudioPosition = std::min(mPosition, mAudioLength);

    if (mbAutoRewind)
        Rewind();

    mbPlay = true;
    mbRecord = false;
    UpdateMotorState();
    UpdateSIOAttachment();
    mPlayStateChanged.Post();
}

void QVCassetteEmulator::Rewind() {
    uint32 offset = 0;
    // Takes the offset from the old seed and steps the seed for the next rewind. A seed of 6400
    // gives 6400 % 3196 = 8, so the tape starts at sample 8; the range is 0 to 3195.
    if (mbRandomizedStart) {
        uint32& x = g_QVRandomizationSeeds[7];
        const uint32 old = x;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        offset = old % 3196;
    }

    if (offset) {
        mStartOffset = offset;
        SeekToSample(offset);
    } else {
        // The start offset is kept nonzero even at sample 0, because it is added to the position
        // to seed the jitter generator.
        mStartOffset = 1;
        SeekToSample(0);
    }
}

void QVCassetteEmulator::SeekToTime(float seconds) {
    SeekToSample(cassette_transport::SamplesFromSeconds(seconds < 0 ? 0.0f : seconds));
}

void QVCassetteEmulator::SkipForward(float seconds) {
    // The sum is made in 64 bits so that it cannot wrap: 4,000,000,000 plus 500,000,000 is cut to
    // 0xFFFFFFFF, which SeekToSample then limits to the tape's end.
    const uint64 target = (uint64)mPosition + cassette_transport::SamplesFromSeconds(seconds);
    SeekToSample((uint32)std::min<uint64>(target, 0xFFFFFFFFu));
}

void QVCassetteEmulator::SeekToSample(uint32 pos) {
    // A seek to the current position does nothing. Callers that need the full update after
    // swapping or editing the tape first set mPosition to 0xFFFFFFFF to get past this test.
    if (pos == mPosition)
        return;

    // A live record event means that a recording is running, so it is flushed before the head
    // leaves the place it belongs to.
    if (mpRecordEvent) {
        FlushRecording(true);
        mTapeDataChanged.Post();
    }

    mPosition = pos;
    if (pos >= mLength) {
        mPosition = mLength;
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpSampleEvent);
    }

    // The sound position has to be set before UpdateMotorState, which may open a new sound span
    // starting from it.
    SeekAudio(mPosition);
    UpdateMotorState();
    ResetCursors();

    if (mbRecord && mpImage)
        mWriteCursor.mPosition = mPosition;

    if (mPortInput >= 0) {
        // The port signal is restarted from the new position; an event left over from the old one
        // would change the pins at the wrong moment.
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpPortEvent);
        ReleasePortPins();
        mbLastPortBit = true;
        mPortPosition = mPosition;
        UpdatePortSignal();
    }

    mPositionChanged.Post();
}

sint32 QVCassetteEmulator::GetSampleCycleOffset() const {
    if (!mpSampleEvent || !mpScheduler)
        return 0;
    // Gives the time since the start of the current sample slot. With a phase of 40 and the event
    // 10 ticks away, 30 ticks of the slot have passed.
    return (sint32)mSamplePhase - (sint32)mpScheduler->GetTicksToEvent(mpSampleEvent);
}

void QVCassetteEmulator::GetLoadOptions(QVCassetteLoadContext& options) const {
    options.mTurboDecodeAlgorithm = (QVCassetteTurboDecodeAlgorithm)mLoadOptions[0];
    options.mbFSKSpeedCompensation = mLoadOptions[1] != 0;
    options.mbCrosstalkReduction = mLoadOptions[2] != 0;
}

void QVCassetteEmulator::SetLoadOptions(const QVCassetteLoadContext& options) {
    mLoadOptions[0] = (uint8)options.mTurboDecodeAlgorithm;
    mLoadOptions[1] = options.mbFSKSpeedCompensation;
    mLoadOptions[2] = options.mbCrosstalkReduction;
}

// Derives the running state from the flags and brings events, sound, data line and trace into line
// with it. It can be called at any time, because the event pointers and mbAudioPlaying show what
// is already active. Without an image the motor never counts as on.
void QVCassetteEmulator::UpdateMotorState() {
    mbMotorOn = !mbPaused && (mbSIOMotorAsserted || mbPortMotorOn) && mpImage;
    const bool wasRunning = mbMotorRunning;
    mbMotorRunning = (mbPlay || mbRecord) && mbMotorOn;

    if (mbPlay && mbMotorRunning) {
        if (mPosition < mLength && !mpSampleEvent && mpScheduler) {
            // The jitter is seeded from the position, so playing again from the same place with
            // the same start offset repeats it. Zero is replaced because the shift-and-xor
            // generator would stay at zero for good.
            mJitter = mPosition + mStartOffset;
            if (!mJitter)
                mJitter = 1;
            mSamplePhase = kSampleCycles;
            mpScheduler->SetEvent(1, this, kEventSample, mpSampleEvent);
        }

        if ((mTurboMode == QVCassetteTurboMode::KSOTurbo2000 || mTurboMode == QVCassetteTurboMode::TurboD) &&
            !mpPortEvent && mPortInput >= 0) {
            mPortPosition = mPosition;
            mbLastPortBit = true;
            UpdatePortSignal();
        }

        if (!mbAudioPlaying)
            OpenAudioEvent();

        if (mpPokey)
            mpPokey->SetDataLine(mbDataLineLevel, ~(uint64)0);
    } else {
        if (mpPokey)
            mpPokey->SetDataLine(true, ~(uint64)0);

        // Only the change from running to stopped is noted; repeated calls on a stopped deck keep
        // the earlier time and position.
        if (wasRunning) {
            mLastStopTime = Now();
            mLastStopPosition = mPosition;
        }

        if (mpScheduler) {
            mpScheduler->UnsetEvent(mpSampleEvent);
            mpScheduler->UnsetEvent(mpPortEvent);
        }
        CloseAudioEvent();
        ReleasePortPins();
    }

    if (mbRecord && mbMotorRunning) {
        if (!mpRecordEvent && mpScheduler) {
            mLastWriteTime = (uint32)Now();
            mpScheduler->SetEvent(500, this, kEventRecordFlush, mpRecordEvent);
        }
    } else if (mpRecordEvent) {
        // The event is still set although recording has ended, so what remains is written out
        // before the timer is cancelled.
        FlushRecording(true);
        mpScheduler->UnsetEvent(mpRecordEvent);
    }

    UpdateTrace(false);
}

void QVCassetteEmulator::SetTraceContext(IQVCassetteTraceOutput* output) {
    if (output == mpTraceOutput)
        return;
    // Ends the span open on the old output. Clearing mbTraceActive below makes UpdateTrace open a
    // new span on the new output if the motor is already running.
    if (mpTraceOutput)
        mpTraceOutput->TruncateLastEvents(Now());
    mpTraceOutput = output;
    mbTraceActive = false;
    UpdateTrace(false);
}

// A span starts when the motor starts running, and again when the mode changes between playing
// and recording or (restart) a whole record moved the tape; it ends when the motor stops.
void QVCassetteEmulator::UpdateTrace(bool restart) {
    if (!mpTraceOutput)
        return;
    const bool active = mbMotorRunning;
    if (active == mbTraceActive && (!active || (!restart && mbTraceRecord == mbRecord)))
        return;

    const uint64 t = Now();
    mpTraceOutput->TruncateLastEvents(t);
    mbTraceActive = active;
    mbTraceRecord = mbRecord;
    if (active)
        mpTraceOutput->AddEvents(t, mbRecord, mPosition);
}

void QVCassetteEmulator::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventSample:
            // The event has fired, so its pointer is cleared first; UpdateMotorState takes a
            // non-null pointer to mean that an event is still queued.
            mpSampleEvent = nullptr;
            OnSampleEvent();
            break;
        case kEventRecordFlush:
            mpRecordEvent = nullptr;
            // Queued again before the flush, so mpRecordEvent goes on marking the recording as
            // active while the flush runs.
            mpScheduler->SetEvent(500, this, kEventRecordFlush, mpRecordEvent);
            FlushRecording(false);
            break;
        case kEventPort:
            mpPortEvent = nullptr;
            UpdatePortSignal();
            break;
        default:
            break;
    }
}

void QVCassetteEmulator::OnSampleEvent() {
    UpdateDirectSense(mPosition);
    // A nonzero result means that a complete byte is waiting in mUARTShift.
    if (const uint32 r = ProcessBit())
        DeliverByte(mUARTShift, r == 2);

    if (mPosition < mLength) {
        ScheduleNextSample();
    } else {
        // At the end of the tape no further event is queued and the data line goes high. The motor
        // flags are left alone, so a seek back can resume playback.
        mbDataLineLevel = true;
        if (mpPokey)
            mpPokey->SetDataLine(true, ~(uint64)0);
    }
}

void QVCassetteEmulator::ScheduleNextSample() {
    uint32 delay = kSampleCycles;
    // Outside the turbo modes each sample falls 40 to 71 ticks into its slot. Subtracting the
    // previous phase keeps the error from adding up: going from 40 to 71 lengthens the delay by
    // 31, and going back shortens it by 31. In the turbo modes the spacing is fixed.
    if (mTurboMode == QVCassetteTurboMode::None) {
        uint32 x = mJitter;
        x ^= x >> 1;
        x ^= x << 3;
        x ^= x >> 10;
        mJitter = x;
        const uint32 phase = 40 + (x & 31);
        delay = phase - mSamplePhase + kSampleCycles;
        mSamplePhase = phase;
    }
    mpScheduler->SetEvent(delay, this, kEventSample, mpSampleEvent);
}

void QVCassetteEmulator::Play() {
    if (mbPlay)
        return;
    mbPlay = true;
    // Play and record exclude each other. Clearing the record flag before UpdateMotorState is what
    // makes it flush a recording in progress.
    mbRecord = false;
    UpdateMotorState();
    UpdateSIOAttachment();
    mPlayStateChanged.Post();
}

void QVCassetteEmulator::Record() {
    if (mbRecord)
        return;
    mbRecord = true;
    mbPlay = false;
    UpdateMotorState();
    UpdateSIOAttachment();
    mWriteCursor.mPosition = mPosition;
    mPlayStateChanged.Post();
}

void QVCassetteEmulator::Stop() {
    if (!mbPlay && !mbRecord)
        return;
    mbPlay = false;
    mbRecord = false;
    UpdateMotorState();
    UpdateSIOAttachment();
    mPlayStateChanged.Post();
}

void QVCassetteEmulator::SetPaused(bool paused) {
    if (mbPaused == paused)
        return;
    // Pausing leaves the play and record flags as they are, so releasing it carries on in the same
    // mode.
    mbPaused = paused;
    UpdateMotorState();
    UpdateSIOAttachment();
    if (mbRecord)
        mWriteCursor.mPosition = mPosition;
    mPlayStateChanged.Post();
}

void QVCassetteEmulator::NotifyTapeChanging() {
    mTapeChanging.InvokeAll();
}

void QVCassetteEmulator::NotifyTapeChanged() {
    mTapeChanged.InvokeAll();
}

void QVCassetteEmulator::Load(const wchar_t* path) {
    // The old tape goes before the new one is read, so a load that throws leaves the deck empty.
    DropImage();
    QVCassetteLoadContext context;
    GetLoadOptions(context);
    kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(path, nullptr, context);
    Load(image.get(), path, true);
}

void QVCassetteEmulator::Load(IQVImage* tape, const wchar_t* name, bool loadDataAsAudio) {
    auto* image = tape ? static_cast<IQVCassetteImage*>(tape->AsInterface(IQVCassetteImage::kTypeID)) : nullptr;
    // A null image or one of another kind is refused before anything in the deck has changed.
    if (!image)
        throw KQException("The image is not a tape.");
    mbLoadDataAsAudio = loadDataAsAudio;
    // The name may be an image inside an archive: a plain save must not write to it.
    Load(image, name, false);
}

void QVCassetteEmulator::Load(IQVCassetteImage* image, const wchar_t* path, bool persistent) {
    NotifyTapeChanging();
    try {
        DropImage();
        mpImage = image;
        mPath = path ? path : L"";
        mbPersistent = persistent;
        mLength = image ? image->GetDataLength() : 0;
        mAudioLength = image ? image->GetAudioLength() : 0;
        // DropImage left the position at 0, where a seek to 0 would return early. This value
        // forces it through, and if play is pressed and the motor is on, the new tape starts at
        // once.
        mPosition = 0xFFFFFFFFu;
        SeekToSample(0);
    } catch (...) {
        // Listeners get the closing notification on failure too, so each "changing" is matched by
        // a "changed".
        NotifyTapeChanged();
        throw;
    }
    NotifyTapeChanged();
}

void QVCassetteEmulator::LoadNew() {
    NotifyTapeChanging();
    DropImage();
    IQVCassetteImage* image = nullptr;
    QVCreateNewCassetteImage(&image);
    mpImage = image;
    // mpImage holds its own reference by now, so the one received from the creator is given up.
    image->Release();
    mWriteCursor = {};
    mPosition = mLength = mAudioPosition = mAudioLength = 0;
    mLastWriteTime = (uint32)Now();
    NotifyTapeChanged();
    mPositionChanged.Post();
    mPlayStateChanged.Post();

    if (!mbRecord) {
        mbRecord = true;
        mbPlay = false;
        UpdateMotorState();
        UpdateSIOAttachment();
        mWriteCursor.mPosition = mPosition;
    } else {
        // Already recording: the motor may start on the new tape.
        UpdateMotorState();
    }
}

void QVCassetteEmulator::Unload() {
    if (!mpImage)
        return;
    // Flushed while mpImage is still the tape being recorded; DropImage releases it as its first
    // step.
    if (mpRecordEvent)
        FlushRecording(true);
    NotifyTapeChanging();
    DropImage();
    mPositionChanged.Post();
    NotifyTapeChanged();
    mPlayStateChanged.Post();
}

void QVCassetteEmulator::DropImage() {
    mpImage.reset();
    mPath.clear();
    mbPersistent = false;
    if (mbDirty) {
        mbDirty = false;
        mDirtyStateChanged.Post();
    }
    // Closing the span uses the last list entry and writes mAudioPosition, so it comes before the
    // list is emptied and the positions are zeroed.
    CloseAudioEvent();
    mAudioPosition = mAudioLength = mPosition = mLength = 0;
    mAudioEvents.clear();
    // With mpImage already null this stops the motor and cancels the sample and port events.
    UpdateMotorState();
    mbBasicResultValid = false;
    ResetCursors();
}

void QVCassetteEmulator::SetImageDirty() {
    if (mbDirty)
        return;
    mbDirty = true;
    mbBasicResultValid = false;
    mDirtyStateChanged.Post();
}

void QVCassetteEmulator::SetImageClean() {
    if (!mbDirty)
        return;
    mbDirty = false;
    mDirtyStateChanged.Post();
}

void QVCassetteEmulator::SetImagePersistent(const wchar_t* path) {
    if (!mpImage)
        return;
    mPath = path ? path : L"";
    mbPersistent = true;
}

// First half of an edit: flushes a running recording so that the editor sees the complete data,
// and returns the head position. OnPostModifyTape is the second half and takes the position to go
// to.
uint32 QVCassetteEmulator::OnPreModifyTape() {
    if (mpRecordEvent)
        FlushRecording(true);
    return mPosition;
}

void QVCassetteEmulator::OnPostModifyTape(uint32 position) {
    if (!mpImage)
        return;
    mLength = mpImage->GetDataLength();
    mAudioLength = mpImage->GetAudioLength();
    SetImageDirty();
    // Forces the seek even if the head did not move. If the tape was cut from 10000 to 6000
    // samples, position 8000 ends up at 6000.
    mPosition = 0xFFFFFFFFu;
    SeekToSample(position);
    mTapeDataChanged.Post();
}

// ---- Sound ----

void QVCassetteEmulator::OpenAudioEvent() {
    const uint64 now = Now();
    // The end tick is only a placeholder while the span is open. As long as mbAudioPlaying is set,
    // the last entry in the list is the open one.
    mAudioEvents.push_back({now, now, mAudioPosition});
    mbAudioPlaying = true;
}

void QVCassetteEmulator::CloseAudioEvent() {
    if (!mbAudioPlaying)
        return;
    mbAudioPlaying = false;
    const uint64 now = Now();
    AudioEvent& ev = mAudioEvents.back();
    // A span opened and closed on the same tick has no length and is dropped, with the sound
    // position unchanged.
    if (ev.mStartTick == now) {
        mAudioEvents.pop_back();
        return;
    }
    ev.mEndTick = now;
    // The position moves on by whole samples: a span that began at 100 and lasted ten times
    // kSampleCycles ends at 110, or at the end of the track if that comes first.
    const uint64 advanced = (uint64)ev.mAudioPosition + (now - ev.mStartTick) / kSampleCycles;
    mAudioPosition = (uint32)std::min<uint64>(advanced, mAudioLength);
}

void QVCassetteEmulator::SeekAudio(uint32 pos) {
    if (pos < mAudioLength) {
        const bool wasPlaying = mbAudioPlaying;
        // Closing the span writes its own final position, so the new one is stored after it.
        CloseAudioEvent();
        mAudioPosition = pos;
        if (wasPlaying)
            OpenAudioEvent();
    } else {
        CloseAudioEvent();
        mAudioPosition = mAudioLength;
    }
}

void QVCassetteEmulator::WriteAudio(const QVSyncAudioMixInfo& mi) {
    // Gives the open span a current end so that the loop below can treat it like the closed ones.
    if (mbAudioPlaying)
        mAudioEvents.back().mEndTick = Now();

    if (mpImage && (mpImage->IsAudioPresent() || mbLoadDataAsAudio) && mi.mpLeft && mi.mCount) {
        const float level = mi.mpMixLevels ? mi.mpMixLevels[kQVAudioMix_Cassette] : 1.0f;
        const uint64 t0 = mi.mStartTime;
        const uint64 blockEnd = t0 + 28 * (uint64)mi.mCount;
        uint64 t = t0;
        uint32 left = mi.mCount;

        for (const AudioEvent& ev : mAudioEvents) {
            if (!left)
                break;
            if (ev.mEndTick <= t)
                continue;
            if (ev.mStartTick > t) {
                // Output samples are 28 ticks apart. A span starting 30 ticks after t skips (30 +
                // 27) / 28 = 2 samples, so mixing begins 26 ticks into it. The list is in time
                // order, so a span starting beyond the block ends the loop.
                const uint64 skip = (ev.mStartTick - t + 27) / 28;
                if (skip >= left)
                    break;
                left -= (uint32)skip;
                t += skip * 28;
            }
            const uint64 end = std::min(ev.mEndTick, blockEnd);
            if (end <= t)
                continue;
            const uint64 offset = t - ev.mStartTick;
            const uint64 samplePos = ev.mAudioPosition + offset / kSampleCycles;
            if (samplePos >= mAudioLength)
                continue;
            uint32 pos = (uint32)samplePos;
            uint32 cycleOffset = (uint32)(offset % kSampleCycles);
            // Rounds up, because a sample on the span's first tick counts: 29 remaining ticks hold
            // two samples, at t and t + 28.
            const uint32 n = (uint32)std::min<uint64>((end - t + 27) / 28, left);
            float* dst = mi.mpLeft + (t - t0) / 28;
            mpImage->AccumulateAudio(dst, pos, cycleOffset, n, level);
            t += 28 * (uint64)n;
            left -= n;
        }
    }

    if (mbAudioPlaying) {
        // Finished spans are discarded even when nothing was mixed. The open one keeps its
        // original start tick and position, from which the next block works out its offset and
        // CloseAudioEvent the final position.
        const AudioEvent open = mAudioEvents.back();
        mAudioEvents.clear();
        mAudioEvents.push_back(open);
    } else {
        mAudioEvents.clear();
    }
}

// ---- BASIC detection ----

uint16 QVCassetteEmulator::AutodetectBasicNeeded() {
    if (mbBasicResultValid)
        return mBasicResult;
    if (!mpImage)
        return 0;

    // Marked valid with result 0 in advance, so the early returns below are remembered as well.
    // With no tape loaded nothing is cached.
    mbBasicResultValid = true;
    mBasicResult = 0;

    constexpr uint32 kFirst = 63920;
    constexpr uint32 kLast = 958806;
    const QVCassetteNextBit first = mpImage->FindNextBit(kFirst, kLast, false, false);
    if (first.mPos > kLast || first.mbBit)
        return 0;

    // Decoding starts 53 samples, one bit, before the first low level found, or at 0 if that would
    // lie before the tape.
    const uint32 start = first.mPos >= 53 ? first.mPos - 53 : 0;
    uint8 bytes[7] = {};
    uint32 count = 0;
    uint32 c = 0;
    uint8 shift = 0;
    bool bit = true;
    for (uint32 i = 0; i < 7950 && count < 7; ++i) {
        bit = mpImage->GetBit(start + i, 53, 17, bit, false);
        // A count of 0 means waiting for a start bit, which is a low level; after that the count
        // rises by one for each sample.
        if (c == 0) {
            if (!bit)
                c = 1;
            continue;
        }
        // Count 26 is about the middle of the 53-sample start bit. A high level there rejects it
        // and sets the count back to 1.
        if (c == 26 && bit) {
            c = 1;
            continue;
        }
        // The stop bit is tested 53 samples after the last data bit, at 450 + 53. A low level
        // there gives up the whole detection, not just this byte.
        if (c == 503) {
            if (!bit)
                return 0;
            bytes[count++] = shift;
            c = 0;
            continue;
        }
        // Data bits are taken at counts 79, 132 and so on up to 450, eight in all. Each enters at
        // the top and moves down, so the first one received ends as bit 0.
        if (c >= 79 && c <= 450 && (c - 79) % 53 == 0)
            shift = (uint8)((shift >> 1) | (bit ? 0x80 : 0));
        ++c;
    }

    // A standard tape record opens with two 0x55 bytes and a control byte, 0xFC for a full record
    // or 0xFA for a partly filled one.
    if (count < 7 || bytes[0] != 0x55 || bytes[1] != 0x55 || (bytes[2] != 0xFC && bytes[2] != 0xFA))
        return 0;

    const uint8* d = bytes + 3;
    // Looks at the first four data bytes. 00 00 00 01 gives 0x0101, a fourth byte of 6 gives
    // 0x0100, and a fourth byte of 2 matches neither test and leaves 0.
    if (d[0] == 0 && d[1] == 0 && (d[2] & 0x0F) == 0 && d[3] == 1)
        mBasicResult = 0x0101;
    else if (d[3] >= 4)
        mBasicResult = 0x0100;
    return mBasicResult;
}

IQVCassette* QVCreateCassetteEmulator() { return new QVCassetteEmulator; }

void QVBindCassetteImageLoader() {
    QVSetCassetteImageLoader(
        [](QVVFSFileView& view, const wchar_t* path, const QVCassetteLoadContext* options, IQVImage** image) {
            // Null options stand for a default load context. The result is stored only after
            // loading returns, so a throw leaves the caller's pointer untouched.
            IQVCassetteImage* tape = nullptr;
            QVLoadCassetteImage(view, nullptr, path, nullptr, options ? *options : QVCassetteLoadContext(), &tape);
            *image = tape;
        });
}
