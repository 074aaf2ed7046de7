// A VBXE board's rows in a recording: the group "VBXE" with the overlay spans of its display
// list in the simple channel "Overlay" and its blits in the formatted channel "Blitter".
#pragma once

#include <base/refcount.h>
#include <machine/simservices.h>
#include <trace/tracechannel.h>

struct QVTraceContext;

class QVVBXETraceChannels final : public IQVVBXETraceRows {
public:
    explicit QVVBXETraceChannels(const QVTraceContext& context);

    void AddOverlayEvent(uint64 startTick, uint64 endTick, const wchar_t* label, uint32 colour) override;
    void AddBlitEvent(uint64 startTick, uint64 endTick, uint32 width, uint32 height, uint32 colour) override;

    QVTraceChannelSimple* GetOverlayChannel() const { return mpOverlay.get(); }
    QVTraceChannelFormatted* GetBlitterChannel() const { return mpBlitter.get(); }

private:
    kqrefptr<QVTraceChannelSimple> mpOverlay;
    kqrefptr<QVTraceChannelFormatted> mpBlitter;
};
