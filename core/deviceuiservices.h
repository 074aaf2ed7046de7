// The front-end services that the device definitions and the extended device commands reach
// for: the clipboard, the disk explorer, mounting a disk image on the host, the device
// configuration pages, a question to the user and opening a web address. The front end
// installs its implementation once at start-up; without one the clipboard is empty and refuses
// text, no disk image can be mounted, questions are answered 0 (cancel) and the other services
// do nothing.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>

class IQVBlockDevice;
class QVDeviceManager;

// A question to the user, over the main window. Answers: 0 cancel, 1 OK, 2 allow, 3 deny,
// 4 yes, 5 no; bit n of the mask offers answer n.
struct QVDeviceUIDialog {
    const wchar_t* mpMessage = nullptr;
    const wchar_t* mpTitle = nullptr;  // null: the dialog's default
    const wchar_t* mpCaption = nullptr;
    const char* mpRememberTag = nullptr;  // names an answer the user chose to keep
    uint32 mAnswerMask = 0;
    sint32 mIconKind = 0;  // 1 information, 2 warning, 3 error
};

class IQVDeviceUIServices {
public:
    // Empty or null text does nothing.
    virtual void CopyTextToClipboard(const wchar_t* text) = 0;
    // False when the clipboard holds no text or empty text.
    virtual bool GetClipboardText(KQStringW& text) = 0;
    virtual void ShowDiskExplorer(IQVBlockDevice& device, const wchar_t* title) = 0;
    // Whether the host can mount a disk image at all; "Mount VHD" is offered only then.
    virtual bool CanMountVHDImage() = 0;
    virtual bool IsElevationRequiredForMountVHDImage() = 0;
    // Mounts the image file on the host until the user is done with it.
    virtual void TemporarilyMountVHDImage(const wchar_t* path, bool readOnly) = 0;
    virtual void RegisterDeviceConfigurers(QVDeviceManager& manager) = 0;
    // Modal: the answer given (or remembered under the tag).
    virtual int ShowDialog(const QVDeviceUIDialog& dialog) = 0;
    // Opens the address with the host's default handler.
    virtual void LaunchURL(const wchar_t* url) = 0;
    // Runs the step later from the UI step queue, after the current run of the machine returns.
    // The stand-in drops it.
    virtual void PushUIStep(const kqfunction<void()>& step) { (void)step; }
    // Runs a named emulator command, showing its errors; firstFlag sets the first flag of the
    // command options. The stand-in does nothing.
    virtual void ExecuteCommandString(const char* command, bool firstFlag) {
        (void)command;
        (void)firstFlag;
    }

protected:
    ~IQVDeviceUIServices() = default;
};

// The installed services (borrowed; null uninstalls). Emulation thread only.
void QVSetDeviceUIServices(IQVDeviceUIServices* services);
// Never null: without installed services, the stand-in described above.
IQVDeviceUIServices& QVGetDeviceUIServices();
