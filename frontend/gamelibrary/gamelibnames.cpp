// The naming rules of the game library: a file's canonical name (the game it belongs to), the
// name shown, the label that tells a game's files apart, and the grouping of one-file entries
// into games. Character classes are the "C" locale's, on 32-bit characters: only ASCII letters
// have a case.
#include <frontend/gamelibrary/gamelibrary.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace gamelibnames {

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsUpper(wchar_t c) { return c >= L'A' && c <= L'Z'; }
bool IsLower(wchar_t c) { return c >= L'a' && c <= L'z'; }
wchar_t ToLower(wchar_t c) { return IsUpper(c) ? (wchar_t)(c - L'A' + L'a') : c; }
wchar_t ToUpper(wchar_t c) { return IsLower(c) ? (wchar_t)(c - L'a' + L'A') : c; }

std::wstring Wide(const KQStringW& s) { return std::wstring(s.c_str(), s.size()); }
KQStringW Kq(const std::wstring& s) { return KQStringW(s.c_str(), s.size()); }

// Expects a piece already trimmed and lower-cased, as CutTagGroup passes it. "p12", "s2" and "v3"
// are tags, while a lone "v" or "v1.2" is not.
bool IsTag(const std::wstring& piece) {
    const size_t n = piece.size();
    if (n >= 2 && (piece[0] == L'p' || piece[0] == L's' || piece[0] == L'v') &&
        std::all_of(piece.begin() + 1, piece.end(), IsDigit))
        return true;
    // Exactly four digits, such as a year: "1983" counts, "198" does not.
    if (n == 4 && std::all_of(piece.begin(), piece.end(), IsDigit))
        return true;
    static const wchar_t* const kTags[] = {L"b",   L"g",   L"64",  L"mj",   L"128",   L"320",   L"osa",
                                           L"osb", L"doc", L"pal", L"demo", L"ntsc",  L"cload", L"fixed",
                                           L"source"};
    return std::any_of(std::begin(kTags), std::end(kTags), [&](const wchar_t* t) { return piece == t; });
}

// The length of the name with the white space before position at cut off, or npos when only
// white space stands before it.
size_t CutBefore(const std::wstring& s, size_t at) {
    size_t end = at;
    while (end > 0 && IsSpace(s[end - 1]))
        --end;
    return end == 0 ? std::wstring::npos : end;
}

// Removes one trailing group of tags in parentheses; false when there is none to remove.
bool CutTagGroup(std::wstring& s) {
    size_t end = s.size();
    while (end > 0 && IsSpace(s[end - 1]))
        --end;
    if (end == 0 || s[end - 1] != L')')
        return false;
    const size_t open = s.rfind(L'(');
    // A name that begins with the parenthesis is left alone, since cutting would leave nothing.
    if (open == std::wstring::npos || open == 0)
        return false;
    const std::wstring inner = s.substr(open + 1, end - 1 - (open + 1));
    // Pieces split at ','; a ',' right before ')' adds none.
    size_t start = 0;
    // For "Zork (v2, PAL)" the pieces are "v2" and "pal", both tags, so the name becomes "Zork".
    // Empty parentheses skip the loop and are removed as well.
    while (start < inner.size()) {
        size_t comma = inner.find(L',', start);
        const size_t stop = comma == std::wstring::npos ? inner.size() : comma;
        size_t a = start, b = stop;
        while (a < b && IsSpace(inner[a]))
            ++a;
        while (b > a && IsSpace(inner[b - 1]))
            --b;
        std::wstring piece = inner.substr(a, b - a);
        for (wchar_t& c : piece)
            c = ToLower(c);
        // One piece that is no tag keeps the whole group: "(pal, remix)" stays, as it may be part
        // of the title.
        if (piece.empty() || !IsTag(piece))
            return false;
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    const size_t cut = CutBefore(s, open);
    if (cut == std::wstring::npos)
        return false;
    s.resize(cut);
    return true;
}

// Identifies a game while grouping: files belong together when the folder is identical and the
// names differ at most in ASCII case.
struct GroupKey {
    std::wstring mFolder;
    std::wstring mName;  // ASCII letters folded
    bool operator==(const GroupKey& o) const { return mFolder == o.mFolder && mName == o.mName; }
};

struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const {
        const size_t a = std::hash<std::wstring>()(k.mFolder);
        const size_t b = std::hash<std::wstring>()(k.mName);
        // The folder's hash is mixed in unevenly, because a plain XOR would give 0 whenever folder
        // and name are equal.
        return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

// Orders by character code, compared unsigned, independent of the locale. When one string is the
// start of the other, the shorter comes first.
bool CodeLess(const KQStringW& a, const KQStringW& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return (uint32)a[i] < (uint32)b[i];
    }
    return a.size() < b.size();
}

}  // namespace gamelibnames

// Cuts from the end only, so the result is a prefix of the name, which BuildVariantLabel relies
// on. The disk suffix goes first, then tag groups, then one bracketed group: "Zork [a] (1982)(pal)
// - Disk 2" becomes "Zork [a] (1982)(pal)", then "Zork [a]", then "Zork".
KQStringW ExtractCanonicalName(const KQStringW& name) {
    using namespace gamelibnames;
    std::wstring s = Wide(name);

    // " - Disk " and digits at the very end.
    size_t digits = s.size();
    while (digits > 0 && IsDigit(s[digits - 1]))
        --digits;
    static const std::wstring kDisk = L" - Disk ";
    // For "Zork - Disk 12" the digits start at 12 and the 8-character marker at 4, which leaves
    // "Zork". The marker is case-sensitive and needs at least one digit after it.
    if (digits < s.size() && digits >= kDisk.size() && s.compare(digits - kDisk.size(), kDisk.size(), kDisk) == 0)
        s.resize(digits - kDisk.size());

    // Each call removes one group, so "(1982)(pal)" takes two passes; the loop ends at the first
    // group that is not all tags.
    while (CutTagGroup(s)) {
    }

    size_t end = s.size();
    while (end > 0 && IsSpace(s[end - 1]))
        --end;
    if (end > 0 && s[end - 1] == L']') {
        const size_t open = s.rfind(L'[');
        // A bracket with nothing but white space before it is kept, so the name does not become
        // empty.
        if (open != std::wstring::npos && open != 0) {
            const size_t cut = CutBefore(s, open);
            if (cut != std::wstring::npos)
                s.resize(cut);
        }
    }
    return Kq(s);
}

KQStringW CleanDisplayName(const KQStringW& name) {
    using namespace gamelibnames;
    std::wstring s = Wide(name);
    std::replace(s.begin(), s.end(), L'_', L' ');
    const bool upper = std::any_of(s.begin(), s.end(), IsUpper);
    const bool lower = std::any_of(s.begin(), s.end(), IsLower);
    // Mixed case is taken as deliberate and kept, so "Star_raiders" only loses its underscore.
    if (upper && lower)
        return Kq(s);
    bool capitalise = true;
    for (wchar_t& c : s) {
        if (IsUpper(c) || IsLower(c)) {
            c = capitalise ? ToUpper(c) : ToLower(c);
            capitalise = false;
        } else {
            // Only a space, '-' or '.' starts a new word; other characters, digits included, do
            // not. "STAR_RAIDERS" becomes "Star Raiders" and "3d-maze" becomes "3d-Maze".
            capitalise = c == L' ' || c == L'-' || c == L'.';
        }
    }
    return Kq(s);
}

KQStringW BuildVariantLabel(const KQStringW& fileStem, const KQStringW& canonicalName, const wchar_t* extension) {
    using namespace gamelibnames;
    std::wstring label;
    // Only the lengths are compared, so canonicalName has to be the start of fileStem. For "Zork -
    // Disk 2" with "Zork" and "atr" the rest is " - Disk 2" and the label "Disk 2, ATR"; without a
    // rest it is "ATR".
    if (canonicalName.size() < fileStem.size()) {
        std::wstring rest(fileStem.c_str() + canonicalName.size(), fileStem.size() - canonicalName.size());
        size_t a = 0, b = rest.size();
        while (a < b && (IsSpace(rest[a]) || rest[a] == L'(' || rest[a] == L'-' || rest[a] == L'['))
            ++a;
        while (b > a && (IsSpace(rest[b - 1]) || rest[b - 1] == L')' || rest[b - 1] == L']'))
            --b;
        if (b > a)
            label = rest.substr(a, b - a) + L", ";
    }
    for (const wchar_t* p = extension ? extension : L""; *p; ++p)
        label.push_back(ToUpper(*p));
    return Kq(label);
}

void QVGameLibrary::GroupVariants(std::vector<GameEntry>& list) {
    using namespace gamelibnames;
    std::vector<GameEntry> out;
    out.reserve(list.size());
    std::unordered_map<GroupKey, size_t, GroupKeyHash> index;
    index.reserve(list.size());
    for (GameEntry& entry : list) {
        GroupKey key{Wide(entry.folder), Wide(entry.canonicalName)};
        for (wchar_t& c : key.mName)
            c = ToLower(c);
        // out.size() is the position the entry takes if the key is new. The first entry of a game
        // supplies its names and art; later ones add only their variants.
        const auto [it, added] = index.emplace(std::move(key), out.size());
        if (added) {
            out.push_back(std::move(entry));
            continue;
        }
        std::vector<GameVariant>& into = out[it->second].variants;
        for (GameVariant& v : entry.variants)
            into.push_back(std::move(v));
    }
    for (GameEntry& game : out) {
        std::vector<GameVariant>& v = game.variants;
        // Sorting by path puts equal paths side by side, which std::unique needs, so a file listed
        // twice is kept once.
        if (v.size() >= 2) {
            std::sort(v.begin(), v.end(), [](const GameVariant& a, const GameVariant& b) { return CodeLess(a.path, b.path); });
            v.erase(std::unique(v.begin(), v.end(), [](const GameVariant& a, const GameVariant& b) { return a.path == b.path; }),
                    v.end());
        }
        // A lone file has nothing to be told apart from, so its label is cut down to the
        // extension: "ATR" rather than "1982, ATR".
        if (v.size() == 1) {
            const KQStringW& path = v[0].path;
            const size_t dot = std::wstring(path.c_str(), path.size()).rfind(L'.');
            if (dot != std::wstring::npos) {
                std::wstring ext(path.c_str() + dot + 1, path.size() - dot - 1);
                for (wchar_t& c : ext)
                    c = ToUpper(c);
                v[0].label = Kq(ext);
            }
        }
        std::sort(v.begin(), v.end(), [](const GameVariant& a, const GameVariant& b) {
            if (a.type != b.type)
                return a.type < b.type;
            // The swapped arguments make labels of one type run downwards: "Disk 2, ATR" stands
            // before "Disk 1, ATR".
            return CodeLess(b.label, a.label);
        });
    }
    list = std::move(out);
}

void QVGameLibrary::DisambiguateNames(std::vector<GameEntry>& list) {
    using namespace gamelibnames;
    std::unordered_map<std::wstring, std::vector<size_t>> byName;
    // Groups hold indices and the key is a copy of the name, so changing displayName below does
    // not disturb the grouping.
    for (size_t i = 0; i < list.size(); ++i)
        byName[Wide(list[i].displayName)].push_back(i);
    for (const auto& [name, group] : byName) {
        if (group.size() < 2)
            continue;
        for (size_t i : group) {
            const std::wstring folder = Wide(list[i].folder);
            const size_t slash = folder.rfind(L'/');
            // A folder directly under the root, such as "/games", is used whole, slash included.
            // An empty folder, or one ending in '/', gives no text and the name stays as it is.
            const std::wstring last = slash != std::wstring::npos && slash != 0 ? folder.substr(slash + 1) : folder;
            if (last.empty())
                continue;
            std::wstring shown = Wide(CleanDisplayName(Kq(last)));
            shown += L" \u2014 ";
            shown += name;
            list[i].displayName = Kq(shown);
        }
    }
}
