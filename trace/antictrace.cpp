#include <trace/antictrace.h>

#include <core/scheduler.h>
#include <trace/tracecollection.h>

QVAnticTraceChannels::QVAnticTraceChannels(const QVTraceContext& context, const QVScheduler& fastScheduler) {
    // The scheduler counts numerator / denominator ticks per second.
    const double secondsPerTick =
        (double)fastScheduler.GetRateDenominator() / (double)fastScheduler.GetRateNumerator();
    mpFrames = context.mpCollection->AddGroup(L"Frames", 1)->AddSimpleChannel(context.mBaseTick, secondsPerTick,
                                                                              L"Frames");
    mpDisplayList =
        context.mpCollection->AddGroup(L"ANTIC", 0)->AddSimpleChannel(context.mBaseTick, secondsPerTick, L"DL");
}

void QVAnticTraceChannels::OnFrame(uint64 start, uint64 end) {
    mpFrames->AddRawTickEvent(start, end, L"Frame", 0xFFFFFF);
}

void QVAnticTraceChannels::OnModeLines(uint64 start, uint64 end, uint8 mode) {
    const wchar_t label[2] = {(wchar_t)"0123456789ABCDEF"[mode & 15], 0};
    mpDisplayList->AddRawTickEvent(start, end, label, 0xA0FFC0);
}
