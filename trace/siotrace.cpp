#include <trace/siotrace.h>

#include <core/scheduler.h>
#include <trace/tracecollection.h>

namespace siotrace {

void FormatByte(KQStringW& label, const void* args) { label.sprintf(L"%02X", *(const uint8*)args); }

// Each byte cuts the row's previous one at its start.
void AddByte(QVTraceChannelFormatted& channel, uint64 start, uint64 end, uint8 value, uint32 color) {
    channel.TruncateLastEvent(start);
    *(uint8*)channel.AddRawFormattedTickEvent(start, end, color, 1, 1, FormatByte) = value;
}

}  // namespace siotrace

QVSIOTraceChannels::QVSIOTraceChannels(const QVTraceContext& context, const QVScheduler& fastScheduler) {
    // The scheduler counts numerator / denominator ticks per second.
    const double secondsPerTick =
        (double)fastScheduler.GetRateDenominator() / (double)fastScheduler.GetRateNumerator();
    QVTraceGroup* group = context.mpCollection->AddGroup(L"SIO Bus", kQVTraceGroupType_Normal);
    mpCommand = group->AddSimpleChannel(context.mBaseTick, secondsPerTick, L"Command");
    mpSend = group->AddFormattedChannel(context.mBaseTick, secondsPerTick, L"Send");
    mpReceive = group->AddFormattedChannel(context.mBaseTick, secondsPerTick, L"Receive");
}

void QVSIOTraceChannels::AddCommand(uint64 start, uint64 end) { mpCommand->AddRawTickEvent(start, end, L"", 0xC02020); }

void QVSIOTraceChannels::AddSend(uint64 start, uint64 end, uint8 value) {
    siotrace::AddByte(*mpSend, start, end, value, 0xFF9050);
}

void QVSIOTraceChannels::AddReceive(uint64 start, uint64 end, uint8 value) {
    siotrace::AddByte(*mpReceive, start, end, value, 0xA0FFC0);
}
