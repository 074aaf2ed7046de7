/*
 * Builds the recorder's objects and hands them to the simulator behind its service interfaces. A
 * session owns the collection and the context that the other creation functions are given; the
 * wrappers own one tracer or one set of rows and let go of it when they are deleted. Where a
 * component calls into rows through a raw pointer, it gets the pointer when the service is made
 * and has it cleared when the service goes, so the service must go before the component. The
 * installer sets the hooks and registers the factory object.
 */
#include <trace/tracefactory.h>

#include <sio/cassette/cassette.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <trace/antictrace.h>
#include <trace/cputracer.h>
#include <trace/diskdrivetrace.h>
#include <trace/multiplexertrace.h>
#include <trace/piatrace.h>
#include <trace/pokeytrace.h>
#include <trace/siotrace.h>
#include <trace/tapetrace.h>
#include <trace/tracecollection.h>
#include <trace/vbxetrace.h>
#include <trace/videotrace.h>

#include <memory>

namespace tracefactory {

// Takes over the one reference a creation function returns.
template<class T>
kqrefptr<T> Adopt(T* object) {
    // The smart pointer adds its own reference, so the creator's must be released here; otherwise
    // the count would never reach zero.
    kqrefptr<T> ref(object);
    object->Release();
    return ref;
}

class Session final : public IQVSimTraceSession {
public:
    // The context points into this session, so it must not be used after the session is deleted.
    Session(uint64 baseTick, double secondsPerTick) : mpCollection(new QVTraceCollection) {
        mContext.mpCollection = mpCollection.get();
        mContext.mBaseTick = baseTick;
        mContext.mSecondsPerTick = secondsPerTick;
        mContext.mpMemTracker = &mMemTracker;
    }

    QVTraceContext& GetContext() override { return mContext; }
    // No reference is added; a caller that keeps the collection past the session needs its own.
    QVTraceCollection* GetCollection() override { return mpCollection.get(); }
    uint64 GetTraceSize() const override { return mMemTracker.GetBytes(); }

private:
    kqrefptr<QVTraceCollection> mpCollection;
    QVTraceMemoryTracker mMemTracker;
    QVTraceContext mContext;
};

class CPUTracer final : public IQVSimCPUTracer {
public:
    void Init(QVCPUEmulator* cpu, QVScheduler* fast, QVScheduler* slow, IQVCPUTimestampDecoderProvider* provider,
              QVTraceContext* context, bool history, bool basic) override {
        mTracer.Init(cpu, fast, slow, provider, context, history, basic);
    }
    void Shutdown() override { mTracer.Shutdown(); }

private:
    QVCPUTracer mTracer;
};

class VideoTrace final : public IQVSimVideoTrace {
public:
    explicit VideoTrace(QVTraceContext& context) {
        mpChannel = Adopt(QVCreateTraceChannelVideo(L"Video", context.mpMemTracker));
    }
    // The tracer is shut down while the channel it was initialised with is still held: the members
    // are released after this body, tracer before channel.
    ~VideoTrace() override {
        if (mpTracer)
            mpTracer->Shutdown();
    }

    IQVGTIAVideoTap* CreateTracer(uint64 baseTick, double secondsPerTick, uint32 frameDivisor,
                                  uint32 frameHeight) override {
        // The tracer stays referenced here, since the caller gets only a bare tap pointer.
        mpTracer = Adopt(QVCreateVideoTracer());
        mpTracer->Init(mpChannel.get(), baseTick, secondsPerTick, frameDivisor, frameHeight);
        return mpTracer->AsVideoTap();
    }

    void AddToCollection(QVTraceCollection& collection) override {
        collection.AddGroup(L"Video", kQVTraceGroupType_Video)->AddChannel(mpChannel->AsTraceChannel());
    }

private:
    kqrefptr<IQVTraceChannelVideo> mpChannel;
    kqrefptr<IQVVideoTracer> mpTracer;
};

// Holds one reference on a reference-counted tracer.
template<class T>
class Reference final : public IQVSimulatorService {
public:
    explicit Reference(T* object) : mpObject(Adopt(object)) {}

private:
    kqrefptr<T> mpObject;
};

// A component's rows, taken away again with detach when the trace ends.
template<class T>
class Attachment final : public IQVSimulatorService {
public:
    template<class Detach>
    Attachment(std::unique_ptr<T> rows, Detach detach) : mpRows(std::move(rows)), mDetach(std::move(detach)) {}
    ~Attachment() override {
        // Detaching comes before mpRows is destroyed, so the component's pointer is cleared while
        // the rows still exist. An empty function means there is nothing to call.
        if (mDetach)
            mDetach();
    }

    T* Get() const { return mpRows.get(); }

private:
    std::unique_ptr<T> mpRows;
    kqfunction<void()> mDetach;
};

class PokeyTracer final : public IQVSimulatorService {
public:
    explicit PokeyTracer(QVTraceContext& context) : mTracer(context) {}
    // Public because CreatePokeyTracer hands out its address; that pointer is good only as long as
    // the service lives.
    QVPokeyTracer mTracer;
};

}  // namespace tracefactory

IQVSimTraceSession* QVTraceServiceFactory::CreateSession(uint64 baseTick, double secondsPerTick) {
    return new tracefactory::Session(baseTick, secondsPerTick);
}

IQVSimCPUTracer* QVTraceServiceFactory::CreateCPUTracer() { return new tracefactory::CPUTracer; }

IQVSimVideoTrace* QVTraceServiceFactory::CreateVideoTrace(QVTraceContext& context) {
    return new tracefactory::VideoTrace(context);
}

IQVSimulatorService* QVTraceServiceFactory::CreateTraceLogger(QVTraceContext& context) {
    return new tracefactory::Reference<QVTraceLogger>(QVCreateTraceLogger(context));
}

IQVSimulatorService* QVTraceServiceFactory::CreatePokeyTracer(QVTraceContext& context, IQVPokeyTraceOutput** output) {
    auto* tracer = new tracefactory::PokeyTracer(context);
    *output = &tracer->mTracer;
    return tracer;
}

IQVSimulatorService* QVTraceServiceFactory::CreateNativeTracer(QVTraceContext& context,
                                                               const QVNativeTraceSettings& settings) {
    return new tracefactory::Reference<QVNativeTracer>(QVCreateNativeTracer(context, settings));
}

IQVSimulatorService* QVTraceServiceFactory::TracePIA(QVTraceContext& context, QVPIAEmulator& pia) {
    auto rows = std::make_unique<QVPIATraceChannels>(context);
    pia.SetTraceOutput(rows.get());
    // Moving the unique_ptr does not move the rows, so the pointer given to the PIA above stays
    // valid. The lambda refers to the PIA, which must therefore outlive the service.
    return new tracefactory::Attachment<QVPIATraceChannels>(std::move(rows), [&pia] { pia.SetTraceOutput(nullptr); });
}

IQVSimulatorService* QVTraceServiceFactory::TraceAntic(QVTraceContext& context, QVAnticEmulator& antic,
                                                       QVScheduler& fast) {
    auto rows = std::make_unique<QVAnticTraceChannels>(context, fast);
    antic.SetTraceContext(rows.get());
    return new tracefactory::Attachment<QVAnticTraceChannels>(std::move(rows),
                                                              [&antic] { antic.SetTraceContext(nullptr); });
}

IQVSimulatorService* QVTraceServiceFactory::TraceDiskEmulator(QVTraceContext& context, IQVDiskEmulator& disk,
                                                              QVScheduler& fast) {
    QVDiskEmulator* drive = QVGetDiskDrive(&disk);
    // When no drive is found behind the interface there is nothing to trace, and the caller must
    // accept null.
    if (!drive)
        return nullptr;
    // The rows detach themselves.
    return new tracefactory::Attachment<QVDiskDriveTraceChannels>(
        std::make_unique<QVDiskDriveTraceChannels>(*drive, fast, context), nullptr);
}

IQVSimulatorService* QVTraceServiceFactory::TraceCassette(QVTraceContext& context, IQVCassette& cassette,
                                                          QVScheduler& fast) {
    // Only this deck class can be traced; for another implementation of the interface the cast
    // gives null and so does the function.
    auto* deck = dynamic_cast<QVCassetteEmulator*>(&cassette);
    if (!deck)
        return nullptr;
    return new tracefactory::Attachment<QVCassetteTraceChannels>(
        std::make_unique<QVCassetteTraceChannels>(*deck, fast, context), nullptr);
}

IQVSimulatorService* QVTraceServiceFactory::TraceSIOManager(QVTraceContext& context, IQVSIOManager& sio,
                                                            QVScheduler& fast) {
    // The detach function keeps the pointer from this cast, so the manager must outlive the
    // service.
    auto* manager = dynamic_cast<QVSIOManager*>(&sio);
    if (!manager)
        return nullptr;
    auto rows = std::make_unique<QVSIOTraceChannels>(context, fast);
    manager->SetTraceOutput(rows.get());
    return new tracefactory::Attachment<QVSIOTraceChannels>(std::move(rows),
                                                            [manager] { manager->SetTraceOutput(nullptr); });
}

IQVVBXETraceRows* QVTraceServiceFactory::CreateVBXETraceRows(QVTraceContext& context) {
    return new QVVBXETraceChannels(context);
}

void QVInstallTraceServiceFactory(QVTraceConsoleHook consoleHook, QVTraceMessageNamer messageNamer) {
    // Made on the first call and kept until the program ends, so the registered pointer stays
    // valid; a further call replaces the hooks and registers the same object. The hooks are set
    // first so that a trace begun through the factory finds them.
    static QVTraceServiceFactory factory;
    QVSetTraceConsoleHook(consoleHook);
    QVSetTraceMessageNamer(messageNamer);
    QVInstallMultiplexerTrace();
    QVSetSimulatorTraceFactory(&factory);
}
