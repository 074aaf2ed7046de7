#include <base/settingsfile.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/registry.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/textstream.h>
#include <base/vector.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

KQStringA gConfigDir;
KQStringW gSettingsPath;

// Creates dir and any missing parent folders; failures are left for the file operations to
// report.
void MakeDirectories(const KQStringA& dir, mode_t mode) {
    KQStringA prefix;
    for (uint32 i = 1; i < dir.size(); ++i) {
        if (dir[i] == '/' && dir[i - 1] != '/') {
            prefix.assign(dir.data(), i);
            mkdir(prefix.c_str(), mode);
        }
    }
    mkdir(dir.c_str(), mode);
}

const KQStringW& SettingsFilePath() {
    if (gSettingsPath.empty())
        gSettingsPath = KQTextU8ToW(QVGetConfigDir() + "/settings.ini");
    return gSettingsPath;
}

// The settings hold entry codes for online play: the folder is used only when it belongs to
// this user and nobody else may write to it (the /tmp fallback is shared by every user, who
// could otherwise plant the folder or links in it).
bool IsPrivateFolder(const KQStringA& dir) {
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           !(st.st_mode & (S_IWGRP | S_IWOTH));
}

void Report(const char* fmt, const KQStringA& path) {
    KQStringA line;
    line.sprintf(fmt, path.c_str());
    std::fputs(line.c_str(), stderr);
}

// --- text format ----------------------------------------------------------------------------------

bool IsHexDigit(uint32 c) {
    return (c - '0') < 10 || ((c | 0x20) - 'a') < 6;
}

int HexValue(char c) {
    const uint32 u = (uint8)c;
    if (u - '0' < 10)
        return (int)(u - '0');
    if ((u | 0x20) - 'a' < 6)
        return (int)((u | 0x20) - 'a' + 10);
    return -1;
}

// Code points 32-126 stand for themselves; controls 7-13, the quote and the backslash get
// C escapes; everything else becomes \uXXXX, or \x with as many digits as needed above
// U+FFFF (the reader takes at most four digits after \u but any number after \x). A hex digit
// right after such an escape is escaped too, so that it cannot be read as part of it.
void AppendEscaped(KQStringA& out, const KQStringW& text) {
    static const char kControls[] = "abtnvfr";
    bool afterNumericEscape = false;
    for (const wchar_t ch : text) {
        const uint32 c = (uint32)ch;
        if (c >= 7 && c <= 13) {
            out += '\\';
            out += kControls[c - 7];
            afterNumericEscape = false;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
            afterNumericEscape = false;
        } else if (c >= 32 && c <= 126 && !(afterNumericEscape && IsHexDigit(c))) {
            out += (char)c;
            afterNumericEscape = false;
        } else {
            if (c <= 0xFFFF)
                out.append_sprintf("\\u%04X", c);
            else
                out.append_sprintf("\\x%X", c);
            afterNumericEscape = true;
        }
    }
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// An integer with C-style automatic base, saturated to 64 bits; the low 32 bits are kept.
int ParseInteger(const char* p, const char* end) {
    bool negative = false;
    if (p != end && *p == '-') {
        negative = true;
        ++p;
    }

    uint32 base = 10;
    if (p != end && *p == '0') {
        if (end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }

    const uint64 limit = negative ? (uint64)1 << 63 : ((uint64)1 << 63) - 1;
    uint64 magnitude = 0;
    for (; p != end; ++p) {
        const int d = HexValue(*p);
        if (d < 0 || (uint32)d >= base)
            break;
        if (magnitude > (limit - (uint64)d) / base)
            magnitude = limit;
        else
            magnitude = magnitude * base + (uint64)d;
    }

    const uint64 bits = negative ? (uint64)0 - magnitude : magnitude;
    return (int)(uint32)bits;
}

// A quoted string, bytes taken as code points. An unknown or incomplete escape ends the value.
KQStringW ParseString(const char* p, const char* end) {
    KQStringW out;
    while (p != end && *p != '"') {
        if (*p != '\\') {
            out += (wchar_t)(uint8)*p++;
            continue;
        }
        if (++p == end)
            break;
        const char e = *p++;
        switch (e) {
            case '"':
            case '\'':
            case '?':
            case '\\':
                out += (wchar_t)e;
                continue;
            case 'a': out += (wchar_t)7; continue;
            case 'b': out += (wchar_t)8; continue;
            case 'f': out += (wchar_t)12; continue;
            case 'n': out += (wchar_t)10; continue;
            case 'r': out += (wchar_t)13; continue;
            case 't': out += (wchar_t)9; continue;
            case 'v': out += (wchar_t)11; continue;
            case 'u':
            case 'x': {
                const int maxDigits = e == 'u' ? 4 : 100;
                uint32 value = 0;
                int digits = 0;
                for (; digits < maxDigits && p != end; ++digits, ++p) {
                    const int d = HexValue(*p);
                    if (d < 0)
                        break;
                    value = (value << 4) + (uint32)d;
                }
                if (!digits)
                    return out;
                out += (wchar_t)value;
                continue;
            }
            default:
                return out;
        }
    }
    return out;
}

kqfastvector<char> ParseBinary(const char* p, const char* end) {
    kqfastvector<char> bytes;
    while (end - p >= 2) {
        const int hi = HexValue(p[0]);
        const int lo = HexValue(p[1]);
        if (hi < 0 || lo < 0)
            break;
        bytes.push_back((char)(hi * 16 + lo));
        p += 2;
        if (p == end || *p != ' ')
            break;
        ++p;
    }
    return bytes;
}

void ParseValueLine(KQRegistryKey& key, const char* p, const char* end) {
    // p is just past the opening quote of the name.
    const char* nameEnd = (const char*)std::memchr(p, '"', (size_t)(end - p));
    if (!nameEnd)
        return;
    const KQStringA name(p, nameEnd);

    p = SkipBlanks(nameEnd + 1, end);
    if (p == end || *p != '=')
        return;
    p = SkipBlanks(p + 1, end);
    if (p == end)
        return;

    const char c = *p;
    if (c == '-' || (c >= '0' && c <= '9')) {
        key.setInt(name.c_str(), ParseInteger(p, end));
    } else if (c == '"') {
        const KQStringW text = ParseString(p + 1, end);
        key.setString(name.c_str(), text.c_str());
    } else if (c == '[') {
        const kqfastvector<char> bytes = ParseBinary(p + 1, end);
        key.setBinary(name.c_str(), bytes.data(), (int)bytes.size());
    }
}

void ParseLine(std::optional<KQRegistryKey>& current, const char* p, const char* end) {
    p = SkipBlanks(p, end);
    if (p == end)
        return;

    if (*p == '[') {
        current.reset();
        const char* close = (const char*)std::memchr(p, ']', (size_t)(end - p));
        if (!close)
            return;
        const KQStringSpanA header(p + 1, close);
        static const KQStringSpanA kShared("Shared\\");
        static const KQStringSpanA kUser("User\\");
        if (header.starts_with(kShared))
            current.emplace(KQStringA(header.subspan(kShared.size())).c_str(), true, true);
        else if (header.starts_with(kUser))
            current.emplace(KQStringA(header.subspan(kUser.size())).c_str(), false, true);
    } else if (*p == '"') {
        if (current)
            ParseValueLine(*current, p + 1, end);
    }
}

// Writes data to a new file beside target and renames it over target once it is on disk, so
// that an interrupted or failed write leaves the previous file as it was.
void ReplaceFile(const wchar_t* path, const uint8* data, sint64 size) {
    KQStringA target = KQTextWToU8(path, -1);

    // Keep a symbolic link in place and replace the file it points to.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = realpath(target.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    // mkostemp creates the file with mode 0600.
    KQStringA temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw KQException("Cannot open file '%ls': %s", path, std::strerror(errno));

    KQFile file(fd);
    try {
        while (size > 0) {
            const sint32 n = size > 0x40000000 ? 0x40000000 : (sint32)size;
            file.write(data, n);
            data += n;
            size -= n;
        }
        file.flush();
        file.close();
        if (rename(temp.c_str(), target.c_str()) != 0)
            throw KQException("Cannot replace file '%ls': %s", path, std::strerror(errno));
    } catch (...) {
        file.closeNT();
        unlink(temp.c_str());
        throw;
    }

    // Make the rename itself durable; the new file is complete either way.
    const uint32 slash = target.rfind('/');
    const KQStringA dir = slash == KQStringA::npos ? KQStringA(".")
                          : slash == 0             ? KQStringA("/")
                                                   : target.substr(0, slash);
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        fsync(dirfd);
        ::close(dirfd);
    }
}

}  // namespace

KQStringA QVGetConfigDir() {
    if (gConfigDir.empty()) {
        KQStringA base;
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && *xdg)
            base = xdg;
        else if (home && *home)
            base = KQStringA(home) + "/.config";
        else
            base = "/tmp";

        KQStringA dir = base + "/quelvan";
        // The file holds entry codes for online play: keep the folder private.
        MakeDirectories(dir, 0700);
        gConfigDir = std::move(dir);
    }
    return gConfigDir;
}

void QVResetConfigDirCache() {
    gConfigDir = KQStringA();
    gSettingsPath = KQStringW();
}

void QVRegistryLoadFromDisk() {
    const KQStringW& path = SettingsFilePath();
    const KQStringA u8 = KQTextWToU8(path);

    FILE* f = IsPrivateFolder(QVGetConfigDir()) ? std::fopen(u8.c_str(), "r") : nullptr;
    if (!f) {
        std::fputs("[QuelvanSDL] No settings file found, using defaults\n", stderr);
        return;
    }
    std::fclose(f);

    try {
        QVUILoadRegistry(path.c_str());
        Report("[QuelvanSDL] Settings loaded from: %s\n", u8);
    } catch (...) {
        Report("[QuelvanSDL] Warning: failed to load settings from %s\n", u8);
    }
}

void QVRegistryFlushToDisk() {
    const KQStringW& path = SettingsFilePath();
    const KQStringA u8 = KQTextWToU8(path);

    try {
        if (!IsPrivateFolder(QVGetConfigDir()))
            throw KQException("The settings folder is missing or open to other users.");
        QVUISaveRegistry(path.c_str());
        Report("[QuelvanSDL] Settings saved to: %s\n", u8);
    } catch (...) {
        Report("[QuelvanSDL] Warning: failed to save settings to %s\n", u8);
    }
}

void QVUILoadRegistry(const wchar_t* path) {
    KQTextInputFile file(path, nsKQFile::kOpenExisting);

    std::optional<KQRegistryKey> current;
    while (const char* line = file.GetNextLine())
        ParseLine(current, line, line + std::strlen(line));
}

void QVUISaveRegistry(const wchar_t* path) {
    // The text is built in memory first, so that nothing touches the disk until it is complete.
    KQMemoryBufferStream buffer;
    {
        KQTextOutputStream out(&buffer);
        out.PutLine("; Quelvan settings file. EDIT AT YOUR OWN RISK.");
        KQStringA keyPath;
        QVUISaveRegistryPath(out, keyPath, false);
        keyPath.clear();
        QVUISaveRegistryPath(out, keyPath, true);
        out.Flush();
    }
    ReplaceFile(path, buffer.GetData(), buffer.Length());
}

void QVUISaveRegistryPath(KQTextOutputStream& out, KQStringA& path, bool shared) {
    KQRegistryKey key(path.c_str(), shared, false);
    const uint32 pathLength = path.size();

    {
        KQRegistryValueIterator values(key);
        bool first = true;
        kqfastvector<char> bytes;
        KQStringW text;
        KQStringA line;
        while (const char* name = values.Next()) {
            if (first) {
                out.PutLine();
                out.Write(shared ? "[Shared" : "[User");
                out.Write(path.c_str(), (int)path.size());
                out.PutLine("]");
                first = false;
            }

            line = "\"";
            line += name;
            line += "\" = ";
            switch (key.getValueType(name)) {
                case 1:
                    line.append_sprintf("%d", key.getInt(name, 0));
                    break;
                case 2:
                    if (!key.getString(name, text))
                        continue;
                    line += '"';
                    AppendEscaped(line, text);
                    line += '"';
                    break;
                case 3: {
                    const int len = key.getBinaryLength(name);
                    if (len < 0)
                        continue;
                    bytes.resize((size_t)len);
                    if (!key.getBinary(name, bytes.data(), len))
                        continue;
                    static const char kHex[] = "0123456789ABCDEF";
                    line += '[';
                    for (int i = 0; i < len; ++i) {
                        const uint8 b = (uint8)bytes[(size_t)i];
                        if (i)
                            line += ' ';
                        line += kHex[b >> 4];
                        line += kHex[b & 15];
                    }
                    line += ']';
                    break;
                }
                default:
                    continue;
            }
            out.PutLine(line.c_str(), (int)line.size());
        }
    }

    KQRegistryKeyIterator subkeys(key);
    while (const char* name = subkeys.Next()) {
        path += '\\';
        path += name;
        QVUISaveRegistryPath(out, path, shared);
        path.resize(pathLength);
    }
}
