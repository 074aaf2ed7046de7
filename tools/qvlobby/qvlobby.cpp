// qvlobby: a lobby server for online play. The HTTP API on one TCP port; the relay and the
// reflector on one UDP port, told apart by their magic. Binds loopback unless told otherwise.
//
//   qvlobby [--bind 127.0.0.1] [--http-port 8080] [--udp-port 8081] [--ttl 120] [--max-seconds N]
//
// Port 0 takes any free port; the first line printed is "qvlobby: http=N udp=M".

#include "lobbyserver.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Set from a signal handler, which may interrupt either thread, and read by the UDP loop on each
// pass; storing a flag is about all a handler may do.
std::atomic<bool> sStop{false};

void OnSignal(int) { sStop = true; }

// Both the HTTP handler and the UDP loop take their times from here, so the lobby can compare
// them, and setting the wall clock does not disturb them.
uint64 MonotonicMs() {
    return (uint64)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RandomBytes(uint8* out, size_t n) {
    while (n) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // advances by what arrived until nothing is left.
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            perror("qvlobby: getrandom");
            abort();  // ids and tokens must not be guessable
        }
        out += got;
        n -= (size_t)got;
    }
}

// Accepts a whole decimal number up to max and leaves out untouched on failure. With max 65535,
// "80x" fails because end stops at the x, and "70000" fails the range check. The minus test is
// needed since strtoul accepts a sign: "-0" would otherwise pass as 0.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    // strtoul reports overflow through errno but never clears it, so an older error would look
    // like a bad number.
    errno = 0;
    const unsigned long v = strtoul(text, &end, 10);
    if (!*text || *end || errno || v > max || text[0] == '-')
        return false;
    out = v;
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: qvlobby [--bind 127.0.0.1] [--http-port 8080] [--udp-port 8081] [--ttl 120] "
            "[--max-seconds N] [--log-requests 0|1]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bindAddress = "127.0.0.1";
    unsigned long httpPort = 8080, udpPort = 8081, ttl = 120, maxSeconds = 0, logRequests = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a name in last place gets the usage text, whether known
        // or not.
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--bind")
            bindAddress = v;
        else if (a == "--http-port")
            ok = ParseNumber(v, 65535, httpPort);
        else if (a == "--udp-port")
            ok = ParseNumber(v, 65535, udpPort);
        else if (a == "--ttl")
            ok = ParseNumber(v, 86400, ttl) && ttl > 0;
        else if (a == "--max-seconds")
            ok = ParseNumber(v, 100000000, maxSeconds);
        else if (a == "--log-requests")
            ok = ParseNumber(v, 1, logRequests);
        else
            return Usage();
        // "--ttl 0" ends here too: it parses, then fails the ttl > 0 test.
        if (!ok)
            return Usage();
    }
    in_addr bindIn{};
    if (inet_pton(AF_INET, bindAddress.c_str(), &bindIn) != 1) {
        fprintf(stderr, "qvlobby: --bind needs a dotted IPv4 address\n");
        return 2;
    }

    QVLobby::Settings settings;
    settings.ttlSeconds = (uint32)ttl;
    // Handle runs on the HTTP library's threads while HandleDatagram and Expire run on the main
    // thread, so LobbyServer must do its own locking. It is declared before the server and the
    // thread so that it outlives both.
    QVLobby::LobbyServer lobby(settings, RandomBytes);

    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in udpAddress{};
    udpAddress.sin_family = AF_INET;
    udpAddress.sin_addr = bindIn;
    udpAddress.sin_port = htons((uint16)udpPort);
    socklen_t udpLength = sizeof udpAddress;
    // The tests stop at the first failure, so errno belongs to the call that failed. getsockname
    // writes the real port back into udpAddress, which matters for port 0, where the kernel picks
    // one.
    if (udp < 0 || bind(udp, (sockaddr*)&udpAddress, sizeof udpAddress) != 0 ||
        getsockname(udp, (sockaddr*)&udpAddress, &udpLength) != 0) {
        fprintf(stderr, "qvlobby: cannot bind UDP %s:%lu: %s\n", bindAddress.c_str(), udpPort, strerror(errno));
        return 1;
    }

    httplib::Server server;
    server.set_payload_max_length(settings.maxBodyBytes);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // One request per connection, so an idle client does not hold a worker thread between
    // requests.
    server.set_keep_alive_max_count(1);
    const auto handler = [&](const httplib::Request& request, httplib::Response& response) {
        const QVLobby::HttpAnswer answer =
            lobby.Handle(request.method, request.path, request.get_header_value("X-Session-Token"), request.body,
                         MonotonicMs(), (sint64)time(nullptr));
        response.status = answer.status;
        if (!answer.body.empty())
            response.set_content(answer.body, "application/json");
        // One line per request on standard output: the time, the method, the path and the status.
        if (logRequests) {
            // All registered copies of the handler share this one static mutex, which keeps each
            // line and its flush together.
            static std::mutex logMutex;
            std::lock_guard<std::mutex> lock(logMutex);
            printf("%llu %s %s %d\n", (unsigned long long)MonotonicMs(), request.method.c_str(), request.path.c_str(),
                   answer.status);
            fflush(stdout);
        }
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Delete(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    // The library's own refusals (a body over the limit, a malformed request) get an error body too.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The library also calls this for the lobby's own answers of status 400 and above; those
        // that carry a body keep it.
        if (!response.body.empty())
            return;
        const char* message = response.status == 413   ? "request body too large"
                              : response.status == 414 ? "request path too long"
                              : response.status == 408 ? "request timed out"
                                                       : "malformed request";
        response.set_content(QVLobby::ErrorBody(message), "application/json");
    });
    // Becomes the real port or -1, whichever of the two bind calls was used.
    int boundHttp = (int)httpPort;
    if (httpPort == 0)
        boundHttp = server.bind_to_any_port(bindAddress.c_str());
    else if (!server.bind_to_port(bindAddress.c_str(), (int)httpPort))
        boundHttp = -1;
    if (boundHttp <= 0) {
        fprintf(stderr, "qvlobby: cannot bind HTTP %s:%lu\n", bindAddress.c_str(), httpPort);
        return 1;
    }
    printf("qvlobby: http=%d udp=%u\n", boundHttp, (unsigned)ntohs(udpAddress.sin_port));
    // Standard output to a pipe is fully buffered, so without the flush a program waiting for the
    // ports would not see them.
    fflush(stdout);

    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    // listen_after_bind blocks until stop(), hence the thread.
    std::thread httpThread([&] { server.listen_after_bind(); });
    // A stop before the listener runs would be lost, and the join below would never return.
    for (int i = 0; i < 5000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const uint64 start = MonotonicMs();
    std::vector<QVLobby::Datagram> out;
    // A longer datagram is cut by recvfrom, and the lobby sees its first 2048 bytes.
    uint8 buffer[2048];
    while (!sStop && (maxSeconds == 0 || MonotonicMs() - start < maxSeconds * 1000u)) {
        pollfd p{udp, POLLIN, 0};
        // The 200 ms timeout bounds how long an idle loop takes to notice sStop or the time limit
        // and to run Expire.
        if (poll(&p, 1, 200) == 1) {
            // Drains what has queued up, but at most 256 datagrams, so steady traffic cannot hold
            // off Expire and the stop test.
            for (int n = 0; n < 256; ++n) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t got =
                    recvfrom(udp, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr*)&from, &fromLength);
                // An empty queue ends the batch here; a datagram of length zero gives 0 and is
                // still handed on.
                if (got < 0)
                    break;
                if (fromLength != sizeof from || from.sin_family != AF_INET)
                    continue;
                // The vector is reused between datagrams; without the clear, earlier replies would
                // be sent again.
                out.clear();
                lobby.HandleDatagram(buffer, (size_t)got, from, MonotonicMs(), out);
                for (const QVLobby::Datagram& d : out)
                    sendto(udp, d.data.data(), d.data.size(), 0, (const sockaddr*)&d.to, sizeof d.to);
            }
        }
        lobby.Expire(MonotonicMs());
    }
    server.stop();
    // The handler uses locals of main by reference, so the listener must have ended before they
    // go; destroying a thread not yet joined would also terminate the process.
    httpThread.join();
    close(udp);
    return 0;
}
