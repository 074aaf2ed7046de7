// The three Vorbis header packets: identification (channels, rate, block sizes, windows and
// transforms), comment (skipped) and setup (code books, floors, residues, mappings, modes).
#include <media/audio/vorbisdecoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bits needed for v.
uint32 VorbisILog(uint32 v) {
    // Zero gives 0 and 8 gives 4. Passing the largest value to be coded yields the field width it
    // needs, and a width of 0 bits is a normal result when that value is 0.
    uint32 bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

// Swaps neighbouring bits, then pairs, nibbles, bytes and halves. The reader keeps the first
// stream bit in bit 0 while the sorted codes keep it in bit 31, and this converts in either
// direction: 1 becomes 0x80000000.
uint32 VorbisBitReverse32(uint32 v) {
    v = ((v >> 1) & 0x55555555) | ((v & 0x55555555) << 1);
    v = ((v >> 2) & 0x33333333) | ((v & 0x33333333) << 2);
    v = ((v >> 4) & 0x0F0F0F0F) | ((v & 0x0F0F0F0F) << 4);
    v = ((v >> 8) & 0x00FF00FF) | ((v & 0x00FF00FF) << 8);
    return (v >> 16) | (v << 16);
}

// The largest r with r^dimensions <= entries.
uint32 VorbisLookup1Values(uint32 entries, uint32 dimensions) {
    // Stops as soon as the product passes entries, so acc is at most entries before each
    // multiplication and 64 bits cannot overflow.
    const auto fits = [&](uint64 r) {
        uint64 acc = 1;
        for (uint32 d = 0; d < dimensions; ++d) {
            acc *= r;
            if (acc > entries)
                return false;
        }
        return true;
    };
    // pow may round to just under or over a whole root, so the estimate is corrected by exact
    // integer tests. For 81 entries and 4 dimensions, an estimate of 2 is raised to 3, since 3^4 =
    // 81 fits and 4^4 = 256 does not. With at least one entry and one dimension the result is
    // never 0, which the caller's modulo depends on.
    uint64 r = (uint64)floor(pow((double)entries, 1.0 / dimensions));
    while (r > 1 && !fits(r))
        --r;
    while (fits(r + 1))
        ++r;
    return (uint32)r;
}

// A small file must not make the decoder hold more than this in code books (real streams use
// well under a megabyte).
constexpr size_t kVorbisCodeBookBudget = 64u << 20;

[[noreturn]] void VorbisFail(const char* message) {
    throw QVVorbisException(message);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Code books

void QVVorbisCodeBook::BuildQuickTable() {
    for (QuickEntry& q : mQuick)
        q = {kQuickSearch, 0};
    // DecodeEntryQuick does not test for kQuickSearch, so this flag may stay true only if no code
    // has to be left to the search.
    mbQuickComplete = true;

    size_t count = mSortedCodes.size();
    if (count > 65534) {
        mbQuickComplete = false;
        count = 65534;
    }

    // The general loop below would fill just the even slots for this code, as it is 0 with length
    // 1, and leave the odd ones marked for search.
    if (mSortedCodes.size() == 1) {
        // The one code has length 1 and decodes whatever the bit is.
        for (QuickEntry& q : mQuick)
            q = {(uint16)mSortedEntries[0], 1};
        return;
    }

    for (size_t i = 0; i < count; ++i) {
        const uint32 length = mSortedLengths[i];
        const uint32 entry = mSortedEntries[i];
        // Entries from 65,535 up do not fit the table's 16 bits; they are found by search.
        if (length > kQuickBits || entry >= kQuickSearch) {
            mbQuickComplete = false;
            continue;
        }
        // A slot number is the next ten stream bits with the first in bit 0, hence the reversal.
        // The bits after the code can be anything, so the entry is repeated every 2^length slots.
        // Code 10 (binary, length 2) is stored as 0x80000000, reverses to 1, and fills slots 1, 5,
        // 9 and so on, 256 in all.
        const uint32 first = VorbisBitReverse32(mSortedCodes[i]);
        for (uint32 slot = first; slot < (1u << kQuickBits); slot += 1u << length)
            mQuick[slot] = {(uint16)entry, (uint16)length};
    }
}

QVVorbisCodeBook::Lookup QVVorbisCodeBook::DecodeIndexSlow(uint32 peek) const {
    // Once the first stream bit is on top, a code of length L covers the values from itself up to
    // itself + 2^(32-L) - 1, so the last code not above the value is its prefix. With codes 0, 10
    // and 11 stored as 0x00000000, 0x80000000 and 0xC0000000, the value 0xA0000000 finds the
    // second.
    const uint32 value = VorbisBitReverse32(peek);
    // The last code not above the value; every accepted tree is full, so one matches.
    const auto it = std::upper_bound(mSortedCodes.begin(), mSortedCodes.end(), value);
    const size_t i = it == mSortedCodes.begin() ? 0 : (size_t)(it - mSortedCodes.begin()) - 1;
    return {mSortedLengths[i], mSortedEntries[i]};
}

// Reads the code lengths, derives the codes from them alone, sorts the codes for searching,
// expands the optional vectors and finally builds the quick table from the sorted lists. The
// reader is left just behind the book, where the next one starts.
void QVVorbisDecoder::ReadCodeBook(QVVorbisBitReader& reader, QVVorbisCodeBook& book) {
    if (reader.Read(24) != 0x564342)
        VorbisFail("Invalid codebook sync");

    const uint32 dimensions = reader.Read(16);
    const uint32 entries = reader.Read(24);
    if (!entries)
        VorbisFail("Invalid empty codebook");
    // Keeping the product below 2^20 also keeps the 32-bit entry and dimension arithmetic further
    // down from overflowing. Zero dimensions pass here; they are refused below if the book has
    // vectors, and in ReadResidue if it serves as a class book.
    if ((uint64)dimensions * entries >= (1u << 20))
        VorbisFail("Codebook too large");
    book.mDimensions = dimensions;

    // The lengths. A packet that ends here cannot hold the entries it declares; stopping at
    // once gives the same message as the check after the code books.
    std::vector<uint8> lengths(entries);
    // Ordered form: lengths ascend, and each run says how many of the next entries share the
    // current length. A run of 0 just moves on to the next length, and the limit of 32 ends a
    // series of empty runs.
    if (reader.ReadBit()) {
        uint32 length = reader.Read(5) + 1;
        for (uint32 i = 0; i < entries; ++length) {
            if (length > 32)
                VorbisFail("Invalid codebook");
            // The field is as wide as the number of entries left requires, so it narrows as the
            // list fills. With 5 left it has 3 bits and can say 7, which is why the run is
            // compared with the remainder before memset writes it.
            const uint32 run = reader.Read(VorbisILog(entries - i));
            if (run > entries - i)
                VorbisFail("Invalid codebook");
            memset(lengths.data() + i, (int)length, run);
            i += run;
            if (reader.IsPastEnd())
                VorbisFail("End of packet during header decode");
        }
    } else {
        // In a sparse book a flag bit precedes each length. An entry whose flag is clear keeps the
        // 0 from the vector's construction, and length 0 means unused from here on.
        const bool sparse = reader.ReadBit();
        for (uint32 i = 0; i < entries; ++i) {
            if (!sparse || reader.ReadBit())
                lengths[i] = (uint8)(reader.Read(5) + 1);
            if (reader.IsPastEnd())
                VorbisFail("End of packet during header decode");
        }
    }

    // A lone code cannot form a full tree, so the tree checks below skip this case. Its code stays
    // 0, and BuildQuickTable gives it every slot.
    if (entries == 1 && lengths[0] != 1)
        VorbisFail("Invalid single-code codebook");
    const uint32 used = (uint32)(entries - std::count(lengths.begin(), lengths.end(), 0));
    // Twelve bytes are the three 32-bit values kept per used entry. The total runs over all books
    // and is checked before the lists are allocated.
    mCodeBookBytes += (size_t)used * 12;
    if (mCodeBookBytes > kVorbisCodeBookBudget)
        VorbisFail("Codebook too large");

    // Codes: each used entry takes the lowest free code of its length.
    std::vector<uint32> codes(entries);
    if (entries > 1) {
        // marker[j] is the next free code of length j, right-aligned. It needs 64 bits because a
        // used-up level reaches 2^j, which is 2^32 at the last one. Lengths 1, 2, 2 give the codes
        // 0, 10 and 11, stored as 0x00000000, 0x80000000 and 0xC0000000.
        uint64 marker[33] = {};
        for (uint32 i = 0; i < entries; ++i) {
            const uint32 length = lengths[i];
            if (!length)
                continue;
            uint64 code = marker[length];
            // A set bit at or above position length means that this level has no free code left.
            if (code >> length)
                VorbisFail("Invalid over-full codebook");
            codes[i] = (uint32)(code << (32 - length));

            // Taking a code also uses up its ancestors as whole codes, so the shorter levels
            // advance too. An even marker steps to its sibling and the walk continues to the
            // parent. An odd one closes its pair, so the next free code lies under the parent
            // level's marker; that marker has already moved on, and the walk ends.
            for (uint32 j = length; j > 0; --j) {
                if (marker[j] & 1) {
                    if (j == 1)
                        ++marker[1];
                    else
                        marker[j] = marker[j - 1] << 1;
                    break;
                }
                ++marker[j];
            }
            // Longer levels whose marker lies beneath the code just taken must leave that branch,
            // or they would hand out codes having it as a prefix. The first level that points
            // elsewhere ends the chain.
            for (uint32 j = length + 1; j < 33; ++j) {
                if ((marker[j] >> 1) != code)
                    break;
                code = marker[j];
                marker[j] = marker[j - 1] << 1;
            }
        }
        // This has to precede the fullness test, which markers that are all still zero would pass.
        if (!used)
            VorbisFail("Invalid empty codebook");
        // In a full tree each marker has run to a multiple of 2^j, leaving its low j bits clear.
        // Lengths 1 and 2 alone leave marker[2] at 3 and are refused. DecodeIndexSlow relies on
        // this: with no gaps, any 32 bits begin with some code.
        for (uint32 j = 1; j < 33; ++j)
            if (marker[j] & ((1ull << j) - 1))
                VorbisFail("Incomplete or overflowed codebook");
    }

    // Unused entries must stay out, since their code is also 0 and would collide with the real
    // code made of zeros. Used codes are distinct, so the entry number never decides the order.
    std::vector<std::pair<uint32, uint32>> sorted;
    sorted.reserve(used);
    for (uint32 i = 0; i < entries; ++i)
        if (lengths[i])
            sorted.push_back({codes[i], i});
    std::sort(sorted.begin(), sorted.end());
    book.mSortedCodes.resize(used);
    book.mSortedEntries.resize(used);
    book.mSortedLengths.resize(used);
    for (uint32 i = 0; i < used; ++i) {
        book.mSortedCodes[i] = sorted[i].first;
        book.mSortedEntries[i] = sorted[i].second;
        book.mSortedLengths[i] = lengths[sorted[i].second];
    }

    const uint32 lookupType = reader.Read(4);
    if (lookupType == 1 || lookupType == 2) {
        if (!dimensions)
            VorbisFail("Invalid zero dimension on VQ-encoded codebook");

        const float minimum = reader.ReadFloat();
        const float delta = reader.ReadFloat();
        const uint32 valueBits = reader.Read(4) + 1;
        const bool sequence = reader.ReadBit();
        // Type 1 stores one short list of values shared by all dimensions, while type 2 stores a
        // separate value for each dimension of each entry.
        const uint32 lookupValues = lookupType == 1 ? VorbisLookup1Values(entries, dimensions) : entries * dimensions;

        std::vector<uint32> multiplicands(lookupValues);
        for (uint32 i = 0; i < lookupValues; ++i) {
            multiplicands[i] = reader.Read(valueBits);
            if (reader.IsPastEnd())
                VorbisFail("End of packet during header decode");
        }

        const size_t values = (size_t)entries * dimensions;
        mCodeBookBytes += values * sizeof(float);
        if (mCodeBookBytes > kVorbisCodeBookBudget)
            VorbisFail("Codebook too large");

        book.mVectors.resize(values);
        float* out = book.mVectors.data();
        for (uint32 e = 0; e < entries; ++e) {
            // With sequence set, each value adds the one before it, starting again from 0 for
            // every entry. For minimum 1, delta 0.5 and multiplicands 2 and 1, the vector is 2,
            // 3.5 instead of 2, 1.5.
            float last = 0;
            uint64 divisor = 1;
            for (uint32 j = 0; j < dimensions; ++j) {
                // In type 1 the entry number is read as digits in base lookupValues, lowest first.
                // With 3 values and 2 dimensions, entry 5 takes multiplicands 2 (5 % 3) and 1 (5 /
                // 3 % 3). The divisor never exceeds entries, because lookupValues^dimensions does
                // not.
                const uint32 offset = lookupType == 1 ? (uint32)((e / divisor) % lookupValues) : e * dimensions + j;
                const float value = (float)multiplicands[offset] * delta + minimum + last;
                if (sequence)
                    last = value;
                *out++ = value;
                if (lookupType == 1)
                    divisor *= lookupValues;
            }
        }
    } else if (lookupType != 0) {
        VorbisFail("Unsupported codebook lookup type");
    }

    book.BuildQuickTable();
}

// ---------------------------------------------------------------------------------------------
// Headers

void QVVorbisDecoder::ReadHeaders() {
    // The order is fixed: the setup header needs the channel count and block sizes that the
    // identification header stores, and each call consumes exactly one packet.
    ReadIdHeader();
    ReadCommentHeader();
    ReadSetupHeader();
}

// The stream's values are checked before any of them is stored in a member. Bytes 16 to 27 are
// read with the rest but not examined.
void QVVorbisDecoder::ReadIdHeader() {
    uint8 h[30];
    BeginPacket();
    ReadFromPacket(h, 30);

    if (h[0] != 1 || memcmp(h + 1, "vorbis", 6))
        VorbisFail("Identification header packet not found");
    if (h[7] | h[8] | h[9] | h[10])
        VorbisFail("Unsupported Vorbis version");
    if (!h[11])
        VorbisFail("Invalid ID header: audio channel count is zero");
    // The per-channel arrays of the decoder, such as mChannelBuffers and mChannelSubmap, have two
    // elements.
    if (h[11] > 2)
        VorbisFail("Unsupported channel count (>2 channels)");

    const uint32 rate = (uint32)h[12] | ((uint32)h[13] << 8) | ((uint32)h[14] << 16) | ((uint32)h[15] << 24);
    if (!rate)
        VorbisFail("Invalid ID header: audio sampling rate is zero");

    // The exponents share a byte, the short block's in the low half: 0xB8 means blocks of 256 and
    // 2,048 samples. The upper limit of 13 is a block of 8,192, the kMaxBlock that the window and
    // scratch arrays are sized for.
    const uint8 shortExp = h[28] & 15, longExp = h[28] >> 4;
    if (shortExp < 6 || shortExp > 13 || longExp < 6 || longExp > 13 || shortExp > longExp)
        VorbisFail("Invalid ID header: invalid block sizes");
    if (!(h[29] & 1))
        VorbisFail("Identification header framing error");

    DiscardRemainingPacket();

    mChannels = h[11];
    mSamplingRate = rate;
    mBlockExponents[0] = shortExp;
    mBlockExponents[1] = longExp;

    // A block of n samples uses a transform of size n / 2. Both transforms reserve their room in
    // the shared allocator before it is finalized, and bind to it afterwards.
    for (int i = 0; i < 2; ++i)
        mTransforms[i].ReserveImpl(mTransformAllocator, (1u << mBlockExponents[i]) / 2, true, true);
    mTransformAllocator.Finalize();
    for (int i = 0; i < 2; ++i)
        mTransforms[i].BindImpl(mTransformAllocator);

    // Only the rising half of each window is stored, as sin(pi/2 * sin^2((j + 0.5) * pi / n)). The
    // squares of values j and n/2 - 1 - j add up to 1, so overlapped halves of equal blocks keep
    // their level.
    for (int i = 0; i < 2; ++i) {
        const uint32 n = 1u << mBlockExponents[i];
        const float step = 3.14159265358979f / (float)n;
        for (uint32 j = 0; j < n / 2; ++j) {
            const float s = sinf(((float)j + 0.5f) * step);
            mWindows[i][j] = sinf(1.57079632679490f * s * s);
        }
    }
}

void QVVorbisDecoder::ReadCommentHeader() {
    // Nothing in this packet is examined, not even its type byte, but it must be passed over to
    // reach the setup packet.
    BeginPacket();
    DiscardRemainingPacket();
}

void QVVorbisDecoder::ReadSetupHeader() {
    uint8 h[7];
    BeginPacket();
    ReadFromPacket(h, 7);
    if (h[0] != 5 || memcmp(h + 1, "vorbis", 6))
        VorbisFail("Setup header packet not found");

    // The reader fetches packet data as soon as it is constructed, so the seven signature bytes
    // have to be taken from the packet first.
    QVVorbisBitReader reader(*this);

    mCodeBookCount = reader.Read(8) + 1;
    mCodeBooks.resize(mCodeBookCount);
    for (QVVorbisCodeBook& book : mCodeBooks)
        ReadCodeBook(reader, book);

    // These entries carry no information for the decoder. They must be zero and are read to reach
    // the floors behind them.
    const uint32 timeCount = reader.Read(6) + 1;
    for (uint32 i = 0; i < timeCount; ++i)
        if (reader.Read(16) != 0)
            VorbisFail("Invalid time domain transform");
    if (reader.IsPastEnd())
        VorbisFail("End of packet during header decode");

    // Floors, residues, mappings and modes are read in this order because each refers by index to
    // tables before it, and the indexes are checked against the sizes already known.
    const uint32 floorCount = reader.Read(6) + 1;
    mFloors.resize(floorCount);
    for (FloorInfo& floor : mFloors) {
        const uint32 type = reader.Read(16);
        if (type > 1)
            VorbisFail("Unsupported floor type");
        // mType tells which member of the union is valid, so it is stored together with the choice
        // made here.
        floor.mType = (uint8)type;
        if (type == 0)
            ReadFloor0(reader, floor.mFloor0);
        else
            ReadFloor1(reader, floor.mFloor1);
    }
    if (reader.IsPastEnd())
        VorbisFail("End of packet during header floor decode");

    const uint32 residueCount = reader.Read(6) + 1;
    mResidues.resize(residueCount);
    for (ResidueInfo& residue : mResidues)
        ReadResidue(reader, residue);
    if (reader.IsPastEnd())
        VorbisFail("End of packet during header residue decode");

    mMappingCount = (uint8)(reader.Read(6) + 1);
    mMappings.resize(mMappingCount);
    for (MappingInfo& mapping : mMappings)
        ReadMapping(reader, mapping);
    if (reader.IsPastEnd())
        VorbisFail("End of packet during header mapping decode");

    mModeCount = (uint8)(reader.Read(6) + 1);
    // Width of the largest mode index: a single mode needs 0 bits, three modes need 2.
    mModeBits = (uint8)VorbisILog(mModeCount - 1u);
    mModes.resize(mModeCount);
    for (ModeInfo& mode : mModes) {
        mode.mBlockFlag = (uint8)reader.Read(1);
        if (reader.Read(16))
            VorbisFail("Unsupported window type in header");
        if (reader.Read(16))
            VorbisFail("Unsupported transform type in header");
        const uint32 mapping = reader.Read(8);
        if (mapping >= mMappingCount)
            VorbisFail("Invalid mapping selected in mode");
        mode.mMapping = (uint8)mapping;
    }

    // A framing bit beyond the end of the packet is missing, not set.
    if (!reader.ReadBit() || reader.IsPastEnd())
        VorbisFail("Framing error on setup packet");

    DiscardRemainingPacket();

    // Room for the classifications of the largest residue vector, rounded up to whole class
    // book codes.
    size_t classRoom = 0;
    const uint32 longHalf = (1u << mBlockExponents[1]) / 2;
    for (const ResidueInfo& residue : mResidues) {
        // Residue type 2 treats all channels as one interleaved vector, so its length grows with
        // the channel count.
        const uint32 length = residue.mType == 2 ? longHalf * mChannels : longHalf;
        // mBegin and mEnd come unchecked from the stream and may lie beyond the vector. The end is
        // clipped, and a begin at or past it counts as no partitions instead of wrapping below
        // zero.
        const uint32 end = std::min(residue.mEnd, length);
        const uint32 partitions = end > residue.mBegin ? (end - residue.mBegin) / residue.mPartitionSize : 0;
        const uint32 dims = mCodeBooks[residue.mClassBook].mDimensions;
        // One class book code yields dims classifications at once, so the last code may run past
        // the final partition. Ten partitions with 4 dimensions need room for 12. ReadResidue has
        // refused a dims of 0.
        classRoom = std::max(classRoom, ((size_t)partitions + dims - 1) / dims * dims);
    }
    for (std::vector<uint16>& classes : mClassVectors)
        classes.assign(classRoom, 0);
}

void QVVorbisDecoder::ReadFloor0(QVVorbisBitReader& reader, Floor0Info& floor) {
    floor.mOrder = (uint8)reader.Read(8);
    floor.mRate = (uint16)reader.Read(16);
    floor.mBarkMapSize = (uint16)reader.Read(16);
    floor.mAmplitudeBits = (uint8)reader.Read(6);
    floor.mAmplitudeOffset = (uint8)reader.Read(8);
    floor.mBookCount = (uint8)(reader.Read(4) + 1);
    uint32 worstBook = 0;
    for (uint32 i = 0; i < floor.mBookCount; ++i) {
        const uint32 book = reader.Read(8);
        worstBook = std::max(worstBook, book);
        floor.mBooks[i] = (uint8)book;
    }
    // The width is taken from the count itself, not from count - 1 as for the modes: one book
    // gives 1 bit, four give 3.
    floor.mBookBits = (uint8)VorbisILog(floor.mBookCount);

    if (floor.mOrder < 2)
        VorbisFail("Invalid order value in floor 0 definition");
    if (!floor.mBarkMapSize)
        VorbisFail("Invalid bark map size in floor 0 definition");
    if (!floor.mRate)
        VorbisFail("Invalid rate in floor 0 definition");
    if (worstBook >= mCodeBookCount)
        VorbisFail("Invalid code book ID in floor 0 definition");
}

void QVVorbisDecoder::ReadFloor1(QVVorbisBitReader& reader, Floor1Info& floor) {
    floor.mPartitionCount = (uint8)reader.Read(5);
    // Classes are described in the stream for every number up to the highest one used, including
    // unused numbers in between. Without partitions the maximum stays -1 and none are read.
    int maxClass = -1;
    for (uint32 i = 0; i < floor.mPartitionCount; ++i) {
        floor.mPartitionClasses[i] = (uint8)reader.Read(4);
        maxClass = std::max(maxClass, (int)floor.mPartitionClasses[i]);
    }

    for (int c = 0; c <= maxClass; ++c) {
        Floor1Info::ClassInfo& info = floor.mClasses[c];
        info.mDimensions = (uint8)(reader.Read(3) + 1);
        info.mSubclassBits = (uint8)reader.Read(2);
        info.mMasterBook = 0;
        if (info.mSubclassBits) {
            const uint32 master = reader.Read(8);
            if (master >= mCodeBookCount)
                VorbisFail("Invalid master code book referenced by partition");
            info.mMasterBook = (uint8)master;
        }
        for (uint32 s = 0; s < (1u << info.mSubclassBits); ++s) {
            const uint32 book = reader.Read(8);
            // Books are stored plus one, with 0 meaning none. The largest real index from this
            // field is 254, so it cannot collide with kNoBook.
            if (book && book - 1 >= mCodeBookCount)
                VorbisFail("Invalid code book referenced by partition sub class");
            info.mSubclassBooks[s] = book ? (uint8)(book - 1) : Floor1Info::kNoBook;
        }
    }

    floor.mMultiplier = (uint8)(reader.Read(2) + 1);
    floor.mRangeBits = (uint8)reader.Read(4);

    // With range bits 0 the list is {0, 1}, and any further value (0 bits wide, so 0) repeats
    // X = 0 and is refused as a duplicate below.
    floor.mX[0] = 0;
    // The first two X values are implied, not read: the ends of the range. At most 15 range bits
    // make the upper end 32,768, which fits 16 bits, and each value read below is smaller than it.
    floor.mX[1] = (uint16)(1u << floor.mRangeBits);
    uint32 count = 2;
    for (uint32 p = 0; p < floor.mPartitionCount; ++p) {
        const Floor1Info::ClassInfo& info = floor.mClasses[floor.mPartitionClasses[p]];
        for (uint32 j = 0; j < info.mDimensions; ++j) {
            if (count >= kMaxFloor1Values)
                VorbisFail("floor_x vector overflow");
            floor.mX[count++] = (uint16)reader.Read(floor.mRangeBits);
        }
    }
    floor.mValueCount = (uint8)count;

    // Indexes are sorted rather than mX itself, because the neighbour search below depends on the
    // stream order. Sorting also puts equal X values side by side for the duplicate check.
    for (uint32 i = 0; i < count; ++i)
        floor.mSortedOrder[i] = (uint8)i;
    std::sort(floor.mSortedOrder, floor.mSortedOrder + count,
              [&floor](uint8 a, uint8 b) { return floor.mX[a] < floor.mX[b]; });
    for (uint32 i = 1; i < count; ++i)
        if (floor.mX[floor.mSortedOrder[i]] == floor.mX[floor.mSortedOrder[i - 1]])
            VorbisFail("Invalid duplicate X values in floor 1 definition");

    // For each point, finds the closest X below and above among the points listed before it,
    // starting from the two ends. With X = 0, 128, 64, 32, 96, the point 96 gets 64 (index 2) and
    // 128 (index 1). Elements 0 and 1 of the neighbour lists are not set.
    for (uint32 i = 2; i < count; ++i) {
        uint32 low = 0, high = 1;
        for (uint32 j = 0; j < i; ++j) {
            const uint16 x = floor.mX[j];
            if (x < floor.mX[i] && x > floor.mX[low])
                low = j;
            if (x > floor.mX[i] && x < floor.mX[high])
                high = j;
        }
        floor.mLowNeighbor[i] = (uint16)low;
        floor.mHighNeighbor[i] = (uint16)high;
    }
}

void QVVorbisDecoder::ReadResidue(QVVorbisBitReader& reader, ResidueInfo& residue) {
    const uint32 type = reader.Read(16);
    if (type > 2)
        VorbisFail("Unsupported residue type");
    residue.mType = (uint8)type;
    residue.mBegin = reader.Read(24);
    residue.mEnd = reader.Read(24);
    residue.mPartitionSize = reader.Read(24) + 1;
    residue.mClassifications = (uint8)(reader.Read(6) + 1);

    const uint32 classBook = reader.Read(8);
    if (classBook >= mCodeBookCount)
        VorbisFail("Invalid class book referenced by residue");
    residue.mClassBook = (uint8)classBook;

    const QVVorbisCodeBook& book = mCodeBooks[classBook];
    if (!book.mDimensions)
        VorbisFail("Invalid dimension on residue classbook");
    // A class book code packs one classification per dimension, so the book needs
    // mClassifications^mDimensions used codes: 10 classes in 2 dimensions need 100. The loop ends
    // once the product is too large, which also keeps it from overflowing.
    uint64 combinations = 1;
    for (uint32 d = 0; d < book.mDimensions && combinations <= book.mSortedCodes.size(); ++d)
        combinations *= residue.mClassifications;
    if (combinations > book.mSortedCodes.size())
        VorbisFail("Invalid residue definition: classification structure exceeds classbook entries");

    // The pass masks of all classes come before the first book number, so they are held here until
    // the second loop. Low bits 5, a set flag and high bits 1 give 5 | 8 = 13, which selects
    // passes 0, 2 and 3.
    uint8 cascade[64];
    for (uint32 c = 0; c < residue.mClassifications; ++c) {
        uint32 bits = reader.Read(3);
        if (reader.ReadBit())
            bits |= reader.Read(5) << 3;
        cascade[c] = (uint8)bits;
    }

    // All 64 rows are filled, so classes beyond mClassifications hold kNoBook throughout. The
    // class test comes first because cascade is not set for them.
    for (uint32 c = 0; c < 64; ++c) {
        for (uint32 pass = 0; pass < 8; ++pass) {
            residue.mBooks[c][pass] = ResidueInfo::kNoBook;
            if (c < residue.mClassifications && (cascade[c] & (1u << pass))) {
                const uint32 b = reader.Read(8);
                if (b >= mCodeBookCount)
                    VorbisFail("Invalid code book referenced by residue");
                residue.mBooks[c][pass] = (uint16)b;
            }
        }
    }
}

void QVVorbisDecoder::ReadMapping(QVVorbisBitReader& reader, MappingInfo& mapping) {
    if (reader.Read(16) != 0)
        VorbisFail("Unsupported mapping type");

    mapping.mSubmapCount = reader.ReadBit() ? (uint8)(reader.Read(4) + 1) : 1;

    mapping.mCouplingSteps = 0;
    if (reader.ReadBit()) {
        mapping.mCouplingSteps = (uint8)(reader.Read(8) + 1);
        // With one channel the width is 0, both numbers read as 0 and the step is refused as
        // equal. With two channels, the pairs (0, 1) and (1, 0) pass.
        const uint32 bits = VorbisILog(mChannels - 1u);
        for (uint32 i = 0; i < mapping.mCouplingSteps; ++i) {
            const uint32 magnitude = reader.Read(bits), angle = reader.Read(bits);
            if (magnitude >= mChannels || angle >= mChannels || magnitude == angle)
                VorbisFail("Invalid coupling step");
            mapping.mCoupling[i][0] = (uint8)magnitude;
            mapping.mCoupling[i][1] = (uint8)angle;
        }
    }

    if (reader.Read(2) != 0)
        VorbisFail("Non-zero mapping reserved field");

    for (uint32 c = 0; c < mChannels; ++c) {
        uint32 submap = 0;
        // A single submap has no per-channel field in the stream, and every channel then belongs
        // to submap 0.
        if (mapping.mSubmapCount > 1) {
            submap = reader.Read(4);
            if (submap >= mapping.mSubmapCount)
                VorbisFail("Invalid submap index in channel multiplexing");
        }
        mapping.mChannelSubmap[c] = (uint8)submap;
    }

    for (uint32 s = 0; s < mapping.mSubmapCount; ++s) {
        MappingInfo::Submap& submap = mapping.mSubmaps[s];
        submap.mChannels = 0;
        for (uint32 c = 0; c < mChannels; ++c)
            if (mapping.mChannelSubmap[c] == s)
                ++submap.mChannels;
        // This byte is not used, but it must be consumed to line up the floor number that follows.
        reader.Read(8);
        const uint32 floor = reader.Read(8);
        if (floor >= mFloors.size())
            VorbisFail("Invalid floor referenced by submap");
        const uint32 residue = reader.Read(8);
        if (residue >= mResidues.size())
            VorbisFail("Invalid residue referenced by submap");
        submap.mFloor = (uint8)floor;
        submap.mResidue = (uint8)residue;
    }
}
