// The bridge server: a main-loop pass without a client (one non-blocking accept), 10,000
// pipelined "PEEK $0 16384" lines over a Unix socket (each reply 32 KiB of hex), the palette
// fit of PALETTE_LOAD_ACT on the machine's own palette, and SCREENSHOT and RAWSCREEN inline of
// the largest frame GTIA gives (PAL, full overscan both ways, extended PAL height); the debugger
// verbs' worst cases: MEMSEARCH of a 32 KB pattern of $AA ending in $AB over memory filled with
// $AA (no hit), DISASM of 1024 instructions and HISTORY of 4096 records.
#include "machinebench.h"

#include <frontend/automation/bridge.h>
#include <frontend/automation/bridgeverbs.h>
#include <frontend/ui/uistate.h>

#include <chips/video/gtia.h>
#include <cpu/cpuconsole.h>
#include <debugger/debuggercore.h>
#include <debugger/defaulttarget.h>
#include <machine/simservices.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A headless machine running the "vbicount" kernel and the bridge on a Unix socket in a fresh
// folder; the token read back from the token file.
struct BridgeBench {
    // Stays null until the kernel has been read; the destructor shuts the bridge down only when it
    // is set.
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVUIState mUI;
    std::string mDir, mSocket, mToken;

    // Returns false at the first step that fails, and the caller then skips its benchmark. The
    // destructor copes with a start that stopped halfway.
    bool Start() {
        const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/vbicount.rom");
        if (rom.empty())
            return false;
        mpMachine = std::make_unique<QVHeadlessMachine>(MachineBenchConfig(rom));
        char dir[] = "/tmp/qvbridgebenchXXXXXX";
        if (!mkdtemp(dir))
            return false;
        mDir = dir;
        // Must come before Init: the token file is looked for in this folder below.
        setenv("TMPDIR", dir, 1);
        mSocket = mDir + "/b.sock";
        if (!QVBridge::Init(("unix:" + mSocket).c_str()))
            return false;
        std::ifstream in(mDir + "/quelvan-bridge-" + std::to_string(getpid()) + ".token");
        std::string spec;
        // The first line is read only to get past it; the token is the second and must have 32
        // characters.
        std::getline(in, spec);
        std::getline(in, mToken);
        return mToken.size() == 32;
    }
    ~BridgeBench() {
        if (mpMachine)
            QVBridge::Shutdown(mpMachine->Sim());
        // rmdir removes only an empty folder, so it follows the shutdown. If mDir was never set
        // the call just fails, and the result is ignored.
        rmdir(mDir.c_str());
        unsetenv("TMPDIR");
    }
    void Poll() { QVBridge::Poll(mpMachine->Sim(), mUI); }
    // The connection succeeds as soon as it is queued on the listening socket, so this needs no
    // Poll first, although client and server share one thread. The caller closes the descriptor;
    // -1 means no connection.
    int Connect() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the zeroed struct supplies the
        // terminator.
        strncpy(addr.sun_path, mSocket.c_str(), sizeof addr.sun_path - 1);
        return connect(fd, (const sockaddr*)&addr, sizeof addr) == 0 ? fd : -1;
    }
};

void BM_BridgePollWithoutClient(benchmark::State& state) {
    BridgeBench bench;
    if (!bench.Start()) {
        state.SkipWithError("bridge did not start");
        return;
    }
    for (auto _ : state)
        bench.Poll();
}
BENCHMARK(BM_BridgePollWithoutClient)->Unit(benchmark::kMicrosecond);

// Sends every line at once (as far as the socket takes them) and reads the replies as they come;
// the time is per line, reply received.
void BM_BridgePipelinedPeek(benchmark::State& state) {
    constexpr int kLines = 10000;
    BridgeBench bench;
    if (!bench.Start()) {
        state.SkipWithError("bridge did not start");
        return;
    }
    const int fd = bench.Connect();
    const std::string hello = "HELLO " + bench.mToken + "\n";
    if (fd < 0 || send(fd, hello.data(), hello.size(), 0) != (ssize_t)hello.size()) {
        state.SkipWithError("no client");
        return;
    }
    // Built before the clock starts: 10,000 lines of 14 bytes, 140,000 bytes in all.
    std::string lines;
    for (int i = 0; i < kLines; ++i)
        lines += "PEEK $0 16384\n";
    std::vector<char> buffer(1 << 20);
    // The greeting first.
    for (int i = 0; i < 1000; ++i) {
        // Each pass lets the bridge work, then looks for its answer without waiting. The greeting
        // has to be consumed here, or its newline would be counted as a PEEK reply.
        bench.Poll();
        if (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
            break;
    }
    size_t replyBytes = 0;
    std::chrono::nanoseconds elapsed{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t sent = 0;
        int replies = 0;
        while (replies < kLines) {
            if (sent < lines.size()) {
                // Must not block: the bridge reads only when Poll runs on this same thread, so
                // waiting for room in a full socket would never end. A partial send advances the
                // offset, and a refused one is tried again on the next pass.
                const ssize_t n = send(fd, lines.data() + sent, lines.size() - sent, MSG_DONTWAIT);
                if (n > 0)
                    sent += (size_t)n;
            }
            bench.Poll();
            // Empties the socket before the next Poll, so that the bridge has room to write
            // further replies. Nothing to read ends the loop.
            for (;;) {
                const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n <= 0)
                    break;
                replyBytes += (size_t)n;
                // Replies are counted by their newlines, because one recv can end in the middle of
                // a reply or hold several.
                for (ssize_t i = 0; i < n; ++i)
                    replies += buffer[(size_t)i] == '\n';
            }
        }
        elapsed += std::chrono::steady_clock::now() - start;
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kLines);
    // Nanoseconds to microseconds, then per line: 2 seconds for one iteration is 2,000,000 us /
    // 10,000 = 200 us.
    state.counters["us_per_line"] = (double)elapsed.count() / 1000.0 / (double)(state.iterations() * kLines);
    state.SetBytesProcessed((int64_t)replyBytes);
}
BENCHMARK(BM_BridgePipelinedPeek)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgePaletteFit(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/vbicount.rom");
    if (rom.empty()) {
        state.SkipWithError("no kernel");
        return;
    }
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    QVSimulator& sim = machine.Sim();
    uint32 palette[256];
    sim.GetGTIA().GetPalette(palette);
    // Three bytes per colour in the order red, green, blue: a palette entry of 0x123456 becomes
    // 12, 34, 56 in hex. The 768 bytes make 1024 Base64 characters.
    uint8 act[768];
    for (int i = 0; i < 256; ++i) {
        act[i * 3] = (uint8)(palette[i] >> 16);
        act[i * 3 + 1] = (uint8)(palette[i] >> 8);
        act[i * 3 + 2] = (uint8)palette[i];
    }
    const QVBridge::Tokens tokens = {"PALETTE_LOAD_ACT", QVBridge::Base64Encode(act, sizeof act)};
    const QVColorSettings original = sim.GetGTIA().GetColorSettings();
    for (auto _ : state) {
        // Puts the colour settings back so that each fit starts from the same point, whatever the
        // previous one left behind. This call is part of the measured time.
        sim.GetGTIA().SetColorSettings(original);
        benchmark::DoNotOptimize(QVBridge::CmdPaletteLoadAct(sim, tokens));
    }
}
BENCHMARK(BM_BridgePaletteFit)->Unit(benchmark::kMillisecond);

// The capture verbs on the largest frame, inline: the reply line as the client receives it.
void BridgeCapture(benchmark::State& state, std::string (*handler)(QVSimulator&, const QVBridge::Tokens&),
                   const char* verb) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/vbicount.rom");
    if (rom.empty()) {
        state.SkipWithError("no kernel");
        return;
    }
    QVHeadlessMachine::Config config = MachineBenchConfig(rom);
    config.mVideoStandard = kQVVideoStandard_PAL;
    QVHeadlessMachine machine(config);
    QVGTIAEmulator& gtia = machine.Sim().GetGTIA();
    gtia.SetOverscanMode(QVGTIAEmulator::OverscanMode::kFull);
    gtia.SetVerticalOverscanMode(QVGTIAEmulator::VerticalOverscanMode::kFull);
    gtia.SetOverscanPALExtended(true);
    // Run after the overscan calls, so that the last frame has been drawn with those modes.
    machine.RunFrames(3);
    KQPixmap frame;
    // The frame fetched here only proves that there is one and gives the width and height
    // counters; the handler makes its own capture from the simulator.
    if (!machine.GetLastFrame(frame)) {
        state.SkipWithError("no frame");
        return;
    }
    const QVBridge::Tokens tokens = {verb};
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string reply = handler(machine.Sim(), tokens);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["width"] = frame.width;
    state.counters["height"] = frame.height;
    state.counters["reply_bytes"] = (double)bytes;
}

void BM_BridgeScreenshotLargestFrame(benchmark::State& state) {
    BridgeCapture(state, QVBridge::CmdScreenshot, "SCREENSHOT");
}
BENCHMARK(BM_BridgeScreenshotLargestFrame)->Unit(benchmark::kMillisecond);

void BM_BridgeRawScreenLargestFrame(benchmark::State& state) {
    BridgeCapture(state, QVBridge::CmdRawScreen, "RAWSCREEN");
}
BENCHMARK(BM_BridgeRawScreenLargestFrame)->Unit(benchmark::kMillisecond);

void BM_BridgeMemSearchWorstCase(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/vbicount.rom");
    if (rom.empty()) {
        state.SkipWithError("no kernel");
        return;
    }
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    QVSimulator& sim = machine.Sim();
    // Fills the 49,152 bytes below $C000, the same address that ends the search.
    for (uint32 a = 0; a < 0xC000; ++a)
        sim.DebugGlobalWriteByte(a, 0xAA);
    // The pattern is 32,767 pairs of AA and one AB, 32,768 bytes. The filled range has 49,152 -
    // 32,768 + 1 = 16,385 places where it could start, and at each one only the last byte differs.
    const QVBridge::Tokens tokens = {"MEMSEARCH", std::string(32767 * 2, 'A') + "AB", "end=$C000"};
    for (auto _ : state) {
        const std::string reply = QVBridge::CmdMemSearch(sim, tokens);
        // The whole reply is compared, so an error or an unexpected hit stops the benchmark and
        // shows up as its message.
        if (reply != "{\"ok\":true,\"count\":0,\"hits\":[]}\n") {
            state.SkipWithError(reply.c_str());
            return;
        }
    }
}
BENCHMARK(BM_BridgeMemSearchWorstCase)->Unit(benchmark::kMillisecond);

// A machine that has run a few frames with the CPU's history on, the debugger over it with the
// main CPU's debug target.
class DebuggerBench {
public:
    bool Start() {
        const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/vbicount.rom");
        if (rom.empty())
            return false;
        mpPrevious = &QVGetSimulatorServiceFactory();
        // Installed before the machine is built and kept until it is gone, so that this factory
        // serves it for its whole life.
        QVSetSimulatorServiceFactory(&mFactory);
        mpMachine = std::make_unique<QVHeadlessMachine>(MachineBenchConfig(rom));
        QVConsoleSetOutput([](const char*) {});
        QVInitDebugger(mpMachine->Sim());
        // History must be on before the frames run, as those frames supply the records that
        // HISTORY returns.
        mpMachine->Sim().GetCPU().SetHistoryEnabled(true);
        mpMachine->RunFrames(5);
        return true;
    }
    // Undoes Start in reverse. A machine that exists means Start ran to its end, since its only
    // failure comes earlier. The debugger goes while its simulator still exists, and the previous
    // factory returns last, before mFactory is destroyed.
    ~DebuggerBench() {
        if (!mpMachine)
            return;
        QVShutdownDebugger();
        mpMachine.reset();
        QVConsoleSetOutput({});
        QVSetSimulatorServiceFactory(mpPrevious);
    }
    QVSimulator& Sim() { return mpMachine->Sim(); }

private:
    class TargetFactory final : public IQVSimulatorServiceFactory {
    public:
        IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    };
    // The global factory setting points at this member while the bench runs, so the object must
    // stay in place until the destructor has restored the previous one.
    TargetFactory mFactory;
    IQVSimulatorServiceFactory* mpPrevious = nullptr;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

// Calls the handler directly, without socket or parser, so the time is that of the verb and its
// reply text alone.
void DebuggerVerb(benchmark::State& state, std::string (*handler)(QVSimulator&, const QVBridge::Tokens&),
                  const QVBridge::Tokens& tokens) {
    DebuggerBench bench;
    if (!bench.Start()) {
        state.SkipWithError("no kernel");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string reply = handler(bench.Sim(), tokens);
        // The first 11 characters tell success from failure; a failed reply becomes the skip
        // message, so errors are not timed as results.
        if (reply.compare(0, 11, "{\"ok\":true,") != 0) {
            state.SkipWithError(reply.c_str());
            return;
        }
        bytes = reply.size();
    }
    state.counters["reply_bytes"] = (double)bytes;
}

// Arguments are text, as a client would send them, with the verb itself as the first token.
void BM_BridgeDisasm1024(benchmark::State& state) { DebuggerVerb(state, QVBridge::CmdDisasm, {"DISASM", "$E000", "1024"}); }
BENCHMARK(BM_BridgeDisasm1024)->Unit(benchmark::kMillisecond);

void BM_BridgeHistory4096(benchmark::State& state) { DebuggerVerb(state, QVBridge::CmdHistory, {"HISTORY", "4096"}); }
BENCHMARK(BM_BridgeHistory4096)->Unit(benchmark::kMillisecond);

}  // namespace
