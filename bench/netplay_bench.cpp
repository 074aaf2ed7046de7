// The online-play state hash, once per lockstep frame: a 130XE (128 KB) running the test kernel
// "display", hashed after each frame. BM_NetplayStateHash times the hash alone (the frame runs
// outside the timing); BM_NetplayFrameWithHash is the frame and its hash, beside BM_MachineFrame
// of machine_bench.cpp. BM_NetplayCoordinatorPoll is one session poll in lockstep that drains the
// 64 datagrams it reads at most (the peer's input packets), from an in-memory transport.
//
// Host instructions per hash, counted by callgrind on the hash function alone:
//     valgrind --tool=callgrind --toggle-collect='QVNetplay::ComputeSimStateHash*'
//         build-bench/bench/qvbench --benchmark_filter=BM_NetplayStateHash --benchmark_min_time=0.2
// (one command line), then the function's inclusive instructions over its calls
// (callgrind_annotate --inclusive=yes).
#include "benchextensions.h"
#include "machinebench.h"

#include <machine/simulator.h>
#include <netplay/coordinator.h>
#include <netplay/netplaystate.h>

#include <cstring>

#include <benchmark/benchmark.h>

namespace {

QVHeadlessMachine::Config NetplayBenchConfig(const std::vector<uint8>& rom) {
    QVHeadlessMachine::Config config = MachineBenchConfig(rom);
    config.mHardwareMode = kQVHardwareMode_130XE;
    config.mMemoryMode = kQVMemoryMode_128K;
    return config;
}

void BM_NetplayStateHash(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    const BenchExtensions extensions(true);
    QVHeadlessMachine machine(NetplayBenchConfig(rom));
    machine.RunFrames(10);
    for (auto _ : state) {
        state.PauseTiming();
        machine.RunFrames(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(QVNetplay::ComputeSimStateHash(machine.Sim()));
    }
}
BENCHMARK(BM_NetplayStateHash)->Unit(benchmark::kMicrosecond);

void BM_NetplayFrameWithHash(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    const BenchExtensions extensions(true);
    QVHeadlessMachine machine(NetplayBenchConfig(rom));
    machine.RunFrames(10);
    for (auto _ : state) {
        machine.RunFrames(1);
        benchmark::DoNotOptimize(QVNetplay::ComputeSimStateHash(machine.Sim()));
    }
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NetplayFrameWithHash)->Unit(benchmark::kMillisecond);

// Hands out the same 64 datagrams over and over, from one address; takes every send.
class BenchTransport final : public QVNetplay::INetTransport {
public:
    bool Listen(uint16) override { return true; }
    bool IsOpen() const override { return true; }
    uint16 BoundPort() const override { return 1; }
    bool SendTo(const uint8*, size_t, const QVNetplay::Endpoint&) override { return true; }
    int RecvFrom(uint8* buffer, size_t capacity, size_t& outLen, QVNetplay::Endpoint& outFrom) override {
        const std::vector<uint8>& d = datagrams[next++ % datagrams.size()];
        outLen = std::min(capacity, d.size());
        memcpy(buffer, d.data(), outLen);
        outFrom = from;
        return QVNetplay::kRecvDatagram;
    }
    void Close() override {}
    bool IsRelayOnly() const override { return false; }
    bool HasFailed() const override { return false; }
    bool ConsumeTruncationFlag() override { return false; }

    std::vector<std::vector<uint8>> datagrams;
    QVNetplay::Endpoint from;
    size_t next = 0;
};

void BM_NetplayCoordinatorPoll(benchmark::State& state) {
    using namespace QVNetplay;
    Coordinator c;
    auto transport = std::make_unique<BenchTransport>();
    BenchTransport* t = transport.get();
    UdpTransport::Resolve("127.0.0.1:26002", t->from);
    c.SetTransport(std::move(transport));
    NetBootConfig boot;
    boot.profileVersion = 1;
    c.BeginHost(0, "host", "game", 0, 0, 0, 3, nullptr, boot);
    // A session in lockstep with its joiner at `from`.
    c.peer = t->from;
    c.peerKnown = true;
    c.loop.Begin(Slot::Host, 3);
    c.phase = Coordinator::Phase::Lockstepping;
    for (uint32 i = 0; i < Coordinator::kMaxDatagramsPerPoll; ++i) {
        NetInputPacket p;
        p.startFrame = i % 4;
        p.count = 5;
        for (NetInput& in : p.inputs)
            in.bits = 0x1234 + i;
        uint8 buf[kInputPacketSize];
        const size_t n = EncodeInputPacket(p, buf, sizeof buf);
        t->datagrams.emplace_back(buf, buf + n);
    }
    uint64 now = 1000;
    for (auto _ : state) {
        c.Poll(now);
        now += 4;
    }
    if (c.GetPhase() != Coordinator::Phase::Lockstepping || (uint64)c.recvFrames != (uint64)state.iterations() * 64)
        state.SkipWithError("the session left lockstep or read other than 64 datagrams per poll");
    state.counters["datagrams/s"] =
        benchmark::Counter((double)state.iterations() * Coordinator::kMaxDatagramsPerPoll, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NetplayCoordinatorPoll)->Unit(benchmark::kMicrosecond);

// The same poll on a real UDP socket on 127.0.0.1, the 64 datagrams sent to it from a second
// socket outside the timing: the kernel's receive calls included.
void BM_NetplayCoordinatorPollUdp(benchmark::State& state) {
    using namespace QVNetplay;
    Coordinator c;
    NetBootConfig boot;
    boot.profileVersion = 1;
    if (!c.BeginHost(0, "host", "game", 0, 0, 0, 3, nullptr, boot)) {
        state.SkipWithError("no UDP socket");
        return;
    }
    UdpTransport peerSocket;
    Endpoint to;
    if (!peerSocket.Listen(0) || !UdpTransport::Resolve(("127.0.0.1:" + std::to_string(c.BoundPort())).c_str(), to) ||
        !UdpTransport::Resolve(("127.0.0.1:" + std::to_string(peerSocket.BoundPort())).c_str(), c.peer)) {
        state.SkipWithError("no UDP socket");
        return;
    }
    c.peerKnown = true;
    c.loop.Begin(Slot::Host, 3);
    c.phase = Coordinator::Phase::Lockstepping;
    uint8 packets[Coordinator::kMaxDatagramsPerPoll][kInputPacketSize];
    for (uint32 i = 0; i < Coordinator::kMaxDatagramsPerPoll; ++i) {
        NetInputPacket p;
        p.startFrame = i % 4;
        p.count = 5;
        EncodeInputPacket(p, packets[i], sizeof packets[i]);
    }
    uint64 now = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& p : packets)
            peerSocket.SendTo(p, sizeof p, to);
        state.ResumeTiming();
        c.Poll(now);
        now += 4;
    }
    if (c.GetPhase() != Coordinator::Phase::Lockstepping || (uint64)c.recvFrames != (uint64)state.iterations() * 64)
        state.SkipWithError("the session left lockstep or read other than 64 datagrams per poll");
}
BENCHMARK(BM_NetplayCoordinatorPollUdp)->Unit(benchmark::kMicrosecond);

}  // namespace
