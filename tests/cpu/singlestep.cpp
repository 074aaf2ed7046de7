/*
 * Turns gzip-compressed JSON files of CPU test cases into SingleStepTest structures.
 * LoadSingleStepTests decompresses a whole file into memory and passes the text to
 * ParseSingleStepTests, which runs a Parser over it in a single forward pass. The parsing methods
 * share the position mPos and return false on failure; the first failure records message, position
 * and test index, from which Error builds the text for the caller. When loading or parsing fails,
 * the output vector is left empty. The remaining functions build file paths and look up registers
 * by name.
 */
#include <support/testpaths.h>
#include "singlestep.h"

#include <base/exception.h>
#include <base/gzip.h>
#include <base/stream.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Bounds the recursion of SkipValue, so that deeply nested unknown data ends in an error and not
// in a stack overflow. Depth starts at 0, so values at depths 0 to 64 pass and one at 65 fails.
constexpr int kMaxSkipDepth = 64;

// Strict recursive-descent reader for the test files: the top level is an array of test objects.
// Known keys are read straight into the structures; unknown keys are checked as JSON and skipped.
class Parser {
public:
    // The text is not copied, so it must outlive the parser. It needs no terminating zero, because
    // reads are checked against mEnd.
    Parser(const char* text, size_t length) : mBegin(text), mPos(text), mEnd(text + length) {}

    bool ParseFile(std::vector<SingleStepTest>& out) {
        if (!ParseArray([&] {
                // The test is appended before it is parsed, so it is filled in place and an error
                // inside it can name its index. The reference stays valid because ParseTest does
                // not grow the vector.
                out.emplace_back();
                mTestIndex = out.size() - 1;
                return ParseTest(out.back());
            }))
            return false;
        // From here on an error belongs to the file, not to the last test.
        mTestIndex = kNoTest;
        SkipSpace();
        if (mPos != mEnd)
            return Fail("unexpected data after the top-level array");
        return true;
    }

    std::string Error() const {
        size_t line = 1;
        const char* lineStart = mBegin;
        for (const char* p = mBegin; p < mErrorPos; ++p) {
            if (*p == '\n') {
                ++line;
                lineStart = p + 1;
            }
        }
        std::string s = "line " + std::to_string(line) + ", column " +
                        std::to_string(mErrorPos - lineStart + 1);
        if (mErrorTest != kNoTest)
            s += " (test " + std::to_string(mErrorTest) + ")";
        return s + ": " + mError;
    }

private:
    // The largest size_t, which no index into the vector can reach.
    static constexpr size_t kNoTest = static_cast<size_t>(-1);

    bool Fail(std::string what) {
        // The first failure wins, so callers further up can fail too without hiding the cause. The
        // position is taken from mPos, so a method that wants the error shown at the start of a
        // token moves mPos back before calling. Returning false lets callers write "return
        // Fail(...)".
        if (mError.empty()) {
            mError = std::move(what);
            mErrorPos = mPos;
            mErrorTest = mTestIndex;
        }
        return false;
    }

    void SkipSpace() {
        while (mPos != mEnd && (*mPos == ' ' || *mPos == '\n' || *mPos == '\r' || *mPos == '\t'))
            ++mPos;
    }

    // Skips white space; true (without consuming) when the next character is c.
    bool At(char c) {
        SkipSpace();
        return mPos != mEnd && *mPos == c;
    }

    bool Expect(char c) {
        if (!At(c))
            return Fail(std::string("expected '") + c + "'");
        ++mPos;
        return true;
    }

    // '[' [element (',' element)*] ']', calling element() with the position at each element.
    template <typename F>
    bool ParseArray(F element) {
        if (!Expect('['))
            return false;
        // The empty array is handled apart from the loop because after a comma the loop goes
        // straight to element(). A trailing comma as in "[1,]" therefore fails in the element
        // callback, which finds ']' where a value should start.
        if (At(']')) {
            ++mPos;
            return true;
        }
        for (;;) {
            // White space before an element may still be pending here, so the callbacks skip it
            // themselves, through Expect or SkipSpace.
            if (!element())
                return false;
            if (At(',')) {
                ++mPos;
                continue;
            }
            if (At(']')) {
                ++mPos;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    // '{' [key ':' member (',' key ':' member)*] '}', calling member(key) with the position at each value.
    template <typename F>
    bool ParseObject(F member) {
        if (!Expect('{'))
            return false;
        if (At('}')) {
            ++mPos;
            return true;
        }
        // One string serves all keys of this object and is overwritten by the next key, so
        // member() has to copy a key it wants to keep. Nested objects have their own.
        std::string key;
        for (;;) {
            SkipSpace();
            // member() starts right after the colon, with any white space there still unread.
            if (!ParseString(key) || !Expect(':') || !member(key))
                return false;
            if (At(',')) {
                ++mPos;
                continue;
            }
            if (At('}')) {
                ++mPos;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits of a \u escape (the position is after the 'u').
    bool ParseHex4(uint32& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            // The end of the text counts as a bad digit, so a cut-off escape fails here without
            // reading past mEnd. The digits "00e9" build up to 0xE9.
            const int digit = mPos != mEnd ? HexDigit(*mPos) : -1;
            if (digit < 0)
                return Fail("bad \\u escape");
            unit = unit * 16 + static_cast<uint32>(digit);
            ++mPos;
        }
        return true;
    }

    static void AppendUtf8(std::string& s, uint32 c) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // A JSON string at the current position (white space already skipped).
    bool ParseString(std::string& s) {
        s.clear();
        if (mPos == mEnd || *mPos != '"')
            return Fail("expected a string");
        ++mPos;
        for (;;) {
            if (mPos == mEnd)
                return Fail("unterminated string");
            const char c = *mPos;
            if (c == '"') {
                ++mPos;
                return true;
            }
            // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be
            // negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in string");
            if (c != '\\') {
                s += c;
                ++mPos;
                continue;
            }
            ++mPos;
            if (mPos == mEnd)
                return Fail("unterminated string");
            // The escape letter is consumed here, so ParseHex4 starts at the first digit; the
            // default case steps back to make the error point at the letter.
            const char e = *mPos++;
            switch (e) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                uint32 unit;
                if (!ParseHex4(unit))
                    return false;
                // A low surrogate is valid just as the second half of a pair, where it is read
                // into low below, so meeting one first is an error.
                if (unit >= 0xDC00 && unit < 0xE000)
                    return Fail("unpaired surrogate in \\u escape");
                if (unit >= 0xD800 && unit < 0xDC00) {
                    uint32 low;
                    // The remaining length is tested first, so that mPos[0] and mPos[1] exist when
                    // they are read.
                    if (mEnd - mPos < 2 || mPos[0] != '\\' || mPos[1] != 'u')
                        return Fail("unpaired surrogate in \\u escape");
                    mPos += 2;
                    if (!ParseHex4(low))
                        return false;
                    if (low < 0xDC00 || low >= 0xE000)
                        return Fail("unpaired surrogate in \\u escape");
                    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(s, unit);
                break;
            }
            default:
                --mPos;
                return Fail("bad escape in string");
            }
        }
    }

    // A non-negative integer that fits in 32 bits (white space already skipped).
    bool ParseUint(uint32& value, uint32 max = 0xFFFFFFFF) {
        if (mPos == mEnd || *mPos < '0' || *mPos > '9')
            return Fail("expected a non-negative integer");
        const char* start = mPos;
        // The limit is checked after each digit, so v is at most 0xFFFFFFFF before the next
        // multiplication and cannot overflow 64 bits. With max 0xFF, "256" goes 2, 25, 256 and
        // fails at the last digit.
        uint64 v = 0;
        while (mPos != mEnd && *mPos >= '0' && *mPos <= '9') {
            v = v * 10 + static_cast<uint64>(*mPos - '0');
            ++mPos;
            if (v > max) {
                // Moves back so that the error points at the start of the number.
                mPos = start;
                return Fail("integer out of range");
            }
        }
        // JSON allows "0" but not "007".
        if (*start == '0' && mPos - start > 1) {
            mPos = start;
            return Fail("leading zero in number");
        }
        // Without this check "1.5" would be read as 1 and then fail at the dot with a less helpful
        // message about a missing separator.
        if (mPos != mEnd && (*mPos == '.' || *mPos == 'e' || *mPos == 'E'))
            return Fail("expected an integer");
        value = static_cast<uint32>(v);
        return true;
    }

    bool AtLiteral(const char* word) const {
        // This is a prefix test: "nullx" matches too, and the leftover 'x' then fails wherever the
        // caller expects a separator.
        const size_t n = std::strlen(word);
        return static_cast<size_t>(mEnd - mPos) >= n && std::memcmp(mPos, word, n) == 0;
    }

    bool SkipDigits() {
        // At least one digit is required, which makes SkipValue refuse "-", "1." and "1e".
        if (mPos == mEnd || *mPos < '0' || *mPos > '9')
            return Fail("bad number");
        while (mPos != mEnd && *mPos >= '0' && *mPos <= '9')
            ++mPos;
        return true;
    }

    // Checks and skips any JSON value (white space already skipped).
    bool SkipValue(int depth) {
        if (depth > kMaxSkipDepth)
            return Fail("nesting too deep");
        if (mPos == mEnd)
            return Fail("expected a value");
        switch (*mPos) {
        case '[':
            return ParseArray([&] {
                SkipSpace();
                return SkipValue(depth + 1);
            });
        case '{':
            return ParseObject([&](const std::string&) {
                SkipSpace();
                return SkipValue(depth + 1);
            });
        case '"': {
            // The string is decoded and thrown away, so its escapes and control characters are
            // checked as strictly as in known keys.
            std::string ignored;
            return ParseString(ignored);
        }
        default:
            break;
        }
        // Anything else is treated as a number from here on, so a misspelt word such as "nul" is
        // reported as "bad number".
        for (const char* word : {"null", "true", "false"}) {
            if (AtLiteral(word)) {
                mPos += std::strlen(word);
                return true;
            }
        }
        if (*mPos == '-')
            ++mPos;
        // A leading zero is taken alone: "012" leaves "12" unread, and the enclosing array or
        // object then reports the missing separator.
        if (mPos != mEnd && *mPos == '0') {
            ++mPos;
        } else if (!SkipDigits()) {
            return false;
        }
        if (mPos != mEnd && *mPos == '.') {
            ++mPos;
            if (!SkipDigits())
                return false;
        }
        if (mPos != mEnd && (*mPos == 'e' || *mPos == 'E')) {
            ++mPos;
            if (mPos != mEnd && (*mPos == '+' || *mPos == '-'))
                ++mPos;
            if (!SkipDigits())
                return false;
        }
        return true;
    }

    bool ParseTest(SingleStepTest& test) {
        // One bit per known key, to detect repeated keys and, after the object ends, missing ones.
        // There is no check for a missing kPorts, so "ports" is optional.
        enum : unsigned { kName = 1, kInitial = 2, kFinal = 4, kCycles = 8, kPorts = 16 };
        unsigned seen = 0;
        auto first = [&](unsigned bit) {
            // This runs before the value is parsed, because ParseState, ParseCycles and ParsePorts
            // append and a repeated key would add to the first value's data.
            if (seen & bit)
                return Fail("duplicate key");
            seen |= bit;
            return true;
        };
        if (!ParseObject([&](const std::string& key) {
                SkipSpace();
                if (key == "name")
                    return first(kName) && ParseString(test.name);
                if (key == "initial")
                    return first(kInitial) && ParseState(test.initial);
                if (key == "final")
                    return first(kFinal) && ParseState(test.final);
                if (key == "cycles")
                    return first(kCycles) && ParseCycles(test.cycles);
                if (key == "ports")
                    return first(kPorts) && ParsePorts(test.ports);
                // Unknown keys are not recorded, so repeating one is no error.
                return SkipValue(0);
            }))
            return false;
        if (!(seen & kName))
            return Fail("test without \"name\"");
        if (!(seen & kInitial))
            return Fail("test without \"initial\"");
        if (!(seen & kFinal))
            return Fail("test without \"final\"");
        if (!(seen & kCycles))
            return Fail("test without \"cycles\"");
        return true;
    }

    // Every integer member is a register; "ram" holds [address, byte] pairs.
    bool ParseState(SingleStepState& state) {
        // A flag is needed because "ram": [] is valid and leaves state.ram empty, so emptiness
        // can't show whether the key was seen.
        bool haveRam = false;
        return ParseObject([&](const std::string& key) {
            SkipSpace();
            if (key == "ram") {
                if (haveRam)
                    return Fail("duplicate key");
                haveRam = true;
                return ParseArray([&] {
                    SingleStepRamByte b;
                    uint32 value;
                    if (!Expect('['))
                        return false;
                    SkipSpace();
                    if (!ParseUint(b.address) || !Expect(','))
                        return false;
                    SkipSpace();
                    // Values are limited to a byte, which makes the narrowing cast below lossless.
                    // Addresses may use the full 32 bits.
                    if (!ParseUint(value, 0xFF) || !Expect(']'))
                        return false;
                    b.value = static_cast<uint8>(value);
                    state.ram.push_back(b);
                    return true;
                });
            }
            // Registers keep the order of the file, so a repeated name is found by a linear
            // search.
            for (const SingleStepRegister& r : state.registers) {
                if (r.name == key)
                    return Fail("duplicate key");
            }
            uint32 value;
            if (!ParseUint(value))
                return false;
            state.registers.push_back({key, value});
            return true;
        });
    }

    // [address, byte or null, pins (, pin bits)]
    bool ParseCycles(std::vector<SingleStepCycle>& cycles) {
        std::string pins;
        return ParseArray([&] {
            SingleStepCycle c{};
            uint32 value;
            if (!Expect('['))
                return false;
            SkipSpace();
            if (!ParseUint(c.address) || !Expect(','))
                return false;
            SkipSpace();
            if (AtLiteral("null")) {
                mPos += 4;
                // -1 lies outside 0..255, so a cycle without a data value stays distinct from one
                // carrying the byte 0.
                c.value = -1;
            } else if (ParseUint(value, 0xFF)) {
                c.value = static_cast<int>(value);
            } else {
                return false;
            }
            if (!Expect(','))
                return false;
            SkipSpace();
            if (!ParseString(pins))
                return false;
            // Using >= reserves one byte of c.pins for the terminating zero.
            if (pins.empty() || pins.size() >= sizeof c.pins)
                return Fail("bus state string must have 1 to 8 characters");
            // Copies the terminating zero as well. The comparisons that follow test the whole
            // words before single letters because "write" also contains an 'r' and would otherwise
            // be classed as a read.
            std::memcpy(c.pins, pins.c_str(), pins.size() + 1);
            // "read"/"write" on the 6502 files; elsewhere a pin string with an 'r' or 'w' letter.
            if (pins == "read")
                c.kind = 'r';
            else if (pins == "write")
                c.kind = 'w';
            else if (pins.find('r') != std::string::npos)
                c.kind = 'r';
            else if (pins.find('w') != std::string::npos)
                c.kind = 'w';
            else
                c.kind = '-';
            // The fourth element is optional; -1 marks its absence, as for the data value.
            c.pinBits = -1;
            if (At(',')) {
                ++mPos;
                SkipSpace();
                if (!ParseUint(value, 0xFF))
                    return false;
                c.pinBits = static_cast<int>(value);
            }
            if (!Expect(']'))
                return false;
            cycles.push_back(c);
            return true;
        });
    }

    // [port, byte, "r" or "w"]
    bool ParsePorts(std::vector<SingleStepPort>& ports) {
        std::string kind;
        return ParseArray([&] {
            SingleStepPort port;
            uint32 value;
            if (!Expect('['))
                return false;
            SkipSpace();
            if (!ParseUint(port.port) || !Expect(','))
                return false;
            SkipSpace();
            if (!ParseUint(value, 0xFF) || !Expect(','))
                return false;
            SkipSpace();
            if (!ParseString(kind))
                return false;
            // After this check the string has exactly one character, so kind[0] below is the
            // direction.
            if (kind != "r" && kind != "w")
                return Fail("port direction must be \"r\" or \"w\"");
            port.value = static_cast<uint8>(value);
            port.kind = kind[0];
            if (!Expect(']'))
                return false;
            ports.push_back(port);
            return true;
        });
    }

    const char* mBegin;
    const char* mPos;
    const char* mEnd;
    // Index of the test being parsed, or kNoTest outside the array.
    size_t mTestIndex = kNoTest;
    // Empty means that nothing has failed yet, which is what Fail tests, so its messages must not
    // be empty.
    std::string mError;
    const char* mErrorPos = nullptr;
    size_t mErrorTest = kNoTest;
};

// Decompresses a gzip file in the process (starting the gzip tool per file from a large sanitizer
// process costs more than replaying the file).
bool ReadGzipFile(const char* path, std::string& text, std::string& error) {
    std::vector<uint8> gz;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    // Used twice: for the compressed chunks read from the file, then for the decompressed output.
    uint8 buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        gz.insert(gz.end(), buffer, buffer + n);
    // Closed before decompression starts, so an exception from the streams can't leave the file
    // open.
    std::fclose(f);

    try {
        KQMemoryStream source(gz.data(), (uint32)gz.size());
        KQGUnzipStream unzip(&source, gz.size());
        // A result of zero or less ends the loop. What was decompressed before an exception stays
        // in text, which the caller drops when this function returns false.
        for (sint32 got; (got = unzip.ReadData(buffer, sizeof buffer)) > 0;)
            text.append((const char*)buffer, (size_t)got);
    } catch (const KQException& e) {
        error = std::string(path) + ": gzip data could not be decompressed: " + e.c_str();
        return false;
    }
    return true;
}

}  // namespace

bool ParseSingleStepTests(const char* text, size_t length, std::vector<SingleStepTest>& out,
                          std::string& error) {
    out.clear();
    Parser parser(text, length);
    if (!parser.ParseFile(out)) {
        // Tests parsed before the error, and the partly filled one, are discarded.
        out.clear();
        error = parser.Error();
        return false;
    }
    return true;
}

bool LoadSingleStepTests(const char* path, std::vector<SingleStepTest>& out, std::string& error) {
    // Needed here as well, since a failed read returns before ParseSingleStepTests gets to clear
    // the vector.
    out.clear();
    std::string text;
    if (!ReadGzipFile(path, text, error))
        return false;
    if (!ParseSingleStepTests(text.data(), text.size(), out, error)) {
        // Parse errors know just line and column, so the path is added here; errors from
        // ReadGzipFile already begin with it.
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}

// Returns a pointer and not a value so that a missing register (null) differs from one holding 0.
// The pointer refers into state and is good as long as its register list is not changed. Names
// must match exactly, including case.
const uint32* SingleStepReg(const SingleStepState& state, const char* name) {
    for (const SingleStepRegister& r : state.registers) {
        if (r.name == name)
            return &r.value;
    }
    return nullptr;
}

std::string SingleStepFilePath(const char* folder, const char* fileName) {
    return std::string(QV_TEST_DATA_DIR) + "/cpu/" + folder + "/" + fileName;
}

std::string SingleStepPath(const char* folder, unsigned opcode) {
    char name[16];
    // The mask keeps the name at two lowercase hex digits: 0xA9 and 0x1A9 both give "a9.json.gz",
    // and 5 gives "05.json.gz". That is 10 characters and a terminating zero, which fits the
    // 16-byte buffer.
    std::snprintf(name, sizeof name, "%02x.json.gz", opcode & 0xFF);
    return SingleStepFilePath(folder, name);
}
