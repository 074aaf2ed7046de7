/*
 * Translates names between the machine's view and the host's, in both directions, without touching
 * the disk. The parser walks a machine name one character at a time and builds host components on
 * top of a prefix, while the encoder turns a host name back and folds what does not fit into a
 * short hash mark. The two must stay in step, because the '!' added by one is the '!' dropped by
 * the other. The functions keep no state between calls.
 */
#include <devices/host/hostname.h>

#include <base/text.h>

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

constexpr const wchar_t* kReservedNames[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3",
                                             L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1",
                                             L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8",
                                             L"LPT9"};

// Accepts capitals only, so callers fold with ToUpper before they test.
bool IsShortNameChar(uint8 c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool IsLongNameChar(uint8 c) { return c >= 0x20 && c <= 0x7B; }
uint8 ToUpper(uint8 c) { return c >= 'a' && c <= 'z' ? (uint8)(c - 0x20) : c; }

class NameHash {
public:
    void Add(uint8 c) { mHash = (mHash ^ c) * 16777619u; }

    // '_' and two base-32 digits of the folded hash.
    void AppendMark(KQStringA& out) const {
        // Folding in 10-bit steps lets all 32 hash bits reach the ten bits printed, which allow
        // 1024 different marks.
        const uint32 f = mHash ^ (mHash >> 10) ^ (mHash >> 20) ^ (mHash >> 30);
        static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
        out += '_';
        out += kDigits[(f >> 5) & 31];
        out += kDigits[f & 31];
    }

private:
    uint32 mHash = 2166136261u;
};

bool IsSeparator(char c) { return c == '\\' || c == '>'; }
bool EndsComponent(char c) { return !c || IsSeparator(c); }

// Puts '!' in front of the component starting at start when it needs the escape.
void EscapeComponent(KQStringW& path, size_t start, bool orBang) {
    if (start >= path.size())
        return;
    const KQStringW component = path.substr((uint32)start);
    if (QVHostDeviceIsDevice(component.c_str()) || (orBang && component[0] == L'!'))
        path.insert((uint32)start, L"!", 1);
}

}  // namespace

bool QVHostDeviceParseFilename(const char* name, bool allowEmpty, bool allowWildcards, bool allowPath,
                               bool lowerCase, bool longNames, KQStringW& path) {
    const uint32 nameLimit = longNames ? 64 : 8;
    size_t componentStart = path.size();
    uint32 nameCount = 0;
    uint32 extCount = 0;
    bool inExt = false;
    bool started = false;
    bool wild = false;

    const char* s = name;
    for (;;) {
        const char c = *s;
        if (!c)
            break;

        if (IsSeparator(c)) {
            // A wildcard may stand only in the last component, and a dot needs an extension before
            // the separator, so "A*\B" and "A.\B" both fail.
            if (wild || !allowPath || (inExt && !extCount))
                return false;
            if (started)
                EscapeComponent(path, componentStart, false);
            started = inExt = false;
            nameCount = extCount = 0;
            ++s;
            continue;
        }

        if (!started && c == '.' && EndsComponent(s[1])) {
            if (!allowPath)
                return false;
            ++s;
            continue;
        }

        if (!started && c == '.' && s[1] == '.' && EndsComponent(s[2])) {
            if (!allowPath)
                return false;
            if (!path.empty() && path.back() == L'\\')
                path.pop_back();
            // Cuts off the last component, even one that came from the prefix: "GAMES\OLD" becomes
            // "GAMES", and "GAMES" becomes empty. On an empty path ".." changes nothing, so the
            // result cannot climb above the top.
            const size_t sep = path.rfind(L'\\');
            path.resize(sep == KQStringW::npos ? 0 : (uint32)sep);
            componentStart = path.size();
            if (!s[2])
                break;
            s += 3;
            continue;
        }

        uint8 ch = (uint8)c;
        if (!started) {
            if (!path.empty())
                path += L'\\';
            componentStart = path.size();
            started = true;
        }

        // Only short names give '.' a meaning. In a long name it is an ordinary character that
        // counts towards the 64.
        if (!longNames) {
            if (ch == '.') {
                if (inExt)
                    return false;
                inExt = true;
                path += L'.';
                ++s;
                continue;
            }
            ch = ToUpper(ch);
            if (ch == '*' || ch == '?')
                wild = true;
            else if (!IsShortNameChar(ch))
                return false;
        } else {
            if (ch == '*' || ch == '?')
                wild = true;
            else if (!IsLongNameChar(ch) || ch == '/')
                return false;
        }

        if (inExt) {
            // A fourth extension character ends the parse without an error, so "FOO.TEXT" gives
            // "FOO.TEX", whereas a ninth base character makes the name invalid.
            if (extCount >= 3)
                break;
            ++extCount;
        } else {
            if (nameCount >= nameLimit)
                return false;
            ++nameCount;
        }

        // Lowering has to follow the character test, which knows capitals only.
        if (!longNames && lowerCase && ch >= 'A' && ch <= 'Z')
            ch = (uint8)(ch + 0x20);
        path += (wchar_t)ch;
        ++s;
    }

    // The counts belong to the last component, so "GAMES\" counts as empty here, while ".TXT"
    // passes on its extension alone.
    if (!allowEmpty && !nameCount && !extCount)
        return false;
    if (wild && !allowWildcards)
        return false;
    // A wild component is a pattern to match, not a name on disk, so it gets no escape. Otherwise
    // "CON.TXT" becomes "!CON.TXT" and a long "!A" becomes "!!A", and both encode back to what was
    // typed.
    if (!wild && started)
        EscapeComponent(path, componentStart, true);
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return true;
}

void QVHostDeviceEncodeName(KQStringA& out, const wchar_t* hostName, bool hashMarks, bool longNames) {
    KQStringA u8 = KQTextWToU8(hostName, (int)wcslen(hostName));
    const char* p = u8.c_str();
    if (*p == '!' || *p == '$')
        ++p;
    const size_t len = strlen(p);

    NameHash hash;
    bool mark = false;

    if (longNames) {
        KQStringA written;
        for (size_t i = 0; i < len; ++i) {
            const uint8 c = (uint8)p[i];
            if (!IsLongNameChar(c)) {
                hash.Add(c);
                mark = true;
                continue;
            }
            // Characters 62 to 64 are hashed as they are stored because a mark would take their
            // place: 61 kept plus 3 for the mark makes 64.
            if (written.size() >= 61)
                hash.Add(c);
            if (written.size() >= 64) {
                mark = true;
                continue;
            }
            written += (char)c;
        }
        if (mark && hashMarks) {
            if (written.size() > 61)
                written.resize(61);
            hash.AppendMark(written);
        }
        out += written;
        return;
    }

    // The last dot splits the name. Earlier dots are not valid base characters and go into the
    // hash, so "a.b.txt" gives "AB", the mark and ".TXT".
    const char* dot = strrchr(p, '.');
    const size_t baseLen = dot ? (size_t)(dot - p) : len;

    KQStringA base;
    for (size_t i = 0; i < baseLen; ++i) {
        const uint8 c = ToUpper((uint8)p[i]);
        if (!IsShortNameChar(c)) {
            hash.Add(c);
            mark = true;
            continue;
        }
        // Hashing starts at the sixth character, the first one a mark would displace.
        // "LONGFILENAME.TXT" keeps LONGF, hashes ILENAME and ends as LONGF, the mark and ".TXT".
        // "README" fits, so its hash goes unused.
        if (base.size() >= 5)
            hash.Add(c);
        if (base.size() >= 8) {
            mark = true;
            continue;
        }
        base += (char)c;
    }

    KQStringA ext;
    if (dot) {
        for (const char* e = dot + 1; *e; ++e) {
            const uint8 c = ToUpper((uint8)*e);
            if (IsShortNameChar(c) && ext.size() < 3) {
                ext += (char)c;
            } else {
                hash.Add(c);
                mark = true;
            }
        }
    }

    if (mark && hashMarks) {
        if (base.size() > 5)
            base.resize(5);
        hash.AppendMark(base);
    }
    out += base;
    out += '.';
    out += ext;
}

bool QVHostDeviceIsDevice(const wchar_t* name) {
    const wchar_t* dot = wcschr(name, L'.');
    const size_t len = dot ? (size_t)(dot - name) : wcslen(name);
    for (const wchar_t* reserved : kReservedNames) {
        // Comparing lengths first makes "con.txt" match but not "CONSOLE".
        if (wcslen(reserved) == len && !wcsncasecmp(name, reserved, len))
            return true;
    }
    return false;
}

// Walks both names together, each pattern character using up one character of the existing part.
// "GAME.BAS" through "?X*.*" gives "GXME.BAS": G copied, A replaced by X, ME and BAS copied by the
// stars.
void QVHostDeviceMergeWildPath(KQStringW& out, const wchar_t* existing, const wchar_t* pattern) {
    out.clear();
    uint32 budget = 8;
    const wchar_t* src = existing;
    const wchar_t* pat = pattern;
    while (*pat) {
        const wchar_t pc = *pat;
        wchar_t taken = 0;
        if (*src && *src != L'.')
            taken = *src++;

        // The star stays current until the old part runs out, and characters beyond the budget of
        // 8 or 3 are dropped.
        if (pc == L'*') {
            if (!taken) {
                ++pat;
                continue;
            }
            if (budget) {
                out += taken;
                --budget;
            }
            continue;
        }
        ++pat;
        if (pc == L'?') {
            if (taken && budget) {
                out += taken;
                --budget;
            }
        } else if (pc == L'.') {
            // The pattern's name part ended first: the rest of the old base is left behind.
            while (*src && *src != L'.')
                ++src;
            out += L'.';
            if (*src == L'.')
                ++src;
            budget = 3;
        } else if (budget) {
            out += pc;
            --budget;
        }
    }
    if (!out.empty() && out.back() == L'.')
        out.pop_back();
}
