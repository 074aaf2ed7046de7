// Cheat search, cheat locks and the cheat files.
#include <machine/cheatengine.h>

#include <base/file.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/textstream.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Searches a borrowed window of memory by elimination and rewrites chosen locations to fixed
// values. Two byte arrays run parallel to the window: one flags the offsets still in play, the
// other holds the bytes seen at the last snapshot. Init must come first; a search then begins with
// a Start snapshot and narrows with further ones. The list of locks is separate from the search
// and reaches memory when ApplyCheats runs. Loading a file clears both, then fills the flags or
// the locks depending on the format, while saving writes the locks alone.
QVCheatEngine::QVCheatEngine() = default;
QVCheatEngine::~QVCheatEngine() = default;

void QVCheatEngine::Init(const void* memory, uint32 length) {
    // The window is the machine's RAM, which the locks write.
    mpMemory = (uint8*)const_cast<void*>(memory);
    mLength = length;
    // Both arrays need one entry per window byte, because Snapshot indexes them with window
    // offsets.
    mSnapshot.resize(length, 0);
    mValidOffsets.resize(length, 0);
}

void QVCheatEngine::Clear() {
    std::fill(mValidOffsets.begin(), mValidOffsets.end(), 0);
    mCheats.clear();
}

namespace {

// Drops flagged offsets whose current and previous values fail keep. It clears flags and sets
// none, so repeated calls can only shrink the set. Words are little-endian and may overlap: bytes
// 34 12 (hex) read as 0x1234. The word form reads index i + 1, so n must then be one less than the
// array length.
template<class Keep>
void CheatNarrow(uint8* valid, const uint8* mem, const uint8* snap, uint32 n, bool is16Bit, Keep keep) {
    if (is16Bit) {
        for (uint32 i = 0; i < n; ++i)
            if (valid[i] && !keep(mem[i] + ((uint32)mem[i + 1] << 8), snap[i] + ((uint32)snap[i + 1] << 8)))
                valid[i] = 0;
    } else {
        for (uint32 i = 0; i < n; ++i)
            if (valid[i] && !keep((uint32)mem[i], (uint32)snap[i]))
                valid[i] = 0;
    }
}

}  // namespace

void QVCheatEngine::Snapshot(QVCheatSnapshotMode mode, uint32 value, bool is16Bit) {
    if (!mLength)
        return;
    uint8* valid = mValidOffsets.data();
    const uint8* mem = mpMemory;
    const uint8* snap = mSnapshot.data();
    // A word cannot start at the last offset.
    if (is16Bit)
        valid[mLength - 1] = 0;
    const uint32 n = is16Bit ? mLength - 1 : mLength;
    // Without the mask an oversized search value could match nothing: 0x1FF becomes 0xFF in a byte
    // search.
    const uint32 wanted = is16Bit ? (value & 0xFFFF) : (value & 0xFF);

    switch (mode) {
        case kQVCheatSnapshotMode_Start:
            memset(valid, 1, mLength);
            break;
        case kQVCheatSnapshotMode_Equal:
            CheatNarrow(valid, mem, snap, n, is16Bit, [](uint32 c, uint32 p) { return c == p; });
            break;
        case kQVCheatSnapshotMode_NotEqual:
            CheatNarrow(valid, mem, snap, n, is16Bit, [](uint32 c, uint32 p) { return c != p; });
            break;
        case kQVCheatSnapshotMode_Less:
            CheatNarrow(valid, mem, snap, n, is16Bit, [](uint32 c, uint32 p) { return c < p; });
            break;
        case kQVCheatSnapshotMode_LessEqual:
            CheatNarrow(valid, mem, snap, n, is16Bit, [](uint32 c, uint32 p) { return c <= p; });
            break;
        case kQVCheatSnapshotMode_Greater:
            CheatNarrow(valid, mem, snap, n, is16Bit, [](uint32 c, uint32 p) { return c > p; });
            break;
        case kQVCheatSnapshotMode_GreaterEqual:
            CheatNarrow(valid, mem, snap, n, is16Bit, [](uint32 c, uint32 p) { return c >= p; });
            break;
        case kQVCheatSnapshotMode_EqualValue:
            CheatNarrow(valid, mem, snap, n, is16Bit, [wanted](uint32 c, uint32) { return c == wanted; });
            break;
        // An unknown mode leaves the candidates alone, yet the snapshot below is still refreshed.
        default:
            break;
    }
    // The copy has to follow the comparison, which needs the old bytes. Each call thus compares
    // with the call before it, not with Start: a byte going 5, 7, 6 passes Greater and then Less.
    memcpy(mSnapshot.data(), mem, mLength);
}

uint32 QVCheatEngine::GetValidOffsets(uint32* buffer, uint32 capacity) const {
    uint32 count = 0;
    for (uint32 i = 0; i < mLength; ++i) {
        if (mValidOffsets[i]) {
            // Counting goes on once the buffer is full: five candidates with capacity 3 store
            // three offsets and return 5.
            if (buffer && count < capacity)
                buffer[count] = i;
            ++count;
        }
    }
    return count;
}

uint32 QVCheatEngine::GetOffsetCurrentValue(uint32 offset, bool is16Bit) const {
    // The second comparison catches offset 0xFFFFFFFF, where offset + 1 wraps to 0 and would pass
    // the length test.
    if (is16Bit)
        return offset + 1 < mLength && offset + 1 > offset ? mpMemory[offset] + ((uint32)mpMemory[offset + 1] << 8) : 0;
    return offset < mLength ? mpMemory[offset] : 0;
}

void QVCheatEngine::AddCheat(const Cheat& cheat) { mCheats.push_back(cheat); }

void QVCheatEngine::AddCheat(uint32 offset, bool is16Bit) {
    // Zero length is tested first because mLength - 1 would wrap to 0xFFFFFFFF.
    if (is16Bit ? (mLength == 0 || offset >= mLength - 1) : offset >= mLength)
        return;
    mCheats.push_back(Cheat{offset, (uint16)GetOffsetCurrentValue(offset, is16Bit), is16Bit, true});
}

void QVCheatEngine::RemoveCheatByIndex(uint32 index) {
    if (index < mCheats.size())
        mCheats.erase(mCheats.begin() + index);
}

void QVCheatEngine::UpdateCheat(uint32 index, const Cheat& cheat) {
    if (index < mCheats.size())
        mCheats[index] = cheat;
}

void QVCheatEngine::ApplyCheats() {
    for (const Cheat& cheat : mCheats) {
        if (!cheat.mbEnabled)
            continue;
        // LoadText and UpdateCheat store addresses unchecked, so the range is tested at each
        // write. A cheat outside the window stays listed without effect.
        if (cheat.mb16Bit) {
            if (mLength && cheat.mAddress < mLength - 1) {
                mpMemory[cheat.mAddress] = (uint8)cheat.mValue;
                mpMemory[cheat.mAddress + 1] = (uint8)(cheat.mValue >> 8);
            }
        } else if (cheat.mAddress < mLength) {
            mpMemory[cheat.mAddress] = (uint8)cheat.mValue;
        }
    }
}

// ---- cheat files ---------------------------------------------------------------------------------

void QVCheatEngine::Load(const wchar_t* path) {
    Clear();
    KQFileStream file(path, nsKQFile::kRead | nsKQFile::kOpenExisting);
    // The signature's length without its terminator.
    char head[19];
    const sint32 got = file.ReadData(head, sizeof head);
    if (got >= 4 && !memcmp(head, "A8T\x01", 4)) {
        LoadA8T(file);
        return;
    }
    if (got < (sint32)sizeof head || memcmp(head, kQVCheatFileSignature, sizeof head))
        throw KQException(L"File %ls is not a supported cheat file.", KQFileSplitPath(path));
    // The text reader opens the path itself and starts from the top; the signature line passes
    // there as a comment, since it begins with ';'.
    file.close();
    LoadText(path);
}

// A search result: a count byte at offset 20, then 4-byte entries starting with a
// little-endian address.
void QVCheatEngine::LoadA8T(KQFileStream& file) {
    try {
        file.Seek(20);
        uint8 count;
        file.Read(&count, 1);
        for (uint32 i = 0; i < count; ++i) {
            uint8 entry[4];
            file.Read(entry, 4);
            // Bytes 00 06 (hex) give address 0x0600; the entry's last two bytes are not used.
            const uint32 address = entry[0] + ((uint32)entry[1] << 8);
            if (address < mLength)
                mValidOffsets[address] = 1;
        }
    } catch (const KQException& e) {
        throw KQException(L"Unable to read .A8T format file: %ls", e.wc_str());
    }
}

void QVCheatEngine::LoadText(const wchar_t* path) {
    KQTextInputFile file(path, nsKQFile::kOpenExisting);
    bool inCheats = false;
    int lineNo = 0;
    while (const char* line = file.GetNextLine()) {
        ++lineNo;
        while (*line == ' ' || *line == '\t')
            ++line;
        if (!*line || *line == ';')
            continue;
        if (*line == '[') {
            const char* close = strchr(line + 1, ']');
            if (!close)
                throw QVCheatFileParsingException(lineNo);
            inCheats = (size_t)(close - line - 1) == 6 && !memcmp(line + 1, "cheats", 6);
            continue;
        }
        if (!inCheats)
            continue;

        int keyStart = 0, keyEnd = 0;
        char separator = 0, trailing = 0;
        unsigned address = 0, value = 0;
        int bits = 0, enabled = 0;
        // Neither %n nor %*s adds to the count. "lock = $0600, $2A, 8, 1" fills five fields, and a
        // sixth means extra text after the flag. The key runs up to whitespace, so a space must
        // precede '='.
        const int fields = sscanf(line, " %n%*s%n %c $%x, $%x, %d, %d%c", &keyStart, &keyEnd, &separator, &address,
                                  &value, &bits, &enabled, &trailing);
        if (fields < 2)
            continue;
        if (separator != '=')
            throw QVCheatFileParsingException(lineNo);
        if (keyEnd - keyStart != 4 || memcmp(line + keyStart, "lock", 4))
            continue;
        if (fields != 5)
            throw QVCheatFileParsingException(lineNo);
        if (bits != 8 && bits != 16)
            continue;
        mCheats.push_back(Cheat{address, (uint16)value, bits == 16, enabled != 0});
    }
}

void QVCheatEngine::Save(const wchar_t* path) {
    KQFileStream file(path, nsKQFile::kWrite | nsKQFile::kCreateAlways);
    KQTextOutputStream out(&file);
    out.PutLine(kQVCheatFileSignature);
    out.PutLine();
    out.PutLine("[cheats]");
    // The value's width follows the cheat size: 5 locked as a byte at 0x600 gives "lock = $0600,
    // $05, 8, 1".
    for (const Cheat& cheat : mCheats)
        out.FormatLine("lock = $%04X, $%0*X, %d, %d", cheat.mAddress, cheat.mb16Bit ? 4 : 2, cheat.mValue,
                       cheat.mb16Bit ? 16 : 8, cheat.mbEnabled ? 1 : 0);
    out.Flush();
    file.close();
}
