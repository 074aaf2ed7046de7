// One debugger module's symbols, source files, source lines and symbol directives. The
// debugger keeps a store per module with the module's address range and speaks to it in
// offsets from the range's base; symbol files (symfile.h) and the built-in tables
// (symbolsbuiltin.h) fill stores, the native writer and the symbol commands read them back.
//
// Insertion is an append: the symbols are sorted by offset only when a lookup by offset or a
// removal needs it, so readers add tens of thousands of symbols cheaply and lookups bisect (an
// array of the sorted offsets alone).
// Even reads may sort, so a store is used on one thread at a time (the emulation thread).
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

#include <map>
#include <string>
#include <unordered_map>

// Symbol flags: the accesses a symbol names.
enum : uint32 {
    kQVSymbolRead = 1,
    kQVSymbolWrite = 2,
    kQVSymbolExecute = 4,
    kQVSymbolAny = 7,
};

enum class QVSymbolDirectiveType : uint32 {
    Assert = 1,  // the argument is an expression checked whenever execution reaches the offset
    Trace = 2,   // the argument is the text of a formatted trace line printed there
};

// The nearest symbol a lookup found. The name points into the store.
struct QVSymbol {
    const char* mpName;
    uint32 mOffset;  // base-relative
    uint16 mFlags;
    uint16 mLine;
    uint16 mFileId;
};

struct QVSymbolInfo {
    const char* mpName;
    uint16 mFlags;
    uint32 mOffset;  // base-relative
    uint16 mLength;  // 0: unlimited
};

struct QVSourceLineInfo {
    uint32 mOffset;  // base-relative
    uint16 mLine;
    uint16 mFileId;
};

struct QVSymbolDirectiveInfo {
    QVSymbolDirectiveType mType;
    uint32 mOffset;
    const char* mpArguments;
};

// Read access. Offsets are relative to the store's base; names, file names and arguments
// handed out stay valid until the next addition to the same pool.
class IQVSymbolStore : public IKQRefCount {
public:
    virtual uint32 GetDefaultBase() const = 0;
    virtual uint32 GetDefaultSize() const = 0;
    // The nearest symbol at or below the offset whose flags share a bit with the mask, when
    // its length covers the offset.
    virtual bool LookupSymbol(uint32 offset, uint32 flagMask, QVSymbol& symbol) = 0;
    // The offset of the first symbol so named (ASCII case ignored), or 0xFFFFFFFF.
    virtual uint32 LookupSymbol(const char* name) = 0;
    // Null for 0 and for ids not in use.
    virtual const wchar_t* GetFileName(uint16 fileId) = 0;
    // The stored file that best matches the path from its end; 0 when none.
    virtual uint16 GetFileId(const wchar_t* path, int* matchQuality) = 0;
    virtual void GetLines(uint16 fileId, kqfastvector<QVSourceLineInfo>& lines) = 0;
    virtual bool GetLineForOffset(uint32 offset, bool searchUp, QVSourceLineInfo& line) = 0;
    virtual bool GetOffsetForLine(const QVSourceLineInfo& line, uint32& offset) = 0;
    virtual uint32 GetSymbolCount() const = 0;
    // The symbols in their current order (insertion order until a lookup sorts them).
    virtual void GetSymbol(uint32 index, QVSymbolInfo& symbol) = 0;
    virtual uint32 GetDirectiveCount() const = 0;
    virtual void GetDirective(uint32 index, QVSymbolDirectiveInfo& directive) = 0;

protected:
    ~IQVSymbolStore() = default;
};

// Write access. AddSymbol and AddReadWriteRegisterSymbol take absolute addresses; the rest
// take offsets.
class IQVCustomSymbolStore : public IQVSymbolStore {
public:
    virtual void Init(uint32 base, uint32 size) = 0;
    // Removes one symbol at exactly the offset, when there is one.
    virtual void RemoveSymbol(uint32 offset) = 0;
    virtual void AddSymbol(uint32 address, const char* name, uint32 length, uint32 flags, uint16 fileId = 0,
                           uint16 line = 0) = 0;
    // A read symbol and a write symbol of one byte at the address; either name may be null.
    virtual void AddReadWriteRegisterSymbol(uint32 address, const char* writeName, const char* readName) = 0;
    // The id of the file (an existing one when the canonical names match ignoring case); 0 when
    // every one of the 65,535 ids is taken.
    virtual uint16 AddFileName(const wchar_t* path) = 0;
    // The first offset recorded for a line and the first line recorded at an offset win.
    virtual void AddSourceLine(uint16 fileId, uint16 line, uint32 offset, uint32 length) = 0;

protected:
    ~IQVCustomSymbolStore() = default;
};

class QVSymbolStore final : public kqrefcounted<IQVCustomSymbolStore> {
public:
    struct Symbol {
        uint32 mNameOffset;  // in the name pool
        uint32 mOffset;
        uint8 mFlags;
        uint16 mLength;  // 0: unlimited
        uint16 mFileId;
        uint16 mLine;
    };

    struct Directive {
        QVSymbolDirectiveType mType;
        uint32 mOffset;
        uintptr mArgOffset;  // in the name pool
    };

    // A record of the built-in tables: an absolute address.
    struct SymbolInfo {
        uint32 mAddress;
        const char* mpName;
        uint32 mLength;
    };

    static constexpr uint32 kMaxFileCount = 65535;

    uint32 GetDefaultBase() const override { return mBase; }
    uint32 GetDefaultSize() const override { return mSize; }
    bool LookupSymbol(uint32 offset, uint32 flagMask, QVSymbol& symbol) override;
    uint32 LookupSymbol(const char* name) override;
    const wchar_t* GetFileName(uint16 fileId) override;
    uint16 GetFileId(const wchar_t* path, int* matchQuality) override;
    void GetLines(uint16 fileId, kqfastvector<QVSourceLineInfo>& lines) override;
    bool GetLineForOffset(uint32 offset, bool searchUp, QVSourceLineInfo& line) override;
    bool GetOffsetForLine(const QVSourceLineInfo& line, uint32& offset) override;
    uint32 GetSymbolCount() const override { return (uint32)mSymbols.size(); }
    void GetSymbol(uint32 index, QVSymbolInfo& symbol) override;
    uint32 GetDirectiveCount() const override { return (uint32)mDirectives.size(); }
    void GetDirective(uint32 index, QVSymbolDirectiveInfo& directive) override;

    void Init(uint32 base, uint32 size) override;
    void RemoveSymbol(uint32 offset) override;
    void AddSymbol(uint32 address, const char* name, uint32 length, uint32 flags, uint16 fileId = 0,
                   uint16 line = 0) override;
    void AddReadWriteRegisterSymbol(uint32 address, const char* writeName, const char* readName) override;
    uint16 AddFileName(const wchar_t* path) override;
    void AddSourceLine(uint16 fileId, uint16 line, uint32 offset, uint32 length) override;

    // Appends the text and a NUL to the name pool; its position there.
    uint32 AddName(const KQStringSpanA& name);
    // AddSymbol(address, name, length, all flags) for each, in order.
    void AddSymbols(kqvector_view<const SymbolInfo> symbols);
    // Records as they are: names from AddName of this store, offsets already base-relative.
    void AddSymbols(kqvector_view<const Symbol> symbols);
    void SetDirectives(kqvector_view<const Directive> directives);
    // Symbols of bank 0 also name the same 16-bit address in every other bank.
    void SetBank0Global(bool global) { mbBank0Global = global; }
    bool IsBank0Global() const { return mbBank0Global; }

    // '/' becomes '\', and after the first character that is not '\' every run of '\' is one.
    static KQStringW CanonicalizeFileName(const wchar_t* path);

private:
    struct LineEntry {
        uint32 mKey;     // file id << 16 | line
        uint32 mLength;  // 0: unlimited
    };

    void SortIfNeeded();
    const wchar_t* FileNameAt(uint32 index) const { return mFileNames.data() + mFileIndex[index]; }

    uint32 mBase = 0;
    uint32 mSize = 0x10000;
    bool mbUnsorted = false;
    bool mbBank0Global = false;
    kqfastvector<Symbol> mSymbols;
    kqfastvector<uint32> mSortedOffsets;  // of mSymbols while they are sorted
    kqfastvector<char> mNames;
    kqfastvector<wchar_t> mFileNames;
    kqfastvector<uint32> mFileIndex;
    kqfastvector<uint32> mFileLengths;  // of each name, for the searches from the end
    std::unordered_map<std::wstring, uint16> mFileIdsByFoldedName;  // ASCII letters folded
    kqfastvector<Directive> mDirectives;
    std::map<uint32, LineEntry> mLinesByOffset;
    std::map<uint32, uint32> mOffsetsByLine;
};

// An empty writable store (base 0, size 65,536) with one reference: the user's own labels.
void QVCreateCustomSymbolStore(IQVCustomSymbolStore** store);
