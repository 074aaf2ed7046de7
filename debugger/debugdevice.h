// The debug link: a serial-bus device at number $7E through which programs in the emulated
// machine talk to the debugger. A program identifies itself ($20, answered with the
// debugger's identification text), and a resident DOS reports the symbols of each program it
// loads ($24 start, $25 one symbol, $26 end) and the name of the process it starts ($27). The
// device answers at command level on the accelerated serial path only; the debugger enables
// that path for the device's number and receives the reports through IQVDebugDeviceCallback.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicesio.h>

class QVPropertySet;

// Implemented by the debugger.
class IQVDebugDeviceCallback {
public:
    virtual void OnDebugLinkIdentify() = 0;
    virtual void OnSDXSymbolStart() = 0;
    virtual void OnSDXSymbolAdd(uint32 address, const char* name) = 0;
    virtual void OnSDXSymbolEnd() = 0;
    virtual void OnSDXProcessStart(const char* name) = 0;

protected:
    ~IQVDebugDeviceCallback() = default;
};

class IQVDebugDevice : public IKQUnknown {
public:
    static constexpr uint32 kTypeID = 0xD43E32B6;

    // Keeps a copy of the identification text; the callback is not owned.
    virtual void SetDebugger(const char* id, IQVDebugDeviceCallback& callback) = 0;

protected:
    ~IQVDebugDevice() = default;
};

class QVDebugDevice final : public QVDeviceT<QVDeviceSIO, IQVDebugDevice> {
public:
    static constexpr uint8 kDeviceId = 0x7E;

    QVDebugDevice() { mbSaveStateAgnostic = true; }
    ~QVDebugDevice() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override;
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override;

    void SetDebugger(const char* id, IQVDebugDeviceCallback& callback) override;

private:
    enum : uint32 { kReceiveSymbol = 1, kReceiveProcess = 2 };

    IQVDebugDeviceCallback* mpCallback = nullptr;
    IQVDeviceSIOManager* mpManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpInterface;
    KQStringA mIdentity;
};

bool QVCreateDeviceDebug(const QVPropertySet& settings, IQVDevice** device);

// Makes the "debug" device kind create debug link devices.
void QVBindDebugDeviceFactory();
