/*
 * Reads a text log of executed 6502 instructions and rebuilds a trace from it. LineReader cuts the
 * stream into lines; ImportLine matches each against two fixed layouts, skips those that fit
 * neither and turns the rest into history entries. Entries gather in a buffer that Flush hands to
 * the CPU trace processor, while TrackSerial derives serial bus events from the same entries. The
 * clock is chosen once, at the first flush, from the frames seen by then, so earlier serial events
 * wait until Start has made their channels. Finish flushes the rest and adds the frame line and
 * the serial group.
 */
#include <trace/tracelogimport.h>

#include <base/file.h>
#include <cpu/cpuhistory.h>
#include <trace/cputracer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tracelogimport {

// ---- character classes and line patterns -------------------------------------------------------

enum : uint8 {
    // Bits, so that one character can belong to several classes: "7" is a digit, a hex digit and
    // printable, and also fits both classes that allow a space.
    kClassDigit = 0x01,
    kClassUpper = 0x02,
    kClassDigitOrSpace = 0x04,
    kClassSpace = 0x08,
    kClassHex = 0x10,
    kClassHexOrSpace = 0x20,
    kClassPrintable = 0x40,
};

// Bytes outside the range from space to "~" get no class at all, so tabs, control characters and
// bytes from 0x80 up fail at a class position.
constexpr std::array<uint8, 256> MakeClassifier() {
    std::array<uint8, 256> t{};
    for (int c = 0; c < 256; ++c) {
        uint8 v = 0;
        const bool digit = c >= '0' && c <= '9';
        const bool hex = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (digit)
            v |= kClassDigit | kClassDigitOrSpace;
        if (c >= 'A' && c <= 'Z')
            v |= kClassUpper;
        if (c == ' ')
            v |= kClassSpace | kClassDigitOrSpace | kClassHexOrSpace;
        if (hex)
            v |= kClassHex | kClassHexOrSpace;
        if (c >= ' ' && c <= '~')
            v |= kClassPrintable;
        t[(size_t)c] = v;
    }
    return t;
}

constexpr std::array<uint8, 256> kClassifier = MakeClassifier();

// Indexed by a character's low 5 bits: "0"-"9", "A"-"F" and "a"-"f" give their values, a space 0.
constexpr uint8 kHexLookup[32] = {0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 1,  2,  3,  4,  5,  6,  7, 8, 9, 0, 0, 0, 0, 0, 0};

// A pattern position is a class (by its symbol) or the character itself.
constexpr uint8 ClassOf(char symbol) {
    switch (symbol) {
        case '#': return kClassDigit;
        case '@': return kClassUpper;
        case '_': return kClassDigitOrSpace;
        case '%': return kClassHex;
        case '?': return kClassHexOrSpace;
        case '.': return kClassPrintable;
        default: return 0;
    }
}

// Registers with the opcode bytes, recognised by the "=" in column 9.
constexpr char kPatternA85[] = "__# __# A=%% X=%% Y=%% S=%% P=..*..... PC=%%%%: %% ?? ??";
// A disassembly with the registers.
constexpr char kPatternA8WP[] = "__# __# %%%% @@@ ..................; .cyc ; A=%% S=%% X=%% Y=%% P=..*.....";
constexpr uint32 kLengthA = sizeof(kPatternA85) - 1;
constexpr uint32 kLengthB = sizeof(kPatternA8WP) - 1;
// ImportLine and ParseOperand read by column number, so a change to a pattern must move their
// offsets too; this assertion notices only a change of length.
static_assert(kLengthA == 56 && kLengthB == 74);

bool Matches(const char* line, const char* pattern, uint32 length) {
    for (uint32 i = 0; i < length; ++i) {
        const uint8 c = (uint8)line[i];
        const uint8 cls = ClassOf(pattern[i]);
        if (cls ? !(kClassifier[c] & cls) : c != (uint8)pattern[i])
            return false;
    }
    return true;
}

// For "D2", "D" is 0x44 with low five bits 4, value 13, and "2" is 0x32 with low five bits 18,
// value 2, which makes 0xD2. Two spaces give 0, so the operand bytes that the first layout allows
// to be blank come out as 0.
uint8 Hex2(const char* p) { return (uint8)((kHexLookup[p[0] & 31] << 4) | kHexLookup[p[1] & 31]); }
uint32 Decimal3(const char* p) { return (p[0] & 15) * 100u + (p[1] & 15) * 10u + (p[2] & 15); }

// N, V, *, B, D, I, Z, C: a flag is set unless its character is "-"; B and "*" are ignored.
uint8 Flags(const char* p) {
    static constexpr uint8 kBits[8] = {0x80, 0x40, 0, 0, 0x08, 0x04, 0x02, 0x01};
    // Bits 4 and 5 are set from the start whatever the text says: "N-*--I--" gives 0x30 + 0x80 +
    // 0x04 = 0xB4.
    uint8 flags = 0x30;
    for (int i = 0; i < 8; ++i) {
        if (p[i] != '-')
            flags |= kBits[i];
    }
    return flags;
}

// ---- the opcode table -----------------------------------------------------------------------

struct OpcodeInfo {
    char mMnemonic[4];
    uint8 mMode;
};

// Modes: 0 implied, 1 #imm, 2 zp, 3 zp,X, 4 zp,Y, 5 abs (and relative), 6 abs,X, 7 abs,Y, 8 (abs),
// 9 (zp,X), 10 (zp),Y.
constexpr OpcodeInfo kOpcodeInfo[256] = {
    {"BRK", 0}, {"ORA", 9}, {"KIL", 0}, {"SLO", 9}, {"NOP", 2}, {"ORA", 2}, {"ASL", 2}, {"SLO", 2}, {"PHP", 0}, {"ORA", 1}, {"ASL", 0}, {"ANC", 1}, {"NOP", 5}, {"ORA", 5}, {"ASL", 5}, {"SLO", 5},
    {"BPL", 5}, {"ORA", 10}, {"KIL", 0}, {"SLO", 10}, {"NOP", 3}, {"ORA", 3}, {"ASL", 3}, {"SLO", 3}, {"CLC", 0}, {"ORA", 7}, {"NOP", 0}, {"SLO", 7}, {"NOP", 6}, {"ORA", 6}, {"ASL", 6}, {"SLO", 6},
    {"JSR", 5}, {"AND", 9}, {"KIL", 0}, {"RLA", 9}, {"BIT", 2}, {"AND", 2}, {"ROL", 2}, {"RLA", 2}, {"PLP", 0}, {"AND", 1}, {"ROL", 0}, {"ANC", 1}, {"BIT", 5}, {"AND", 5}, {"ROL", 5}, {"RLA", 5},
    {"BMI", 5}, {"AND", 10}, {"KIL", 0}, {"RLA", 10}, {"NOP", 3}, {"AND", 3}, {"ROL", 3}, {"RLA", 3}, {"SEC", 0}, {"AND", 7}, {"NOP", 0}, {"RLA", 7}, {"NOP", 6}, {"AND", 6}, {"ROL", 6}, {"RLA", 6},
    {"RTI", 0}, {"EOR", 9}, {"KIL", 0}, {"SRE", 9}, {"NOP", 2}, {"EOR", 2}, {"LSR", 2}, {"SRE", 2}, {"PHA", 0}, {"EOR", 1}, {"LSR", 0}, {"ASR", 1}, {"JMP", 5}, {"EOR", 5}, {"LSR", 5}, {"SRE", 5},
    {"BVC", 5}, {"EOR", 10}, {"KIL", 0}, {"SRE", 10}, {"NOP", 3}, {"EOR", 3}, {"LSR", 3}, {"SRE", 3}, {"CLI", 0}, {"EOR", 7}, {"NOP", 0}, {"SRE", 7}, {"NOP", 6}, {"EOR", 6}, {"LSR", 6}, {"SRE", 6},
    {"RTS", 0}, {"ADC", 9}, {"KIL", 0}, {"RRA", 9}, {"NOP", 2}, {"ADC", 2}, {"ROR", 2}, {"RRA", 2}, {"PLA", 0}, {"ADC", 1}, {"ROR", 0}, {"ARR", 1}, {"JMP", 8}, {"ADC", 5}, {"ROR", 5}, {"RRA", 5},
    {"BVS", 5}, {"ADC", 10}, {"KIL", 0}, {"RRA", 10}, {"NOP", 3}, {"ADC", 3}, {"ROR", 3}, {"RRA", 3}, {"SEI", 0}, {"ADC", 7}, {"NOP", 0}, {"RRA", 7}, {"NOP", 6}, {"ADC", 6}, {"ROR", 6}, {"RRA", 6},
    {"NOP", 1}, {"STA", 9}, {"NOP", 1}, {"SAX", 9}, {"STY", 2}, {"STA", 2}, {"STX", 2}, {"SAX", 2}, {"DEY", 0}, {"NOP", 1}, {"TXA", 0}, {"ANE", 1}, {"STY", 5}, {"STA", 5}, {"STX", 5}, {"SAX", 5},
    {"BCC", 5}, {"STA", 10}, {"KIL", 0}, {"SHA", 10}, {"STY", 3}, {"STA", 3}, {"STX", 4}, {"SAX", 4}, {"TYA", 0}, {"STA", 7}, {"TXS", 0}, {"SHS", 7}, {"SHY", 6}, {"STA", 6}, {"SHX", 7}, {"SHA", 7},
    {"LDY", 1}, {"LDA", 9}, {"LDX", 1}, {"LAX", 9}, {"LDY", 2}, {"LDA", 2}, {"LDX", 2}, {"LAX", 2}, {"TAY", 0}, {"LDA", 1}, {"TAX", 0}, {"LXA", 1}, {"LDY", 5}, {"LDA", 5}, {"LDX", 5}, {"LAX", 5},
    {"BCS", 5}, {"LDA", 10}, {"KIL", 0}, {"LAX", 10}, {"LDY", 3}, {"LDA", 3}, {"LDX", 4}, {"LAX", 4}, {"CLV", 0}, {"LDA", 7}, {"TSX", 0}, {"LAS", 5}, {"LDY", 6}, {"LDA", 6}, {"LDX", 7}, {"LAX", 7},
    {"CPY", 1}, {"CMP", 9}, {"NOP", 1}, {"DCP", 9}, {"CPY", 2}, {"CMP", 2}, {"DEC", 2}, {"DCP", 2}, {"INY", 0}, {"CMP", 1}, {"DEX", 0}, {"SBX", 1}, {"CPY", 5}, {"CMP", 5}, {"DEC", 5}, {"DCP", 5},
    {"BNE", 5}, {"CMP", 10}, {"KIL", 0}, {"DCP", 10}, {"NOP", 3}, {"CMP", 3}, {"DEC", 3}, {"DCP", 3}, {"CLD", 0}, {"CMP", 7}, {"NOP", 0}, {"DCP", 7}, {"NOP", 6}, {"CMP", 6}, {"DEC", 6}, {"DCP", 6},
    {"CPX", 1}, {"SBC", 9}, {"NOP", 1}, {"ISB", 9}, {"CPX", 2}, {"SBC", 2}, {"INC", 2}, {"ISB", 2}, {"INX", 0}, {"SBC", 1}, {"NOP", 0}, {"SBC", 1}, {"CPX", 5}, {"SBC", 5}, {"INC", 5}, {"ISB", 5},
    {"BEQ", 5}, {"SBC", 10}, {"KIL", 0}, {"ISB", 10}, {"NOP", 3}, {"SBC", 3}, {"INC", 3}, {"ISB", 3}, {"SED", 0}, {"SBC", 7}, {"NOP", 0}, {"ISB", 7}, {"NOP", 6}, {"SBC", 6}, {"INC", 6}, {"ISB", 6},
};

// The three letters fill the low bytes and the mode the top one: "LDA" with mode 1 is 0x0141444C.
// Three characters are read without looking for a terminator.
constexpr uint32 Key(const char* mnemonic, uint32 mode) {
    return (uint32)(uint8)mnemonic[0] | ((uint32)(uint8)mnemonic[1] << 8) | ((uint32)(uint8)mnemonic[2] << 16) |
           (mode << 24);
}

constexpr std::array<uint32, 256> MakeOpcodeTable() {
    std::array<uint32, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[(size_t)i] = Key(kOpcodeInfo[i].mMnemonic, kOpcodeInfo[i].mMode);
    return t;
}

constexpr std::array<uint32, 256> kOpcodeTable = MakeOpcodeTable();
constexpr uint32 kInsnHashSize = 2669;

// Key mod 2,669 to the opcode; where opcodes share a key the highest is kept.
constexpr std::array<uint8, kInsnHashSize> MakeInsnHashTable() {
    std::array<uint8, kInsnHashSize> t{};
    // Later opcodes overwrite earlier ones with the same key: SBC with mode 1 is both 0xE9 and
    // 0xEB, and 0xEB remains. Slots that no key reaches stay 0.
    for (int i = 0; i < 256; ++i)
        t[kOpcodeTable[(size_t)i] % kInsnHashSize] = (uint8)i;
    return t;
}

constexpr std::array<uint8, kInsnHashSize> kInsnHashTable = MakeInsnHashTable();

// Compares every pair of opcodes at compile time. Two different keys in one slot would lose the
// lower opcode, and LookupOpcode would report its instruction as unknown, so a change to the
// opcode table or to the hash size must pass this check.
constexpr bool DistinctKeysHaveDistinctSlots() {
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < i; ++j) {
            if (kOpcodeTable[(size_t)i] != kOpcodeTable[(size_t)j] &&
                kOpcodeTable[(size_t)i] % kInsnHashSize == kOpcodeTable[(size_t)j] % kInsnHashSize)
                return false;
        }
    }
    return true;
}
static_assert(DistinctKeysHaveDistinctSlots());

// The opcode of the mnemonic in the mode; false when there is none.
bool LookupOpcode(uint32 key, uint8& opcode) {
    const uint8 candidate = kInsnHashTable[key % kInsnHashSize];
    // An unused slot yields opcode 0, so the full key is compared; a key that merely lands on a
    // filled slot is turned down the same way.
    if (kOpcodeTable[candidate] != key)
        return false;
    opcode = candidate;
    return true;
}

// The addressing mode of a layout B operand (from column 17) and its bytes.
uint32 ParseOperand(const char* line, uint8& low, uint8& high) {
    low = high = 0;
    // The character after the first two digits decides: "$80" followed by a space is mode 2 and
    // "$80,X" mode 3, while "$D20A" has a digit there and is settled by column 22. An empty
    // operand, or "A" for the accumulator, fits no branch and gives mode 0.
    const char* o = line + 17;
    if (o[0] == '#' && o[1] == '$') {
        low = Hex2(line + 19);
        return 1;
    }
    if (o[0] == '$') {
        const uint8 first = Hex2(line + 18);
        low = first;
        if (line[20] == ' ')
            return 2;
        if (line[20] == ',')
            return line[21] == 'X' ? 3 : line[21] == 'Y' ? 4 : 0;
        if (line[22] == ' ' || (line[22] == ',' && (line[23] == 'X' || line[23] == 'Y'))) {
            // The address is written high byte first: "$D20A" gives low 0x0A and high 0xD2.
            low = Hex2(line + 20);
            high = first;
            return line[22] == ' ' ? 5 : line[23] == 'X' ? 6 : 7;
        }
        return 0;
    }
    if (o[0] == '(' && o[1] == '$') {
        // "($80,X)" has a comma in column 21 and "($80),Y" a bracket, giving modes 9 and 10;
        // "($1234)" has a digit there and its bracket in column 23, giving mode 8.
        if (line[21] == ',' || line[21] == ')') {
            low = Hex2(line + 19);
            return line[21] == ',' ? 9 : 10;
        }
        if (line[23] == ')') {
            low = Hex2(line + 21);
            high = Hex2(line + 19);
            return 8;
        }
    }
    return 0;
}

// ---- reading lines --------------------------------------------------------------------------

// Lines of any length; each is kept only as far as the patterns look (the length saturates
// there), so a line costs no memory of its own. Ends of line: LF, CR, CR LF or LF CR.
class LineReader {
public:
    // Must be at least the longer pattern's 74 characters, or ImportLine would reject every line
    // of that layout.
    static constexpr uint32 kKept = 80;

    explicit LineReader(IKQStream& stream) : mStream(stream) {}

    // The text lies in mLine and lasts until the next call. Empty lines are returned with length
    // 0; at the end of the stream, a last line without a line end is returned once if it has any
    // characters.
    bool Next(const char*& text, uint32& length) {
        if (mbEnd)
            return false;
        uint32 n = 0;
        for (;;) {
            if (mPos >= mFill) {
                mPos = 0;
                const sint32 got = mStream.ReadData(mBuffer, (sint32)sizeof mBuffer);
                mFill = got > 0 ? (uint32)got : 0;
                if (!mFill)
                    break;
            }
            // The second half of a CR LF or LF CR pair may arrive with the next refill.
            if (mPendingEOL) {
                const char other = mPendingEOL == '\n' ? '\r' : '\n';
                mPendingEOL = 0;
                // Only the opposite character is swallowed, so LF LF still ends two lines. The
                // loop then starts over, because the skipped byte may have been the last in the
                // buffer.
                if (mBuffer[mPos] == other) {
                    ++mPos;
                    continue;
                }
            }
            const char* start = mBuffer + mPos;
            const char* end = mBuffer + mFill;
            const char* p = start;
            while (p != end && *p != '\n' && *p != '\r')
                ++p;
            // Once 80 characters are kept this is 0, and the scan goes on to the line end without
            // copying.
            const uint32 take = std::min<uint32>((uint32)(p - start), kKept - n);
            memcpy(mLine + n, start, take);
            n += take;
            mPos = (uint32)(p - mBuffer);
            if (p != end) {
                mPendingEOL = *p;
                ++mPos;
                mLine[n] = 0;
                text = mLine;
                length = n;
                return true;
            }
        }
        mbEnd = true;
        if (!n)
            return false;
        mLine[n] = 0;
        text = mLine;
        length = n;
        return true;
    }

private:
    IKQStream& mStream;
    char mBuffer[4096];
    uint32 mPos = 0;
    uint32 mFill = 0;
    char mPendingEOL = 0;
    bool mbEnd = false;
    char mLine[kKept + 1];
};

// ---- the import -----------------------------------------------------------------------------

constexpr uint32 kBufferEntries = 20480;
constexpr uint32 kMaxBatch = 255;
constexpr uint32 kNTSCCyclesPerFrame = 262 * 114;
constexpr uint32 kPALCyclesPerFrame = 312 * 114;
constexpr uint32 kLastNTSCLine = 288;
constexpr double kNTSCCyclesPerSecond = 1789772.5;
constexpr double kPALCyclesPerSecond = 1773447.0;
constexpr uint32 kSerialByteCycles = 932;
constexpr uint16 kSERIN = 0xD20D;  // SEROUT when written

constexpr uint8 kOpTXS = 0x9A;
constexpr uint8 kOpBIT = 0x2C;

void FormatByte(KQStringW& label, const void* args) { label.append_sprintf(L"%02X", *(const uint8*)args); }

class Importer {
public:
    Importer() : mpCollection(new QVTraceCollection), mpEntries(new QVCPUHistoryEntry[kBufferEntries]) {
        mContext.mpCollection = mpCollection;
        mContext.mBaseTick = 0;
        mContext.mSecondsPerTick = 1.0 / kNTSCCyclesPerSecond;
        mContext.mpMemTracker = &mTracker;
        mDecoder = QVCPUTimestampDecoder{0, 0, kNTSCCyclesPerFrame};
    }

    // The collection with its one reference.
    QVTraceCollection* Run(IKQStream& stream) {
        LineReader reader(stream);
        const char* line;
        uint32 length;
        while (reader.Next(line, length))
            ImportLine(line, length);
        Finish();
        return mpCollection.release();
    }

private:
    enum Register : uint8 { kNone, kA, kX, kY };

    struct SerialEvent {
        uint8 mChannel;  // 0 command, 1 send, 2 receive
        uint8 mValue;
        uint64 mStart;
        uint64 mEnd;
    };

    static uint8 RegisterValue(const QVCPUHistoryEntry& e, Register r) {
        return r == kA ? e.mA : r == kX ? e.mX : e.mY;
    }

    void ImportLine(const char* line, uint32 length);
    void TrackSerial(const QVCPUHistoryEntry& e, uint64 t);
    void AddSerialEvent(uint8 channel, uint64 start, uint64 end, uint8 value);
    void Flush();
    void Start();
    void Finish();

    kqrefptr<QVTraceCollection> mpCollection;
    QVTraceMemoryTracker mTracker;
    QVTraceContext mContext;
    QVCPUTimestampDecoder mDecoder;
    QVCPUTraceProcessor mProcessor;
    bool mbStarted = false;

    std::unique_ptr<QVCPUHistoryEntry[]> mpEntries;
    uint32 mEntryCount = 0;
    uint64 mLineCount = 0;

    bool mbHavePrevious = false;
    uint32 mPreviousScanLine = 0;
    uint32 mLastFrameScanLine = 0;
    uint64 mFrameBase = 0;
    uint64 mLastTime = 0;
    uint8 mPreviousOpcode = 0;
    uint8 mPreviousS = 0;

    // Indexed by stack pointer: a load that is interrupted before its next line is completed when
    // the handler has returned to the same level, while a load in the handler, at a lower level,
    // has its own slot.
    Register mPendingReceive[256] = {};
    uint64 mLastReceiveEnd = 0;
    uint64 mLastSendEnd = 0;
    bool mbCommandAsserted = false;
    uint64 mCommandStart = 0;
    // Until the first flush sets the clock, the events wait here (at most two per line).
    std::vector<SerialEvent> mEarlyEvents;
    kqrefptr<QVTraceChannelSimple> mpCommand;
    kqrefptr<QVTraceChannelFormatted> mpSend;
    kqrefptr<QVTraceChannelFormatted> mpReceive;
};

void Importer::ImportLine(const char* line, uint32 length) {
    if (length < kLengthA)
        return;
    // In the second layout column 9 is a hex digit of the address, so "=" there can only mean the
    // first. Lines that fit neither return before any state changes.
    const bool layoutA = line[9] == '=';
    if (layoutA ? !Matches(line, kPatternA85, kLengthA) : length < kLengthB || !Matches(line, kPatternA8WP, kLengthB))
        return;

    // A scan line lower than the one before begins a frame.
    const uint32 scanLine = Decimal3(line);
    if (mbHavePrevious && scanLine < mPreviousScanLine) {
        mFrameBase += mPreviousScanLine <= kLastNTSCLine ? kNTSCCyclesPerFrame : kPALCyclesPerFrame;
        mLastFrameScanLine = mPreviousScanLine;
    }
    const uint64 t = mFrameBase + scanLine * 114 + Decimal3(line + 4);

    QVCPUHistoryEntry e{};
    e.mCycle = (uint32)t;
    e.mUnhaltedCycle = (uint32)t;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    if (layoutA) {
        e.mA = Hex2(line + 10);
        e.mX = Hex2(line + 15);
        e.mY = Hex2(line + 20);
        e.mS = Hex2(line + 25);
        e.mP = Flags(line + 30);
        e.mPC = (uint16)((Hex2(line + 42) << 8) | Hex2(line + 44));
        e.mOpcode[0] = Hex2(line + 48);
        e.mOpcode[1] = Hex2(line + 51);
        e.mOpcode[2] = Hex2(line + 54);
    } else {
        e.mPC = (uint16)((Hex2(line + 8) << 8) | Hex2(line + 10));
        e.mA = Hex2(line + 46);
        e.mS = Hex2(line + 51);
        e.mX = Hex2(line + 56);
        e.mY = Hex2(line + 61);
        e.mP = Flags(line + 66);
        uint8 low, high;
        const uint32 mode = ParseOperand(line, low, high);
        uint8 opcode;
        // If the text matches no known instruction the opcode bytes stay 0; the line still counts
        // for its time and registers.
        if (LookupOpcode(Key(line + 13, mode), opcode)) {
            e.mOpcode[0] = opcode;
            // For a BNE at $2010 to $2005, 0x05 - 0x10 - 2 is -13, stored as 0xF3. The low bytes
            // are enough, because the offset is taken modulo 256.
            if ((opcode & 0x1F) == 0x10) {
                // A branch shows its target: the operand is the offset from the next instruction.
                e.mOpcode[1] = (uint8)(low - (uint8)e.mPC - 2);
            } else {
                e.mOpcode[1] = low;
                e.mOpcode[2] = high;
            }
        }
    }

    // Three bytes pushed at once, but not by BRK or after TXS: an interrupt was taken, an NMI
    // when its handler starts by reading NMIST.
    if (mbHavePrevious && mPreviousOpcode && mPreviousOpcode != kOpTXS && (uint8)(mPreviousS - e.mS) == 3) {
        // The subtraction above wraps with the stack page: from S = 0x01 to 0xFE is still 3. The
        // entry marked is the handler's first instruction, compared here with BIT $D40F.
        const bool nmi = e.mOpcode[0] == kOpBIT && e.mOpcode[1] == 0x0F && e.mOpcode[2] == 0xD4;
        e.mFlags = nmi ? QVCPUHistoryEntry::kFlagNMI : QVCPUHistoryEntry::kFlagIRQ;
    }

    TrackSerial(e, t);

    mbHavePrevious = true;
    mPreviousScanLine = scanLine;
    mPreviousOpcode = e.mOpcode[0];
    mPreviousS = e.mS;
    mLastTime = t;
    ++mLineCount;

    mpEntries[mEntryCount++] = e;
    if (mEntryCount == kBufferEntries)
        Flush();
}

// The serial port driven by hand: stores to SEROUT send a byte, loads from SERIN receive one,
// whose value shows in the register on the next line at the same stack level; PBCTL's CB2
// output (bits 3-5 of 110) asserts the command line.
void Importer::TrackSerial(const QVCPUHistoryEntry& e, uint64 t) {
    Register& pending = mPendingReceive[e.mS];
    if (pending != kNone) {
        // A byte is placed before the line that shows it, at most 1864 cycles back and not
        // overlapping the one before. Seen at 10000 with none before, it spans 8136 to 9068; the
        // next, seen at 10500, spans 9068 to 10000, and a third at 10600 is cut to 10000 to 10600.
        const sint64 earliest = std::max<sint64>((sint64)t - 2 * kSerialByteCycles, 0);
        const uint64 start = std::max<uint64>(mLastReceiveEnd, (uint64)earliest);
        const uint64 end = std::min<uint64>(start + kSerialByteCycles, t);
        mLastReceiveEnd = end;
        if (start < end)
            AddSerialEvent(2, start, end, RegisterValue(e, pending));
        pending = kNone;
    }

    const uint16 address = (uint16)(e.mOpcode[1] | (e.mOpcode[2] << 8));
    Register stored = kNone;
    Register loaded = kNone;
    // Only the absolute forms of STA, STX, STY, LDA, LDX and LDY count; indexed or indirect
    // accesses to the port make no event.
    switch (e.mOpcode[0]) {
        case 0x8D: stored = kA; break;
        case 0x8E: stored = kX; break;
        case 0x8C: stored = kY; break;
        case 0xAD: loaded = kA; break;
        case 0xAE: loaded = kX; break;
        case 0xAC: loaded = kY; break;
        default: break;
    }
    if (stored != kNone) {
        const uint8 value = RegisterValue(e, stored);
        if (address == kSERIN) {
            // A store while the previous byte still goes out is queued behind it: stores at 1000
            // and 1500 give 1000 to 1932 and 1932 to 2864.
            const uint64 start = std::max(mLastSendEnd, t);
            mLastSendEnd = start + kSerialByteCycles;
            AddSerialEvent(1, start, mLastSendEnd, value);
        } else if ((address & 0xFF03) == 0xD303) {
            // The masked address accepts every fourth byte of page 0xD3, from 0xD303 to 0xD3FF. A
            // value of 0x34 has 110 in bits 3-5 and asserts the line; 0x3C has 111 and releases
            // it, which completes the event. Repeated asserts keep the first start.
            if (((value >> 3) & 7) == 6) {
                if (!mbCommandAsserted) {
                    mbCommandAsserted = true;
                    mCommandStart = t;
                }
            } else if (mbCommandAsserted) {
                // A log whose stamps run backwards must not make an event end before it starts.
                mbCommandAsserted = false;
                if (t >= mCommandStart)
                    AddSerialEvent(0, mCommandStart, t, 0);
            }
        }
    } else if (loaded != kNone && address == kSERIN) {
        pending = loaded;
    }
}

void Importer::AddSerialEvent(uint8 channel, uint64 start, uint64 end, uint8 value) {
    if (!mbStarted) {
        mEarlyEvents.push_back(SerialEvent{channel, value, start, end});
        return;
    }
    if (channel == 0) {
        mpCommand->AddRawTickEvent(start, end, L"", 0xFFC02020);
        return;
    }
    // The call returns the place for the event's argument; the byte written there is the one
    // FormatByte prints, 0x3F as "3F".
    QVTraceChannelFormatted& c = channel == 1 ? *mpSend : *mpReceive;
    *(uint8*)c.AddRawFormattedTickEvent(start, end, channel == 1 ? 0xFF9050 : 0xA0FFC0, 1, 1, FormatByte) = value;
}

// The clock follows the frames seen so far: a frame whose last line lies past NTSC's is PAL.
void Importer::Start() {
    const bool pal = mLastFrameScanLine > kLastNTSCLine;
    mContext.mSecondsPerTick = 1.0 / (pal ? kPALCyclesPerSecond : kNTSCCyclesPerSecond);
    mDecoder.mCyclesPerFrame = pal ? kPALCyclesPerFrame : kNTSCCyclesPerFrame;
    if (mEntryCount)
        mProcessor.Init(mpEntries[0].mS, QVDebugDisasmMode::k6502, 1, &mContext, true, false, nullptr, mDecoder, true);

    const double spt = mContext.mSecondsPerTick;
    mpCommand = new QVTraceChannelSimple(0, spt, L"Command");
    mpSend = new QVTraceChannelFormatted(0, spt, L"Send");
    mpReceive = new QVTraceChannelFormatted(0, spt, L"Receive");
    // Set before the replay: otherwise AddSerialEvent would append to the very vector being walked
    // here.
    mbStarted = true;
    for (const SerialEvent& e : mEarlyEvents)
        AddSerialEvent(e.mChannel, e.mStart, e.mEnd, e.mValue);
    mEarlyEvents.clear();
    mEarlyEvents.shrink_to_fit();
}

// Every buffered entry but the last, which the processor looks at as the one that follows, in
// batches; the last begins the next flush.
void Importer::Flush() {
    if (!mbStarted)
        Start();
    const uint64 time = (mFrameBase & ~(uint64)0xFFFFFFFF) | mpEntries[mEntryCount - 1].mCycle;
    const QVCPUHistoryEntry* batch[kMaxBatch + 1];
    for (uint32 i = 0; i + 1 < mEntryCount;) {
        // A full buffer of 20480 entries gives 20479 to process: 80 batches of 255 and one of 79.
        // Entry i + n is passed along as the successor and then begins the next batch.
        const uint32 n = std::min(kMaxBatch, mEntryCount - 1 - i);
        for (uint32 j = 0; j <= n; ++j)
            batch[j] = &mpEntries[i + j];
        mProcessor.ProcessInsns(time, batch, n, mDecoder);
        i += n;
    }
    // Carrying the last entry over means no instruction is skipped or counted twice between
    // flushes. With a single entry in the buffer the loop above does nothing.
    mpEntries[0] = mpEntries[mEntryCount - 1];
    mEntryCount = 1;
}

void Importer::Finish() {
    if (mEntryCount)
        Flush();
    // A log without a fitting line never reaches Flush, yet the three serial channels must exist,
    // because AddChannel calls its argument without a null test.
    if (!mbStarted)
        Start();
    mProcessor.Shutdown();

    const double spt = mContext.mSecondsPerTick;
    if (mLineCount) {
        QVTraceChannelSimple* frames =
            mpCollection->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, spt, L"Frames");
        // Frames are laid out evenly from 0 in the chosen frame length, not at the wraps found in
        // the log: with NTSC and a last time of 30220 they start at 0 and 29868.
        for (uint64 start = 0; start < mLastTime; start += mDecoder.mCyclesPerFrame)
            frames->AddRawTickEvent(start, start + mDecoder.mCyclesPerFrame, L"Frame", 0xFFFFFF);
    }
    QVTraceGroup* sio = mpCollection->AddGroup(L"SIO Bus", kQVTraceGroupType_Normal);
    sio->AddChannel(mpCommand);
    sio->AddChannel(mpSend);
    sio->AddChannel(mpReceive);
}

}  // namespace tracelogimport

QVTraceCollection* QVLoadTraceFromAtari800(IKQStream& stream) {
    // An Importer serves one log only, since its clock, stack slots and buffer are not reset.
    return std::make_unique<tracelogimport::Importer>()->Run(stream);
}

QVTraceCollection* QVLoadTraceFromAtari800(const wchar_t* path) {
    KQFileStream file(path, nsKQFile::kRead | nsKQFile::kOpenExisting);
    return QVLoadTraceFromAtari800(file);
}
