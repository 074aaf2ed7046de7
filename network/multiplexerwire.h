// The messages the multiplexer instances exchange over TCP, and the frame checksums the
// computers use on the cartridge. A message starts with its type byte; its length follows from
// the type and, for the variable ones, from a byte inside it.
//
// Client to host: $A0 remote command (1 request counter, 2 ID bit, 3-15 the 13-byte command
// block, then the n data bytes when the block's status has bit 7 set; n = the byte count's low
// byte, 0 meaning 256) and $A1 remote cancel (the type byte only).
// Host to client: $A0 reply (counter, two result bytes), $A1 reply with data (counter, two result
// bytes, n, n bytes), $A2 timeout (counter), $A3 resume and $A4 pause (the type byte only).
//
// The readers receive straight into their buffers: GetReceiveSpace never reaches past the end
// (272 bytes on the host side, 261 on the client side), and a message that cannot be valid is
// reported as soon as its deciding byte arrives so that its connection can be dropped.
#pragma once

#include <base/types.h>

namespace qvmultiplexer {

enum : uint8 {
    kMsgRemoteCommand = 0xA0,
    kMsgRemoteCancel = 0xA1,
    kMsgReply = 0xA0,
    kMsgReplyWithData = 0xA1,
    kMsgReplyTimeout = 0xA2,
    kMsgResume = 0xA3,
    kMsgPause = 0xA4,
};

// Offsets inside the 13-byte command block.
enum : uint32 {
    kBlockDevice = 0,
    kBlockUnit = 1,
    kBlockCommand = 2,
    kBlockStatus = 3,
    kBlockBufferLo = 4,
    kBlockBufferHi = 5,
    kBlockTimeout = 6,
    kBlockCountLo = 8,
    kBlockCountHi = 9,
    kBlockAuxLo = 10,
    kBlockAuxHi = 11,
    kBlockSize = 13,
};

constexpr uint32 kCommandHeaderSize = 16;
constexpr uint32 kHostBufferSize = kCommandHeaderSize + 256;  // 272
constexpr uint32 kClientBufferSize = 5 + 256;                 // 261

// A length byte: 0 means 256.
constexpr uint32 DataLength(uint8 lengthByte) {
    return lengthByte ? lengthByte : 256;
}

// $55 plus the sum of the bytes, modulo 256.
uint8 ComputeDataFrameChecksum(const uint8* data, uint32 length);
// a + b + $80, modulo 256.
constexpr uint8 ComputeReplyChecksum(uint8 a, uint8 b) {
    return (uint8)(a + b + 0x80);
}

// The message builders return the message length. A remote command carries data when the
// block's status has bit 7 set; data then holds the block's n bytes.
uint32 BuildRemoteCommand(uint8 (&out)[kHostBufferSize], uint8 counter, uint8 idBit, const uint8 (&block)[kBlockSize],
                          const uint8* data);
uint32 BuildReply(uint8 (&out)[kClientBufferSize], uint8 counter, uint8 result0, uint8 result1);
// length is 1-256 (0 is returned, nothing built, for any other).
uint32 BuildReplyWithData(uint8 (&out)[kClientBufferSize], uint8 counter, uint8 result0, uint8 result1,
                          const uint8* data, uint32 length);
uint32 BuildReplyTimeout(uint8 (&out)[kClientBufferSize], uint8 counter);

enum class HostEvent : uint8 {
    None,
    Cancel,
    Command,
    BadType,  // an unknown type byte: drop the client
    BadID,    // an ID byte with other than one bit set: drop the client
};

// What a host reads from one client connection.
class HostReader {
public:
    // Where the next bytes go and how many are wanted; 0 once a message is complete or bad,
    // until Restart.
    uint8* GetReceiveSpace(uint32& length);
    // n bytes were written into the space.
    HostEvent OnReceived(uint32 n);
    void Restart();

    const uint8* GetMessage() const { return mBuffer; }
    uint32 GetLength() const { return mCount; }
    uint8 GetType() const { return mBuffer[0]; }
    uint8 GetRequestCounter() const { return mBuffer[1]; }
    uint8 GetIDBit() const { return mBuffer[2]; }
    const uint8* GetBlock() const { return mBuffer + 3; }
    const uint8* GetData() const { return mBuffer + kCommandHeaderSize; }

private:
    uint8 mBuffer[kHostBufferSize] = {};
    uint32 mCount = 0;
    uint32 mExpected = 1;
    bool mbDone = false;
};

enum class ClientEvent : uint8 {
    None,
    Reply,
    ReplyWithData,
    ReplyTimeout,
    Resume,
    Pause,
    BadType,
};

// What a client reads from its host connection. A reply stays in the buffer, and nothing more
// is read, until Restart.
class ClientReader {
public:
    uint8* GetReceiveSpace(uint32& length);
    ClientEvent OnReceived(uint32 n);
    void Restart();

    bool IsHolding() const { return mbDone; }
    uint8 GetType() const { return mBuffer[0]; }
    uint8 GetRequestCounter() const { return mBuffer[1]; }
    uint8 GetResult0() const { return mBuffer[2]; }
    uint8 GetResult1() const { return mBuffer[3]; }
    uint32 GetDataLength() const { return DataLength(mBuffer[4]); }
    const uint8* GetData() const { return mBuffer + 5; }
    const uint8* GetMessage() const { return mBuffer; }
    uint32 GetLength() const { return mCount; }

private:
    uint8 mBuffer[kClientBufferSize] = {};
    uint32 mCount = 0;
    uint32 mExpected = 1;
    bool mbDone = false;
};

}  // namespace qvmultiplexer
