/*
 * Presents the modem engine as a serial device: bytes, terminal lines, callbacks and settings go
 * straight to one QVModemEmulator, which keeps the state of the call. The host's schedulers,
 * indicators and mixer arrive through separate calls and are only stored here. Init hands them on
 * together with the dispatcher service, so those calls must come first.
 */
#include <devices/serial/modemdevice.h>

#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/serial/modem.h>

// This reference lasts until the destructor, so the forwarding methods can use the pointer without
// a null test.
QVDeviceModem::QVDeviceModem() : mpModem(new QVModemEmulator) { mpModem->AddRef(); }

QVDeviceModem::~QVDeviceModem() {
    // Shutdown comes before Release because another holder of a reference could keep the engine
    // alive.
    mpModem->Shutdown();
    mpModem->Release();
}

void QVDeviceModem::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("modem"); }

void QVDeviceModem::GetSettings(QVPropertySet& settings) { mpModem->GetSettings(settings); }

bool QVDeviceModem::SetSettings(const QVPropertySet& settings) { return mpModem->SetSettings(settings); }

void QVDeviceModem::Init() {
    mpModem->Init(mpFastScheduler, mpSlowScheduler, mpIndicators, mpAudioMixer,
                  static_cast<IQVAsyncDispatcher*>(GetService(IQVAsyncDispatcher::kServiceID)));
}

void QVDeviceModem::Shutdown() { mpModem->Shutdown(); }

void QVDeviceModem::ColdReset() { mpModem->ColdReset(); }

void QVDeviceModem::InitScheduling(QVScheduler* fast, QVScheduler* slow) {
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
}

void QVDeviceModem::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVDeviceModem::SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) {
    mpModem->SetOnStatusChange(fn);
}

void QVDeviceModem::SetTerminalState(const QVDeviceSerialTerminalState& state) { mpModem->SetTerminalState(state); }

QVDeviceSerialStatus QVDeviceModem::GetStatus() { return mpModem->GetStatus(); }

void QVDeviceModem::SetOnReadReady(kqfunction<void()> fn) { mpModem->SetOnReadReady(std::move(fn)); }

bool QVDeviceModem::Read(uint32 baudRate, uint8& c, bool& framingError) {
    return mpModem->Read(baudRate, c, framingError);
}

bool QVDeviceModem::Read(uint32& baudRate, uint8& c) { return mpModem->Read(baudRate, c); }

void QVDeviceModem::Write(uint32 baudRate, uint8 c) { mpModem->Write(baudRate, c); }

void QVDeviceModem::FlushBuffers() { mpModem->FlushBuffers(); }

bool QVCreateDeviceModem(const QVPropertySet& settings, IQVDevice** device) {
    auto* modem = new QVDeviceModem;
    // The caller receives this reference and must release it. Settings go in before Init, and
    // their result does not change the return value.
    modem->AddRef();
    modem->SetSettings(settings);
    *device = modem;
    return true;
}
