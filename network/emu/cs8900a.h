// The Ethernet controller of the Ethernet cartridge: its 16-byte I/O-mode register window on an
// 8-bit bus, the 4,096-byte PacketPage, a 4,096-byte queue of received frames and transmission
// onto the emulated segment, where the chip is one endpoint. No interrupts, DMA, EEPROM, memory
// mode or media behaviour; the receive filter takes broadcast frames and frames for the
// individual address. Each frame sent or received is logged on "CS8900AN" (on by default) with a
// protocol summary, and dumped on "CS8900AD"; register traffic goes to "CS8900AW"/"CS8900AR".
#pragma once

#include <base/types.h>
#include <core/logchannel.h>
#include <network/emu/ethernetsegment.h>

extern QVLogChannel g_QVLCCS8900AWrite;
extern QVLogChannel g_QVLCCS8900ARead;
extern QVLogChannel g_QVLCCS8900ANet;
extern QVLogChannel g_QVLCCS8900AData;

class QVCS8900AEmulator final : public IQVEthernetEndpoint {
public:
    static constexpr uint32 kPacketPageSize = 0x1000;
    static constexpr uint32 kReceiveQueueSize = 4096;
    static constexpr uint32 kReceiveAreaStart = 0x0400;  // RxStatus, RxLength, then the frame
    static constexpr uint32 kReceiveDataStart = 0x0404;
    static constexpr uint32 kTransmitAreaStart = 0x0A00;
    static constexpr uint32 kTransmitAreaSize = 0x0600;  // 1,536 bytes
    // The longest frame (addresses, EtherType and payload, no checksum) either way: a received
    // frame longer than a wire frame is dropped; a transmit length beyond the transmit area
    // would wrap in it and sends nothing.
    static constexpr uint32 kMaxReceiveFrame = 1518;
    static constexpr uint32 kMaxTransmitFrame = kTransmitAreaSize;

    enum class TransmitState : uint8 { kNone, kCommandWritten, kLengthWritten };

    QVCS8900AEmulator();
    ~QVCS8900AEmulator() = default;

    QVCS8900AEmulator(const QVCS8900AEmulator&) = delete;
    QVCS8900AEmulator& operator=(const QVCS8900AEmulator&) = delete;

    void Init(IQVEthernetSegment* segment, uint32 clockIndex);
    void Shutdown();

    // The PacketPage holds its reset values, the queue is empty; the attachment stays.
    void ColdReset();
    void WarmReset() {}

    // The register window; the low four bits of the address select the register.
    uint8 ReadByte(uint8 address);
    void WriteByte(uint8 address, uint8 value);
    // What ReadByte would return, without side effects or logging (the interrupt status
    // queue at offsets 8 and 9 reads 0).
    uint8 DebugReadByte(uint8 address) const;

    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override;

    // For tests and the debugger.
    uint8 PeekPacketPage(uint32 address) const { return mPacketPage[address & 0xFFF]; }
    uint32 GetQueuedBytes() const { return mReceiveQueued; }
    bool IsFrameLoaded() const { return mbFrameLoaded; }
    uint16 GetReceiveWordsRemaining() const { return mReceiveWordsRemaining; }
    uint16 GetPacketPagePointer() const { return mPacketPagePointer; }
    TransmitState GetTransmitState() const { return mTransmitState; }
    uint32 GetEndpointId() const { return mEndpointId; }

private:
    uint8 ReadPacketPage(uint32 address);
    void WritePacketPage(uint32 address, uint8 value);
    uint8 ReadReceivePort(bool highByte);
    void WriteTransmitPort(uint8 value);
    void StartTransmitFrame();
    void ReceiveNextFrame();
    void TransmitFrame();
    void WriteToReceiveBuffer(const void* data, uint32 length);
    void ReadFromReceiveBuffer(void* data, uint32 length);
    void UpdateTransmitBufferStatus();
    uint16 GetWord(uint32 address) const { return (uint16)(mPacketPage[address] | (mPacketPage[address + 1] << 8)); }
    void SetWord(uint32 address, uint16 value) {
        mPacketPage[address] = (uint8)value;
        mPacketPage[address + 1] = (uint8)(value >> 8);
    }
    void ClearRxEventBits();

    IQVEthernetSegment* mpSegment = nullptr;
    uint32 mEndpointId = 0;
    uint32 mClockIndex = 0;

    uint32 mReceiveReadOffset = 0;
    uint32 mReceiveWriteOffset = 0;
    uint32 mReceiveQueued = 0;
    bool mbFrameLoaded = false;
    uint16 mReceivePortPointer = kReceiveDataStart;
    uint16 mReceiveWordsRemaining = 0;

    uint16 mTransmitWritePointer = kTransmitAreaStart;
    uint16 mTransmitCount = 0;
    uint16 mTransmitLength = 0;
    TransmitState mTransmitState = TransmitState::kNone;

    uint16 mPacketPagePointer = 0;
    bool mbAutoIncrement = false;

    uint8 mPacketPage[kPacketPageSize];
    uint8 mReceiveQueue[kReceiveQueueSize];
};
