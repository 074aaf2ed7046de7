// Starting and stopping a trace: the recorder's pieces come from the trace factory that the
// layer above registers; the simulator creates them in a fixed order, hands the trace to every
// traced component and takes it away again in the same order.
#include <base/timer.h>
#include <core/devicemanager.h>
#include <machine/simulatorprivate.h>

namespace {

// The size at which a trace with the automatic limit stops: 4 GiB.
constexpr uint64 kSimTraceAutoLimit = (uint64)1 << 32;

}  // namespace

void QVSimulator::StartTracing(const QVTraceSettings& settings) {
    PrivateData& p = *mpPrivate;
    PrivateData::TraceState& t = p.mTrace;
    IQVSimulatorTraceFactory& factory = QVGetSimulatorTraceFactory();

    // 1.
    StopTracing();
    // The session's time base: the scheduler's current tick and the length of one cycle in
    // seconds. The video tracer gets the same pair, so its times line up with the session.
    const uint64 baseTick = mScheduler.GetTick64();
    const double secondsPerTick = (double)p.mCycleTimeNumerator / (double)p.mCycleTimeDenominator;
    t.mpSession.reset(factory.CreateSession(baseTick, secondsPerTick));
    // StopTracing has already run, so a factory that gives no session leaves tracing off with
    // nothing attached.
    if (!t.mpSession)
        return;
    QVTraceContext& context = t.mpSession->GetContext();

    // 2.
    t.mpCPUTracer.reset(factory.CreateCPUTracer());
    if (t.mpCPUTracer)
        t.mpCPUTracer->Init(&mCPU, &mScheduler, &mSlowScheduler, &p, &context, settings.mbTraceCPUHistory,
                            settings.mbTraceBasic);

    // 3-4.
    t.mpVideoTrace.reset(factory.CreateVideoTrace(context));
    // The video trace object is created even when video is not wanted, but only with the setting
    // on is it tapped into GTIA and added to the collection.
    if (settings.mbTraceVideo && t.mpVideoTrace) {
        t.mpVideoTap = t.mpVideoTrace->CreateTracer(baseTick, secondsPerTick, settings.mVideoFrameDivisor,
                                                    settings.mVideoFrameHeight);
        if (t.mpVideoTap)
            mGTIA.AddVideoTap(t.mpVideoTap);
        t.mpVideoTrace->AddToCollection(*t.mpSession->GetCollection());
    }

    // 5.
    t.mpTraceLogger.reset(factory.CreateTraceLogger(context));

    // 6.
    t.mSizeLimit = settings.mbAutoLimitTraceMemory ? kSimTraceAutoLimit : ~(uint64)0;
    p.mpUIRenderer->SetTracingSize(0);

    // 7.
    IQVPokeyTraceOutput* pokeyOutput = nullptr;
    // The output starts as null, so if the factory sets none, POKEY is simply given no trace
    // output.
    t.mpPokeyTracer.reset(factory.CreatePokeyTracer(context, &pokeyOutput));
    mPokey.SetTraceOutput(pokeyOutput);

    // 8.
    auto attach = [&t](IQVSimulatorService* component) {
        // A factory may answer null for a component it does not trace; such entries are not kept.
        if (component)
            t.mComponents.emplace_back(component);
    };
    attach(factory.TracePIA(context, mPIA));
    attach(factory.TraceAntic(context, mAntic, mScheduler));
    for (auto& disk : p.mpDiskEmulators) {
        if (disk)
            attach(factory.TraceDiskEmulator(context, *disk, mScheduler));
    }
    if (p.mpCassette)
        attach(factory.TraceCassette(context, *p.mpCassette, mScheduler));
    if (p.mpSIOManager)
        attach(factory.TraceSIOManager(context, *p.mpSIOManager, mScheduler));
    for (IQVDevice* device : mpDeviceManager->GetDevices(false, false, false))
        device->SetTraceContext(&context);
}

// Traces the host rather than the emulated machine: the time base is the host's precise tick, so
// at 10,000,000 ticks a second one tick lasts 0.0000001 s. No chip or device is attached, yet
// StopTracing ends this kind of trace too, since its steps cope with pieces that were never made.
void QVSimulator::StartNativeTracing(const QVNativeTraceSettings& settings) {
    PrivateData::TraceState& t = mpPrivate->mTrace;
    IQVSimulatorTraceFactory& factory = QVGetSimulatorTraceFactory();

    StopTracing();
    t.mpSession.reset(factory.CreateSession(KQGetPreciseTick(), 1.0 / KQGetPreciseTicksPerSecond()));
    if (!t.mpSession)
        return;
    // Without the flag the limit of the previous trace stays.
    if (settings.mbAutoLimitTraceMemory)
        t.mSizeLimit = kSimTraceAutoLimit;
    t.mpNativeTracer.reset(factory.CreateNativeTracer(t.mpSession->GetContext(), settings));
}

void QVSimulator::StopTracing() {
    if (!mpPrivate)
        return;
    PrivateData& p = *mpPrivate;
    PrivateData::TraceState& t = p.mTrace;
    // The session is created before anything is attached, so without one there is nothing to undo.
    // This also makes repeated calls harmless.
    if (!t.mpSession)
        return;

    p.mpUIRenderer->SetTracingSize(-1);
    if (t.mpVideoTap) {
        // The tap came from the video trace, so GTIA must let go of it before the trace is
        // destroyed below.
        mGTIA.RemoveVideoTap(t.mpVideoTap);
        t.mpVideoTap = nullptr;
    }
    t.mpVideoTrace.reset();
    if (t.mpCPUTracer) {
        t.mpCPUTracer->Shutdown();
        t.mpCPUTracer.reset();
    }
    t.mpTraceLogger.reset();

    // The components in the order they were given the trace, then the devices.
    for (auto& component : t.mComponents)
        component.reset();
    // The loop has already released the components in order; this only removes the null entries.
    t.mComponents.clear();
    for (IQVDevice* device : mpDeviceManager->GetDevices(false, false, false))
        device->SetTraceContext(nullptr);

    // POKEY has to drop its output before the tracer that supplied it goes away.
    mPokey.SetTraceOutput(nullptr);
    t.mpPokeyTracer.reset();
    t.mpNativeTracer.reset();
    // Last, because the context handed to the tracers and devices belongs to the session; it must
    // outlive all of them. Its absence is also what marks tracing as off.
    t.mpSession.reset();
}

bool QVSimulator::GetTracingEnabled() const { return mpPrivate && mpPrivate->mTrace.mpSession != nullptr; }

QVTraceCollection* QVSimulator::GetTraceCollection() const {
    return GetTracingEnabled() ? mpPrivate->mTrace.mpSession->GetCollection() : nullptr;
}

// The limit outlives the trace, since StopTracing does not reset it; all ones means no limit.
uint64 QVSimulator::GetTraceSizeLimit() const { return mpPrivate ? mpPrivate->mTrace.mSizeLimit : ~(uint64)0; }
