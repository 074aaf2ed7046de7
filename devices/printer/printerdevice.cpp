/*
 * Takes the bytes a program puts to P: and writes them to a print-out held by the device. Of the
 * CIO handlers only the put does real work: it passes its buffer to Print, which converts it by
 * mTranslation and creates the print-out on first use. Opening and closing leave the print-out
 * alone, so separate jobs run on in it until Shutdown. Reading and special commands are refused.
 */
#include <devices/printer/printerdevice.h>

#include <base/vector.h>
#include <core/devicedefinitions.h>
#include <core/printeroutputs.h>
#include <core/propertyset.h>

#include <cstring>

namespace {

constexpr uint8 kEOL = 0x9B;
constexpr sint32 kCIOSuccess = 1;
constexpr sint32 kCIONotImplemented = 146;

// ATASCII $00-$1F: the graphics characters.
constexpr wchar_t kAtasciiGraphics[32] = {
    L'\u2665', L'\u251C', L'\u2595', L'\u2518', L'\u2524', L'\u2510', L'\u2571', L'\u2572',
    L'\u25E2', L'\u2597', L'\u25E3', L'\u259D', L'\u2598', L'\u2594', L'\u2581', L'\u2596',
    L'\u2663', L'\u250C', L'\u2500', L'\u253C', L'\u25CF', L'\u2584', L'\u258E', L'\u252C',
    L'\u2534', L'\u258C', L'\u2514', L'\u241B', L'\u2191', L'\u2193', L'\u2190', L'\u2192',
};

struct TranslationName {
    QVPrinterTranslation mMode;
    const wchar_t* mpName;
};

// Shared by GetSettings and SetSettings, so a name written by one is read back by the other.
constexpr TranslationName kTranslationNames[] = {
    {QVPrinterTranslation::Default, L"default"},
    {QVPrinterTranslation::Raw, L"raw"},
    {QVPrinterTranslation::AtasciiToUnicode, L"atasciitoutf8"},
};

}  // namespace

wchar_t QVAtasciiToUnicode(uint8 c) {
    // Dropping the top bit folds inverse characters onto normal ones, $C1 to $41. EOL $9B would
    // become $1B and get its graphics character, so callers test for EOL first.
    c &= 0x7F;
    if (c < 0x20)
        return kAtasciiGraphics[c];
    switch (c) {
        case 0x60:
            return L'\u2666';
        case 0x7B:
            return L'\u2660';
        case 0x7D:
            return L'\u21B0';
        case 0x7E:
            return L'\u25C0';
        case 0x7F:
            return L'\u25B6';
        default:
            // The remaining codes from $20 up are taken as ASCII.
            return (wchar_t)c;
    }
}

QVDevicePrinter::QVDevicePrinter() = default;

QVDevicePrinter::~QVDevicePrinter() { Shutdown(); }

void QVDevicePrinter::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("printer"); }

void QVDevicePrinter::GetSettings(QVPropertySet& settings) {
    // The default is left unwritten; SetSettings takes a missing name as "default".
    if (mTranslation != QVPrinterTranslation::Default) {
        for (const TranslationName& t : kTranslationNames) {
            if (t.mMode == mTranslation)
                settings.SetString("translation_mode", t.mpName);
        }
    }
}

bool QVDevicePrinter::SetSettings(const QVPropertySet& settings) {
    const wchar_t* name = settings.GetString("translation_mode", L"default");
    // Set first, so an unknown name falls back to the default instead of keeping the old mode.
    mTranslation = QVPrinterTranslation::Default;
    for (const TranslationName& t : kTranslationNames) {
        if (name && !wcscmp(name, t.mpName))
            mTranslation = t.mMode;
    }
    return true;
}

void QVDevicePrinter::Shutdown() {
    // The device leaves the CIO manager before it gives up its output. Both pointers are cleared,
    // so the destructor can call this again.
    if (mpCIOManager) {
        mpCIOManager->RemoveCIODevice(this);
        mpCIOManager = nullptr;
    }
    if (mpOutput) {
        mpOutput->Release();
        mpOutput = nullptr;
    }
}

void QVDevicePrinter::InitCIO(IQVDeviceCIOManager* manager) {
    mpCIOManager = manager;
    if (manager)
        manager->AddCIODevice(this);
}

void QVDevicePrinter::GetCIODevices(IQVDeviceCIODeviceList& list) const { list.AddDevice('P', kQVCIOUnitMaskAll); }

sint32 QVDevicePrinter::OnCIOOpen(int, uint8, uint8, uint8, const uint8*) { return kCIOSuccess; }

sint32 QVDevicePrinter::OnCIOClose(int, uint8) { return kCIOSuccess; }

sint32 QVDevicePrinter::OnCIOGetBytes(int, uint8, void*, uint32, uint32& actual) {
    actual = 0;
    return kCIONotImplemented;
}

sint32 QVDevicePrinter::OnCIOPutBytes(int, uint8, const void* buf, uint32 len, uint32& actual) {
    Print(static_cast<const uint8*>(buf), len);
    // The whole length counts as written, also when Print finds no output manager and drops the
    // bytes.
    actual = len;
    return kCIOSuccess;
}

sint32 QVDevicePrinter::OnCIOGetStatus(int, uint8, uint8[4]) { return kCIOSuccess; }

sint32 QVDevicePrinter::OnCIOSpecial(int, uint8, uint8, uint16, uint16, uint8[6]) { return kCIONotImplemented; }

void QVDevicePrinter::Print(const uint8* data, uint32 len) {
    if (!mpOutput) {
        auto* manager = static_cast<IQVPrinterOutputManager*>(GetService(QVPrinterOutputManager::kServiceID));
        if (!manager)
            return;
        mpOutput = manager->CreatePrinterOutput(L"Printer (P:)");
    }

    switch (mTranslation) {
        case QVPrinterTranslation::Raw:
            mpOutput->WriteRaw(data, len);
            break;
        case QVPrinterTranslation::AtasciiToUnicode: {
            kqfastvector<wchar_t> chars(len);
            // EOL is caught before the conversion; one byte gives one character, so len serves
            // both.
            for (uint32 i = 0; i < len; ++i)
                chars[i] = data[i] == kEOL ? L'\n' : QVAtasciiToUnicode(data[i]);
            mpOutput->WriteUnicode(chars.data(), len);
            break;
        }
        case QVPrinterTranslation::Default: {
            // Works on a copy since the caller's buffer is const: $41 $9B goes out as $41 $0D.
            kqfastvector<uint8> bytes(data, len);
            for (uint8& c : bytes) {
                if (c == kEOL)
                    c = 0x0D;
            }
            mpOutput->WriteRaw(bytes.data(), len);
            break;
        }
    }
}

bool QVCreateDevicePrinter(const QVPropertySet& props, IQVDevice** device) {
    auto* printer = new QVDevicePrinter;
    printer->AddRef();
    printer->SetSettings(props);
    *device = printer;
    return true;
}

void QVBindPrinterDeviceFactories() { QVBindDeviceFactory("printer", QVCreateDevicePrinter); }
