// libFuzzer target for the bridge server's command lines: the input is sent, cut into reads of
// random sizes, into an authenticated session on a headless machine running the bridge tests'
// kernel (its path compiled in as QV_BRIDGELINE_KERNEL). Ending the program and file access go
// through the server's hooks, which this target replaces (QUIT is counted, reads are refused,
// writes are kept in memory); the user interface's deferred actions that the media verbs queue
// are taken by a recorder here, which the server's pass drains. The debugger runs over the machine
// with the main CPU's debug target; SYM_LOAD lines that name anything but one of the debugger's
// built-in symbol sets are turned into an unknown verb before they are sent, so that no host file
// is ever read, and each input starts without breakpoints or loaded symbols.
//
// Build with fuzz/build.sh. Input: a flag byte (bit 0: read no reply until the input is through;
// bit 1: then send 1 MiB and one byte without a line end, which must cost the connection; bit 2:
// run a frame after each read, so that FRAME counts down), a seed byte for the read sizes, then
// the bytes of the session. Checks: no crash or hang; every byte the server sends belongs to a
// reply line that the library's JSON reader parses into an object starting with "ok"; the server
// never holds more than 1 MiB of input or 16 MiB of replies.
#include <frontend/automation/bridge.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uistate.h>

#include <base/json.h>
#include <cpu/cpuconsole.h>
#include <debugger/debuggercore.h>
#include <debugger/defaulttarget.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <trace/cpuprofiler.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct Fixture {
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVUIState mUI;
    std::string mDir;
    std::string mSocketPath;
    std::string mToken;
    uint32 mQuitRequests = 0;
    // The files written, the newest write of each path, at most 64 paths.
    std::map<std::string, std::vector<uint8>> mFiles;
    // Deferred actions queued and not yet drained, and how many were drained.
    std::vector<std::pair<QVDeferredActionType, std::string>> mDeferred;
    uint64 mDeferredRun = 0;
};

Fixture* g_fixture = nullptr;

class TargetFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
};

// The session's bytes with every SYM_LOAD line that does not name a built-in symbol set (its
// path tokens joined as the server joins them) made into "SYM_LOAX".
std::string WithoutHostSymbolFiles(const uint8* data, size_t size) {
    std::string text((const char*)data, size);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> words;
        std::string word;
        for (size_t i = start; i <= end; ++i) {
            const char c = i < end ? text[i] : ' ';
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!words.empty() && words[0] == "SYM_LOAD") {
            std::string path;
            for (size_t i = 1; i < words.size(); ++i)
                path += (i > 1 ? " " : "") + words[i];
            if (path != "kernel" && path != "kerneldb" && path != "mathpack" && path != "hardware")
                text[text.find("SYM_LOAD", start) + 7] = 'X';
        }
        start = end + 1;
    }
    return text;
}

bool KeepWrite(const char* path, const void* data, size_t size) {
    std::map<std::string, std::vector<uint8>>& files = g_fixture->mFiles;
    if (files.size() >= 64 && !files.count(path))
        files.erase(files.begin());
    files[path].assign((const uint8*)data, (const uint8*)data + size);
    return true;
}

void Check(bool ok, const char* what, const std::string& detail = std::string()) {
    if (!ok) {
        fprintf(stderr, "bridgeline_fuzz: %s %s\n", what, detail.substr(0, 300).c_str());
        abort();
    }
}

void Setup() {
    static Fixture fixture;
    g_fixture = &fixture;
    std::ifstream in(QV_BRIDGELINE_KERNEL, std::ios::binary);
    const std::vector<uint8> rom((std::istreambuf_iterator<char>(in)), {});
    Check(rom.size() == 16384, "no kernel at " QV_BRIDGELINE_KERNEL);
    QVHeadlessMachine::Config config;
    config.mpKernel = rom.data();
    config.mKernelSize = rom.size();
    QVBindCPUProfilerFactory();
    static TargetFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    fixture.mpMachine = std::make_unique<QVHeadlessMachine>(config);
    QVConsoleSetOutput([](const char*) {});
    QVInitDebugger(fixture.mpMachine->Sim());
    QVGetDebuggerObject().SetEnabled(true);

    char dir[] = "/tmp/bridgelinefuzzXXXXXX";
    Check(mkdtemp(dir) != nullptr, "mkdtemp");
    setenv("TMPDIR", dir, 1);
    fixture.mDir = dir;
    // At exit the server removes its socket and token files, then the folder goes.
    atexit([] {
        QVBridge::Shutdown(g_fixture->mpMachine->Sim());
        rmdir(g_fixture->mDir.c_str());
    });
    QVBridge::Hooks hooks = QVBridge::DefaultHooks();
    hooks.mpRequestQuit = [](int) { ++g_fixture->mQuitRequests; };
    hooks.mpReadFile = [](const char*, std::vector<uint8>&) { return false; };
    hooks.mpWriteFile = KeepWrite;
    hooks.mpNowMs = []() -> uint64 { return 0; };
    QVBridge::SetHooks(hooks);
    fixture.mSocketPath = std::string(dir) + "/b.sock";
    Check(QVBridge::Init(("unix:" + fixture.mSocketPath).c_str()), "Init");
    std::ifstream token(std::string(dir) + "/quelvan-bridge-" + std::to_string(getpid()) + ".token");
    std::string spec;
    std::getline(token, spec);
    std::getline(token, fixture.mToken);
    Check(fixture.mToken.size() == 32, "token");
}

class Session {
public:
    Session() {
        mFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, g_fixture->mSocketPath.c_str(), sizeof addr.sun_path - 1);
        Check(connect(mFd, (const sockaddr*)&addr, sizeof addr) == 0, "connect");
    }
    ~Session() { close(mFd); }

    // One turn of the main loop: the server's pass, then the deferred actions.
    void Pump() {
        QVBridge::Poll(g_fixture->mpMachine->Sim(), g_fixture->mUI);
        QVUIPollDeferredActions();
        const QVBridge::Backlog backlog = QVBridge::GetBacklog();
        Check(backlog.mInbound <= 1048576, "inbound over its cap");
        Check(backlog.mPendingOut <= (16u << 20), "replies over their cap");
    }
    // Takes what arrived; false once the server closed the connection.
    bool Drain() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(mFd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                mReplies.append(buffer, (size_t)n);
                CheckLines();
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // Sends what the socket takes, pumping the server meanwhile; false once it is closed.
    bool Send(const uint8* data, size_t size, bool read) {
        size_t sent = 0;
        for (int tries = 0; sent < size && tries < 1000; ++tries) {
            const ssize_t n = send(mFd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            Pump();
            if (read && !Drain())
                return false;
        }
        return sent == size;
    }
    // The first line, which must be the greeting.
    std::string FirstLine() {
        for (int i = 0; i < 1000 && mFirst.empty(); ++i) {
            Pump();
            if (!Drain())
                break;
        }
        return mFirst;
    }
    // Closes the client's side and lets the server notice.
    bool ServerClosed(int passes) {
        for (int i = 0; i < passes; ++i) {
            Pump();
            if (!Drain())
                return true;
        }
        return false;
    }

private:
    void CheckLines() {
        size_t end;
        while ((end = mReplies.find('\n')) != std::string::npos) {
            const std::string line = mReplies.substr(0, end + 1);
            mReplies.erase(0, end + 1);
            KQJSONDocument doc;
            KQJSONReader reader;
            Check(reader.Parse(line.data(), line.size(), doc) && doc.GetRoot().IsObject(), "reply is no JSON object",
                  line);
            Check(line.compare(0, 11, "{\"ok\":true}") == 0 || line.compare(0, 11, "{\"ok\":true,") == 0 ||
                      line.compare(0, 21, "{\"ok\":false,\"error\":\"") == 0,
                  "reply does not start with ok", line);
            Check(doc.GetRoot()["ok"].IsBool(), "ok is no flag", line);
            if (mFirst.empty())
                mFirst = line;
        }
    }

    int mFd = -1;
    std::string mReplies;
    std::string mFirst;
};

}  // namespace

// The user interface's deferred-action queue, as the media verbs see it.
void QVUIPushDeferred(QVDeferredActionType type, const char* path, int) {
    Check(path && *path, "a deferred action without a path");
    g_fixture->mDeferred.emplace_back(type, path);
    Check(g_fixture->mDeferred.size() <= 1, "a second action queued before the first ran");
}

void QVUIPollDeferredActions() {
    g_fixture->mDeferredRun += g_fixture->mDeferred.size();
    g_fixture->mDeferred.clear();
}

namespace {

uint32 NextRandom(uint32& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_fixture)
        Setup();
    if (size < 2)
        return 0;
    const uint8 flags = data[0];
    uint32 random = data[1] | 0x100u;
    data += 2;
    size -= 2;
    QVSimulator& sim = g_fixture->mpMachine->Sim();
    QVDebugger& dbg = QVGetDebuggerObject();
    dbg.ClearAllBreakpoints();
    kqfastvector<uint32> modules;
    dbg.GetModuleIds(modules);
    for (uint32 id : modules)
        if (id >= kQVDebuggerModule_FirstFree)
            dbg.UnloadSymbols(id);
    sim.ColdReset();
    sim.Resume();
    const std::string bytes = WithoutHostSymbolFiles(data, size);
    data = (const uint8*)bytes.data();

    {
        Session session;
        const std::string hello = "HELLO " + g_fixture->mToken + "\n";
        Check(session.Send((const uint8*)hello.data(), hello.size(), true), "HELLO not sent");
        Check(session.FirstLine().compare(0, 32, "{\"ok\":true,\"protocol\":1,\"server\"") == 0, "no greeting");
        const bool read = !(flags & 1);
        bool open = true;
        for (size_t pos = 0; open && pos < size;) {
            const size_t chunk = std::min(size - pos, (size_t)(NextRandom(random) % 4096 + 1));
            open = session.Send(data + pos, chunk, read);
            pos += chunk;
            if ((flags & 4) && sim.IsRunning() && g_fixture->mpMachine->RunFrames(1))
                QVBridge::OnFrameCompleted(sim);
        }
        for (int i = 0; open && i < 50; ++i) {
            session.Pump();
            open = session.Drain();
        }
        if (open && (flags & 2)) {
            // No line end in sight: 1 MiB may wait, one byte more may not.
            const std::vector<uint8> flood(1048577, 'z');
            session.Send(flood.data(), flood.size(), true);
            Check(session.ServerClosed(200), "1 MiB and a byte without a line end kept the connection");
        }
    }
    // The server hears of the close and ends the session.
    for (int i = 0; i < 3; ++i) {
        QVBridge::Poll(sim, g_fixture->mUI);
        QVUIPollDeferredActions();
    }
    Check(QVBridge::GetBacklog().mInbound == 0, "input kept after the client went");
    return 0;
}
