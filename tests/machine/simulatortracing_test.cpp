// The simulator's tracing calls against a recording trace factory: what StartTracing creates
// and hands out, in which order, what StopTracing takes back, and that nothing happens without
// a running trace or without a registered recorder.
#include "machine/simtesthelpers.h"

#include <core/device.h>
#include <core/devicemanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace simulatortracing_test {

using Log = std::vector<std::string>;

// A trace service that notes its destruction.
class Noted final : public IQVSimulatorService {
public:
    // Takes the log by reference, so the log must outlive the service; the name is taken by value
    // and moved in.
    Noted(Log& log, std::string name) : mLog(log), mName(std::move(name)) {}
    // The log entry made here is how the tests learn when the simulator releases a service, and in
    // which order.
    ~Noted() override { mLog.push_back("~" + mName); }

private:
    Log& mLog;
    std::string mName;
};

class FakeSession final : public IQVSimTraceSession {
public:
    FakeSession(Log& log, uint64 base, double spt) : mLog(log), mBase(base), mSecondsPerTick(spt) {}
    ~FakeSession() override { mLog.push_back("~session"); }
    // The address of a plain int stands for the context. It is good for telling sessions apart,
    // but nothing may be read through it, which is why every tracer in these tests is a fake.
    QVTraceContext& GetContext() override { return *(QVTraceContext*)&mContextStandIn; }
    QVTraceCollection* GetCollection() override { return (QVTraceCollection*)&mCollectionStandIn; }
    uint64 GetTraceSize() const override { return mSize; }

    Log& mLog;
    uint64 mBase;
    double mSecondsPerTick;
    // Tests set this directly to imitate a growing trace; the simulator reads it at each frame.
    uint64 mSize = 0;
    int mContextStandIn = 0;
    int mCollectionStandIn = 0;
};

class FakeCPUTracer final : public IQVSimCPUTracer {
public:
    explicit FakeCPUTracer(Log& log) : mLog(log) {}
    ~FakeCPUTracer() override { mLog.push_back("~cpu"); }
    // Logs the two options as digits. A missing CPU or timing provider adds " (null)", which makes
    // the comparison with the expected log fail.
    void Init(QVCPUEmulator* cpu, QVScheduler*, QVScheduler*, IQVCPUTimestampDecoderProvider* provider,
              QVTraceContext*, bool history, bool basic) override {
        mLog.push_back(std::string("cpu.init history=") + (history ? "1" : "0") + " basic=" + (basic ? "1" : "0") +
                       (cpu && provider ? "" : " (null)"));
    }
    // Logged apart from the destructor, so that the log can show the shutdown coming before the
    // destruction.
    void Shutdown() override { mLog.push_back("cpu.shutdown"); }

    Log& mLog;
};

class FakeVideoTap final : public IQVGTIAVideoTap {
public:
    void WriteFrame(const KQPixmap&, uint64, uint64, float) override { ++mFrames; }
    int mFrames = 0;
};

class FakeVideoTrace final : public IQVSimVideoTrace {
public:
    FakeVideoTrace(Log& log, FakeVideoTap& tap) : mLog(log), mTap(tap) {}
    ~FakeVideoTrace() override { mLog.push_back("~video"); }
    // The tap belongs to the factory, not to this object, so its frame count can still be read
    // after the trace has been stopped. The base time and tick length are ignored.
    IQVGTIAVideoTap* CreateTracer(uint64, double, uint32 divisor, uint32 height) override {
        mLog.push_back("video.tracer " + std::to_string(divisor) + " " + std::to_string(height));
        return &mTap;
    }
    void AddToCollection(QVTraceCollection&) override { mLog.push_back("video.group"); }

    Log& mLog;
    FakeVideoTap& mTap;
};

class FakePokeyOutput final : public IQVPokeyTraceOutput {
public:
    void AddIRQ(uint64, uint64) override { ++mSpans; }
    int mSpans = 0;
};

class RecordingTraceFactory final : public IQVSimulatorTraceFactory {
public:
    IQVSimTraceSession* CreateSession(uint64 base, double spt) override {
        mLog.push_back("session");
        // The simulator owns the session and deletes it on stopping; this is a plain pointer for
        // the test's use and is only good until then.
        mpSession = new FakeSession(mLog, base, spt);
        return mpSession;
    }
    IQVSimCPUTracer* CreateCPUTracer() override {
        mLog.push_back("cpu");
        return new FakeCPUTracer(mLog);
    }
    IQVSimVideoTrace* CreateVideoTrace(QVTraceContext& context) override {
        mLog.push_back(Check(context, "video"));
        return new FakeVideoTrace(mLog, mTap);
    }
    IQVSimulatorService* CreateTraceLogger(QVTraceContext& context) override { return Make(context, "logger"); }
    // The output is a member of the factory and outlives the returned service, so the span count
    // remains readable after the stop.
    IQVSimulatorService* CreatePokeyTracer(QVTraceContext& context, IQVPokeyTraceOutput** output) override {
        *output = &mPokey;
        return Make(context, "pokey");
    }
    IQVSimulatorService* CreateNativeTracer(QVTraceContext& context, const QVNativeTraceSettings&) override {
        return Make(context, "native");
    }
    IQVSimulatorService* TracePIA(QVTraceContext& context, QVPIAEmulator&) override { return Make(context, "pia"); }
    IQVSimulatorService* TraceAntic(QVTraceContext& context, QVAnticEmulator&, QVScheduler&) override {
        return Make(context, "antic");
    }
    IQVSimulatorService* TraceDiskEmulator(QVTraceContext& context, IQVDiskEmulator&, QVScheduler&) override {
        return Make(context, "disk");
    }
    IQVSimulatorService* TraceCassette(QVTraceContext& context, IQVCassette&, QVScheduler&) override {
        return Make(context, "cassette");
    }
    IQVSimulatorService* TraceSIOManager(QVTraceContext& context, IQVSIOManager&, QVScheduler&) override {
        return Make(context, "sio");
    }

    // The name, marked when the context is not the current session's.
    std::string Check(QVTraceContext& context, const char* name) {
        // Compares addresses, not contents. A service given another context is logged as "name
        // (wrong context)", and the exact log comparison then fails.
        return mpSession && &context == &mpSession->GetContext() ? name : std::string(name) + " (wrong context)";
    }
    // The creation is logged as the bare name and the later destruction as "~name", which pairs
    // the entries of the start and stop logs.
    IQVSimulatorService* Make(QVTraceContext& context, const char* name) {
        mLog.push_back(Check(context, name));
        return new Noted(mLog, name);
    }

    Log mLog;
    FakeSession* mpSession = nullptr;
    FakeVideoTap mTap;
    FakePokeyOutput mPokey;
};

class UIRenderer final : public QVNullUIRenderer {
public:
    void SetTracingSize(sint64 size) override { mSizes.push_back(size); }
    // Collects each size reported: 0 at the start, one value per frame, -1 at the stop.
    std::vector<sint64> mSizes;
};

class UIFactory final : public IQVSimulatorServiceFactory {
public:
    IQVUIRenderer* CreateUIRenderer() override {
        mpUI = new UIRenderer;
        // With this reference the recorded sizes stay readable however long the machine keeps its
        // own; TearDown gives it back.
        mpUI->AddRef();  // the test's own reference
        return mpUI;
    }
    UIRenderer* mpUI = nullptr;
};

const QVDeviceDefinition kTracedDeviceDef{"traced", nullptr, L"Traced", nullptr, 0};

class TracedDevice final : public QVDevice {
public:
    explicit TracedDevice(Log& log) : mLog(log) {}
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kTracedDeviceDef; }
    // A null context means that the trace is over, so it is logged as its own entry.
    void SetTraceContext(QVTraceContext* context) override { mLog.push_back(context ? "device" : "device off"); }
    Log& mLog;
};

struct SimulatorTracing : ::testing::Test {
    void SetUp() override {
        // The service factory is needed only while the machine is being built, and is unregistered
        // straight afterwards. The trace factory, in contrast, stays registered for the whole
        // test, because StartTracing looks for it.
        QVSetSimulatorServiceFactory(&mServices);
        mpMachine = std::make_unique<QVHeadlessMachine>(SimTestConfig(mKernel));
        QVSetSimulatorServiceFactory(nullptr);
        QVSetSimulatorTraceFactory(&mTrace);
        mpDevice = new TracedDevice(mTrace.mLog);
        // The fixture's own reference keeps the device alive until TearDown, after the machine has
        // gone.
        mpDevice->AddRef();
        mpMachine->Sim().GetDeviceManager()->AddDevice(mpDevice, false);
    }
    void TearDown() override {
        // The machine goes first: some tests leave a trace running, and ending it still writes to
        // the log and calls the device.
        mpMachine.reset();
        mpDevice->Release();
        mServices.mpUI->Release();
        QVSetSimulatorTraceFactory(nullptr);
    }

    // The log since the last call.
    Log Take() {
        Log log;
        // Swapping contents empties the factory's log but leaves the object where it is, so the
        // references held by live services stay valid.
        log.swap(mTrace.mLog);
        return log;
    }

    std::vector<uint8> mKernel = SimTestRom("vbicount");
    UIFactory mServices;
    RecordingTraceFactory mTrace;
    // Declared after the ROM and both factories, so it would be destroyed before them even without
    // TearDown.
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    TracedDevice* mpDevice = nullptr;
};

// POKEY's timer 1 asserts the interrupt for a while, then the interrupt is switched off: one span.
void PokeyInterruptSpan(QVHeadlessMachine& machine) {
    // The registers are written directly, not by the running program, so the test does not depend
    // on what the ROM does with POKEY.
    QVPokeyEmulator& pokey = machine.Sim().GetPokey();
    pokey.WriteByte(0x0F, 0x03);  // SKCTL: out of reset
    pokey.WriteByte(0x08, 0x00);  // AUDCTL: 64 kHz
    pokey.WriteByte(0x00, 0x00);  // AUDF1
    pokey.WriteByte(0x0E, 0x01);  // IRQEN: timer 1
    pokey.WriteByte(0x09, 0x00);  // STIMER
    // At 64 kHz with AUDF1 = 0 the timer has a period of 28 machine cycles, so 2000 cycles are
    // enough for it to raise the interrupt many times over.
    EXPECT_TRUE(machine.RunCycles(2000));
    // Clearing the enable bit releases the interrupt line, which ends the span and lets it be
    // reported with both its start and its end.
    pokey.WriteByte(0x0E, 0x00);
}

// The expected log of a start. The video trace object is made in either case; the flag decides
// whether a tracer is requested from it and added to the collection.
Log StartLog(bool video) {
    Log log{"session", "cpu", "cpu.init history=1 basic=0", "video"};
    if (video) {
        log.emplace_back("video.tracer 3 64");
        log.emplace_back("video.group");
    }
    log.insert(log.end(), {"logger", "pokey", "pia", "antic"});
    // The disk entry appears 15 times, once per drive.
    log.insert(log.end(), 15, "disk");
    log.insert(log.end(), {"cassette", "sio", "device"});
    return log;
}

// The expected log of a stop, which is not simply the start reversed: the POKEY tracer is released
// after the devices have been told, and the session goes last because the others were made on its
// context.
Log StopLog() {
    Log log{"~video", "cpu.shutdown", "~cpu", "~logger", "~pia", "~antic"};
    log.insert(log.end(), 15, "~disk");
    log.insert(log.end(), {"~cassette", "~sio", "device off", "~pokey", "~session"});
    return log;
}

TEST_F(SimulatorTracing, StartHandsTheTraceOutInOrderAndStopTakesItBack) {
    QVSimulator& sim = mpMachine->Sim();
    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    settings.mbTraceVideo = true;
    // A divisor of 3 and a height of 64 differ from each other, so swapped arguments would show in
    // "video.tracer 3 64".
    settings.mVideoFrameDivisor = 3;
    settings.mVideoFrameHeight = 64;
    sim.StartTracing(settings);
    EXPECT_EQ(Take(), StartLog(true));
    EXPECT_TRUE(sim.GetTracingEnabled());
    EXPECT_EQ(sim.GetTraceCollection(), mTrace.mpSession->GetCollection());
    EXPECT_EQ(mServices.mpUI->mSizes, std::vector<sint64>{0});
    // All bits set means that there is no limit, as the limit flag was left off.
    EXPECT_EQ(sim.GetTraceSizeLimit(), ~(uint64)0);

    // The trace starts now on the machine clock, one tick per machine cycle.
    EXPECT_EQ(mTrace.mpSession->mBase, sim.GetScheduler().GetTick64());
    EXPECT_DOUBLE_EQ(mTrace.mpSession->mSecondsPerTick, 2.0 / 3579545.0);

    // GTIA feeds the video tracer's tap while the trace runs, and only then.
    ASSERT_TRUE(mpMachine->RunFrames(3));
    const int frames = mTrace.mTap.mFrames;
    // The divisor of 3 is passed to the tracer and does not thin out what GTIA delivers: three
    // frames run and at least two must arrive, where one in three would give 1.
    EXPECT_GE(frames, 2);
    // POKEY 0 reports its interrupt to the POKEY tracer's output.
    PokeyInterruptSpan(*mpMachine);
    const int spans = mTrace.mPokey.mSpans;
    EXPECT_GE(spans, 1);

    sim.StopTracing();
    EXPECT_EQ(Take(), StopLog());
    EXPECT_FALSE(sim.GetTracingEnabled());
    EXPECT_EQ(sim.GetTraceCollection(), nullptr);
    // 0 at the start, the (empty) trace's size at every frame, -1 at the stop; nothing after.
    const std::vector<sint64> sizes = mServices.mpUI->mSizes;
    // The start, at least two frames and the stop make four entries or more. The session size was
    // left at 0, so all but the last entry are 0.
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 0), (long)sizes.size() - 1);
    EXPECT_EQ(sizes.back(), -1);
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(mServices.mpUI->mSizes, sizes);
    EXPECT_EQ(mTrace.mTap.mFrames, frames);
    // The same interrupt sequence as before, now without a trace: the count must not move, which
    // shows that POKEY no longer holds the output.
    PokeyInterruptSpan(*mpMachine);
    EXPECT_EQ(mTrace.mPokey.mSpans, spans);
}

TEST_F(SimulatorTracing, WithoutVideoTheChannelIsMadeButNotUsed) {
    QVSimulator& sim = mpMachine->Sim();
    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    settings.mbAutoLimitTraceMemory = true;
    sim.StartTracing(settings);
    EXPECT_EQ(Take(), StartLog(false));
    // The limit flag sets 1 << 32 = 4,294,967,296 bytes, or 4 GiB.
    EXPECT_EQ(sim.GetTraceSizeLimit(), (uint64)1 << 32);
    ASSERT_TRUE(mpMachine->RunFrames(2));
    // The trace is left running on purpose of the check above; TearDown ends it with the machine.
    EXPECT_EQ(mTrace.mTap.mFrames, 0);
}

TEST_F(SimulatorTracing, StopWithoutATraceChangesNothing) {
    QVSimulator& sim = mpMachine->Sim();
    sim.StopTracing();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(mServices.mpUI->mSizes.empty());
    EXPECT_FALSE(sim.GetTracingEnabled());
}

TEST_F(SimulatorTracing, ASecondStartStopsTheFirst) {
    QVSimulator& sim = mpMachine->Sim();
    QVTraceSettings settings;
    settings.mbTraceCPUHistory = true;
    sim.StartTracing(settings);
    // Discards the entries of the first start, so that the comparison begins with what the second
    // start does.
    Take();
    sim.StartTracing(settings);
    Log expected = StopLog();
    expected.erase(expected.begin());  // no video tracer was made
    expected.insert(expected.begin(), "~video");
    const Log start = StartLog(false);
    // The old trace has to be taken down completely before the new session is created, so the
    // expected log is a full stop followed by a full start.
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(mServices.mpUI->mSizes, (std::vector<sint64>{0, -1, 0}));  // no frame ran between
}

TEST_F(SimulatorTracing, NativeTraceStopsTheEmulationTrace) {
    QVSimulator& sim = mpMachine->Sim();
    sim.StartTracing(QVTraceSettings{true, false, false, 1, 128, true});
    Take();
    sim.StartNativeTracing(QVNativeTraceSettings{});
    const Log log = Take();
    // The stop of the first trace fills the front of the log. Checking the length first keeps the
    // index from the end valid.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], "session");
    EXPECT_EQ(log.back(), "native");
    // The limit of the trace before stays without the flag.
    EXPECT_EQ(sim.GetTraceSizeLimit(), (uint64)1 << 32);
    // Native traces count in nanoseconds, not in machine cycles.
    EXPECT_NEAR(mTrace.mpSession->mSecondsPerTick, 1e-9, 1e-12);

    sim.StopTracing();
    // Devices are told of the end here too, although the native start logged nothing for them.
    EXPECT_EQ(Take(), (Log{"device off", "~native", "~session"}));
}

class EventLog final : public IQVSimulatorCallback {
public:
    void OnSimulatorEvent(QVSimulatorEvent event) override { mEvents.push_back((uint32)event); }
    std::vector<uint32> mEvents;
};

TEST_F(SimulatorTracing, EachFrameReportsTheSizeAndTheLimitStopsTheTrace) {
    QVSimulator& sim = mpMachine->Sim();
    EventLog events;
    // The callback is a local object, so it is removed again further down, before the test ends.
    sim.GetEventManager()->AddCallback(&events);
    QVTraceSettings settings;
    settings.mbAutoLimitTraceMemory = true;
    sim.StartTracing(settings);
    // Set after the start, which is why the first reported size is still 0.
    mTrace.mpSession->mSize = 1000;
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_TRUE(sim.GetTracingEnabled());
    EXPECT_EQ(mServices.mpUI->mSizes, (std::vector<sint64>{0, 1000, 1000}));

    // One byte below the limit the trace goes on; at exactly 1 << 32 it stops. The comparison is
    // therefore "at or above", not "above".
    mTrace.mpSession->mSize = ((uint64)1 << 32) - 1;
    ASSERT_TRUE(mpMachine->RunFrames(1));
    EXPECT_TRUE(sim.GetTracingEnabled());
    mTrace.mpSession->mSize = (uint64)1 << 32;
    // Two frames run but only the first one reports a size: it reaches the limit and stops the
    // trace, so -1 follows at once and the second frame adds nothing.
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_FALSE(sim.GetTracingEnabled());
    EXPECT_EQ(mServices.mpUI->mSizes,
              (std::vector<sint64>{0, 1000, 1000, ((sint64)1 << 32) - 1, (sint64)1 << 32, -1}));
    // The event is sent once for the stop, not again for the frame that runs after it.
    EXPECT_EQ(std::count(events.mEvents.begin(), events.mEvents.end(), (uint32)kQVSimEvent_TracingLimitReached), 1);
    sim.GetEventManager()->RemoveCallback(&events);

    // Without the limit flag no size stops a trace.
    sim.StartTracing(QVTraceSettings{});
    // 1 << 40 is 256 times the limit used before. The flag is off in this trace, and the limit
    // left from the previous one must not apply.
    mTrace.mpSession->mSize = (uint64)1 << 40;
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_TRUE(sim.GetTracingEnabled());
}

TEST_F(SimulatorTracing, WithoutARecorderNothingStarts) {
    // Undoes the registration made in SetUp; TearDown clears it once more, which changes nothing.
    QVSetSimulatorTraceFactory(nullptr);
    QVSimulator& sim = mpMachine->Sim();
    sim.StartTracing(QVTraceSettings{});
    EXPECT_FALSE(sim.GetTracingEnabled());
    EXPECT_EQ(sim.GetTraceCollection(), nullptr);
    sim.StopTracing();
    EXPECT_TRUE(mServices.mpUI->mSizes.empty());
    // Frames must still run normally after a start that was refused.
    ASSERT_TRUE(mpMachine->RunFrames(2));
}

}  // namespace simulatortracing_test
