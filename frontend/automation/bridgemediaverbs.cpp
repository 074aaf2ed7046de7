// The bridge's media and save-state verbs (queued as the user interface's deferred actions, which
// the main loop runs after the server's pass), the resets, and BOOT_BARE: a 30-byte program that
// masks interrupts and turns off display DMA, booted and run until it parks in its own loop.
#include <frontend/automation/bridgeverbs.h>

#include <frontend/ui/uideferred.h>
#include <machine/simulator.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace QVBridge {

namespace {

// $0600: SEI; CLD; LDA #$FF; STA PORTB (OS ROM on, BASIC, self-test and extended banking off);
// LDA #0; STA NMIEN; STA DMACTL; JMP * (at $060F). Then RUNAD = $0600.
constexpr uint8 kBareStubXex[30] = {0xFF, 0xFF, 0x00, 0x06, 0x11, 0x06, 0x78, 0xD8, 0xA9, 0xFF,
                                    0x8D, 0x01, 0xD3, 0xA9, 0x00, 0x8D, 0x0E, 0xD4, 0x8D, 0x00,
                                    0xD4, 0x4C, 0x0F, 0x06, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x06};
// The code bytes at $0600-$0611 once the program is loaded.
constexpr const uint8* kStubSig = kBareStubXex + 6;
constexpr uint32 kStubSigLength = 18;
constexpr uint32 kStubParkLo = 0x060F;
constexpr uint32 kStubParkHi = 0x0612;
constexpr uint32 kSettleGroup = 20;
constexpr uint32 kSettleBudget = 600;
constexpr int kDriveCount = 15;

struct BareStubFile {
    std::mutex mMutex;
    std::string mCachedPath;
    bool mbCachedOk = false;
};

BareStubFile g_bareStub;
bool g_deferredQueued = false;

std::string MediaJoinPath(const Tokens& tokens, size_t first) {
    std::string path;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i > first)
            path += ' ';
        path += tokens[i];
    }
    return path;
}

std::string BareStubPath() {
    std::string dir = "/tmp";
    if (const char* tmp = getenv("TMPDIR"); tmp && *tmp) {
        dir = tmp;
        while (!dir.empty() && dir.back() == '/')
            dir.pop_back();
    }
    char name[64];
    snprintf(name, sizeof name, "/quelvan-bridge-bare-%d.xex", (int)getpid());
    return dir + name;
}

// The file at the path is this user's own regular file holding exactly the program's bytes
// (opened without following a link).
bool BareStubIntact(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    uint8 bytes[sizeof kBareStubXex + 1];
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    st.st_size == (off_t)sizeof kBareStubXex &&
                    read(fd, bytes, sizeof bytes) == (ssize_t)sizeof kBareStubXex &&
                    memcmp(bytes, kBareStubXex, sizeof kBareStubXex) == 0;
    close(fd);
    return ok;
}

bool StubParked(QVSimulator& sim) {
    for (uint32 i = 0; i < kStubSigLength; ++i)
        if (sim.DebugGlobalReadByte(0x0600 + i) != kStubSig[i])
            return false;
    const uint32 pc = sim.GetCPU().GetInsnPC();
    return pc >= kStubParkLo && pc <= kStubParkHi;
}

// The verbs that take a path: "VERB path...".
template <class Dispatch>
std::string QueuePathVerb(const Tokens& tokens, const char* verb, Dispatch dispatch) {
    if (tokens.size() < 2)
        return JsonError(std::string(verb) + ": usage: " + verb + " path");
    const std::string path = MediaJoinPath(tokens, 1);
    if (!dispatch(path))
        return JsonError(std::string(verb) + ": dispatch failed");
    g_deferredQueued = true;
    std::string body;
    AddString(body, "path", path);
    return JsonOk(body);
}

}  // namespace

bool TakeDeferredQueued() {
    const bool queued = g_deferredQueued;
    g_deferredQueued = false;
    return queued;
}

std::string EnsureBareStubXexPath() {
    std::lock_guard<std::mutex> lock(g_bareStub.mMutex);
    if (g_bareStub.mbCachedOk && BareStubIntact(g_bareStub.mCachedPath))
        return g_bareStub.mCachedPath;
    const std::string path = BareStubPath();
    if (!WritePrivateFile(path, kBareStubXex, sizeof kBareStubXex)) {
        g_bareStub.mCachedPath.clear();
        g_bareStub.mbCachedOk = false;
        return {};
    }
    g_bareStub.mCachedPath = path;
    g_bareStub.mbCachedOk = true;
    return path;
}

void RemoveBareStubXex() {
    std::lock_guard<std::mutex> lock(g_bareStub.mMutex);
    // Only this user's own regular file: a link or another user's file put there stays.
    struct stat st;
    if (g_bareStub.mbCachedOk && lstat(g_bareStub.mCachedPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid())
        unlink(g_bareStub.mCachedPath.c_str());
    g_bareStub.mCachedPath.clear();
    g_bareStub.mbCachedOk = false;
}

std::string CmdBoot(QVSimulator& sim, const Tokens& tokens) {
    return QueuePathVerb(tokens, "BOOT", [&](const std::string& path) { return QVBridgeDispatchBoot(sim, path); });
}

std::string CmdStateSave(QVSimulator& sim, const Tokens& tokens) {
    return QueuePathVerb(tokens, "STATE_SAVE",
                         [&](const std::string& path) { return QVBridgeDispatchStateSave(sim, path); });
}

std::string CmdStateLoad(QVSimulator& sim, const Tokens& tokens) {
    return QueuePathVerb(tokens, "STATE_LOAD",
                         [&](const std::string& path) { return QVBridgeDispatchStateLoad(sim, path); });
}

std::string CmdMount(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 3)
        return JsonError("MOUNT: usage: MOUNT drive path");
    uint32 drive = 0;
    if (!ParseUint(tokens[1], drive) || drive >= (uint32)kDriveCount)
        return JsonError("MOUNT: drive must be 0..14");
    const std::string path = MediaJoinPath(tokens, 2);
    if (!QVBridgeDispatchMount(sim, path, (int)drive))
        return JsonError("MOUNT: dispatch failed");
    g_deferredQueued = true;
    std::string body;
    AddU32(body, "drive", drive);
    AddString(body, "path", path);
    return JsonOk(body);
}

void ResetKeepingPause(QVSimulator& sim, bool cold) {
    const bool paused = sim.IsPaused();
    if (cold)
        sim.ColdReset();
    else
        sim.WarmReset();
    if (paused)
        sim.Pause();
    else
        sim.Resume();
}

std::string CmdColdReset(QVSimulator& sim, const Tokens&) {
    ResetKeepingPause(sim, true);
    return JsonOk();
}

std::string CmdWarmReset(QVSimulator& sim, const Tokens&) {
    ResetKeepingPause(sim, false);
    return JsonOk();
}

std::string CmdBootBare(QVSimulator& sim, const Tokens&) {
    const std::string path = EnsureBareStubXexPath();
    if (path.empty())
        return JsonError("BOOT_BARE: failed to materialise stub xex");
    if (!QVBridgeDispatchBoot(sim, path))
        return JsonError("BOOT_BARE: dispatch failed");
    // The boot runs now, as the main loop would run it after this pass: the program is loaded and
    // the machine cold-reset before it settles.
    QVUIPollDeferredActions();

    uint32 advanced = 0;
    bool parked = false;
    while (advanced < kSettleBudget && !parked) {
        const bool paused = sim.IsPaused();
        if (paused)
            sim.Resume();
        for (uint32 i = 0; i < kSettleGroup; ++i)
            sim.Advance(true);
        if (paused)
            sim.Pause();
        advanced += kSettleGroup;
        parked = StubParked(sim);
    }
    if (!parked)
        return JsonError("BOOT_BARE: stub did not reach its JMP * park loop within the settle budget \u2014 is the "
                         "kernel missing or the bootloader broken?");
    std::string body;
    AddString(body, "path", path);
    AddU32(body, "settle_frames", advanced);
    return JsonOk(body);
}

}  // namespace QVBridge

namespace {

// The queue hands paths on as C strings: a NUL inside would name another file.
bool QueueablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

}  // namespace

bool QVBridgeDispatchBoot(QVSimulator&, const std::string& path) {
    if (!QueueablePath(path))
        return false;
    QVUIPushDeferred(kQVDeferredAction_BootImage, path.c_str(), 0);
    return true;
}

bool QVBridgeDispatchMount(QVSimulator&, const std::string& path, int drive) {
    if (!QueueablePath(path))
        return false;
    QVUIPushDeferred(kQVDeferredAction_MountDisk, path.c_str(), drive);
    return true;
}

bool QVBridgeDispatchStateLoad(QVSimulator&, const std::string& path) {
    if (!QueueablePath(path))
        return false;
    QVUIPushDeferred(kQVDeferredAction_LoadState, path.c_str(), 0);
    return true;
}

bool QVBridgeDispatchStateSave(QVSimulator&, const std::string& path) {
    if (!QueueablePath(path))
        return false;
    QVUIPushDeferred(kQVDeferredAction_SaveState, path.c_str(), 0);
    return true;
}
