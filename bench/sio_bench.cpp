// The serial bus's host time per byte: a drive answering sector reads (ACK, Complete, 128 data
// bytes and the checksum, each a scheduler event and a byte handed to POKEY's serial port) and
// taking sector writes (129 bytes from the computer through the bus's receive path, then ACK
// and Complete). Time jumps from event to event, so only the bus is measured.
#include "../tests/support/siobench.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The 64-bit clock is kept up to date as the machine's frame hook does.
void SIOBenchRunEvents(SIOBench& bench, uint64 until) {
    bench.mScheduler.UpdateTick64();
    while (bench.Now() < until) {
        bench.mScheduler.mCountdown = 0;
        bench.mScheduler.ProcessNextEvent();
    }
}

void SIOBenchSectors(benchmark::State& state, bool write) {
    SIOBench bench;
    bench.mPokey.mbLogBytes = false;
    std::vector<uint8> sector(128);
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = (uint8)(i * 5);
    std::vector<uint8> frame(sector);
    frame.push_back(QVComputeSIOChecksum(sector.data(), 128));

    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
        d.Sio().BeginCommand();
        d.Sio().SendACK();
        if (c.mCommand == 0x57) {
            d.Sio().ReceiveData(1, 128, true);
        } else {
            d.Sio().SendComplete(true);
            d.Sio().SendData(sector.data(), 128, true);
            d.Sio().EndCommand();
        }
        return QVSIOCommandReply::Accepted;
    });
    dev.mOnReceive = [](SIOBenchDevice& d, uint32) {
        d.Sio().SendComplete(true);
        d.Sio().EndCommand();
    };

    const uint8 cmd = write ? 0x57 : 0x52;
    const uint8 head[4] = {0x31, cmd, 1, 0};
    const uint8 headSum = QVComputeSIOChecksum(head, 4);
    uint64 bytes = 0;
    for (auto _ : state) {
        bench.mBus.PokeyBeginCommand();
        for (uint8 b : head)
            bench.Byte(b);
        bench.Byte(headSum);
        bench.mBus.PokeyEndCommand();
        if (write) {
            SIOBenchRunEvents(bench, bench.Now() + 2000);
            for (uint8 b : frame)
                bench.Byte(b);
            bytes += frame.size();
        }
        SIOBenchRunEvents(bench, bench.Now() + 140000);
        bytes += write ? 2 : 131;
        bench.mPokey.mReceived.clear();
        bench.mPokey.mBurst.clear();
        bench.mPokey.mCalls.clear();
        dev.mCommands.clear();
        dev.mReceived.clear();
    }
    state.SetItemsProcessed((int64_t)bytes);
    state.counters["time_per_byte"] =
        benchmark::Counter((double)bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SIOSectorRead(benchmark::State& state) { SIOBenchSectors(state, false); }
void BM_SIOSectorWrite(benchmark::State& state) { SIOBenchSectors(state, true); }

}  // namespace

BENCHMARK(BM_SIOSectorRead);
BENCHMARK(BM_SIOSectorWrite);
