// The cassette deck: a minute of play of a 600-baud tape and of a decoded recording (FSK pulses),
// counted per sample event (about 32,000 per emulated second); reading one record for the OS
// call; the tape's sound of one frame.
#include <sio/cassette/cassette.h>

#include <base/refcount.h>
#include <cpu/cpumemory.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr uint32 kCassetteBenchMinute = 31960 * 60;

class CassetteBenchPokeyLink final : public IQVCassettePokey {
public:
    void ReceiveSIOByte(uint8 value, uint32, bool, bool, bool, bool) override { mLast = value; ++mBytes; }
    void SetDataLine(bool level, uint64) override { mLevel = level; }
    bool IsSerialForceBreakEnabled() const override { return false; }
    void SetSERIN(uint8 value) override { mLast = value; }

    uint8 mLast = 0;
    uint32 mBytes = 0;
    bool mLevel = true;
};

class CassetteBenchRAM final : public QVCPUEmulatorMemory {
public:
    uint8 CPUReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return mRAM[address]; }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return mRAM[address]; }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override { mRAM[address] = value; }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { mRAM[address] = value; }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        mRAM[address] = value;
        return 0;
    }

    std::vector<uint8> mRAM = std::vector<uint8>(65536, 0);
};

kqrefptr<QVCassetteImage> CassetteBenchStdTape() {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    std::mt19937 rng(600);
    QVCassetteWriteCursor cursor;
    while (cursor.mPosition < 2 * kCassetteBenchMinute) {
        // Records as the OS writes them: sync bytes, control byte, data, checksum.
        image->WriteBlankData(cursor, 8000, false);
        uint8 record[132] = {0x55, 0x55, 0xFC};
        for (int i = 3; i < 131; ++i)
            record[i] = (uint8)rng();
        uint32 sum = 0;
        for (int i = 0; i < 131; ++i) {
            sum += record[i];
            sum = (sum & 0xFF) + (sum >> 8);
        }
        record[131] = (uint8)sum;
        for (uint8 b : record)
            image->WriteStdData(cursor, b, 600, false);
    }
    return image;
}

kqrefptr<QVCassetteImage> CassetteBenchRecording() {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    std::mt19937 rng(30);
    QVCassetteWriteCursor cursor;
    while (cursor.mPosition < 2 * kCassetteBenchMinute)
        image->WritePulse(cursor, rng() & 1, 20 + rng() % 40, false, true);
    return image;
}

// The deck on a scheduler that jumps from event to event.
struct CassetteBenchDeck {
    explicit CassetteBenchDeck(IQVCassetteImage* image) {
        mScheduler.SetRate(3579545, 2);
        mDeck.Init(&mPokey, &mScheduler, nullptr, nullptr, nullptr, nullptr, nullptr);
        mDeck.Load(image, L"bench.cas", false);
        mDeck.PokeyChangeSerialRate(1491);
    }
    ~CassetteBenchDeck() { mDeck.Shutdown(); }

    void RunTo(uint64 tick) {
        while (mScheduler.GetTick64() + mScheduler.GetTicksToNextEvent() <= tick) {
            mScheduler.mCountdown = 0;
            mScheduler.ProcessNextEvent();
            mScheduler.UpdateTick64();
        }
    }

    QVScheduler mScheduler;
    CassetteBenchPokeyLink mPokey;
    QVCassetteEmulator mDeck;
};

void CassetteBenchPlay(benchmark::State& state, IQVCassetteImage* image) {
    CassetteBenchDeck bench(image);
    uint64 samples = 0;
    for (auto _ : state) {
        bench.mDeck.SeekToTime(0);
        bench.mDeck.OnMotorStateChanged(true);
        bench.RunTo(bench.mScheduler.GetTick64() + 60ull * 1789773);
        samples += bench.mDeck.GetSamplePosition();
        bench.mDeck.OnMotorStateChanged(false);
    }
    benchmark::DoNotOptimize(bench.mPokey.mBytes);
    state.SetItemsProcessed((int64_t)samples);
}

void BM_CassettePlayStd600(benchmark::State& state) {
    kqrefptr<QVCassetteImage> image = CassetteBenchStdTape();
    CassetteBenchPlay(state, image.get());
}
BENCHMARK(BM_CassettePlayStd600)->Unit(benchmark::kMillisecond);

void BM_CassettePlayRecording(benchmark::State& state) {
    kqrefptr<QVCassetteImage> image = CassetteBenchRecording();
    CassetteBenchPlay(state, image.get());
}
BENCHMARK(BM_CassettePlayRecording)->Unit(benchmark::kMillisecond);

void BM_CassetteReadBlock(benchmark::State& state) {
    kqrefptr<QVCassetteImage> image = CassetteBenchStdTape();
    CassetteBenchDeck bench(image.get());
    CassetteBenchRAM ram;
    uint8 status = 0;
    for (auto _ : state) {
        bench.mDeck.SeekToTime(0);
        status |= bench.mDeck.ReadBlock(0x400, 131, ram, -1.0f);
    }
    if (status != 1)
        state.SkipWithError("the record did not read");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CassetteReadBlock)->Unit(benchmark::kMicrosecond);

void BM_CassetteWriteAudioFrame(benchmark::State& state) {
    kqrefptr<QVCassetteImage> image = CassetteBenchStdTape();
    CassetteBenchDeck bench(image.get());
    bench.mDeck.SetLoadDataAsAudioEnable(true);
    bench.mDeck.OnMotorStateChanged(true);
    constexpr uint32 kFrameSamples = 29868 / 28;
    std::vector<float> buffer(kFrameSamples);
    const float levels[kQVAudioMixCount] = {1, 1, 1, 1, 1};
    for (auto _ : state) {
        const uint64 start = bench.mScheduler.GetTick64();
        bench.RunTo(start + 28 * kFrameSamples);
        QVSyncAudioMixInfo mi{start, kFrameSamples, 28 * kFrameSamples, 63920.0f, buffer.data(), nullptr, levels,
                              nullptr, nullptr};
        bench.mDeck.WriteAudio(mi);
        if (bench.mDeck.GetSamplePosition() >= bench.mDeck.GetSampleLength() - 100000)
            bench.mDeck.SeekToTime(0);
    }
    benchmark::DoNotOptimize(buffer.data());
    state.SetItemsProcessed(state.iterations() * kFrameSamples);
}
BENCHMARK(BM_CassetteWriteAudioFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
