// The transport under a custom device's device-server link: one TCP connection to 127.0.0.1 on
// the description's port, reconnected once a second while the server is away, with blocking
// sends and receives of exact byte counts. The engine lives in the network layer, which installs
// its factory at start-up; without one a description's link stays down.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>

class IQVTimerService;

class IQVDeviceCustomNetworkEngine : public IKQRefCount {
public:
    // Ends every state: no socket, no reconnect request, no more callbacks.
    virtual void Shutdown() = 0;
    virtual bool IsConnected() = 0;
    // Blocks until the first attempt has either connected or failed; at once when no socket
    // could be made. Always true.
    virtual bool WaitForFirstConnectionAttempt() = 0;
    // True exactly once per new connection: the link is usable again.
    virtual bool Restore() = 0;
    // Exact counts; false once the link is lost, the socket fails or a wait runs out.
    virtual bool Send(const void* data, uint32 length) = 0;
    virtual bool Recv(void* data, uint32 length) = 0;
    // Arms the notification for arriving data; false (unarmed) when data already waits.
    virtual bool SetRecvNotifyEnabled() = 0;

protected:
    ~IQVDeviceCustomNetworkEngine() = default;
};

// port: on 127.0.0.1; notify: called (from the socket's worker thread) when a connection has come
// up or armed data waits; waitSeconds: the longest a Send or Recv waits for the peer.
using QVDeviceCustomNetworkEngineFactory = kqrefptr<IQVDeviceCustomNetworkEngine> (*)(uint16 port, IQVTimerService& timers,
                                                                                       kqfunction<void()> notify,
                                                                                       float waitSeconds);

void QVSetDeviceCustomNetworkEngineFactory(QVDeviceCustomNetworkEngineFactory factory);
QVDeviceCustomNetworkEngineFactory QVGetDeviceCustomNetworkEngineFactory();
