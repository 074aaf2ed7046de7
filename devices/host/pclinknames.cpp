/*
 * Turns file names from protocol fields and host strings into one fixed 11-byte upper-case form,
 * so later matching and merging can work position by position without looking for dots. Directory
 * entries are packed to and from 23 bytes around that form. Path resolution works separately on a
 * stack of component strings: the current directory fills it, and the path then pushes and pops.
 * Nothing here keeps state between calls, and the parsers report bad input by return value.
 */
#include <devices/host/pclinknames.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pclink_names {

bool IsNameChar(uint8 c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
uint8 Upper(uint8 c) { return c >= 'a' && c <= 'z' ? (uint8)(c - 0x20) : c; }

const char* const kReserved[] = {"AUX",  "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3", "COM4",
                                 "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                 "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

}  // namespace pclink_names

using namespace pclink_names;

bool QVPCLinkFileName::ParseFromNet(const uint8* field) {
    for (int part = 0; part < 2; ++part) {
        const int start = part ? 8 : 0, end = part ? 11 : 8;
        bool filled = false;
        uint8 fill = ' ';
        for (int i = start; i < end; ++i) {
            if (filled) {
                mName[i] = fill;
                continue;
            }
            const uint8 c = Upper(field[i]);
            if (c == ' ' || c == '*') {
                fill = c == '*' ? '?' : ' ';
                filled = true;
                mName[i] = fill;
            } else if (IsNameChar(c) || c == '?') {
                mName[i] = c;
            } else {
                return false;
            }
        }
    }
    return true;
}

bool QVPCLinkFileName::ParseFromNative(const wchar_t* name) {
    bool escaped = false;
    if (*name == L'!' || *name == L'$') {
        escaped = true;
        ++name;
    }
    memset(mName, ' ', sizeof mName);
    int k = 0;
    bool ext = false;
    for (; *name; ++name) {
        wchar_t c = *name;
        // The first dot jumps to the extension at index 8, leaving the padding from memset in
        // between. A second dot falls through to the character test and fails there.
        if (c == L'.' && !ext) {
            ext = true;
            k = 8;
            continue;
        }
        if (c >= L'a' && c <= L'z')
            c -= 0x20;
        // The range test must come before the cast: 0x141 would otherwise be cut to 0x41 and pass
        // as 'A'.
        if (c > 0x7F || !IsNameChar((uint8)c))
            return false;
        if (k >= (ext ? 11 : 8))
            return false;
        mName[k++] = (uint8)c;
    }
    if (mName[0] == ' ')
        return false;
    // Escape and reservation must agree: "!CON" passes, while "CON" and "!FOO" fail.
    return IsReservedDeviceName() == escaped;
}

void QVPCLinkFileName::AppendDotted(KQStringA& out) const {
    for (int i = 0; i < 8 && mName[i] != ' '; ++i)
        out += (char)mName[i];
    if (mName[8] != ' ') {
        out += '.';
        for (int i = 8; i < 11 && mName[i] != ' '; ++i)
            out += (char)mName[i];
    }
}

void QVPCLinkFileName::AppendNative(KQStringW& out) const {
    KQStringA dotted;
    AppendDotted(dotted);
    if (IsReservedDeviceName())
        out += L'!';
    for (char c : dotted)
        out += (wchar_t)c;
}

bool QVPCLinkFileName::IsWild() const { return std::find(mName, mName + 11, '?') != mName + 11; }

// Only the name part is compared, so "CON.TXT" is reserved too. The ninth, zeroed byte of base
// terminates an eight-character name for strcmp.
bool QVPCLinkFileName::IsReservedDeviceName() const {
    char base[9] = {};
    for (int i = 0; i < 8 && mName[i] != ' '; ++i)
        base[i] = (char)mName[i];
    for (const char* r : kReserved) {
        if (!strcmp(base, r))
            return true;
    }
    return false;
}

bool QVPCLinkFileName::WildMatch(const QVPCLinkFileName& pattern) const {
    for (int i = 0; i < 11; ++i) {
        if (pattern.mName[i] != '?' && pattern.mName[i] != mName[i])
            return false;
    }
    return true;
}

QVPCLinkFileName QVPCLinkFileName::WildMerge(const QVPCLinkFileName& pattern) const {
    QVPCLinkFileName r;
    for (int part = 0; part < 2; ++part) {
        const int start = part ? 8 : 0, end = part ? 11 : 8;
        bool blank = false;
        for (int i = start; i < end; ++i) {
            uint8 c = pattern.mName[i] == '?' ? mName[i] : pattern.mName[i];
            if (c == ' ')
                blank = true;
            r.mName[i] = blank ? ' ' : c;
        }
    }
    return r;
}

// Multi-byte values go out low byte first, and only the low 24 bits of the length are sent:
// 0x012345 becomes 45 23 01.
void QVPCLinkDirEnt::Encode(uint8 out[23]) const {
    out[0] = mFlags;
    out[1] = (uint8)mSector;
    out[2] = (uint8)(mSector >> 8);
    out[3] = (uint8)mLength;
    out[4] = (uint8)(mLength >> 8);
    out[5] = (uint8)(mLength >> 16);
    memcpy(out + 6, mName.mName, 11);
    memcpy(out + 17, mDate, 3);
    memcpy(out + 20, mTime, 3);
}

void QVPCLinkDirEnt::Decode(const uint8 in[23]) {
    mFlags = in[0];
    mSector = (uint16)(in[1] | in[2] << 8);
    mLength = (uint32)(in[3] | in[4] << 8 | in[5] << 16);
    memcpy(mName.mName, in + 6, 11);
    memcpy(mDate, in + 17, 3);
    memcpy(mTime, in + 20, 3);
}

// Example: current "\A\B" with path "..\C>D" gives "\A\C\D". resolved is written only on success.
uint8 QVPCLinkResolvePathStatic(const uint8* path, size_t len, const KQStringA& current, KQStringA& resolved) {
    std::vector<KQStringA> comps;
    // Expects the resolved form: i sits on a backslash at each turn, and the character there is
    // skipped.
    for (size_t i = 0; i < current.size();) {
        size_t j = current.find('\\', (uint32)i + 1);
        if (j == KQStringA::npos)
            j = current.size();
        if (j > i + 1)
            comps.push_back(current.substr((uint32)i + 1, (uint32)(j - i - 1)));
        i = j;
    }
    // Reads past len yield 0, so both path endings look alike and the two-character lookahead
    // below stays in bounds.
    auto at = [&](size_t i) -> uint8 { return i < len ? path[i] : 0; };
    auto isSep = [](uint8 c) { return c == '\\' || c == '>'; };
    size_t i = 0;
    if (isSep(at(0))) {
        comps.clear();
        i = 1;
    }
    while (at(i)) {
        // '<' needs no separator after it, so "<<A" climbs two levels before entering A.
        if (at(i) == '<') {
            if (comps.empty())
                return 150;
            comps.pop_back();
            ++i;
            if (isSep(at(i)))
                ++i;
            continue;
        }
        if (at(i) == '.' && at(i + 1) == '.' && (!at(i + 2) || isSep(at(i + 2)))) {
            if (comps.empty())
                return 150;
            comps.pop_back();
            i += 2;
            if (isSep(at(i)))
                ++i;
            continue;
        }
        KQStringA comp;
        uint32 nameCount = 0, extCount = 0;
        bool ext = false;
        for (; at(i) && !isSep(at(i)); ++i) {
            const uint8 c = Upper(at(i));
            if (c == '.') {
                if (ext)
                    return 165;
                ext = true;
                comp += '.';
                continue;
            }
            if (!IsNameChar(c))
                return 165;
            if (ext ? ++extCount > 3 : ++nameCount > 8)
                return 165;
            comp += (char)c;
        }
        const bool sep = isSep(at(i));
        if (sep)
            ++i;
        // "FOO." is stored as "FOO". A lone dot becomes empty here and is rejected below because
        // ext is set.
        if (!comp.empty() && comp.back() == '.')
            comp.pop_back();
        if (comp.empty()) {
            // A trailing separator is dropped; an empty component or a lone '.' is not a name.
            if (ext || sep)
                return 165;
            break;
        }
        comps.push_back(comp);
    }
    resolved.clear();
    for (const KQStringA& c : comps) {
        resolved += '\\';
        resolved += c;
    }
    return 1;
}

