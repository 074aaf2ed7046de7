// The ARC archive file system: the member scan, the three decompressors and the CRC check.
#include <media/disk/diskfsarc.h>
#include <media/disk/diskfsutil.h>

#include <algorithm>
#include <cstring>

namespace diskfsarc {

// Marker 1, method 1, name 13, compressed size 4, date 2, time 2, CRC 2 and uncompressed size 4
// bytes.
constexpr uint32 kHeaderSize = 29;
constexpr uint8 kRunMarker = 0x90;

// The run-length stage shared by the packed, squeezed and crunched methods: $90 0 is a
// literal $90, $90 n repeats the previous byte n - 1 more times.
class ARCRunLengthOutput {
public:
    // Writes into the caller's buffer and never past its end. The state lives from byte to byte,
    // so a marker and its count may come from different codes of the stage before.
    ARCRunLengthOutput(uint8* out, uint32 length) : mpOut(out), mpEnd(out + length) {}

    bool IsFull() const { return mpOut == mpEnd; }
    bool IsRepeatPending() const { return mbRepeat; }

    // False when the byte has no room left.
    bool Put(uint8 c) {
        if (mbRepeat) {
            mbRepeat = false;
            if (c == 0)
                return Emit(kRunMarker);
            // The byte itself is already written, so the count includes it: 'A' $90 4 writes three
            // more and gives "AAAA", and a count of 1 adds nothing.
            const uint32 n = c - 1u;
            // A run that does not fit is refused whole, before anything of it is written.
            if (n > (uint32)(mpEnd - mpOut))
                return false;
            memset(mpOut, mLast, n);
            mpOut += n;
            return true;
        }
        if (c == kRunMarker) {
            mbRepeat = true;
            return true;
        }
        return Emit(c);
    }

private:
    bool Emit(uint8 c) {
        if (mpOut == mpEnd)
            return false;
        *mpOut++ = c;
        // Kept for a later run, which repeats the last byte written, not the last byte read.
        mLast = c;
        return true;
    }

    uint8* mpOut;
    uint8* const mpEnd;
    uint8 mLast = 0;
    bool mbRepeat = false;
};

uint16 ReadLE16(const uint8* p) {
    return (uint16)(p[0] | (p[1] << 8));
}

uint32 ReadLE32(const uint8* p) {
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

struct ARCFindState {
    QVDiskFSKey mKey;
};

}  // namespace diskfsarc

// Each entry is the CRC of one byte value, split into low and high halves so that Compute can work
// on bytes. Entry 1 comes out as 0xC0C1, stored as 0xC1 and 0xC0.
QVARCCRC::QVARCCRC() {
    for (uint32 i = 0; i < 256; ++i) {
        uint32 v = i;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
        mTableLo[i] = (uint8)v;
        mTableHi[i] = (uint8)(v >> 8);
    }
}

uint16 QVARCCRC::Compute(const void* data, size_t length) const {
    const uint8* p = (const uint8*)data;
    uint8 lo = 0;
    uint8 hi = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8 index = lo ^ p[i];
        // One step of crc = (crc >> 8) ^ table[(crc ^ byte) & 255]. The old high byte moves down
        // into lo, so lo has to be set before hi is replaced.
        lo = hi ^ mTableLo[index];
        hi = mTableHi[index];
    }
    return (uint16)(lo | (hi << 8));
}

void QVDiskFSARC::Init(const wchar_t* path) {
    KQOpenRegularFile(mFile, path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    mpStream = &mFile;
    Scan();
}

void QVDiskFSARC::Init(IKQRandomAccessStream& stream) {
    mpStream = &stream;
    Scan();
}

// Walks the headers from the stream's current position and skips over the data, so nothing is
// decompressed here. The first header that is short, unmarked, of method 0 or with data running
// past the stream ends the scan without an error. Members found before it stay usable, and a
// stream that is no archive gives an empty directory.
void QVDiskFSARC::Scan() {
    IKQRandomAccessStream& stream = *mpStream;
    const sint64 length = stream.Length();
    mDirectory.clear();

    for (;;) {
        uint8 header[diskfsarc::kHeaderSize];
        uint32 got = 0;
        // ReadData may deliver fewer bytes than asked, so it is repeated until the header is full
        // or nothing more comes.
        while (got < diskfsarc::kHeaderSize) {
            const sint32 n = stream.ReadData(header + got, (sint32)(diskfsarc::kHeaderSize - got));
            if (n <= 0)
                break;
            got += (uint32)n;
        }
        if (got < diskfsarc::kHeaderSize || header[0] != 0x1A || header[1] == 0)
            break;

        DirEnt e {};
        // The position right after the header is where the data begin; ReadFile seeks back to it
        // later.
        e.mDataOffset = (uint64)stream.Pos();
        e.mCompressedSize = diskfsarc::ReadLE32(header + 15);
        // The sum is made in 64 bits, so a huge declared size cannot wrap round and pass.
        if (e.mDataOffset + e.mCompressedSize > (uint64)length)
            break;
        e.mMethod = header[1];
        memcpy(e.mName, header + 2, 12);
        // Only 12 name bytes are copied, and the terminator is set here whatever the header holds,
        // because names are later used as C strings.
        e.mName[12] = 0;
        e.mDOSDate = diskfsarc::ReadLE16(header + 19);
        e.mDOSTime = diskfsarc::ReadLE16(header + 21);
        e.mCRC = diskfsarc::ReadLE16(header + 23);
        e.mUncompressedSize = diskfsarc::ReadLE32(header + 25);
        mDirectory.push_back(e);

        stream.Seek((sint64)(e.mDataOffset + e.mCompressedSize));
    }
}

void QVDiskFSARC::GetInfo(QVDiskFSInfo& info) {
    info.mFSType = "Compressed archive";
    info.mFreeBlocks = 0;
    // With one-byte blocks, the mSectors that GetFileInfo reports is the compressed size in bytes.
    info.mBlockSize = 1;
}

bool QVDiskFSARC::Validate(QVDiskFSValidationReport& report) {
    report = {};
    return true;
}

QVDiskFSFindHandle QVDiskFSARC::FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) {
    if (directory != 0 || mDirectory.empty())
        return nullptr;
    // The handle holds the key last reported. It belongs to the caller until FindEnd deletes it;
    // an empty archive or a directory other than the root gives null and allocates nothing.
    diskfsarc::ARCFindState* state = new diskfsarc::ARCFindState {1};
    GetFileInfo(1, info);
    return state;
}

bool QVDiskFSARC::FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) {
    diskfsarc::ARCFindState* state = (diskfsarc::ARCFindState*)handle;
    // Keys run from 1 to the member count, so a state that stands on the count has reported the
    // last member.
    if (state->mKey >= mDirectory.size())
        return false;
    ++state->mKey;
    GetFileInfo(state->mKey, info);
    return true;
}

void QVDiskFSARC::FindEnd(QVDiskFSFindHandle handle) {
    delete (diskfsarc::ARCFindState*)handle;
}

// A key is the member's position in the archive plus one, which leaves 0 free for the root. The
// root therefore has no entry here and throws like any key out of range.
const QVDiskFSARC::DirEnt& QVDiskFSARC::GetMember(QVDiskFSKey key) const {
    if (key < 1 || key > mDirectory.size())
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
    return mDirectory[key - 1];
}

void QVDiskFSARC::GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) {
    const DirEnt& e = GetMember(key);
    info = {};
    info.mFileName = e.mName;
    info.mSectors = e.mCompressedSize;
    info.mBytes = e.mUncompressedSize;
    info.mKey = key;
    // Both words zero means that no date was stored. Otherwise they are packed MS-DOS fields: date
    // 0x106F gives 8 + 1980 = 1988, month 3, day 15. Seconds are stored halved.
    if (e.mDOSDate || e.mDOSTime) {
        info.mbDateValid = true;
        info.mDate.mYear = (e.mDOSDate >> 9) + 1980u;
        info.mDate.mMonth = (uint8)((e.mDOSDate >> 5) & 15);
        info.mDate.mDay = (uint8)(e.mDOSDate & 31);
        info.mDate.mHour = (uint8)(e.mDOSTime >> 11);
        info.mDate.mMinute = (uint8)((e.mDOSTime >> 5) & 63);
        info.mDate.mSecond = (uint8)((e.mDOSTime & 31) * 2);
    }
}

// The comparison is exact, including case. If names repeat, the first member wins and the later
// ones can be reached only by enumeration.
QVDiskFSKey QVDiskFSARC::LookupFile(QVDiskFSKey directory, const char* name) {
    if (directory != 0)
        return 0;
    for (size_t i = 0; i < mDirectory.size(); ++i) {
        if (!strcmp(mDirectory[i].mName, name))
            return (QVDiskFSKey)(i + 1);
    }
    return 0;
}

void QVDiskFSARC::DeleteFile(QVDiskFSKey) {
    throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

QVDiskFSKey QVDiskFSARC::WriteFile(QVDiskFSKey, const char*, const void*, uint32) {
    throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

void QVDiskFSARC::RenameFile(QVDiskFSKey, const char*) {
    throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

void QVDiskFSARC::SetFileTimestamp(QVDiskFSKey, const KQExpandedDate&) {
    throw QVDiskFSException(kQVDiskFSError_ReadOnly);
}

QVDiskFSKey QVDiskFSARC::CreateDir(QVDiskFSKey, const char*) {
    throw QVDiskFSException(kQVDiskFSError_NotSupported);
}

// The output is sized from the header, filled by the member's method and then checked against the
// stored CRC. When decompression or the CRC check throws, data has already been resized and may
// hold partial output, so callers must not use it.
void QVDiskFSARC::ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) {
    const DirEnt& e = GetMember(key);
    // Tested before the resize, so that a header alone cannot cause an allocation of up to 4 GiB.
    // The limit also keeps the sint32 cast below in range.
    if (e.mUncompressedSize > kMaxMemberSize)
        throw QVDiskFSException(kQVDiskFSError_FileTooLarge);

    data.resize(e.mUncompressedSize);
    mpStream->Seek((sint64)e.mDataOffset);

    if (e.mMethod == 1 || e.mMethod == 2) {
        // Stored data are copied as they are, so the two sizes have to be equal.
        if (e.mCompressedSize != e.mUncompressedSize)
            throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);
        if (e.mUncompressedSize)
            mpStream->Read(data.data(), (sint32)e.mUncompressedSize);
    } else {
        bool (*decompress)(uint8*, uint32, const uint8*, uint32) = nullptr;
        switch (e.mMethod) {
            case 3:
                decompress = DecompressMode3;
                break;
            case 4:
                decompress = DecompressMode4;
                break;
            case 8:
                decompress = DecompressMode8;
                break;
            default:
                throw QVDiskFSException(kQVDiskFSError_UnsupportedCompressionMode);
        }

        // The scan checked that the compressed data lie within the stream.
        std::vector<uint8> packed(e.mCompressedSize);
        if (e.mCompressedSize)
            mpStream->Read(packed.data(), (sint32)e.mCompressedSize);
        if (!decompress(data.data(), e.mUncompressedSize, packed.data(), e.mCompressedSize))
            throw QVDiskFSException(kQVDiskFSError_DecompressionError);
    }

    if (mCRC.Compute(data.data(), data.size()) != e.mCRC)
        throw QVDiskFSException(kQVDiskFSError_DecompressionCRCError);
}

// Only the run-length stage. Success depends on filling the output: input left over is ignored,
// while input that ends early or a run that is too long fails.
bool QVDiskFSARC::DecompressMode3(uint8* out, uint32 outLength, const uint8* in, uint32 inLength) {
    diskfsarc::ARCRunLengthOutput rle(out, outLength);
    const uint8* const end = in + inLength;
    while (!rle.IsFull()) {
        if (in == end || !rle.Put(*in++))
            return false;
    }
    return true;
}

// The input holds a 16-bit node count, two 16-bit children per node, and then the code bits. The
// tree is checked first, so that the table and the decoding loop can follow child links without
// range checks. Decoding ends when the output is full, not at a special code.
bool QVDiskFSARC::DecompressMode4(uint8* out, uint32 outLength, const uint8* in, uint32 inLength) {
    if (inLength < 2)
        return false;
    const uint32 nodeCount = diskfsarc::ReadLE16(in);
    if (nodeCount == 0 || inLength < 2 + 4 * nodeCount)
        return false;

    // children[2i + bit]: a node index, or a leaf with bit 15 set.
    std::vector<uint16> children(2 * nodeCount);
    for (uint32 i = 0; i < 2 * nodeCount; ++i)
        children[i] = diskfsarc::ReadLE16(in + 2 + 2 * i);

    // Every node must be reached once from node 0, which also rules out loops.
    {
        std::vector<bool> seen(nodeCount, false);
        std::vector<uint16> stack;
        stack.push_back(0);
        // The root counts as seen from the start, so a link back to node 0 is refused as well.
        // Nodes that are never reached do no harm and are accepted.
        seen[0] = true;
        while (!stack.empty()) {
            const uint32 node = stack.back();
            stack.pop_back();
            for (int bit = 0; bit < 2; ++bit) {
                const uint16 child = children[node * 2 + bit];
                if (child & 0x8000)
                    continue;
                if (child >= nodeCount || seen[child])
                    return false;
                seen[child] = true;
                stack.push_back(child);
            }
        }
    }

    // The first kLookupBits bits of a code are looked up at once: the leaf they reach with its
    // length, or the node the walk stands on after all of them.
    constexpr uint32 kLookupBits = 10;
    struct Lookup {
        uint16 mValue;  // leaf value, or node index
        uint8 mLength;
        bool mbLeaf;
    };
    std::vector<Lookup> lookup(1u << kLookupBits);
    for (uint32 i = 0; i < lookup.size(); ++i) {
        uint32 node = 0;
        Lookup e {0, kLookupBits, false};
        for (uint32 bit = 0; bit < kLookupBits; ++bit) {
            const uint16 child = children[node * 2 + ((i >> bit) & 1)];
            if (child & 0x8000) {
                // Leaves are stored complemented: 0xFFBE gives 0x0041, the byte 'A'. A 3-bit code
                // fills all 128 entries whose low three bits match it.
                e = {(uint16)~child, (uint8)(bit + 1), true};
                break;
            }
            node = child;
        }
        if (!e.mbLeaf)
            e.mValue = (uint16)node;
        lookup[i] = e;
    }

    diskfsarc::ARCRunLengthOutput rle(out, outLength);
    const uint8* p = in + 2 + 4 * nodeCount;
    const uint8* const end = in + inLength;
    // Bits are taken least significant first.
    uint64 bits = 0;
    uint32 bitCount = 0;
    const auto refill = [&] {
        // At most 56 bits are held when a byte is added, so the shift keeps all of it within the
        // 64-bit store.
        while (bitCount <= 56 && p != end) {
            bits |= (uint64)*p++ << bitCount;
            bitCount += 8;
        }
    };
    while (!rle.IsFull()) {
        refill();
        const Lookup& e = lookup[bits & ((1u << kLookupBits) - 1)];
        // A code longer than the bits left means the input ended inside it.
        if (e.mLength > bitCount)
            return false;
        bits >>= e.mLength;
        bitCount -= e.mLength;
        if (e.mbLeaf) {
            if (!rle.Put((uint8)e.mValue))
                return false;
            continue;
        }
        // The code is longer than 10 bits: the walk goes on from the node the table reached, one
        // bit at a time, until it meets a leaf.
        uint32 node = e.mValue;
        for (;;) {
            if (!bitCount) {
                refill();
                if (!bitCount)
                    return false;
            }
            const uint16 child = children[node * 2 + (bits & 1)];
            bits >>= 1;
            --bitCount;
            if (child & 0x8000) {
                if (!rle.Put((uint8)~child))
                    return false;
                break;
            }
            node = child;
        }
    }
    return true;
}

// LZW decoding into the run-length stage, whose state carries on across codes and table resets.
// Codes start at 9 bits and widen to 12 as the table fills, and code 256 empties the table. An
// input that ends before the output is full fails, as does a last string that runs past it.
bool QVDiskFSARC::DecompressMode8(uint8* out, uint32 outLength, const uint8* in, uint32 inLength) {
    if (inLength < 1 || in[0] != 12)
        return false;
    if (outLength == 0)
        return true;

    struct Entry {
        sint16 mPrefix;
        uint8 mFirst;
        uint8 mLast;
    };
    Entry dict[4096];
    for (uint32 i = 0; i < 256; ++i)
        dict[i] = {-1, (uint8)i, (uint8)i};

    diskfsarc::ARCRunLengthOutput rle(out, outLength);
    const uint64 endBit = (uint64)inLength * 8;
    uint64 bitPos = 8;
    uint32 nextCode = 256;
    uint32 width = 9;
    uint32 prev = 0;
    uint32 codesSinceReset = 0;
    uint8 string[4096];

    for (;;) {
        if (bitPos + width > endBit)
            return false;
        uint32 code = 0;
        // Gathers the code from the low bit up, in pieces that end at byte borders: a 9-bit code
        // at bit 8 takes eight bits of in[1] and then one of in[2], placed as bit 8.
        for (uint32 i = 0; i < width;) {
            const uint32 bitInByte = (uint32)(bitPos & 7);
            const uint32 take = std::min<uint32>(8 - bitInByte, width - i);
            code |= (uint32)((in[bitPos >> 3] >> bitInByte) & ((1u << take) - 1)) << i;
            i += take;
            bitPos += take;
        }
        // Entries above nextCode are unset or left from before a reset, so this test keeps them
        // from being used. A code equal to nextCode is valid, as its entry is made below.
        if (code > nextCode)
            return false;

        if (code == 256) {
            // The compressor flushed its code group: the rest of the eight-code group and of
            // the current byte are padding.
            const uint64 skip = ((7 - (codesSinceReset & 7)) * width) / 8;
            bitPos = ((bitPos + 7) & ~(uint64)7) + skip * 8;
            if (bitPos > endBit)
                return false;
            nextCode = 256;
            width = 9;
            codesSinceReset = 0;
            prev = 0;
            if (rle.IsFull())
                return true;
            continue;
        }

        // The first code after a start or reset has no real predecessor, so it fills slot 256 with
        // a dummy. That slot is never looked up, because code 256 is caught above, and real
        // entries begin at 257.
        if (nextCode <= 4095) {
            // A code equal to nextCode names the entry being made, which is the previous string
            // plus its own first byte. Codes 65 and 257 at the start give "A" and then "AA".
            const uint8 first = code == nextCode ? dict[prev].mFirst : dict[code].mFirst;
            dict[nextCode] = {(sint16)prev, dict[prev].mFirst, first};
            ++nextCode;
            // Adding entry 511 makes nextCode 512, so the next code is read with 10 bits. Once the
            // table is full, it stays as it is at 12 bits until a reset.
            if (nextCode == (1u << width) && width < 12)
                ++width;
        }
        ++codesSinceReset;

        uint32 length = 0;
        sint32 c = (sint32)code;
        while (c >= 0) {
            if (length >= sizeof string)
                return false;
            // The chain runs from the last byte to the first, so the string is built backwards
            // from the end of the buffer and can then be written forwards.
            string[sizeof string - 1 - length++] = dict[c].mLast;
            c = dict[c].mPrefix;
        }
        for (const uint8* s = string + sizeof string - length; s != string + sizeof string; ++s) {
            if (!rle.Put(*s))
                return false;
        }
        if (rle.IsFull())
            return true;
        prev = code;
    }
}

QVDiskFSARC* QVDiskMountImageARC(const wchar_t* path) {
    return QVDiskFSCreate<QVDiskFSARC>([&](QVDiskFSARC& fs) { fs.Init(path); });
}

// The file system reads members from this stream on demand and moves its position, so other users
// of the stream must seek before they read.
QVDiskFSARC* QVDiskMountImageARC(IKQRandomAccessStream& stream, const wchar_t*) {
    return QVDiskFSCreate<QVDiskFSARC>([&](QVDiskFSARC& fs) { fs.Init(stream); });
}
