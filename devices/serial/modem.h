// The Hayes-style modem engine shared by the emulated modems (the SX212, modems on the 850's
// ports, the 1030 mode of the 1400XL): it takes the computer's serial bytes, runs the AT
// command set in command mode, places and answers calls through the TCP driver, and moves data
// both ways while a call is online. Emulation thread only; the driver's worker reaches it
// through the asynchronous dispatcher.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/thread.h>
#include <base/types.h>
#include <core/deviceserial.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <devices/serial/modemtcp.h>
#include <devices/serial/rs232config.h>

#include <atomic>
#include <memory>

class IQVAsyncDispatcher;
class IQVAudioMixer;
class IQVDeviceIndicatorManager;
class QVModemSoundEngine;
class QVPropertySet;

extern QVLogChannel g_QVLCModemTCP;   // "MODEMTCP": the driver's negotiation log
// "MODEMDATA", the one channel of the bytes between the computer and its modems (the 850's).
extern QVLogChannel g_QVLC850ModemData;

class QVModemEmulator final : public kqrefcounted<IKQRefCount>, public IQVSchedulerCallback, public IQVModemDriverCallback {
public:
    // Guard time around "+++" and the ring cadence, in seconds of machine time.
    static constexpr double kGuardSeconds = 1.0;
    static constexpr double kRingSeconds = 6.0;

    QVModemEmulator();
    ~QVModemEmulator() override;

    // The host device drives the hook and dialling (OffHook answers a waiting call or dials
    // the configured address; OnHook hangs up); no command set.
    void Set1030Mode();
    // SX212: 300 or 1200 baud calls, the computer's rate must match the call's online, and the
    // status carries the 1200-baud speed line.
    void SetSX212Mode();

    void Init(QVScheduler* fast, QVScheduler* slow, IQVDeviceIndicatorManager* indicators, IQVAudioMixer* mixer,
              IQVAsyncDispatcher* dispatcher);
    void Shutdown();  // may be called twice
    void ColdReset();

    void GetSettings(QVPropertySet& props);
    bool SetSettings(const QVPropertySet& props);

    void OnHook();
    void OffHook();
    void SetAudioToPhoneEnabled(bool enabled);
    void HangUp();

    // The computer's byte at its rate in baud.
    void Write(uint32 baudRate, uint8 c);
    // The next byte for the computer and the rate it came at; false when none waits.
    bool Read(uint32& baudRate, uint8& c);
    // The same for a reader at a given rate: with rate checking on, a byte that came at a rate
    // more than 5% away reads as $55 with the framing error set.
    bool Read(uint32 baudRate, uint8& c, bool& framingError);
    void SetTerminalState(const QVDeviceSerialTerminalState& state);
    void FlushBuffers();

    void SetOnReadReady(kqfunction<void()> fn) { mOnReadReady = std::move(fn); }
    void SetOnStatusChange(kqfunction<void(const QVDeviceSerialStatus&)> fn) { mOnStatusChange = std::move(fn); }
    QVDeviceSerialStatus GetStatus() const { return mStatus; }

    const QVRS232Config& GetConfig() const { return mConfig; }
    // Bytes waiting for the computer.
    uint32 GetReadQueueLength() const { return mReadCount; }

    // IQVSchedulerCallback
    void OnScheduledEvent(uint32 id) override;

    // IQVModemDriverCallback (worker thread)
    void OnReadAvail(IQVModemDriver* driver, uint32 length) override;
    void OnWriteAvail(IQVModemDriver* driver) override;
    void OnEvent(IQVModemDriver* driver, QVModemPhase phase, QVModemEvent event) override;

private:
    enum class CallState : uint8 {
        kIdle,        // on hook, command mode
        kDialling,    // the driver is placing a call
        kRinging,     // a caller waits
        kHandshake,   // connected; the line sounds of dialling and training play out
        kOnline,      // data mode
        kOnlineCommand,  // connected, escaped to command mode
    };

    void RestartListening();
    void StartDriver(const char* address, const char* service, uint32 port);
    void StopDriver();
    void ExecuteCommandLine();
    bool ExecuteDial(const char*& p);
    void BeginCall(bool answering);
    void CompleteConnection();
    void EndCall(bool report);
    void Result(int code);
    void EmitText(const char* s);
    void Emit(uint8 c);
    void UpdateStatus();
    void OnDriverEventLocal();
    void OnDriverReadLocal();
    // Moves what the driver holds into the read queue; true when bytes came.
    bool FillReadQueue();
    void PushOutput();
    void Schedule(uint32 id, double seconds);
    uint32 ConnectionRate() const;
    uint64 Now() const;
    void FlushLog();
    void ReadSettingsIntoConfig(const QVPropertySet& props);

    QVScheduler* mpFast = nullptr;
    QVScheduler* mpSlow = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    std::unique_ptr<QVModemSoundEngine> mpSound;
    QVEvent* mpTimer = nullptr;
    QVEvent* mpGuardTimer = nullptr;
    double mCyclesPerSecond = 1789772.5;

    QVRS232Config mConfig;
    bool mbUnthrottled = false;
    bool m1030Mode = false;
    bool mbSX212Mode = false;

    // Command state.
    bool mbEcho = true;
    bool mbVerbose = true;
    bool mbQuiet = false;
    uint8 mRegisters[16] = {};
    char mLine[64] = {};
    uint32 mLineLength = 0;
    bool mbSawA = false;
    uint32 mLastCommandRate = 0;
    bool mbOffHook1030 = false;

    CallState mCallState = CallState::kIdle;
    bool mbAnswering = false;
    uint8 mHandshakeStep = 0;
    uint32 mRingCount = 0;
    uint32 mCallRate = 0;  // the call's rate in baud while connected
    QVDeviceSerialTerminalState mTerminal{true, true};
    QVDeviceSerialStatus mStatus;

    // "+++": the time of the last online byte and how many '+' came after a guard time.
    uint64 mLastTxTime = 0;
    uint32 mPlusCount = 0;
    uint64 mPlusTime = 0;

    // Bytes for the computer, with the rate they came at.
    static constexpr uint32 kReadSize = 4096;
    uint8 mReadRing[kReadSize] = {};
    uint32 mReadHead = 0;
    uint32 mReadCount = 0;

    // The driver and what the worker hands across.
    IQVModemDriver* mpDriver = nullptr;
    KQCriticalSection mMutex;
    static constexpr uint32 kOutputSize = 4096;
    uint8 mOutputRing[kOutputSize] = {};  // under mMutex
    uint32 mOutputHead = 0;
    uint32 mOutputCount = 0;
    QVModemEvent mLatestEvent = QVModemEvent::kNone;  // under mMutex
    QVModemPhase mLatestPhase = QVModemPhase::kInit;
    bool mbFailedCall = false;
    uint64 mEventToken = 0;
    uint64 mReadToken = 0;
    QVModemEvent mHandledEvent = QVModemEvent::kNone;

    kqfunction<void()> mOnReadReady;
    kqfunction<void(const QVDeviceSerialStatus&)> mOnStatusChange;
};
