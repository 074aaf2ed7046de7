#include <debugger/symbols.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace symbols {

uint32 FoldAscii(uint32 c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool EqualsIgnoreCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (FoldAscii((unsigned char)*a) != FoldAscii((unsigned char)*b))
            return false;
        if (!*a)
            return true;
    }
}

}  // namespace symbols

// ---------------------------------------------------------------------------------------------
// Symbols

void QVSymbolStore::Init(uint32 base, uint32 size) {
    mBase = base;
    mSize = size;
}

void QVSymbolStore::SortIfNeeded() {
    if (!mbUnsorted)
        return;
    std::sort(mSymbols.begin(), mSymbols.end(),
              [](const Symbol& a, const Symbol& b) { return a.mOffset < b.mOffset; });
    // The offsets alone, for a bisection that touches a quarter of the memory.
    mSortedOffsets.resize(mSymbols.size());
    for (size_t i = 0; i < mSymbols.size(); ++i)
        mSortedOffsets[i] = mSymbols[i].mOffset;
    mbUnsorted = false;
}

uint32 QVSymbolStore::AddName(const KQStringSpanA& name) {
    const uint32 pos = (uint32)mNames.size();
    mNames.insert(mNames.end(), name.begin(), name.end());
    mNames.push_back(0);
    return pos;
}

void QVSymbolStore::AddSymbol(uint32 address, const char* name, uint32 length, uint32 flags, uint16 fileId,
                              uint16 line) {
    Symbol sym;
    sym.mNameOffset = AddName(KQStringSpanA(name ? name : ""));
    sym.mOffset = address - mBase;
    sym.mFlags = (uint8)flags;
    sym.mLength = length < 0x10000 ? (uint16)length : 0;
    sym.mFileId = fileId;
    sym.mLine = line;
    mSymbols.push_back(sym);
    mbUnsorted = true;
}

void QVSymbolStore::AddReadWriteRegisterSymbol(uint32 address, const char* writeName, const char* readName) {
    if (readName)
        AddSymbol(address, readName, 1, kQVSymbolRead);
    if (writeName)
        AddSymbol(address, writeName, 1, kQVSymbolWrite);
}

void QVSymbolStore::AddSymbols(kqvector_view<const SymbolInfo> symbols) {
    for (const SymbolInfo& s : symbols)
        AddSymbol(s.mAddress, s.mpName, s.mLength, kQVSymbolAny);
}

void QVSymbolStore::AddSymbols(kqvector_view<const Symbol> symbols) {
    mSymbols.insert(mSymbols.end(), symbols.begin(), symbols.end());
    mbUnsorted = true;
}

void QVSymbolStore::RemoveSymbol(uint32 offset) {
    SortIfNeeded();
    const uint32* it = std::lower_bound(mSortedOffsets.begin(), mSortedOffsets.end(), offset);
    if (it != mSortedOffsets.end() && *it == offset) {
        mSymbols.erase(mSymbols.begin() + (it - mSortedOffsets.begin()));
        mSortedOffsets.erase(it);
    }
}

bool QVSymbolStore::LookupSymbol(uint32 offset, uint32 flagMask, QVSymbol& symbol) {
    SortIfNeeded();
    const Symbol* it =
        mSymbols.begin() + (std::upper_bound(mSortedOffsets.begin(), mSortedOffsets.end(), offset) - mSortedOffsets.begin());
    // Only the nearest symbol of a matching kind is tried: a shorter symbol inside a longer one
    // ends the longer one's reach.
    while (it != mSymbols.begin()) {
        const Symbol& s = *--it;
        if (!(s.mFlags & flagMask))
            continue;
        const bool covers = !s.mLength || offset - s.mOffset < s.mLength ||
                            (mbBank0Global && (offset & 0xFFFF) - s.mOffset < s.mLength);
        if (!covers)
            return false;
        symbol.mpName = mNames.data() + s.mNameOffset;
        symbol.mOffset = s.mOffset;
        symbol.mFlags = s.mFlags;
        symbol.mLine = s.mLine;
        symbol.mFileId = s.mFileId;
        return true;
    }
    return false;
}

uint32 QVSymbolStore::LookupSymbol(const char* name) {
    if (!name)
        return 0xFFFFFFFF;
    for (const Symbol& s : mSymbols)
        if (symbols::EqualsIgnoreCase(mNames.data() + s.mNameOffset, name))
            return s.mOffset;
    return 0xFFFFFFFF;
}

void QVSymbolStore::GetSymbol(uint32 index, QVSymbolInfo& symbol) {
    if (index >= mSymbols.size()) {
        symbol = {"", 0, 0, 0};
        return;
    }
    const Symbol& s = mSymbols[index];
    symbol.mpName = mNames.data() + s.mNameOffset;
    symbol.mFlags = s.mFlags;
    symbol.mOffset = s.mOffset;
    symbol.mLength = s.mLength;
}

// ---------------------------------------------------------------------------------------------
// Directives

void QVSymbolStore::SetDirectives(kqvector_view<const Directive> directives) {
    mDirectives.assign(directives.data(), directives.size());
}

void QVSymbolStore::GetDirective(uint32 index, QVSymbolDirectiveInfo& directive) {
    if (index >= mDirectives.size()) {
        directive = {QVSymbolDirectiveType::Assert, 0, ""};
        return;
    }
    const Directive& d = mDirectives[index];
    directive.mType = d.mType;
    directive.mOffset = d.mOffset;
    directive.mpArguments = d.mArgOffset < mNames.size() ? mNames.data() + d.mArgOffset : "";
}

// ---------------------------------------------------------------------------------------------
// File names

KQStringW QVSymbolStore::CanonicalizeFileName(const wchar_t* path) {
    KQStringW out;
    bool started = false;
    for (const wchar_t* p = path ? path : L""; *p; ++p) {
        const wchar_t c = *p == L'/' ? L'\\' : *p;
        if (c == L'\\' && started && !out.empty() && out.back() == L'\\')
            continue;
        if (c != L'\\')
            started = true;
        out.push_back(c);
    }
    return out;
}

uint16 QVSymbolStore::AddFileName(const wchar_t* path) {
    // Names differing in letter case only are one file. The index by folded name finds the
    // one match that a walk in id order would, without the walk's quadratic cost over a file
    // of many names.
    const KQStringW name = CanonicalizeFileName(path);
    std::wstring folded(name.c_str(), name.size());
    for (wchar_t& c : folded)
        c = (wchar_t)symbols::FoldAscii((uint32)c);
    const auto found = mFileIdsByFoldedName.find(folded);
    if (found != mFileIdsByFoldedName.end())
        return found->second;

    // Ids are 16 bits and 0 means none: the 65,536th name has no id to take.
    if (mFileIndex.size() >= kMaxFileCount)
        return 0;

    mFileIndex.push_back((uint32)mFileNames.size());
    mFileLengths.push_back(name.size());
    mFileNames.insert(mFileNames.end(), name.c_str(), name.c_str() + name.size() + 1);
    const uint16 id = (uint16)mFileIndex.size();
    mFileIdsByFoldedName.emplace(std::move(folded), id);
    return id;
}

const wchar_t* QVSymbolStore::GetFileName(uint16 fileId) {
    if (!fileId || fileId > mFileIndex.size())
        return nullptr;
    return FileNameAt(fileId - 1u);
}

uint16 QVSymbolStore::GetFileId(const wchar_t* path, int* matchQuality) {
    const KQStringW name = CanonicalizeFileName(path);
    const wchar_t* a = name.c_str();
    const size_t aLen = name.size();
    sint64 best = 0;
    uint16 bestId = 0;

    // Both names are compared from their ends; a match counts when it starts at a component
    // boundary in both, and a longer match beats a shorter stored name.
    for (uint32 i = 0; i < mFileIndex.size(); ++i) {
        const wchar_t* b = FileNameAt(i);
        const size_t bLen = mFileLengths[i];
        const size_t n = std::min(aLen, bLen);
        for (size_t k = 1; k <= n; ++k) {
            if (symbols::FoldAscii((uint32)a[aLen - k]) != symbols::FoldAscii((uint32)b[bLen - k]))
                break;
            const bool boundaryA = k == aLen || a[aLen - k - 1] == L'\\';
            const bool boundaryB = k == bLen || b[bLen - k - 1] == L'\\';
            if (!boundaryA || !boundaryB)
                continue;
            const sint64 score = 10000 * (sint64)k - (sint64)bLen;
            if (score > best) {
                best = score;
                bestId = (uint16)(i + 1);
            }
        }
    }

    if (matchQuality)
        *matchQuality = (int)std::min<sint64>(best, INT_MAX);
    return bestId;
}

// ---------------------------------------------------------------------------------------------
// Source lines

void QVSymbolStore::AddSourceLine(uint16 fileId, uint16 line, uint32 offset, uint32 length) {
    const uint32 key = ((uint32)fileId << 16) + line;
    mOffsetsByLine.emplace(key, offset);
    mLinesByOffset.emplace(offset, LineEntry{key, length});
}

void QVSymbolStore::GetLines(uint16 fileId, kqfastvector<QVSourceLineInfo>& lines) {
    for (const auto& [offset, entry] : mLinesByOffset)
        if ((entry.mKey >> 16) == fileId)
            lines.push_back({offset, (uint16)entry.mKey, fileId});
}

bool QVSymbolStore::GetLineForOffset(uint32 offset, bool searchUp, QVSourceLineInfo& line) {
    auto it = mLinesByOffset.upper_bound(offset);
    if (searchUp) {
        if (it == mLinesByOffset.end())
            return false;
    } else {
        if (it == mLinesByOffset.begin())
            return false;
        --it;
    }
    // Modulo 2^32: a zero length reaches any distance, and only it reaches an entry above.
    if (offset - it->first > it->second.mLength - 1)
        return false;
    line.mOffset = it->first;
    line.mLine = (uint16)it->second.mKey;
    line.mFileId = (uint16)(it->second.mKey >> 16);
    return true;
}

bool QVSymbolStore::GetOffsetForLine(const QVSourceLineInfo& line, uint32& offset) {
    const auto it = mOffsetsByLine.find(((uint32)line.mFileId << 16) + line.mLine);
    if (it == mOffsetsByLine.end())
        return false;
    offset = it->second;
    return true;
}

void QVCreateCustomSymbolStore(IQVCustomSymbolStore** store) {
    QVSymbolStore* s = new QVSymbolStore;
    s->AddRef();
    *store = s;
}
