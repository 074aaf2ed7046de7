/*
 * Turns client text into values and values into JSON reply text, and writes output files for this
 * user alone. On the way in, a line is split into tokens, which MatchKey and ParseUint take apart,
 * reporting bad input by returning false. On the way out, the Add writers append members that end
 * in a comma; JsonOk or WrapObject drops the last comma and adds the braces. AddString escapes its
 * text, while AddField takes finished JSON as it stands. The functions share no mutable state.
 */
#include <frontend/automation/bridgecodec.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVBridge {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The alphabet's values by character, -1 for the others.
constexpr std::array<sint8, 256> kBase64Values = [] {
    std::array<sint8, 256> values{};
    values.fill(-1);
    // Stopping at 64 keeps the literal's terminating NUL from becoming a valid character.
    for (int i = 0; i < 64; ++i)
        values[(uint8)kBase64Alphabet[i]] = (sint8)i;
    return values;
}();

// Bytes of the well-formed UTF-8 sequence at p (n bytes available), 0 when it is not one: the
// lead byte fixes the length and the range of the second byte (no overlong forms, no
// surrogates, nothing above U+10FFFF); later bytes are plain continuation bytes.
size_t WellFormedUtf8Length(const uint8* p, size_t n) {
    // The lead byte is read unconditionally, so n must be at least 1; JsonEscape calls this with i
    // < n.
    const uint8 lead = p[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    uint8 low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte is what excludes overlong forms and surrogates. ED A0 80 would
        // encode U+D800, but A0 lies above the high limit of 9F, so the result is 0.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test has to come first, or p[1] could be read past the end. A truncated E2 82 has
    // n = 2 against a length of 3 and gives 0.
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

Tokens TokenizeCommand(std::string_view line) {
    Tokens tokens;
    std::string current;
    for (char c : line) {
        if (IsSeparator(c)) {
            if (!current.empty()) {
                tokens.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it is cleared before it
                // collects the next token.
                current.clear();
            }
        } else {
            current += c;
        }
    }
    // A line need not end in a separator, so the last token is still pending here.
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

bool ParseUint(std::string_view text, uint32& value) {
    if (text.empty())
        return false;
    size_t pos = 0;
    uint32 base = 10;
    if (text[0] == '$') {
        base = 16;
        pos = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        pos = 2;
    }
    // A bare "$" or "0x" has a prefix but no digits and is refused.
    if (pos == text.size())
        return false;
    uint64 v = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        uint32 digit;
        if (c >= '0' && c <= '9')
            digit = (uint32)(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = (uint32)(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = (uint32)(c - 'A' + 10);
        else
            return false;
        // The sum is 64 bits wide and checked after every digit, so it cannot wrap before the
        // test. "4294967296" reaches 429496729 * 10 + 6, one above the limit, and fails at its
        // last digit.
        v = v * base + digit;
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = (uint32)v;
    return true;
}

bool WritePrivateFile(const std::string& path, const void* data, size_t size) {
    // O_EXCL makes the open fail if anything exists at the path, a symbolic link included, so the
    // descriptor refers to a file created here with the mode given.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0600);
    // An old file is unlinked and created again rather than truncated, since truncating would keep
    // its old mode. The second open is exclusive too, so it fails if something else has taken the
    // path meanwhile.
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            unlink(path.c_str()) == 0)
            fd = open(path.c_str(), flags, 0600);
    }
    if (fd < 0)
        return false;
    const uint8* bytes = (const uint8*)data;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, bytes + written, size - written);
        // A signal may interrupt the write before any byte is transferred; that is a retry, not a
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += (size_t)n;
    }
    // close() comes first in the test so that it runs even after a short write. It can also report
    // a delayed write error, which counts as failure.
    const bool ok = close(fd) == 0 && written == size;
    if (!ok)
        unlink(path.c_str());
    return ok;
}

bool MatchKey(std::string_view token, std::string_view key, std::string_view& value) {
    // The size test guards the index of the "=" and comes first for that reason. On false, value
    // keeps what it held, which lets callers preset a default; on true it is a view into the token
    // and must not outlive it.
    if (token.size() <= key.size() || token.compare(0, key.size(), key) != 0 || token[key.size()] != '=')
        return false;
    value = token.substr(key.size() + 1);
    return true;
}

std::string AsciiCase(std::string text, bool upper) {
    for (char& c : text)
        if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'))
            c = (char)(c ^ 0x20);
    return text;
}

std::string JsonEscape(std::string_view text) {
    const uint8* p = (const uint8*)text.data();
    const size_t n = text.size();
    // Most texts need nothing done: printable ASCII goes out as it is.
    size_t i = 0;
    while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\')
        ++i;
    std::string out(text.substr(0, i));
    if (i == n)
        return out;
    out.reserve(n + 16);
    while (i < n) {
        const uint8 c = p[i];
        if (c >= 0x80) {
            const size_t length = WellFormedUtf8Length(p + i, n - i);
            if (length) {
                out.append((const char*)p + i, length);
                i += length;
            } else {
                // These three bytes are U+FFFD in UTF-8. Skipping a single input byte lets
                // decoding resume at the very next one, so a truncated E2 82 yields two
                // replacement characters.
                out += "\xEF\xBF\xBD";
                ++i;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    // Printable ASCII after the first special character lands here, and so does
                    // 0x7F, which JSON allows unescaped.
                    out += (char)c;
                }
                break;
        }
    }
    return out;
}

std::string JsonOk() { return "{\"ok\":true}\n"; }

std::string JsonOk(std::string_view body) {
    if (!body.empty() && body.back() == ',')
        body.remove_suffix(1);
    // An empty body must not leave the comma that follows "ok" in the reply.
    if (body.empty())
        return JsonOk();
    std::string out;
    out.reserve(body.size() + 14);
    out += "{\"ok\":true,";
    out += body;
    out += "}\n";
    return out;
}

std::string JsonError(std::string_view message) {
    return "{\"ok\":false,\"error\":\"" + JsonEscape(message) + "\"}\n";
}

std::string Base64Encode(const uint8* data, size_t length) {
    // Rounds up to whole groups of three, so 4 bytes give 8 characters. Filling with "="
    // beforehand means the tail below has just its letters to store.
    std::string out((length + 2) / 3 * 4, '=');
    char* p = out.data();
    size_t i = 0;
    for (; i + 3 <= length; i += 3, p += 4) {
        const uint32 v = (uint32)data[i] << 16 | (uint32)data[i + 1] << 8 | data[i + 2];
        p[0] = kBase64Alphabet[v >> 18];
        p[1] = kBase64Alphabet[(v >> 12) & 63];
        p[2] = kBase64Alphabet[(v >> 6) & 63];
        p[3] = kBase64Alphabet[v & 63];
    }
    // One or two bytes remain, with the absent ones taken as zero. The single byte 4D gives v =
    // 4D0000, hence indexes 19 and 16: "TQ==".
    if (i < length) {
        const bool two = i + 1 < length;
        const uint32 v = (uint32)data[i] << 16 | (two ? (uint32)data[i + 1] << 8 : 0u);
        p[0] = kBase64Alphabet[v >> 18];
        p[1] = kBase64Alphabet[(v >> 12) & 63];
        if (two)
            p[2] = kBase64Alphabet[(v >> 6) & 63];
    }
    return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    uint32 bits = 0;
    uint32 bitCount = 0;
    bool padding = false;
    for (char c : text) {
        if (IsSeparator(c))
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = kBase64Values[(uint8)c];
        if (v < 0 || padding)
            return false;
        // At most 12 bits are pending at this point, so keeping 16 loses nothing and stops old
        // bits from piling up.
        bits = (bits << 6 | (uint32)v) & 0xFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back((uint8)(bits >> bitCount));
        }
    }
    // The pending bits must be zero: "TQ" leaves four zero bits and passes, while "TR" leaves 0001
    // and fails. Callers should ignore bytes on false, as it may hold a decoded prefix.
    return (bits & ((1u << bitCount) - 1)) == 0;
}

std::string Hex8(uint32 value) {
    char text[8];
    snprintf(text, sizeof text, "\"$%02x\"", value & 0xFF);
    return text;
}

std::string Hex16(uint32 value) {
    char text[10];
    snprintf(text, sizeof text, "\"$%04x\"", value & 0xFFFF);
    return text;
}

void AddU32(std::string& body, const char* key, uint32 value) {
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    AddField(body, key, text);
}

void AddS32(std::string& body, const char* key, sint32 value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    AddField(body, key, text);
}

void AddString(std::string& body, const char* key, std::string_view text) {
    body += '"';
    body += key;
    body += "\":\"";
    body += JsonEscape(text);
    body += "\",";
}

// The value is inserted unescaped, so it must already be valid JSON: a number, true or false, a
// quoted string, an array or an object. The key is not escaped either.
void AddField(std::string& body, const char* key, std::string_view json) {
    body += '"';
    body += key;
    body += "\":";
    body += json;
    body += ',';
}

std::string WrapObject(std::string_view body) {
    if (!body.empty() && body.back() == ',')
        body.remove_suffix(1);
    std::string out;
    out.reserve(body.size() + 2);
    out += '{';
    out += body;
    out += '}';
    return out;
}

}  // namespace QVBridge
