// Small devices that route bytes between serial and printer ports: a loopback plug that hands
// every written byte back to the reader, a splitter that reads from one child and writes to
// another, and an adapter that sends a printer port's bytes to a serial child. Emulation thread
// only; none keeps saved state.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/device.h>
#include <core/deviceserial.h>
#include <core/printeroutput.h>

class IQVAsyncDispatcher;
class QVPropertySet;

class QVLoopbackDevice final : public QVDeviceT<IQVDeviceSerial> {
public:
    QVLoopbackDevice() { mbSaveStateAgnostic = true; }
    ~QVLoopbackDevice() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { mbHeld = false; }

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()> fn) override { mOnReadReady = std::move(fn); }
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override;
    bool Read(uint32& baudRate, uint8& c) override;
    void Write(uint32 baudRate, uint8 c) override;
    void FlushBuffers() override { mbHeld = false; }

private:
    uint8 mHeld = 0;
    uint32 mHeldRate = 0;
    bool mbHeld = false;
    kqfunction<void()> mOnReadReady;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint64 mDispatchToken = 0;
};

// Bus 0 "serial_in" gives the bytes read, bus 1 "serial_out" takes the bytes written; what the
// output child offers is drained and dropped.
class QVDeviceSerialSplitter final : public QVDeviceT<IQVDeviceParent, IQVDeviceSerial> {
public:
    QVDeviceSerialSplitter();
    ~QVDeviceSerialSplitter() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;

    IQVDeviceBus* GetDeviceBusById(sint32 id) override;
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index < 2 ? (sint32)index : -1; }

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()> fn) override { mOnReadReady = std::move(fn); }
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override;
    bool Read(uint32& baudRate, uint8& c) override;
    void Write(uint32 baudRate, uint8 c) override;
    void FlushBuffers() override;

private:
    void Detach();

    kqfunction<void()> mOnReadReady;
    QVDeviceBusSingleChild mInputBus;
    QVDeviceBusSingleChild mOutputBus;
};

// A printer-port sink whose bytes go to the serial child on bus 0 "serial", unpaced.
class QVDeviceParallelToSerial final : public QVDeviceT<IQVDeviceParent, IQVPrinterOutput> {
public:
    QVDeviceParallelToSerial();
    ~QVDeviceParallelToSerial() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override { mSerialBus.Shutdown(); }

    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? &mSerialBus : nullptr; }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }

    bool WantUnicode() const override { return false; }
    void WriteRaw(const uint8* data, size_t length) override;
    void WriteUnicode(const wchar_t*, size_t) override {}

private:
    QVDeviceBusSingleChild mSerialBus;
};

bool QVCreateDeviceLoopback(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceSerialSplitter(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceParallelToSerial(const QVPropertySet& settings, IQVDevice** device);
