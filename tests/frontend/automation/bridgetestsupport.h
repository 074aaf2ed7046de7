// The bridge tests' machine, replies and client: a headless machine running one of the tests'
// kernels, a reply line read with the library's JSON reader, and a server started on a Unix
// socket in a fresh folder with a client that pumps the server while it waits (everything runs
// on the test's thread, so every wait is a bounded number of polls).
#pragma once

#include <frontend/automation/bridge.h>
#include <frontend/automation/bridgeverbs.h>
#include <frontend/ui/uistate.h>

#include <base/json.h>
#include <base/text.h>
#include <machine/headlessmachine.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace bridgetest {

// A kernel of the tests' roms folder: "bridgekernel" (display list, sticks, keyboard) or
// "bridge816" (native mode on the 65C816).
inline std::unique_ptr<QVHeadlessMachine> MakeMachine(const char* kernel = "bridgekernel") {
    const std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath("tests/roms/") + kernel + ".rom");
    EXPECT_EQ(rom.size(), 16384u) << kernel;
    QVHeadlessMachine::Config config;
    config.mpKernel = rom.data();
    config.mKernelSize = rom.size();
    return std::make_unique<QVHeadlessMachine>(config);
}

// One reply line: it must be exactly one JSON object and a line feed.
class Reply {
public:
    explicit Reply(const std::string& line) : mLine(line) {
        EXPECT_TRUE(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1) << line;
        KQJSONReader reader;
        mbParsed = reader.Parse(line.data(), line.size(), mDoc) && mDoc.GetRoot().IsObject();
        EXPECT_TRUE(mbParsed) << line;
    }
    Reply(const Reply&) = delete;

    const std::string& Line() const { return mLine; }
    KQJSONValueRef Root() const { return mDoc.GetRoot(); }
    KQJSONValueRef operator[](const char* key) const { return mDoc.GetRoot()[key]; }
    bool Ok() const { return (*this)["ok"].AsBool(); }
    std::string Text(const char* key) const {
        const KQJSONValueRef v = (*this)[key];
        return KQTextWToU8(v.AsString(), (int)v.GetStringLength()).c_str();
    }
    std::string Error() const { return Text("error"); }
    sint64 Int(const char* key) const { return (*this)[key].AsInt64(); }

private:
    std::string mLine;
    KQJSONDocument mDoc;
    bool mbParsed = false;
};

inline std::string Hex2(uint8 value) {
    static constexpr char kHex[] = "0123456789abcdef";
    return {kHex[value >> 4], kHex[value & 15]};
}

inline std::string Narrow(const KQJSONValueRef& v) { return KQTextWToU8(v.AsString(), (int)v.GetStringLength()).c_str(); }

// The handler's reply to a command line.
template <class Handler>
std::string Call(Handler handler, QVSimulator& sim, const std::string& line) {
    return handler(sim, QVBridge::TokenizeCommand(line));
}

inline int ConnectUnix(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(connect(fd, (const sockaddr*)&addr, sizeof addr), 0) << strerror(errno);
    return fd;
}

// A child process that connects to the Unix socket at path as the user nobody (the file must let
// others connect) and waits, for at most 30 s, for the server to close the connection without a
// byte: it exits 0 then, and 2 to 4 when it could not become nobody, connect or see the close.
inline pid_t ConnectAsNobodyInChild(const std::string& path) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, (const sockaddr*)&addr, sizeof addr) != 0)
        _exit(3);
    timeval timeout = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char c;
    _exit(recv(fd, &c, 1, 0) == 0 ? 0 : 4);
}

// The bridge listening on a Unix socket in a fresh folder (TMPDIR points there, so the token
// file lands beside it), over a headless machine.
class Harness {
public:
    explicit Harness(const char* kernel = "bridgekernel") : mpMachine(MakeMachine(kernel)) {
        setenv("TMPDIR", mDir.ok() ? (mDir / "").c_str() : "/nonexistent", 1);
        mSocketPath = mDir / "b.sock";
        mbInit = QVBridge::Init(("unix:" + mSocketPath).c_str());
        EXPECT_TRUE(mbInit);
        std::ifstream in(TokenPath());
        std::getline(in, mSpec);
        std::getline(in, mToken);
    }
    ~Harness() {
        for (auto& [fd, pending] : mPending)
            close(fd);
        QVBridge::Shutdown(Sim());
        QVBridge::SetHooks(QVBridge::DefaultHooks());
        unsetenv("TMPDIR");
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVHeadlessMachine& Machine() { return *mpMachine; }
    std::string TokenPath() const { return mDir / ("quelvan-bridge-" + std::to_string(getpid()) + ".token"); }
    const std::string& Token() const { return mToken; }
    const std::string& Spec() const { return mSpec; }
    const std::string& SocketPath() const { return mSocketPath; }

    int Connect() {
        const int fd = ConnectUnix(mSocketPath);
        mPending[fd];
        return fd;
    }
    void Close(int fd) {
        close(fd);
        mPending.erase(fd);
    }
    void Pump(int passes = 1) {
        for (int i = 0; i < passes; ++i)
            QVBridge::Poll(Sim(), mUI);
    }
    // One frame of the main loop: the machine runs a frame and the server hears of it.
    void RunFrame() {
        if (mpMachine->RunFrames(1))
            QVBridge::OnFrameCompleted(Sim());
    }
    void Send(int fd, const std::string& bytes) {
        size_t sent = 0;
        for (int i = 0; sent < bytes.size() && i < 100000; ++i) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
            else
                Pump();
        }
        EXPECT_EQ(sent, bytes.size());
    }
    // Takes what has arrived without waiting; false once the server closed the connection.
    bool Drain(int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                mPending[fd].append(buffer, (size_t)n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // The next reply line, pumping the server while it is on its way; empty when none came.
    std::string ReadLine(int fd, int passes = 2000) {
        for (int i = 0; i < passes; ++i) {
            const bool open = Drain(fd);
            std::string& pending = mPending[fd];
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                return line;
            }
            if (!open)
                return "";
            Pump();
        }
        return "";
    }
    // Nothing more arrives within a few passes.
    bool Silent(int fd, int passes = 5) {
        Pump(passes);
        Drain(fd);
        return mPending[fd].empty();
    }
    // The server closed the connection (after the bytes it sent).
    bool Closed(int fd, int passes = 50) {
        for (int i = 0; i < passes; ++i) {
            Pump();
            if (!Drain(fd))
                return true;
        }
        return false;
    }
    std::string Command(int fd, const std::string& line) {
        Send(fd, line + "\n");
        return ReadLine(fd);
    }
    int Authenticated() {
        const int fd = Connect();
        EXPECT_TRUE(Reply(Command(fd, "HELLO " + mToken)).Ok());
        return fd;
    }

private:
    QVTestTempDir mDir{"qvbridge"};
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVUIState mUI;
    std::string mSocketPath, mSpec, mToken;
    bool mbInit = false;
    std::map<int, std::string> mPending;
};

}  // namespace bridgetest
