// The named-pipe serial port: 1 MB from a client of the benchmark's own to the emulation side,
// and 1 MB back, through the worker and the 256-byte rings. Bytes per second, and the host time
// per emulation-side Read or Write call (each counted, including the calls that find nothing).
#include <core/asyncdispatcher.h>
#include <core/propertyset.h>
#include <devices/serial/pipeserial.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kBytes = 1 << 20;

class DispatchingManager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override { return id == IQVAsyncDispatcher::kServiceID ? &mDispatcher : nullptr; }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    QVAsyncDispatcher mDispatcher;
};

struct PipeBench {
    char mFolder[32] = "/tmp/qvpipebenchXXXXXX";
    DispatchingManager mManager;
    QVDevicePipeSerial* mpPipe = nullptr;
    int mClient = -1;

    bool Start() {
        if (!mkdtemp(mFolder))
            return false;
        setenv("XDG_RUNTIME_DIR", mFolder, 1);
        mpPipe = new QVDevicePipeSerial;
        mpPipe->AddRef();
        mpPipe->SetManager(&mManager);
        QVPropertySet settings;
        settings.SetString("pipe_name", L"bench");
        mpPipe->SetSettings(settings);
        mpPipe->Init();
        const std::string path = std::string(mFolder) + "/quelvan-bench.sock";
        mClient = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.data(), path.size());
        if (connect(mClient, (const sockaddr*)&addr, sizeof addr) != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mpPipe->GetPipeStatus() != 3 && std::chrono::steady_clock::now() < deadline)
            mManager.mDispatcher.RunCallbacks();
        return mpPipe->GetPipeStatus() == 3;
    }
    ~PipeBench() {
        if (mClient >= 0)
            close(mClient);
        if (mpPipe) {
            mpPipe->Shutdown();
            mpPipe->Release();
        }
        rmdir(mFolder);
        unsetenv("XDG_RUNTIME_DIR");
    }
};

void BM_PipeSerialToTheMachine(benchmark::State& state) {
    PipeBench bench;
    if (!bench.Start()) {
        state.SkipWithError("no connection");
        return;
    }
    std::string data(kBytes, '\0');
    for (size_t i = 0; i < kBytes; ++i)
        data[i] = (char)(i * 13);
    uint64 calls = 0;
    double inCalls = 0;
    for (auto _ : state) {
        std::thread sender([&] {
            for (size_t at = 0; at < kBytes;) {
                const ssize_t n = send(bench.mClient, data.data() + at, kBytes - at, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                at += (size_t)n;
            }
        });
        size_t got = 0;
        bool ok = true;
        while (got < kBytes) {
            bench.mManager.mDispatcher.RunCallbacks();
            uint32 rate;
            uint8 c;
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                ++calls;
                if (!bench.mpPipe->Read(rate, c))
                    break;
                ok &= c == (uint8)data[got];
                ++got;
            }
            inCalls += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        sender.join();
        if (!ok)
            state.SkipWithError("bytes out of order");
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kBytes));
    state.counters["ns_per_Read"] = calls ? inCalls * 1e9 / (double)calls : 0;
}
BENCHMARK(BM_PipeSerialToTheMachine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipeSerialFromTheMachine(benchmark::State& state) {
    PipeBench bench;
    if (!bench.Start()) {
        state.SkipWithError("no connection");
        return;
    }
    uint64 calls = 0;
    double inCalls = 0;
    for (auto _ : state) {
        std::atomic<size_t> received{0};
        std::thread receiver([&] {
            char buffer[65536];
            while (received < kBytes) {
                const ssize_t n = recv(bench.mClient, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                received += (size_t)n;
            }
        });
        // As fast as the send ring takes them: a write into a full ring would be dropped.
        for (size_t sent = 0; sent < kBytes;) {
            const size_t room = std::min<size_t>(QVDevicePipeSerial::kRingSize - bench.mpPipe->GetSendLevel(), kBytes - sent);
            if (!room)
                continue;
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < room; ++i)
                bench.mpPipe->Write(0, (uint8)(sent + i));
            inCalls += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            sent += room;
            calls += room;
        }
        receiver.join();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kBytes));
    state.counters["ns_per_Write"] = calls ? inCalls * 1e9 / (double)calls : 0;
}
BENCHMARK(BM_PipeSerialFromTheMachine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
