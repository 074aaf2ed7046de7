#include <trace/antictrace.h>

#include <core/scheduler.h>
#include <trace/tracecollection.h>

namespace antictrace {

// The labels of the mode lines' channel: a channel keeps the pointer, so the texts are constant.
constexpr const wchar_t* kModeLabels[16] = {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7",
                                            L"8", L"9", L"A", L"B", L"C", L"D", L"E", L"F"};

}  // namespace antictrace

QVAnticTraceChannels::QVAnticTraceChannels(const QVTraceContext& context, const QVScheduler& fastScheduler) {
    // The scheduler counts numerator / denominator ticks per second.
    const double secondsPerTick =
        (double)fastScheduler.GetRateDenominator() / (double)fastScheduler.GetRateNumerator();
    mpFrames = context.mpCollection->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(context.mBaseTick, secondsPerTick,
                                                                              L"Frames");
    mpDisplayList =
        context.mpCollection->AddGroup(L"ANTIC", kQVTraceGroupType_Normal)->AddSimpleChannel(context.mBaseTick, secondsPerTick, L"DL");
}

void QVAnticTraceChannels::OnFrame(uint64 start, uint64 end) {
    mpFrames->AddRawTickEvent(start, end, L"Frame", 0xFFFFFF);
}

void QVAnticTraceChannels::OnModeLines(uint64 start, uint64 end, uint8 mode) {
    mpDisplayList->AddRawTickEvent(start, end, antictrace::kModeLabels[mode & 15], 0xA0FFC0);
}
