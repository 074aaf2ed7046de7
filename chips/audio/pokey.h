// The POKEY chip at $D200-$D2FF: four timers with their exact fire times, the interrupt
// registers and the IRQ line, the polynomial counters behind RANDOM and the initialisation
// mode, the keyboard scan, the eight pots, the serial port, and the second chip of a stereo
// pair. Every timed effect is an event of the machine's cycle scheduler; nothing runs per
// cycle. Timers whose fires only reach the sound are handed to the renderer as periodic
// rules and become scheduler events again as soon as anything else could observe them.
//
// The implementation is split by concern: pokey.cpp (registers, interrupts, hooks, audio
// flush), pokeytimers.cpp, pokeykeyboard.cpp, pokeypots.cpp, pokeyserial.cpp,
// pokeysavestate.cpp (stereo pair, save state, fingerprint) and pokeystatus.cpp.
#pragma once

#include <base/deque.h>
#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/consoleoutput.h>
#include <core/pokeystate.h>
#include <core/scheduler.h>
#include <chips/audio/pokeyinterfaces.h>
#include <chips/audio/pokeyrenderer.h>

class KQStringA;
class IQVAudioOutput;
class IQVObjectState;
struct QVPokeyTables;
struct QVPokeyAudioLog;

class QVPokeyEmulator final : public IQVSchedulerCallback, public IQVPokeyStateTarget {
public:
    // Pot positions (16.16 scan lines) with a special meaning.
    static constexpr uint32 kPotGrounded = 0x7FFFFFFF;
    static constexpr uint32 kPotNoPaddle = 0x7FFFFFFE;

    explicit QVPokeyEmulator(bool isSecondary);
    ~QVPokeyEmulator();

    QVPokeyEmulator(const QVPokeyEmulator&) = delete;
    QVPokeyEmulator& operator=(const QVPokeyEmulator&) = delete;

    // The second chip of a stereo machine.
    bool IsSecondary() const { return mbIsSecondary; }

    void Init(IQVPokeyEmulatorConnections* connections, QVScheduler* scheduler, IQVAudioOutput* audioOutput,
              QVPokeyTables* tables);

    void SetConsoleOutput(QVConsoleOutput* output);
    void SetTraceOutput(IQVPokeyTraceOutput* output);
    void SetAudioLog(QVPokeyAudioLog* log) { mpRenderer->SetAudioLog(log); }
    void SetSpeaker(bool on);
    void SetAudioLine2(int level) { mpRenderer->SetAudioLine2(level); }

    // Mixer-facing switches.
    void SetChannelEnabled(int channel, bool enabled) { mpRenderer->SetChannelEnabled(channel, enabled); }
    bool IsChannelEnabled(int channel) const { return mpRenderer->IsChannelEnabled(channel); }
    void SetSecondaryChannelEnabled(int channel, bool enabled);
    bool IsSecondaryChannelEnabled(int channel) const;
    void SetNonlinearMixingEnabled(bool enable);
    bool IsNonlinearMixingEnabled() const { return mbNonlinearMixing; }
    void SetSpeakerFilterEnabled(bool enable);
    void SetSpeakerFilterSupported(bool supported);
    bool IsSpeakerFilterEnabled() const { return mbSpeakerFilterEnabled; }
    bool IsSpeakerFilterSupported() const { return mbSpeakerFilterSupported; }
    void SetSpeakerVolumeOverride(float volume);
    void SetStereoAsMonoEnabled(bool enable) { mbStereoAsMono = enable; }
    bool IsStereoAsMonoEnabled() const { return mbStereoAsMono; }

    // Front-end switches.
    void SetSerialTraceEnabled(bool enable) { mbSerialTrace = enable; }
    bool IsSerialTraceEnabled() const { return mbSerialTrace; }
    void SetSerialNoiseEnabled(bool enable) { mbSerialNoise = enable; }
    bool IsSerialNoiseEnabled() const { return mbSerialNoise; }
    void SetImmediatePotUpdateEnabled(bool enable) { mbImmediatePotUpdate = enable; }
    bool IsImmediatePotUpdateEnabled() const { return mbImmediatePotUpdate; }

    // CPU side; addresses are masked to the chip's window.
    void WriteByte(uint8 address, uint8 value);
    uint8 ReadByte(uint8 address);
    // As ReadByte, but reading SERIN has no side effects.
    uint8 DebugReadByte(uint8 address);
    // The last value of a write register; -1 for STIMER, SKRES, POTGO and address 12.
    int ReadBackWriteRegister(uint8 address) const;
    void GetRegisterState(QVPokeyRegisterState& state) const;
    // Cycles until timer channel + 1 next fires, 0 when it has no fire pending.
    uint32 GetCyclesToTimerFire(uint32 channel) const;

    // Machine side.
    void ColdReset();
    void AdvanceScanLine() {
        if (HasScanLineWork()) [[unlikely]]
            AdvanceScanLineChanges();
    }
    // False when AdvanceScanLine has nothing to do.
    bool HasScanLineWork() const { return mScanLineWork != 0; }
    void AdvanceFrame(bool pushAudio, uint64 timestamp);

    // Keyboard.
    void PushKey(uint8 code, bool isRepeat, bool useQueue, bool flushQueue, bool allowFast);
    bool CanPushKey(uint8 code) const;
    void ClearKeyQueue() { mKeyQueue.clear(); }
    void PushRawKey(uint8 code, bool immediate);
    void ReleaseRawKey(uint8 code, bool immediate);
    void ReleaseAllRawKeys(bool immediate);
    uint64 GetRawKeyMask() const;
    void SetShiftKeyState(bool down, bool updateStatusNow);
    bool GetShiftKeyState() const { return mbShiftKeyState; }
    void SetControlKeyState(bool down);
    bool GetControlKeyState() const { return mbControlKeyState; }
    void SetBreakKeyState(bool down, bool raiseIrq);
    void PushBreak();
    void SetKeyboardModes(bool cookedKeys, bool fullRawScan);
    void Set5200Mode(bool enable);
    // The 5200 keypad: 64 flags by key code (row * 8 + column), or null for none.
    void SetKeyMatrix(const bool* keys);
    void UpdateKeyMatrix(int row, uint16 mask, uint16 bits);

    // Pots: 16.16 scan lines; kPotGrounded and kPotNoPaddle as above.
    void SetPotPosHires(uint32 pot, int position);

    // Serial port.
    void AddSIODevice(IQVPokeySIODevice* device);
    void RemoveSIODevice(IQVPokeySIODevice* device);
    void SetCassette(IQVPokeyCassetteDevice* cassette);
    // cyclesPerBit 0: the rate is not compared.
    void ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst, bool synchronous,
                        bool framingError);
    void SetCommandLine(bool asserted);
    void SetDataLine(bool level, uint64 flipTime);
    void SetExternalSerialClock(uint32 base, uint32 period);
    uint32 GetSerialCyclesPerBitRecv() const;
    uint32 GetSerialCyclesPerBitSend() const;
    uint32 GetSerialBidirectionalClockPeriod() const;
    void SetNotifyOnBiClockChange(kqfunction<void()> fn);
    bool IsSerialForceBreakEnabled() const { return (mSKCTL & 0x80) != 0; }
    // The value SERIN reads next, without an interrupt (a whole record was read at once).
    void SetSERIN(uint8 value) { mSERIN = value; }
    bool IsSerialOutputClockRunning() const;

    // Stereo pair.
    void SetSlave(QVPokeyEmulator* slave);
    bool IsStereoEnabled() const { return mpSlave != nullptr; }
    void SetStereoSoftEnable(bool enable);
    void UpdateAddressDecoding();
    void SyncRenderers(QVPokeyRenderer* other);
    QVPokeyRenderer& GetRenderer() { return *mpRenderer; }

    // Save state.
    void SaveState(IQVObjectState** out);
    void LoadState(const IQVObjectState* state) override;
    void LoadState(const QVSaveStatePokey& state);
    void PostLoadState() override;

    void DumpStatus(QVConsoleOutput& out);
    uint32 GetNetplayDeterminismFingerprint();
    void DescribeNetplayDeterminismFingerprint(KQStringA& s);

    void OnScheduledEvent(uint32 id) override;

private:
    enum : uint32 {
        kEventKeyboardIRQ = 1,
        kEventKeyboardScan = 2,
        kEventTimer1 = 3,  // 3-6: timers 1-4
        kEventTwoToneReset1 = 7,
        kEventTwoToneReset2 = 8,
        kEventStimer1 = 9,
        kEventStimer2 = 10,
        kEventSerialOutput = 11,
        kEventSerialInput = 12,
    };

    static constexpr uint32 kPotThreshold = 1u << 30;
    static constexpr uint32 kPotChargeCap = 2523293286u;

    uint32 Now() const { return mpScheduler->GetTick(); }
    uint64 Now64() const { return mpScheduler->GetTick64(); }
    bool InInitMode() const { return (mSKCTL & 3) == 0; }

    // pokey.cpp
    void AssertIRQ(bool cpuBased);
    void NegateIRQ(bool cpuBased);
    void UpdateIRQ(bool cpuBased);
    void RaiseIRQ(uint8 bit);
    void WriteIRQEN(uint8 value);
    void WriteSKCTL(uint8 value);
    void UpdateMixTable();
    void FlushAudio(bool pushAudio);
    void AdvanceScanLineChanges();
    void PostFrameUpdate(uint32 t);
    void RebaseTimes(uint32 t);
    uint32 PolyPositionAt(uint32 pos, uint32 period, uint32 t) const;
    void UpdatePolyTime();
    uint8 ReadRandom();
    void NotifyForceBreak();

    // pokeytimers.cpp
    void UpdateClock15();
    void UpdateClock64();
    sint32 UpdateSelectedClock();
    uint32 ClockPeriod() const { return mbClock15 ? 114 : 28; }
    bool IsChannelFast(int ch) const { return ch == 0 ? mbFast1 : ch == 2 ? mbFast3 : false; }
    bool IsPairJoined(int ch) const { return ch < 2 ? mbJoined12 : mbJoined34; }
    void RecomputeTimerPeriod(int ch);
    void RecomputeAllTimerPeriods();
    uint32 ReloadDivisor(int ch, uint32 t) const;
    void ReloadCounter(int ch) { mCounter[ch] = ReloadDivisor(ch, Now()); }
    bool GetCyclesToFire(int ch, uint32& e) const;
    uint32 LowUnderflowInBorrow(int low, uint32 e) const;
    void UpdateTimerCounter(int ch);
    void UpdateAllTimerCounters();
    void SetupTimers(uint8 mask);
    void SetupTimerPair(int low, uint8 mask, bool held, sint32 ph);
    __attribute__((noinline)) void SetupSingleTimer(int ch, sint32 ph);
    __attribute__((noinline)) void SetupHeldTimerPair(int low, uint8 mask);
    __attribute__((noinline)) void SetupJoinedTimerPair(int low, uint8 mask, sint32 ph);
    void ClearTimer(int ch);
    void DeferTimer(int ch, uint32 first, uint32 period);
    void RecomputeAllowedDeferredTimers();
    void WriteAUDF(int ch, uint8 value);
    bool RetimeDeferredTimer(int ch);
    void WriteAUDCTL(uint8 value);
    void FireTimer(int ch);
    void OnTimerEvent(uint32 id);
    void OnStimerEvent(uint32 id);
    void OnTwoToneResetEvent(uint32 id);
    void RebaseDeferredTimers(uint32 t);
    bool IsTwoToneResetDue() const;

    // pokeykeyboard.cpp
    bool IsKeyboardScanWanted() const;
    void UpdateKeyboardScanEvent();
    void OnKeyboardScan();
    void QueueKeyboardIRQ();
    void OnKeyboardIRQ();
    void DeliverKey(uint8 code, bool isRepeat);
    void AdvanceFrameKeys();
    void UpdateEffectiveKeyMatrix();
    void OnSKCTLKeyboard(uint8 oldSKCTL);

    // pokeypots.cpp
    uint32 ComputePotRate(uint32 position) const;
    void UpdatePots(uint32 ahead);
    void ChargePots(uint32 cycles);
    void ChargePotsDrained(uint32 cycles);
    void StartPotScan();
    uint8 ReadPot(int pot);
    uint8 ReadAllPot();

    // pokeyserial.cpp
    void WriteSEROUT(uint8 value);
    uint8 ReadSERIN(bool sideEffects);
    uint8 ReadSKSTAT();
    void OnSerialOutputTick();
    void FlushSerialOutput();
    void SetOutputClockEvent();
    void OnSerialInputTick();
    void ProcessReceivedSerialByte();
    void NotifySerInReady();
    void OnIRQENSerialInput();
    void ClockSerialOutputFromTimer();
    void ResetSerialOnInitChange();

    // pokeysavestate.cpp
    static void ValidateState(const QVSaveStatePokey& state);
    void FillFingerprint(uint8* bytes, size_t& n);

    // pokeystatus.cpp
    void DumpBlock(QVConsoleOutput& out);

    // Owned renderer and connections.
    kqautoptr<QVPokeyRenderer> mpRenderer;
    IQVPokeyEmulatorConnections* mpConn = nullptr;
    QVScheduler* mpScheduler = nullptr;
    IQVAudioOutput* mpAudioOutput = nullptr;
    QVPokeyTables* mpTables = nullptr;
    IQVPokeyTraceOutput* mpTraceOutput = nullptr;
    QVPokeyEmulator* mpSlave = nullptr;
    QVConsoleOutput* mpConsole;
    QVConsoleOutputNull mNullConsole;

    // Flags.
    const bool mbIsSecondary;
    bool mb5200Mode = false;
    bool mbNonlinearMixing = true;
    bool mbSerialTrace = false;
    bool mbSerialNoise = true;
    bool mbImmediatePotUpdate = false;
    bool mbStereoSoftEnable = true;
    bool mbStereoAsMono = false;
    bool mbSpeakerFilterEnabled = false;
    bool mbSpeakerFilterSupported = false;

    // Registers.
    uint8 mAUDF[4] = {};
    uint8 mAUDC[4] = {};
    uint8 mAUDCTL = 0;
    uint8 mSEROUT = 0;
    uint8 mIRQEN = 0;
    uint8 mSKCTL = 0;
    uint8 mSERIN = 0;
    uint8 mIRQST = 0xF7;
    uint8 mSKSTAT = 0x7F;
    uint8 mKBCODE = 0;
    uint8 mALLPOT = 0;
    uint8 mPOT[8] = {};
    uint8 mAddressMask = 0x0F;
    uint8 mLastWritten[32] = {};

    // Decoded AUDCTL.
    bool mbFast1 = false;
    bool mbFast3 = false;
    bool mbJoined12 = false;
    bool mbJoined34 = false;
    bool mbClock15 = false;

    // Timers (index 0-3 for timers 1-4).
    uint32 mDivisor[4] = {1, 1, 1, 1};
    uint32 mDivisorPrev[4] = {1, 1, 1, 1};
    uint32 mDivisorSwitchTime[4] = {};
    uint32 mCounter[4] = {1, 1, 1, 1};
    uint32 mBorrow[4] = {};
    uint32 mPeriod[4] = {};
    uint32 mLowPeriod[4] = {};  // L1 and L3 at index 0 and 2
    QVEvent* mpTimerEvent[4] = {};
    bool mbDeferred[4] = {};
    uint32 mDeferredNext[4] = {};
    uint32 mDeferredPeriod[4] = {};
    // Low channel of a joined pair under a rule: cycles from a high-channel fire to the next
    // low fire.
    uint32 mLinkedReloadOffset[4] = {};
    bool mbDeferrable[4] = {};
    // When RebaseTimes last ran (the frame end runs it again kTimeRebaseInterval cycles later).
    static constexpr uint32 kTimeRebaseInterval = 0x100000;
    uint32 mLastTimeRebase = 0;

    // Slow clocks and polynomial counters.
    uint32 mLast15 = 0;
    uint32 mLast64 = 0;
    uint32 mPolyBase = 0;
    uint32 mPoly9Pos = 0;
    uint32 mPoly17Pos = 0;
    uint64 mInitModeEntry = 0;

    // IRQ line.
    bool mbIRQAsserted = false;
    bool mbIRQTraceOpen = false;
    uint64 mIRQTraceStart = 0;

    // Other events.
    QVEvent* mpKeyboardIRQEvent = nullptr;
    QVEvent* mpKeyboardScanEvent = nullptr;
    QVEvent* mpTwoToneResetEvent[2] = {};
    QVEvent* mpStimerEvent[2] = {};
    QVEvent* mpSerialOutputEvent = nullptr;
    QVEvent* mpSerialInputEvent = nullptr;

    // What the scan lines' end has to do: the serial rate changed (the cassette follows it),
    // a second chip runs its scan line.
    static constexpr uint8 kScanLineSerialRate = 1;
    static constexpr uint8 kScanLineSlave = 2;
    uint8 mScanLineWork = 0;
    bool mbSpeakerChanged = false;
    float mSpeakerVolumeOverride = -1.0f;
    uint32 mInitTransitions = 0;

    // Keyboard.
    bool mbCookedKeys = false;
    bool mbFullRawScan = false;
    bool mbShiftKeyState = false;
    bool mbControlKeyState = false;
    bool mbBreakKeyState = false;
    bool mbShiftLatched = false;
    bool mbControlLatched = false;
    bool mbBreakLatched = false;
    uint16 mRawKeyMatrix[8] = {};
    uint16 mEffKeyMatrix[8] = {};
    uint8 mKeyScanCounter = 0;
    uint8 mKeyScanState = 0;
    uint8 mKeyCandidate = 0;
    bool mbKeyboardIRQPending = false;
    kqfastdeque<uint8> mKeyQueue;
    int mKeyHeldCounter = 0;
    int mKeyActivity = 0;
    bool mbPushAllowFast = true;

    // Pots.
    uint32 mPotPos[8] = {};
    uint32 mPotCharge[8] = {};
    uint32 mPotRate[8] = {};
    uint8 mPotGroundedMask = 0;
    uint8 mPotCounter = 0;
    bool mbPotScanActive = false;
    uint32 mPotLastUpdate = 0;
    uint32 mPotScanBase = 0;
    uint64 mPotScanStart = 0;

    // Serial output.
    uint8 mSerOutShift = 0;
    uint8 mSerOutBitCounter = 0;
    bool mbSerOutFull = false;
    bool mbSerOutShiftValid = false;
    bool mbSerOutLevel = true;
    bool mbSerOutDivider = false;
    uint64 mSerOutStartTime = 0;
    uint32 mSerBusyUntil = 0;

    // Serial input.
    uint8 mSerInShift = 0;
    uint8 mSerInBitCounter = 0;
    uint8 mSerInLoadMask = 0xFF;
    bool mbSerInDeferredLoad = false;
    bool mbSerWaitingForStartBit = true;
    bool mbNotifyOnDisable = false;
    bool mbNotifyOnEnable = false;
    bool mbNotifyOnRead = false;
    bool mbSimInput = false;
    uint32 mSimInputStart = 0;
    uint32 mSimInputPeriod = 0;
    uint32 mSimInputFrame = 0;
    uint64 mDataLineFlipTime = ~(uint64)0;
    uint32 mExtClockBase = 0;
    uint32 mExtClockPeriod = 0;
    bool mbCommandLine = false;

    kqvector<IQVPokeySIODevice*> mSIODevices;
    IQVPokeyCassetteDevice* mpCassette = nullptr;
    kqfunction<void()> mBiClockCallback;

    // Data log.
    uint32 mLogIndex = 0;
    bool mbLogSent = false;
    uint32 mLogSum = 0;
    uint8 mLogFrameState = 0;
    uint8 mLogCmdFrame[5] = {};
};

class QVLogChannel;
// "SIODATA": every byte on the serial bus, sent and received.
extern QVLogChannel g_QVLCSIOData;
