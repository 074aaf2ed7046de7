// libFuzzer target for the Ethernet cartridge's CS8900A: random register accesses through its
// 16-byte window interleaved with random frames from another station on the segment, the
// segment's scan-line clock advancing between them, and datagrams offered to the VXLAN tunnel's
// acceptance check, whose accepted frames go onto the segment as the tunnel puts them there.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over the chip, the segment, its clock and the tunnel's codec) into build-fuzz/cs8900a_fuzz.
// Run:
//   build-fuzz/cs8900a_fuzz -max_total_time=600 -max_len=8192 build-fuzz/cs8900a_corpus
//
// Input: records of an opcode byte and its operands, until the input runs out:
//   0 write: offset (low four bits), value
//   1 read: offset
//   2 debug read: offset (no side effect may show)
//   3 frame: destination selector (0 broadcast, 1 the chip's address, else another), 16-bit
//     length (little-endian), then that many bytes from the EtherType on
//   4 advance the clock by the operand times 64 scan lines
//   5 datagram: 16-bit length, then that many bytes, offered to the tunnel's decoder
//   6 cold reset
//   7 transmit: a 16-bit TxLength, then the operand-many bytes through the transmit port
// The receive queue never holds more than its 4,096 bytes, the receive port never hands out
// more words than the loaded frame has, and every frame the chip sends fits its transmit area.
#include <core/scheduler.h>
#include <network/emu/cs8900a.h>
#include <network/emu/ethernetsegment.h>
#include <network/emu/ethernetsimclock.h>
#include <network/emu/vxlantunnel.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

constexpr QVEthernetAddr kChipMac{{0x02, 0x00, 0x00, 0xC8, 0x00, 0x64}};
constexpr QVEthernetAddr kOtherMac{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};

class Peer final : public IQVEthernetEndpoint {
public:
    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType, const void*) override {
        // From the chip (the only other sender): whole frames of the transmit area at most.
        Check(packet.mLength + 12 <= QVCS8900AEmulator::kMaxTransmitFrame);
        Check(packet.mLength == 0 || packet.mpData != nullptr);
        volatile uint8 sink = 0;
        for (uint32 i = 0; i < packet.mLength; ++i)
            sink = sink + packet.mpData[i];
        ++mFrames;
    }
    uint32 mFrames = 0;
};

struct Reader {
    const uint8* mpData;
    size_t mSize;
    size_t mPos = 0;

    bool Empty() const { return mPos >= mSize; }
    uint8 Byte() { return mPos < mSize ? mpData[mPos++] : 0; }
    uint16 Word() {
        const uint8 lo = Byte();
        return (uint16)(lo | (Byte() << 8));
    }
    // Up to n bytes; fewer at the end of the input.
    const uint8* Bytes(uint32& n) {
        const size_t left = mPos < mSize ? mSize - mPos : 0;
        if (n > left)
            n = (uint32)left;
        const uint8* p = mpData + mPos;
        mPos += n;
        return p;
    }
};

void Advance(QVScheduler& s, uint32 ticks) {
    for (uint32 i = 0; i < ticks; ++i) {
        if (++s.mCountdown == 0)
            s.ProcessNextEvent();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* data, size_t size) {
    g_QVLCCS8900ANet.mbEnabled = (size & 1) != 0;  // the log lines' builders too, half the time
    g_QVLCCS8900AData.mbEnabled = (size & 2) != 0;

    QVScheduler scheduler;
    QVEthernetSimClock clock;
    clock.Init(&scheduler);
    {
        QVEthernetBus bus;
        const uint32 clockIndex = bus.AddClock(&clock);
        QVCS8900AEmulator chip;
        chip.Init(&bus, clockIndex);
        Peer peer;
        const uint32 peerId = bus.AddEndpoint(&peer);
        // The chip's own address, so that directed frames get in.
        for (uint32 i = 0; i < 6; ++i) {
            chip.WriteByte(10, (uint8)(0x58 + i));
            chip.WriteByte(11, 0x01);
            chip.WriteByte(12, kChipMac.mAddr[i]);
        }

        std::vector<uint8> frame;
        Reader in{data, size};
        while (!in.Empty()) {
            switch (in.Byte() & 7) {
                case 0: {
                    const uint8 offset = in.Byte();
                    chip.WriteByte(offset, in.Byte());
                    break;
                }
                case 1:
                    chip.ReadByte(in.Byte());
                    break;
                case 2: {
                    const uint8 offset = in.Byte();
                    const uint8 a = chip.DebugReadByte(offset);
                    const uint32 queued = chip.GetQueuedBytes();
                    const uint16 words = chip.GetReceiveWordsRemaining();
                    Check(chip.DebugReadByte(offset) == a);
                    Check(chip.GetQueuedBytes() == queued && chip.GetReceiveWordsRemaining() == words);
                    break;
                }
                case 3: {
                    const uint8 selector = in.Byte();
                    uint32 n = in.Word() & 0x0FFF;
                    const uint8* bytes = in.Bytes(n);
                    QVEthernetPacket p;
                    p.mClockIndex = clockIndex;
                    p.mTimestamp = (uint32)(selector >> 2);  // 0-63 ms
                    p.mSrcAddr = kOtherMac;
                    p.mDstAddr = (selector & 3) == 0   ? QVEthernetAddr::Broadcast()
                                 : (selector & 3) == 1 ? kChipMac
                                                       : kOtherMac;
                    p.mpData = bytes;
                    p.mLength = n;
                    bus.TransmitFrame(peerId, p);
                    break;
                }
                case 4:
                    Advance(scheduler, (uint32)in.Byte() * 64);
                    break;
                case 5: {
                    uint32 n = in.Word() & 0x07FF;
                    const uint8* bytes = in.Bytes(n);
                    frame.assign(bytes, bytes + n);
                    QVEthernetPacket p;
                    if (QVVxlanDecodeDatagram(frame.data(), (uint32)frame.size(), p)) {
                        Check(p.mLength + kQVVxlanOverhead == frame.size());
                        Check(frame.size() >= kQVVxlanMinDatagram && frame.size() <= kQVVxlanMaxDatagram);
                        p.mClockIndex = clockIndex;
                        p.mTimestamp = kQVEthernetSendDelayMs;
                        bus.TransmitFrame(peerId, p);
                    }
                    break;
                }
                case 6:
                    chip.ColdReset();
                    break;
                case 7: {
                    const uint16 length = in.Word();
                    uint32 n = in.Byte();
                    const uint8* bytes = in.Bytes(n);
                    chip.WriteByte(4, 0xC0);
                    chip.WriteByte(5, 0x00);
                    chip.WriteByte(6, (uint8)length);
                    chip.WriteByte(7, (uint8)(length >> 8));
                    for (uint32 i = 0; i < n; ++i)
                        chip.WriteByte((uint8)(i & 3), bytes[i]);
                    break;
                }
            }
            Check(chip.GetQueuedBytes() <= QVCS8900AEmulator::kReceiveQueueSize);
            // A loaded frame is at most a wire frame with its header words.
            Check(chip.GetReceiveWordsRemaining() <= (QVCS8900AEmulator::kMaxReceiveFrame + 5) / 2);
            // With no frame loaded nothing waits behind it and the port is empty.
            Check(chip.IsFrameLoaded() || (chip.GetReceiveWordsRemaining() == 0 && chip.GetQueuedBytes() == 0));
        }
        Advance(scheduler, 4000);
        chip.Shutdown();
        bus.ClearPendingFrames();
        Check(clock.GetPendingEventCount() == 0);
    }
    clock.Shutdown();
    return 0;
}
