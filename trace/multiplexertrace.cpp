/*
 * Records a multiplexer's data bytes and handshake lines as spans on four channels. Open starts a
 * span without an end and Close ends it, while mbOpen remembers for each channel whether one is
 * running. QVInstallMultiplexerTrace registers the factory function that creates these objects.
 */
#include <trace/multiplexertrace.h>

#include <trace/tracecollection.h>

namespace multiplexertrace {

void FormatByte(KQStringW& label, const void* args) { label.sprintf(L"%02X", *(const uint8*)args); }

constexpr uint32 kDataOutColour = 0xFF9050;
constexpr uint32 kColour = 0xA0FFC0;

IQVMultiplexerTraceOutput* Create(QVTraceContext& context) { return new QVMultiplexerTraceChannels(context); }

}  // namespace multiplexertrace

QVMultiplexerTraceChannels::QVMultiplexerTraceChannels(const QVTraceContext& context) {
    QVTraceGroup* group = context.mpCollection->AddGroup(L"Multiplexer", kQVTraceGroupType_Normal);
    mpData[0] = group->AddFormattedChannel(context.mBaseTick, context.mSecondsPerTick, L"Data Out");
    mpData[1] = group->AddFormattedChannel(context.mBaseTick, context.mSecondsPerTick, L"Data In");
    mpLines[0] = group->AddSimpleChannel(context.mBaseTick, context.mSecondsPerTick, L"REQ");
    mpLines[1] = group->AddSimpleChannel(context.mBaseTick, context.mSecondsPerTick, L"ACK");
}

// Channel numbers serve as array indices, so the two data channels must be 0 and 1, and ACK must
// directly follow REQ.
IQVTraceChannel* QVMultiplexerTraceChannels::GetChannel(Channel channel) const {
    if (channel <= kChannelDataIn)
        return mpData[channel].get();
    return mpLines[channel - kChannelREQ].get();
}

void QVMultiplexerTraceChannels::Open(Channel channel, uint64 tick, uint8 value) {
    // A span still running on this channel ends where the new one begins, so a change of byte
    // needs no separate Close.
    Close(channel, tick);
    mbOpen[channel] = true;
    // Only the data channels use the value; REQ and ACK show fixed labels.
    if (channel <= kChannelDataIn) {
        const uint32 colour = channel == kChannelDataOut ? multiplexertrace::kDataOutColour : multiplexertrace::kColour;
        *(uint8*)mpData[channel]->AddOpenRawFormattedTickEvent(tick, colour, 1, 1, multiplexertrace::FormatByte) =
            value;
    } else {
        mpLines[channel - kChannelREQ]->AddOpenRawTickEvent(tick, channel == kChannelREQ ? L"REQ" : L"ACK",
                                                            multiplexertrace::kColour);
    }
}

void QVMultiplexerTraceChannels::Close(Channel channel, uint64 tick) {
    // Closing an idle channel does nothing, so the truncation below is applied only to an event
    // that Open left running.
    if (!mbOpen[channel])
        return;
    mbOpen[channel] = false;
    if (channel <= kChannelDataIn)
        mpData[channel]->TruncateLastEvent(tick);
    else
        mpLines[channel - kChannelREQ]->TruncateLastEvent(tick);
}

void QVInstallMultiplexerTrace() { QVSetMultiplexerTraceFactory(&multiplexertrace::Create); }
