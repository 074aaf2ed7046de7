#include <devices/serial/serialroutes.h>

#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/deviceids.h>
#include <machine/simulator.h>

// --- loopback ---------------------------------------------------------------------------------

void QVLoopbackDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("loopback"); }

QVLoopbackDevice::~QVLoopbackDevice() { Shutdown(); }

void QVLoopbackDevice::Init() {
    mpDispatcher = static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher));
}

void QVLoopbackDevice::Shutdown() {
    if (mpDispatcher)
        mpDispatcher->Cancel(&mDispatchToken);
    mpDispatcher = nullptr;
}

bool QVLoopbackDevice::Read(uint32 baudRate, uint8& c, bool& framingError) {
    framingError = false;
    if (!mbHeld)
        return false;
    mbHeld = false;
    c = mHeld;
    if (!QVSerialRatesMatch(baudRate, mHeldRate)) {
        c = 0x55;
        framingError = true;
    }
    return true;
}

bool QVLoopbackDevice::Read(uint32& baudRate, uint8& c) {
    if (!mbHeld)
        return false;
    mbHeld = false;
    c = mHeld;
    baudRate = mHeldRate;
    return true;
}

void QVLoopbackDevice::Write(uint32 baudRate, uint8 c) {
    // One notification for the byte that fills the plug; a later one replaces it unannounced.
    if (!mbHeld && mpDispatcher)
        mpDispatcher->Queue(&mDispatchToken, [this] {
            if (mOnReadReady)
                mOnReadReady();
        });
    mHeld = c;
    mHeldRate = baudRate;
    mbHeld = true;
}

// --- splitter ---------------------------------------------------------------------------------

QVDeviceSerialSplitter::QVDeviceSerialSplitter() {
    mbSaveStateAgnostic = true;
    // Ready before Init: a configuration may attach children first.
    mInputBus.Init(this, 0, IQVDeviceSerial::kTypeID, "serial", L"Serial port in", "serial_in");
    mOutputBus.Init(this, 1, IQVDeviceSerial::kTypeID, "serial", L"Serial port out", "serial_out");
    mInputBus.SetOnAttach([this] {
        if (IQVDeviceSerial* in = mInputBus.GetChildAsInterface<IQVDeviceSerial>())
            in->SetOnReadReady([this] {
                if (mOnReadReady)
                    mOnReadReady();
            });
        if (mOnReadReady)
            mOnReadReady();
    });
    mInputBus.SetOnDetach([this] {
        if (IQVDeviceSerial* in = mInputBus.GetChildAsInterface<IQVDeviceSerial>())
            in->SetOnReadReady(nullptr);
    });
    mOutputBus.SetOnAttach([this] {
        if (IQVDeviceSerial* out = mOutputBus.GetChildAsInterface<IQVDeviceSerial>())
            out->SetOnReadReady([out] {
                uint32 rate;
                uint8 c;
                while (out->Read(rate, c)) {
                }
            });
    });
    mOutputBus.SetOnDetach([this] {
        if (IQVDeviceSerial* out = mOutputBus.GetChildAsInterface<IQVDeviceSerial>())
            out->SetOnReadReady(nullptr);
    });
}

QVDeviceSerialSplitter::~QVDeviceSerialSplitter() { Detach(); }

void QVDeviceSerialSplitter::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("serialsplitter");
}

void QVDeviceSerialSplitter::Shutdown() { Detach(); }

void QVDeviceSerialSplitter::Detach() {
    mInputBus.Shutdown();
    mOutputBus.Shutdown();
}

IQVDeviceBus* QVDeviceSerialSplitter::GetDeviceBusById(sint32 id) {
    return id == 0 ? &mInputBus : id == 1 ? &mOutputBus : nullptr;
}

bool QVDeviceSerialSplitter::Read(uint32 baudRate, uint8& c, bool& framingError) {
    c = 0;
    framingError = false;
    IQVDeviceSerial* in = mInputBus.GetChildAsInterface<IQVDeviceSerial>();
    return in && in->Read(baudRate, c, framingError);
}

bool QVDeviceSerialSplitter::Read(uint32& baudRate, uint8& c) {
    baudRate = 0;
    c = 0;
    IQVDeviceSerial* in = mInputBus.GetChildAsInterface<IQVDeviceSerial>();
    return in && in->Read(baudRate, c);
}

void QVDeviceSerialSplitter::Write(uint32 baudRate, uint8 c) {
    if (IQVDeviceSerial* out = mOutputBus.GetChildAsInterface<IQVDeviceSerial>())
        out->Write(baudRate, c);
}

void QVDeviceSerialSplitter::FlushBuffers() {
    if (IQVDeviceSerial* in = mInputBus.GetChildAsInterface<IQVDeviceSerial>())
        in->FlushBuffers();
    if (IQVDeviceSerial* out = mOutputBus.GetChildAsInterface<IQVDeviceSerial>())
        out->FlushBuffers();
}

// --- parallel to serial -----------------------------------------------------------------------

QVDeviceParallelToSerial::QVDeviceParallelToSerial() {
    mbSaveStateAgnostic = true;
    mSerialBus.Init(this, 0, IQVDeviceSerial::kTypeID, "serial", L"Serial port", "serial");
}

QVDeviceParallelToSerial::~QVDeviceParallelToSerial() { mSerialBus.Shutdown(); }

void QVDeviceParallelToSerial::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("par2ser");
}

void QVDeviceParallelToSerial::WriteRaw(const uint8* data, size_t length) {
    IQVDeviceSerial* out = mSerialBus.GetChildAsInterface<IQVDeviceSerial>();
    if (!out)
        return;
    for (size_t i = 0; i < length; ++i)
        out->Write(0, data[i]);
}

// --- factories --------------------------------------------------------------------------------

namespace {

template<class T>
bool Create(IQVDevice** device) {
    *device = new T;
    (*device)->AddRef();
    return true;
}

}  // namespace

bool QVCreateDeviceLoopback(const QVPropertySet&, IQVDevice** device) { return Create<QVLoopbackDevice>(device); }

bool QVCreateDeviceSerialSplitter(const QVPropertySet&, IQVDevice** device) {
    return Create<QVDeviceSerialSplitter>(device);
}

bool QVCreateDeviceParallelToSerial(const QVPropertySet&, IQVDevice** device) {
    return Create<QVDeviceParallelToSerial>(device);
}
