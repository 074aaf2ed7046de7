// The file writer: a printer-port sink and serial endpoint that appends every byte to a host
// file. Printed data may have its line ends converted (text mode); serial bytes never do. Open
// and write failures are shown as the device's error and retried by a cold reset. Emulation
// thread only.
#pragma once

#include <base/exception.h>
#include <base/file.h>
#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/deviceserial.h>
#include <core/printeroutput.h>

class QVPropertySet;

class QVDeviceFileWriter final : public QVDeviceT<IQVPrinterOutput, IQVDeviceSerial> {
public:
    static constexpr uint32 kBufferSize = 256;

    QVDeviceFileWriter() { mbSaveStateAgnostic = true; }

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { OpenOutput(); }
    bool GetErrorStatus(uint32 index, KQStringW& text) override;

    bool WantUnicode() const override { return false; }
    void WriteRaw(const uint8* data, size_t length) override;
    void WriteUnicode(const wchar_t*, size_t) override {}

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()>) override {}
    bool Read(uint32, uint8&, bool&) override { return false; }
    bool Read(uint32&, uint8&) override { return false; }
    void Write(uint32 baudRate, uint8 c) override;
    void FlushBuffers() override {}

private:
    void OpenOutput();
    void WriteToFile(const void* data, size_t length);
    void FlushBuffer();
    void Emit(uint8 c);

    KQStringW mPath;
    KQFile mFile;
    KQException mLastError;
    bool mbFailed = false;  // mLastError holds a failure
    bool mbInitialized = false;
    bool mbTextMode = false;
    bool mbLastWasCR = false;
    uint32 mBufferLevel = 0;
    uint8 mBuffer[kBufferSize] = {};
};

bool QVCreateDeviceFileWriter(const QVPropertySet& settings, IQVDevice** device);
