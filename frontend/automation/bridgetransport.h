// The bridge's socket transport: one listening socket (TCP on 127.0.0.1, or a Unix-domain stream
// socket) and at most one connected client, all non-blocking, with the reply bytes the client's
// socket has not yet taken. A Unix socket refuses peers of another user.
#pragma once

#include <cstddef>
#include <string>

namespace QVBridge {

class Transport {
public:
    // Results of Recv, SendAll and Flush.
    static constexpr int kDone = 0;        // Recv: bytes were read
    static constexpr int kWouldBlock = 1;  // SendAll and Flush: the unsent tail stays queued
    static constexpr int kClosed = 2;      // Recv only: the peer closed the connection
    static constexpr int kFailed = 3;      // a failed socket, no client, or too much queued
    // Queued reply bytes above this drop the client: it does not read what it asks for.
    static constexpr size_t kMaxPendingOut = 16u << 20;

    Transport() = default;
    ~Transport() { Shutdown(); }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Listens as the spec says ("", "tcp", "tcp:PORT", "tcp:HOST:PORT", "unix:PATH"); the spec
    // clients use ("tcp:127.0.0.1:N" with the bound port, or "unix:PATH") in resolvedSpec.
    bool Listen(const std::string& spec, std::string& resolvedSpec);
    // Drops the client, closes the listening socket and removes its socket file.
    void Shutdown();
    void DropClient();
    // Takes a waiting connection: true when it became the client. A connection while the
    // client is silent replaces it; one while the client has spoken is closed at once.
    bool TryAccept();
    // Reads what the client sent; the length read goes to length.
    int Recv(void* buffer, size_t capacity, size_t& length);
    // Queues the bytes after what is still queued and sends as much as the socket takes.
    int SendAll(const void* data, size_t length);
    // Sends what is queued; kDone once nothing is left.
    int Flush();

    bool HasClient() const { return clientFd >= 0; }

    int listenFd = -1;
    int clientFd = -1;
    bool isTcp = false;
    bool clientHasSpoken = false;
    std::string unixPath;
    std::string pendingOut;

private:
    bool ListenTcp(const std::string& spec, const std::string& portText, std::string& resolvedSpec);
    bool ListenUnix(const std::string& path, std::string& resolvedSpec);
    void CloseClient();
};

}  // namespace QVBridge
