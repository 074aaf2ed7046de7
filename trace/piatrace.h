// The PIA's rows in a trace: the group "PIA" with the channels "CRA", "CRB" and "Input A", each
// holding the register's (or port A input's) value span by span, labelled in hex.
#pragma once

#include <base/refcount.h>
#include <machine/pia.h>
#include <trace/tracechannel.h>

struct QVTraceContext;

class QVPIATraceChannels final : public IQVPIATraceOutput {
public:
    explicit QVPIATraceChannels(const QVTraceContext& context);

    void OnValueChanged(Channel channel, uint64 tick, uint8 value) override;
    void OnTraceEnd(uint64 tick) override;

    QVTraceChannelFormatted* GetChannel(Channel channel) const { return mpChannels[channel].get(); }

private:
    kqrefptr<QVTraceChannelFormatted> mpChannels[3];
};
