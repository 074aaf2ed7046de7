#include <trace/vbxetrace.h>

#include <trace/tracecollection.h>

QVVBXETraceChannels::QVVBXETraceChannels(const QVTraceContext& context) {
    QVTraceGroup* group = context.mpCollection->AddGroup(L"VBXE", kQVTraceGroupType_Normal);
    mpOverlay = group->AddSimpleChannel(context.mBaseTick, context.mSecondsPerTick, L"Overlay");
    mpBlitter = group->AddFormattedChannel(context.mBaseTick, context.mSecondsPerTick, L"Blitter");
}

void QVVBXETraceChannels::AddOverlayEvent(uint64 startTick, uint64 endTick, const wchar_t* label, uint32 colour) {
    mpOverlay->AddRawTickEvent(startTick, endTick, label, colour);
}

void QVVBXETraceChannels::AddBlitEvent(uint64 startTick, uint64 endTick, uint32 width, uint32 height,
                                       uint32 colour) {
    mpBlitter->AddTickEventF(startTick, endTick, colour, L"%ux%u", width, height);
}
