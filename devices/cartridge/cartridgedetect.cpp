/*
 * Ranks the cartridge modes that could fit a raw image. QVCartridgeAutodetectMode splits off an
 * extra part, finds the size class and weighs code patterns for the 800 against those for the
 * 5200. Each table record of that size then gets a value from VectorScore and ControlScore, with
 * the score in the high bits and the mode in the low 16, so a plain ascending sort puts the best
 * mode first. The result is the number of modes tied for best, or 0 when the evidence does not
 * decide.
 */
#include <devices/cartridge/cartridgedetect.h>

#include <cpu/opcodelength.h>

#include <algorithm>
#include <iterator>

namespace cartridgedetect_impl {

// One mode and the tests it must pass. A size mask may cover several classes: $0700 has bits 8, 9
// and 10, which are 256K, 512K and 1M. The three test fields select cases in ControlScore,
// VectorByteOK and VectorScore.
struct DetectRecord {
    uint32 mMode;
    uint32 mPlatform;        // 0 800, 1 5200
    uint32 mSizeClasses;     // bit n: size class n
    uint32 mExtraPart;       // 0 none, 1 256 bytes, 2 8K
    uint32 mControlAccess;   // how $D5xx accesses count
    uint32 mVectorTest;      // which high bytes a start vector may have
    uint32 mVectorLocation;  // which blocks hold start vectors
    uint8 mbFlagged;         // listed after every other mode when it passes
};

// {mode, platform, size classes, extra part, control access, vector test, vector location, flagged}
constexpr DetectRecord kQVCartDetectInfo[] = {
    {69, 0, 0x0001, 0, 0, 0, 7, 0},
    {70, 0, 0x0002, 0, 0, 1, 7, 0},
    {1, 0, 0x0007, 0, 0, 2, 7, 0},
    {2, 0, 0x0008, 0, 0, 4, 7, 0},
    {3, 0, 0x0010, 0, 1, 2, 7, 0},
    {4, 0, 0x0040, 0, 1, 2, 7, 0},
    {79, 0, 0x0040, 0, 1, 2, 7, 0},
    {5, 0, 0x0080, 0, 1, 2, 7, 0},
    {42, 0, 0x0100, 0, 1, 2, 7, 0},
    {43, 0, 0x0200, 0, 1, 2, 7, 0},
    {44, 0, 0x0400, 0, 1, 2, 7, 0},
    {6, 0, 0x0010, 0, 2, 4, 7, 0},
    {7, 0, 0x0040, 0, 2, 4, 7, 0},
    {8, 0, 0x0080, 0, 2, 4, 7, 0},
    {9, 0, 0x0100, 0, 2, 4, 7, 0},
    {10, 0, 0x0200, 0, 2, 4, 7, 0},
    {11, 0, 0x0400, 0, 2, 4, 7, 0},
    {12, 0, 0x0080, 0, 4, 2, 2, 0},
    {13, 0, 0x0080, 0, 4, 2, 2, 0},
    {14, 0, 0x0400, 0, 4, 2, 8, 0},
    {62, 0, 0x0700, 0, 4, 2, 2, 0},
    {15, 0, 0x0008, 0, 2, 4, 4, 0},
    {16, 0, 0x0010, 0, 2, 4, 4, 0},
    {17, 0, 0x0040, 0, 2, 4, 4, 0},
    {18, 0, 0x0080, 0, 2, 4, 4, 0},
    {19, 0, 0x0100, 0, 2, 4, 4, 0},
    {20, 0, 0x0200, 0, 2, 4, 4, 0},
    {21, 0, 0x0400, 0, 2, 4, 4, 0},
    {22, 0, 0x0800, 0, 2, 4, 4, 0},
    {24, 0, 0x0020, 0, 11, 4, 7, 0},
    {25, 0, 0x0008, 0, 3, 2, 7, 0},
    {55, 0, 0x0008, 0, 3, 2, 7, 0},
    {26, 0, 0x0008, 0, 3, 2, 0, 0},
    {56, 0, 0x0004, 0, 3, 2, 0, 0},
    {32, 0, 0x0400, 2, 1, 2, 1, 0},
    {33, 0, 0x0200, 2, 1, 2, 1, 0},
    {34, 1, 0x0020, 0, 11, 5, 7, 0},
    {78, 1, 0x0020, 0, 11, 5, 1, 0},
    {93, 0, 0x0008, 0, 3, 2, 1, 0},
    {99, 0, 0x0008, 0, 3, 2, 1, 0},
    {47, 0, 0x0010, 0, 3, 2, 1, 0},
    {100, 0, 0x0010, 0, 3, 2, 1, 0},
    {37, 0, 0x0040, 0, 3, 2, 1, 0},
    {60, 0, 0x0040, 0, 3, 2, 1, 0},
    {101, 0, 0x0040, 0, 3, 2, 1, 0},
    {38, 0, 0x0040, 0, 6, 2, 1, 0},
    {39, 0, 0x0040, 0, 5, 2, 1, 0},
    {40, 0, 0x0040, 0, 7, 2, 1, 0},
    {59, 0, 0x0040, 0, 7, 2, 1, 0},
    {35, 0, 0x0080, 0, 8, 2, 1, 0},
    {54, 0, 0x0080, 0, 8, 2, 1, 0},
    {36, 0, 0x0004, 1, 0, 2, 1, 0},
    {71, 0, 0x0002, 0, 0, 3, 7, 0},
    {41, 0, 0x0004, 0, 0, 3, 7, 0},
    {45, 0, 0x0010, 0, 3, 2, 7, 0},
    {46, 0, 0x0080, 0, 1, 2, 1, 0},
    {80, 0, 0x0080, 0, 1, 2, 1, 1},
    {48, 0, 0x0004, 0, 9, 2, 7, 0},
    {50, 0, 0x0010, 0, 9, 5, 7, 0},
    {49, 0, 0x0008, 0, 9, 4, 7, 0},
    {57, 0, 0x0002, 0, 9, 2, 7, 0},
    {51, 0, 0x0080, 0, 3, 2, 4, 0},
    {52, 0, 0x0100, 0, 3, 2, 4, 0},
    {53, 0, 0x0200, 0, 3, 2, 4, 0},
    {58, 0, 0x0010, 0, 9, 2, 1, 0},
    {68, 0, 0x0010, 0, 9, 2, 1, 0},
    {61, 0, 0x0080, 0, 3, 2, 1, 0},
    {102, 0, 0x0080, 0, 3, 2, 1, 0},
    {63, 0, 0x0700, 0, 2, 2, 1, 0},
    {72, 0, 0x0200, 0, 2, 2, 1, 0},
    {73, 0, 0x1000, 0, 2, 2, 7, 0},
    {77, 0, 0x0800, 0, 9, 4, 4, 0},
    {74, 0, 0x2000, 0, 9, 2, 1, 0},
    {75, 0, 0x4000, 0, 9, 2, 1, 0},
    {76, 0, 0x8000, 0, 9, 2, 1, 0},
    {81, 0, 0x0010, 0, 9, 2, 1, 1},
    {82, 0, 0x0040, 0, 9, 2, 1, 1},
    {94, 0, 0x0040, 0, 1, 2, 7, 1},
    {83, 0, 0x0040, 0, 1, 2, 1, 1},
    {92, 0, 0x0400, 0, 1, 2, 4, 0},
    {95, 0, 0x0040, 0, 3, 2, 4, 1},
    {96, 0, 0x0010, 0, 0, 4, 3, 1},
    {97, 0, 0x0008, 0, 0, 4, 3, 1},
    {98, 0, 0x0004, 0, 3, 2, 1, 0},
    {103, 0, 0x0100, 0, 3, 2, 1, 0},
    {104, 0, 0x0200, 0, 3, 2, 1, 0},
    {106, 0, 0x0200, 0, 3, 2, 1, 0},
    {105, 0, 0x0400, 0, 3, 2, 1, 0},
    {27, 1, 0x0010, 0, 0, 5, 7, 0},
    {28, 1, 0x0008, 0, 0, 5, 7, 0},
    {29, 1, 0x0008, 0, 0, 5, 7, 0},
    {30, 1, 0x0004, 0, 0, 5, 7, 0},
    {31, 1, 0x0002, 0, 0, 5, 7, 0},
    {64, 1, 0x0040, 0, 10, 5, 6, 0},
    {67, 1, 0x0200, 0, 10, 5, 6, 0},
};

// 2K, 4K, 8K, 16K, 32K, 40K, 64K ... 4M: the size of each class.
constexpr uint32 kClassSizes[] = {0x800,    0x1000,   0x2000,   0x4000,    0x8000,    0xA000,    0x10000,
                                  0x20000,  0x40000,  0x80000,  0x100000,  0x200000,  0x400000};

// One point is 65536, which leaves the low 16 bits for the mode. Mode 12 with 35 points is stored
// as 12 - 35 x 65536: >> 16 gives -35 and & $FFFF gives 12 again.
constexpr sint32 kPointShift = 65536;
// Positive and far above any other value, so a flagged mode that passes sorts even after the
// unscored ones.
constexpr sint32 kFlaggedValue = 10000 * kPointShift;

enum : uint8 { kOpSTY = 0x8C, kOpSTA = 0x8D, kOpSTX = 0x8E, kOpLDY = 0xAC, kOpLDA = 0xAD, kOpLDX = 0xAE };

bool VectorByteOK(uint32 test, uint8 hi) {
    switch (test) {
        case 0: return hi >= 0xB8 && hi <= 0xBF;
        case 1: return hi >= 0xB0 && hi <= 0xBF;
        case 2: return hi >= 0xA0 && hi <= 0xBF;
        case 3: return hi >= 0x80 && hi <= 0x9F;
        case 4: return hi >= 0x80 && hi <= 0xBF;
        default: return hi >= 0x40 && hi <= 0xBF;
    }
}

// The base score of the start-vector check, or 0 when it fails.
sint32 VectorScore(const uint8* data, uint32 size, uint32 test, uint32 location) {
    // Tests the last byte of a 16-byte block, the high byte of a vector. A block beyond the end of
    // the image counts as passed.
    auto block = [&](uint32 at) { return at + 16 > size || VectorByteOK(test, data[at + 15]); };
    switch (location) {
        case 0: return block(0x0FF0) ? 10 : 0;
        case 1: return block(0x1FF0) ? 10 : 0;
        case 3: return block(0x3FF0) ? 10 : 0;
        case 5: return block(0x7FF0) ? 10 : 0;
        case 2:
        case 4: {
            // The first 8K or 16K bank must pass. If all the others pass too, the score rises to
            // 20 or 30; a single failure leaves 10. For 64K in 16K banks the bytes tested are
            // $3FFF, $7FFF, $BFFF and $FFFF.
            const uint32 bank = location == 2 ? 0x2000 : 0x4000;
            if (bank > size || !VectorByteOK(test, data[bank - 1]))
                return 0;
            for (uint32 at = 2 * bank; at <= size; at += bank)
                if (!VectorByteOK(test, data[at - 1]))
                    return 10;
            return location == 2 ? 20 : 30;
        }
        case 8: {
            // Like case 2, but the last 8K bank is the one that must pass, and the check then
            // works downwards.
            if (size < 16 || !VectorByteOK(test, data[size - 1]))
                return 0;
            for (uint32 end = size; end >= 2 * 0x2000; end -= 0x2000)
                if (!VectorByteOK(test, data[end - 0x2000 - 1]))
                    return 10;
            return 20;
        }
        default:  // 6, 7: the image's last block
            return size < 16 || VectorByteOK(test, data[size - 1]) ? 10 : 0;
    }
}

// Indexed by access kind. Narrower address ranges earn more, up to 40 for kind 7.
constexpr sint32 kControlBonus[] = {0, 10, 20, 5, 15, 30, 30, 40, 30, 0, 20, 0};

// The control-access bonus, or -1 when the counts leave the mode unscored.
sint32 ControlScore(const uint8* data, uint32 size, uint32 kind) {
    uint32 good = 0, bad = 0;
    // Kind 11 counts nothing, so good stays 0 and the mode ends up unscored.
    if (kind != 11) {
        // j is the high operand byte of a possible 3-byte instruction, and j - 4 the opcode of an
        // immediate load before it, hence the start at 4. $A9 $03 $8D $00 $D5 reads as LDA #3, STA
        // $D500. Every byte position is tried, so data can match by chance; the limits at the end
        // allow for that.
        for (uint32 j = 4; j < size; ++j) {
            const uint8 op = data[j - 2];
            if (op != kOpSTY && op != kOpSTA && op != kOpSTX && op != kOpLDY && op != kOpLDA && op != kOpLDX)
                continue;
            const uint8 lo = data[j - 1], hi = data[j];
            if (kind == 10 && hi == 0xBF) {
                ++good;
                continue;
            }
            if (hi != 0xD5)
                continue;
            const bool store = op <= kOpSTX;
            // LDY #, LDA #, LDX # ($A0, $A9, $A2) before STY, STA, STX.
            static constexpr uint8 kImmediate[3] = {0xA0, 0xA9, 0xA2};
            // The load must use the same register as the store. Testing store first also keeps the
            // index within 0 to 2, since load opcodes would run past the table.
            const bool known = store && data[j - 4] == kImmediate[op - kOpSTY];
            const uint8 value = data[j - 3];
            switch (kind) {
                case 0: ++bad; break;
                case 1: (known && value < 0x80 ? good : bad)++; break;
                case 2:
                    // Stores of an unknown value or one below $80 count neither way for this kind.
                    if (known && value >= 0x80)
                        ++good;
                    else if (!store)
                        ++bad;
                    break;
                case 3: (lo < 0x80 ? good : bad)++; break;
                case 4: good += lo >= 0x80; break;
                case 5: (lo >= 0x70 && lo <= 0x7F ? good : bad)++; break;
                case 6: (lo >= 0xD0 && lo <= 0xDF ? good : bad)++; break;
                case 7: (lo >= 0xE0 && lo <= 0xEF ? good : bad)++; break;
                case 8: (lo >= 0xE0 ? good : bad)++; break;
                case 9: ++good; break;
                default: ++bad; break;  // 10
            }
        }
    }
    // Every kind but 0 needs at least two good accesses. Up to 31 bad ones are tolerated as
    // chance; from 32 on, good must exceed three times bad, so 40 bad accesses need at least 121
    // good.
    if ((kind != 0 && good < 2) || (bad >= 32 && 3 * bad >= good))
        return -1;
    return kControlBonus[kind];
}

// Stores to the 5200's hardware in the 254 bytes of code a view starts with.
template<class View>
uint32 CountHardwareStores(View view) {
    uint32 count = 0;
    // Follows instructions in a straight line without taking branches. Stopping at 254 keeps the
    // two operand bytes within the first 256.
    for (uint32 pos = 0; pos < 254;) {
        const uint8 op = view(pos);
        if (op == 0x8C || op == 0x8D || op == 0x8E || op == 0x9D || op == 0x99) {
            const uint32 t = view(pos + 1) | (uint32)view(pos + 2) << 8;
            count += (t >= 0x0200 && t <= 0x020D) || (t >= 0xD400 && t <= 0xD40F) || (t >= 0xE800 && t <= 0xE80F) ||
                     (t >= 0xC000 && t <= 0xC01F);
        }
        // The minimum of 1 guarantees progress whatever length is reported.
        pos += std::max<uint32>(1, QVGetOpcodeLength(op, 0x30, true, QVDebugDisasmMode::k6502));
    }
    return count;
}

// Which of the 16K 5200 layouts loses a point: 28 (two chips), 29 (one chip) or neither (0).
sint32 OneChipTwoChipLoser(const uint8* data) {
    // Reads up to $3FFF, which is within the image because modes 28 and 29 are both listed only
    // for 16K images.
    const uint32 start = data[0x3FFE] | (uint32)data[0x3FFF] << 8;
    // The same start address is read through both layouts, and the one that shows plausible
    // start-up code wins. Here the 16K is continuous; below, address bit 15 picks one 8K half.
    // Start $6000 means offset $2000 in the first view and 0 in the second.
    const uint32 v = CountHardwareStores([&](uint32 i) { return data[((start & 0x3FFF) + i) & 0x3FFF]; });
    const uint32 w = CountHardwareStores([&](uint32 i) {
        const uint32 address = (start + i) & 0xFFFF;
        return data[((address >> 2) & 0x2000) | (address & 0x1FFF)];
    });
    if (v >= 5 && v > 2 * w)
        return 28;
    if (w >= 5 && w > 2 * v)
        return 29;
    // Second attempt: counts JSR and JMP targets in the four 8K slots from $4000 to $BFFF.
    uint32 c[4] = {};
    for (uint32 k = 0; k <= 0x3FDC; ++k) {
        if (data[k] != 0x20 && data[k] != 0x4C)
            continue;
        const uint32 t = data[k + 1] | (uint32)data[k + 2] << 8;
        if (t >= 0x4000 && t < 0xC000)
            ++c[(t - 0x4000) >> 13];
    }
    // Slots that mirror each other under a layout should be used unevenly, as code tends to stick
    // to one copy. One chip mirrors slots 0/2 and 1/3, two chips 0/1 and 2/3. Two empty slots do
    // not count as uneven, so both pairs need evidence.
    auto unbalanced = [](uint32 a, uint32 b) { return std::max(a, b) > 2 * std::min(a, b); };
    if (unbalanced(c[0], c[2]) && unbalanced(c[1], c[3]))
        return 28;
    if (unbalanced(c[0], c[1]) && unbalanced(c[2], c[3]))
        return 29;
    return 0;
}

}  // namespace cartridgedetect_impl

uint32 QVCartridgeAutodetectMode(const uint8* data, uint32 size, kqfastvector<sint32>& modes) {
    using namespace cartridgedetect_impl;
    modes.clear();

    uint32 extra = 0;
    // The 8K test applies only from 256K up, because the plain 8K and 40K sizes also have bit
    // $2000 set. The extra bytes lie at the end, so shortening size is enough to leave them out:
    // $2100 becomes 8K with extra part 1.
    if (size >= 0x40000 && (size & 0x2000)) {
        size -= 0x2000;
        extra = 2;
    } else if (size >= 0x2000 && (size & 0x100)) {
        size -= 0x100;
        extra = 1;
    }
    uint32 sizeClass = 0;
    while (sizeClass < std::size(kClassSizes) && kClassSizes[sizeClass] != size)
        ++sizeClass;
    if (sizeClass == std::size(kClassSizes))
        return 0;

    // Platform evidence at every byte position.
    uint32 hits800 = 0, hits5200 = 0;
    for (uint32 k = 0; k + 2 < size; ++k) {
        const uint8 op = data[k];
        const uint8 lo = data[k + 1], hi = data[k + 2];
        if (op == 0x20) {
            const uint32 t = lo | (uint32)hi << 8;
            hits800 += t == 0xE456 || t == 0xE459 || t == 0xE45C || t == 0xE462 || t == 0xD800 || t == 0xD8E6 ||
                       t == 0xD9D2;
        } else if (op == 0x8D && lo <= 0x1F) {
            hits800 += hi == 0xD0 || hi == 0xD2;
            hits5200 += (hi >= 0xC0 && hi <= 0xCF) || (hi >= 0xE8 && hi <= 0xEB);
        }
    }
    bool looks800 = false, looks5200 = false;
    // A verdict needs at least ten hits and a lead of more than three to one: 12 against 3
    // decides, 9 against 3 does not.
    if (hits800 + hits5200 >= 10) {
        looks800 = 3 * hits5200 < hits800;
        looks5200 = 3 * hits800 < hits5200;
    }
    if (!looks800 && !looks5200 && size == 0x2000)
        looks800 = data[0x1FFD] < 8;

    kqfastvector<sint32> values;
    for (const DetectRecord& r : kQVCartDetectInfo) {
        if (!(r.mSizeClasses & (1u << sizeClass)))
            continue;
        const sint32 mode = (sint32)r.mMode;
        // A mode for the other platform stays in the list without a score, so the caller can still
        // offer it.
        if ((r.mPlatform == 1 && looks800) || (r.mPlatform == 0 && looks5200)) {
            values.push_back(mode);
            continue;
        }
        if (extra && r.mExtraPart != extra)
            continue;
        // These three modes are listed without a score whatever the image contains.
        if (mode == 36 || mode == 54 || mode == 59) {
            values.push_back(mode);
            continue;
        }
        // A failed vector check skips the full scan in ControlScore.
        const sint32 base = VectorScore(data, size, r.mVectorTest, r.mVectorLocation);
        const sint32 bonus = base ? ControlScore(data, size, r.mControlAccess) : -1;
        if (bonus < 0)
            values.push_back(mode);
        else
            values.push_back(r.mbFlagged ? mode + kFlaggedValue : mode - (base + bonus) * kPointShift);
    }

    const auto find = [&](sint32 mode) {
        return std::find_if(values.begin(), values.end(), [&](sint32 v) { return (v & 0xFFFF) == mode; });
    };
    // Adding one point's worth to the loser makes its value larger, so it sorts just behind an
    // otherwise equal rival.
    if (find(28) != values.end() && find(29) != values.end())
        if (const sint32 loser = OneChipTwoChipLoser(data))
            *find(loser) += kPointShift;

    std::sort(values.begin(), values.end());
    uint32 count = 0;
    while (count < values.size() && (values[count] >> 16) == (values[0] >> 16))
        ++count;
    // Several unscored modes at the top mean there is no evidence for any of them, so none is
    // reported as best. A single one is accepted because nothing competes with it.
    if (!values.empty() && (values[0] >> 16) == 0 && count > 1)
        count = 0;
    for (sint32 v : values)
        modes.push_back(v & 0xFFFF);
    return count;
}
