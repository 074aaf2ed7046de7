/*
 * Serves host requests through SDL and falls back to fixed answers where this platform has nothing
 * to do. Wide text is turned into UTF-8 before it reaches SDL. The message box functions differ
 * only in the request they fill in: the current presenter shows it and returns a button's result
 * number, which the caller interprets or ignores. A frame save is handed over through a single
 * mutex-guarded slot, filled by one call and emptied by another, so the two may run on different
 * threads.
 */
#include <frontend/platform/uiplatform.h>

#include <base/registry.h>
#include <base/text.h>

#include <SDL.h>

#include <cstdio>
#include <cwchar>
#include <mutex>

namespace uiplatform {

// Null becomes an empty string, so callers can pass optional texts without checking them first.
std::string ToU8(const wchar_t* text) {
    return text ? std::string(KQTextWToU8(text, -1).c_str()) : std::string();
}

class SDLPresenter final : public IQVUIMessageBoxPresenter {
public:
    int Show(const QVUIMessageBoxRequest& request) override {
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        if (request.mIcon == kQVUIMessageBoxIcon_Warning)
            flags = SDL_MESSAGEBOX_WARNING;
        else if (request.mIcon == kQVUIMessageBoxIcon_Error)
            flags = SDL_MESSAGEBOX_ERROR;
        // The simple form offers no choice, so 1 stands for its only button; the functions here
        // that ask for it ignore the result.
        if (request.mbSimple) {
            SDL_ShowSimpleMessageBox(flags, request.mTitle.c_str(), request.mMessage.c_str(), nullptr);
            return 1;
        }
        // These entries borrow the label pointers from the request, which must stay alive until
        // SDL returns.
        std::vector<SDL_MessageBoxButtonData> buttons;
        for (const QVUIMessageBoxButton& b : request.mButtons) {
            Uint32 bflags = 0;
            if (b.mbReturnDefault)
                bflags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (b.mbEscapeDefault)
                bflags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            buttons.push_back(SDL_MessageBoxButtonData{bflags, b.mResult, b.mpText});
        }
        SDL_MessageBoxData data{};
        data.flags = flags;
        data.title = request.mTitle.c_str();
        data.message = request.mMessage.c_str();
        data.numbuttons = (int)buttons.size();
        data.buttons = buttons.data();
        // Starts at 0, the number that No and Cancel use below, so if SDL writes nothing the
        // answer reads as a refusal.
        int result = 0;
        SDL_ShowMessageBox(&data, &result);
        return result;
    }
};

SDLPresenter g_sdlPresenter;
// Not owned and never null: an installed presenter has to stay alive until it is replaced.
IQVUIMessageBoxPresenter* g_pPresenter = &g_sdlPresenter;

std::mutex g_saveFrameMutex;
KQStringA g_pendingSaveFrame;
// Changed together with the path under the mutex. There is one slot, so a second request made
// before the first is taken replaces it.
bool g_bSaveFramePending = false;

}  // namespace uiplatform

// ---- clipboard, browser and frames ----

void QVCopyTextToClipboard(void*, const char* text) {
    // Null or empty text leaves the current clipboard contents alone instead of clearing them.
    if (text && *text)
        SDL_SetClipboardText(text);
}

void QVCopyTextToClipboard(void* parent, const wchar_t* text) {
    if (text && *text)
        QVCopyTextToClipboard(parent, uiplatform::ToU8(text).c_str());
}

bool QVUIClipIsTextAvailable() {
    return SDL_HasClipboardText() == SDL_TRUE;
}

bool QVUIClipGetText(KQStringW& out) {
    if (!SDL_HasClipboardText())
        return false;
    // SDL allocates this buffer and the caller must release it with SDL_free, so from here on
    // there is one way out for a non-null buffer.
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    // SDL reports a failed read as an empty string too, so both cases return false and leave out
    // as it was.
    const bool any = *text != 0;
    if (any) {
        KQStringW wide = KQTextU8ToW(text, -1);
        // Cutting at the first null character keeps the string's size equal to the length a C
        // function would see.
        const size_t nul = wcsnlen(wide.c_str(), wide.size());
        out.assign(wide.c_str(), nul);
    }
    SDL_free(text);
    return any;
}

bool QVUIClipGetText(KQStringA&, KQStringW& out, bool& unicode) {
    if (!QVUIClipGetText(out))
        return false;
    unicode = true;
    return true;
}

void QVLaunchURL(const wchar_t* url) {
    if (url && *url)
        SDL_OpenURL(uiplatform::ToU8(url).c_str());
}

bool QVUISaveFrame(const wchar_t* path) {
    if (!path || !*path)
        return false;
    // Converted before the lock is taken, so the mutex covers little more than a string copy.
    KQStringA u8 = KQTextWToU8(path, -1);
    std::lock_guard lock(uiplatform::g_saveFrameMutex);
    uiplatform::g_pendingSaveFrame = u8;
    uiplatform::g_bSaveFramePending = true;
    return true;
}

bool QVUITakePendingSaveFrame(KQStringA& path) {
    std::lock_guard lock(uiplatform::g_saveFrameMutex);
    if (!uiplatform::g_bSaveFramePending)
        return false;
    // Path and flag are reset in the same locked step, so each request is handed out at most once
    // and the next call returns false until another save is asked for.
    path = uiplatform::g_pendingSaveFrame;
    uiplatform::g_pendingSaveFrame.clear();
    uiplatform::g_bSaveFramePending = false;
    return true;
}

// ---- message boxes ----

void QVUISetMessageBoxPresenter(IQVUIMessageBoxPresenter* presenter) {
    uiplatform::g_pPresenter = presenter ? presenter : &uiplatform::g_sdlPresenter;
}

void QVUIShowWarning(void*, const wchar_t* text, const wchar_t* caption) {
    QVUIMessageBoxRequest r;
    r.mIcon = kQVUIMessageBoxIcon_Warning;
    // A missing caption gets a default title, while missing text gives an empty message.
    r.mTitle = caption ? uiplatform::ToU8(caption) : "Warning";
    r.mMessage = uiplatform::ToU8(text);
    r.mbSimple = true;
    uiplatform::g_pPresenter->Show(r);
}

void QVUIShowErrorBox(const char* title, const char* text) {
    QVUIMessageBoxRequest r;
    r.mIcon = kQVUIMessageBoxIcon_Error;
    // Both texts are assigned straight to std::string, so unlike the wide-character variants
    // neither may be null.
    r.mTitle = title;
    r.mMessage = text;
    r.mbSimple = true;
    uiplatform::g_pPresenter->Show(r);
}

bool QVUIShowWarningConfirm(void*, const wchar_t* text, const wchar_t* caption) {
    QVUIMessageBoxRequest r;
    r.mIcon = kQVUIMessageBoxIcon_Warning;
    r.mTitle = caption ? uiplatform::ToU8(caption) : "Confirm";
    r.mMessage = uiplatform::ToU8(text);
    r.mButtons = {{1, "Yes", true, false}, {0, "No", false, true}};
    // Return picks Yes (1) and Escape picks No (0). Comparing with 1 makes any other value, such
    // as that of a box closed without a choice, count as no.
    return uiplatform::g_pPresenter->Show(r) == 1;
}

kqrefptr<QVUIFutureWithResult<bool>> QVUIShowAlertError(const wchar_t* text, const wchar_t* title) {
    QVUIMessageBoxRequest r;
    r.mIcon = kQVUIMessageBoxIcon_Error;
    r.mTitle = title ? uiplatform::ToU8(title) : "Error";
    r.mMessage = uiplatform::ToU8(text);
    r.mbSimple = true;
    // Written before the box opens, so the message is already on standard error while the box
    // waits for the user.
    fprintf(stderr, "[error] %s: %s\n", r.mTitle.c_str(), r.mMessage.c_str());
    uiplatform::g_pPresenter->Show(r);

    // Already finished, so its step does nothing.
    class FinishedAlert final : public QVUIFutureWithResult<bool> {
    public:
        FinishedAlert() {
            mState = -1;
            mResult = true;
        }
    };
    return kqrefptr<QVUIFutureWithResult<bool>>(new FinishedAlert);
}

int QVUIShowGenericDialog(const QVUIGenericDialogOptions& options) {
    // A remembered answer is returned without showing a box. Null or empty tags skip the lookup.
    if (options.mpIgnoreTag && *options.mpIgnoreTag) {
        KQRegistryAppKey key("Confirmations", true, false);
        // The default of -1 lies below all result numbers, so a remembered 0 (Cancel) is still
        // told apart from no entry.
        const int remembered = key.getInt(options.mpIgnoreTag, -1);
        if (remembered >= 0)
            return remembered;
    }
    QVUIMessageBoxRequest r;
    r.mTitle = options.mpTitle ? uiplatform::ToU8(options.mpTitle) : "Quelvan";
    r.mMessage = uiplatform::ToU8(options.mpMessage);
    r.mIcon = options.mIconKind == 2   ? kQVUIMessageBoxIcon_Warning
              : options.mIconKind == 3 ? kQVUIMessageBoxIcon_Error
                                       : kQVUIMessageBoxIcon_Information;
    // Each mask bit adds one button, and the number returned is the button's result, not its bit:
    // a mask of 0x30 offers Yes and No and returns 4 or 5.
    const uint32 mask = options.mResultMask;
    if (mask & kQVUIGenericDialogResult_Yes)
        r.mButtons.push_back({4, "Yes", true, false});
    if (mask & kQVUIGenericDialogResult_No)
        r.mButtons.push_back({5, "No", false, true});
    if (mask & kQVUIGenericDialogResult_OK)
        r.mButtons.push_back({1, "OK", true, false});
    if (mask & kQVUIGenericDialogResult_Cancel)
        r.mButtons.push_back({0, "Cancel", false, true});
    // A permission request (the browser device asks to open a site) needs both answers.
    if (mask & kQVUIGenericDialogResult_Allow)
        r.mButtons.push_back({2, "Allow", true, false});
    if (mask & kQVUIGenericDialogResult_Deny)
        r.mButtons.push_back({3, "Deny", false, true});
    // A mask with none of the known bits would leave a box without buttons; it gets an OK that
    // returns 1.
    if (r.mButtons.empty())
        r.mButtons.push_back({1, "OK", true, false});
    return uiplatform::g_pPresenter->Show(r);
}

void QVUIGenericDialogUndoAllIgnores() {
    KQRegistryAppKey root;
    root.removeKeyRecursive("DialogDefaults");
    // This is the key the generic dialog reads, so once it is gone a tagged dialog is shown again.
    root.removeKeyRecursive("Confirmations");
}

// ---- fixed answers ----

void QVAsyncDownloadUrl(const wchar_t*, const wchar_t*, size_t, QVAsyncDownloadCompletion, QVAsyncDownloader** out) {
    // The completion is never called, so a caller must not wait for it; the null tells it that
    // there is nothing to cancel or release.
    if (out)
        *out = nullptr;
}

const char* QVGetNameForWindowMessageW32(uint32) {
    return "(unknown)";
}

bool QVUIIsElevationRequiredForMountVHDImage() {
    return false;
}

void QVUITemporarilyMountVHDImageW32(void*, const wchar_t*, bool) {}
void QVRegisterDeviceConfigurers(QVDeviceManager&) {}
void QVUIShowDialogDiskExplorer(void*, IQVDevice*, const wchar_t*) {}
void QVSetProcessEfficiencyMode(int) {}

bool QVUpdateVerifyFeedSignature(const void*, const void*, size_t) {
    // The feed parser uses this function by default, so a signed feed can only parse after
    // QVUpdateSetSignatureVerifier has installed another one.
    return false;
}
