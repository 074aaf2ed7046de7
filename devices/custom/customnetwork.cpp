// The device's side of the device-server link: 17-byte packets to the server, the server's
// requests (segment reads, writes, fills and copies, layer changes, interrupts, lists) executed
// while the device waits for a reply, the announcement on every new connection, and Error
// packets for requests that fail their checks. Emulation thread only; the engine's worker
// thread reaches the device only through the async dispatcher.
#include <devices/custom/customdevice.h>

#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <core/configvar.h>
#include <core/deviceindicators.h>
#include <core/timerservice.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <cstring>
#include <vector>

// Outgoing traffic goes through PostNetCommand, which builds the fixed packet and, when the link
// has dropped, announces the device again and retries; SendNetCommand adds the wait for a reply.
// Incoming traffic goes through ExecuteNetRequests, which reads a command byte, takes replies
// itself and hands other commands to ExecuteNetRequest. The two directions call each other: a
// failed request posts an Error packet, and a retry serves requests. StartNetwork makes
// mpNetEngine and StopNetwork clears it, so the pointer is tested again after steps that may run
// requests.
QVConfigVarInt32 g_QVCVCustomDeviceServerWaitMs("devices.custom.server_wait_ms", 10000);

namespace {

QVDeviceCustomNetworkEngineFactory g_engineFactory = nullptr;

constexpr uint32 kAnnounce = 0x7F000001;

// The numbers are the command bytes on the wire and also index kPayload in ExecuteNetRequest. A
// new request therefore needs its number here, its payload size there and a higher limit in the
// range check, all together.
enum NetRequest : uint8 {
    kReqNop = 0,
    kReqReply = 1,
    kReqEnableMemoryLayer = 2,
    kReqSetMemoryLayerOffset = 3,
    kReqSetMemoryLayerSegmentOffset = 4,
    kReqSetMemoryLayerReadOnly = 5,
    kReqReadSegmentMemory = 6,
    kReqWriteSegmentMemory = 7,
    kReqCopySegmentMemory = 8,
    kReqInterrupt = 9,
    kReqListSegments = 10,
    kReqListMemoryLayers = 11,
    kReqSetProtocolLevel = 12,
    kReqFillSegmentMemory = 13,
};

// Reads lowest byte first and one byte at a time, so p needs no alignment and the host's byte
// order does not matter: 00 D5 00 00 gives 0xD500. Payload fields do start at odd places such as p
// + 1.
uint32 U32(const uint8* p) { return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24; }

void Put32(uint8* p, uint32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8)(v >> (8 * i));
}

// offset ≤ size and length ≤ size − offset.
bool SegmentRange(const QVDeviceCustomSegment& seg, uint32 offset, uint32 length) {
    // Subtracting avoids the wrap a sum could have: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits and would
    // pass. The first test keeps mSize - offset from going below zero. An offset equal to the size
    // passes with length 0 only.
    return offset <= seg.mSize && length <= seg.mSize - offset;
}

}  // namespace

void QVSetDeviceCustomNetworkEngineFactory(QVDeviceCustomNetworkEngineFactory factory) { g_engineFactory = factory; }
QVDeviceCustomNetworkEngineFactory QVGetDeviceCustomNetworkEngineFactory() { return g_engineFactory; }

void QVDeviceCustom::StartNetwork() {
    if (!mNetworkPort || mpNetEngine || !g_engineFactory)
        return;
    auto* timers = static_cast<IQVTimerService*>(GetService(kQVServiceID_TimerService));
    if (!timers || !mpAsyncDispatcher)
        return;
    // The notification runs on the socket's worker thread: it only queues the work.
    IQVAsyncDispatcher* dispatcher = mpAsyncDispatcher;
    uint64* token = &mNetAsyncToken;
    QVDeviceCustom* self = this;
    // The closures hold bare pointers to the device, so StopNetwork has to run before the device
    // is destroyed. The wait setting is in milliseconds and raised to at least 1: 10000 becomes 10
    // seconds, while 0 or a negative value becomes 0.001.
    mpNetEngine = g_engineFactory(mNetworkPort, *timers, [dispatcher, token, self] {
        dispatcher->Queue(token, [self] { self->OnNetRecvOOB(); });
    }, (float)std::max((int)g_QVCVCustomDeviceServerWaitMs, 1) / 1000.0f);
    if (!mpNetEngine)
        return;
    // Waiting here lets a server that is already up get its announcement during start-up. If the
    // attempt failed, Restore returns false and the announcement is left to OnNetRecvOOB, which
    // runs once a connection has come up.
    mpNetEngine->WaitForFirstConnectionAttempt();
    if (mpNetEngine->Restore())
        SendNetCommand(0, kAnnounce, kNetColdReset);
}

void QVDeviceCustom::StopNetwork() {
    if (mpNetEngine) {
        // The engine is shut down before the queue is cancelled: after Shutdown there are no more
        // callbacks, so nothing can queue new work behind the Cancel.
        mpNetEngine->Shutdown();
        mpNetEngine = nullptr;
    }
    if (mNetAsyncToken && mpAsyncDispatcher)
        mpAsyncDispatcher->Cancel(&mNetAsyncToken);
    mNetAsyncToken = 0;
}

bool QVDeviceCustom::PostNetCommand(uint32 address, uint32 value, uint8 command) {
    // 1.
    if (!mpNetEngine)
        return false;
    // 2.
    uint8 packet[17];
    // Command at 0, address at 1, value at 5 and the 64-bit tick at 9, low word before high word,
    // each lowest byte first: 1 + 4 + 4 + 8 bytes.
    packet[0] = command;
    Put32(packet + 1, address);
    Put32(packet + 5, value);
    const uint64 tick = Tick64();
    Put32(packet + 9, (uint32)tick);
    Put32(packet + 13, (uint32)(tick >> 32));
    if (mpNetEngine->Send(packet, sizeof packet))
        return true;
    // 3. Sent again only over a connection that is already up again, after the announcement.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Restore is true once for each new connection, so this call both finds out whether the
        // link is back and takes on the duty to announce. While the server is still away the
        // packet is dropped, not kept for later.
        if (!mpNetEngine || !mpNetEngine->Restore())
            return false;
        uint8 announce[17];
        announce[0] = kNetColdReset;
        Put32(announce + 1, 0);
        Put32(announce + 5, kAnnounce);
        memcpy(announce + 9, packet + 9, 8);
        if (!mpNetEngine->Send(announce, sizeof announce))
            continue;
        mbNetReplyValid = true;
        // The reply to the announcement has to be consumed here. Left in the stream, it would be
        // taken by SendNetCommand as the reply to the packet sent below.
        ExecuteNetRequests(true);
        if (!mpNetEngine)
            return false;
        if (!mpNetEngine->SetRecvNotifyEnabled())
            ExecuteNetRequests(false);
        if (mpNetEngine && mpNetEngine->Send(packet, sizeof packet))
            return true;
    }
    return false;
}

// When the packet cannot be sent, the caller gets its own value back unchanged. Otherwise it gets
// the server's reply, or 0 when the link is lost before a reply comes.
uint32 QVDeviceCustom::SendNetCommand(uint32 address, uint32 value, uint8 command) {
    if (!PostNetCommand(address, value, command))
        return value;
    return ExecuteNetRequests(true);
}

bool QVDeviceCustom::RecvNet(void* data, uint32 length) { return mpNetEngine && mpNetEngine->Recv(data, length); }

void QVDeviceCustom::PostNetError(const char* text) {
    const uint32 n = (uint32)strlen(text);
    // The value field tells the server how many bytes of text follow the packet; the terminating
    // zero is not sent. The text goes out only after its packet did, since loose text would be
    // read as packets.
    if (PostNetCommand(0, n, kNetError) && mpNetEngine)
        mpNetEngine->Send(text, n);
    g_QVLCCustomDevice("Communication error with custom device server: %s\n", text);
    if (mpIndicators) {
        KQStringW message(L"Communication error with custom device server: ");
        message += KQTextU8ToW(text, -1);
        mpIndicators->ReportError(mErrorSourceId, message.c_str());
    }
}

void QVDeviceCustom::OnNetRecvOOB() {
    mNetAsyncToken = 0;
    if (!mpNetEngine)
        return;
    // A new connection: announce the device first.
    if (mpNetEngine->Restore())
        SendNetCommand(0, kAnnounce, kNetColdReset);
    ExecuteNetRequests(false);
}

// With wait set, this blocks until a reply comes, serving the requests that arrive before it, then
// goes on without blocking until no data is left. That last check also arms the notification, so
// later data returns through OnNetRecvOOB. The result is the last reply read, or 0 without one.
uint32 QVDeviceCustom::ExecuteNetRequests(bool wait) {
    uint32 result = 0;
    bool valid = true;
    // Bounded: a server that streams requests without end is cut off after this many.
    for (uint32 budget = 1000000; budget && mpNetEngine; --budget) {
        // 1.
        if (!wait && mpNetEngine->SetRecvNotifyEnabled())
            return result;
        // 2.
        uint8 command = 0;
        if (!RecvNet(&command, 1)) {
            if (!mpNetEngine || !mpNetEngine->Restore())
                return result;
            // The awaited reply was lost with the old connection. The next reply answers the
            // announcement posted here, so it must not pass as the result: valid turns it into 0,
            // and wait makes the loop block until it has been read.
            valid = false;
            PostNetCommand(0, kAnnounce, kNetColdReset);
            wait = true;
            continue;
        }
        // 4.
        if (command == kReqReply) {
            uint8 v[4];
            if (!RecvNet(v, 4))
                continue;  // cut short: abandoned, the next read notices the loss
            result = valid ? U32(v) : 0;
            wait = false;
            continue;
        }
        // 3, 5.
        if (!ExecuteNetRequest(command))
            continue;
    }
    return result;
}

bool QVDeviceCustom::ExecuteNetRequest(uint8 command) {
    // FillSegmentMemory carries segment u8, offset u32, value u8 and length u32: 10 bytes.
    static constexpr uint8 kPayload[14] = {0, 4, 2, 5, 6, 2, 9, 9, 14, 8, 0, 0, 1, 10};
    // The limit guards the index into kPayload. An unknown command has no known payload size, so
    // nothing is skipped and the byte after it is taken as the next command.
    if (command > 13) {
        PostNetError("Invalid command received");
        return true;
    }
    uint8 p[16];
    // A request cut short by a lost connection is abandoned, never run with stale bytes.
    if (kPayload[command] && !RecvNet(p, kPayload[command]))
        return false;
    const auto layerAt = [&](uint8 index) -> QVDeviceCustomMemoryLayer* {
        return index < mMemoryLayers.size() ? mMemoryLayers[index] : nullptr;
    };
    const auto segmentAt = [&](uint8 index) -> QVDeviceCustomSegment* {
        return index < mSegments.size() ? mSegments[index] : nullptr;
    };
    switch (command) {
        case kReqNop: break;
        case kReqEnableMemoryLayer: {
            QVDeviceCustomMemoryLayer* layer = layerAt(p[0]);
            if (!layer) {
                PostNetError("EnableMemoryLayer: Invalid memory layer index");
                break;
            }
            if (!layer->mpLayer)
                break;
            layer->mEnableModes = (uint8)((p[1] & 1 ? kQVMemoryAccessMode_W : 0) | (p[1] & 2 ? kQVMemoryAccessMode_AR : 0));
            UpdateLayerModes(*layer);
            break;
        }
        case kReqSetMemoryLayerOffset: {
            QVDeviceCustomMemoryLayer* layer = layerAt(p[0]);
            if (!layer) {
                PostNetError("SetMemoryLayerOffset: Invalid memory layer index");
                break;
            }
            if (!layer->mpSegment) {
                PostNetError("SetMemoryLayerOffset: Invalid memory layer offset");
                break;
            }
            const uint32 offset = U32(p + 1);
            if ((offset & 0xFF) || offset > layer->mMaxSegmentOffset)
                break;
            layer->mSegmentOffset = offset;
            if (!layer->mbWriteThrough)
                SetLayerSegmentMemory(*layer);
            break;
        }
        case kReqSetMemoryLayerSegmentOffset: {
            QVDeviceCustomMemoryLayer* layer = layerAt(p[0]);
            QVDeviceCustomSegment* seg = segmentAt(p[1]);
            if (!layer || !seg) {
                PostNetError("SetMemoryLayerSegmentOffset: Invalid memory layer index");
                break;
            }
            const uint32 offset = U32(p + 2);
            // Testing offset against the size first keeps the subtraction from wrapping. With a
            // segment of 8192 bytes and a layer of 4096, offset 4096 fits exactly, while 4352
            // leaves 3840 and is refused.
            if (!layer->mpSegment || (offset & 0xFF) || offset >= seg->mSize || seg->mSize - offset < layer->mSize) {
                PostNetError("SetMemoryLayerSegmentOffset: Invalid memory layer range");
                break;
            }
            layer->mpSegment = seg;
            layer->mMaxSegmentOffset = seg->mSize - layer->mSize;
            layer->mSegmentOffset = offset;
            if (!layer->mbWriteThrough)
                SetLayerSegmentMemory(*layer);
            break;
        }
        case kReqSetMemoryLayerReadOnly: {
            QVDeviceCustomMemoryLayer* layer = layerAt(p[0]);
            if (!layer) {
                PostNetError("SetMemoryLayerReadOnly: Invalid memory layer index");
                break;
            }
            SetLayerReadOnly(*layer, p[1] != 0);
            break;
        }
        case kReqReadSegmentMemory: {
            QVDeviceCustomSegment* seg = segmentAt(p[0]);
            if (!seg) {
                PostNetError("ReadSegmentMemory: Invalid segment index");
                break;
            }
            const uint32 offset = U32(p + 1), length = U32(p + 5);
            if (!SegmentRange(*seg, offset, length)) {
                PostNetError("ReadSegmentMemory: Invalid segment range");
                break;
            }
            if (length && mpNetEngine)
                mpNetEngine->Send(seg->mpData + offset, length);
            break;
        }
        case kReqWriteSegmentMemory: {
            QVDeviceCustomSegment* seg = segmentAt(p[0]);
            // A failing header takes none of the data: the bytes after it are read as requests.
            if (!seg) {
                PostNetError("WriteSegmentMemory: Invalid segment index");
                break;
            }
            const uint32 offset = U32(p + 1), length = U32(p + 5);
            if (!SegmentRange(*seg, offset, length)) {
                PostNetError("WriteSegmentMemory: Invalid segment range");
                break;
            }
            // Through a buffer: bytes cut short by a lost connection never reach the segment.
            std::vector<uint8> data(std::min<uint32>(length, 65536));
            // The data comes in pieces of at most 65536 bytes: 150000 bytes take 65536, 65536 and
            // 18928. Pieces that arrived whole stay in the segment if a later one fails. With
            // length 0 the buffer is empty and the loop is not entered.
            uint32 done = 0;
            while (done < length) {
                const uint32 n = std::min<uint32>(length - done, (uint32)data.size());
                if (!RecvNet(data.data(), n))
                    return false;
                memcpy(seg->mpData + offset + done, data.data(), n);
                done += n;
            }
            break;
        }
        case kReqCopySegmentMemory: {
            QVDeviceCustomSegment* dst = segmentAt(p[0]);
            QVDeviceCustomSegment* src = segmentAt(p[5]);
            if (!dst || !src) {
                PostNetError("CopySegmentMemory: Invalid segment index");
                break;
            }
            const uint32 dstOffset = U32(p + 1), srcOffset = U32(p + 6), length = U32(p + 10);
            if (!SegmentRange(*dst, dstOffset, length) || !SegmentRange(*src, srcOffset, length)) {
                PostNetError("CopySegmentMemory: Invalid segment ranges");
                break;
            }
            // Both ranges may lie in the same segment and overlap, which memmove allows and memcpy
            // does not.
            if (length)
                memmove(dst->mpData + dstOffset, src->mpData + srcOffset, length);
            break;
        }
        case kReqInterrupt: {
            const QVVMFunction* handler = mpEvents[kEvNetworkInterrupt];
            // Dropped while the network thread itself runs.
            if (!handler || mDomain.mpCurrentThread == &mNetworkThread || !mNetworkThread.mFrames.empty() ||
                mNetworkThread.mThreadVariables.size() <= kVarAux2)
                break;
            mNetworkThread.mThreadVariables[kVarAux1] = (sint32)U32(p);
            mNetworkThread.mThreadVariables[kVarAux2] = (sint32)U32(p + 4);
            mNetworkThread.mThreadVariables[kVarTimestamp] = (sint32)Tick32();
            mNetworkThread.RunVoid(*handler);
            break;
        }
        case kReqListSegments:
        case kReqListMemoryLayers: {
            // The answer is a count, then a length and the bytes of each name without a
            // terminator. A single segment called rom gives 01 00 00 00, 03 00 00 00 and three
            // letters, 11 bytes in all. Names are in list order, so their position is the index
            // that other requests use.
            std::vector<uint8> out(4);
            const auto add = [&](const char* name) {
                const uint32 n = name ? (uint32)strlen(name) : 0;
                const size_t at = out.size();
                out.resize(at + 4 + n);
                Put32(out.data() + at, n);
                if (n)
                    memcpy(out.data() + at + 4, name, n);
            };
            if (command == kReqListSegments) {
                Put32(out.data(), (uint32)mSegments.size());
                for (const QVDeviceCustomSegment* seg : mSegments)
                    add(seg->mpName);
            } else {
                Put32(out.data(), (uint32)mMemoryLayers.size());
                for (const QVDeviceCustomMemoryLayer* layer : mMemoryLayers)
                    add(layer->mpName);
            }
            if (mpNetEngine)
                mpNetEngine->Send(out.data(), (uint32)out.size());
            break;
        }
        case kReqSetProtocolLevel:
            if (p[0] < 2)
                PostNetError("SetProtocolLevel: Invalid protocol version");
            break;
        case kReqFillSegmentMemory: {
            QVDeviceCustomSegment* seg = segmentAt(p[0]);
            if (!seg) {
                PostNetError("FillSegmentMemory: Invalid segment index");
                break;
            }
            const uint32 offset = U32(p + 1), length = U32(p + 6);
            if (!SegmentRange(*seg, offset, length)) {
                PostNetError("FillSegmentMemory: Invalid segment range");
                break;
            }
            if (length)
                memset(seg->mpData + offset, p[5], length);
            break;
        }
        default: break;
    }
    return true;
}
