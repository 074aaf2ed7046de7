#include <devices/serial/rverter.h>

#include <core/devicedefinitions.h>
#include <core/logchannel.h>
#include <devices/serial/rs232channel850.h>
#include <machine/simulator.h>

namespace {

// A peripheral that reports no rate is read at this one.
constexpr uint32 kFallbackBaudRate = 300;

}  // namespace

QVDeviceRVerter::QVDeviceRVerter(bool sioSerialAdapter) : mbSIOSerialAdapter(sioSerialAdapter) {}

QVDeviceRVerter::~QVDeviceRVerter() { Shutdown(); }

void* QVDeviceRVerter::AsInterface(uint32 id) {
    if (id == IQVDeviceParent::kTypeID)
        return static_cast<IQVDeviceParent*>(&mSerialPort);
    return QVDeviceT<QVDeviceSIO>::AsInterface(id);
}

void QVDeviceRVerter::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbSIOSerialAdapter ? "sioserial" : "rverter");
}

void QVDeviceRVerter::UpdateClock() {
    if (!mpScheduler)
        return;
    const uint64 num = mpScheduler->GetRateNumerator();
    const uint64 den = mpScheduler->GetRateDenominator() ? mpScheduler->GetRateDenominator() : 1;
    mCyclesPerSecond = (uint32)((num * 2 + den) / (den * 2));
    mCyclesPerSecondX10 = (uint32)((num * 20 + den) / (den * 2));
}

void QVDeviceRVerter::Init() {
    if (auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService)))
        mpScheduler = scheduling->GetMachineScheduler();
    UpdateClock();

    mTerminalState.mbDataTerminalReady = true;
    mTerminalState.mbRequestToSend = false;
    if (mpDevice)
        mpDevice->SetTerminalState(mTerminalState);

    if (mbSIOSerialAdapter)
        mbReceiveEnabled = true;

    ScheduleRead();

    mSerialPort.Init(IQVDeviceSerial::kTypeID, "serial", L"Serial Port", "serial", static_cast<IQVDevice*>(this));
    mSerialPort.SetOnAttach([this] { SetSerialDevice(mSerialPort.GetChildAsInterface<IQVDeviceSerial>()); });
    mSerialPort.SetOnDetach([this] { SetSerialDevice(nullptr); });
}

void QVDeviceRVerter::Shutdown() {
    mSerialPort.Shutdown();
    if (mpSIOManager) {
        mpSIOManager->RemoveRawDevice(this);
        mpSIOManager = nullptr;
    }
    SetSerialDevice(nullptr);
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPollEvent);
    mpScheduler = nullptr;
}

void QVDeviceRVerter::ColdReset() { UpdateClock(); }

void QVDeviceRVerter::InitSIO(IQVDeviceSIOManager* manager) {
    mpSIOManager = manager;
    if (manager)
        manager->AddRawDevice(this);
}

void QVDeviceRVerter::SetSerialDevice(IQVDeviceSerial* device) {
    if (device == mpDevice)
        return;

    if (mpDevice) {
        mpDevice->SetOnStatusChange(nullptr);
        mpDevice->SetOnReadReady(nullptr);
        mpDevice->Release();
        mpDevice = nullptr;
    }

    if (!device)
        return;

    device->AddRef();
    mpDevice = device;
    if (!mbSIOSerialAdapter)
        device->SetOnStatusChange([this](const QVDeviceSerialStatus& status) { OnStatusChange(status); });
    device->SetTerminalState(mTerminalState);
    device->SetOnReadReady([this] { ScheduleRead(); });
    ScheduleRead();
}

void QVDeviceRVerter::ScheduleRead() {
    if (mpScheduler && !mpPollEvent)
        mpPollEvent = mpScheduler->AddEvent(1, this, 1);
}

void QVDeviceRVerter::OnReceiveByte(uint8 c, bool, uint32 cyclesPerBit) {
    if (!cyclesPerBit)
        return;
    g_QVLC850ModemData("Sending byte to modem: $%02X\n", c);
    if (mpDevice) {
        // A bit time over a second is still some rate, not none.
        const uint32 rate = mCyclesPerSecond / cyclesPerBit;
        mpDevice->Write(rate ? rate : 1, c);
    }
}

void QVDeviceRVerter::OnScheduledEvent(uint32) {
    mpPollEvent = nullptr;
    PollDevice();
}

void QVDeviceRVerter::PollDevice() {
    if (!mpDevice)
        return;

    uint32 rate = 0;
    uint8 c = 0;
    if (!mpDevice->Read(rate, c))
        return;
    if (!rate)
        rate = kFallbackBaudRate;

    mCharacterPeriod = mCyclesPerSecondX10 / rate;
    if (!mCharacterPeriod)
        mCharacterPeriod = 1;

    if (mbReceiveEnabled) {
        g_QVLC850ModemData("Receiving byte from modem: $%02X\n", c);
        if (mpSIOManager)
            mpSIOManager->SendRawByte(c, mCharacterPeriod / 10, false, false, true);
    }

    if (mpScheduler && !mpPollEvent)
        mpPollEvent = mpScheduler->AddEvent(mCharacterPeriod, this, 1);
}

void QVDeviceRVerter::OnMotorStateChanged(bool asserted) {
    if (mbSIOSerialAdapter || asserted == mbReceiveEnabled)
        return;

    mbReceiveEnabled = asserted;
    bool carrier = false, dsr = false;
    if (asserted && mpDevice) {
        const QVDeviceSerialStatus status = mpDevice->GetStatus();
        carrier = status.mbCarrierDetect;
        dsr = status.mbDataSetReady;
    }
    if (mpSIOManager) {
        mpSIOManager->SetSIOProceed(this, carrier);
        mpSIOManager->SetSIOInterrupt(this, dsr);
    }

    mTerminalState.mbRequestToSend = asserted;
    if (mpDevice)
        mpDevice->SetTerminalState(mTerminalState);
}

void QVDeviceRVerter::OnStatusChange(const QVDeviceSerialStatus& status) {
    if (!mbReceiveEnabled || !mpSIOManager)
        return;
    mpSIOManager->SetSIOProceed(this, status.mbCarrierDetect);
    mpSIOManager->SetSIOInterrupt(this, status.mbDataSetReady);
}

bool QVCreateDeviceRVerter(const QVPropertySet&, IQVDevice** device) {
    auto* d = new QVDeviceRVerter(false);
    d->AddRef();
    *device = d;
    return true;
}

bool QVCreateDeviceSIOSerialAdapter(const QVPropertySet&, IQVDevice** device) {
    auto* d = new QVDeviceRVerter(true);
    d->AddRef();
    *device = d;
    return true;
}
