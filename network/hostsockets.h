// The entry point to real network connections on the host: starting and stopping the socket
// and lookup workers, name lookup without blocking the caller, and the creation of host
// sockets. Every creation returns null while the layer is not running.
#pragma once

#include <network/socket.h>

class IQVNetLookupResult : public IKQRefCount {
public:
    // While pending: replaces the dispatcher and completion function (a delivery waiting in
    // the previous dispatcher is withdrawn). Once completed: with callIfCompleted calls fn at
    // once on this thread, otherwise does nothing.
    virtual void SetOnCompleted(IQVAsyncDispatcher* dispatcher, kqfunction<void(const QVSocketAddress&)> fn,
                                bool callIfCompleted) = 0;
    virtual bool Completed() const = 0;
    virtual bool Succeeded() const = 0;
    virtual QVSocketAddress Address() const = 0;

protected:
    ~IQVNetLookupResult() = default;
};

// Starts whichever worker is missing; true from the first call on.
bool QVSocketInit();
// Stops both workers; sockets and results still held stay valid objects that stop changing.
void QVSocketPreShutdown();
void QVSocketShutdown();

// Resolves host and service (a name or a decimal port) on the lookup thread.
kqrefptr<IQVNetLookupResult> QVNetLookup(const wchar_t* host, const wchar_t* service);

// A stream socket that resolves the name, then connects; it reports connecting until then and
// fails with an error when the name does not resolve.
kqrefptr<IQVStreamSocket> QVNetConnect(const wchar_t* host, const wchar_t* service, bool dualStack);
kqrefptr<IQVStreamSocket> QVNetConnect(const QVSocketAddress& address, bool dualStack);
kqrefptr<IQVListenSocket> QVNetListen(const QVSocketAddress& address, bool dualStack);
// The wildcard address of the type.
kqrefptr<IQVListenSocket> QVNetListen(QVSocketAddressType type, uint16 port, bool dualStack);
// Unbound (the system picks a port at the first send) when the address is zero.
kqrefptr<IQVDatagramSocket> QVNetBind(const QVSocketAddress& address, bool dualStack);

// The address a lookup takes from the resolver's answer: its first IPv4 or IPv6 entry, in the
// resolver's order, which is the host's address selection (RFC 6724, /etc/gai.conf); none
// when there is no such entry.
struct addrinfo;
QVSocketAddress QVNetPickResolvedAddress(const addrinfo* list);

// The running socket worker, or null (tests look at its table).
class QVNetSocketWorker;
QVNetSocketWorker* QVNetGetSocketWorker();
