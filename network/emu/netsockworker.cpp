#include <network/emu/netsockworker.h>

#include <base/exception.h>

// Interim: the bridge is not built yet, so it reports that it cannot be started.
void QVCreateNetSockWorker(IQVEmuNetUdpStack*, IQVEmuNetTcpStack*, bool, uint32, uint16, IQVNetSockWorker** worker,
                           IQVAsyncDispatcher*, uint32) {
    *worker = nullptr;
    throw KQAllocationFailedException(0);
}

bool QVNetSockFindDnsTarget(uint32&) { return false; }
QVNetSockWorkerCounts QVNetSockWorkerGetCounts(IQVNetSockWorker*) { return {}; }
void QVNetSockWorkerSetDnsTarget(IQVNetSockWorker*, uint32, uint16) {}
void QVNetSockWorkerSetUdpIdleTimeout(IQVNetSockWorker*, uint32) {}
