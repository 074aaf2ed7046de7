// The modems' TCP driver: 1 MB each way between the driver (dialling, telnet off and on) and a
// peer thread on 127.0.0.1 that sends its megabyte while it reads the driver's; and the CPU
// time the worker of an idle, connected driver uses in one second (read from the thread's
// per-thread CPU clock, in nanoseconds), which shows whether it sleeps or spins.
#include <devices/serial/modemtcp.h>
#include <devices/serial/rs232config.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMegabyte = 1 << 20;

class NullCallback final : public IQVModemDriverCallback {
public:
    void OnReadAvail(IQVModemDriver*, uint32) override {}
    void OnWriteAvail(IQVModemDriver*) override {}
    void OnEvent(IQVModemDriver*, QVModemPhase, QVModemEvent event) override {
        if (event == QVModemEvent::kConnected)
            mbConnected = true;
    }
    std::atomic<bool> mbConnected{false};
};

int Listen(uint16& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&sa, sizeof sa);
    listen(fd, 1);
    socklen_t len = sizeof sa;
    getsockname(fd, (sockaddr*)&sa, &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// The peer: sends n bytes of data with no telnet commands in it and reads n bytes, together.
void Peer(int fd, size_t n) {
    std::vector<uint8> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (uint8)('a' + i % 26);
    size_t sent = 0, received = 0;
    uint8 buf[65536];
    while (received < n || sent < n) {
        pollfd pfd{fd, (short)(POLLIN | (sent < n ? POLLOUT : 0)), 0};
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        if (pfd.revents & POLLIN) {
            const ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            received += (size_t)r;
        }
        if (sent < n && (pfd.revents & POLLOUT)) {
            const ssize_t r = send(fd, out.data() + sent, std::min<size_t>(n - sent, 65536), MSG_NOSIGNAL);
            if (r > 0)
                sent += (size_t)r;
        }
    }
}

struct Call {
    NullCallback callback;
    std::unique_ptr<IQVModemDriver> driver{QVCreateModemDriverTCP()};
    int listener = -1, peer = -1;

    bool Start(bool telnet) {
        uint16 port = 0;
        listener = Listen(port);
        QVRS232Config c;
        c.mbTelnetEmulation = telnet;
        c.mbTelnetLFConversion = false;
        driver->SetConfig(c);
        if (!driver->Init("127.0.0.1", std::to_string(port).c_str(), 0, false, &callback))
            return false;
        peer = accept(listener, nullptr, nullptr);
        for (int i = 0; i < 5000 && !callback.mbConnected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return peer >= 0 && callback.mbConnected;
    }
    ~Call() {
        driver->Shutdown();
        if (peer >= 0)
            close(peer);
        if (listener >= 0)
            close(listener);
    }
};

void BM_ModemTCPMegabyteEachWay(benchmark::State& state) {
    const bool telnet = state.range(0) != 0;
    std::vector<uint8> data(kMegabyte);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)('A' + i % 26);
    for (auto _ : state) {
        state.PauseTiming();
        Call call;
        if (!call.Start(telnet)) {
            state.SkipWithError("no loopback call");
            return;
        }
        state.ResumeTiming();
        std::thread peer(Peer, call.peer, kMegabyte);
        size_t written = 0, read = 0;
        uint8 buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((written < kMegabyte || read < kMegabyte) && std::chrono::steady_clock::now() < end) {
            bool idle = true;
            if (written < kMegabyte) {
                const uint32 n = call.driver->Write(data.data() + written, (uint32)std::min<size_t>(4096, kMegabyte - written));
                written += n;
                idle = idle && !n;
            }
            const uint32 r = call.driver->Read(buf, sizeof buf);
            read += r;
            idle = idle && !r;
            if (idle)
                std::this_thread::yield();
        }
        peer.join();
        if (read < kMegabyte || written < kMegabyte) {
            state.SkipWithError("transfer incomplete");
            return;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * kMegabyte);
}
BENCHMARK(BM_ModemTCPMegabyteEachWay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU time of the thread named like the driver's worker, in nanoseconds (-1 if none).
long long WorkerCPUNanoseconds() {
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    long long total = -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("Quelvan TCP", 0) != 0)
            continue;
        // The kernel's CPU clock of another thread of this process, by its id.
        const clockid_t clock = (clockid_t)((~(unsigned)atoi(e->d_name) << 3) | 6);
        timespec t{};
        if (clock_gettime(clock, &t) == 0)
            total = (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
    }
    closedir(d);
    return total;
}

void BM_ModemTCPIdleWorkerCPU(benchmark::State& state) {
    for (auto _ : state) {
        Call call;
        if (!call.Start(true)) {
            state.SkipWithError("no loopback call");
            return;
        }
        const long long before = WorkerCPUNanoseconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long after = WorkerCPUNanoseconds();
        if (before < 0 || after < 0) {
            state.SkipWithError("worker thread not found");
            return;
        }
        state.counters["worker_cpu_ms_per_s"] = (double)(after - before) / 1e6;
        // What it used to set the call up: shows the clock reads the worker at all.
        state.counters["worker_cpu_setup_ms"] = (double)before / 1e6;
    }
}
BENCHMARK(BM_ModemTCPIdleWorkerCPU)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
