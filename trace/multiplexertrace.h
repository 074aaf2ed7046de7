// A multiplexer cartridge's rows in a trace: the group "Multiplexer" with "Data Out" (the
// computer's byte while it drives port A) and "Data In" (the cartridge's byte), each labelled
// in hex, and "REQ" and "ACK" while the line is active.
#pragma once

#include <network/multiplexer.h>
#include <trace/tracechannel.h>

struct QVTraceContext;

class QVMultiplexerTraceChannels final : public IQVMultiplexerTraceOutput {
public:
    explicit QVMultiplexerTraceChannels(const QVTraceContext& context);

    void Open(Channel channel, uint64 tick, uint8 value) override;
    void Close(Channel channel, uint64 tick) override;

    IQVTraceChannel* GetChannel(Channel channel) const;

private:
    kqrefptr<QVTraceChannelFormatted> mpData[2];
    kqrefptr<QVTraceChannelSimple> mpLines[2];
    bool mbOpen[4] = {};
};

// Lets every multiplexer device trace into the recorder's collections.
void QVInstallMultiplexerTrace();
