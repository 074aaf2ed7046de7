// Memory cheats: finding the RAM locations where a program keeps a value by narrowing a set of
// candidate addresses over successive snapshots, and locking chosen locations to fixed 8- or
// 16-bit values once per frame. Cheat lists are kept in a small text file; a search-result
// file of the ".A8T" format can be loaded as a candidate set.
#pragma once

#include <base/exception.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/simservices.h>

class KQFileStream;

// The comparison of a snapshot: which candidate offsets it keeps.
enum QVCheatSnapshotMode : uint32 {
    kQVCheatSnapshotMode_Start = 0,      // every offset becomes a candidate
    kQVCheatSnapshotMode_Equal = 1,      // current = previous
    kQVCheatSnapshotMode_NotEqual = 2,   // current != previous
    kQVCheatSnapshotMode_Less = 3,       // current < previous
    kQVCheatSnapshotMode_LessEqual = 4,  // current <= previous
    kQVCheatSnapshotMode_Greater = 5,    // current > previous
    kQVCheatSnapshotMode_GreaterEqual = 6,
    kQVCheatSnapshotMode_EqualValue = 7,  // current = the given value
};

inline constexpr char kQVCheatFileSignature[] = ";Quelvan cheat file";

class QVCheatFileParsingException : public KQException {
public:
    explicit QVCheatFileParsingException(int line) : KQException("Cheat file parsing failed at line %d.", line) {}
};

class QVCheatEngine final : public IQVCheatEngine {
public:
    struct Cheat {
        uint32 mAddress;  // offset into the RAM window (equals the CPU address)
        uint16 mValue;    // 8-bit cheats use the low byte
        bool mb16Bit;     // low byte at the address, high byte at the next
        bool mbEnabled;
    };

    QVCheatEngine();
    ~QVCheatEngine() override;

    // The window of memory searched and written (not owned); no candidates yet.
    void Init(const void* memory, uint32 length);
    // Clears every candidate and every cheat.
    void Clear();

    void Snapshot(QVCheatSnapshotMode mode, uint32 value, bool is16Bit);
    // With a null buffer the number of candidates; otherwise up to capacity candidate offsets in
    // ascending order, and the total number of candidates.
    uint32 GetValidOffsets(uint32* buffer, uint32 capacity) const;
    // The byte or little-endian word at the offset; 0 outside the window.
    uint32 GetOffsetCurrentValue(uint32 offset, bool is16Bit) const;

    uint32 GetCheatCount() const { return (uint32)mCheats.size(); }
    const Cheat& GetCheatByIndex(uint32 index) const { return mCheats[index]; }
    void AddCheat(const Cheat& cheat);
    // An enabled cheat locking the offset to its current value; nothing outside the window.
    void AddCheat(uint32 offset, bool is16Bit);
    void RemoveCheatByIndex(uint32 index);
    void UpdateCheat(uint32 index, const Cheat& cheat);

    // Writes every enabled cheat into RAM.
    void ApplyCheats() override;

    // Cheat files; both throw KQException (QVCheatFileParsingException for a bad line).
    void Load(const wchar_t* path);
    void Save(const wchar_t* path);

private:
    void LoadA8T(KQFileStream& file);
    void LoadText(const wchar_t* path);

    uint8* mpMemory = nullptr;
    uint32 mLength = 0;
    kqfastvector<uint8> mSnapshot;
    kqfastvector<uint8> mValidOffsets;
    kqfastvector<Cheat> mCheats;
};
