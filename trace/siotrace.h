// The serial bus's rows in a trace: the group "SIO Bus" with the channel "Command" (the command
// line's assertions) and the channels "Send" and "Receive" (each byte, labelled in hex), on the
// machine-cycle clock.
#pragma once

#include <base/refcount.h>
#include <sio/siomanager.h>
#include <trace/tracechannel.h>

class QVScheduler;
struct QVTraceContext;

class QVSIOTraceChannels final : public IQVSIOTraceOutput {
public:
    QVSIOTraceChannels(const QVTraceContext& context, const QVScheduler& fastScheduler);

    void AddCommand(uint64 start, uint64 end) override;
    void AddSend(uint64 start, uint64 end, uint8 value) override;
    void AddReceive(uint64 start, uint64 end, uint8 value) override;

    QVTraceChannelSimple* GetCommandChannel() const { return mpCommand.get(); }
    QVTraceChannelFormatted* GetSendChannel() const { return mpSend.get(); }
    QVTraceChannelFormatted* GetReceiveChannel() const { return mpReceive.get(); }

private:
    kqrefptr<QVTraceChannelSimple> mpCommand;
    kqrefptr<QVTraceChannelFormatted> mpSend;
    kqrefptr<QVTraceChannelFormatted> mpReceive;
};
