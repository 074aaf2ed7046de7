// A serial-port endpoint whose far end is a host program on a local stream socket: it listens
// on a Unix-domain socket in the user's runtime folder (mode 0600), serves one client at a time
// from a worker thread, and meets the emulation thread in two 256-byte rings under one lock.
// Bytes cross unchanged and unpaced; the baud rate only takes part in the rate check. The
// worker reaches the emulation thread only through the machine's dispatcher.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/thread.h>
#include <base/types.h>
#include <core/device.h>
#include <core/deviceserial.h>

class IQVAsyncDispatcher;
class QVPropertySet;

class QVDevicePipeSerial final : public QVDeviceT<IQVDeviceSerial>, public KQThread {
public:
    static constexpr const wchar_t* kDefaultPipeName = L"QuelvanSerial";
    static constexpr uint32 kRingSize = 256;

    QVDevicePipeSerial();
    ~QVDevicePipeSerial() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { DrainReceived(); }
    bool GetErrorStatus(uint32 index, KQStringW& text) override;

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()> fn) override { mOnReadReady = std::move(fn); }
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override;
    bool Read(uint32& baudRate, uint8& c) override;
    void Write(uint32 baudRate, uint8 c) override;
    void FlushBuffers() override { DrainReceived(); }

    // 0 not set up, 1 set-up failed (see the error), 2 listening, 3 a client is connected.
    uint8 GetPipeStatus() const { return mStatus; }
    const KQStringW& GetPipePath() const { return mPipePath; }
    // Bytes written and not yet handed to the socket (a write into a full ring is dropped).
    uint32 GetSendLevel();

    // The name rule: at least one character other than '.', none below 32 and none of
    // " * / : < > ? \ |.
    static bool CheckPipeName(const wchar_t* name);

private:
    void ThreadRun() override;

    void SetPipePath();
    bool InitPipe();
    void ShutdownPipe();
    void UpdatePipe();
    void UpdateStatus();
    void WakeWorker();
    void DrainWakePipe();
    void OnPipeStatusChanged();
    void QueueStatusChanged();
    void DrainReceived();
    bool ServeClient();  // false: the thread is to end
    void CloseClient();

    kqfunction<void()> mOnReadReady;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint64 mDispatchToken = 0;
    bool mbReadReadySignalled = true;
    bool mbConnected = false;
    uint32 mBaudRate = 1;
    uint8 mStatus = 0;
    KQStringW mErrorText;
    KQStringW mPipeName;
    KQStringW mPipePath;
    int mListenSocket = -1;
    int mConnectionSocket = -1;  // the worker's alone
    int mWakeRead = -1;
    int mWakeWrite = -1;
    KQRWLock mLock;  // taken exclusively; never across a system call or a callback

    struct Shared {
        uint32 mReceiveLevel;
        uint32 mReceiveReadIndex;
        uint32 mSendLevel;
        uint32 mSendWriteIndex;
        bool mbConnected;
        bool mbReadReadyRequested;
        bool mbWorkerThrottled;
        bool mbWorkerIdleForOutput;
        bool mbExitRequested;
        uint8 mReceiveRing[kRingSize];
        uint8 mSendRing[kRingSize];
    } mShared = {};

    // The worker's own ring positions, reset for every client.
    uint32 mReceiveWriteIndex = 0;
    uint32 mSendReadIndex = 0;
};

bool QVCreateDevicePipeSerial(const QVPropertySet& settings, IQVDevice** device);
