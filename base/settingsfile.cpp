#include <base/settingsfile.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/filereplace.h>
#include <base/registry.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/textstream.h>
#include <base/vector.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

KQStringA gConfigDir;
KQStringW gSettingsPath;
// What the last load has to tell the user; and whether the file at the path is an unusable one
// that could not be set aside, which a flush must not overwrite.
KQStringA gLoadNotice;
bool gbKeepUnusableFile = false;

// The program writes a few hundred kilobytes at most; a larger file is no settings file of
// its own and would only be read into memory.
constexpr sint64 kMaxSettingsFileSize = 16 << 20;

// The program's own keys nest a few levels deep. Deeper headers come from a damaged or hostile
// file, and each level costs every later key operation a step to the root and the store's
// teardown a stack frame: they are skipped when reading.
constexpr uint32 kMaxKeyLevels = 64;
constexpr uint32 kMaxKeyPathLength = 1024;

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

// Why the file at the path cannot be used as a settings file (empty when it may be read), or
// that there is none. A named pipe, a device or a folder is refused without waiting on it, and
// so are a file larger than any the program writes and one that holds NUL bytes, which no
// settings file of any editor has (a file filled with zeros is what a crash while saving leaves
// on some file systems).
KQStringA CheckSettingsFile(const KQStringW& path, bool& missing) {
    struct stat st;
    missing = lstat(KQTextWToU8(path).c_str(), &st) != 0 && errno == ENOENT;
    if (missing)
        return KQStringA();
    KQFile file;
    try {
        KQOpenRegularFile(file, path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    } catch (const KQException& e) {
        return KQTextWToU8(e.wc_str(), -1);
    }
    const sint64 length = file.size();
    KQStringA why;
    if (length > kMaxSettingsFileSize) {
        why.sprintf("It is %lld bytes long, more than the 16 MiB a settings file may be.", (long long)length);
        return why;
    }
    kqfastvector<char> bytes((size_t)length);
    if (length && file.readData(bytes.data(), (sint32)length) != (sint32)length)
        return KQStringA("It could not be read whole.");
    if (std::memchr(bytes.data(), 0, bytes.size()))
        return KQStringA("It holds bytes that are not text.");
    return KQStringA();
}

// Empties the store of what a load may have put there.
void ClearStore() {
    for (const bool shared : {false, true}) {
        KQRegistryKey root("", shared, true);
        std::vector<KQStringA> names;
        {
            KQRegistryKeyIterator keys(root);
            while (const char* name = keys.Next())
                names.emplace_back(name);
        }
        for (const KQStringA& name : names)
            root.removeKeyRecursive(name.c_str());
    }
}

// Moves the unusable file to the first free name "<path>.unusable", "<path>.unusable-2", ...;
// the new name, or empty (with errno) when it could not be moved.
KQStringA SetAside(const KQStringA& path) {
    for (int n = 1; n < 1000; ++n) {
        KQStringA aside = path + ".unusable";
        if (n > 1)
            aside.append_sprintf("-%d", n);
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0)
            continue;
        if (std::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        return KQStringA();
    }
    errno = EEXIST;
    return KQStringA();
}

void SetUnusable(const KQStringA& u8, const KQStringA& why) {
    ClearStore();
    const KQStringA aside = SetAside(u8);
    KQStringA line;
    if (!aside.empty()) {
        line.sprintf("[QuelvanSDL] Warning: the settings file %s cannot be used. %s It was kept as %s; the defaults "
                     "are used\n",
                     u8.c_str(), why.c_str(), aside.c_str());
        gLoadNotice.sprintf("The settings file could not be used.\n%s\n\nIt was kept as\n%s\nand Quelvan started "
                            "with the default settings.",
                            why.c_str(), aside.c_str());
    } else {
        const char* error = std::strerror(errno);
        line.sprintf("[QuelvanSDL] Warning: the settings file %s cannot be used. %s It could not be set aside (%s); "
                     "the defaults are used and the file is left as it is\n",
                     u8.c_str(), why.c_str(), error);
        gLoadNotice.sprintf("The settings file could not be used.\n%s\n\nIt could not be set aside either (%s), so "
                            "it is left as it is: Quelvan started with the default settings and will not save them.",
                            why.c_str(), error);
        gbKeepUnusableFile = true;
    }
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

// Whether a key path from the file stays within the bounds of a real settings tree.
bool IsReasonableKeyPath(const KQStringSpanA& path) {
    if (path.size() > kMaxKeyPathLength)
        return false;
    uint32 levels = 0;
    bool inName = false;
    for (const char c : path) {
        if (c == '\\')
            inName = false;
        else if (!inName) {
            inName = true;
            ++levels;
        }
    }
    return levels <= kMaxKeyLevels;
}

// Returns false for a header that is skipped as unreasonably deep.
bool ParseLine(std::optional<KQRegistryKey>& current, const char* p, const char* end) {
    p = SkipBlanks(p, end);
    if (p == end)
        return true;

    if (*p == '[') {
        current.reset();
        const char* close = (const char*)std::memchr(p, ']', (size_t)(end - p));
        if (!close)
            return true;
        const KQStringSpanA header(p + 1, close);
        static const KQStringSpanA kShared("Shared\\");
        static const KQStringSpanA kUser("User\\");
        const bool shared = header.starts_with(kShared);
        if (!shared && !header.starts_with(kUser))
            return true;
        const KQStringSpanA path = header.subspan(shared ? kShared.size() : kUser.size());
        if (!IsReasonableKeyPath(path))
            return false;
        current.emplace(KQStringA(path).c_str(), shared, true);
    } else if (*p == '"') {
        if (current)
            ParseValueLine(*current, p + 1, end);
    }
    return true;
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
    gLoadNotice = KQStringA();
    gbKeepUnusableFile = false;
}

void QVRegistryLoadFromDisk() {
    const KQStringW& path = SettingsFilePath();
    const KQStringA u8 = KQTextWToU8(path);
    gLoadNotice.clear();
    gbKeepUnusableFile = false;

    bool missing = !IsPrivateFolder(QVGetConfigDir());
    const KQStringA why = missing ? KQStringA() : CheckSettingsFile(path, missing);
    if (missing) {
        std::fputs("[QuelvanSDL] No settings file found, using defaults\n", stderr);
        return;
    }
    if (!why.empty()) {
        SetUnusable(u8, why);
        return;
    }

    try {
        QVUILoadRegistry(path.c_str());
        Report("[QuelvanSDL] Settings loaded from: %s\n", u8);
    } catch (const KQException& e) {
        SetUnusable(u8, KQTextWToU8(e.wc_str(), -1));
    } catch (...) {
        SetUnusable(u8, KQStringA("It could not be read."));
    }
}

KQStringA QVRegistryTakeLoadNotice() {
    KQStringA notice;
    notice.swap(gLoadNotice);
    return notice;
}

void QVRegistryFlushToDisk() {
    const KQStringW& path = SettingsFilePath();
    const KQStringA u8 = KQTextWToU8(path);

    if (gbKeepUnusableFile) {
        Report("[QuelvanSDL] Warning: settings not saved: the unusable settings file %s is kept as it is\n", u8);
        return;
    }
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
    uint32 skipped = 0;
    while (const char* line = file.GetNextLine()) {
        if (!ParseLine(current, line, line + std::strlen(line)))
            ++skipped;
    }

    if (skipped) {
        KQStringA message;
        message.sprintf("[QuelvanSDL] Warning: skipped %u settings keys nested deeper than %u levels or %u bytes\n",
                        skipped, kMaxKeyLevels, kMaxKeyPathLength);
        std::fputs(message.c_str(), stderr);
    }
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
    // The file holds entry codes for online play: a new one is private to its owner.
    KQSafeReplaceFile(
        path,
        [&buffer](KQFileStream& file) {
            const uint8* data = buffer.GetData();
            for (sint64 left = buffer.Length(); left > 0;) {
                const sint32 n = left > 0x40000000 ? 0x40000000 : (sint32)left;
                file.Write(data, n);
                data += n;
                left -= n;
            }
        },
        0600);
}

namespace {

// Writes the header and the value lines of one key; nothing for a key without values.
void WriteKeyValues(KQTextOutputStream& out, const KQRegistryKey& key, const KQStringA& path, bool shared) {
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

// One open key of the walk, with its place among its subkeys.
struct WalkLevel {
    explicit WalkLevel(KQRegistryKey&& k, uint32 length) : key(std::move(k)), subkeys(key), pathLength(length) {}

    KQRegistryKey key;
    KQRegistryKeyIterator subkeys;
    uint32 pathLength;  // of the key's path
};

}  // namespace

// Depth first with a stack of its own, so that no depth of the tree can exhaust the program's
// stack; each key is opened from its parent, so no path is parsed twice.
void QVUISaveRegistryPath(KQTextOutputStream& out, KQStringA& path, bool shared) {
    const uint32 rootLength = path.size();
    std::vector<std::unique_ptr<WalkLevel>> stack;
    stack.push_back(std::make_unique<WalkLevel>(KQRegistryKey(path.c_str(), shared, false), rootLength));
    WriteKeyValues(out, stack.back()->key, path, shared);

    while (!stack.empty()) {
        WalkLevel& level = *stack.back();
        path.resize(level.pathLength);
        const char* name = level.subkeys.Next();
        if (!name) {
            stack.pop_back();
            continue;
        }
        path += '\\';
        path += name;
        stack.push_back(std::make_unique<WalkLevel>(KQRegistryKey(level.key, name, false), path.size()));
        WriteKeyValues(out, stack.back()->key, path, shared);
    }
    path.resize(rootLength);
}
