// libFuzzer target for saved trace files: the input is a package (zip archive) read with the
// saved trace reader and loaded into a collection. Any input must load, or be refused with
// KQException, without a fault, a leak, a read past a buffer or a huge allocation; what loads
// must read back: every channel's events and pictures.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over the trace sources it needs and the clang-built CPU, pixmap, core and base libraries) into
// build-fuzz/savedtrace_fuzz. With SAVEDTRACE_FUZZ_SEEDS=<dir> set, the target writes its seeds
// (traces saved by the writer) there and exits. Run:
//   build-fuzz/savedtrace_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/savedtrace_corpus
#include <trace/cpuhistorychannel.h>
#include <trace/savedtrace.h>
#include <trace/tracecollection.h>
#include <trace/videotrace.h>

#include <base/exception.h>
#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>
#include <pixmap/pixmap.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Aborting rather than throwing makes a broken rule end the process, so the KQException handler in
// the fuzz entry can't swallow it.
void Check(bool ok) {
    if (!ok)
        abort();
}

// Reads back all that a loaded collection holds. AsInterface picks the route: pictures for a video
// channel, batched entries for a CPU history channel, plain event iteration for the rest.
void Walk(QVTraceCollection& c) {
    for (size_t g = 0; g < c.GetGroupCount(); ++g) {
        QVTraceGroup* group = c.GetGroup(g);
        for (size_t i = 0; i < group->GetChannelCount(); ++i) {
            IQVTraceChannel* channel = group->GetChannel(i);
            if (auto* video = static_cast<IQVTraceChannelVideo*>(channel->AsInterface(kQVTraceChannelIID_Video))) {
                for (uint32 f = 0; f < channel->GetEventCount(); ++f)
                    Check(video->GetFrameBufferIndexForFrame((int)f) < video->GetFrameBufferCount());
                // Every picture's last bytes are read, so that the sanitizer sees a short one.
                volatile uint32 sink = 0;
                for (uint32 p = 0; p < video->GetFrameBufferCount(); ++p) {
                    const KQPixmap& px = video->GetFrameBufferByIndex(p);
                    // The offsets below are built from these sizes, so the sizes are checked
                    // before memory is touched.
                    Check(px.width > 0 && px.width <= 1024 && px.height > 0 && px.height <= 1024);
                    for (sint32 y = 0; y < px.height; ++y)
                        sink = sink + ((const uint8*)px.data)[px.pitch * y + px.width - 1];
                    // The last byte of the half-size third plane: for a 16 x 8 picture, row 3,
                    // byte 7.
                    sink = sink + ((const uint8*)px.data3)[px.pitch3 * (px.height / 2 - 1) + px.width / 2 - 1];
                }
                continue;
            }
            if (auto* history =
                    static_cast<QVTraceChannelCPUHistory*>(channel->AsInterface(QVTraceChannelCPUHistory::kInterfaceID))) {
                const QVTraceChannelCPUHistoryCursor cur = history->StartHistoryIteration(0, 0);
                const uint32 n = history->GetEventCount();
                // Read in batches that fit the pointer array, the last one cut to what is left:
                // 300 events give 256, then 44. A short read counts as a failure.
                for (uint32 at = 0; at < n; at += 256) {
                    const QVCPUHistoryEntry* e[256];
                    const uint32 want = n - at < 256 ? n - at : 256;
                    Check(history->ReadHistoryEvents(cur, e, at, want) == want);
                }
                continue;
            }
            // The range is wide enough to take in every event time, so the number iterated must
            // equal the channel's own count.
            channel->StartIteration(-1e300, 1e300, 0);
            QVTraceEvent e;
            uint32 n = 0;
            while (channel->GetNextEvent(e))
                ++n;
            Check(n == channel->GetEventCount());
        }
    }
}

// Builds one collection with a channel for each route in Walk, saves it as a package and writes
// that to dir.
void WriteSeeds(const char* dir) {
    kqrefptr<QVTraceCollection> c(new QVTraceCollection);
    QVTraceChannelSimple* frames =
        c->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, 1.0 / 1789772.5, L"Frames");
    // Frames of 29868 ticks, back to back except for one gap: frame 10 ends at 328548 and frame 11
    // starts 5 ticks later, at 328553.
    for (uint64 i = 0; i < 20; ++i)
        frames->AddRawTickEvent(i * 29868 + (i > 10 ? 5 : 0), (i + 1) * 29868 + (i > 10 ? 5 : 0), L"Frame", 0xFFFFFF);
    QVTraceChannelFormatted* bus =
        c->AddGroup(L"SIO Bus", kQVTraceGroupType_Normal)->AddFormattedChannel(0, 1.0 / 1789772.5, L"Bytes");
    // Events last 400 ticks with 100 between them. The largest value printed is 29 * 7 = 203,
    // which still fits two hex digits.
    for (uint64 i = 0; i < 30; ++i)
        bus->AddTickEventF(1000 + i * 500, 1400 + i * 500, (uint32)(i * 0x10203), L"$%02X", (int)(i * 7));
    c->AddGroup(L"Log", kQVTraceGroupType_Log)->AddSimpleChannel(0, 1.0 / 1789772.5, L"Log")
        ->AddRawTickEvent(5, 9, L"line", 0x808080);

    IQVTraceChannelVideo* video = QVCreateTraceChannelVideo(L"Video", nullptr);
    c->AddGroup(L"Video", kQVTraceGroupType_Video)->AddChannel(video->AsTraceChannel());
    // Drops the creating reference. The AddFrame calls below still use the pointer, so the channel
    // must already belong to the group here.
    video->Release();
    KQPixmapBuffer px;
    px.init(16, 8, kKQPixmapFormat_YUV420C);
    for (int k = 0; k < 4; ++k) {
        // Each row and picture gets its own value, from 0 in the first row of picture 0 to 16 * 3
        // + 7 = 55 in the last row of picture 3.
        for (int y = 0; y < 8; ++y)
            memset((uint8*)px.data + px.pitch * y, 16 * k + y, 16);
        for (int y = 0; y < 4; ++y) {
            memset((uint8*)px.data2 + px.pitch2 * y, 128 + k, 8);
            memset((uint8*)px.data3 + px.pitch3 * y, 100, 8);
        }
        video->AddFrame(px, 0.02 * k);
    }

    kqrefptr<QVTraceChannelCPUHistory> history(
        new QVTraceChannelCPUHistory(0, 1.0 / 1789772.5, L"History", QVDebugDisasmMode::k6502, 1, nullptr, false));
    // Entries are added between BeginEvents and EndEvents. There are 300, more than one batch in
    // Walk.
    history->BeginEvents();
    uint32 cycle = 10;
    for (int i = 0; i < 300; ++i) {
        QVCPUHistoryEntry e{};
        // Steps run from 2 to 6, so cycles strictly increase, from 12 for the first entry to 1210
        // for the last.
        cycle += 2 + i % 5;
        e.mCycle = e.mUnhaltedCycle = cycle;
        e.mPC = (uint16)(0xE000 + i % 23);
        e.mA = (uint8)i;
        e.mS = 0xFD;
        e.mP = 0x30;
        // Odd entries hold all ones, even ones 0x80 to 0x88, so both forms are saved.
        e.mEA = i % 2 ? 0xFFFFFFFF : 0x80 + i % 9;
        e.mOpcode[0] = (uint8)(0xA9 + i % 3);
        e.mFlags = i == 100 ? QVCPUHistoryEntry::kFlagIRQ : 0;
        history->AddEvent(e.mCycle, e);
    }
    history->EndEvents();
    c->AddGroup(L"CPU History", kQVTraceGroupType_CPUHistory)->AddChannel(history.get());

    KQMemoryBufferStream out;
    {
        // The inner scope destroys the serializer and then the zip writer before the buffer they
        // write to is read.
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSavedTraceSerializer());
        // Stored entries stay as plain bytes in the archive, so mutating a seed alters trace data
        // directly instead of a deflate stream.
        s->SetCompressionLevel(kKQDeflateLevel_Store);
        s->BeginSerialize(*zip);
        kqrefptr<QVSavedTraceRoot> root = QVSaveTrace(*c, *s, {});
        // EndSerialize needs the root that QVSaveTrace returns, and Finalize comes last, once the
        // serializer has finished with the archive.
        s->EndSerialize(*root);
        zip->Finalize();
    }
    const std::string path = std::string(dir) + "/trace.qv2trace";
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(out.GetData(), 1, (size_t)out.Length(), f);
        fclose(f);
    }
}

}  // namespace

// libFuzzer calls this once before the first input, so exiting here means no fuzzing takes place
// in a seed run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("SAVEDTRACE_FUZZ_SEEDS")) {
        WriteSeeds(dir);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 4 MiB are skipped, which also keeps the size cast below lossless.
    if (size > 0x400000)
        return 0;
    try {
        KQMemoryStream stream(data, (uint32)size);
        KQZipArchive zip;
        zip.Init(&stream);
        std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSavedTraceDeserializer());
        IQVSerializable* root = nullptr;
        d->Deserialize(zip, &root, nullptr);
        if (!root)
            return 0;
        // The holder takes its own reference before the one received from Deserialize is released;
        // the other way round the root could be destroyed in between.
        kqrefptr<IQVSerializable> hold(root);
        root->Release();
        kqrefptr<QVTraceCollection> c = QVLoadTrace(*root, {});
        Walk(*c);
    } catch (const KQException&) {
    }
    return 0;
}
