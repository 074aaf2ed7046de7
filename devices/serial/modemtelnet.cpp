#include <devices/serial/modemtelnet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

enum : uint8 {
    kSE = 240,
    kSB = 250,
    kWILL = 251,
    kWONT = 252,
    kDO = 253,
    kDONT = 254,
    kIAC = 255,
};

enum : uint8 {
    kOptBinary = 0,
    kOptEcho = 1,
    kOptSGA = 3,
    kOptTerminalType = 24,
    kOptLinemode = 34,
};

}  // namespace

const char* QVModemTelnetCodec::OptionName(uint32 option) {
    switch (option) {
        case 0: return "TRANSMIT-BINARY";
        case 1: return "ECHO";
        case 3: return "SUPPRESS-GO-AHEAD";
        case 5: return "STATUS";
        case 6: return "TIMING-MARK";
        case 24: return "TERMINAL-TYPE";
        case 31: return "NAWS";
        case 32: return "TERMINAL-SPEED";
        case 33: return "TOGGLE-FLOW-CONTROL";
        case 34: return "LINEMODE";
        case 35: return "X-DISPLAY-LOCATION";
        case 36: return "ENVIRON";
        case 37: return "AUTHENTICATION";
        case 38: return "ENCRYPT";
        case 39: return "NEW-ENVIRON";
        default: return "?";
    }
}

void QVModemTelnetCodec::SetConfig(bool telnet, bool lfConversion, const char* terminalType) {
    mbTelnet = telnet;
    mbLFConversion = telnet && lfConversion;
    mTerminalType = terminalType ? terminalType : "";
    for (char& c : mTerminalType)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
}

void QVModemTelnetCodec::Reset(bool answerMode) {
    mbAnswerMode = answerMode;
    mState = State::kData;
    mSubState = SubState::kNone;
    mbAwaitingEchoAnswer = false;
    mbAwaitingSGAAnswer = false;
    mbReceiveCRSeen = false;
    mbTransmitCRSeen = false;
    mbATASCIISeen = false;
    mbTerminalTypeSent = false;
    mbRemoteBinary = false;
    mbLocalBinary = false;
    mPendingBinaryRequests = 0;
    memset(mOptionsSent, 0, sizeof mOptionsSent);
    mReplyQueue.clear();
    mReplyOffset = 0;
    mLog.clear();
}

void QVModemTelnetCodec::BeginConnection() {
    mbReceiveCRSeen = false;
    mbATASCIISeen = false;
    memset(mOptionsSent, 0, sizeof mOptionsSent);
}

void QVModemTelnetCodec::QueueOpening() {
    static constexpr uint8 kOpening[] = {kIAC, kWILL, kOptEcho, kIAC, kDO, kOptSGA, kIAC, kDO, kOptLinemode};
    Queue(kOpening, sizeof kOpening);
    mbAwaitingEchoAnswer = true;
    mbAwaitingSGAAnswer = true;
}

uint32 QVModemTelnetCodec::Decode(uint8* buf, uint32 n) {
    if (!mbTelnet)
        return n;
    uint32 kept = 0;
    for (uint32 i = 0; i < n; ++i) {
        const uint8 c = buf[i];
        bool data = false;
        switch (mState) {
            case State::kData:
                if (c == kIAC)
                    mState = State::kIAC;
                else
                    data = true;
                break;
            case State::kIAC:
                mState = State::kData;
                switch (c) {
                    case kSE: mSubState = SubState::kNone; break;
                    case kSB: mSubState = SubState::kOption; break;
                    case kWILL: mState = State::kWILL; break;
                    case kWONT: mState = State::kWONT; break;
                    case kDO: mState = State::kDO; break;
                    case kDONT: mState = State::kDONT; break;
                    case kIAC: data = true; break;
                    default: break;  // NOP, GA and the other commands
                }
                break;
            default:
                OnOption(mState, c);
                mState = State::kData;
                break;
        }
        if (!data)
            continue;

        if (mSubState != SubState::kNone) {
            if (mSubState == SubState::kOption) {
                mSubState = c == kOptTerminalType ? SubState::kTerminalType : SubState::kSkip;
            } else if (mSubState == SubState::kTerminalType) {
                if (c == 1 && !mbAnswerMode) {
                    if (mbLogging)
                        mLog += "Received TERMINAL-TYPE SEND\n";
                    const std::string& name =
                        mTerminalType.empty() || mbTerminalTypeSent ? std::string("UNKNOWN") : mTerminalType;
                    mbTerminalTypeSent = true;
                    static constexpr uint8 kHead[] = {kIAC, kSB, kOptTerminalType, 0};
                    static constexpr uint8 kTail[] = {kIAC, kSE};
                    Queue(kHead, sizeof kHead);
                    Queue((const uint8*)name.data(), name.size());
                    Queue(kTail, sizeof kTail);
                }
                mSubState = SubState::kSkip;
            }
            continue;
        }

        bool pass = true;
        if (mbLFConversion && !mbATASCIISeen) {
            if (c == 13) {
                mbReceiveCRSeen = true;
            } else if (c == 0x9B) {
                mbATASCIISeen = true;
                mbReceiveCRSeen = false;
            } else {
                if (mbReceiveCRSeen && (c == 10 || (c == 0 && !mbRemoteBinary)))
                    pass = false;
                mbReceiveCRSeen = false;
            }
        } else if (!mbRemoteBinary) {
            if (c == 13) {
                mbReceiveCRSeen = true;
            } else {
                if (mbReceiveCRSeen && c == 0)
                    pass = false;
                mbReceiveCRSeen = false;
            }
        }
        if (pass)
            buf[kept++] = c;
    }
    return kept;
}

uint32 QVModemTelnetCodec::Encode(const uint8* src, uint32 len, uint8* dst, uint32& dstLen, uint32 dstCap) {
    uint32 taken = 0;
    for (; taken < len; ++taken) {
        const uint8 c = src[taken];
        uint8 out[2] = {c, c};
        uint32 n = 1;
        bool crSeen = false;
        if (!mbTelnet) {
        } else if (mbLFConversion && !mbATASCIISeen) {
            if (c == 13) {
                out[1] = 10;
                n = 2;
                crSeen = true;
            } else if (c == 10 && mbTransmitCRSeen) {
                n = 0;  // the computer's own LF after CR: the CR already went out as CR LF
            } else if (c == kIAC) {
                n = 2;
            }
        } else if (c == 13 && !mbLocalBinary) {
            out[1] = 0;
            n = 2;
        } else if (c == kIAC) {
            n = 2;
        }
        if (dstCap - dstLen < n)
            break;
        memcpy(dst + dstLen, out, n);
        dstLen += n;
        mbTransmitCRSeen = crSeen;
    }
    return taken;
}

uint32 QVModemTelnetCodec::TakeReplies(uint8* dst, uint32 max) {
    const uint32 n = (uint32)std::min<size_t>(max, PendingReplies());
    if (!n)
        return 0;
    memcpy(dst, mReplyQueue.data() + mReplyOffset, n);
    mReplyOffset += n;
    if (mReplyOffset >= mReplyQueue.size()) {
        mReplyQueue.clear();
        mReplyOffset = 0;
    }
    return n;
}

bool QVModemTelnetCodec::TakeLog(std::string& log) {
    if (mLog.empty())
        return false;
    AppendCapped(log, mLog);
    mLog.clear();
    return true;
}

void QVModemTelnetCodec::AppendCapped(std::string& log, const std::string& text) {
    log += text;
    if (log.size() <= kLogCap)
        return;
    // Keep the newest text, from a line start, behind the marker.
    const size_t marker = strlen(kLogDroppedMarker);
    size_t cut = log.size() - kLogCap + marker;
    const size_t eol = log.find('\n', cut - 1);
    if (eol != std::string::npos && eol + 1 < log.size() && eol + 1 - cut < 256)
        cut = eol + 1;
    log.replace(0, cut, kLogDroppedMarker);
}

void QVModemTelnetCodec::OnOption(State state, uint8 option) {
    const char* name = OptionName(option);
    switch (state) {
        case State::kDO:
            LogF("Received DO %u (%s)\n", option, name);
            switch (option) {
                case kOptBinary:
                    if (mbLFConversion) {
                        SendWont(option);
                    } else {
                        SendWill(option);
                        if (!mbLocalBinary) {
                            mbLocalBinary = true;
                            mbTransmitCRSeen = false;
                            if (!mbRemoteBinary) {
                                SendDo(kOptBinary);
                                ++mPendingBinaryRequests;
                            }
                        }
                    }
                    break;
                case kOptEcho:
                    if (mbAwaitingEchoAnswer)
                        mbAwaitingEchoAnswer = false;
                    else if (mbAnswerMode)
                        SendWill(option);
                    else
                        SendWont(option);
                    break;
                case kOptSGA: SendWill(option); break;
                case kOptTerminalType:
                    if (mbAnswerMode || mTerminalType.empty())
                        SendWont(option);
                    else
                        SendWill(option);
                    break;
                default: SendWont(option); break;
            }
            break;
        case State::kDONT:
            LogF("Received DONT %u (%s)\n", option, name);
            SendWont(option);
            if (option == kOptBinary) {
                mbLocalBinary = false;
                if (mbRemoteBinary) {
                    SendDont(kOptBinary);
                    ++mPendingBinaryRequests;
                }
            }
            break;
        case State::kWILL:
            LogF("Received WILL %u (%s)\n", option, name);
            switch (option) {
                case kOptBinary:
                    if (mPendingBinaryRequests > 0) {
                        --mPendingBinaryRequests;
                        mbRemoteBinary = true;
                        mbReceiveCRSeen = false;
                    }
                    break;
                case kOptEcho:
                    if (mbAnswerMode)
                        SendDont(option);
                    break;
                case kOptSGA:
                    if (mbAwaitingSGAAnswer)
                        mbAwaitingSGAAnswer = false;
                    else
                        SendDo(option);
                    break;
                case kOptLinemode:
                    if (mbAnswerMode) {
                        static constexpr uint8 kMode[] = {kIAC, kSB, kOptLinemode, 1, 0, kIAC, kSE};
                        Queue(kMode, sizeof kMode);
                    }
                    SendDont(option);
                    break;
                default: SendDont(option); break;
            }
            break;
        case State::kWONT:
            LogF("Received WONT %u (%s)\n", option, name);
            if (option == kOptBinary && mbAnswerMode && mPendingBinaryRequests > 0) {
                --mPendingBinaryRequests;
                mbRemoteBinary = false;
            }
            break;
        default: break;
    }
}

bool QVModemTelnetCodec::MarkSent(uint8 option) {
    uint64& bits = mOptionsSent[option >> 6];
    const uint64 bit = (uint64)1 << (option & 63);
    if (bits & bit)
        return false;
    bits |= bit;
    return true;
}

void QVModemTelnetCodec::SendDo(uint8 option) {
    if (!MarkSent(option))
        return;
    LogF("Sending  DO %u (%s)\n", option, OptionName(option));
    SendCommand(kDO, option);
}

void QVModemTelnetCodec::SendDont(uint8 option) {
    if (!MarkSent(option))
        return;
    LogF("Sending  DONT %u (%s)\n", option, OptionName(option));
    SendCommand(kDONT, option);
}

void QVModemTelnetCodec::SendWill(uint8 option) {
    LogF("Sending  WILL %u (%s)\n", option, OptionName(option));
    SendCommand(kWILL, option);
}

void QVModemTelnetCodec::SendWont(uint8 option) {
    LogF("Sending  WONT %u (%s)\n", option, OptionName(option));
    SendCommand(kWONT, option);
}

void QVModemTelnetCodec::SendCommand(uint8 command, uint8 option) {
    const uint8 bytes[3] = {kIAC, command, option};
    Queue(bytes, 3);
}

void QVModemTelnetCodec::LogF(const char* format, ...) {
    if (!mbLogging)
        return;
    char buf[128];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    mLog += buf;
}
