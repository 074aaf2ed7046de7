// The custom device's device-server round trip (a network-bound read answered by a loopback
// server thread in this process), Segment.copy of 1 MB beside memcpy, and a 640 x 480 Image.blt.
#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <core/device.h>
#include <core/propertyset.h>
#include <core/timerservice.h>
#include <devices/custom/customdevice.h>
#include <machine/simulator.h>
#include <network/customnetengine.h>
#include <network/hostsockets.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Requests are dropped and their callbacks never run, so nothing timed can fire during the
// benchmark. Zeroing the token leaves the caller holding no pending request.
class NoTimers final : public IQVTimerService {
public:
    void Request(uint64* token, float, kqfunction<void()>) override {
        if (token)
            *token = 0;
    }
    void Cancel(uint64* token) override {
        if (token)
            *token = 0;
    }
};

// Offers just the dispatcher and the timer stub; other service ids get null. The device is given a
// pointer to it, so it has to outlive the device's Shutdown and Release.
class Manager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override {
        if (id == IQVAsyncDispatcher::kServiceID)
            return &mDispatcher;
        // Cast to the interface before the type is lost in void*, so the pointer is the one a
        // caller gets by casting back to IQVTimerService.
        if (id == kQVServiceID_TimerService)
            return static_cast<IQVTimerService*>(&mTimers);
        return nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    QVAsyncDispatcher mDispatcher;
    NoTimers mTimers;
};

// Answers every packet that awaits a reply with Reply(0x42), until the peer closes.
void Serve(int listenFd, std::atomic<bool>& stop) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0)
        return;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8 packet[17];
    while (!stop) {
        size_t got = 0;
        // TCP is a byte stream and recv may return part of a packet, say 10 bytes and then 7, so
        // bytes are gathered until all 17 are in.
        while (got < 17) {
            const ssize_t n = recv(fd, packet + got, 17 - got, 0);
            if (n <= 0) {
                close(fd);
                return;
            }
            got += (size_t)n;
        }
        // These two commands get no answer; a reply here would stay in the stream and be taken for
        // the answer to a later read.
        if (packet[0] == 6 || packet[0] == 8)
            continue;
        // The four bytes after the first carry the value low byte first, giving the 0x42 that is
        // checked after the timed loop.
        const uint8 reply[5] = {1, 0x42, 0, 0, 0};
        send(fd, reply, 5, 0);
    }
    close(fd);
}

void BM_CustomDeviceServerReadRoundTrip(benchmark::State& state) {
    QVSocketInit();
    QVSetDeviceCustomNetworkEngineFactory(QVCreateDeviceCustomNetworkEngine);
    const int listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16 port = 0;
    // Takes the first port that binds: if 40000 is in use, 40001 is tried, and a nonzero port ends
    // the loop.
    for (uint16 p = 40000; p < 49150 && !port; ++p) {
        a.sin_port = htons(p);
        if (bind(listenFd, (sockaddr*)&a, sizeof a) == 0)
            port = p;
    }
    // Listening starts before the device exists, so its connection can queue even if the server
    // thread has not reached accept yet.
    listen(listenFd, 1);
    std::atomic<bool> stop{false};
    std::thread server(Serve, listenFd, std::ref(stop));

    char dir[] = "/tmp/qvcustombenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temp folder");
        return;
    }
    const std::string path = std::string(dir) + "/d.qvdevice";
    // The temporary stream closes at the end of the statement, so the description is complete on
    // disk before the device opens it.
    std::ofstream(path) << "option \"network\": { port: " << port << " };\n";
    Manager manager;
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW(path.c_str(), -1).c_str());
    IQVDevice* raw = nullptr;
    QVCreateDeviceCustom(settings, &raw);
    auto* device = static_cast<QVDeviceCustom*>(raw);
    device->SetManager(&manager);
    device->Init();
    // There is no return here: after SkipWithError the timed loop runs no iterations and control
    // goes on to the teardown.
    if (!device->GetNetworkEngine() || !device->GetNetworkEngine()->IsConnected())
        state.SkipWithError("no connection");
    uint32 value = 0;
    for (auto _ : state) {
        value = device->SendNetCommand(0xD500, 0, QVDeviceCustom::kNetReadByte);
        benchmark::DoNotOptimize(value);
    }
    if (value != 0x42)
        state.SkipWithError("wrong reply");
    // The flag is read only between packets, and a server blocked in recv wakes when the device's
    // end closes. The device therefore goes down before the join.
    stop = true;
    device->Shutdown();
    raw->Release();
    server.join();
    close(listenFd);
    std::remove(path.c_str());
    rmdir(dir);
    QVSocketShutdown();
}
// Wall time is needed because the main thread's CPU time leaves out the wait for the server
// thread.
BENCHMARK(BM_CustomDeviceServerReadRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CustomSegmentCopy1MB(benchmark::State& state) {
    std::vector<uint8> a(1 << 21, 1);
    QVDeviceCustomSegment seg{};
    seg.mpData = a.data();
    seg.mSize = (uint32)a.size();
    for (auto _ : state) {
        // Copies the lower megabyte of the 2 MB buffer onto the upper one; the ranges meet at
        // 0x100000 without overlapping.
        seg.VMCallCopy(1 << 20, &seg, 0, 1 << 20);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() << 20);
}
BENCHMARK(BM_CustomSegmentCopy1MB);

// The baseline uses the same buffer size and offsets, so the two throughputs compare directly.
void BM_Memcpy1MB(benchmark::State& state) {
    std::vector<uint8> a(1 << 21, 1);
    for (auto _ : state) {
        memcpy(a.data() + (1 << 20), a.data(), 1 << 20);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() << 20);
}
BENCHMARK(BM_Memcpy1MB);

void BM_CustomImageBlt640x480(benchmark::State& state) {
    QVDeviceCustomImage dst, src;
    dst.Init(640, 480);
    src.Init(640, 480);
    for (auto _ : state) {
        dst.VMCallBlt(0, 0, &src, 0, 0, 640, 480);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CustomImageBlt640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
