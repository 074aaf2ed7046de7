// The device configuration window: edits the settings of one attached device, or collects the
// settings of a device about to be added, through the page registered for the device's
// configuration tag (or a generic editor of every property), then reconfigures the device or
// creates it and plugs it into its parent's bus. One modeless window, drawn every frame by the
// Devices page. Main thread only.
#pragma once

#include <core/propertyset.h>

#include <base/types.h>

#include <string>
#include <vector>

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

// --- Controls the device pages share; each reports its item to the recorder. ---------------

// A combo over the entries; an index outside them shows no entry. Entries are recorded by label.
bool DevCombo(const char* label, int& index, const char* const* entries, int count);
bool DevCheckbox(const char* label, bool& value);
bool DevRadio(const char* label, int& value, int which);
bool DevInputText(const char* label, char* buffer, size_t size);
// The position of value in values, or fallback.
int DevIndexOf(const uint32* values, int count, uint32 value, int fallback);
// Copies text into a field, cut to its size.
void DevCopyText(char* dst, size_t size, const char* src);
// A string property as UTF-8.
std::string DevGetU8(const QVPropertySet& props, const char* name, const char* defaultValue = "");
// A field as an unsigned number ("%u"); false when it does not read as one.
bool DevReadUint(const char* text, uint32& value);
// Writes the field as a string property when it is not empty.
void DevSetStringIfNotEmpty(QVPropertySet& props, const char* name, const char* text);

// The device pages, by family.
bool RenderDiskDriveFullConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderHappy810Config(QVPropertySet& props, QVDeviceConfigState& state);
bool Render815Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderATR8000Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderPercomConfig(QVPropertySet& props, QVDeviceConfigState& state, bool fdcType, bool spd);
bool RenderAMDCConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderKarinMaxiDriveConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderBlackBoxFloppyConfig(QVPropertySet& props, QVDeviceConfigState& state);

bool RenderCovoxConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderSoundBoardConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderVBXEConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderXEP80Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderComputerEyesConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderVideoStillImageConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderBlackBoxConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderSIDE3Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderKMKJZIDEConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderKMKJZIDE2Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderMyIDE2Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderCorvusConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderVeronicaConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderHDVirtFATConfig(QVPropertySet& props, QVDeviceConfigState& state);

bool RenderModemConfig(QVPropertySet& props, QVDeviceConfigState& state, bool full, bool type835, bool rs232);
bool RenderSX212Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderPocketModemConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool Render850Config(QVPropertySet& props, QVDeviceConfigState& state);
bool Render850FullConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderNetSerialConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderPipeSerialConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderMultiplexerConfig(QVPropertySet& props, QVDeviceConfigState& state);

bool RenderPCLinkConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderHostFSConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderCustomDeviceConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderParFileWriterConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderPrinterHLEConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderPrinterConfig(QVPropertySet& props, QVDeviceConfigState& state);
bool Render1020Config(QVPropertySet& props, QVDeviceConfigState& state);
bool RenderDragonCartConfig(QVPropertySet& props, QVDeviceConfigState& state);
// A dotted quad "A.B.C.D" (exactly four numbers of at most 255, nothing after them).
bool DevParseDottedQuad(const char* text, uint32& value);
// The DragonCart page's validation lines for an address and a mask, in order.
std::vector<const char*> DevDragonCartProblems(const char* address, const char* mask);
