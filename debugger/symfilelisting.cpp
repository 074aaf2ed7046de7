// The text symbol files of 6502 assemblers and of the operating system's source listing: the
// MADS and xasm listings (symbols, source lines, bank relocation, and assertion and trace
// directives carried in comments), the CC65 label list, plain address labels and the kernel
// listing. None of them raises: a line that matches no form is skipped.
#include <debugger/symfile.h>
#include <debugger/symbols.h>
#include <debugger/symfiletext.h>

#include <base/string.h>
#include <base/text.h>
#include <base/textstream.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace symfilelisting {

using namespace qvsymfiletext;



// A bank or a bank argument: "$" and hexadecimal digits, or decimal digits. Saturates far
// above any bank so that long numbers stay out of range.
const char* ParseBankNumber(const char* p, uint32& value) {
    const bool hex = *p == '$';
    if (hex)
        ++p;
    const char* start = p;
    uint32 v = 0;
    for (;; ++p) {
        uint32 digit;
        if (*p >= '0' && *p <= '9')
            digit = (uint32)(*p - '0');
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = (uint32)(*p - 'a' + 10);
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = (uint32)(*p - 'A' + 10);
        else
            break;
        v = v > 0xFFFFFF ? 0x10000000 : v * (hex ? 16 : 10) + digit;
    }
    if (p == start)
        return nullptr;
    value = v;
    return p;
}

class ListingReader {
public:
    explicit ListingReader(QVSymbolStore& store) : mStore(store) {}

    void Read(KQTextStream& text);

private:
    enum class Section { BeforeSource, Listing, LabelTable };

    // Pending line numbers: the listing's own, none until the next "Source: " line, or a
    // number (0 and up) that a high-level source comment gave for the next code line.
    static constexpr sint64 kOwnLines = -1;
    static constexpr sint64 kNoLines = -2;

    struct Include {
        uint16 mFileId;
        sint64 mNextLine;
        sint64 mPendingLine;
        uint32 mOlderOtherFile;  // the newest older record of the same next line and another file
    };

    static constexpr uint32 kNone = 0xFFFFFFFF;

    struct LineRecord {
        uint16 mFileId;
        sint64 mLine;
        uint32 mAddress;
    };

    void AddInclude();
    const Include* FindInclude(sint64 nextLine) const;
    void ReadListingLine(const char* line);
    void OnCodeLine(uint32 address, sint64 formLine, bool formHasLine);
    void ReadComment(const char* p);
    void ReadBankCommand(const char* p);
    void ReadLabelLine(const char* line);
    void SetRelocation(uint32 bank, uint32 relocation);
    void AddLabel(const char* name, size_t len, uint32 offset);
    void Finish();

    QVSymbolStore& mStore;
    Section mSection = Section::BeforeSource;
    bool mbInMacro = false;
    uint16 mFileId = 0;
    sint64 mNextLine = 1;
    sint64 mPendingLine = kOwnLines;
    kqfastvector<Include> mIncludes;
    std::unordered_map<sint64, uint32> mNewestInclude;  // by next expected line
    uint32 mRelocation[256] = {};
    bool mbBanksUsed = false;
    bool mbDirectivePending = false;
    kqfastvector<QVSymbolStore::Symbol> mSymbols;
    kqfastvector<QVSymbolStore::Directive> mDirectives;
    kqfastvector<LineRecord> mLines;
};

void ListingReader::Read(KQTextStream& text) {
    mStore.Init(0, 0x1000000);
    while (const char* line = text.GetNextLine()) {
        if (StartsWith(line, "Macro: ")) {
            mbInMacro = true;
        } else if (StartsWith(line, "Source: ")) {
            // The end of a macro's expansion names the file again.
            if (mbInMacro) {
                mbInMacro = false;
                continue;
            }
            if (mFileId)
                AddInclude();
            mFileId = mStore.AddFileName(KQTextAToW(KQStringSpanA(line + 8)).c_str());
            mNextLine = 1;
            mPendingLine = kOwnLines;
            mSection = Section::Listing;
            continue;
        } else if (StartsWith(line, "Label table:")) {
            mFileId = 0;
            mSection = Section::LabelTable;
            continue;
        }

        if (mSection == Section::LabelTable)
            ReadLabelLine(line);
        else if (mSection == Section::Listing && !mbInMacro)
            ReadListingLine(line);
    }
    Finish();
}

// The search for the include record to return to runs from the newest record to the oldest;
// the records are indexed so that it takes constant time however many there are.
void ListingReader::AddInclude() {
    Include inc{mFileId, mNextLine, mPendingLine, kNone};
    const auto [it, added] = mNewestInclude.try_emplace(mNextLine, (uint32)mIncludes.size());
    if (!added) {
        const Include& prev = mIncludes[it->second];
        inc.mOlderOtherFile = prev.mFileId != mFileId ? it->second : prev.mOlderOtherFile;
        it->second = (uint32)mIncludes.size();
    }
    mIncludes.push_back(inc);
}

const ListingReader::Include* ListingReader::FindInclude(sint64 nextLine) const {
    const auto it = mNewestInclude.find(nextLine);
    if (it == mNewestInclude.end())
        return nullptr;
    const Include& newest = mIncludes[it->second];
    if (newest.mFileId != mFileId)
        return &newest;
    return newest.mOlderOtherFile == kNone ? nullptr : &mIncludes[newest.mOlderOtherFile];
}

void ListingReader::ReadListingLine(const char* line) {
    char c0 = 0;
    int lineNo = 0, afterNumber = 0;
    if (sscanf(line, "%c%5d%n", &c0, &lineNo, &afterNumber) == 2 && c0 == ' ') {
        // A line number out of sequence is the return from an included file: the newest
        // include record expecting it, of another file, becomes current again.
        if (mFileId && lineNo > 0) {
            if (lineNo != mNextLine) {
                if (const Include* inc = FindInclude(lineNo)) {
                    mFileId = inc->mFileId;
                    mPendingLine = inc->mPendingLine;
                }
            }
            mNextLine = (sint64)lineNo + 1;
        }

        char c[5] = {};
        unsigned a = 0, b = 0, x = 0, byte = 0;
        int ln = 0;
        const auto tail = [](char t) { return t == ' ' || t == '\t'; };
        if (sscanf(line, "%c%5d%c%4x%c%2x%c", &c[0], &ln, &c[1], &a, &c[2], &byte, &c[3]) == 7 && c[0] == ' ' &&
            c[1] == ' ' && c[2] == ' ' && tail(c[3])) {
            OnCodeLine(a, lineNo, true);
        } else if (sscanf(line, "%c%5d%c%2x,%4x%c%2x%c", &c[0], &ln, &c[1], &b, &a, &c[2], &byte, &c[3]) == 8 &&
                   c[0] == ' ' && c[1] == ' ' && c[2] == ' ' && tail(c[3])) {
            OnCodeLine(b * 0x10000 + a, lineNo, true);
        } else if (sscanf(line, "%c%5d%c%4x-%4x>%c%2x%c", &c[0], &ln, &c[1], &a, &x, &c[2], &byte, &c[3]) == 8 &&
                   c[0] == ' ' && c[1] == ' ' && c[2] == ' ' && tail(c[3])) {
            OnCodeLine(a, lineNo, true);
        } else if (sscanf(line, "%c%5d%cFFFF>%c%4x-%4x>%c%2x%c", &c[0], &ln, &c[1], &c[2], &a, &x, &c[3], &byte,
                          &c[4]) == 9 &&
                   c[0] == ' ' && c[1] == ' ' && c[2] == ' ' && c[3] == ' ' && tail(c[4])) {
            OnCodeLine(a, lineNo, true);
        } else if (sscanf(line, "%c%5d%c%2x,%4x-%4x>%c%2x%c", &c[0], &ln, &c[1], &b, &a, &x, &c[2], &byte,
                          &c[3]) == 9 &&
                   c[0] == ' ' && c[1] == ' ' && c[2] == ' ' && tail(c[3])) {
            OnCodeLine(b * 0x10000 + a, lineNo, true);
        } else {
            const char* p = SkipBlanks(line + afterNumber);
            if (*p == ';')
                ReadComment(SkipBlanks(p + 1));
        }
        return;
    }

    // xasm: an address of up to six digits and no line number, or a line number and a
    // 16-bit address.
    unsigned a = 0, byte = 0;
    int ln = 0;
    char c[6] = {};
    if (sscanf(line, "%6x%c%c%c%c%c%2x%c", &a, &c[0], &c[1], &c[2], &c[3], &c[4], &byte, &c[5]) == 8 &&
        c[0] == ' ' && c[1] == ' ' && isdigit((unsigned char)c[2]) && c[3] == ' ' && c[4] == ' ' && c[5] == ' ') {
        OnCodeLine(a, 0, false);
    } else if (sscanf(line, "%6d%c%4x%c%2x%c", &ln, &c[0], &a, &c[1], &byte, &c[2]) == 6 && c[0] == ' ' &&
               c[1] == ' ' && (c[2] == ' ' || c[2] == '\t')) {
        OnCodeLine(a, ln, true);
    }
}

void ListingReader::OnCodeLine(uint32 address, sint64 formLine, bool formHasLine) {
    if (mbDirectivePending) {
        for (size_t i = mDirectives.size(); i-- > 0 && !mDirectives[i].mOffset;)
            mDirectives[i].mOffset = address;
        mbDirectivePending = false;
    }

    if (mPendingLine >= 0) {
        mLines.push_back({mFileId, mPendingLine, address});
        mPendingLine = kNoLines;
    } else if (mPendingLine == kOwnLines && formHasLine) {
        // A line of the form without a line number records none.
        mLines.push_back({mFileId, formLine, address});
    }
}

void ListingReader::ReadComment(const char* p) {
    if (StartsWith(p, "###")) {
        p = SkipBlanks(p + 3);
        const char* name;
        const char* nameEnd;
        if (*p == '"') {
            name = ++p;
            while (*p && *p != '"')
                ++p;
            nameEnd = p;
            if (*p)
                ++p;
        } else {
            name = p;
            while (*p && *p != ' ' && *p != '(')
                ++p;
            nameEnd = p;
        }
        p = SkipBlanks(p);
        unsigned lineNo = 0;
        char close = 0;
        if (sscanf(p, "(%u %c", &lineNo, &close) == 2 && close == ')') {
            mFileId = mStore.AddFileName(KQTextAToW(KQStringSpanA(name, nameEnd)).c_str());
            mPendingLine = lineNo;
        }
        return;
    }

    if (p[0] != '#' || p[1] != '#')
        return;
    p += 2;

    QVSymbolDirectiveType type;
    if (StartsWith(p, "ASSERT") && IsBlank(p[6])) {
        type = QVSymbolDirectiveType::Assert;
        p += 6;
    } else if (StartsWith(p, "TRACE") && IsBlank(p[5])) {
        type = QVSymbolDirectiveType::Trace;
        p += 5;
    } else {
        if (StartsWith(p, "BANK") && IsBlank(p[4]))
            ReadBankCommand(p + 4);
        return;
    }

    const KQStringSpanA text = KQStringSpanA(p).trim(" \t");
    if (text.empty())
        return;
    mDirectives.push_back({type, 0, mStore.AddName(text)});
    mbDirectivePending = true;
}

void ListingReader::ReadBankCommand(const char* p) {
    uint32 bank = 0;
    p = ParseBankNumber(SkipBlanks(p), bank);
    if (!p || bank >= 256)
        return;

    p = SkipBlanks(p);
    const char* word = p;
    while (*p && !IsBlank(*p))
        ++p;
    const KQStringSpanA kind(word, p);
    const char* arg = SkipBlanks(p);

    uint32 relocation;
    if (!kind.comparei("default")) {
        relocation = 0u - bank * 0x10000;
    } else if (!kind.comparei("ram")) {
        relocation = 0x40000000 - bank * 0x10000;
    } else if (!kind.comparei("ext") || !kind.comparei("cart")) {
        // The target bank must be the whole rest of the line.
        uint32 target = 0;
        const char* end = ParseBankNumber(arg, target);
        if (!end || *end || target > 255)
            return;
        relocation = (!kind.comparei("ext") ? 0x70000000u : 0x80000000u) + (target - bank) * 0x10000;
    } else {
        return;
    }
    SetRelocation(bank, relocation);
}

void ListingReader::SetRelocation(uint32 bank, uint32 relocation) {
    if (!relocation)
        return;
    mRelocation[bank] = relocation;
    mbBanksUsed = true;
}

void ListingReader::AddLabel(const char* name, size_t len, uint32 offset) {
    mSymbols.push_back({mStore.AddName(KQStringSpanA(name, len)), offset, (uint8)kQVSymbolAny, 1, 0, 0});
}

void ListingReader::ReadLabelLine(const char* line) {
    if (!isxdigit((unsigned char)line[0])) {
        unsigned address = 0;
        int nameStart = -1, nameEnd = -1;
        if (sscanf(line, "%4x %n%*s%n", &address, &nameStart, &nameEnd) == 1 && nameEnd > nameStart &&
            nameStart >= 0)
            AddLabel(line + nameStart, (size_t)(nameEnd - nameStart), address);
        return;
    }

    unsigned bank = 0, address = 0;
    int nameStart = -1, nameEnd = -1;
    if (sscanf(line, "%2x %4x %n%*s%n", &bank, &address, &nameStart, &nameEnd) != 2 || nameStart < 0 ||
        nameEnd <= nameStart)
        return;
    const KQStringA name(line + nameStart, (size_t)(nameEnd - nameStart));

    if (name == "__QVBANK_00_GLOBAL") {
        mStore.SetBank0Global(true);
        return;
    }

    // Bank labels: "__QVBANK_bb_RAM" and its kin, with nothing after the last letter.
    struct BankLabel {
        const char* mpPattern;
        char mLast;
    };
    static constexpr BankLabel kBankLabels[] = {
        {"__QVBANK_%02X_RA%c%c", 'M'},
        {"__QVBANK_%02X_CAR%c%c", 'T'},
        {"__QVBANK_%02X_SHARE%c%c", 'D'},
        {"__QVBANK_%02X_EX%c%c", 'T'},
    };
    for (size_t kind = 0; kind < std::size(kBankLabels); ++kind) {
        unsigned b = 0;
        char last = 0, more = 0;
        if (sscanf(name.c_str(), kBankLabels[kind].mpPattern, &b, &last, &more) != 2 ||
            last != kBankLabels[kind].mLast)
            continue;
        if (b > 255 || address > 255)
            break;
        static constexpr uint32 kBases[] = {0x40000000, 0x80000000, 0x81000000, 0x71000000};
        const uint32 relocation =
            kind == 1 ? kBases[kind] + (address - b) * 0x10000 : kBases[kind] - b * 0x10000;
        mRelocation[b] = relocation;
        mbBanksUsed = true;
        return;
    }

    AddLabel(name.c_str(), name.size(), bank * 0x10000 + address);
}

void ListingReader::Finish() {
    // A directive that no code line followed has no place.
    while (!mDirectives.empty() && !mDirectives.back().mOffset)
        mDirectives.pop_back();

    if (mbBanksUsed) {
        mStore.Init(0, 0xFFFFFFFF);
        const auto reloc = [this](uint32 offset) { return mRelocation[(offset >> 16) & 0xFF]; };
        for (QVSymbolStore::Symbol& s : mSymbols) {
            const uint32 r = reloc(s.mOffset);
            if (!r)
                continue;
            s.mOffset += r;
            // Labels outside the bank window name plain CPU addresses.
            const uint32 space = s.mOffset >> 28;
            const uint32 low = s.mOffset & 0xFFFF;
            if ((space == 8 && (low < 0xA000 || low > 0xBFFF)) || (space == 7 && (low < 0x4000 || low > 0x7FFF)))
                s.mOffset = low;
        }
        for (QVSymbolStore::Directive& d : mDirectives)
            d.mOffset += reloc(d.mOffset);
        for (LineRecord& l : mLines)
            l.mAddress += reloc(l.mAddress);
    }

    for (const LineRecord& l : mLines)
        mStore.AddSourceLine(l.mFileId, (uint16)l.mLine, l.mAddress, 0);
    mStore.AddSymbols(kqvector_view<const QVSymbolStore::Symbol>(mSymbols.data(), mSymbols.size()));
    mStore.SetDirectives(kqvector_view<const QVSymbolStore::Directive>(mDirectives.data(), mDirectives.size()));
}

// The name of a label line: from its first character up to a blank or a line end.
KQStringA LabelName(const char* p) {
    const char* end = p;
    while (*end && *end != '\t' && *end != '\n' && *end != '\r' && *end != ' ')
        ++end;
    return KQStringA(p, (size_t)(end - p));
}

// Lines of an address and a name (format: the address, the name's position and its first
// character); other lines are skipped.
void ReadLabelList(QVSymbolStore& store, KQTextStream& text, const char* format, bool dropDot) {
    store.Init(0, 0x10000);
    while (const char* line = text.GetNextLine()) {
        unsigned long address = 0;
        int at = 0;
        char first = 0;
        if (sscanf(line, format, &address, &at, &first) != 2)
            continue;
        const char* name = line + at + (dropDot && first == '.' ? 1 : 0);
        store.AddSymbol((uint32)address, LabelName(name).c_str(), 1, kQVSymbolAny);
    }
}

}  // namespace symfilelisting

void QVLoadSymbolsFromMADSListing(QVSymbolStore& store, KQTextStream& text) { symfilelisting::ListingReader(store).Read(text); }

// The CC65 linker writes "al 002000 .name"; the dot is not part of the name.
void QVLoadSymbolsFromCC65Labels(QVSymbolStore& store, KQTextStream& text) {
    symfilelisting::ReadLabelList(store, text, "al %6lx %n%c", true);
}

void QVLoadSymbolsFromLabels(QVSymbolStore& store, KQTextStream& text) {
    symfilelisting::ReadLabelList(store, text, "%6lx %n%c", false);
}

void QVLoadSymbolsFromKernelListing(QVSymbolStore& store, KQTextStream& text) {
    store.Init(0xD800, 0x2800);
    while (const char* line = text.GetNextLine()) {
        // "   <spaces><line>  <address>  <byte>" with the label at the 34th column.
        if (strlen(line) <= 32 || strncmp(line, "   ", 3))
            continue;
        const char* p = line + 3;
        while (*p == ' ')
            ++p;
        if (!isdigit((unsigned char)*p))
            continue;
        while (isdigit((unsigned char)*p))
            ++p;
        if (p[0] != ' ' || p[1] != ' ')
            continue;
        p += 2;
        if (!isxdigit((unsigned char)p[0]) || !isxdigit((unsigned char)p[1]) || !isxdigit((unsigned char)p[2]) ||
            !isxdigit((unsigned char)p[3]) || p[4] != ' ' || p[5] != ' ' || !isxdigit((unsigned char)p[6]) ||
            !isxdigit((unsigned char)p[7]))
            continue;
        if (p + 8 > line + 33 || !isalpha((unsigned char)line[33]))
            continue;
        const uint32 address = (uint32)strtoul(KQStringA(p, 4).c_str(), nullptr, 16);
        const char* label = line + 33;
        const char* end = label;
        while (isalpha((unsigned char)*end))
            ++end;
        store.AddSymbol(address, KQStringA(label, (size_t)(end - label)).c_str(), 1, kQVSymbolAny);
    }
}
