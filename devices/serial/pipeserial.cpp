#include <devices/serial/pipeserial.h>

#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

namespace {

constexpr uint32 kDefaultBaudRate = 31250;
constexpr uint32 kMaxBaudRate = 1000000;

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

void ClosePipeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

QVDevicePipeSerial::QVDevicePipeSerial() {
    mbSaveStateAgnostic = true;
    mPipeName = kDefaultPipeName;
    SetPipePath();
}

QVDevicePipeSerial::~QVDevicePipeSerial() {
    ShutdownPipe();
    if (mpDispatcher)
        mpDispatcher->Cancel(&mDispatchToken);
}

void QVDevicePipeSerial::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("pipeserial"); }

void QVDevicePipeSerial::GetSettingsBlurb(KQStringW& text) {
    text.sprintf(L"listen at %ls at %u baud", mPipePath.c_str(), mBaudRate);
}

void QVDevicePipeSerial::GetSettings(QVPropertySet& settings) {
    settings.Clear();
    if (!mPipeName.empty())
        settings.SetString("pipe_name", mPipeName.c_str());
    settings.SetUint32("baud_rate", mBaudRate);
}

bool QVDevicePipeSerial::SetSettings(const QVPropertySet& settings) {
    mBaudRate = std::clamp<uint32>(settings.GetUint32("baud_rate", kDefaultBaudRate), 1, kMaxBaudRate);
    const wchar_t* name = settings.GetString("pipe_name", kDefaultPipeName);
    if (wcscmp(name, mPipeName.c_str()) != 0) {
        mPipeName = name;
        SetPipePath();
        ShutdownPipe();
        if (mpDispatcher)
            UpdatePipe();
    }
    return true;
}

void QVDevicePipeSerial::Init() {
    mpDispatcher = static_cast<IQVAsyncDispatcher*>(GetService(IQVAsyncDispatcher::kServiceID));
    ShutdownPipe();
    if (mpDispatcher)
        UpdatePipe();
}

void QVDevicePipeSerial::Shutdown() {
    ShutdownPipe();
    if (mpDispatcher)
        mpDispatcher->Cancel(&mDispatchToken);
    mpDispatcher = nullptr;
}

bool QVDevicePipeSerial::GetErrorStatus(uint32 index, KQStringW& text) {
    if (index != 0)
        return false;
    if (mStatus == 2) {
        text = L"No incoming connection";
        return true;
    }
    if (mStatus == 1) {
        text = mErrorText;
        return true;
    }
    return false;
}

bool QVDevicePipeSerial::Read(uint32 baudRate, uint8& c, bool& framingError) {
    framingError = false;
    uint32 ignored = 0;
    if (!Read(ignored, c))
        return false;
    if (!QVSerialRatesMatch(baudRate, mBaudRate)) {
        c = 0x55;
        framingError = true;
    }
    return true;
}

bool QVDevicePipeSerial::Read(uint32& baudRate, uint8& c) {
    baudRate = 0;
    c = 0;
    if (mListenSocket < 0)
        return false;
    bool taken = false;
    bool wake = false;
    {
        std::lock_guard lock(mLock);
        if (mShared.mReceiveLevel) {
            c = mShared.mReceiveRing[mShared.mReceiveReadIndex];
            mShared.mReceiveReadIndex = (mShared.mReceiveReadIndex + 1) % kRingSize;
            taken = true;
            // Half empty again: a worker that stopped reading at a full ring reads on.
            if (--mShared.mReceiveLevel == kRingSize / 2 && mShared.mbWorkerThrottled) {
                mShared.mbWorkerThrottled = false;
                wake = true;
            }
        } else {
            mShared.mbReadReadyRequested = true;
        }
    }
    if (wake)
        WakeWorker();
    if (!taken) {
        mbReadReadySignalled = false;
        return false;
    }
    baudRate = mBaudRate;
    return true;
}

void QVDevicePipeSerial::Write(uint32 baudRate, uint8 c) {
    if (mListenSocket < 0 || !QVSerialRatesMatch(baudRate, mBaudRate))
        return;
    bool wake = false;
    {
        std::lock_guard lock(mLock);
        if (!mShared.mbConnected || mShared.mSendLevel >= kRingSize)
            return;
        mShared.mSendRing[mShared.mSendWriteIndex] = c;
        mShared.mSendWriteIndex = (mShared.mSendWriteIndex + 1) % kRingSize;
        if (mShared.mSendLevel++ == 0 && mShared.mbWorkerIdleForOutput) {
            mShared.mbWorkerIdleForOutput = false;
            wake = true;
        }
    }
    if (wake)
        WakeWorker();
}

uint32 QVDevicePipeSerial::GetSendLevel() {
    std::lock_guard lock(mLock);
    return mShared.mSendLevel;
}

void QVDevicePipeSerial::DrainReceived() {
    uint32 rate;
    uint8 c;
    for (uint32 i = 0; i < kRingSize && Read(rate, c); ++i) {
    }
}

bool QVDevicePipeSerial::CheckPipeName(const wchar_t* name) {
    bool other = false;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p < 32 || wcschr(L"\"*/:<>?\\|", *p))
            return false;
        if (*p != L'.')
            other = true;
    }
    return other;
}

void QVDevicePipeSerial::SetPipePath() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    KQStringA path = runtime && *runtime ? runtime : "/tmp";
    if (path.empty() || path[path.size() - 1] != '/')
        path += '/';
    path += "quelvan-";
    path += KQTextWToU8(mPipeName);
    path += ".sock";
    mPipePath = KQTextU8ToW(path);
}

bool QVDevicePipeSerial::InitPipe() {
    mErrorText.clear();
    if (!CheckPipeName(mPipeName.c_str())) {
        mErrorText = L"Pipe name is reserved and can't be used.";
        return false;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        mErrorText = L"Unable to allocate resources.";
        return false;
    }
    mWakeRead = wake[0];
    mWakeWrite = wake[1];
    if (!SetNonBlocking(mWakeRead) || !SetNonBlocking(mWakeWrite)) {
        mErrorText = L"Unable to allocate resources.";
        return false;
    }
    mListenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenSocket < 0) {
        mErrorText = L"Unable to create socket.";
        return false;
    }
    const KQStringA path = KQTextWToU8(mPipePath);
    // Only a socket of this user left by an earlier run is replaced; anything else stays, and
    // the bind then fails.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
        unlink(path.c_str());
    sockaddr_un addr = {};
    if (path.size() >= sizeof addr.sun_path) {
        mErrorText = L"Socket path too long.";
        return false;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size());
    // The socket is the user's alone: born 0600 and narrowed again before anyone can connect.
    const mode_t oldMask = umask(0177);
    const int bound = bind(mListenSocket, (const sockaddr*)&addr, sizeof addr);
    umask(oldMask);
    if (bound != 0 || chmod(path.c_str(), 0600) != 0) {
        if (bound == 0)
            unlink(path.c_str());
        mErrorText = L"Unable to bind socket.";
        return false;
    }
    if (listen(mListenSocket, 1) != 0) {
        mErrorText = L"Unable to listen on socket.";
        return false;
    }
    if (!SetNonBlocking(mListenSocket))
        return false;
    return ThreadStart();
}

void QVDevicePipeSerial::ShutdownPipe() {
    if (isThreadActive()) {
        {
            std::lock_guard lock(mLock);
            mShared.mbExitRequested = true;
        }
        WakeWorker();
        ThreadWait();
    }
    ClosePipeFd(mConnectionSocket);
    if (mListenSocket >= 0) {
        ClosePipeFd(mListenSocket);
        const KQStringA path = KQTextWToU8(mPipePath);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            unlink(path.c_str());
    }
    ClosePipeFd(mWakeRead);
    ClosePipeFd(mWakeWrite);
    std::lock_guard lock(mLock);
    mShared.mbExitRequested = false;
}

void QVDevicePipeSerial::UpdatePipe() {
    ShutdownPipe();
    if (!InitPipe()) {
        const KQStringW error = mErrorText;
        ShutdownPipe();
        mErrorText = error;
    }
    UpdateStatus();
}

void QVDevicePipeSerial::UpdateStatus() {
    const uint8 status = !mErrorText.empty() ? 1 : (mListenSocket < 0 || !mbConnected) ? 2 : 3;
    if (status != mStatus) {
        mStatus = status;
        NotifyStatusChanged();
    }
}

void QVDevicePipeSerial::WakeWorker() {
    if (mWakeWrite < 0)
        return;
    const uint8 one = 1;
    while (write(mWakeWrite, &one, 1) < 0 && errno == EINTR) {
    }
}

void QVDevicePipeSerial::DrainWakePipe() {
    uint8 buffer[64];
    while (read(mWakeRead, buffer, sizeof buffer) > 0) {
    }
}

void QVDevicePipeSerial::OnPipeStatusChanged() {
    uint32 level;
    bool connected;
    {
        std::lock_guard lock(mLock);
        level = mShared.mReceiveLevel;
        connected = mShared.mbConnected;
    }
    if (connected != mbConnected) {
        mbConnected = connected;
        UpdateStatus();
    }
    if (level && !mbReadReadySignalled) {
        mbReadReadySignalled = true;
        if (mOnReadReady)
            mOnReadReady();
    }
}

void QVDevicePipeSerial::QueueStatusChanged() {
    if (mpDispatcher)
        mpDispatcher->Queue(&mDispatchToken, [this] { OnPipeStatusChanged(); });
}

void QVDevicePipeSerial::CloseClient() {
    ClosePipeFd(mConnectionSocket);
    {
        std::lock_guard lock(mLock);
        mShared.mReceiveLevel = 0;
        mShared.mSendLevel = 0;
        mShared.mbConnected = false;
        mShared.mbReadReadyRequested = true;
        mShared.mbWorkerThrottled = false;
        mShared.mbWorkerIdleForOutput = true;
    }
    QueueStatusChanged();
}

void QVDevicePipeSerial::ThreadRun() {
    for (;;) {
        // Waiting for a client; a second one waits in the backlog while one is served.
        pollfd fds[2] = {{mWakeRead, POLLIN, 0}, {mListenSocket, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents & POLLIN) {
            DrainWakePipe();
            std::lock_guard lock(mLock);
            if (mShared.mbExitRequested)
                return;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        const int client = accept4(mListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return;
        }
        SetNonBlocking(client);
        mConnectionSocket = client;
        {
            std::lock_guard lock(mLock);
            mShared.mReceiveLevel = 0;
            mShared.mReceiveReadIndex = 0;
            mShared.mSendLevel = 0;
            mShared.mSendWriteIndex = 0;
            mShared.mbConnected = true;
            mShared.mbReadReadyRequested = true;
            mShared.mbWorkerThrottled = false;
            mShared.mbWorkerIdleForOutput = true;
        }
        QueueStatusChanged();
        mReceiveWriteIndex = 0;
        mSendReadIndex = 0;
        if (!ServeClient())
            return;
    }
}

// Serves the connected client until it goes (true) or the device asks the thread to end (false).
bool QVDevicePipeSerial::ServeClient() {
    for (;;) {
        short events = 0;
        uint32 receiveLevel, sendLevel;
        {
            std::lock_guard lock(mLock);
            receiveLevel = mShared.mReceiveLevel;
            if (receiveLevel >= kRingSize)
                mShared.mbWorkerThrottled = true;
            else
                events |= POLLIN;
            sendLevel = mShared.mSendLevel;
            if (!sendLevel)
                mShared.mbWorkerIdleForOutput = true;
            else
                events |= POLLOUT;
        }
        pollfd fds[2] = {{mWakeRead, POLLIN, 0}, {mConnectionSocket, events, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            CloseClient();
            return true;
        }
        if (fds[0].revents & POLLIN) {
            DrainWakePipe();
            bool exit;
            {
                std::lock_guard lock(mLock);
                exit = mShared.mbExitRequested;
            }
            if (exit) {
                ClosePipeFd(mConnectionSocket);
                return false;
            }
        }
        const short revents = fds[1].revents;
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            CloseClient();
            return true;
        }
        if (revents & POLLIN) {
            const uint32 room = std::min(kRingSize - receiveLevel, kRingSize - mReceiveWriteIndex);
            const ssize_t n = recv(mConnectionSocket, mShared.mReceiveRing + mReceiveWriteIndex, room, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                CloseClient();
                return true;
            }
            if (n > 0) {
                bool requested;
                {
                    std::lock_guard lock(mLock);
                    mShared.mReceiveLevel += (uint32)n;
                    requested = mShared.mbReadReadyRequested;
                    mShared.mbReadReadyRequested = false;
                }
                mReceiveWriteIndex = (mReceiveWriteIndex + (uint32)n) % kRingSize;
                if (requested)
                    QueueStatusChanged();
            }
        }
        if (revents & POLLOUT) {
            const uint32 count = std::min(kRingSize - mSendReadIndex, sendLevel);
            const ssize_t n = send(mConnectionSocket, mShared.mSendRing + mSendReadIndex, count, MSG_NOSIGNAL);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                CloseClient();
                return true;
            }
            if (n > 0) {
                {
                    std::lock_guard lock(mLock);
                    mShared.mSendLevel -= (uint32)n;
                }
                mSendReadIndex = (mSendReadIndex + (uint32)n) % kRingSize;
            }
        }
    }
}

bool QVCreateDevicePipeSerial(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDevicePipeSerial;
    (*device)->AddRef();
    return true;
}
