// POKEY's row in a trace: the group "POKEY" with the channel "IRQ", one closed event per span
// during which POKEY asserted its interrupt. Owned by the simulator while the trace runs.
#pragma once

#include <base/refcount.h>
#include <chips/audio/pokeyinterfaces.h>
#include <trace/tracechannel.h>

struct QVTraceContext;

class QVPokeyTracer final : public IQVPokeyTraceOutput {
public:
    explicit QVPokeyTracer(QVTraceContext& context);

    void AddIRQ(uint64 startTick, uint64 endTick) override;

    QVTraceChannelSimple* GetChannel() const { return mpChannel; }

private:
    QVTraceChannelSimple* mpChannel;  // held by its group
};
