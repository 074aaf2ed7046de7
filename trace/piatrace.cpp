/*
 * Turns PIA value changes into back-to-back events: a change ends the channel's last event and
 * opens one holding the new byte, which FormatByte prints as hex, and the end of the trace closes
 * the last ones.
 */
#include <trace/piatrace.h>

#include <trace/tracecollection.h>

namespace piatrace {

void FormatByte(KQStringW& label, const void* args) { label.sprintf(L"%02X", *(const uint8*)args); }

}  // namespace piatrace

QVPIATraceChannels::QVPIATraceChannels(const QVTraceContext& context) {
    QVTraceGroup* group = context.mpCollection->AddGroup(L"PIA", kQVTraceGroupType_Normal);
    const wchar_t* const names[3] = {L"CRA", L"CRB", L"Input A"};
    for (int i = 0; i < 3; ++i)
        mpChannels[i] = group->AddFormattedChannel(context.mBaseTick, context.mSecondsPerTick, names[i]);
}

void QVPIATraceChannels::OnValueChanged(Channel channel, uint64 tick, uint8 value) {
    QVTraceChannelFormatted& c = *mpChannels[channel];
    // Has to run before the new event is added, or that one would be the last and be cut instead.
    c.TruncateLastEvent(tick);
    *(uint8*)c.AddOpenRawFormattedTickEvent(tick, 0xA0FFC0, 1, 1, piatrace::FormatByte) = value;
}

void QVPIATraceChannels::OnTraceEnd(uint64 tick) {
    for (auto& channel : mpChannels)
        channel->TruncateLastEvent(tick);
}
