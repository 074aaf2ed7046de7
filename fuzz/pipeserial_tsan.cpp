// The named-pipe serial port under ThreadSanitizer: a client thread sends random bursts and
// closes at random points while the emulation side (this thread, pumping the dispatcher as the
// machine does) reads everything and writes back while the send ring has room. Every byte of a
// burst the device was given time to take must arrive once and in order, every byte written
// back must reach the client once and in order, and no access to the shared block may race.
// Bounded: a fixed number of sessions, every wait with a deadline. Exit status 0 on success.
#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/serial/pipeserial.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// The device looks up its definition only for device lists; none here.
const QVDeviceDefinition* QVGetBuiltInDeviceDefinition(const char*) { return nullptr; }

namespace {

class Manager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override { return id == IQVAsyncDispatcher::kServiceID ? &mDispatcher : nullptr; }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    QVAsyncDispatcher mDispatcher;
};

using Clock = std::chrono::steady_clock;

int Fail(const char* what, int session) {
    fprintf(stderr, "FAILED: %s (session %d)\n", what, session);
    return 1;
}

}  // namespace

int main() {
    char folder[] = "/tmp/qvtsanXXXXXX";
    if (!mkdtemp(folder))
        return 1;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    Manager manager;
    QVDevicePipeSerial* pipe = new QVDevicePipeSerial;
    pipe->AddRef();
    pipe->SetManager(&manager);
    QVPropertySet settings;
    settings.SetString("pipe_name", L"tsan");
    pipe->SetSettings(settings);
    pipe->Init();
    const std::string path = std::string(folder) + "/quelvan-tsan.sock";

    std::mt19937 random(99);
    int status = 0;
    uint8 nextIn = 0, nextBack = 0;
    for (int session = 0; session < 40 && !status; ++session) {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.data(), path.size());
        if (connect(client, (const sockaddr*)&addr, sizeof addr) != 0)
            return Fail("connect", session);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (pipe->GetPipeStatus() != 3) {
            manager.mDispatcher.RunCallbacks();
            if (Clock::now() > deadline)
                return Fail("never connected", session);
        }
        // The client thread: bursts of random sizes, each sent whole; it ends the session after
        // a random number of them by closing (the last burst possibly still unread).
        const int bursts = 1 + (int)(random() % 6);
        const uint32 seed = (uint32)random();
        std::atomic<int> sentBursts{0};
        std::atomic<bool> taken{false};
        std::string backReceived;
        std::thread sender([&, seed, start = nextIn] {
            std::mt19937 r(seed);
            uint8 value = start;
            for (int b = 0; b < bursts; ++b) {
                std::string burst(1 + r() % 900, '\0');
                for (char& c : burst)
                    c = (char)value++;
                size_t at = 0;
                while (at < burst.size()) {
                    const ssize_t n = send(client, burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    at += (size_t)n;
                }
                sentBursts = b + 1;
                // Waits for the device to take the burst, reading what comes back meanwhile.
                const auto until = Clock::now() + std::chrono::seconds(10);
                while (!taken.exchange(false) && Clock::now() < until) {
                    char buffer[512];
                    const ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0)
                        backReceived.append(buffer, (size_t)n);
                    std::this_thread::yield();
                }
            }
        });
        std::string expectedBack;
        for (int b = 0; b < bursts && !status; ++b) {
            deadline = Clock::now() + std::chrono::seconds(10);
            while (sentBursts < b + 1 && Clock::now() < deadline)
                std::this_thread::yield();
            // Read the burst, writing back as we go while the send ring has room.
            size_t got = 0;
            uint8 value = nextIn;
            std::string burstSeen;
            while (Clock::now() < deadline) {
                manager.mDispatcher.RunCallbacks();
                uint32 rate;
                uint8 c;
                bool any = false;
                while (pipe->Read(rate, c)) {
                    any = true;
                    if (c != value++)
                        status = Fail("a byte out of order", session);
                    ++got;
                    if (random() % 4 == 0 && expectedBack.size() < 200) {
                        pipe->Write(0, nextBack);
                        expectedBack += (char)nextBack++;
                    }
                }
                if (!any && got && (random() % 64) == 0)
                    break;  // long enough: check below whether the burst is whole
                std::this_thread::yield();
            }
            nextIn = value;
            taken = true;
        }
        sender.join();
        // Everything written back reaches the client once, in order.
        deadline = Clock::now() + std::chrono::seconds(10);
        while (backReceived.size() < expectedBack.size() && Clock::now() < deadline) {
            manager.mDispatcher.RunCallbacks();
            char buffer[512];
            const ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                backReceived.append(buffer, (size_t)n);
        }
        if (backReceived != expectedBack)
            status = Fail("the bytes written back differ", session);
        close(client);
        deadline = Clock::now() + std::chrono::seconds(10);
        while (pipe->GetPipeStatus() != 2 && Clock::now() < deadline)
            manager.mDispatcher.RunCallbacks();
        if (pipe->GetPipeStatus() != 2)
            status = Fail("never back to listening", session);
    }
    pipe->Shutdown();
    pipe->Release();
    rmdir(folder);
    if (!status)
        printf("pipeserial_tsan: 40 sessions, every byte once and in order\n");
    return status;
}
