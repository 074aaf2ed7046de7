/*
 * Keeps one process-wide pointer to the installed front-end services and falls back to a built-in
 * do-nothing object, so callers can use the returned reference without a null check.
 */
#include <core/deviceuiservices.h>

namespace {

// Without a front end: an empty clipboard that drops text, and services that do nothing.
class NullUIServices final : public IQVDeviceUIServices {
public:
    void CopyTextToClipboard(const wchar_t*) override {}
    bool GetClipboardText(KQStringW&) override { return false; }
    void ShowDiskExplorer(IQVBlockDevice&, const wchar_t*) override {}
    bool CanMountVHDImage() override { return false; }
    bool IsElevationRequiredForMountVHDImage() override { return false; }
    void TemporarilyMountVHDImage(const wchar_t*, bool) override {}
    void RegisterDeviceConfigurers(QVDeviceManager&) override {}
    int ShowDialog(const QVDeviceUIDialog&) override { return 0; }
    void LaunchURL(const wchar_t*) override {}
};

NullUIServices gNullServices;
IQVDeviceUIServices* gpServices = nullptr;

}  // namespace

void QVSetDeviceUIServices(IQVDeviceUIServices* services) {
    gpServices = services;
}

IQVDeviceUIServices& QVGetDeviceUIServices() {
    // Chosen anew on each call: a reference kept across QVSetDeviceUIServices still names the
    // earlier object, so fetch it at the point of use.
    return gpServices ? *gpServices : gNullServices;
}
