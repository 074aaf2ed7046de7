// The "printer" device: the host-side P: device. What a program prints through CIO to P: goes
// to one text print-out, "Printer (P:)", made at the first put. "translation_mode" picks how
// bytes reach it: "default" turns EOL ($9B) into CR, "raw" passes every byte, "atasciitoutf8"
// turns ATASCII into Unicode characters (EOL into a line end).
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecio.h>

class IQVPrinterOutput;

enum class QVPrinterTranslation : uint8 { Default, Raw, AtasciiToUnicode };

// The Unicode character that shows an ATASCII character. Inverse characters ($80 and up) show as
// their normal form; $9B is EOL and has no character.
wchar_t QVAtasciiToUnicode(uint8 c);

class QVDevicePrinter final : public QVDeviceT<IQVDeviceCIO> {
public:
    QVDevicePrinter();
    ~QVDevicePrinter() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Shutdown() override;

    void InitCIO(IQVDeviceCIOManager* manager) override;
    void GetCIODevices(IQVDeviceCIODeviceList& list) const override;
    sint32 OnCIOOpen(int iocb, uint8 unit, uint8 aux1, uint8 aux2, const uint8* name) override;
    sint32 OnCIOClose(int iocb, uint8 unit) override;
    sint32 OnCIOGetBytes(int iocb, uint8 unit, void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOPutBytes(int iocb, uint8 unit, const void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOGetStatus(int iocb, uint8 unit, uint8 status[4]) override;
    sint32 OnCIOSpecial(int iocb, uint8 unit, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                        uint8 aux[6]) override;
    void OnCIOAbortAsync() override {}

    QVPrinterTranslation GetTranslation() const { return mTranslation; }

private:
    void Print(const uint8* data, uint32 len);

    IQVDeviceCIOManager* mpCIOManager = nullptr;
    IQVPrinterOutput* mpOutput = nullptr;  // holds one reference
    QVPrinterTranslation mTranslation = QVPrinterTranslation::Default;
};

bool QVCreateDevicePrinter(const QVPropertySet& props, IQVDevice** device);

// Gives the printer kinds their factories; called at start-up before devices are created.
void QVBindPrinterDeviceFactories();
