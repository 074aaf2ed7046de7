// The program recorder: one tape image under a play head counted in tape samples (one per 56
// machine cycles). It follows the computer's motor line, feeds the tape's FSK data bit by bit
// into POKEY's serial input and its raw level onto the data line (SKSTAT), carries turbo data on
// the wire each turbo interface uses, records the bytes POKEY shifts out in two-tone mode, serves
// the OS's cassette SIO call a whole record at a time, and mixes the tape's sound into the
// machine's audio. It reaches the serial bus only as a raw device of IQVDeviceSIOManager.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/pokeyinterfaces.h>
#include <core/deferredevent.h>
#include <core/devicesio.h>
#include <core/enumtable.h>
#include <core/notifylist.h>
#include <core/scheduler.h>
#include <machine/simservices.h>
#include <media/cassetteimage.h>
#include <sio/siomanager.h>

class IQVDevicePortManager;

enum class QVCassetteTurboMode : uint8 {
    None = 0,
    CommandControl = 1,
    ProceedSense = 2,
    InterruptSense = 3,
    KSOTurbo2000 = 4,
    TurboD = 5,
    DataControl = 6,
    Always = 7,
};

enum class QVCassettePolarityMode : uint8 { Normal = 0, Inverted = 1 };

enum class QVCassetteDirectSenseMode : uint8 { Normal = 0, LowSpeed = 1, HighSpeed = 2, MaxSpeed = 3 };

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassetteTurboMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassettePolarityMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassetteDirectSenseMode>();

// What the deck needs of POKEY's serial side.
class IQVCassettePokey {
public:
    virtual void ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst, bool synchronous,
                                bool framingError) = 0;
    // Reads before changeTick see the old level (0: at once).
    virtual void SetDataLine(bool level, uint64 changeTick) = 0;
    virtual bool IsSerialForceBreakEnabled() const = 0;
    virtual void SetSERIN(uint8 value) = 0;

protected:
    ~IQVCassettePokey() = default;
};

// Where the deck reports, while a trace records, the spans in which its motor ran: one span per
// stretch of playing or recording, tagged with the tape position it began at.
class IQVCassetteTraceOutput {
public:
    // Ends the open spans at the tick.
    virtual void TruncateLastEvents(uint64 tick) = 0;
    // Opens spans of playing (record false) or recording at the tick, the tape at the position
    // (in samples).
    virtual void AddEvents(uint64 tick, bool record, uint32 position) = 0;

protected:
    ~IQVCassetteTraceOutput() = default;
};

class QVCassetteEmulator final : public IQVSchedulerCallback,
                                 public IQVPokeyCassetteDevice,
                                 public IQVSyncAudioSource,
                                 public IQVDeviceRawSIO,
                                 public IQVCassette,
                                 public IQVSIOCassetteBlocks {
public:
    static constexpr uint32 kSampleCycles = 56;

    struct AudioEvent {
        uint64 mStartTick;
        uint64 mEndTick;
        uint32 mAudioPosition;
    };

    using ByteDecodedFn = kqfunction<void(uint32 start, uint32 end, uint8 value, bool framingError, uint32 halfBit)>;

    QVCassetteEmulator();
    ~QVCassetteEmulator() override;

    QVCassetteEmulator(const QVCassetteEmulator&) = delete;
    QVCassetteEmulator& operator=(const QVCassetteEmulator&) = delete;

    // Lifecycle. The machine form wraps the real POKEY; the other takes any stand-in.
    void Init(QVPokeyEmulator* pokey, QVScheduler* fast, QVScheduler* slow, IQVAudioMixer* mixer,
              QVDeferredEventManager* deferredEvents, IQVDeviceSIOManager* sio, QVPortManager* ports) override;
    void Init(IQVCassettePokey* pokey, QVScheduler* fast, QVScheduler* slow, IQVAudioMixer* mixer,
              QVDeferredEventManager* deferredEvents, IQVDeviceSIOManager* sio, IQVDevicePortManager* ports);
    void ColdReset() override;
    void Shutdown() override;
    void SetNextVerticalBlankTime(uint64 tick) override { mNextVBITime = tick; }
    // Reports the motor's spans to the output from now on (null: no longer; the open spans end
    // now). The output must outlive its use here.
    void SetTraceContext(IQVCassetteTraceOutput* output);

    // Media and transport.
    void Load(const wchar_t* path);
    void Load(IQVCassetteImage* image, const wchar_t* path, bool persistent);
    void Load(IQVImage* tape, const wchar_t* name, bool loadDataAsAudio) override;
    void LoadNew();
    void Unload() override;
    void Play() override;
    void Record();
    void Stop();
    void SetPaused(bool paused);
    void SeekToTime(float seconds);
    void SkipForward(float seconds) override;
    float GetPosition() const override { return (float)(mPosition / kQVTapeSampleRate); }
    float GetLength() const override { return (float)(mLength / kQVTapeSampleRate); }
    float GetLastStopPosition() const { return (float)(mLastStopPosition / kQVTapeSampleRate); }
    // The machine cycle at which the motor last stopped, and the tape position then.
    uint64 GetLastStopTime() const { return mLastStopTime; }
    uint32 GetLastStopSamplePosition() const { return mLastStopPosition; }
    uint32 GetSamplePosition() const { return mPosition; }
    uint32 GetSampleLength() const { return mLength; }
    sint32 GetSampleCycleOffset() const;
    void GetLoadOptions(QVCassetteLoadContext& options) const override;
    void SetLoadOptions(const QVCassetteLoadContext& options);
    void SetImagePersistent(const wchar_t* path);
    void SetImageClean();
    uint32 OnPreModifyTape();
    void OnPostModifyTape(uint32 position);
    uint16 AutodetectBasicNeeded() override;

    IQVCassetteImage* GetImage() const { return mpImage.get(); }
    const wchar_t* GetPath() const override { return mPath.c_str(); }
    bool IsImagePersistent() const { return mbPersistent; }
    bool IsLoaded() const override { return mpImage != nullptr; }
    bool IsDirty() const override { return mbDirty; }
    bool IsPlaying() const override { return mbPlay; }
    bool IsRecording() const override { return mbRecord; }
    bool IsPaused() const { return mbPaused; }
    bool IsMotorEnabled() const { return mbMotorOn; }
    bool IsMotorRunning() const override { return mbMotorRunning; }
    IQVPokeyCassetteDevice* GetPokeyDevice() override { return this; }

    // Options.
    void SetAutoRewindEnabled(bool enable) override { mbAutoRewind = enable; }
    bool IsAutoRewindEnabled() const override { return mbAutoRewind; }
    void SetRandomizedStartEnabled(bool enable) override { mbRandomizedStart = enable; }
    bool IsRandomizedStartEnabled() const { return mbRandomizedStart; }
    void SetLoadDataAsAudioEnable(bool enable) { mbLoadDataAsAudio = enable; }
    bool IsLoadDataAsAudioEnabled() const { return mbLoadDataAsAudio; }
    void SetTurboMode(QVCassetteTurboMode mode);
    QVCassetteTurboMode GetTurboMode() const { return mTurboMode; }
    void SetPolarityMode(QVCassettePolarityMode mode);
    QVCassettePolarityMode GetPolarityMode() const {
        return mbPolarityInverted ? QVCassettePolarityMode::Inverted : QVCassettePolarityMode::Normal;
    }
    void SetDirectSenseMode(QVCassetteDirectSenseMode mode);
    QVCassetteDirectSenseMode GetDirectSenseMode() const { return mDirectSenseMode; }
    void SetVBIAvoidanceEnabled(bool enable) { mbVBIAvoidance = enable; }
    bool IsVBIAvoidanceEnabled() const { return mbVBIAvoidance; }
    bool IsFSKDecodingEnabled() const { return mbFSKDecodingEnabled; }

    // Cursors for a tape view.
    QVTapeSlidingWindowCursor GetFSKSampleCursor() const;
    QVTapeSlidingWindowCursor GetFSKBitCursor(uint32 bitLength) const;

    // Whole records for the OS's SIO call.
    uint8 ReadBlock(uint16 address, uint16 length, QVCPUEmulatorMemory& memory, float timeoutSeconds) override;
    uint8 WriteBlock(uint16 address, uint16 length, QVCPUEmulatorMemory& memory) override;

    // IQVSchedulerCallback.
    void OnScheduledEvent(uint32 id) override;

    // IQVPokeyCassetteDevice.
    void PokeyChangeSerialRate(uint32 halfBitCycles) override;
    void PokeyResetSerialInput() override;
    void PokeyBeginCassetteData(uint8 skctl) override;
    void PokeyWriteCassetteData(uint8 value, uint32 cyclesPerBit) override;
    void PokeyChangeForceBreak(bool enabled) override;

    // IQVSyncAudioSource.
    bool RequiresStereoMixingNow() const override { return false; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override;

    // IQVDeviceRawSIO.
    void OnCommandStateChanged(bool asserted) override;
    void OnMotorStateChanged(bool asserted) override;
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8, bool, uint32) override {}
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    // Notifications.
    QVDeferredEvent mPositionChanged;
    QVDeferredEvent mPlayStateChanged;
    QVDeferredEvent mTapeDataChanged;
    QVDeferredEvent mDirtyStateChanged;
    QVNotifyList<const kqfunction<void()>*> mTapeChanging;
    QVNotifyList<const kqfunction<void()>*> mTapeChanged;
    QVNotifyList<const ByteDecodedFn*> mByteDecoded;

private:
    class PokeyAdapter;

    enum : uint32 { kEventSample = 1, kEventRecordFlush = 2, kEventPort = 3 };

    // Transport (cassette.cpp).
    void Rewind();
    void SeekToSample(uint32 pos);
    void UpdateMotorState();
    void DropImage();
    void SetImageDirty();
    void NotifyTapeChanging();
    void NotifyTapeChanged();
    void OpenAudioEvent();
    void CloseAudioEvent();
    void SeekAudio(uint32 pos);
    void OnSampleEvent();
    void ResetCursors();
    void UpdateTrace(bool restart);

    // Data path (cassettedatapath.cpp).
    void UpdateDirectSense(uint32 pos);
    uint32 ProcessBit();
    void DeliverByte(uint8 value, bool framing);
    void RecomputeFSKDecoding();
    void UpdateSIOAttachment();
    void UpdatePortSignal();
    void ReleasePortPins();
    void FlushRecording(bool force);
    void AfterWrite();
    void ScheduleNextSample();
    static void OnPortOutput(void* data, uint32 outputState);

    uint64 Now() const;

    // Services.
    IQVCassettePokey* mpPokey = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    IQVAudioMixer* mpMixer = nullptr;
    IQVDeviceSIOManager* mpSIO = nullptr;
    IQVDevicePortManager* mpPorts = nullptr;
    kqautoptr<PokeyAdapter> mpPokeyAdapter;
    QVEvent* mpSampleEvent = nullptr;
    QVEvent* mpRecordEvent = nullptr;
    QVEvent* mpPortEvent = nullptr;

    // Transport and media.
    kqrefptr<IQVCassetteImage> mpImage;
    KQStringW mPath;
    bool mbPersistent = false;
    bool mbDirty = false;
    uint32 mPosition = 0;
    uint32 mLength = 0;
    uint32 mAudioPosition = 0;
    uint32 mAudioLength = 0;
    bool mbPlay = false;
    bool mbRecord = false;
    bool mbPaused = false;
    bool mbSIOMotorAsserted = false;
    bool mbPortMotorOn = false;
    bool mbMotorOn = false;
    bool mbMotorRunning = false;
    bool mbAutoRewind = true;
    bool mbRandomizedStart = false;
    uint32 mStartOffset = 1;
    uint64 mLastStopTime = 0;
    uint32 mLastStopPosition = 0;
    bool mbLoadDataAsAudio = false;
    uint8 mLoadOptions[3] = {2, 0, 0};

    // Sound.
    kqfastvector<AudioEvent> mAudioEvents;
    bool mbAudioPlaying = false;

    // Data path.
    QVTapeSlidingWindowCursor mDirectCursor{};
    QVTapeSlidingWindowCursor mFSKCursor{};
    uint32 mTurboNextTransition = 0;
    bool mbTurboBit = true;
    bool mbTurboNextBit = true;
    bool mbDataLineLevel = true;
    bool mbSerialInputLevel = true;
    bool mbDataInverted = false;
    bool mbPolarityInverted = false;
    bool mbFSKDecodingEnabled = true;
    bool mbCommandLineInactive = true;
    bool mbForceBreak = false;
    uint32 mUARTState = 0;
    uint8 mUARTShift = 0;
    bool mbHalfCell = false;
    sint32 mPhase = 0;
    uint32 mHalfBitPeriod = 0;
    uint32 mByteStart = 0;
    uint32 mSamplesPerHalfBit = 0;
    QVCassetteDirectSenseMode mDirectSenseMode = QVCassetteDirectSenseMode::Normal;
    uint8 mDirectWindow = 16;
    uint8 mDirectThreshold = 6;
    bool mbVBIAvoidance = false;
    uint64 mNextVBITime = 0;
    uint32 mSamplePhase = kSampleCycles;
    uint32 mJitter = 1;
    QVCassetteTurboMode mTurboMode = QVCassetteTurboMode::None;
    bool mbProceedAsserted = false;
    bool mbInterruptAsserted = false;
    bool mbAttached = false;
    int mPortInput = -1;
    int mPortOutput = -1;
    uint32 mPortPosition = 0;
    bool mbLastPortBit = true;
    QVCassetteWriteCursor mWriteCursor;
    uint32 mLastWriteTime = 0;
    uint32 mReceivedByteCounter = 0;

    // Tracing: the output, whether a span is open and whether it is one of recording.
    IQVCassetteTraceOutput* mpTraceOutput = nullptr;
    bool mbTraceActive = false;
    bool mbTraceRecord = false;

    // BASIC detection.
    uint16 mBasicResult = 0;
    bool mbBasicResultValid = false;
};

// The deck for the machine's service factory.
IQVCassette* QVCreateCassetteEmulator();

// Fills the media layer's tape slot with the tape image loader, so that tapes load wherever
// images are identified (the command line, drops, the simulator's Load).
void QVBindCassetteImageLoader();
