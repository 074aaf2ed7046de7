// What the core and the shared UI ask of the host: clipboard text, opening a URL, saving the next
// displayed frame, message boxes (warning, confirmation, error and a generic dialog with
// remembered answers) and a few operations that mean nothing on this platform.
//
// Message boxes go through a presenter: SDL's by default; tests install a recording one.
#pragma once

#include <frontend/commands/uiqueue.h>

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>

#include <string>
#include <vector>

class QVDeviceManager;
class IQVDevice;

// A running download.
class QVAsyncDownloader {
public:
    virtual void Cancel() = 0;
    virtual void Release() = 0;

protected:
    ~QVAsyncDownloader() = default;
};

// ---- clipboard, browser and frames ----

void QVCopyTextToClipboard(void* parent, const char* text);
void QVCopyTextToClipboard(void* parent, const wchar_t* text);
bool QVUIClipIsTextAvailable();
// False, with the outputs untouched, when the clipboard holds no text or empty text; otherwise
// the text up to the first U+0000 goes to out.
bool QVUIClipGetText(KQStringW& out);
// The same; unicode is set, the narrow output is left untouched.
bool QVUIClipGetText(KQStringA& narrow, KQStringW& out, bool& unicode);
void QVLaunchURL(const wchar_t* url);

// Asks the UI frame to save the next presented frame at path; false for no path.
bool QVUISaveFrame(const wchar_t* path);
// Takes the pending frame-save path (UTF-8); false when none is pending.
bool QVUITakePendingSaveFrame(KQStringA& path);

// ---- message boxes ----

enum QVUIMessageBoxIcon : int {
    kQVUIMessageBoxIcon_Information,
    kQVUIMessageBoxIcon_Warning,
    kQVUIMessageBoxIcon_Error,
};

struct QVUIMessageBoxButton {
    int mResult;
    const char* mpText;
    bool mbReturnDefault;
    bool mbEscapeDefault;
};

struct QVUIMessageBoxRequest {
    QVUIMessageBoxIcon mIcon = kQVUIMessageBoxIcon_Information;
    std::string mTitle;    // UTF-8
    std::string mMessage;  // UTF-8
    bool mbSimple = false;  // a plain box with the system's own OK button; mButtons is empty
    std::vector<QVUIMessageBoxButton> mButtons;
};

class IQVUIMessageBoxPresenter {
public:
    // The chosen button's result; 0 when the box could not be shown.
    virtual int Show(const QVUIMessageBoxRequest& request) = 0;

protected:
    ~IQVUIMessageBoxPresenter() = default;
};

// Null restores SDL's presenter.
void QVUISetMessageBoxPresenter(IQVUIMessageBoxPresenter* presenter);

void QVUIShowWarning(void* parent, const wchar_t* text, const wchar_t* caption);
// A plain error box without a parent window (UTF-8 texts).
void QVUIShowErrorBox(const char* title, const char* text);
bool QVUIShowWarningConfirm(void* parent, const wchar_t* text, const wchar_t* caption);
// Reports "[error] <title>: <text>" on standard error and shows an error box; the future is
// already finished and holds true.
kqrefptr<QVUIFutureWithResult<bool>> QVUIShowAlertError(const wchar_t* text, const wchar_t* title);

enum : uint32 {
    kQVUIGenericDialogResult_Cancel = 0x01,  // result 0
    kQVUIGenericDialogResult_OK = 0x02,      // result 1
    kQVUIGenericDialogResult_Allow = 0x04,   // result 2
    kQVUIGenericDialogResult_Deny = 0x08,    // result 3
    kQVUIGenericDialogResult_Yes = 0x10,     // result 4
    kQVUIGenericDialogResult_No = 0x20,      // result 5
};

struct QVUIGenericDialogOptions {
    void* mhParent = nullptr;
    const wchar_t* mpMessage = nullptr;
    const wchar_t* mpTitle = nullptr;
    const wchar_t* mpCaption = nullptr;  // not shown on this platform
    const char* mpIgnoreTag = nullptr;   // names a remembered answer under "Confirmations"
    sint32 mIgnoreMode = 0;              // not used on this platform
    uint32 mResultMask = 0;
    sint32 mIconKind = 0;  // 2 warning, 3 error, otherwise information
};

int QVUIShowGenericDialog(const QVUIGenericDialogOptions& options);
// Forgets every remembered answer.
void QVUIGenericDialogUndoAllIgnores();

// ---- operations with fixed answers on this platform ----

// Called once when a download ends: its bytes, or null and 0 with ok false on failure.
using QVAsyncDownloadCompletion = kqfunction<void(const void* data, size_t length, bool ok)>;

// Starts no download; *out is set to null when given.
void QVAsyncDownloadUrl(const wchar_t* url, const wchar_t* agent, size_t maxLength,
                        QVAsyncDownloadCompletion callback, QVAsyncDownloader** out);
const char* QVGetNameForWindowMessageW32(uint32 id);
bool QVUIIsElevationRequiredForMountVHDImage();
void QVUITemporarilyMountVHDImageW32(void* parent, const wchar_t* path, bool readOnly);
void QVRegisterDeviceConfigurers(QVDeviceManager& manager);
void QVUIShowDialogDiskExplorer(void* parent, IQVDevice* device, const wchar_t* name);
void QVSetProcessEfficiencyMode(int mode);
// No verification key on this platform: every signature is refused.
bool QVUpdateVerifyFeedSignature(const void* signature, const void* data, size_t length);
