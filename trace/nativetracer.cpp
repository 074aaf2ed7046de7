/*
 * Records what the host program does as trace rows. While a tracer is installed in g_pQVProfiler,
 * beginning a region only notes the time and argument, and ending it turns them into a closed
 * event; frames arrive instead as finished batches through OnEventWithArg. The context's base tick
 * and seconds per tick must describe the KQGetPreciseTick clock, because region times are stored
 * as read.
 */
#include <trace/nativetracer.h>

#include <base/text.h>
#include <base/timer.h>
#include <trace/tracecollection.h>

namespace nativetracer {

// EndRegion copies this pointer into each window message event, so a namer set later affects only
// events recorded after it.
QVTraceMessageNamer g_messageNamer = nullptr;

struct WindowMessageArgs {
    QVTraceMessageNamer mNamer;
    uint32 mMessage;
};

// The name is looked up when the event is shown.
void FormatWindowMessage(KQStringW& label, const void* args) {
    const auto& a = *(const WindowMessageArgs*)args;
    // Without a namer, or when it returns null, the label is the number in hex: 275 gives "0x113".
    const char* name = a.mNamer ? a.mNamer(a.mMessage) : nullptr;
    if (name)
        label = KQTextU8ToW(name, -1);
    else
        label.sprintf(L"0x%X", a.mMessage);
}

void FormatPost(KQStringW& label, const void* args) { label.sprintf(L"Post %u", *(const uint32*)args); }
void FormatPresent(KQStringW& label, const void* args) { label.sprintf(L"Present %u", *(const uint32*)args); }

void AddNumberedEvent(QVTraceChannelFormatted& channel, uint64 start, uint64 end, uint32 number,
                      QVTraceChannelFormatted::Formatter formatter) {
    *(uint32*)channel.AddRawFormattedTickEvent(start, end, 0x0040FF, sizeof(uint32), alignof(uint32), formatter) =
        number;
}

}  // namespace nativetracer

void QVSetTraceMessageNamer(QVTraceMessageNamer namer) { nativetracer::g_messageNamer = namer; }

QVNativeTracer::QVNativeTracer(QVTraceContext& context) {
    const uint64 base = context.mBaseTick;
    const double spt = context.mSecondsPerTick;
    QVTraceCollection& collection = *context.mpCollection;

    mpFrames = collection.AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(base, spt, L"Frames");

    QVTraceGroup* thread = collection.AddGroup(L"CPU main thread", kQVTraceGroupType_Normal);
    // This table and the next hold a single string each, which EndRegion refers to as 0.
    mpSim = new QVTraceChannelStringTable(base, spt, L"Sim");
    mpSim->AddString(L"Sim");
    thread->AddChannel(mpSim);
    mpNativeMessages = new QVTraceChannelStringTable(base, spt, L"Native Msg");
    mpNativeMessages->AddString(L"Msg");
    thread->AddChannel(mpNativeMessages);
    mpWindowMessages = thread->AddFormattedChannel(base, spt, L"Window Msg");
    mpDisplayPost = thread->AddFormattedChannel(base, spt, L"Display Post");
    mpDisplayPresent = thread->AddFormattedChannel(base, spt, L"Display Present");

    // Comes last because profiler calls use the channels, which must exist by then.
    g_pQVProfiler = this;
}

QVNativeTracer::~QVNativeTracer() {
    // Another tracer may have been installed since; its pointer must stay.
    if (g_pQVProfiler == this)
        g_pQVProfiler = nullptr;
}

void QVNativeTracer::OnEvent(QVProfileEvent) {}

void QVNativeTracer::OnEventWithArg(QVProfileEvent event, uintptr_t arg) {
    if (event != kQVProfileEvent_Frames)
        return;
    // For this event the argument is the address of a frame record, read only during the call.
    const auto& record = *(const QVProfileFrameRecord*)arg;
    const uint64 n = record.mEndFrame - record.mFirstFrame;
    // The count is unsigned, so an end before the first frame would wrap to a huge number; the
    // second test rejects it.
    if (!n || record.mEndFrame < record.mFirstFrame)
        return;
    const uint64 span = record.mEndTick - record.mStartTick;
    // Splits the span evenly with rounding: 10 ticks over 3 frames give 0-3, 3-7 and 7-10. Each
    // end uses the same formula as the next start, so neighbours meet without gaps and the last
    // frame ends at mEndTick.
    for (uint64 k = 0; k < n; ++k) {
        const uint64 start = record.mStartTick + (k * span + n / 2) / n;
        const uint64 end = record.mStartTick + ((k + 1) * span + n / 2) / n;
        mpFrames->AddRawTickEvent(start, end, L"Frame", 0x808080);
    }
}

void QVNativeTracer::BeginRegion(QVProfileRegion region) { BeginRegionWithArg(region, 0); }

void QVNativeTracer::BeginRegionWithArg(QVProfileRegion region, uintptr_t arg) {
    const uint64 now = KQGetPreciseTick();
    switch (region) {
        case kQVProfileRegion_Simulation:
        case kQVProfileRegion_NativeMessage:
            // Simulation and native messages share one slot, so beginning one drops the other if
            // it is still running. The other regions keep their own start times and may nest
            // inside.
            mCurrentRegion = region;
            mRegionStart = now;
            break;
        case kQVProfileRegion_WindowMessage:
            mWindowMessage = (uint32)arg;
            mWindowMessageStart = now;
            break;
        case kQVProfileRegion_DisplayPost:
            mPostArg = (uint32)arg;
            mPostStart = now;
            break;
        case kQVProfileRegion_DisplayPresent:
            mPresentArg = (uint32)arg;
            mPresentStart = now;
            break;
        default:
            break;
    }
}

void QVNativeTracer::EndRegion(QVProfileRegion region) {
    const uint64 now = KQGetPreciseTick();
    switch (region) {
        case kQVProfileRegion_Simulation:
        case kQVProfileRegion_NativeMessage:
            // An end whose region was displaced by the other one adds nothing.
            if (mCurrentRegion != (uint32)region)
                break;
            if (region == kQVProfileRegion_Simulation)
                mpSim->AddStringEvent(mRegionStart, now, 0, 0xAAFF66);
            else
                mpNativeMessages->AddStringEvent(mRegionStart, now, 0, 0xE02000);
            mCurrentRegion = 0;
            break;
        case kQVProfileRegion_WindowMessage:
            // Message 0 gets no event, which includes a region begun through BeginRegion, since
            // that passes 0.
            if (mWindowMessage) {
                auto* args = (nativetracer::WindowMessageArgs*)mpWindowMessages->AddRawFormattedTickEvent(
                    mWindowMessageStart, now, 0xE02000, sizeof(nativetracer::WindowMessageArgs),
                    alignof(nativetracer::WindowMessageArgs), nativetracer::FormatWindowMessage);
                *args = nativetracer::WindowMessageArgs{nativetracer::g_messageNamer, mWindowMessage};
            }
            break;
        case kQVProfileRegion_DisplayPost:
            nativetracer::AddNumberedEvent(*mpDisplayPost, mPostStart, now, mPostArg, nativetracer::FormatPost);
            break;
        case kQVProfileRegion_DisplayPresent:
            nativetracer::AddNumberedEvent(*mpDisplayPresent, mPresentStart, now, mPresentArg,
                                           nativetracer::FormatPresent);
            break;
        default:
            break;
    }
}

QVNativeTracer* QVCreateNativeTracer(QVTraceContext& context, const QVNativeTraceSettings&) {
    QVNativeTracer* tracer = new QVNativeTracer(context);
    // This reference is for the caller, who must release it.
    tracer->AddRef();
    return tracer;
}
