/*
 * Reads function symbols and source-line ranges from the DWARF 5 data of a 32-bit ELF file with
 * 2-byte addresses and adds them to a symbol store. A bounded cursor decodes integers, LEB128
 * values and strings in the file's byte order, and a one-shot reader drives it over sections held
 * in memory. Control runs from the ELF header through the section table to the address and
 * string-offset tables, then the compile units, and last the line programs; the later stages
 * resolve their indices against the tables built earlier. Malformed or unsupported input throws,
 * and nothing here takes back what the store has received by then.
 */
#include <debugger/symfileelf.h>
#include <debugger/symfile.h>
#include <debugger/symbols.h>

#include <base/stream.h>
#include <base/string.h>
#include <base/text.h>
#include <base/vector.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>

// Thrown for values that contradict each other or lie out of range as well as for unsupported
// features, so a caller can't tell a damaged file from an unusual one by this type.
QVELFNotSupportedException::QVELFNotSupportedException()
    : KQException("The ELF file uses features not currently supported by this program.") {}

// Raised when a read or skip would pass the end of the cursor's range, which is often a single
// unit or instruction rather than the whole file.
QVELFUnexpectedEndException::QVELFUnexpectedEndException()
    : KQException("Unexpected end of stream while reading from ELF file.") {}

// ---------------------------------------------------------------------------------------------
// The cursor

uint32 QVELFStreamReader::ReadN(uint32 n) {
    // The check precedes any access, so a failed read leaves the cursor where it was. n must be at
    // most 4, since the result holds 32 bits.
    if (Remaining() < n)
        throw QVELFUnexpectedEndException();
    uint32 v = 0;
    // Byte i lands at bit 8 * i in little-endian order and at 8 * (n - 1 - i) in big-endian order.
    // The bytes 12 34 thus give 0x3412 or 0x1234.
    for (uint32 i = 0; i < n; ++i)
        v |= (uint32)mpPos[i] << (8 * (mbBigEndian ? n - 1 - i : i));
    mpPos += n;
    return v;
}

uint8 QVELFStreamReader::ReadU8() { return (uint8)ReadN(1); }
uint16 QVELFStreamReader::ReadU16() { return (uint16)ReadN(2); }
uint32 QVELFStreamReader::ReadU24() { return ReadN(3); }
uint32 QVELFStreamReader::ReadU32() { return ReadN(4); }

// Four bytes give 28 bits; a fifth supplies bits 28 to 31. A fifth byte that sets bits beyond
// those needs more than 32 bits; continuation bytes after it must add nothing.
uint32 QVELFStreamReader::ReadLEB128(bool isSigned) {
    uint32 v = 0;
    // Low groups come first, seven bits to a byte, and a set top bit announces another byte. E5 8E
    // 26 gives 0x65 + (0x0E << 7) + (0x26 << 14) = 624485.
    for (uint32 i = 0; i < 4; ++i) {
        const uint8 b = ReadU8();
        v |= (uint32)(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            const uint32 bits = 7 * (i + 1);
            // Bit 6 of the last byte is the sign, copied into all higher bits. The single byte 7F
            // gives 0x7F | 0xFFFFFF80, which is -1 once cast to sint32.
            if (isSigned && (b & 0x40))
                v |= ~0u << bits;
            return v;
        }
    }
    uint8 b = ReadU8();
    if (b & 0x70)
        throw QVELFNotSupportedException();
    v |= (uint32)(b & 0x0F) << 28;
    // Padding bytes may follow the fifth byte as long as their seven value bits are zero. They
    // have to be consumed, or the next read would start in the middle of this number.
    while (b & 0x80) {
        b = ReadU8();
        if (b & 0x7F)
            throw QVELFNotSupportedException();
    }
    return v;
}

uint32 QVELFStreamReader::ReadULEB128() { return ReadLEB128(false); }
sint32 QVELFStreamReader::ReadSLEB128() { return (sint32)ReadLEB128(true); }

// Returns a pointer into the cursor's own buffer instead of a copy, so the string lives only as
// long as that buffer. The terminator must lie within the range; the cursor ends up just past it.
const char* QVELFStreamReader::ReadString() {
    const uint8* nul = (const uint8*)memchr(mpPos, 0, Remaining());
    if (!nul)
        throw QVELFUnexpectedEndException();
    const char* s = (const char*)mpPos;
    mpPos = nul + 1;
    return s;
}

// Takes 64 bits so that a length read from the file is compared in full before the cursor moves.
void QVELFStreamReader::Skip(uint64 n) {
    if (Remaining() < n)
        throw QVELFUnexpectedEndException();
    mpPos += n;
}

// ---------------------------------------------------------------------------------------------
// The file and section headers

namespace symfileelf {

// 50 MiB, the limit for the section-name table, .debug_info and .debug_abbrev.
constexpr uint32 kMaxTableSize = 0x3200000;

// DWARF attribute form codes, which fix how a value is encoded. kFormStrx1 and kFormAddrx1 each
// start a run of four consecutive codes, and ReadIndex relies on that by adding 1 to 3 to them.
enum : uint32 {
    kFormAddr = 0x01,
    kFormData2 = 0x05,
    kFormData4 = 0x06,
    kFormString = 0x08,
    kFormData1 = 0x0B,
    kFormUData = 0x0F,
    kFormIndirect = 0x16,
    kFormSecOffset = 0x17,
    kFormFlagPresent = 0x19,
    kFormStrx = 0x1A,
    kFormAddrx = 0x1B,
    kFormLineStrp = 0x1F,
    kFormImplicitConst = 0x21,
    kFormStrx1 = 0x25,
    kFormAddrx1 = 0x29,
};

// The few DWARF tags and attributes that the unit walk acts on; entries and attributes with other
// codes are only skipped.
enum : uint32 {
    kTagCompileUnit = 0x11,
    kTagSubprogram = 0x2E,
    kAttrName = 0x03,
    kAttrLowPC = 0x11,
    kAttrHighPC = 0x12,
    kAttrStrOffsetsBase = 0x72,
    kAttrAddrBase = 0x73,
};

// Does no bounds check: the caller must have made sure that n bytes, at most 4, are readable at p.
uint32 Get(const uint8* p, uint32 n, bool bigEndian) {
    uint32 v = 0;
    for (uint32 i = 0; i < n; ++i)
        v |= (uint32)p[i] << (8 * (bigEndian ? n - 1 - i : i));
    return v;
}

struct QVELFHeader32 {
    static constexpr uint32 kSize = 52;

    uint8 mIdent[16];
    uint16 mType, mMachine;
    uint32 mVersion, mEntry, mPhOff, mShOff, mFlags;
    uint16 mEhSize, mPhEntSize, mPhNum, mShEntSize, mShNum, mShStrIndex;

    bool IsBigEndian() const { return mIdent[5] == 2; }

    // Fills the fields from the 52 raw bytes and throws unless the identification says 32-bit, a
    // known byte order and version 1. Those are single bytes, so they can be checked before the
    // byte order is known; every field after them depends on it.
    void Decode(const uint8* raw, uint64 fileLength) {
        memcpy(mIdent, raw, 16);
        if (mIdent[4] != 1 || (mIdent[5] != 1 && mIdent[5] != 2) || mIdent[6] != 1)
            throw QVELFNotSupportedException();
        const bool be = IsBigEndian();
        mType = (uint16)Get(raw + 16, 2, be);
        mMachine = (uint16)Get(raw + 18, 2, be);
        mVersion = Get(raw + 20, 4, be);
        mEntry = Get(raw + 24, 4, be);
        mPhOff = Get(raw + 28, 4, be);
        mShOff = Get(raw + 32, 4, be);
        mFlags = Get(raw + 36, 4, be);
        mEhSize = (uint16)Get(raw + 40, 2, be);
        mPhEntSize = (uint16)Get(raw + 42, 2, be);
        mPhNum = (uint16)Get(raw + 44, 2, be);
        mShEntSize = (uint16)Get(raw + 46, 2, be);
        mShNum = (uint16)Get(raw + 48, 2, be);
        mShStrIndex = (uint16)Get(raw + 50, 2, be);

        // Both tables must be 4-byte aligned and start after the header. Entries may be larger
        // than the 32 and 40 bytes defined for them, which is why later code steps by mShEntSize
        // and not by kSize. The program header fields are held to this even when mPhNum is zero.
        if (mPhOff % 4 || mPhOff < kSize || mShOff % 4 || mShOff < kSize || !mShNum || mPhEntSize < 32 ||
            mShEntSize < 40)
            throw QVELFNotSupportedException();
        // The cast keeps the product out of int, where 65535 * 65535 would overflow. The last test
        // makes mShStrIndex a valid section number.
        if (fileLength - mPhOff < (uint64)mPhNum * mPhEntSize || fileLength - mShOff < (uint64)mShNum * mShEntSize ||
            mShStrIndex >= mShNum)
            throw QVELFNotSupportedException();
    }
};

struct QVELFSectionHeader32 {
    static constexpr uint32 kSize = 40;

    uint32 mName, mType, mFlags, mAddr, mOffset, mSize, mLink, mInfo, mAddrAlign, mEntSize;

    void Read(const uint8* raw, bool bigEndian) {
        // The order must follow the file layout, because entry i is decoded from byte 4 * i.
        uint32* fields[] = {&mName, &mType, &mFlags, &mAddr, &mOffset, &mSize, &mLink, &mInfo, &mAddrAlign, &mEntSize};
        for (uint32 i = 0; i < 10; ++i)
            *fields[i] = Get(raw + 4 * i, 4, bigEndian);
    }

    // Checked against the file and the section-name table's size.
    void Validate(uint64 fileLength, uint32 nameTableSize) const {
        // Types 0 (null) and 8 (no bits) occupy no file bytes, so their offset and size are not
        // tested. Comparing mSize with the rest of the file, after the offset is known to lie
        // inside it, avoids an overflowing mOffset + mSize.
        if (mType != 0 && mType != 8 && (mOffset >= fileLength || mSize > fileLength - mOffset))
            throw QVELFNotSupportedException();
        if (mName >= nameTableSize)
            throw QVELFNotSupportedException();
    }
};

// A table of offsets or addresses taken from one contribution of .debug_str_offsets or
// .debug_addr: the position of its first entry in the section, and its entries.
struct IndexTable {
    uint32 mBase = 0;
    uint32 mFirst = 0;  // in the reader's flat list
    uint32 mCount = 0;
};

// Serves a single Read: the tables, the cache and the flat lists only grow and are never reset. It
// owns the section buffers, and cursors, names and paths all point into them, so a buffer must not
// change once it is being parsed.
class QVELFSymbolReader {
public:
    void Read(QVSymbolStore& store, IKQRandomAccessStream& stream);

private:
    struct SectionRef {
        bool mbPresent = false;
        uint32 mOffset = 0;
        uint32 mSize = 0;
    };

    // What a unit's entries resolve their string and address indices against.
    struct UnitTables {
        const IndexTable* mpStrings = nullptr;
        const IndexTable* mpAddresses = nullptr;
    };

    using AbbrevTable = std::unordered_map<uint32, uint32>;

    void LoadSection(IKQRandomAccessStream& stream, const SectionRef& ref, kqfastvector<uint8>& out);
    void CountAttribute();
    void ReadAddressTables();
    void ReadStringOffsetTables();
    static const IndexTable* FindTable(const kqfastvector<IndexTable>& tables, uint32 base);
    const AbbrevTable& GetAbbrevTable(uint32 offset);
    void ReadUnits();
    void ReadEntries(QVELFStreamReader& entries, const AbbrevTable& table);
    void ReadSubprogram(QVELFStreamReader& entry, QVELFStreamReader& abbrev, const UnitTables& tables);
    void ReadUnitBases(QVELFStreamReader& entry, QVELFStreamReader& abbrev, UnitTables& tables);
    void ReadLinePrograms();
    void ReadLineProgram(QVELFStreamReader& unit);

    bool TryReadAttrString(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form, const UnitTables& tables,
                           const char*& text);
    bool TryReadAddress(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form, const UnitTables& tables,
                        uint32& value, bool& isAddress);
    bool TryReadAttrU32(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form, uint32& value);
    static void SkipAttribute(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form);
    void SkipAttributes(QVELFStreamReader& entry, QVELFStreamReader& abbrev);

    // The first table of each section, for units that name none and for the line programs.
    UnitTables DefaultTables() const {
        // Pointers to the first elements, or null where a section was absent or gave no table.
        return {mStringTables.empty() ? nullptr : &mStringTables[0],
                mAddressTables.empty() ? nullptr : &mAddressTables[0]};
    }

    QVSymbolStore* mpStore = nullptr;
    bool mbBigEndian = false;
    kqfastvector<uint8> mInfo, mAbbrev, mAddrSection, mStr, mLineStr, mStrOffsetsSection, mLine;
    // The entries of all address tables one after another; a table finds its own through mFirst
    // and mCount. mStrOffsets is laid out the same way.
    kqfastvector<uint32> mAddresses;
    kqfastvector<uint32> mStrOffsets;
    kqfastvector<IndexTable> mAddressTables;
    kqfastvector<IndexTable> mStringTables;
    // Keyed by offset into .debug_abbrev, so units that share a table have it parsed once.
    std::unordered_map<uint32, AbbrevTable> mAbbrevCache;
    // The remaining budget of attribute pairs for the whole file, shared by abbreviation parsing
    // and the entry walk.
    uint64 mAttributesLeft = 0;
};

// The buffer grows with what was read: a section without file contents (no bits) is not
// checked against the file, and its size must not decide what is allocated before the stream
// says the file ends.
void QVELFSymbolReader::LoadSection(IKQRandomAccessStream& stream, const SectionRef& ref, kqfastvector<uint8>& out) {
    out.clear();
    stream.Seek(ref.mOffset);
    // Reads at most 1 MiB a round, so a section of 2.5 MiB takes three. The resize comes before
    // data() is taken because growing may move the buffer. A size of zero leaves it empty.
    for (uint32 done = 0; done < ref.mSize;) {
        const uint32 n = std::min<uint32>(ref.mSize - done, 1u << 20);
        out.resize(done + n);
        stream.Read(out.data() + done, (sint32)n);
        done += n;
    }
}

// Entries and abbreviations may be crafted to make the walk over attribute lists quadratic
// (many units whose abbreviation tables overlap, entries of abbreviations with millions of
// attributes that take no bytes). Real files visit far fewer attribute pairs than eight per
// byte of the two sections.
void QVELFSymbolReader::CountAttribute() {
    // The old value is tested, so a budget of n permits n calls and the next one throws. The pair
    // that ends a list counts too.
    if (!mAttributesLeft--)
        throw QVELFNotSupportedException();
}

void QVELFSymbolReader::Read(QVSymbolStore& store, IKQRandomAccessStream& stream) {
    mpStore = &store;
    const uint64 fileLength = (uint64)stream.Length();

    uint8 raw[QVELFHeader32::kSize];
    stream.Seek(0);
    stream.Read(raw, sizeof raw);
    QVELFHeader32 header;
    header.Decode(raw, fileLength);
    mbBigEndian = header.IsBigEndian();

    uint8 rawSection[QVELFSectionHeader32::kSize];
    QVELFSectionHeader32 names;
    // Widened to 64 bits before multiplying and adding, as the offset alone may already use all 32
    // bits.
    stream.Seek((sint64)header.mShOff + (sint64)header.mShStrIndex * header.mShEntSize);
    stream.Read(rawSection, sizeof rawSection);
    names.Read(rawSection, mbBigEndian);
    // This section describes the name table itself, so its own name is checked against its own
    // size.
    names.Validate(fileLength, names.mSize);
    if (names.mSize > kMaxTableSize || !names.mSize)
        throw QVELFNotSupportedException();
    kqfastvector<uint8> nameTable;
    LoadSection(stream, {true, names.mOffset, names.mSize}, nameTable);
    // The final zero guarantees that a string starting anywhere in the table ends inside it, which
    // the strcmp below depends on.
    if (nameTable.front() || nameTable.back())
        throw QVELFNotSupportedException();

    // The position in this list is the section's index in the sections array below, where plain
    // numbers are used: 2 is .debug_addr, 5 is .debug_line. Reordering the names means changing
    // those numbers.
    static constexpr const char* kSectionNames[] = {".debug_info", ".debug_abbrev", ".debug_addr", ".debug_str",
                                                    ".debug_str_offsets", ".debug_line", ".debug_line_str"};
    SectionRef sections[std::size(kSectionNames)];
    // Entry 0 is the reserved null section. Every other header is validated, even of sections that
    // are not used, so one bad header rejects the file. Where a name occurs twice, the later
    // section replaces the earlier one.
    for (uint32 i = 1; i < header.mShNum; ++i) {
        QVELFSectionHeader32 sh;
        stream.Seek((sint64)header.mShOff + (sint64)i * header.mShEntSize);
        stream.Read(rawSection, sizeof rawSection);
        sh.Read(rawSection, mbBigEndian);
        sh.Validate(fileLength, names.mSize);
        const char* name = (const char*)nameTable.data() + sh.mName;
        for (size_t k = 0; k < std::size(kSectionNames); ++k)
            if (!strcmp(name, kSectionNames[k]))
                sections[k] = {true, sh.mOffset, sh.mSize};
    }
    const SectionRef& info = sections[0];
    const SectionRef& abbrev = sections[1];

    // A file without debug information is no error: the store is left as it was, and line programs
    // are not read either.
    if (!info.mbPresent || !abbrev.mbPresent)
        return;
    if (info.mSize < 7 || info.mSize > kMaxTableSize || abbrev.mSize > kMaxTableSize)
        throw QVELFNotSupportedException();
    LoadSection(stream, info, mInfo);
    LoadSection(stream, abbrev, mAbbrev);
    // With 1000 bytes of entries and 200 of abbreviations the budget is 8 * 1200 + 65536 = 75136
    // pairs. The constant gives small files room. It must be set before ReadUnits, since it starts
    // at zero and the first count would throw.
    mAttributesLeft = 8 * ((uint64)mInfo.size() + mAbbrev.size()) + 0x10000;

    if (sections[2].mbPresent) {
        LoadSection(stream, sections[2], mAddrSection);
        ReadAddressTables();
    }
    // The string sections get a NUL of their own at the end.
    for (auto [k, buffer] : {std::pair{3, &mStr}, std::pair{6, &mLineStr}}) {
        // With the extra NUL, a string that runs to the section's last byte still ends inside the
        // buffer. An offset equal to the section's size passes the later checks and yields an
        // empty string.
        if (sections[k].mbPresent) {
            LoadSection(stream, sections[k], *buffer);
            buffer->push_back(0);
        }
    }
    // Has to follow the loading of .debug_str, because every offset is checked against mStr.size()
    // while the tables are built.
    if (sections[4].mbPresent) {
        LoadSection(stream, sections[4], mStrOffsetsSection);
        ReadStringOffsetTables();
    }

    // Units hold pointers into the table vectors, so those must have stopped growing by now.
    ReadUnits();

    if (sections[5].mbPresent) {
        LoadSection(stream, sections[5], mLine);
        ReadLinePrograms();
    }
}

// Every unit of the section has a table of its own, which its compile unit names with
// DW_AT_addr_base; units that name none use the first.
void QVELFSymbolReader::ReadAddressTables() {
    const uint32 size = (uint32)mAddrSection.size();
    // A contribution is a 4-byte length that doesn't count itself, a 2-byte version, an address
    // size, a segment selector size and then the entries. A length of 10 at position 0 gives (10 -
    // 4) / 2 = 3 addresses, mBase 8 and the next contribution at 14. An implausible length ends
    // the walk but keeps the tables found so far.
    for (uint32 pos = 0; size - pos >= 8;) {
        const uint32 length = Get(mAddrSection.data() + pos, 4, mbBigEndian);
        if (length <= 4 || length > size - pos - 4)
            break;
        if (mAddrSection[pos + 6] == 2) {
            IndexTable t{pos + 8, (uint32)mAddresses.size(), (length - 4) / 2};
            for (uint32 i = 0; i < t.mCount; ++i)
                mAddresses.push_back(Get(mAddrSection.data() + pos + 8 + 2 * i, 2, mbBigEndian));
            mAddressTables.push_back(t);
        } else if (!pos) {
            // Later contributions with another address size are passed over, but such a first one
            // ends the walk with no tables. That way mAddressTables[0], the default, is always the
            // section's first contribution.
            break;
        }
        pos += 4 + length;
    }
}

void QVELFSymbolReader::ReadStringOffsetTables() {
    const uint32 size = (uint32)mStrOffsetsSection.size();
    // Laid out like the address tables but with 4-byte entries: a length of 12 gives (12 - 4) / 4
    // = 2 offsets. A length of 4 records a table without entries, so units that name it still find
    // it.
    for (uint32 pos = 0; size - pos > 8;) {
        const uint32 length = Get(mStrOffsetsSection.data() + pos, 4, mbBigEndian);
        if (length < 4 || length > size - pos - 4)
            break;
        IndexTable t{pos + 8, (uint32)mStrOffsets.size(), (length - 4) / 4};
        for (uint32 i = 0; i < t.mCount; ++i) {
            const uint32 offset = Get(mStrOffsetsSection.data() + pos + 8 + 4 * i, 4, mbBigEndian);
            // Checked once here, so TryReadAttrString can add a stored offset to mStr without
            // testing it. If .debug_str is absent, mStr is empty and any offset throws.
            if (offset >= mStr.size())
                throw QVELFNotSupportedException();
            mStrOffsets.push_back(offset);
        }
        mStringTables.push_back(t);
        pos += 4 + length;
    }
}

// The base must match the position of a table's first entry exactly. Null is no error in itself;
// it becomes one when an entry uses an index.
const IndexTable* QVELFSymbolReader::FindTable(const kqfastvector<IndexTable>& tables, uint32 base) {
    for (const IndexTable& t : tables)
        if (t.mBase == base)
            return &t;
    return nullptr;
}

// Maps each abbreviation code to the position of its declaration, parsing the table on first use.
// The caller must have checked that offset lies inside .debug_abbrev. The returned reference
// survives later insertions, since unordered_map doesn't move its elements when it grows.
const QVELFSymbolReader::AbbrevTable& QVELFSymbolReader::GetAbbrevTable(uint32 offset) {
    const auto cached = mAbbrevCache.find(offset);
    if (cached != mAbbrevCache.end())
        return cached->second;

    AbbrevTable table;
    QVELFStreamReader r(mAbbrev.data() + offset, mAbbrev.data() + mAbbrev.size(), mbBigEndian);
    // Code 0 ends the table, and a missing end makes the cursor throw.
    while (const uint32 code = r.ReadULEB128()) {
        // The position just after the code, where the tag stands. ReadEntries starts there with a
        // fresh cursor for each entry. If a code is declared twice, the later declaration counts.
        table[code] = (uint32)(r.Pos() - mAbbrev.data());
        r.ReadULEB128();
        r.ReadU8();
        for (;;) {
            CountAttribute();
            const uint32 attr = r.ReadULEB128();
            const uint32 form = r.ReadULEB128();
            // The constant is stored here in the abbreviation, not in the entry, and has to be
            // consumed to reach the next pair.
            if (form == kFormImplicitConst)
                r.ReadSLEB128();
            if (!attr)
                break;
        }
    }
    return mAbbrevCache.emplace(offset, std::move(table)).first->second;
}

void QVELFSymbolReader::ReadUnits() {
    const uint32 size = (uint32)mInfo.size();
    // The length doesn't count its own four bytes, so a unit at 0 with length 20 ends at 24. Fewer
    // than 8 bytes left at the end are ignored, while a length beyond the section throws.
    for (uint32 pos = 0; size - pos >= 8;) {
        const uint32 length = Get(mInfo.data() + pos, 4, mbBigEndian);
        if (length > size - pos - 4)
            throw QVELFNotSupportedException();
        const uint32 end = pos + 4 + length;

        // Compile units with 2-byte addresses only: the forms of any other address size
        // would be misread.
        if (length >= 8 && mInfo[pos + 6] == 1 && mInfo[pos + 7] == 2) {
            // A length of at least 8 guarantees the header up to this offset's last byte, so the
            // entries at pos + 12 start no later than end.
            const uint32 abbrevOffset = Get(mInfo.data() + pos + 8, 4, mbBigEndian);
            if (abbrevOffset >= mAbbrev.size())
                throw QVELFNotSupportedException();
            const AbbrevTable& table = GetAbbrevTable(abbrevOffset);
            QVELFStreamReader entries(mInfo.data() + pos + 12, mInfo.data() + end, mbBigEndian);
            ReadEntries(entries, table);
        }
        pos = end;
    }
}

// Walks the unit's entries as a flat sequence, although they form a tree. An entry carries no
// size, so each must be consumed to its last byte, even if it is of no interest, for the next code
// to be found.
void QVELFSymbolReader::ReadEntries(QVELFStreamReader& entries, const AbbrevTable& table) {
    UnitTables tables = DefaultTables();

    while (!entries.AtEnd()) {
        const uint32 code = entries.ReadULEB128();
        // A zero code closes a list of children; nesting isn't tracked, so it is just passed over.
        if (!code)
            continue;
        const auto it = table.find(code);
        if (it == table.end())
            throw QVELFNotSupportedException();
        QVELFStreamReader abbrev(mAbbrev.data() + it->second, mAbbrev.data() + mAbbrev.size(), mbBigEndian);
        const uint32 tag = abbrev.ReadULEB128();
        // The flag that says whether children follow, which a flat walk doesn't need.
        abbrev.ReadU8();
        if (tag == kTagSubprogram)
            ReadSubprogram(entries, abbrev, tables);
        else if (tag == kTagCompileUnit)
            ReadUnitBases(entries, abbrev, tables);
        else
            SkipAttributes(entries, abbrev);
    }
}

// A compile unit names the tables of the string offsets and addresses its entries index;
// several units linked together each have their own.
void QVELFSymbolReader::ReadUnitBases(QVELFStreamReader& entry, QVELFStreamReader& abbrev, UnitTables& tables) {
    for (;;) {
        CountAttribute();
        const uint32 attr = abbrev.ReadULEB128();
        const uint32 form = abbrev.ReadULEB128();
        if (!attr)
            break;
        // The unit's other attributes are skipped without resolving them, so an indexed name that
        // precedes the base attributes does no harm. A base that matches no table replaces the
        // default with null.
        if ((attr == kAttrStrOffsetsBase || attr == kAttrAddrBase) && form == kFormSecOffset) {
            const uint32 base = entry.ReadU32();
            if (attr == kAttrStrOffsetsBase)
                tables.mpStrings = FindTable(mStringTables, base);
            else
                tables.mpAddresses = FindTable(mAddressTables, base);
        } else {
            SkipAttribute(entry, &abbrev, form);
        }
    }
}

// Walks two cursors in step: the abbreviation supplies attribute and form, the entry supplies the
// value. Each branch must consume the value whether or not it can use it, or all later entries
// would be misread.
void QVELFSymbolReader::ReadSubprogram(QVELFStreamReader& entry, QVELFStreamReader& abbrev, const UnitTables& tables) {
    const char* name = nullptr;
    bool haveLow = false, lowIsAddress = false, haveHigh = false, highIsAddress = false;
    uint32 low = 0, high = 0;
    for (;;) {
        CountAttribute();
        const uint32 attr = abbrev.ReadULEB128();
        const uint32 form = abbrev.ReadULEB128();
        if (!attr)
            break;
        if (attr == kAttrName)
            TryReadAttrString(entry, &abbrev, form, tables, name);
        else if (attr == kAttrLowPC)
            haveLow = TryReadAddress(entry, &abbrev, form, tables, low, lowIsAddress);
        else if (attr == kAttrHighPC)
            haveHigh = TryReadAddress(entry, &abbrev, form, tables, high, highIsAddress);
        else
            SkipAttribute(entry, &abbrev, form);
    }

    // Declarations have no code range and drop out here, as do functions whose name has a form
    // that TryReadAttrString only skips, such as strp.
    if (!name || !haveLow || !lowIsAddress || !haveHigh)
        return;
    // A high PC is a length when it is a constant, the end address when it is an address.
    uint32 length = high;
    // With low 0x8000, a constant 0x20 and an address 0x8020 both give a length of 0x20. An end
    // address at or below the start drops the function.
    if (highIsAddress) {
        if (high <= low)
            return;
        length = high - low;
    }
    mpStore->AddSymbol(low, name, length, kQVSymbolAny);
}

// ---------------------------------------------------------------------------------------------
// Attribute values

// An index of the ULEB128 form or of the four fixed-size forms that follow the 1-byte one.
bool ReadIndex(QVELFStreamReader& entry, uint32 form, uint32 lebForm, uint32 oneByteForm, uint32& index) {
    // With oneByteForm 0x25, form 0x27 is the three-byte variant. A false return has consumed
    // nothing, so the caller can still read or skip the value by its form.
    if (form == lebForm)
        index = entry.ReadULEB128();
    else if (form == oneByteForm)
        index = entry.ReadU8();
    else if (form == oneByteForm + 1)
        index = entry.ReadU16();
    else if (form == oneByteForm + 2)
        index = entry.ReadU24();
    else if (form == oneByteForm + 3)
        index = entry.ReadU32();
    else
        return false;
    return true;
}

// On false the value has been skipped and text is unchanged. On true, text points into the entry's
// own section, mLineStr or mStr, and is not a copy.
bool QVELFSymbolReader::TryReadAttrString(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form,
                                          const UnitTables& tables, const char*& text) {
    if (form == kFormString) {
        text = entry.ReadString();
        return true;
    }
    if (form == kFormLineStrp) {
        const uint32 pos = entry.ReadU32();
        if (pos >= mLineStr.size())
            throw QVELFNotSupportedException();
        text = (const char*)mLineStr.data() + pos;
        return true;
    }
    uint32 index;
    if (!ReadIndex(entry, form, kFormStrx, kFormStrx1, index)) {
        SkipAttribute(entry, abbrev, form);
        return false;
    }
    if (!tables.mpStrings || index >= tables.mpStrings->mCount)
        throw QVELFNotSupportedException();
    // Two steps: the index selects an offset in the flat list, and the offset selects the string.
    // With mFirst 10 and index 3, mStrOffsets[13] is used.
    text = (const char*)mStr.data() + mStrOffsets[tables.mpStrings->mFirst + index];
    return true;
}

// Reads an address directly, through the unit's address table, or as a plain constant. isAddress
// tells the caller which it was, and ReadSubprogram needs that to decide whether a high PC is an
// end or a length.
bool QVELFSymbolReader::TryReadAddress(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form,
                                       const UnitTables& tables, uint32& value, bool& isAddress) {
    isAddress = true;
    if (form == kFormAddr) {
        value = entry.ReadU16();
        return true;
    }
    uint32 index;
    if (!ReadIndex(entry, form, kFormAddrx, kFormAddrx1, index)) {
        isAddress = false;
        return TryReadAttrU32(entry, abbrev, form, value);
    }
    if (!tables.mpAddresses || index >= tables.mpAddresses->mCount)
        throw QVELFNotSupportedException();
    value = mAddresses[tables.mpAddresses->mFirst + index];
    return true;
}

// Accepts constants of up to 32 bits. Any other form, data8 and sdata among them, is skipped and
// reported as false, which keeps the cursor in step.
bool QVELFSymbolReader::TryReadAttrU32(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form,
                                       uint32& value) {
    switch (form) {
        case kFormData1:
            value = entry.ReadU8();
            return true;
        case kFormData2:
            value = entry.ReadU16();
            return true;
        case kFormData4:
            value = entry.ReadU32();
            return true;
        case kFormUData:
            value = entry.ReadULEB128();
            return true;
        case kFormImplicitConst:
            if (!abbrev)
                return false;
            // The value comes from the abbreviation cursor, and the entry cursor stays put because
            // the entry holds no bytes for it.
            value = (uint32)abbrev->ReadSLEB128();
            return true;
        default:
            SkipAttribute(entry, abbrev, form);
            return false;
    }
}

// Value sizes of DWARF 5 with 32-bit offsets and 2-byte addresses.
void QVELFSymbolReader::SkipAttribute(QVELFStreamReader& entry, QVELFStreamReader* abbrev, uint32 form) {
    for (;;) {
        switch (form) {
            case 0x01: entry.Skip(2); return;                    // addr
            case 0x03: entry.Skip(entry.ReadU16()); return;      // block2
            case 0x04: entry.Skip(entry.ReadU32()); return;      // block4
            case 0x05: entry.Skip(2); return;                    // data2
            case 0x06: entry.Skip(4); return;                    // data4
            case 0x07: entry.Skip(8); return;                    // data8
            case 0x08: entry.ReadString(); return;               // string
            case 0x09: entry.Skip(entry.ReadULEB128()); return;  // block
            case 0x0A: entry.Skip(entry.ReadU8()); return;       // block1
            case 0x0B: entry.Skip(1); return;                    // data1
            case 0x0C: entry.Skip(1); return;                    // flag
            case 0x0D: entry.ReadSLEB128(); return;              // sdata
            case 0x0E: entry.Skip(4); return;                    // strp
            case 0x0F: entry.ReadULEB128(); return;              // udata
            case 0x10: entry.Skip(4); return;                    // ref_addr
            case 0x11: entry.Skip(1); return;                    // ref1
            case 0x12: entry.Skip(2); return;                    // ref2
            case 0x13: entry.Skip(4); return;                    // ref4
            case 0x14: entry.Skip(8); return;                    // ref8
            case 0x15: entry.ReadULEB128(); return;              // ref_udata
            case 0x16:                                           // indirect: the form comes with the value
                form = entry.ReadULEB128();
                // A form taken from the entry has no constant in the abbreviation, so an
                // implicit_const found this way must not advance that cursor. Each round reads at
                // least one byte, so a chain of indirect forms ends with the data.
                abbrev = nullptr;
                continue;
            case 0x17: entry.Skip(4); return;                    // sec_offset
            case 0x18: entry.Skip(entry.ReadULEB128()); return;  // exprloc
            case 0x19: return;                                   // flag_present
            case 0x1A: entry.ReadULEB128(); return;              // strx
            case 0x1B: entry.ReadULEB128(); return;              // addrx
            case 0x1C: entry.Skip(4); return;                    // ref_sup4
            case 0x1D: entry.Skip(4); return;                    // strp_sup
            case 0x1E: entry.Skip(16); return;                   // data16
            case 0x1F: entry.Skip(4); return;                    // line_strp
            case 0x20: entry.Skip(8); return;                    // ref_sig8
            case 0x21:                                           // implicit_const: in the abbreviation
                if (abbrev)
                    abbrev->ReadSLEB128();
                return;
            case 0x22: entry.ReadULEB128(); return;              // loclistx
            case 0x23: entry.ReadULEB128(); return;              // rnglistx
            case 0x24: entry.Skip(8); return;                    // ref_sup8
            case 0x25: case 0x26: case 0x27: case 0x28:          // strx1-4
                // The codes are consecutive, so the subtraction gives the size: 0x25 - 0x24 = 1 up
                // to 0x28 - 0x24 = 4.
                entry.Skip(form - 0x24);
                return;
            case 0x29: case 0x2A: case 0x2B: case 0x2C:          // addrx1-4
                entry.Skip(form - 0x28);
                return;
            default:
                throw QVELFNotSupportedException();
        }
    }
}

void QVELFSymbolReader::SkipAttributes(QVELFStreamReader& entry, QVELFStreamReader& abbrev) {
    for (;;) {
        CountAttribute();
        const uint32 attr = abbrev.ReadULEB128();
        const uint32 form = abbrev.ReadULEB128();
        if (!attr)
            return;
        SkipAttribute(entry, &abbrev, form);
    }
}

// ---------------------------------------------------------------------------------------------
// Line programs

void QVELFSymbolReader::ReadLinePrograms() {
    const uint32 size = (uint32)mLine.size();
    for (uint32 pos = 0; pos < size;) {
        if (size - pos < 4)
            throw QVELFUnexpectedEndException();
        const uint32 length = Get(mLine.data() + pos, 4, mbBigEndian);
        if (length > size - pos - 4)
            throw QVELFUnexpectedEndException();
        QVELFStreamReader unit(mLine.data() + pos + 4, mLine.data() + pos + 4 + length, mbBigEndian);
        ReadLineProgram(unit);
        pos += 4 + length;
    }
}

void QVELFSymbolReader::ReadLineProgram(QVELFStreamReader& unit) {
    // Operand counts of the standard opcodes 1 to 12, with opcode i + 1 at index i. The
    // interpreter below has these counts built in, so a header that declares others is rejected.
    static constexpr uint8 kStandardLengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

    if (unit.ReadU16() != 5)
        throw QVELFNotSupportedException();
    const uint8 addressSize = unit.ReadU8();
    unit.ReadU8();
    // Rows of any other address size would be misread.
    if (addressSize != 2)
        return;
    const uint32 headerLength = unit.ReadU32();
    if (headerLength > mLine.size() - 8)
        throw QVELFNotSupportedException();
    // The header length counts from this point, just after its own field.
    const uint8* headerStart = unit.Pos();

    const uint32 minInsnLength = unit.ReadU8();
    const uint32 maxOps = unit.ReadU8();
    unit.ReadU8();
    const sint32 lineBase = (sint8)unit.ReadU8();
    const uint32 lineRange = unit.ReadU8();
    const uint32 opcodeBase = unit.ReadU8();
    // maxOps and lineRange are divisors below, and opcodeBase - 1 is the number of operand counts
    // that follow.
    if (!maxOps || !lineRange || !opcodeBase)
        throw QVELFNotSupportedException();
    uint8 opcodeLengths[256] = {};
    // An opcode base of 13 gives 12 counts, stored at 1 to 12 so that the opcode itself is the
    // index. Counts above 12 are kept unchecked for the default case of the switch.
    for (uint32 i = 0; i + 1 < opcodeBase; ++i) {
        opcodeLengths[i + 1] = unit.ReadU8();
        if (i < 12 && opcodeLengths[i + 1] != kStandardLengths[i])
            throw QVELFNotSupportedException();
    }

    // Entry formats: (content type, form) pairs; a form that takes no bytes of the entry
    // would let a huge count loop without reading, so such lists are not walked.
    struct Format {
        uint32 mType;
        uint32 mForm;
    };
    const auto readFormats = [&unit](kqfastvector<Format>& formats) {
        const uint32 n = unit.ReadU8();
        bool takesBytes = false;
        for (uint32 i = 0; i < n; ++i) {
            const uint32 type = unit.ReadULEB128();
            const uint32 form = unit.ReadULEB128();
            if (form == kFormImplicitConst)
                unit.ReadSLEB128();
            if (form != kFormImplicitConst && form != kFormFlagPresent)
                takesBytes = true;
            formats.push_back({type, form});
        }
        return takesBytes;
    };

    kqfastvector<Format> formats;
    bool takesBytes = readFormats(formats);
    uint32 count = unit.ReadULEB128();
    // Directories are read only to get past them; file paths go to the store as the file table
    // gives them.
    for (uint32 i = 0; takesBytes && i < count; ++i)
        for (const Format& f : formats)
            SkipAttribute(unit, nullptr, f.mForm);

    formats.clear();
    takesBytes = readFormats(formats);
    const uint32 fileCount = unit.ReadULEB128();
    kqfastvector<const char*> paths;
    for (uint32 i = 0; takesBytes && i < fileCount; ++i) {
        const char* path = nullptr;
        for (const Format& f : formats) {
            // Content type 1 is the path. No abbreviation exists here, hence the null cursor, and
            // no unit has named its tables, hence the defaults. An entry without a readable path
            // keeps null, so that indices still match.
            if (f.mType == 1)
                TryReadAttrString(unit, nullptr, f.mForm, DefaultTables(), path);
            else
                SkipAttribute(unit, nullptr, f.mForm);
        }
        paths.push_back(path);
    }

    // Whatever the header has beyond the parsed fields is skipped: with a header length of 60 and
    // 52 bytes consumed, 8 remain. Having read more than the declared length means the tables
    // contradict it.
    if ((uint64)(unit.Pos() - headerStart) > headerLength)
        throw QVELFNotSupportedException();
    const uint64 skip = headerLength - (uint64)(unit.Pos() - headerStart);
    unit.Skip(skip);

    std::unordered_map<uint32, uint16> fileIds;
    // Registers a file when the first row refers to it, so files without rows never reach the
    // store. The result is cached by index, and 0 stands for a file that is out of range or has no
    // path; flush drops rows with that id.
    const auto storeFile = [&](uint32 index) -> uint16 {
        if (index >= fileCount)
            return 0;
        const auto it = fileIds.find(index);
        if (it != fileIds.end())
            return it->second;
        const char* path = index < paths.size() ? paths[index] : nullptr;
        const uint16 id = path ? mpStore->AddFileName(KQTextU8ToW(KQStringSpanA(path)).c_str()) : 0;
        fileIds.emplace(index, id);
        return id;
    };

    struct Row {
        bool mbValid = false;
        uint16 mFileId = 0;
        uint32 mLine = 0;
        uint32 mAddress = 0;
    };
    uint32 address = 0, opIndex = 0, file = 1, line = 1;
    // The latest row, held back because its length is known only when the next row or the end of
    // the sequence gives an address.
    Row pending;
    const auto flush = [&] {
        if (pending.mbValid && pending.mFileId && address > pending.mAddress)
            mpStore->AddSourceLine(pending.mFileId, (uint16)pending.mLine, pending.mAddress,
                                   address - pending.mAddress);
    };
    // Each row's line runs to the next row, so a row that the next one does not pass is dropped.
    const auto emitRow = [&] {
        flush();
        pending = {true, storeFile(file), line, address};
    };
    // Advances by operations, of which an instruction may hold several. With maxOps 1 the address
    // grows by n * minInsnLength. With maxOps 3, opIndex 2 and n 2, the total of 4 moves one
    // instruction on and leaves opIndex at 1.
    const auto advance = [&](uint32 n) {
        const uint64 ops = (uint64)opIndex + n;
        address += minInsnLength * (uint32)(ops / maxOps);
        opIndex = (uint32)(ops % maxOps);
    };

    // A row still pending when the bytes run out isn't stored, because only the end of a sequence
    // or another row tells where it stops.
    while (!unit.AtEnd()) {
        const uint32 op = unit.ReadU8();
        if (op >= opcodeBase) {
            // One byte advances line and address together and emits a row. With opcodeBase 13,
            // lineBase -5 and lineRange 14, opcode 75 gives a = 62: the line changes by -5 + 6 = 1
            // and the address by 4 operations. A negative step works through unsigned wraparound.
            const uint32 a = op - opcodeBase;
            line += (uint32)(lineBase + (sint32)(a % lineRange));
            advance(a / lineRange);
            emitRow();
            continue;
        }
        switch (op) {
            case 0: {
                const uint32 len = unit.ReadULEB128();
                if (!len || len > unit.Remaining())
                    throw QVELFUnexpectedEndException();
                // The length includes the sub-opcode. Arguments get a cursor of their own and the
                // main one moves on at once, so unknown sub-opcodes are passed over whole.
                QVELFStreamReader args(unit.Pos(), unit.Pos() + len, mbBigEndian);
                unit.Skip(len);
                const uint8 sub = args.ReadU8();
                if (sub == 1) {
                    file = 1;
                    // Must come before the address is cleared, since the current address is where
                    // the last row ends. Resetting pending afterwards keeps the next sequence from
                    // extending that row.
                    flush();
                    address = 0;
                    opIndex = 0;
                    line = 1;
                    pending = Row();
                } else if (sub == 2 && len >= 3) {
                    // The three bytes are the sub-opcode and a 2-byte address; a shorter
                    // instruction leaves the address alone.
                    address = args.ReadU16();
                }
                break;
            }
            case 1: emitRow(); break;
            case 2: advance(unit.ReadULEB128()); break;
            case 3: line += (uint32)unit.ReadSLEB128(); break;
            case 4: file = unit.ReadULEB128(); break;
            // Column and instruction-set operands are read only to stay in step. The four opcodes
            // below them take no operands and change nothing that is kept here.
            case 5:
            case 12: unit.ReadULEB128(); break;
            case 6:
            case 7:
            case 10:
            case 11: break;
            // Advances as special opcode 255 would, but without touching the line or emitting a
            // row: (255 - 13) / 14 = 17 operations for the values above.
            case 8: advance((255 - opcodeBase) / lineRange); break;
            case 9:
                // The operand is a plain 2-byte number, neither LEB128 nor scaled by
                // minInsnLength, so it bypasses advance.
                address += unit.ReadU16();
                opIndex = 0;
                break;
            default:
                // A standard opcode of a newer version: its operands as the header counts them.
                for (uint32 i = 0; i < opcodeLengths[op]; ++i)
                    unit.ReadULEB128();
                break;
        }
    }
}

}  // namespace symfileelf

void QVLoadSymbolsFromELF(QVSymbolStore& store, IKQRandomAccessStream& stream) {
    // The reader and its section buffers last only for this call, and the symbol names passed to
    // the store point into those buffers.
    symfileelf::QVELFSymbolReader reader;
    reader.Read(store, stream);
}
