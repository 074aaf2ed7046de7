#include <devices/serial/modem.h>

#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <core/deviceindicators.h>
#include <core/propertyset.h>
#include <devices/serial/modemsound.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

QVLogChannel g_QVLCModemTCP(false, 0, "MODEMTCP", "Modem TCP driver negotiation");
static const bool sModemChannelsRegistered = (QVLogRegisterChannel(&g_QVLCModemTCP), true);

namespace {

enum : uint32 {
    kEventProgress = 1,  // the next step of the handshake
    kEventRing = 2,
    kEventGuard = 3,  // the guard time after "+++"
};

enum : int {
    kResultOK = 0,
    kResultConnect = 1,
    kResultRing = 2,
    kResultNoCarrier = 3,
    kResultError = 4,
};

// Handshake steps, each a second of machine time with its line sound.
enum : uint8 {
    kStepRingback = 1,
    kStepAnswerTone,
    kStepTraining,
    kStepData,
};

bool RateMatches(uint32 a, uint32 b) {
    // Within 5%.
    const uint32 hi = a > b ? a : b;
    const uint32 lo = a > b ? b : a;
    return (uint64)(hi - lo) * 20 <= hi;
}

KQStringA GetStringA(const QVPropertySet& props, const char* name) {
    return KQTextWToA(props.GetString(name, L""));
}

}  // namespace

QVModemEmulator::QVModemEmulator() : mpSound(new QVModemSoundEngine) {}

QVModemEmulator::~QVModemEmulator() { Shutdown(); }

void QVModemEmulator::Set1030Mode() {
    m1030Mode = true;
    mConfig.mDeviceMode = QVRS232DeviceMode::k1030;
}

void QVModemEmulator::SetSX212Mode() {
    mbSX212Mode = true;
    mConfig.mDeviceMode = QVRS232DeviceMode::kSX212;
    mConfig.mConnectionSpeed = 1200;
}

void QVModemEmulator::Init(QVScheduler* fast, QVScheduler* slow, IQVDeviceIndicatorManager* indicators,
                           IQVAudioMixer* mixer, IQVAsyncDispatcher* dispatcher) {
    mpFast = fast;
    mpSlow = slow;
    mpIndicators = indicators;
    mpDispatcher = dispatcher;
    mpSound->InitAudioOutput(mixer);
    UpdateStatus();
    RestartListening();
}

void QVModemEmulator::Shutdown() {
    StopDriver();
    if (mpFast) {
        mpFast->UnsetEvent(mpTimer);
        mpFast->UnsetEvent(mpGuardTimer);
    }
    mpSound->Shutdown();
    mpFast = nullptr;
    mpSlow = nullptr;
    mpIndicators = nullptr;
    mpDispatcher = nullptr;
}

void QVModemEmulator::ColdReset() {
    EndCall(false);
    mbEcho = true;
    mbVerbose = true;
    mbQuiet = false;
    memset(mRegisters, 0, sizeof mRegisters);
    mLineLength = 0;
    mbSawA = false;
    mReadCount = 0;
    mPlusCount = 0;
    mbOffHook1030 = false;
    mpSound->Reset();
}

void QVModemEmulator::GetSettings(QVPropertySet& props) {
    props.SetUint32("port", mConfig.mListenPort);
    props.SetBool("outbound", mConfig.mbAllowOutbound);
    props.SetBool("telnet", mConfig.mbTelnetEmulation);
    props.SetBool("telnetlf", mConfig.mbTelnetLFConversion);
    props.SetBool("ipv6", mConfig.mbListenForIPv6);
    props.SetBool("unthrottled", mConfig.mbDisableThrottling);
    props.SetBool("check_rate", mConfig.mbRequireMatchedDTERate);
    props.SetUint32("connect_rate", mConfig.mConnectionSpeed);
    props.SetString("termtype", KQTextAToW(mConfig.mTerminalType).c_str());
    static const wchar_t* const kModes[] = {L"none", L"minimal", L"full"};
    props.SetString("netmode", kModes[mConfig.mNetworkMode > 2 ? 2 : mConfig.mNetworkMode]);
    props.SetString("dialaddr", KQTextAToW(mConfig.mDialAddress).c_str());
    props.SetString("dialsvc", KQTextAToW(mConfig.mDialService).c_str());
    if (!mConfig.mListenAddress.empty())
        props.SetString("listenaddr", KQTextAToW(mConfig.mListenAddress).c_str());
    if (!mConfig.mListenAddress6.empty())
        props.SetString("listenaddr6", KQTextAToW(mConfig.mListenAddress6).c_str());
}

void QVModemEmulator::ReadSettingsIntoConfig(const QVPropertySet& props) {
    mConfig.mListenPort = props.GetUint32("port", 0);
    if (mConfig.mListenPort > 65535)
        mConfig.mListenPort = 0;
    mConfig.mbAllowOutbound = props.GetBool("outbound", true);
    mConfig.mbTelnetEmulation = props.GetBool("telnet", true);
    mConfig.mbTelnetLFConversion = props.GetBool("telnetlf", true);
    mConfig.mbListenForIPv6 = props.GetBool("ipv6", true);
    mConfig.mbDisableThrottling = props.GetBool("unthrottled", false);
    mConfig.mbRequireMatchedDTERate = props.GetBool("check_rate", false);
    uint32 rate = props.GetUint32("connect_rate", mbSX212Mode ? 1200 : 9600);
    if (mbSX212Mode)
        rate = rate > 300 ? 1200 : 300;
    else if (rate < 300 || rate > 230400)
        rate = 9600;
    mConfig.mConnectionSpeed = rate;
    mConfig.mTerminalType = GetStringA(props, "termtype");
    const KQStringA mode = GetStringA(props, "netmode");
    mConfig.mNetworkMode = mode == "none" ? 0 : mode == "minimal" ? 1 : 2;
    mConfig.mDialAddress = GetStringA(props, "dialaddr");
    mConfig.mDialService = GetStringA(props, "dialsvc");
    mConfig.mListenAddress = GetStringA(props, "listenaddr");
    mConfig.mListenAddress6 = GetStringA(props, "listenaddr6");
}

bool QVModemEmulator::SetSettings(const QVPropertySet& props) {
    ReadSettingsIntoConfig(props);
    mbUnthrottled = mConfig.mbDisableThrottling;
    // A changed listening setup takes effect while no call is up.
    if (mCallState == CallState::kIdle)
        RestartListening();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The driver

void QVModemEmulator::RestartListening() {
    StopDriver();
    if (mpDispatcher && mConfig.mListenPort)
        StartDriver(nullptr, nullptr, mConfig.mListenPort);
}

void QVModemEmulator::StartDriver(const char* address, const char* service, uint32 port) {
    StopDriver();
    {
        std::lock_guard lock(mMutex);
        mLatestEvent = QVModemEvent::kNone;
        mLatestPhase = QVModemPhase::kInit;
        mbFailedCall = false;
        mOutputHead = 0;
        mOutputCount = 0;
    }
    mHandledEvent = QVModemEvent::kNone;
    IQVModemDriver* driver = QVCreateModemDriverTCP();
    driver->SetConfig(mConfig);
    {
        std::lock_guard lock(mMutex);
        mpDriver = driver;
    }
    if (!driver->Init(address, service, port, g_QVLCModemTCP.mbEnabled, this)) {
        std::lock_guard lock(mMutex);
        mpDriver = nullptr;
        delete driver;
        mbFailedCall = true;
    }
}

void QVModemEmulator::StopDriver() {
    IQVModemDriver* driver;
    {
        std::lock_guard lock(mMutex);
        driver = mpDriver;
    }
    if (!driver)
        return;
    // The worker is joined without the lock held: it takes the lock to hand output over.
    driver->Shutdown();
    FlushLog();
    {
        std::lock_guard lock(mMutex);
        mpDriver = nullptr;
        mOutputCount = 0;
    }
    delete driver;
    if (mpDispatcher) {
        mpDispatcher->Cancel(&mEventToken);
        mpDispatcher->Cancel(&mReadToken);
    }
}

void QVModemEmulator::FlushLog() {
    if (!mpDriver)
        return;
    KQStringA text;
    if (mpDriver->ReadLogMessages(text))
        g_QVLCModemTCP <<= text.c_str();
}

void QVModemEmulator::OnReadAvail(IQVModemDriver*, uint32) {
    if (mpDispatcher)
        mpDispatcher->Queue(&mReadToken, [this] { OnDriverReadLocal(); });
}

void QVModemEmulator::OnWriteAvail(IQVModemDriver* driver) {
    std::lock_guard lock(mMutex);
    while (mOutputCount) {
        const uint32 chunk = std::min(mOutputCount, kOutputSize - mOutputHead);
        const uint32 n = driver->Write(mOutputRing + mOutputHead, chunk);
        mOutputHead = (mOutputHead + n) % kOutputSize;
        mOutputCount -= n;
        if (n < chunk)
            break;
    }
}

void QVModemEmulator::OnEvent(IQVModemDriver*, QVModemPhase phase, QVModemEvent event) {
    {
        std::lock_guard lock(mMutex);
        mLatestEvent = event;
        mLatestPhase = phase;
        if (event != QVModemEvent::kConnected && (uint32)phase <= (uint32)QVModemPhase::kConnecting)
            mbFailedCall = true;
    }
    if (mpDispatcher)
        mpDispatcher->Queue(&mEventToken, [this] { OnDriverEventLocal(); });
}

void QVModemEmulator::PushOutput() {
    if (mpDriver)
        OnWriteAvail(mpDriver);
}

void QVModemEmulator::OnDriverEventLocal() {
    QVModemEvent event;
    {
        std::lock_guard lock(mMutex);
        event = mLatestEvent;
    }
    FlushLog();
    if (event == mHandledEvent)
        return;
    mHandledEvent = event;

    if (event == QVModemEvent::kConnected) {
        if (mCallState == CallState::kDialling) {
            BeginCall(false);
        } else if (mCallState == CallState::kIdle) {
            // A caller on the listening port.
            mCallState = CallState::kRinging;
            mRingCount = 0;
            OnScheduledEvent(kEventRing);
        }
        return;
    }

    switch (mCallState) {
        case CallState::kDialling:
            mCallState = CallState::kIdle;
            StopDriver();
            mpSound->Reset();
            mpSound->SetAudioEnabledByPhase(false);
            Result(kResultNoCarrier);
            RestartListening();
            break;
        case CallState::kRinging:
            mpFast->UnsetEvent(mpTimer);
            EndCall(false);
            break;
        case CallState::kHandshake:
        case CallState::kOnline:
        case CallState::kOnlineCommand:
            // Data still in the driver was delivered before the end of stream was seen; what
            // the computer has not read yet stays in the read queue.
            OnDriverReadLocal();
            EndCall(true);
            break;
        case CallState::kIdle:
            break;  // the listening side failed; it is tried again after the next call
    }
}

void QVModemEmulator::OnDriverReadLocal() {
    if (FillReadQueue() && mOnReadReady)
        mOnReadReady();
}

bool QVModemEmulator::FillReadQueue() {
    FlushLog();
    if (!mpDriver || mCallState != CallState::kOnline)
        return false;
    const uint32 before = mReadCount;
    while (mReadCount < kReadSize) {
        const uint32 tail = (mReadHead + mReadCount) % kReadSize;
        const uint32 room = std::min(kReadSize - mReadCount, kReadSize - tail);
        const uint32 n = mpDriver->Read(mReadRing + tail, room);
        mReadCount += n;
        if (n < room)
            break;
    }
    return mReadCount != before;
}

// ---------------------------------------------------------------------------------------------
// Calls

uint32 QVModemEmulator::ConnectionRate() const {
    if (mbSX212Mode)
        return mConfig.mConnectionSpeed > 300 ? 1200 : 300;
    return mConfig.mConnectionSpeed;
}

uint64 QVModemEmulator::Now() const { return mpFast ? mpFast->GetTick64() : 0; }

void QVModemEmulator::Schedule(uint32 id, double seconds) {
    if (!mpFast)
        return;
    mpFast->SetEvent((uint32)(seconds * mCyclesPerSecond), this, id, id == kEventGuard ? mpGuardTimer : mpTimer);
}

void QVModemEmulator::BeginCall(bool answering) {
    mbAnswering = answering;
    mCallRate = ConnectionRate();
    mCallState = CallState::kHandshake;
    const uint8 mode = mConfig.mNetworkMode;
    if (mode == 0 || (mode == 1 && answering)) {
        CompleteConnection();
        return;
    }
    mpSound->SetAudioEnabledByPhase(true);
    if (!answering) {
        mpSound->PlayRingingTone();
        mHandshakeStep = kStepRingback;
        Schedule(kEventProgress, 2.0);
    } else {
        mpSound->PlayAnswerTone(false);
        mHandshakeStep = kStepAnswerTone;
        Schedule(kEventProgress, 1.0);
    }
}

void QVModemEmulator::CompleteConnection() {
    if (mpFast)
        mpFast->UnsetEvent(mpTimer);
    mpSound->Stop();
    mpSound->SetAudioEnabledByPhase(false);
    mCallState = CallState::kOnline;
    mPlusCount = 0;
    mLastTxTime = Now();
    UpdateStatus();
    Result(kResultConnect);
    if (mpIndicators) {
        char text[64];
        snprintf(text, sizeof text, "Connected at %u baud", mCallRate);
        mpIndicators->SetModemConnection(text);
    }
    PushOutput();
    OnDriverReadLocal();
}

void QVModemEmulator::EndCall(bool report) {
    const bool wasCall = mCallState != CallState::kIdle;
    if (mpFast) {
        mpFast->UnsetEvent(mpTimer);
        mpFast->UnsetEvent(mpGuardTimer);
    }
    StopDriver();
    mpSound->Reset();
    mpSound->SetAudioEnabledByPhase(false);
    const bool carrier = mStatus.mbCarrierDetect;
    mCallState = CallState::kIdle;
    mRingCount = 0;
    UpdateStatus();
    if (report && (carrier || wasCall))
        Result(kResultNoCarrier);
    if (mpIndicators && wasCall)
        mpIndicators->SetModemConnection(nullptr);
    RestartListening();
}

void QVModemEmulator::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventRing:
            mpTimer = nullptr;
            if (mCallState != CallState::kRinging)
                return;
            ++mRingCount;
            Result(kResultRing);
            UpdateStatus();
            if (!m1030Mode && mRegisters[0] && mRingCount >= mRegisters[0]) {
                BeginCall(true);
                return;
            }
            Schedule(kEventRing, kRingSeconds);
            break;
        case kEventGuard:
            mpGuardTimer = nullptr;
            if (mCallState == CallState::kOnline && mPlusCount == 3) {
                mPlusCount = 0;
                mCallState = CallState::kOnlineCommand;
                Result(kResultOK);
            }
            break;
        case kEventProgress:
            mpTimer = nullptr;
            if (mCallState != CallState::kHandshake)
                return;
            if (mConfig.mNetworkMode < 2) {
                CompleteConnection();
                return;
            }
            switch (mHandshakeStep) {
                case kStepRingback:
                    mpSound->PlayAnswerTone(false);
                    mHandshakeStep = kStepAnswerTone;
                    Schedule(kEventProgress, 1.0);
                    break;
                case kStepAnswerTone:
                    mpSound->PlayTrainingToneV32();
                    mHandshakeStep = kStepTraining;
                    Schedule(kEventProgress, 1.0);
                    break;
                case kStepTraining:
                    mpSound->PlayModemData(mbAnswering ? 0.5f : 0.8f);
                    mHandshakeStep = kStepData;
                    Schedule(kEventProgress, 1.0);
                    break;
                default: CompleteConnection(); break;
            }
            break;
        default: break;
    }
}

void QVModemEmulator::OnHook() {
    mbOffHook1030 = false;
    mpSound->PlayOnOffHookSound();
    if (mCallState != CallState::kIdle)
        EndCall(false);
}

void QVModemEmulator::OffHook() {
    if (mbOffHook1030)
        return;
    mbOffHook1030 = true;
    mpSound->PlayOnOffHookSound();
    if (mCallState == CallState::kRinging) {
        mpFast->UnsetEvent(mpTimer);
        BeginCall(true);
    } else if (mCallState == CallState::kIdle && m1030Mode && !mConfig.mDialAddress.empty() &&
               mConfig.mbAllowOutbound) {
        mCallState = CallState::kDialling;
        StartDriver(mConfig.mDialAddress.c_str(), mConfig.mDialService.empty() ? "23" : mConfig.mDialService.c_str(), 0);
    }
}

void QVModemEmulator::SetAudioToPhoneEnabled(bool enabled) { mpSound->SetSpeakerEnabled(enabled); }

void QVModemEmulator::HangUp() { EndCall(false); }

void QVModemEmulator::SetTerminalState(const QVDeviceSerialTerminalState& state) {
    const bool dropped = mTerminal.mbDataTerminalReady && !state.mbDataTerminalReady;
    mTerminal = state;
    if (dropped && mCallState != CallState::kIdle)
        EndCall(true);
}

void QVModemEmulator::FlushBuffers() {
    mReadCount = 0;
    std::lock_guard lock(mMutex);
    mOutputCount = 0;
}

void QVModemEmulator::UpdateStatus() {
    QVDeviceSerialStatus s;
    s.mbCarrierDetect = mCallState == CallState::kOnline || mCallState == CallState::kOnlineCommand;
    s.mbClearToSend = true;
    s.mbDataSetReady = true;
    s.mbHighSpeed = mbSX212Mode && (s.mbCarrierDetect ? mCallRate : ConnectionRate()) >= 1200;
    s.mbRinging = mCallState == CallState::kRinging;
    const bool changed = memcmp(&s, &mStatus, sizeof s) != 0;
    mStatus = s;
    if (changed && mOnStatusChange)
        mOnStatusChange(s);
}

// ---------------------------------------------------------------------------------------------
// The computer's side

void QVModemEmulator::Emit(uint8 c) {
    if (mReadCount >= kReadSize)
        return;
    mReadRing[(mReadHead + mReadCount) % kReadSize] = c;
    ++mReadCount;
}

void QVModemEmulator::EmitText(const char* s) {
    const uint32 before = mReadCount;
    while (*s)
        Emit((uint8)*s++);
    if (mReadCount != before && mOnReadReady)
        mOnReadReady();
}

void QVModemEmulator::Result(int code) {
    if (mbQuiet || m1030Mode)
        return;
    char text[32];
    if (code == kResultConnect) {
        if (mbVerbose) {
            snprintf(text, sizeof text, "\r\nCONNECT %u\r\n", mCallRate);
        } else {
            int n = 1;
            switch (mCallRate) {
                case 1200: n = 5; break;
                case 2400: n = 10; break;
                case 4800: n = 11; break;
                case 9600: n = 12; break;
                default: break;
            }
            snprintf(text, sizeof text, "%d\r", n);
        }
    } else if (mbVerbose) {
        static const char* const kNames[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR"};
        snprintf(text, sizeof text, "\r\n%s\r\n", kNames[code]);
    } else {
        snprintf(text, sizeof text, "%d\r", code);
    }
    EmitText(text);
}

bool QVModemEmulator::Read(uint32& baudRate, uint8& c) {
    if (!mReadCount)
        return false;
    c = mReadRing[mReadHead];
    mReadHead = (mReadHead + 1) % kReadSize;
    --mReadCount;
    const bool online = mCallState == CallState::kOnline || mCallState == CallState::kOnlineCommand;
    baudRate = online ? mCallRate : (mLastCommandRate ? mLastCommandRate : ConnectionRate());
    // Half the queue free again: take more from the line. The reader is not told: it is in
    // the middle of this read and has not stored the byte yet, so a reader that reads again
    // from the notice (a one-byte receive register) would take the next byte first and then
    // overwrite it with this one. It finds the new bytes when it next reads.
    if (mReadCount == kReadSize / 2 - 1 || mReadCount == 0)
        FillReadQueue();
    return true;
}

bool QVModemEmulator::Read(uint32 baudRate, uint8& c, bool& framingError) {
    uint32 rate;
    if (!Read(rate, c))
        return false;
    framingError = false;
    if (mConfig.mbRequireMatchedDTERate && baudRate && !RateMatches(rate, baudRate)) {
        c = 0x55;
        framingError = true;
    }
    return true;
}

void QVModemEmulator::Write(uint32 baudRate, uint8 c) {
    if (mCallState == CallState::kOnline) {
        // An SX212 call carries only bytes at its own rate.
        if (mbSX212Mode && baudRate && !RateMatches(baudRate, mCallRate))
            return;
        const uint64 now = Now();
        const uint64 guard = (uint64)(kGuardSeconds * mCyclesPerSecond);
        if (c == '+' && (mPlusCount ? mPlusCount < 3 : now - mLastTxTime >= guard)) {
            if (++mPlusCount == 3)
                Schedule(kEventGuard, kGuardSeconds);
        } else if (mPlusCount) {
            mPlusCount = 0;
            if (mpFast)
                mpFast->UnsetEvent(mpGuardTimer);
        }
        mLastTxTime = now;
        g_QVLC850ModemData("Modem sending: $%02X\n", c);
        {
            std::lock_guard lock(mMutex);
            if (mOutputCount < kOutputSize) {
                mOutputRing[(mOutputHead + mOutputCount) % kOutputSize] = c;
                ++mOutputCount;
            }
        }
        PushOutput();
        return;
    }

    if (m1030Mode)
        return;

    if (baudRate)
        mLastCommandRate = mbSX212Mode ? (baudRate > 600 ? 1200 : 300) : baudRate;

    if (mCallState == CallState::kDialling || mCallState == CallState::kHandshake) {
        // A key aborts the call.
        EndCall(true);
        return;
    }

    if (mbEcho) {
        Emit(c);
        if (mOnReadReady)
            mOnReadReady();
    }

    const uint8 ch = c & 0x7F;
    if (ch == 8 || ch == 0x7F) {
        if (mLineLength)
            --mLineLength;
        return;
    }
    if (ch == 13) {
        mLine[mLineLength] = 0;
        ExecuteCommandLine();
        mLineLength = 0;
        return;
    }
    if (ch < 0x20)
        return;
    if (mLineLength < sizeof mLine - 1)
        mLine[mLineLength++] = (char)ch;
}

void QVModemEmulator::ExecuteCommandLine() {
    const char* p = mLine;
    while (*p == ' ')
        ++p;
    if (toupper((unsigned char)p[0]) != 'A' || toupper((unsigned char)p[1]) != 'T')
        return;
    p += 2;

    const auto number = [&p](uint32 dflt) {
        if (!isdigit((unsigned char)*p))
            return dflt;
        uint32 v = 0;
        while (isdigit((unsigned char)*p))
            v = v * 10 + (uint32)(*p++ - '0');
        return v;
    };

    while (*p) {
        const char cmd = (char)toupper((unsigned char)*p++);
        switch (cmd) {
            case ' ': break;
            case 'E': mbEcho = number(0) != 0; break;
            case 'V': mbVerbose = number(0) != 0; break;
            case 'Q': mbQuiet = number(0) != 0; break;
            case 'H':
                if (number(0) == 0 && mCallState != CallState::kIdle)
                    EndCall(false);
                break;
            case 'Z':
                number(0);
                EndCall(false);
                mbEcho = true;
                mbVerbose = true;
                mbQuiet = false;
                memset(mRegisters, 0, sizeof mRegisters);
                break;
            case 'A':
                if (mCallState == CallState::kRinging) {
                    mpFast->UnsetEvent(mpTimer);
                    BeginCall(true);
                } else {
                    Result(kResultNoCarrier);
                }
                return;
            case 'O':
                number(0);
                if (mCallState == CallState::kOnlineCommand) {
                    mCallState = CallState::kOnline;
                    mLastTxTime = Now();
                    Result(kResultConnect);
                    OnDriverReadLocal();
                } else {
                    Result(kResultNoCarrier);
                }
                return;
            case 'D':
                if (!ExecuteDial(p))
                    Result(kResultError);
                return;
            case 'S': {
                const uint32 reg = number(~0u);
                if (reg >= sizeof mRegisters) {
                    Result(kResultError);
                    return;
                }
                if (*p == '=') {
                    ++p;
                    const uint32 v = number(0);
                    if (v > 255) {
                        Result(kResultError);
                        return;
                    }
                    mRegisters[reg] = (uint8)v;
                } else if (*p == '?') {
                    ++p;
                    char text[16];
                    snprintf(text, sizeof text, "\r\n%03u\r\n", mRegisters[reg]);
                    EmitText(text);
                } else {
                    Result(kResultError);
                    return;
                }
                break;
            }
            default: Result(kResultError); return;
        }
    }
    Result(kResultOK);
}

bool QVModemEmulator::ExecuteDial(const char*& p) {
    while (*p == ' ' || toupper((unsigned char)*p) == 'T' || toupper((unsigned char)*p) == 'P')
        ++p;
    std::string target(p);
    p += target.size();
    while (!target.empty() && target.back() == ' ')
        target.pop_back();

    std::string host, service;
    if (target.empty()) {
        host = mConfig.mDialAddress.c_str();
        service = mConfig.mDialService.c_str();
        if (host.empty())
            return false;
    } else if (target[0] == '[') {
        // [IPv6 address]:port
        const size_t close = target.find(']');
        if (close == std::string::npos)
            return false;
        host = target.substr(1, close - 1);
        if (close + 1 < target.size() && (target[close + 1] == ':' || target[close + 1] == ' '))
            service = target.substr(close + 2);
    } else {
        const size_t sep = target.find_last_of(": ");
        const bool oneColon = sep != std::string::npos && target.find(':') == target.rfind(':');
        if (sep != std::string::npos && (target[sep] == ' ' || oneColon)) {
            host = target.substr(0, sep);
            service = target.substr(sep + 1);
        } else {
            host = target;
        }
    }
    if (service.empty())
        service = mConfig.mDialService.empty() ? "23" : mConfig.mDialService.c_str();
    if (host.empty())
        return false;
    if (mCallState != CallState::kIdle)
        return false;
    if (!mConfig.mbAllowOutbound) {
        Result(kResultNoCarrier);
        return true;
    }

    mCallState = CallState::kDialling;
    if (mConfig.mNetworkMode) {
        mpSound->SetAudioEnabledByPhase(true);
        mpSound->PlayDialTone();
    }
    StartDriver(host.c_str(), service.c_str(), 0);
    if (!mpDriver) {
        mCallState = CallState::kIdle;
        Result(kResultNoCarrier);
        RestartListening();
    }
    return true;
}
