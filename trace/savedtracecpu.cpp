/*
 * Describes the CPU channel of a saved trace, checks that description on reading, and turns its
 * decoded rows back into 32-byte history entries. Exchange carries the record in both directions
 * and runs CheckColumns when reading; the row decoder's Init then compiles the columns into a byte
 * map, an entry template and shuffle masks. Decode picks a variant by processor and row width, and
 * the variants are meant to give the same entries. The cycle counters are state shared between
 * calls, so Init comes first and the blocks of a channel must then be decoded in row order.
 */
#include <base/cpufeatures.h>
#include <trace/savedtrace.h>
#include <trace/savedtracecpu.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QV_SAVEDTRACE_X86 1
#endif

namespace {

// Columns are stored under these names, not under their enum numbers, so changing a string here
// changes the stored format, while reordering the enumerators does not.
constexpr QVEnumLookupEntry kColumnTypeEntries[] = {
    QVEnumEntry("none", QVSavedTraceCPUColumnType::None),
    QVEnumEntry("a", QVSavedTraceCPUColumnType::A),
    QVEnumEntry("x", QVSavedTraceCPUColumnType::X),
    QVEnumEntry("y", QVSavedTraceCPUColumnType::Y),
    QVEnumEntry("s", QVSavedTraceCPUColumnType::S),
    QVEnumEntry("p", QVSavedTraceCPUColumnType::P),
    QVEnumEntry("pc", QVSavedTraceCPUColumnType::PC),
    QVEnumEntry("opcode", QVSavedTraceCPUColumnType::Opcode),
    QVEnumEntry("cycle", QVSavedTraceCPUColumnType::Cycle),
    QVEnumEntry("unhalted_cycle", QVSavedTraceCPUColumnType::UnhaltedCycle),
    QVEnumEntry("irq", QVSavedTraceCPUColumnType::IRQ),
    QVEnumEntry("nmi", QVSavedTraceCPUColumnType::NMI),
    QVEnumEntry("effective_address", QVSavedTraceCPUColumnType::EffectiveAddress),
    QVEnumEntry("global_pc_base", QVSavedTraceCPUColumnType::GlobalPCBase),
};
constexpr QVEnumLookupTable kColumnTypeTable = QVMakeEnumLookupTable(kColumnTypeEntries, QVSavedTraceCPUColumnType::None);

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVSavedTraceCPUColumnType>() {
    return kColumnTypeTable;
}

// Offsets ascend because CheckColumns rejects a column that starts before the previous one ends;
// the unused bits 90 and 91 are a permitted gap. IRQ and NMI fall in row byte 88 / 8 = 11 as bits
// 0 and 1, which is the arrangement that lets Init gather the flags by shuffle.
const QVSavedTraceCPUColumnInfo kQVSavedCPUTraceColumns[14] = {
    {QVSavedTraceCPUColumnType::Cycle, 0, 16},
    {QVSavedTraceCPUColumnType::UnhaltedCycle, 16, 16},
    {QVSavedTraceCPUColumnType::A, 32, 8},
    {QVSavedTraceCPUColumnType::X, 40, 8},
    {QVSavedTraceCPUColumnType::Y, 48, 8},
    {QVSavedTraceCPUColumnType::S, 56, 8},
    {QVSavedTraceCPUColumnType::PC, 64, 16},
    {QVSavedTraceCPUColumnType::P, 80, 8},
    {QVSavedTraceCPUColumnType::IRQ, 88, 1},
    {QVSavedTraceCPUColumnType::NMI, 89, 1},
    {QVSavedTraceCPUColumnType::None, 92, 4},
    {QVSavedTraceCPUColumnType::EffectiveAddress, 96, 32},
    {QVSavedTraceCPUColumnType::Opcode, 128, 32},
    {QVSavedTraceCPUColumnType::GlobalPCBase, 160, 32},
};

// ---- the record -----------------------------------------------------------------------------

template<class T>
void QVSavedTraceCPUChannelDetail::Exchange(T& rw) {
    // One body serves both directions, so the members must be handled in the same sequence in the
    // reading and writing branches below.
    constexpr bool kReading = std::is_same_v<T, QVDeserializer>;
    rw.Transfer("row_count", &mRowCount);
    rw.Transfer("row_group_size", &mRowGroupSize);
    if constexpr (kReading) {
        QVSavedTraceReadReferences(rw, "predictors", mPredictors, nullptr);
        mpCodec = rw.ReadReference("codec", nullptr);

        // Reading appends, so columns left from earlier contents have to go first.
        mColumns.clear();
        const uint32 n = rw.OpenArray("columns");
        IQVSerializationInput& in = rw.GetInput();
        for (uint32 i = 0; i < n; ++i) {
            // Each element is opened and closed on the underlying input, while the array itself is
            // closed through rw after the loop.
            in.OpenObject(nullptr);
            QVSavedTraceCPUColumnInfo c{};
            const KQStringA type = rw.template Read<KQStringA>("type");
            c.mType = QVParseEnum<QVSavedTraceCPUColumnType>(type.span()).mValue;
            c.mBitOffset = rw.template Read<uint32>("bit_offset");
            c.mBitWidth = rw.template Read<uint8>("bit_width");
            in.Close();
            mColumns.push_back(c);
        }
        rw.Close();
    } else {
        QVSavedTraceWriteReferences(rw, "predictors", mPredictors);
        rw.WriteReference("codec", mpCodec.get());
        IQVSerializationOutput& out = rw.GetOutput();
        out.CreateMember("columns");
        out.OpenArray(false);
        for (const QVSavedTraceCPUColumnInfo& c : mColumns) {
            out.OpenObject(nullptr);
            rw.Write("type", KQStringSpanA(QVEnumToString(QVGetEnumLookupTable<QVSavedTraceCPUColumnType>(),
                                                          (uint32)c.mType)));
            rw.Write("bit_offset", c.mBitOffset);
            rw.Write("bit_width", c.mBitWidth);
            out.CloseObject();
        }
        out.CloseArray();
    }
    rw.Transfer("byte_count", &mByteCount);
    if constexpr (kReading) {
        QVSavedTraceReadReferences(rw, "blocks", mBlocks, QVSerializationTypeRef<QVSaveStateMemoryBuffer>);
        // The check waits until here because it measures the columns against mByteCount, which is
        // transferred after them. Writing does not check.
        CheckColumns();
    } else {
        QVSavedTraceWriteReferences(rw, "blocks", mBlocks);
    }
}

// The template's body is visible only in this file, so the two directions are instantiated here
// for other callers to link against.
template void QVSavedTraceCPUChannelDetail::Exchange(QVSerializer&);
template void QVSavedTraceCPUChannelDetail::Exchange(QVDeserializer&);

// Establishes what Init relies on: a row width of 1 to kMaxByteCount, columns in ascending order
// without overlap and inside the row, whole-byte value columns, and no field given twice.
void QVSavedTraceCPUChannelDetail::CheckColumns() const {
    if (!mByteCount)
        throw QVInvalidSaveStateException();
    if (mByteCount > kMaxByteCount)
        throw QVUnsupportedSaveStateException();
    if (mColumns.empty())
        throw QVInvalidSaveStateException();
    const uint64 rowBits = (uint64)mByteCount * 8;
    uint64 nextFree = 0;
    uint32 typesSeen = 0;
    for (const QVSavedTraceCPUColumnInfo& c : mColumns) {
        // The offset is compared with rowBits before the subtraction, which would otherwise wrap.
        // In a 24-byte row (192 bits) a column at 160 may be up to 32 bits wide; at 192 it is
        // rejected whatever its width.
        if (c.mBitOffset < nextFree || !c.mBitWidth || c.mBitOffset >= rowBits || c.mBitWidth > rowBits - c.mBitOffset)
            throw QVInvalidSaveStateException();
        nextFree = (uint64)c.mBitOffset + c.mBitWidth;
        const bool bitColumn = c.mType == QVSavedTraceCPUColumnType::None ||
                               c.mType == QVSavedTraceCPUColumnType::IRQ || c.mType == QVSavedTraceCPUColumnType::NMI;
        // Value columns are moved as whole bytes, so offset and width must both be multiples of 8;
        // ORing them tests both at once. Offset 64 with width 16 passes, offset 92 with width 8
        // does not. Padding and the two flags may sit at any bit.
        if (!bitColumn && ((c.mBitOffset | c.mBitWidth) & 7))
            throw QVInvalidSaveStateException();
        // A field stored twice would have no single reading.
        if (c.mType != QVSavedTraceCPUColumnType::None) {
            // The enumerators run from 0 to 13, so one 32-bit word holds a bit for each type.
            const uint32 bit = 1u << (uint32)c.mType;
            if (typesSeen & bit)
                throw QVInvalidSaveStateException();
            typesSeen |= bit;
        }
    }
}

// ---- the row decoder ------------------------------------------------------------------------

void QVSavedTraceCPUHistoryDecoder::Init(const QVSavedTraceCPUChannelDetail& detail) {
    if (!detail.mpCodec)
        throw QVUnsupportedSaveStateException();
    // Rounds up without the overflow that adding the group size first could cause: 1,000 rows in
    // groups of 300 give 999 / 300 + 1 = 4 blocks. Zero rows need zero blocks, and the separate
    // case keeps mRowCount - 1 from wrapping.
    const size_t blocks = detail.mRowCount ? (detail.mRowCount - 1) / detail.mRowGroupSize + 1 : 0;
    if (detail.mBlocks.size() != blocks)
        throw QVInvalidSaveStateException();
    for (const auto& b : detail.mBlocks) {
        if (!b)
            throw QVInvalidSaveStateException();
    }
    // CheckColumns runs only when a record is read, so a record filled in directly meets the width
    // limit here.
    if (detail.mByteCount > QVSavedTraceCPUChannelDetail::kMaxByteCount)
        throw QVUnsupportedSaveStateException();

    mRowWidth = detail.mByteCount;
    // Everything derived from an earlier channel is reset, including the counters, so the decoder
    // can be initialised again.
    mMap.clear();
    mIRQMask = mNMIMask = 0;
    mIRQByte = mNMIByte = 0;
    mCycle = Counter();
    mUnhalted = Counter();

    // Maps a column's low bytes to consecutive entry bytes, at most four, and returns how many. A
    // 16-bit cycle column fills entry bytes 0 and 1; bytes 2 and 3 keep the template's zero until
    // the counter is extended.
    auto mapBytes = [&](uint32 entryByte, uint32 rowByte, uint32 width) {
        const uint32 n = width >= 32 ? 4 : width / 8;
        for (uint32 i = 0; i < n; ++i)
            mMap.push_back({(uint8)(entryByte + i), rowByte + i});
        return n;
    };
    // The step is the range of the stored bytes: two bytes wrap every 1 << 16 = 65,536 cycles.
    // Four bytes hold the full counter and get 0, which also avoids an undefined shift by 32.
    auto stepFor = [](uint32 bytes) { return bytes >= 4 ? 0u : 1u << (8 * bytes); };
    using CT = QVSavedTraceCPUColumnType;
    for (const QVSavedTraceCPUColumnInfo& c : detail.mColumns) {
        const uint32 v = c.mBitOffset / 8;
        switch (c.mType) {
            case CT::A: mMap.push_back({12, v}); break;
            case CT::X: mMap.push_back({13, v}); break;
            case CT::Y: mMap.push_back({14, v}); break;
            case CT::S: mMap.push_back({15, v}); break;
            case CT::P: mMap.push_back({18, v}); break;
            case CT::PC:
                // A PC column of only 8 bits is ignored, leaving the template's zero, rather than
                // filling half the field. The effective address and global PC base likewise need
                // their full 32 bits.
                if (c.mBitWidth >= 16)
                    mapBytes(16, v, 16);
                break;
            case CT::Opcode: mapBytes(20, v, c.mBitWidth < 8 ? 8 : c.mBitWidth); break;
            case CT::Cycle: mCycle.mStep = stepFor(mapBytes(0, v, c.mBitWidth)); break;
            case CT::UnhaltedCycle: mUnhalted.mStep = stepFor(mapBytes(4, v, c.mBitWidth)); break;
            case CT::IRQ:
                mIRQByte = v;
                // Only the column's lowest bit is used: offset 89 gives byte 11 and mask 1 << 1 =
                // 2.
                mIRQMask = (uint8)(1u << (c.mBitOffset & 7));
                break;
            case CT::NMI:
                mNMIByte = v;
                mNMIMask = (uint8)(1u << (c.mBitOffset & 7));
                break;
            case CT::EffectiveAddress:
                if (c.mBitWidth >= 32)
                    mapBytes(8, v, 32);
                break;
            case CT::GlobalPCBase:
                if (c.mBitWidth >= 32)
                    mapBytes(24, v, 32);
                break;
            default: break;
        }
    }

    // The template supplies the entry bytes that no column fills, so an absent effective address
    // reads as kNoEffectiveAddress and an absent P as 0x30.
    memset(mTemplate, 0, sizeof mTemplate);
    const uint32 noEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    memcpy(mTemplate + 8, &noEA, 4);
    mTemplate[18] = 0x30;
    // The vector variants OR row bytes onto the template, so a mapped byte must start at zero.
    // Otherwise a stored P of 0x01 would come out as 0x31.
    for (const auto& [e, r] : mMap)
        mTemplate[e] = 0;

    const uint32 chunks = (mRowWidth + 15) / 16;
    mShuffle.resize((size_t)chunks * 32);
    // A shuffle index with its top bit set yields zero, so entry bytes not taken from a chunk stay
    // clear and the chunks' results can be ORed together.
    memset(mShuffle.data(), 0x80, mShuffle.size());
    // Each 16-byte chunk of the row owns 32 mask bytes, one for each entry byte. Row byte 20 goes
    // to chunk 1 as index 4.
    for (const auto& [e, r] : mMap)
        mShuffle[32 * (r / 16) + e] = (uint8)(r % 16);

    // The flag byte straight from the row when each flag's bit is its own bit of one row byte;
    // no other column fills entry byte 19.
    mVecShuffle = mShuffle;
    mFlagBits = (uint8)(mIRQMask | mNMIMask);
    // An absent flag does not stand in the way. With both present, each must already be at its
    // entry bit and both in the same row byte, since one shuffle index can fetch only one byte.
    const bool irqLow = !mIRQMask || mIRQMask == QVCPUHistoryEntry::kFlagIRQ;
    const bool nmiLow = !mNMIMask || mNMIMask == QVCPUHistoryEntry::kFlagNMI;
    mFlagsByShuffle = irqLow && nmiLow && (!mIRQMask || !mNMIMask || mIRQByte == mNMIByte);
    if (mFlagsByShuffle && mFlagBits) {
        const uint32 r = mIRQMask ? mIRQByte : mNMIByte;
        mVecShuffle[32 * (r / 16) + offsetof(QVCPUHistoryEntry, mFlags)] = (uint8)(r % 16);
    }
}

// The interrupt flags and the extended cycles of entries whose bytes are in place, in one pass
// with the state in locals.
void QVSavedTraceCPUHistoryDecoder::FinishEntries(const uint8* rows, QVCPUHistoryEntry* entries, size_t count) {
    // Needs the raw cycle values already in the entries and must run exactly once per row, in
    // order, because each Extend compares with the row before.
    Counter cycle = mCycle;
    Counter unhalted = mUnhalted;
    const uint32 width = mRowWidth;
    const uint32 irqByte = mIRQByte, nmiByte = mNMIByte;
    const uint8 irqMask = mIRQMask, nmiMask = mNMIMask;
    // Flags a column sets are replaced; the template's stay otherwise.
    const uint8 keep = (uint8)~((irqMask ? QVCPUHistoryEntry::kFlagIRQ : 0) | (nmiMask ? QVCPUHistoryEntry::kFlagNMI : 0));
    for (size_t i = 0; i < count; ++i, rows += width) {
        QVCPUHistoryEntry& e = entries[i];
        // Without a column the mask is 0 and the byte index is 0, so the read stays inside the row
        // and contributes nothing.
        e.mFlags = (uint8)((e.mFlags & keep) | ((rows[irqByte] & irqMask) ? QVCPUHistoryEntry::kFlagIRQ : 0) |
                           ((rows[nmiByte] & nmiMask) ? QVCPUHistoryEntry::kFlagNMI : 0));
        // With a 16-bit column, raw 65,530 followed by 5 counts as one wrap and gives 65,536 + 5 =
        // 65,541. Only one wrap can be seen between neighbouring rows, so a gap of a full step or
        // more is lost.
        e.mCycle = cycle.Extend(e.mCycle);
        e.mUnhaltedCycle = unhalted.Extend(e.mUnhaltedCycle);
    }
    mCycle = cycle;
    mUnhalted = unhalted;
}

void QVSavedTraceCPUHistoryDecoder::Decode(const uint8* rows, QVCPUHistoryEntry* entries, size_t count) {
#ifdef QV_SAVEDTRACE_X86
    // The vector variants use SSSE3 instructions and may run only when the extension is enabled. A
    // mask table of 64 bytes means two chunks, that is rows of 17 to 32 bytes, including the
    // writer's 24-byte row.
    if (g_lCPUExtensionsEnabled & kKQCPUExtSSSE3) {
        if (mShuffle.size() == 64)
            DecodeSSSE3_32(rows, entries, count);
        else
            DecodeSSSE3(rows, entries, count);
        return;
    }
#endif
    DecodeScalar(rows, entries, count);
}

// Builds each entry from the template and the byte map, then leaves flags and counters to
// FinishEntries, which needs the start of the rows again.
void QVSavedTraceCPUHistoryDecoder::DecodeScalar(const uint8* rows, QVCPUHistoryEntry* entries, size_t count) {
    const uint8* const first = rows;
    for (size_t i = 0; i < count; ++i, rows += mRowWidth) {
        uint8 e[32];
        memcpy(e, mTemplate, 32);
        for (const auto& [eb, rb] : mMap)
            e[eb] = rows[rb];
        memcpy(&entries[i], e, 32);
    }
    FinishEntries(first, entries, count);
}

#ifdef QV_SAVEDTRACE_X86

namespace {

// The two cycle counters of an entry's first half extended as Counter::Extend does, in lanes 0
// and 1 (the other lanes' steps are 0): a raw value below the previous one adds the step to the
// high part, which ORed in is added, being a multiple of the step above the raw value. The signed
// compare agrees with the unsigned one: narrow raw values stay below 2^24, and a 32-bit counter
// has no step.
struct QVSavedTraceCounters {
    __m128i mPrev;
    __m128i mHigh;
    __m128i mStep;

    // The previous value must be compared before it is replaced. With step 0x10000, a previous
    // 0xFFFA and a new 5 set the compare mask, the high part grows by 0x10000 and the result is
    // 0x10005. Lanes 2 and 3 hold other entry fields and pass through because their high part
    // stays 0.
    __attribute__((target("ssse3"))) __m128i Extend(__m128i lo) {
        mHigh = _mm_add_epi32(mHigh, _mm_and_si128(_mm_cmpgt_epi32(mPrev, lo), mStep));
        mPrev = lo;
        return _mm_or_si128(lo, mHigh);
    }

    // Hands the state back in the scalar counters' form, so the next call may use another variant.
    __attribute__((target("ssse3"))) void Store(uint32& prev0, uint32& prev1, uint32& high0, uint32& high1) const {
        alignas(16) uint32 p[4], h[4];
        _mm_store_si128((__m128i*)p, mPrev);
        _mm_store_si128((__m128i*)h, mHigh);
        prev0 = p[0];
        prev1 = p[1];
        high0 = h[0];
        high1 = h[1];
    }
};

// The gathers of an entry's two halves from a row: every 16-byte chunk's shuffles ORed.
struct QVSavedTraceGatherChunks {
    const uint8* mpShuffle;
    uint32 mChunks;

    // ORs into lo and hi, which the caller must have loaded with the template. The last chunk can
    // read up to 15 bytes beyond the row, which is why the buffer needs slack: a 24-byte row is
    // read as 32 bytes.
    __attribute__((target("ssse3"))) void operator()(const uint8* row, __m128i& lo, __m128i& hi) const {
        for (uint32 c = 0; c < mChunks; ++c) {
            const __m128i src = _mm_loadu_si128((const __m128i*)(row + 16 * c));
            lo = _mm_or_si128(lo, _mm_shuffle_epi8(src, _mm_loadu_si128((const __m128i*)(mpShuffle + 32 * c))));
            hi = _mm_or_si128(hi, _mm_shuffle_epi8(src, _mm_loadu_si128((const __m128i*)(mpShuffle + 32 * c + 16))));
        }
    }
};

// Rows of two chunks, the four masks in registers.
struct QVSavedTraceGatherTwoChunks {
    // mS0 and mS1 build the entry's first and second half from row bytes 0 to 15; mS2 and mS3 do
    // so from bytes 16 to 31.
    __m128i mS0, mS1, mS2, mS3;

    __attribute__((target("ssse3"))) void operator()(const uint8* row, __m128i& lo, __m128i& hi) const {
        const __m128i a = _mm_loadu_si128((const __m128i*)row);
        const __m128i b = _mm_loadu_si128((const __m128i*)(row + 16));
        lo = _mm_or_si128(lo, _mm_or_si128(_mm_shuffle_epi8(a, mS0), _mm_shuffle_epi8(b, mS2)));
        hi = _mm_or_si128(hi, _mm_or_si128(_mm_shuffle_epi8(a, mS1), _mm_shuffle_epi8(b, mS3)));
    }
};

}  // namespace

// Does the work of both DecodeScalar and FinishEntries in one pass. The flag method is a template
// parameter, so the choice is made once by the caller and not per row.
template<bool kFlagsByShuffle, class Gather>
__attribute__((target("ssse3"))) void QVSavedTraceCPUHistoryDecoder::DecodeVector(const uint8* rows,
                                                                                  QVCPUHistoryEntry* entries,
                                                                                  size_t count, const Gather& gather) {
    const __m128i t0 = _mm_load_si128((const __m128i*)mTemplate);
    const __m128i t1 = _mm_load_si128((const __m128i*)(mTemplate + 16));
    // Entry byte 19 is the top byte of the second half's lowest lane. The mask keeps only the flag
    // bits there, removing neighbours that came along in the same row byte: 0xF3 with mFlagBits 3
    // becomes 3. The other 15 bytes pass unchanged.
    const __m128i flagMask = _mm_set_epi32(-1, -1, -1, (int)((uint32)mFlagBits << 24 | 0xFFFFFF));
    const uint32 width = mRowWidth;
    const uint32 irqByte = mIRQByte, nmiByte = mNMIByte;
    const uint8 irqMask = mIRQMask, nmiMask = mNMIMask;
    // Lane 0 continues mCycle and lane 1 mUnhalted, matching entry bytes 0 to 3 and 4 to 7.
    QVSavedTraceCounters counters{_mm_setr_epi32((int)mCycle.mPrevRaw, (int)mUnhalted.mPrevRaw, 0, 0),
                                  _mm_setr_epi32((int)mCycle.mHigh, (int)mUnhalted.mHigh, 0, 0),
                                  _mm_setr_epi32((int)mCycle.mStep, (int)mUnhalted.mStep, 0, 0)};
    for (size_t i = 0; i < count; ++i, rows += width) {
        __m128i lo = t0, hi = t1;
        gather(rows, lo, hi);
        if constexpr (kFlagsByShuffle) {
            hi = _mm_and_si128(hi, flagMask);
        } else {
            const uint32 flags = ((rows[irqByte] & irqMask) ? QVCPUHistoryEntry::kFlagIRQ : 0) |
                                 ((rows[nmiByte] & nmiMask) ? QVCPUHistoryEntry::kFlagNMI : 0);
            // The shift by 24 puts the flags into entry byte 19, which is still zero because
            // neither the template nor the masks fill it in this case.
            hi = _mm_or_si128(hi, _mm_cvtsi32_si128((int)(flags << 24)));
        }
        _mm_storeu_si128((__m128i*)&entries[i], counters.Extend(lo));
        _mm_storeu_si128((__m128i*)&entries[i] + 1, hi);
    }
    // Without this the next block would miss a wrap at its start and lose the cycles accumulated
    // so far. The steps do not change and need no storing.
    counters.Store(mCycle.mPrevRaw, mUnhalted.mPrevRaw, mCycle.mHigh, mUnhalted.mHigh);
}

void QVSavedTraceCPUHistoryDecoder::DecodeSSSE3(const uint8* rows, QVCPUHistoryEntry* entries, size_t count) {
    const QVSavedTraceGatherChunks gather{mVecShuffle.data(), (uint32)(mVecShuffle.size() / 32)};
    if (mFlagsByShuffle)
        DecodeVector<true>(rows, entries, count, gather);
    else
        DecodeVector<false>(rows, entries, count, gather);
}

// Valid only when the masks cover exactly two chunks: it loads 64 mask bytes and ignores row bytes
// from 32 on.
__attribute__((target("ssse3"))) void QVSavedTraceCPUHistoryDecoder::DecodeSSSE3_32(const uint8* rows,
                                                                                    QVCPUHistoryEntry* entries,
                                                                                    size_t count) {
    const uint8* s = mVecShuffle.data();
    const QVSavedTraceGatherTwoChunks gather{
        _mm_loadu_si128((const __m128i*)s), _mm_loadu_si128((const __m128i*)(s + 16)),
        _mm_loadu_si128((const __m128i*)(s + 32)), _mm_loadu_si128((const __m128i*)(s + 48))};
    if (mFlagsByShuffle)
        DecodeVector<true>(rows, entries, count, gather);
    else
        DecodeVector<false>(rows, entries, count, gather);
}

#else

// Without x86 support the vector entry points still exist and give the scalar result, so direct
// callers need no platform test.
void QVSavedTraceCPUHistoryDecoder::DecodeSSSE3(const uint8* rows, QVCPUHistoryEntry* entries, size_t count) {
    DecodeScalar(rows, entries, count);
}

void QVSavedTraceCPUHistoryDecoder::DecodeSSSE3_32(const uint8* rows, QVCPUHistoryEntry* entries, size_t count) {
    DecodeScalar(rows, entries, count);
}

#endif
