// The host socket layer on loopback: a stream pair through the layer both ways at once (MB/s),
// the socket worker's CPU time over a second with twenty connected idle sockets, and open and
// close cycles, which must leave no descriptor behind.
#include <base/thread.h>
#include <network/hostsockets.h>
#include <network/netsocket.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Keeps the socket layer up for one benchmark. Declare it before any socket reference: locals are
// destroyed in reverse order, so the sockets are released before QVSocketShutdown runs.
struct NetLayer {
    NetLayer() { QVSocketInit(); }
    ~NetLayer() { QVSocketShutdown(); }
};

// Only the difference of two calls means something. The count includes the entries "." and ".."
// and the descriptor opendir itself holds, so 12 open descriptors give 15; the extra three cancel
// out. It is 0 when the folder cannot be opened.
int CountDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Processor time of the thread with the given name, in microseconds (-1 when none).
double ThreadCpuMicros(const char* name) {
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    double result = -1;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".."; the other entries are named by thread number.
        if (e->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != name)
            continue;
        // Nanoseconds on a processor, the first field (the tick counts of stat are too coarse).
        unsigned long long ns = 0;
        // A thread that ends between the two reads leaves the result as it was. 1500000 ns become
        // 1500 microseconds. The walk goes on after a match, so with several threads of one name
        // the last one read counts.
        if (std::ifstream(dir + "/schedstat") >> ns)
            result = (double)ns / 1000;
    }
    closedir(d);
    return result;
}

// Connected pair through the layer: a listening socket on ::1 and a connect to it.
bool MakePair(kqrefptr<IQVStreamSocket>& a, kqrefptr<IQVStreamSocket>& b, kqrefptr<IQVListenSocket>& l) {
    // Port 0 lets the system choose a free port, so the benchmark cannot collide with one in use.
    // The number is therefore unknown until the socket is bound.
    l = QVNetListen(QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv4, 0), false);
    if (!l)
        return false;
    // The listening socket's port, once the worker has bound it.
    QVNetListenSocket* ls = static_cast<QVNetListenSocket*>(l.get());
    // 0 also stands for "not known yet" and keeps the loop going. Each of the three waits in this
    // function gives up after 5000 sleeps of at least 1 ms, so a failure ends in false and not in
    // a hang.
    uint16 port = 0;
    for (int i = 0; i < 5000 && !port; ++i) {
        {
            // The descriptor belongs to the worker's side, so it is looked up and used under the
            // state mutex. The inner braces release the mutex before the sleep.
            std::lock_guard lock(QVNetGetSocketWorker()->GetSyncContext().mStateMutex);
            const int fd = ls->GetDescriptor_Locked();
            if (fd >= 0) {
                sockaddr_storage sa;
                socklen_t len = sizeof sa;
                if (!getsockname(fd, (sockaddr*)&sa, &len))
                    port = QVSocketFromNativeAddress((const sockaddr*)&sa).mPort;
            }
        }
        KQThreadSleep(1);
    }
    a = QVNetConnect(QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv4, port), false);
    for (int i = 0; i < 5000 && !b; ++i) {
        b = l->Accept();
        KQThreadSleep(1);
    }
    // An accepted peer is not enough: the connecting end learns of the connection through its own
    // status, and callers send on it at once.
    for (int i = 0; i < 5000 && a && a->GetSocketStatus().mbConnecting; ++i)
        KQThreadSleep(1);
    return a && b && !a->GetSocketStatus().mbConnecting;
}

void BM_NetStreamBothWays(benchmark::State& state) {
    NetLayer layer;
    kqrefptr<IQVStreamSocket> a, b;
    kqrefptr<IQVListenSocket> l;
    if (!MakePair(a, b, l)) {
        state.SkipWithError("no loopback pair");
        return;
    }
    const size_t total = 32 << 20;  // each way
    std::vector<char> out(65536, 'x'), in(65536);
    for (auto _ : state) {
        size_t sentA = 0, sentB = 0, gotA = 0, gotB = 0;
        // One thread drives both ends, so each pass tries all four transfers and never waits on a
        // single one. Waiting for one direction to finish could stall once the buffers of the
        // other are full.
        while (gotA < total || gotB < total) {
            bool moved = false;
            if (sentA < total) {
                // The cap makes each side send exactly 33554432 bytes, so an iteration ends with
                // nothing left in flight to be counted in the next.
                const sint32 n = a->Send(out.data(), (uint32)std::min(out.size(), total - sentA));
                moved |= n > 0;
                // A result of 0 or less counts as no progress; without the clamp a negative one
                // would turn into a huge size_t.
                sentA += (size_t)std::max(n, 0);
            }
            if (sentB < total) {
                const sint32 n = b->Send(out.data(), (uint32)std::min(out.size(), total - sentB));
                moved |= n > 0;
                sentB += (size_t)std::max(n, 0);
            }
            sint32 n = b->Recv(in.data(), (uint32)in.size());
            moved |= n > 0;
            gotB += (size_t)std::max(n, 0);
            n = a->Recv(in.data(), (uint32)in.size());
            moved |= n > 0;
            gotA += (size_t)std::max(n, 0);
            if (!moved)
                std::this_thread::yield();
        }
    }
    // Both directions count here, hence the factor 2, while the counter below holds one direction
    // in units of 1000000 bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total * 2);
    state.counters["MB_per_s_each_way"] = benchmark::Counter((double)total * (double)state.iterations() / 1e6,
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NetStreamBothWays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_NetIdleWorkerCpu(benchmark::State& state) {
    NetLayer layer;
    // These lists keep the references after a and b go out of scope, so all ten pairs stay open
    // during the measurement.
    std::vector<kqrefptr<IQVStreamSocket>> ends;
    std::vector<kqrefptr<IQVListenSocket>> listeners;
    for (int i = 0; i < 10; ++i) {
        kqrefptr<IQVStreamSocket> a, b;
        kqrefptr<IQVListenSocket> l;
        if (!MakePair(a, b, l)) {
            state.SkipWithError("no loopback pair");
            return;
        }
        ends.push_back(a);
        ends.push_back(b);
        listeners.push_back(l);
    }
    double micros = 0;
    for (auto _ : state) {
        // Linux keeps at most 15 bytes of a thread name, and this string is exactly 15 long; a
        // longer one would never match.
        const double before = ThreadCpuMicros("Net socket work");
        if (before < 0) {
            state.SkipWithError("no socket worker thread");
            return;
        }
        KQThreadSleep(1000);
        micros = ThreadCpuMicros("Net socket work") - before;
    }
    // The sleep lasts one second, so the difference is already per second: 2500 microseconds are
    // reported as 2.5 ms.
    state.counters["worker_cpu_ms_per_s"] = micros / 1000;
}
BENCHMARK(BM_NetIdleWorkerCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_NetOpenCloseCycles(benchmark::State& state) {
    NetLayer layer;
    // Taken after the layer is up, so descriptors that QVSocketInit has opened by then are not
    // reported as leaked.
    const int before = CountDescriptors();
    const int cycles = 10000;
    for (auto _ : state) {
        for (int i = 0; i < cycles; ++i) {
            kqrefptr<IQVDatagramSocket> s = QVNetBind(QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv4, 0), false);
            // The table has 63 slots: wait for the worker to take released sockets out.
            for (int wait = 0; !s && wait < 5000; ++wait) {
                KQThreadSleep(1);
                s = QVNetBind(QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv4, 0), false);
            }
            if (!s) {
                state.SkipWithError("table stayed full");
                return;
            }
            // Opened by the worker (a descriptor made and bound), then closed either way.
            for (int wait = 0; s->GetSocketStatus().mbConnecting && wait < 100000; ++wait)
                std::this_thread::yield();
            // Even cycles pass 0 and odd ones 1, 5000 of each. The reference goes at the end of
            // the cycle, which lets the 63 slots serve 10000 sockets.
            s->CloseSocket(i & 1);
        }
    }
    for (int wait = 0; wait < 5000; ++wait) {
        std::lock_guard lock(QVNetGetSocketWorker()->GetSyncContext().mStateMutex);
        if (!QVNetGetSocketWorker()->GetSocketCount_Locked())
            break;
        KQThreadSleep(1);
    }
    state.counters["leaked_descriptors"] = CountDescriptors() - before;
    state.counters["cycles"] = cycles;
}
BENCHMARK(BM_NetOpenCloseCycles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
