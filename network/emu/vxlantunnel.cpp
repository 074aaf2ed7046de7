#include <network/emu/vxlantunnel.h>

#include <base/exception.h>

// Interim: the tunnel is not built yet, so it reports that it cannot be made.
void QVCreateNetSockVxlanTunnel(uint32, uint16, uint16, IQVEthernetSegment*, uint32, IQVAsyncDispatcher*,
                                IQVNetSockVxlanTunnel** tunnel) {
    *tunnel = nullptr;
    throw KQAllocationFailedException(0);
}

uint32 QVVxlanEncodeFrame(uint8*, uint32, const QVEthernetPacket&) { return 0; }
bool QVVxlanDecodeDatagram(const uint8*, uint32, QVEthernetPacket&) { return false; }
