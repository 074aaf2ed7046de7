// The telnet side of the modems' TCP driver, apart from any socket: it strips and answers
// option negotiation in received blocks, escapes and converts line ends in sent bytes, and
// gathers its replies and negotiation log for the driver to send and hand on. One codec per
// connection, used by one thread at a time.
#pragma once

#include <base/types.h>
#include <string>
#include <vector>

class QVModemTelnetCodec {
public:
    // Past this many unsent reply bytes the driver stops reading from its peer; the log keeps
    // at most this much text, dropping the oldest behind a marker.
    static constexpr size_t kReplyQueueCap = 65536;
    static constexpr size_t kLogCap = 65536;
    static constexpr const char* kLogDroppedMarker = "[earlier log text dropped]\n";

    // telnet off: bytes pass unchanged both ways. The terminal type is sent in capitals.
    void SetConfig(bool telnet, bool lfConversion, const char* terminalType);
    bool IsTelnetEnabled() const { return mbTelnet; }

    // A new call: answering or dialling, with the parser, binary modes and replies cleared.
    void Reset(bool answerMode);
    // Connected: the line-end and option memories start afresh.
    void BeginConnection();
    // Answering: the driver's own offer (WILL ECHO, DO SUPPRESS-GO-AHEAD, DO LINEMODE).
    void QueueOpening();

    // Parses a received block in place; returns how many data bytes remain at its front.
    uint32 Decode(uint8* buf, uint32 n);

    // Encodes src into dst (dstLen bytes used of dstCap), taking a byte only when all it turns
    // into fits; returns the bytes of src taken.
    uint32 Encode(const uint8* src, uint32 len, uint8* dst, uint32& dstLen, uint32 dstCap);

    // Replies not yet sent.
    size_t PendingReplies() const { return mReplyQueue.size() - mReplyOffset; }
    bool ReplyQueueFull() const { return PendingReplies() > kReplyQueueCap; }
    // Moves up to max reply bytes into dst; returns how many.
    uint32 TakeReplies(uint8* dst, uint32 max);

    void SetLogging(bool enabled) { mbLogging = enabled; }
    // Appends the log text built since the last call to log, applying the cap; true when any.
    bool TakeLog(std::string& log);
    static void AppendCapped(std::string& log, const std::string& text);

    static const char* OptionName(uint32 option);

private:
    enum class State : uint8 { kData, kIAC, kDO, kDONT, kWILL, kWONT };
    enum class SubState : uint8 { kNone, kOption, kSkip, kTerminalType };

    void OnOption(State state, uint8 option);
    void SendDo(uint8 option);
    void SendDont(uint8 option);
    void SendWill(uint8 option);
    void SendWont(uint8 option);
    void SendCommand(uint8 command, uint8 option);
    bool MarkSent(uint8 option);
    void Queue(const uint8* data, size_t n) { mReplyQueue.insert(mReplyQueue.end(), data, data + n); }
    void LogF(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool mbTelnet = true;
    bool mbLFConversion = true;
    std::string mTerminalType;
    bool mbLogging = false;
    std::string mLog;

    State mState = State::kData;
    SubState mSubState = SubState::kNone;
    bool mbAnswerMode = false;
    bool mbAwaitingEchoAnswer = false;
    bool mbAwaitingSGAAnswer = false;
    bool mbReceiveCRSeen = false;
    bool mbTransmitCRSeen = false;
    bool mbATASCIISeen = false;  // a $9B arrived: line ends are no longer converted
    bool mbTerminalTypeSent = false;
    bool mbRemoteBinary = false;
    bool mbLocalBinary = false;
    sint32 mPendingBinaryRequests = 0;
    uint64 mOptionsSent[4] = {};  // DO or DONT already sent, per option
    std::vector<uint8> mReplyQueue;
    size_t mReplyOffset = 0;
};
