// Saved traces over ten million recorded instructions: saving the trace into a package, decoding
// its CPU blocks (codec, merged predictors, row decoder) with the vector paths and without, and
// the whole load, package reading and the CPU trace processor included.
#include <trace/cpuhistorychannel.h>
#include <trace/savedtrace.h>
#include <trace/savedtracecodecs.h>
#include <trace/savedtracecpu.h>
#include <trace/savedtracemerge.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>

#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>

#include "benchextensions.h"
#include "benchhistory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32 kEntries = 10000000;
constexpr double kSPT = 1.0 / 1789772.5;

// A recording of a program's loop: the frames and the history, made once.
QVTraceCollection& Recorded() {
    static kqrefptr<QVTraceCollection> sCollection = [] {
        kqrefptr<QVTraceCollection> c(new QVTraceCollection);
        QVTraceChannelSimple* frames = c->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, kSPT, L"Frames");
        kqrefptr<QVTraceChannelCPUHistory> history(
            new QVTraceChannelCPUHistory(0, kSPT, L"History", QVDebugDisasmMode::k6502, 1, nullptr, true));
        history->BeginEvents();
        BenchHistoryEntries source(110);
        uint32 cycle = 0;
        for (uint32 i = 0; i < kEntries; ++i) {
            const QVCPUHistoryEntry e = source.Next();
            cycle = e.mCycle;
            history->AddEvent(e.mCycle, e);
        }
        history->EndEvents();
        c->AddGroup(L"CPU History", kQVTraceGroupType_CPUHistory)->AddChannel(history.get());
        for (uint64 t = 0; t + 29868 <= cycle; t += 29868)
            frames->AddRawTickEvent(t, t + 29868, L"Frame", 0xFFFFFF);
        return c;
    }();
    return *sCollection;
}

void SaveInto(IKQStream& out, const QVTraceCollection& c) {
    std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSavedTraceSerializer());
    s->SetCompressionLevel(kKQDeflateLevel_Store);
    s->BeginSerialize(*zip);
    kqrefptr<QVSavedTraceRoot> root = QVSaveTrace(c, *s, {});
    s->EndSerialize(*root);
    zip->Finalize();
}

std::vector<uint8> Save(const QVTraceCollection& c) {
    KQMemoryBufferStream out;
    SaveInto(out, c);
    return std::vector<uint8>(out.GetData(), out.GetData() + out.Length());
}

const std::vector<uint8>& SavedFile() {
    static const std::vector<uint8> sFile = Save(Recorded());
    return sFile;
}

kqrefptr<QVSavedTraceRoot> LoadRoot(const std::vector<uint8>& bytes) {
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    KQZipArchive zip;
    zip.Init(&stream);
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSavedTraceDeserializer());
    IQVSerializable* root = nullptr;
    d->Deserialize(zip, &root, nullptr);
    kqrefptr<QVSavedTraceRoot> r(static_cast<QVSavedTraceRoot*>(root));
    root->Release();
    return r;
}

// Counts the bytes of a file written and keeps none, as a disk would take them.
class CountingStream final : public IKQStream {
public:
    const wchar_t* GetNameForError() override { return L"counter"; }
    sint64 Pos() override { return mBytes; }
    void Read(void*, sint32) override {}
    sint32 ReadData(void*, sint32) override { return 0; }
    void Write(const void* p, sint32 n) override {
        benchmark::DoNotOptimize(p);
        mBytes += n;
    }
    sint64 mBytes = 0;
};

// Per saved instruction, with the vector paths, into a file that keeps nothing.
void BM_SavedTraceSave(benchmark::State& state) {
    const BenchExtensions ext(true);
    QVTraceCollection& c = Recorded();
    for (auto _ : state) {
        CountingStream out;
        SaveInto(out, c);
        benchmark::DoNotOptimize(out.mBytes);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kEntries);
}
BENCHMARK(BM_SavedTraceSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Per decoded row, as the loader decodes: each block through the codec, then chunk by chunk of
// 1,024 rows through the merged predictors and the row decoder while the chunk is in cache;
// vector paths (1) or plain (0).
void BM_SavedTraceDecodeBlocks(benchmark::State& state) {
    const BenchExtensions ext(state.range(0) != 0);
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(SavedFile());
    const QVSavedTraceCPUChannelDetail* detail = nullptr;
    for (const auto& g : root->mGroups) {
        for (const auto& ch : g->mChannels) {
            if (&ch->mpDetail->GetSerializationType() == QVSerializationTypeRef<QVSavedTraceCPUChannelDetail>)
                detail = static_cast<const QVSavedTraceCPUChannelDetail*>(ch->mpDetail.get());
        }
    }
    const uint32 width = detail->mByteCount;
    kqvector<kqrefptr<IQVTraceFmtPredictor>> preds;
    kqvector<QVTraceFmtAccessMask> masks;
    for (const auto& p : detail->mPredictors) {
        preds.push_back(kqrefptr<IQVTraceFmtPredictor>(
            static_cast<IQVTraceFmtPredictor*>(p->AsInterface(IQVTraceFmtPredictor::kTypeID))));
        masks.push_back(QVTraceFmtAccessMask(width));
        preds.back()->Validate(masks.back());
    }
    QVOptimizeTracePredictors(preds, masks, width);
    auto* codec = static_cast<IQVTraceFmtCodec*>(detail->mpCodec->AsInterface(IQVTraceFmtCodec::kTypeID));
    constexpr uint32 kChunk = QVSavedTraceCPURowGroupProcessor::kChunkRows;
    std::vector<uint8> rows((size_t)detail->mRowGroupSize * width + 32);
    std::vector<QVCPUHistoryEntry> entries(kChunk);
    for (auto _ : state) {
        QVSavedTraceCPUHistoryDecoder decoder;
        decoder.Init(*detail);
        for (size_t b = 0; b < detail->mBlocks.size(); ++b) {
            const uint32 n = std::min(detail->mRowCount - (uint32)b * detail->mRowGroupSize, detail->mRowGroupSize);
            codec->Decode(*detail->mBlocks[b], rows.data(), width, n);
            for (const auto& p : preds)
                p->Reset();
            for (uint32 at = 0; at < n; at += kChunk) {
                const uint32 len = std::min(kChunk, n - at);
                uint8* chunk = rows.data() + (size_t)at * width;
                QVTraceFmtDecodeRows(preds.data(), preds.size(), chunk, width, len);
                decoder.Decode(chunk, entries.data(), len);
            }
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)detail->mRowCount);
}
BENCHMARK(BM_SavedTraceDecodeBlocks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Per loaded instruction: the package read, the records loaded and the CPU channels rebuilt.
void BM_SavedTraceLoad(benchmark::State& state) {
    const BenchExtensions ext(true);
    const std::vector<uint8>& file = SavedFile();
    for (auto _ : state) {
        kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
        kqrefptr<QVTraceCollection> c = QVLoadTrace(*root, {});
        benchmark::DoNotOptimize(c.get());
        state.PauseTiming();
        c.reset();
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kEntries);
}
BENCHMARK(BM_SavedTraceLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
