// A trace of the host program itself: while the tracer exists it is the global profiler
// (g_pQVProfiler), and the regions and frame batches the program reports become events of a
// "Frames" group and a "CPU main thread" group, timed in host precise ticks (nanoseconds).
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/profilerhooks.h>
#include <trace/tracechannel.h>

#include <cstdint>

struct QVTraceContext;
struct QVNativeTraceSettings;

// The name of a host window message, or null when it has none. The front end registers its
// own; without one every message is shown by number.
using QVTraceMessageNamer = const char* (*)(uint32 message);
void QVSetTraceMessageNamer(QVTraceMessageNamer namer);

class QVNativeTracer final : public kqrefcounted<IKQRefCount>, public IQVProfiler {
public:
    // Adds the groups and channels and becomes g_pQVProfiler.
    explicit QVNativeTracer(QVTraceContext& context);
    // Clears g_pQVProfiler.
    ~QVNativeTracer() override;

    QVNativeTracer(const QVNativeTracer&) = delete;
    QVNativeTracer& operator=(const QVNativeTracer&) = delete;

    void OnEvent(QVProfileEvent event) override;
    void OnEventWithArg(QVProfileEvent event, uintptr_t arg) override;
    void BeginRegion(QVProfileRegion region) override;
    void BeginRegionWithArg(QVProfileRegion region, uintptr_t arg) override;
    void EndRegion(QVProfileRegion region) override;

private:
    kqrefptr<QVTraceChannelSimple> mpFrames;
    kqrefptr<QVTraceChannelStringTable> mpSim;
    kqrefptr<QVTraceChannelStringTable> mpNativeMessages;
    kqrefptr<QVTraceChannelFormatted> mpWindowMessages;
    kqrefptr<QVTraceChannelFormatted> mpDisplayPost;
    kqrefptr<QVTraceChannelFormatted> mpDisplayPresent;

    uint32 mCurrentRegion = 0;  // 2 or 3 while one is open
    uint64 mRegionStart = 0;
    uint32 mWindowMessage = 0;
    uint64 mWindowMessageStart = 0;
    uint32 mPostArg = 0;
    uint64 mPostStart = 0;
    uint32 mPresentArg = 0;
    uint64 mPresentStart = 0;
};

// With one reference. The settings are not consulted.
QVNativeTracer* QVCreateNativeTracer(QVTraceContext& context, const QVNativeTraceSettings& settings);
