// The device configuration window: edits the settings of one attached device, or collects the
// settings of a device about to be added, through the page registered for the device's
// configuration tag (or a generic editor of every property), then reconfigures the device or
// creates it and plugs it into its parent's bus. One modeless window, drawn every frame by the
// Devices page. Main thread only.
#pragma once

#include <core/propertyset.h>

#include <base/types.h>

#include <string>

class IQVDevice;
class QVDeviceManager;

// Per-page working storage, zeroed whenever the window opens or closes. Each page uses its own
// subset.
struct QVDeviceConfigScratch {
    char mPath[1024];
    char mText1[256];
    char mText2[256];
    char mText3[32];
    char mText4[32];
    char mText5[64];
    char mText6[512];
    char mText7[512];
    char mText8[512];
    int mChoice[16];
    bool mFlag[16];
    int mInt[4];
    uint32 mCount;
};

struct QVDeviceConfigState {
    bool mbOpen = false;
    bool mbJustOpened = false;  // until the end of the first frame: pages load from mProps
    IQVDevice* mpDevice = nullptr;  // null while adding
    QVPropertySet mProps;
    std::string mConfigTag;
    std::string mDisplayName;  // UTF-8
    QVDeviceConfigScratch mScratch{};
    std::string mProbedPath;  // the hard-disk page's last probed image path

    // Back to closed: flags, device, settings and texts cleared, scratch zeroed.
    void Clear();
};

QVDeviceConfigState& QVUIGetDeviceConfigState();

void QVUIOpenDeviceConfig(IQVDevice* device, QVDeviceManager* manager);
void QVUIBeginAddDevice(QVDeviceManager* manager, const char* tag);
void QVUICloseDeviceConfigFor(IQVDevice* device);
bool QVUIIsDeviceConfigOpen();
void QVUIRenderDeviceConfig(QVDeviceManager* manager);

// The page function for a configuration tag (the generic editor when none matches); for tests
// and the window.
using QVDeviceConfigPageFn = bool (*)(QVPropertySet& props, QVDeviceConfigState& state);
const char* QVUIDeviceConfigPageName(const char* configTag);

bool RenderGenericConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderHardDiskConfig(QVPropertySet& props, QVDeviceConfigState& state);

// The shared end of every page: a separator, "OK" and "Cancel" (120 pixels each). Cancel closes
// the window. Returns true when OK was clicked.
bool DevConfigOKCancel(QVDeviceConfigState& state);
// Closes the window without applying (Cancel, close box, Escape).
void DevConfigCloseWindow();

std::string WToU8(const wchar_t* text);
std::wstring U8ToW(const char* text);

// Widgets the pages click on tell a recorder their label and rectangle (tests click by label).
using QVUIDevItemRecorder = void (*)(const char* label, float x0, float y0, float x1, float y1);
void QVUISetDeviceItemRecorder(QVUIDevItemRecorder recorder);
// Reports the last item under the label.
void QVUIDevRecordItem(const char* label);
