/*
 * Builds the multiplexer's messages in the caller's buffers and puts them together again from a
 * TCP stream that may split them anywhere. A caller asks a reader's GetReceiveSpace for a place
 * and a length, receives at most that much and reports the count to OnReceived. mExpected grows
 * only once the byte that decides the length is in, so no byte of the following message is taken
 * early. After a complete or bad message a reader takes nothing until Restart, except that the
 * client's resume and pause restart it by themselves.
 */
#include <network/multiplexerwire.h>

#include <cstring>

namespace qvmultiplexer {

uint8 ComputeDataFrameChecksum(const uint8* data, uint32 length) {
    uint32 sum = 0x55;
    for (uint32 i = 0; i < length; ++i)
        sum += data[i];
    return (uint8)sum;
}

uint32 BuildRemoteCommand(uint8 (&out)[kHostBufferSize], uint8 counter, uint8 idBit, const uint8 (&block)[kBlockSize],
                          const uint8* data) {
    out[0] = kMsgRemoteCommand;
    out[1] = counter;
    out[2] = idBit;
    memcpy(out + 3, block, kBlockSize);
    // Without bit 7 the message ends at the header and data is not touched, so it may be null
    // then.
    if (!(block[kBlockStatus] & 0x80))
        return kCommandHeaderSize;
    const uint32 n = DataLength(block[kBlockCountLo]);
    memcpy(out + kCommandHeaderSize, data, n);
    return kCommandHeaderSize + n;
}

uint32 BuildReply(uint8 (&out)[kClientBufferSize], uint8 counter, uint8 result0, uint8 result1) {
    out[0] = kMsgReply;
    out[1] = counter;
    out[2] = result0;
    out[3] = result1;
    return 4;
}

uint32 BuildReplyWithData(uint8 (&out)[kClientBufferSize], uint8 counter, uint8 result0, uint8 result1,
                          const uint8* data, uint32 length) {
    if (length < 1 || length > 256)
        return 0;
    out[0] = kMsgReplyWithData;
    out[1] = counter;
    out[2] = result0;
    out[3] = result1;
    // A length of 256 wraps to 0 here, which DataLength turns back into 256 on the other side.
    out[4] = (uint8)length;
    memcpy(out + 5, data, length);
    return 5 + length;
}

uint32 BuildReplyTimeout(uint8 (&out)[kClientBufferSize], uint8 counter) {
    out[0] = kMsgReplyTimeout;
    out[1] = counter;
    return 2;
}

uint8* HostReader::GetReceiveSpace(uint32& length) {
    length = mbDone ? 0 : mExpected - mCount;
    return mBuffer + mCount;
}

HostEvent HostReader::OnReceived(uint32 n) {
    // mCount never exceeds mExpected, so the subtraction cannot wrap. A count larger than the
    // space offered is ignored whole.
    if (mbDone || n > mExpected - mCount)
        return HostEvent::None;
    mCount += n;
    if (mCount < mExpected)
        return HostEvent::None;

    if (mCount == 1) {
        if (mBuffer[0] == kMsgRemoteCancel) {
            mbDone = true;
            return HostEvent::Cancel;
        }
        if (mBuffer[0] != kMsgRemoteCommand) {
            mbDone = true;
            return HostEvent::BadType;
        }
        mExpected = kCommandHeaderSize;
        return HostEvent::None;
    }

    if (mCount == kCommandHeaderSize) {
        const uint8 id = mBuffer[2];
        // Clearing the lowest set bit must leave nothing: $04 & $03 is 0 and passes, $06 & $05 is
        // $04 and fails.
        if (!id || (id & (id - 1))) {
            mbDone = true;
            return HostEvent::BadID;
        }
        if (mBuffer[3 + kBlockStatus] & 0x80) {
            // At least one data byte follows, so mExpected moves past 16 and this step cannot run
            // twice for a message. A count byte of $80 gives 144, and 0 gives 272, the whole
            // buffer.
            mExpected = kCommandHeaderSize + DataLength(mBuffer[3 + kBlockCountLo]);
            return HostEvent::None;
        }
    }
    mbDone = true;
    return HostEvent::Command;
}

void HostReader::Restart() {
    mCount = 0;
    mExpected = 1;
    mbDone = false;
}

uint8* ClientReader::GetReceiveSpace(uint32& length) {
    length = mbDone ? 0 : mExpected - mCount;
    return mBuffer + mCount;
}

ClientEvent ClientReader::OnReceived(uint32 n) {
    if (mbDone || n > mExpected - mCount)
        return ClientEvent::None;
    mCount += n;
    if (mCount < mExpected)
        return ClientEvent::None;

    if (mCount == 1) {
        switch (mBuffer[0]) {
            case kMsgReply:
                mExpected = 4;
                return ClientEvent::None;
            case kMsgReplyWithData:
                mExpected = 5;
                return ClientEvent::None;
            case kMsgReplyTimeout:
                mExpected = 2;
                return ClientEvent::None;
            case kMsgResume:
                // One byte is the whole message, so the reader is made ready at once and the
                // caller need not call Restart.
                Restart();
                return ClientEvent::Resume;
            case kMsgPause:
                Restart();
                return ClientEvent::Pause;
            default:
                mbDone = true;
                return ClientEvent::BadType;
        }
    }

    // The fifth byte is the length. As it stands for 1 to 256, mCount is beyond 5 when the data is
    // complete and control falls through to the end.
    if (mBuffer[0] == kMsgReplyWithData && mCount == 5) {
        mExpected = 5 + DataLength(mBuffer[4]);
        return ClientEvent::None;
    }
    mbDone = true;
    switch (mBuffer[0]) {
        case kMsgReply:
            return ClientEvent::Reply;
        case kMsgReplyWithData:
            return ClientEvent::ReplyWithData;
        default:
            return ClientEvent::ReplyTimeout;
    }
}

void ClientReader::Restart() {
    mCount = 0;
    mExpected = 1;
    mbDone = false;
}

}  // namespace qvmultiplexer
