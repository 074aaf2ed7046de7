// The CPU history channel behind the CPU tracer on a whole machine: the test kernel (which works
// the serial port with interrupts coming in) runs for more than four chunks of the ring, with
// packing on worker threads and on the recording thread. Every entry reads back equal to the
// CPU's own history ring, and the cursors and the packed size agree with a python model of the
// block index and the byte code.
#include <machine/simtesthelpers.h>

#include <support/testfiles.h>
#include <support/testpaths.h>
#include <trace/cputracer.h>
#include <trace/tracecollection.h>

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cpuhistorymachine_test {

// Adapts the simulator to the tracer's decoder interface. Each request is forwarded, so the
// decoder reflects the simulator at that moment. It holds only a reference, so the simulator must
// outlive it.
class DecoderOf final : public IQVCPUTimestampDecoderProvider {
public:
    explicit DecoderOf(QVSimulator& sim) : mSim(sim) {}
    QVCPUTimestampDecoder GetTimestampDecoder() const override { return mSim.GetTimestampDecoder(); }

private:
    QVSimulator& mSim;
};

// Hexadecimal floating point is exact, so a double reaches the model without decimal rounding.
std::string Hex(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// The raw channel pointer refers into the collection, so it is usable only while mpCollection
// holds its reference.
struct TracedRun {
    std::vector<QVCPUHistoryEntry> mRing;  // the CPU's records from the start of the trace
    kqrefptr<QVTraceCollection> mpCollection;
    QVTraceChannelCPUHistory* mpChannel = nullptr;
    uint64 mTrackerBytes = 0;
};

// Runs the kernel under the tracer and gathers two views of the same execution: the CPU's own ring
// and the trace channel. The machine is local, so the ring must be copied out before returning.
TracedRun RunTraced(bool asyncPacking, uint32 frames) {
    TracedRun run;
    const std::vector<uint8> rom = SimTestRom("sioirq");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    DecoderOf provider(sim);
    QVTraceMemoryTracker tracker;
    run.mpCollection = new QVTraceCollection;
    QVTraceContext context;
    context.mpCollection = run.mpCollection;
    // Trace time zero is the tick at which tracing begins.
    context.mBaseTick = sim.GetScheduler().GetTick64();
    context.mSecondsPerTick = 1.0 / 1789772.5;
    context.mpMemTracker = &tracker;

    QVCPUEmulator& cpu = sim.GetCPU();
    QVCPUTracer tracer;
    tracer.Init(&cpu, &sim.GetScheduler(), &sim.GetSlowScheduler(), &provider, &context, true, false, asyncPacking);
    const uint32 first = cpu.GetHistoryCounter();
    EXPECT_TRUE(m.RunFrames(frames));
    tracer.Shutdown();
    const uint32 end = cpu.GetHistoryCounter();
    // A longer run would overwrite the oldest records before they are copied. The unsigned
    // difference stays right even if the counter wraps.
    EXPECT_LT(end - first, QVCPUEmulator::kHistoryLength);
    for (uint32 n = first; n != end; ++n)
        run.mRing.push_back(cpu.GetHistory()[n & (QVCPUEmulator::kHistoryLength - 1)]);
    run.mTrackerBytes = tracker.GetBytes();
    run.mpChannel = static_cast<QVTraceChannelCPUHistory*>(
        run.mpCollection->GetGroupByType(kQVTraceGroupType_CPUHistory)->GetChannel(0));
    return run;
}

TEST(CPUHistoryMachine, EveryEntryReadsBackAsTheCPURecordedIt) {
    for (const bool async : {true, false}) {
        SCOPED_TRACE(async ? "async" : "deferred");
        TracedRun run = RunTraced(async, 9);
        QVTraceChannelCPUHistory& c = *run.mpChannel;
        // The newest record waits for the next drain, which never came.
        ASSERT_EQ(c.GetEventCount(), run.mRing.size() - 1);
        ASSERT_GT(c.GetEventCount(), 65536u);

        uint32 none = 0;
        const QVTraceChannelCPUHistoryCursor start = c.StartHistoryIteration(0, 0);
        // The inner loop advances i. Requiring a full batch, or exactly the remainder, also
        // guarantees progress: 65,600 events would give 256 batches of 256 and one of 64.
        for (uint32 i = 0; i < c.GetEventCount();) {
            const QVCPUHistoryEntry* batch[256];
            const uint32 n = c.ReadHistoryEvents(start, batch, i, 256);
            ASSERT_EQ(n, std::min(256u, c.GetEventCount() - i));
            for (uint32 j = 0; j < n; ++j, ++i) {
                ASSERT_EQ(memcmp(batch[j], &run.mRing[i], sizeof(QVCPUHistoryEntry)), 0) << i;
                none += batch[j]->mEA == QVCPUHistoryEntry::kNoEffectiveAddress;
            }
        }
        // Together the two bounds demand over 1,000 records without an effective address and over
        // 1,000 with one, so both kinds are really exercised.
        EXPECT_GT(none, 1000u);
        EXPECT_LT(none, c.GetEventCount() - 1000);
        EXPECT_EQ(run.mTrackerBytes, c.GetTraceSize());
    }
}

// Returns the model's output. A nonzero exit status fails the test without stopping it, so the
// caller still compares whatever was printed.
std::string RunModel(const std::string& entries, const std::string& queries) {
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/cpuhistory_model.py " +
                                   entries + " " + queries,
                               &out),
              0);
    return out;
}

// Each question is put to the channel and written to a file for the model, and the answers are
// then compared line by line. The "spt" and "start" lines are input only and add nothing to the
// expected answers.
TEST(CPUHistoryMachine, CursorsAndPackedSizeAgreeWithTheModel) {
    TracedRun run = RunTraced(true, 6);
    QVTraceChannelCPUHistory& c = *run.mpChannel;
    const uint32 total = c.GetEventCount();
    ASSERT_GT(total, 2 * 16384u);

    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string entriesPath = dir / "entries.bin";
    {
        std::ofstream f(entriesPath, std::ios::binary);
        // Writes only the records the channel holds, leaving out the ring's newest. The enclosing
        // scope closes the file before the model opens it.
        f.write((const char*)run.mRing.data(), (std::streamsize)(total * sizeof(QVCPUHistoryEntry)));
    }

    std::ostringstream queries;
    std::ostringstream got;
    queries << "spt " << Hex(c.GetSecondsPerTick()) << "\n";
    // A block's start is the time of its first record.
    const QVTraceChannelCPUHistoryCursor zero = c.StartHistoryIteration(0, 0);
    // Includes a partial last block: 130 records give starts at 0, 64 and 128.
    for (uint32 b = 0; b * 64 < total; ++b)
        queries << "start " << Hex(c.GetEventTime(zero, b * 64)) << "\n";

    std::mt19937 rng(23);
    const double duration = c.GetDuration();
    const auto randomTime = [&] {
        switch (rng() % 5) {
            case 0: return c.GetEventTime(zero, rng() % total);  // exactly a record's
            // Shifts a record's time by -0.5 to +0.5 tick in eighths: a draw of 0 gives -0.5, 4
            // gives 0 and 8 gives +0.5. The extremes test ties in rounding.
            case 1: return c.GetEventTime(zero, rng() % total) + c.GetSecondsPerTick() * ((double)(rng() % 9) / 8 - 0.5);
            // From the start of the trace back to 9.9% of its duration before it; the next case
            // does the same past the end.
            case 2: return -duration * (double)(rng() % 100) / 1000.0;
            case 3: return duration * (1.0 + (double)(rng() % 100) / 1000.0);
            default: return duration * (double)(rng() % 10000) / 10000.0;
        }
    };
    for (int i = 0; i < 300; ++i) {
        const double t = randomTime();
        // Offsets run from -150 to 150, enough to cross several 64-record blocks in either
        // direction.
        const int offset = (int)(rng() % 301) - 150;
        queries << "iterate " << Hex(t) << " " << offset << "\n";
        got << "cursor " << c.StartHistoryIteration(t, offset).mIndex << "\n";
    }
    for (int i = 0; i < 300; ++i) {
        // The index may lie up to 199 past the last record, so cursors beyond the end are covered
        // too.
        const QVTraceChannelCPUHistoryCursor cursor{(uint32)(rng() % (total + 200))};
        const double t = i == 0 ? 1e10 : randomTime();
        queries << "find " << cursor.mIndex << " " << Hex(t) << "\n";
        got << "offset " << c.FindEvent(cursor, t) << "\n";
    }
    for (int i = 0; i < 300; ++i) {
        const QVTraceChannelCPUHistoryCursor cursor{(uint32)(rng() % total)};
        // The cursor is valid, but adding the offset can pass the last event.
        const uint32 offset = rng() % 2000;
        queries << "time " << cursor.mIndex << " " << offset << "\n";
        char line[64];
        snprintf(line, sizeof line, "time %a\n", c.GetEventTime(cursor, offset));
        got << line;
    }
    // A chunk of 16384 records is 256 blocks of 64. Subtracting one leaves the last chunk out even
    // when it is exactly full: 32,768 records give 256 blocks, 32,769 give 512.
    const uint32 packedBlocks = (total - 1) / 16384 * 256;
    queries << "packed " << packedBlocks << "\n";
    got << "packed " << c.GetTraceSize() << "\n";

    const std::string queriesPath = dir / "queries.txt";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before the model runs.
    std::ofstream(queriesPath) << queries.str();
    const std::string expected = RunModel(entriesPath, queriesPath);

    // Times are compared as numbers: the model prints them in python's hex notation.
    std::istringstream a(got.str());
    std::istringstream b(expected);
    std::string la, lb;
    int line = 0;
    while (std::getline(a, la)) {
        ASSERT_TRUE((bool)std::getline(b, lb)) << line;
        // Spellings may differ for one value, as 0x1p-1 and 0x1.0000000000000p-1 do, so both are
        // parsed after the five-character prefix and must be exactly equal.
        if (la.compare(0, 5, "time ") == 0 && lb.compare(0, 5, "time ") == 0)
            EXPECT_EQ(strtod(la.c_str() + 5, nullptr), strtod(lb.c_str() + 5, nullptr)) << line << ": " << la;
        else
            EXPECT_EQ(la, lb) << "query line " << line;
        ++line;
    }
    // Catches surplus model output, which the loop over the channel's answers would not notice.
    EXPECT_FALSE((bool)std::getline(b, lb));
}

}  // namespace cpuhistorymachine_test
