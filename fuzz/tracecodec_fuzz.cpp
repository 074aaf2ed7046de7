// libFuzzer target for one block of a saved CPU trace: the input describes a row layout, a codec,
// a list of predictors and the block's bytes. The predictors are checked and merged as the loader
// does, then the block is decoded by the codec, the predictors and the row decoder once with each
// set of processor extensions this machine has; every variant must refuse exactly what the plain
// one refuses and otherwise give the same rows and entries, without reading or writing past the
// buffers. The merged standard list's one pass per row must give the rows of its passes.
//
// Input: byte 0 the layout (0: the standard 24-byte row, 1: 15 bytes with 8-bit cycles, 2: 29
// bytes with 32-bit cycles, 3 and up: a row of (byte 1 % 32) + 1 bytes without the row decoder);
// byte 2 bit 0 the codec (sparse or null); bytes 3-4 the row count - 1 (at most 4,095); byte 5
// the predictor count (at most 15), then 4 bytes each (kind, three parameters); then the block.
// With TRACECODEC_FUZZ_SEEDS=<dir> set, the target writes seeds there (rows of a history coded
// by the writer's predictors and each codec) and exits.
//
// Not built by CMake; fuzz/build.sh builds it into build-fuzz/tracecodec_fuzz with a seed corpus
// of blocks coded by the writer's predictors. Run:
//   build-fuzz/tracecodec_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/tracecodec_corpus
#include <trace/savedtracecodecs.h>
#include <trace/savedtracecpu.h>
#include <trace/savedtracemerge.h>
#include <trace/savedtracepredictors.h>

#include <base/cpufeatures.h>
#include <base/exception.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

struct Layout {
    uint32 mWidth;
    std::vector<QVSavedTraceCPUColumnInfo> mColumns;
};

using T = QVSavedTraceCPUColumnType;

Layout MakeLayout(uint8 which, uint8 width) {
    switch (which) {
        case 0:
            return {24, std::vector<QVSavedTraceCPUColumnInfo>(std::begin(kQVSavedCPUTraceColumns),
                                                               std::end(kQVSavedCPUTraceColumns))};
        case 1:
            return {15,
                    {{T::Cycle, 0, 8}, {T::UnhaltedCycle, 8, 8}, {T::A, 16, 8}, {T::PC, 24, 16},
                     {T::EffectiveAddress, 40, 32}, {T::Opcode, 72, 32}, {T::P, 104, 8}, {T::IRQ, 112, 1},
                     {T::NMI, 113, 1}}};
        case 2:
            return {29,
                    {{T::Cycle, 0, 32}, {T::UnhaltedCycle, 32, 32}, {T::A, 64, 8}, {T::X, 72, 8}, {T::Y, 80, 8},
                     {T::S, 88, 8}, {T::PC, 96, 16}, {T::P, 112, 8}, {T::IRQ, 120, 1}, {T::NMI, 121, 1},
                     {T::EffectiveAddress, 128, 32}, {T::Opcode, 160, 32}, {T::GlobalPCBase, 192, 32},
                     {T::None, 224, 8}}};
        default:
            return {(uint32)(width % 32) + 1, {}};
    }
}

kqrefptr<IQVTraceFmtPredictor> MakePredictor(const uint8* p) {
    const uint32 a = p[1], b = p[2], c = p[3];
    IQVTraceFmtPredictor* r = nullptr;
    switch (p[0] % 15) {
        case 0: r = new QVSavedTracePredictorXOR(a, b); break;
        case 1: r = new QVSavedTracePredictorEA(a); break;
        case 2: r = new QVSavedTracePredictorPC(a); break;
        case 3: r = new QVSavedTracePredictorInsn(a, b, (uint8)(p[0] / 15 % 8 + 1), c); break;
        case 4: r = new QVSavedTracePredictorHorizDelta16(a, b); break;
        case 5: r = new QVSavedTracePredictorHorizDelta32(a, b); break;
        case 6: r = new QVSavedTracePredictorVertDelta16(a, (sint16)(sint8)b); break;
        case 7: r = new QVSavedTracePredictorVertDelta32(a, (sint32)(sint8)b); break;
        case 8: r = new QVSavedTracePredictorVertDelta8(a, b); break;
        case 9: r = new QVSavedTracePredictorDelta16TablePrev8(a, b); break;
        case 10: r = new QVSavedTracePredictorDelta32TablePrev8(a, b); break;
        case 11: r = new QVSavedTracePredictorXor32Table8(a, b); break;
        case 12: r = new QVSavedTracePredictorXor32TablePrev16(a, b); break;
        case 13: r = new QVSavedTracePredictorSignMag16(a, 1 + c % 2); break;
        default: r = new QVSavedTracePredictorSignMag32(a); break;
    }
    return kqrefptr<IQVTraceFmtPredictor>(r);
}

std::vector<long> VariantSets() {
    const long have = CPUCheckForExtensions();
    std::vector<long> sets = {0};
    const long ssse3 = kKQCPUExtSSE2 | kKQCPUExtSSE3 | kKQCPUExtSSSE3;
    for (long s : {ssse3, ssse3 | kKQCPUExtPOPCNT, ssse3 | kKQCPUExtSSE41 | kKQCPUExtPOPCNT}) {
        if ((have & s) == s)
            sets.push_back(s);
    }
    return sets;
}

struct Result {
    bool mRefused = false;
    std::vector<uint8> mRows;
    std::vector<QVCPUHistoryEntry> mEntries;
};

Result Decode(const Layout& layout, IQVTraceFmtCodec& codec, const kqvector<kqrefptr<IQVTraceFmtPredictor>>& preds,
              QVSavedTraceCPUChannelDetail& detail, uint32 rows) {
    Result r;
    try {
        QVSavedTraceCPURowGroupProcessor processor(codec, preds.data(), preds.size(), layout.mWidth, rows);
        processor.Process(*detail.mBlocks[0], rows);
        r.mRows.assign(processor.GetRows(), processor.GetRows() + (size_t)rows * layout.mWidth);
        if (!layout.mColumns.empty()) {
            std::vector<uint8> padded(r.mRows);
            padded.resize(padded.size() + 32);
            QVSavedTraceCPUHistoryDecoder decoder;
            decoder.Init(detail);
            r.mEntries.resize(rows);
            decoder.Decode(padded.data(), r.mEntries.data(), rows);
        }
    } catch (const KQException&) {
        r.mRefused = true;
        r.mRows.clear();
        r.mEntries.clear();
    }
    return r;
}

// The writer's predictors in the input's form.
const uint8 kStandardPredictors[13][4] = {
    {0, 10, 2, 0},  {1, 12, 0, 0},  {2, 8, 0, 0},   {12, 4, 8, 0},  {8, 4, 4, 0},   {3 + 15 * 3, 8, 16, 92},
    {13, 0, 0, 0},  {13, 2, 0, 0},  {9, 2, 16, 0},  {4, 0, 2, 0},   {6, 0, 2, 0},   {6, 2, 2, 0},
    {11, 20, 16, 0},
};

void WriteSeeds(const char* dir) {
    constexpr uint32 kRows = 600;
    std::vector<uint8> rows((size_t)kRows * 24 + 32);
    uint32 cycle = 100;
    for (uint32 i = 0; i < kRows; ++i) {
        uint8* r = rows.data() + (size_t)i * 24;
        cycle += 2 + i % 7;
        qvtracefmt::Store<uint16>(r, (uint16)cycle);
        qvtracefmt::Store<uint16>(r + 2, (uint16)(cycle - i));
        r[4] = (uint8)(i * 3);
        r[7] = 0xF0 + i % 4;
        qvtracefmt::Store<uint16>(r + 8, (uint16)(0xE000 + (i * 2) % 40));
        r[10] = 0x30 | (i & 3);
        r[11] = i % 97 == 0;
        qvtracefmt::Store<uint32>(r + 12, i % 3 ? 0xFFFFFFFF : 0x600 + i % 5);
        r[16] = (uint8)(0xA9 + i % 40 / 2);
        r[17] = (uint8)i;
    }
    kqvector<kqrefptr<IQVTraceFmtPredictor>> preds;
    for (const auto& p : kStandardPredictors)
        preds.push_back(MakePredictor(p));
    for (const auto& p : preds)
        p->Reset();
    QVTraceFmtEncodeRows(preds.data(), preds.size(), rows.data(), 24, kRows);
    for (int sparse = 0; sparse < 2; ++sparse) {
        kqrefptr<QVSaveStateMemoryBuffer> block(new QVSaveStateMemoryBuffer);
        if (sparse)
            QVSavedTraceCodecSparse().Encode(*block, rows.data(), 24, kRows);
        else
            QVSavedTraceCodecNull().Encode(*block, rows.data(), 24, kRows);
        const std::string path = std::string(dir) + (sparse ? "/standard-sparse" : "/standard-null");
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            continue;
        const uint8 head[6] = {0, 0, (uint8)sparse, (uint8)((kRows - 1) & 0xFF), (uint8)((kRows - 1) >> 8), 13};
        fwrite(head, 1, sizeof head, f);
        fwrite(kStandardPredictors, 1, sizeof kStandardPredictors, f);
        const kqfastvector<uint8>& bytes = block->GetReadBuffer();
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("TRACECODEC_FUZZ_SEEDS")) {
        WriteSeeds(dir);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const Layout layout = MakeLayout(data[0], data[1]);
    const bool sparse = data[2] & 1;
    const uint32 rows = (((uint32)data[3] | (uint32)data[4] << 8) & 4095) + 1;
    const size_t npred = data[5] % 16;
    size_t pos = 6;
    if (size < pos + npred * 4)
        return 0;

    kqvector<kqrefptr<IQVTraceFmtPredictor>> preds;
    kqvector<QVTraceFmtAccessMask> masks;
    try {
        for (size_t i = 0; i < npred; ++i, pos += 4) {
            preds.push_back(MakePredictor(data + pos));
            masks.push_back(QVTraceFmtAccessMask(layout.mWidth));
            preds.back()->Validate(masks.back());
        }
        QVOptimizeTracePredictors(preds, masks, layout.mWidth);
    } catch (const KQException&) {
        return 0;
    }

    kqrefptr<IQVSerializable> codecRecord(sparse ? (IQVSerializable*)new QVSavedTraceCodecSparse
                                                 : (IQVSerializable*)new QVSavedTraceCodecNull);
    auto* codec = static_cast<IQVTraceFmtCodec*>(codecRecord->AsInterface(IQVTraceFmtCodec::kTypeID));
    try {
        codec->Validate(layout.mWidth);
    } catch (const KQException&) {
        return 0;
    }

    kqrefptr<QVSavedTraceCPUChannelDetail> detail(new QVSavedTraceCPUChannelDetail);
    detail->mRowCount = rows;
    detail->mRowGroupSize = rows;
    detail->mByteCount = layout.mWidth;
    detail->mpCodec = codecRecord;
    for (const QVSavedTraceCPUColumnInfo& c : layout.mColumns)
        detail->mColumns.push_back(c);
    kqrefptr<QVSaveStateMemoryBuffer> block(new QVSaveStateMemoryBuffer);
    block->GetWriteBuffer().resize(size - pos);
    if (size > pos)
        memcpy(block->GetWriteBuffer().data(), data + pos, size - pos);
    detail->mBlocks.push_back(block);

    const long saved = g_lCPUExtensionsEnabled;
    CPUEnableExtensions(0);
    const Result plain = Decode(layout, *codec, preds, *detail, rows);
    for (long ext : VariantSets()) {
        CPUEnableExtensions(ext);
        const Result r = Decode(layout, *codec, preds, *detail, rows);
        Check(r.mRefused == plain.mRefused);
        Check(r.mRows == plain.mRows);
        Check(r.mEntries.size() == plain.mEntries.size());
        for (size_t i = 0; i < r.mEntries.size(); ++i)
            Check(!memcmp(&r.mEntries[i], &plain.mEntries[i], sizeof(QVCPUHistoryEntry)));
    }
    CPUEnableExtensions(saved);

    // The merged standard list decodes in one pass per row: the same rows as its passes.
    if (!plain.mRefused && QVTraceFmtStandardRows::Matches(preds.data(), preds.size())) {
        std::vector<uint8> passes((size_t)rows * layout.mWidth + 32);
        codec->Decode(*block, passes.data(), layout.mWidth, rows);
        for (const auto& p : preds) {
            const kqrefptr<IQVTraceFmtPredictor> c = p->Clone();
            c->Reset();
            c->Decode(passes.data(), layout.mWidth, rows);
        }
        passes.resize((size_t)rows * layout.mWidth);
        Check(passes == plain.mRows);
    }
    return 0;
}
