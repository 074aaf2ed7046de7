// A printer device that keeps what it is sent, for the tests of devices with a printer port.
#pragma once

#include <core/device.h>
#include <core/devicedefinitions.h>
#include <core/printeroutput.h>

#include <vector>

class QVTestRecordingPrinter final : public QVDeviceT<IQVPrinterOutput> {
public:
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDef; }
    bool WantUnicode() const override { return false; }
    void WriteRaw(const uint8* data, size_t length) override { mBytes.insert(mBytes.end(), data, data + length); }
    void WriteUnicode(const wchar_t*, size_t) override {}

    std::vector<uint8> mBytes;
    static inline const QVDeviceDefinition kDef{"testprinter", nullptr, L"Test printer", nullptr, 0};
};
