// libFuzzer target for the XEP80 interface: random 9-bit words as they arrive from the
// computer, with its link running on a scheduler in between.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over devices/pbi/xep80emulator.cpp,
// devices/pbi/xep80commands.cpp, devices/pbi/xep80video.cpp, devices/pbi/xep80fonts.cpp,
// pixmap/pixmap.cpp, core/scheduler.cpp and core/logchannel.cpp) into
// build-fuzz/xep80_fuzz. The port slots of devices/pbi/xep80port.cpp are replaced below by a
// bare line level, as the interface runs here without a port manager.
// Run:
//   build-fuzz/xep80_fuzz -max_total_time=600 -max_len=4096 build-fuzz/xep80_corpus
//
// Input: pairs of bytes, a 9-bit word (bit 0 of the second byte is bit 8) and, in bit 1 of the
// second byte, whether the scheduler runs for the rest of the second byte x 64 cycles before
// the next word; with bit 7 of the second byte set, a frame's time passes and the picture is
// drawn (text or graphics, with whatever timing the words gave). The emulator sits alone on the heap with its video memory last, so any video
// memory access past the 8 KB leaves the allocation (AddressSanitizer); the cursor row is
// checked against its range after every word.
#include <devices/pbi/xep80emulator.h>

#include <core/scheduler.h>

#include <cstdlib>
#include <memory>

void QVXEP80Emulator::AllocPortSlots() {}
void QVXEP80Emulator::FreePortSlots() {}
void QVXEP80Emulator::UpdatePortSlots() {}
void QVXEP80Emulator::SetLine(bool high) { mbLineHigh = high; }
void QVXEP80Emulator::OnPortOutput(void*, uint32) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVScheduler scheduler;
    scheduler.SetRate(3579545, 2);
    auto xep = std::make_unique<QVXEP80Emulator>();
    xep->Init(&scheduler, nullptr);
    for (size_t i = 0; i + 1 < size; i += 2) {
        xep->OnReceiveByte(data[i] | (uint32)(data[i + 1] & 1) << 8);
        if (data[i + 1] & 2) {
            for (uint32 n = (uint32)(data[i + 1] >> 2) * 64; n; --n)
                if (++scheduler.mCountdown == 0)
                    scheduler.ProcessNextEvent();
        }
        if (data[i + 1] & 0x80) {
            xep->Tick(5);
            xep->UpdateFrame();
        }
        if (xep->GetY() > 24)
            abort();
    }
    xep->Shutdown();
    return 0;
}
