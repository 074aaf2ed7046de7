/*
 * Collects the bytes a program prints to the device in one line buffer and, at an EOL, asks the
 * user before handing an acceptable web address to the host. OnCIOPutBytes fills the buffer and
 * calls FlushUrl, which shows the dialog, launches the address or starts the back-off, and then
 * empties the buffer for the next line. The channel number is ignored, so two open channels write
 * into the same line.
 */
#include <devices/host/browser.h>

#include <base/string.h>
#include <base/text.h>
#include <base/timer.h>
#include <core/devicedefinitions.h>
#include <core/deviceuiservices.h>

#include <string>
#include <string_view>

namespace browser {

constexpr sint32 kCIOSuccess = 1;
constexpr sint32 kCIONotImplemented = 146;
constexpr sint32 kCIOBusy = -1;  // ask again; BREAK does not end the wait
constexpr uint8 kEOL = 0x9B;
constexpr uint32 kAnswerAllow = 2;
constexpr uint32 kAnswerMaskAllowDeny = 12;
constexpr sint32 kIconInformation = 1;

// 7 for http://, 8 for https://, 0 for any other address.
size_t SchemeLength(std::string_view a) {
    // The comparison is case-sensitive. The result serves both as a yes/no answer and as the
    // offset at which the site begins.
    if (a.substr(0, 7) == "http://")
        return 7;
    if (a.substr(0, 8) == "https://")
        return 8;
    return 0;
}

}  // namespace browser


std::string QVBrowserSiteOf(const char* address, size_t length) {
    const std::string_view a(address, length);
    const size_t start = browser::SchemeLength(a);
    if (!start)
        return {};
    size_t end = start;
    // With "ab:80/x" after an 8-character scheme, end runs from 8 to 13 and "ab:80" is returned.
    while (end < a.size() && a[end] != 0 && a[end] != '/' && a[end] != '?')
        ++end;
    return std::string(a.substr(start, end - start));
}

QVDeviceBrowser::~QVDeviceBrowser() { Shutdown(); }

void QVDeviceBrowser::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("browser"); }

// Clearing the pointer makes a second call do nothing, which matters because the destructor calls
// this again after an explicit shutdown.
void QVDeviceBrowser::Shutdown() {
    if (mpCIOManager) {
        mpCIOManager->RemoveCIODevice(this);
        mpCIOManager = nullptr;
    }
}

void QVDeviceBrowser::InitCIO(IQVDeviceCIOManager* manager) {
    mpCIOManager = manager;
    if (manager)
        manager->AddCIODevice(this);
}

void QVDeviceBrowser::GetCIODevices(IQVDeviceCIODeviceList& list) const { list.AddDevice('B', kQVCIOUnitMaskAll); }

// Drops a half-written line. The back-off is kept, so closing and reopening does not reset it.
sint32 QVDeviceBrowser::OnCIOOpen(int, uint8, uint8, uint8, const uint8*) {
    Empty();
    return browser::kCIOSuccess;
}

sint32 QVDeviceBrowser::OnCIOClose(int, uint8) {
    Empty();
    return browser::kCIOSuccess;
}

sint32 QVDeviceBrowser::OnCIOGetBytes(int, uint8, void*, uint32, uint32& actual) {
    actual = 0;
    return browser::kCIONotImplemented;
}

sint32 QVDeviceBrowser::OnCIOPutBytes(int, uint8, const void* buf, uint32 len, uint32& actual) {
    if (mRefusalTime) {
        const uint32 now = mpTick ? mpTick() : KQGetCurrentTick();
        if (now - mRefusalTime < mBackOff)
            return browser::kCIOBusy;
        mRefusalTime = 0;
    }
    actual = len;
    const uint8* p = (const uint8*)buf;
    // A bad byte does not end the loop: mbValid stays false until the EOL, so the rest of the line
    // is not taken for a new address.
    for (uint32 i = 0; i < len; ++i) {
        const uint8 c = p[i];
        // An EOL always ends the address, so an overlong one is dropped there.
        if (c == browser::kEOL)
            FlushUrl();
        else if (mLength >= kBufferSize)
            mbValid = false;
        else if (c >= 0x21 && c <= 0x7E)
            mBuffer[mLength++] = c;
        else
            mbValid = false;
    }
    return browser::kCIOSuccess;
}

void QVDeviceBrowser::FlushUrl() {
    // Only an address of printable ASCII with one of the two schemes is asked about.
    if (mbValid && browser::SchemeLength(std::string_view((const char*)mBuffer, mLength))) {
        const std::string site = QVBrowserSiteOf((const char*)mBuffer, mLength);
        KQStringW message(L"The running program would like to open the website:\n\n\t");
        message += KQTextU8ToW(site.data(), (int)site.size());
        QVDeviceUIDialog dialog;
        dialog.mpMessage = message.c_str();
        dialog.mpCaption = L"Browser request";
        dialog.mpRememberTag = "browser";
        dialog.mAnswerMask = browser::kAnswerMaskAllowDeny;
        dialog.mIconKind = browser::kIconInformation;
        IQVDeviceUIServices& ui = QVGetDeviceUIServices();
        if (ui.ShowDialog(dialog) == (int)browser::kAnswerAllow) {
            const KQStringW url = KQTextU8ToW((const char*)mBuffer, (int)mLength);
            ui.LaunchURL(url.c_str());
            mBackOff = 0;
        } else {
            // 2000 after the first refusal, 4000 after later ones, until an allowed address sets
            // it back to 0. Any answer but allow counts as a refusal.
            mBackOff = mBackOff == 0 ? 2000 : 4000;
            // The clock is read after the dialog returns, so the time spent deciding is not
            // counted.
            mRefusalTime = (mpTick ? mpTick() : KQGetCurrentTick()) | 1;
        }
    }
    Empty();
}

sint32 QVDeviceBrowser::OnCIOGetStatus(int, uint8, uint8 status[4]) {
    status[0] = 0;
    status[1] = 0;
    status[2] = 15;
    status[3] = 0;
    return browser::kCIOSuccess;
}

sint32 QVDeviceBrowser::OnCIOSpecial(int, uint8, uint8, uint16, uint16, uint8[6]) { return browser::kCIONotImplemented; }

bool QVCreateDeviceBrowser(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceBrowser;
    (*device)->AddRef();
    return true;
}
