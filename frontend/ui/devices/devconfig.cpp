/*
 * Runs the single device settings window, both for changing an existing device and for adding a
 * new one. QVUIOpenDeviceConfig or QVUIBeginAddDevice fills the shared state, and
 * QVUIRenderDeviceConfig then draws the page that FindPage picks for the config tag. A page edits
 * the property set and returns true on OK; only then is the device reconfigured or created. The
 * state holds raw device pointers, so a removal callback closes the window before such a device
 * goes away. The rest are small widget and property helpers that the pages share.
 */
#include <frontend/ui/devices/devbrowse.h>
#include <frontend/ui/devices/devconfig.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/devicemanager.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace devconfig {

// There is one window, so one state: opening it for another device overwrites what was there.
QVDeviceConfigState g_devCfg;

// The device being added: the manager (null when not adding), the parent whose bus takes it and
// the bus id (-1 for none), and the device tag to create.
QVDeviceManager* s_pendingAddMgr = nullptr;
// Null when no attached device offers a fitting bus; the new device is then added without a
// parent.
IQVDevice* s_pendingAddParentDev = nullptr;
int s_pendingAddBusId = -1;
std::string s_pendingAddTag;

// An editable copy of one property for the generic page. mType tells which of the value fields
// counts; the others keep their defaults.
struct GenericPropEntry {
    std::string mName;
    int mType = 0;  // 1 bool, 2 int32, 3 uint32, 4 float, 5 double, 6 string
    bool mBool = false;
    sint32 mInt32 = 0;
    uint32 mUint32 = 0;
    float mFloat = 0;
    double mDouble = 0;
    char mText[512] = {};
};

std::vector<GenericPropEntry> g_genericEntries;
// True once g_genericEntries has been filled from the property set. While it is false, the next
// draw of the generic page reads the properties again.
bool g_genericNeedsInit = false;

QVUIDevItemRecorder g_recorder = nullptr;

// True when gone is the device or one of the parents it hangs below. The manager finds the
// device behind each parent interface on the way up.
bool IsDeviceOrAncestor(QVDeviceManager* manager, IQVDevice* device, IQVDevice* gone) {
    // A child knows its parent only as an IQVDeviceParent pointer, so the removed device is
    // compared through that interface as well.
    void* goneParent = gone->AsInterface(IQVDeviceParent::kTypeID);
    for (IQVDevice* d = device; d;) {
        if (d == gone)
            return true;
        IQVDeviceParent* parent = d->GetParent();
        if (!parent)
            return false;
        if (parent == goneParent)
            return true;
        // The parent interface has no way back to its device here, so the manager's devices are
        // searched for the one that exposes it. For a disk below an adapter below a hub, the first
        // round finds the adapter and the second meets the hub. Without a manager, or when no
        // owner is found, d becomes null and the walk ends with false.
        IQVDevice* owner = nullptr;
        for (uint32 i = 0, n = manager ? manager->GetDeviceCount() : 0; i < n && !owner; ++i) {
            IQVDevice* candidate = manager->GetDeviceByIndex(i);
            if (candidate->AsInterface(IQVDeviceParent::kTypeID) == parent)
                owner = candidate;
        }
        d = owner;
    }
    return false;
}

void CloseWindowAndPendingAdd();

// The window holds a device pointer (the one edited, or the parent that takes a new device):
// while it is open the manager tells it about every removal, and the window closes before that
// device, or a device it hangs below, is shut down and released (removed from the Devices page,
// replaced by a reconfiguration, or dropped when the settings reload the device tree).
class RemovalWatch final : public IQVDeviceChangeCallback {
public:
    // Stops the former watch first, so this object is registered with at most one manager. A null
    // device, as when adding without a parent, leaves nothing to watch.
    void Watch(QVDeviceManager* manager, IQVDevice* device) {
        Stop();
        if (!manager || !device)
            return;
        mpManager = manager;
        mpDevice = device;
        manager->AddDeviceChangeCallback(IQVDevice::kTypeID, this);
    }
    void Stop() {
        // The null test makes repeated calls harmless; closing the window may happen twice in a
        // row.
        if (mpManager)
            mpManager->RemoveDeviceChangeCallback(IQVDevice::kTypeID, this);
        mpManager = nullptr;
        mpDevice = nullptr;
    }
    bool Covers(IQVDevice* gone) const { return mpDevice && IsDeviceOrAncestor(mpManager, mpDevice, gone); }

    void OnDeviceAdded(uint32, IQVDevice*, void*) override {}
    void OnDeviceRemoving(uint32, IQVDevice* device, void*) override {
        // This has to happen in the removing step, while the device and its parents can still be
        // asked for their interfaces.
        if (Covers(device))
            CloseWindowAndPendingAdd();
    }
    void OnDeviceRemoved(uint32, IQVDevice*, void*) override {}

private:
    QVDeviceManager* mpManager = nullptr;
    IQVDevice* mpDevice = nullptr;
};

RemovalWatch g_removalWatch;

void ResetPendingAdd() {
    s_pendingAddMgr = nullptr;
    s_pendingAddParentDev = nullptr;
    s_pendingAddBusId = -1;
    s_pendingAddTag.clear();
}

// Clearing the flag along with the entries matters: otherwise the generic page would take the
// empty list as loaded and show no properties.
void DiscardGenericEntries() {
    g_genericEntries.clear();
    g_genericNeedsInit = false;
}

// The registry's fixed arguments of the pages that take switches.
bool RenderModemPage(QVPropertySet& p, QVDeviceConfigState& s) { return RenderModemConfig(p, s, false, false, true); }
// The page functions in the table take just the property set and the state, so wrappers like this
// one supply the extra switches.
bool Render1030Page(QVPropertySet& p, QVDeviceConfigState& s) { return RenderModemConfig(p, s, false, false, false); }
bool Render1030FullPage(QVPropertySet& p, QVDeviceConfigState& s) { return RenderModemConfig(p, s, true, false, true); }
bool Render835Page(QVPropertySet& p, QVDeviceConfigState& s) { return RenderModemConfig(p, s, false, true, true); }
bool Render835FullPage(QVPropertySet& p, QVDeviceConfigState& s) { return RenderModemConfig(p, s, true, true, true); }
bool RenderPercomRFDPage(QVPropertySet& p, QVDeviceConfigState& s) { return RenderPercomConfig(p, s, false, false); }
bool RenderPercomATPage(QVPropertySet& p, QVDeviceConfigState& s) { return RenderPercomConfig(p, s, true, false); }
bool RenderPercomSPDPage(QVPropertySet& p, QVDeviceConfigState& s) { return RenderPercomConfig(p, s, true, true); }

// Ties a config tag to the function that draws its page. mpPage is the name that
// QVUIDeviceConfigPageName reports; several tags may share one.
struct PageRow {
    const char* mpTag;
    const char* mpPage;
    QVDeviceConfigPageFn mpFn;
};

// Exact byte comparison, first match; any other tag starting with "diskdrive" selects the
// drive-select page, and everything else the generic editor.
const PageRow kPages[] = {
    {"covox", "RenderCovoxConfig", RenderCovoxConfig},
    {"850", "Render850Config", Render850Config},
    {"850full", "Render850FullConfig", Render850FullConfig},
    {"modem", "RenderModemConfig", RenderModemPage},
    {"1030", "RenderModemConfig", Render1030Page},
    {"1030full", "RenderModemConfig", Render1030FullPage},
    {"835", "RenderModemConfig", Render835Page},
    {"835full", "RenderModemConfig", Render835FullPage},
    {"1400xl", "RenderModemConfig", Render835Page},
    {"sx212", "RenderSX212Config", RenderSX212Config},
    {"pocketmodem", "RenderPocketModemConfig", RenderPocketModemConfig},
    {"harddisk", "RenderHardDiskConfig", RenderHardDiskConfig},
    {"blackbox", "RenderBlackBoxConfig", RenderBlackBoxConfig},
    {"blackboxfloppy", "RenderBlackBoxFloppyConfig", RenderBlackBoxFloppyConfig},
    {"vbxe", "RenderVBXEConfig", RenderVBXEConfig},
    {"xep80", "RenderXEP80Config", RenderXEP80Config},
    {"computereyes", "RenderComputerEyesConfig", RenderComputerEyesConfig},
    {"videostillimage", "RenderVideoStillImageConfig", RenderVideoStillImageConfig},
    {"videogenerator", "RenderGenericConfig", RenderGenericConfig},
    {"soundboard", "RenderSoundBoardConfig", RenderSoundBoardConfig},
    {"diskdriveatr8000", "RenderATR8000Config", RenderATR8000Config},
    {"diskdrivepercom", "RenderPercomConfig", RenderPercomRFDPage},
    {"diskdrivepercomat", "RenderPercomConfig", RenderPercomATPage},
    {"diskdrivepercomatspd", "RenderPercomConfig", RenderPercomSPDPage},
    {"diskdriveamdc", "RenderAMDCConfig", RenderAMDCConfig},
    {"diskdrivehappy810", "RenderHappy810Config", RenderHappy810Config},
    {"diskdrive815", "Render815Config", Render815Config},
    {"side3", "RenderSIDE3Config", RenderSIDE3Config},
    {"veronica", "RenderVeronicaConfig", RenderVeronicaConfig},
    {"corvus", "RenderCorvusConfig", RenderCorvusConfig},
    {"karinmaxidrive", "RenderKarinMaxiDriveConfig", RenderKarinMaxiDriveConfig},
    {"kmkjzide", "RenderKMKJZIDEConfig", RenderKMKJZIDEConfig},
    {"kmkjzide2", "RenderKMKJZIDE2Config", RenderKMKJZIDE2Config},
    {"myide2", "RenderMyIDE2Config", RenderMyIDE2Config},
    {"hdvirtfat16", "RenderHDVirtFATConfig", RenderHDVirtFATConfig},
    {"hdvirtfat32", "RenderHDVirtFATConfig", RenderHDVirtFATConfig},
    {"hdvirtsdfs", "RenderHDVirtFATConfig", RenderHDVirtFATConfig},
    {"pclink", "RenderPCLinkConfig", RenderPCLinkConfig},
    {"hostfs", "RenderHostFSConfig", RenderHostFSConfig},
    {"custom", "RenderCustomDeviceConfig", RenderCustomDeviceConfig},
    {"netserial", "RenderNetSerialConfig", RenderNetSerialConfig},
    {"pipeserial", "RenderPipeSerialConfig", RenderPipeSerialConfig},
    {"dragoncart", "RenderDragonCartConfig", RenderDragonCartConfig},
    {"820", "RenderPrinterConfig", RenderPrinterConfig},
    {"1025", "RenderPrinterConfig", RenderPrinterConfig},
    {"1029", "RenderPrinterConfig", RenderPrinterConfig},
    {"printer", "RenderPrinterHLEConfig", RenderPrinterHLEConfig},
    {"1020", "Render1020Config", Render1020Config},
    {"multiplexer", "RenderMultiplexerConfig", RenderMultiplexerConfig},
    {"parfilewriter", "RenderParFileWriterConfig", RenderParFileWriterConfig},
};

const PageRow kDriveSelectPage = {"diskdrive", "RenderDiskDriveFullConfig", RenderDiskDriveFullConfig};
const PageRow kGenericPage = {"", "RenderGenericConfig", RenderGenericConfig};

// Never fails. "diskdrive815" has a row of its own and gets Render815Config; an unlisted
// "diskdrivexyz" matches the first nine characters and gets the drive-select page. The table must
// be searched first, or the prefix would swallow the drives that have their own pages.
const PageRow& FindPage(const char* tag) {
    for (const PageRow& row : kPages) {
        if (!strcmp(row.mpTag, tag))
            return row;
    }
    if (!strncmp(tag, "diskdrive", 9))
        return kDriveSelectPage;
    return kGenericPage;
}

void ReportAddFailure(const char* tag, const char* message) {
    if (message)
        fprintf(stderr, "[UI] ERROR: Failed to add device: %s: %s\n", tag, message);
    else
        fprintf(stderr, "[UI] ERROR: Failed to add device: %s\n", tag);
}

// Creates the device and plugs it into the recorded bus; errors go to standard error.
void AddPendingDevice(const QVPropertySet& props) {
    const std::string tag = s_pendingAddTag;
    // Nothing may escape from here: the call comes between ImGui::Begin and End, and an exception
    // passing through would skip End.
    try {
        const QVDeviceDefinition* def = s_pendingAddMgr->GetDeviceDefinition(tag.c_str());
        if (!def)
            throw KQException("Unknown device type: %s", tag.c_str());
        // The last argument tells the manager whether the device will hang below a parent; in that
        // case it is plugged into the bus just below.
        IQVDevice* device = s_pendingAddMgr->AddDevice(def, props, s_pendingAddParentDev != nullptr);
        if (device && s_pendingAddParentDev) {
            auto* parent = static_cast<IQVDeviceParent*>(s_pendingAddParentDev->AsInterface(IQVDeviceParent::kTypeID));
            if (parent) {
                if (IQVDeviceBus* bus = parent->GetDeviceBusById(s_pendingAddBusId))
                    bus->AddChildDevice(device);
            }
        }
    } catch (const KQException& e) {
        ReportAddFailure(tag.c_str(), e.c_str());
    } catch (...) {
        ReportAddFailure(tag.c_str(), nullptr);
    }
}

// Called by EnumProperties for each property; context is the vector to fill. The order of the
// calls becomes the order of the rows on the generic page.
void GenericAddEntry(const char* name, const QVPropertyValue& value, void* context) {
    auto& entries = *static_cast<std::vector<GenericPropEntry>*>(context);
    GenericPropEntry e;
    e.mName = name;
    e.mType = (int)value.mType;
    switch (value.mType) {
        case kQVPropertyType_Bool:
            e.mBool = value.mValue.mBool;
            break;
        case kQVPropertyType_Int32:
            e.mInt32 = value.mValue.mInt32;
            break;
        case kQVPropertyType_Uint32:
            e.mUint32 = value.mValue.mUint32;
            break;
        case kQVPropertyType_Float:
            e.mFloat = value.mValue.mFloat;
            break;
        case kQVPropertyType_Double:
            e.mDouble = value.mValue.mDouble;
            break;
        case kQVPropertyType_String: {
            const std::string text = WToU8(value.mValue.mpString);
            // Cut to 511 bytes, never inside a UTF-8 sequence.
            size_t n = std::min(text.size(), sizeof e.mText - 1);
            // If a two-byte character takes up bytes 510 and 511, text[511] is a continuation
            // byte, so n steps back from 511 to 510 and the character is dropped whole.
            while (n < text.size() && n > 0 && ((uint8)text[n] & 0xC0) == 0x80)
                --n;
            memcpy(e.mText, text.data(), n);
            e.mText[n] = 0;
            break;
        }
        default:
            break;
    }
    entries.push_back(std::move(e));
}

}  // namespace devconfig

// Returns the state to closed and empty. It touches neither the removal watch nor the pending add;
// DevConfigCloseWindow and ResetPendingAdd see to those.
void QVDeviceConfigState::Clear() {
    mbOpen = false;
    mbJustOpened = false;
    mpDevice = nullptr;
    mProps.Clear();
    mConfigTag.clear();
    mDisplayName.clear();
    // Zeroed as raw bytes, so mScratch may hold only plain data and no members with constructors,
    // such as strings.
    memset(&mScratch, 0, sizeof mScratch);
    mProbedPath.clear();
    // A dialog may still be open for a field in mScratch. The new generation makes its late answer
    // fall away instead of landing in the next device's page.
    DevBrowseNewGeneration();
}

QVDeviceConfigState& QVUIGetDeviceConfigState() { return devconfig::g_devCfg; }

// Null gives an empty string. The result is copied out before the temporary conversion buffer is
// destroyed.
std::string WToU8(const wchar_t* text) { return text ? KQTextWToU8(text, -1).c_str() : std::string(); }

std::wstring U8ToW(const char* text) { return text ? KQTextU8ToW(text, -1).c_str() : std::wstring(); }

void QVUISetDeviceItemRecorder(QVUIDevItemRecorder recorder) { devconfig::g_recorder = recorder; }

// Must directly follow the widget it reports, because ImGui keeps the rectangle of the last item
// only. Without a recorder it does nothing.
void QVUIDevRecordItem(const char* label) {
    if (devconfig::g_recorder) {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 b = ImGui::GetItemRectMax();
        devconfig::g_recorder(label, a.x, a.y, b.x, b.y);
    }
}

const char* QVUIDeviceConfigPageName(const char* configTag) { return devconfig::FindPage(configTag).mpPage; }

// Leaves the pending add alone; QVUIRenderDeviceConfig drops that once it sees the window closed.
// Calling it on a closed window is harmless.
void DevConfigCloseWindow() {
    devconfig::g_removalWatch.Stop();
    devconfig::DiscardGenericEntries();
    devconfig::g_devCfg.Clear();
}

// For the cases where a device is about to disappear: the recorded parent must go at once, as it
// may be gone by the next frame.
void devconfig::CloseWindowAndPendingAdd() {
    DevConfigCloseWindow();
    ResetPendingAdd();
}

void QVUIOpenDeviceConfig(IQVDevice* device, QVDeviceManager* manager) {
    using namespace devconfig;
    if (!device || !manager)
        return;
    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    // A device type without a config tag has no settings page, so no window opens.
    if (!info.mpDef || !info.mpDef->mpConfigTag)
        return;
    // Opening for a device abandons an add in progress; otherwise both could appear to be under
    // way at once.
    ResetPendingAdd();
    DiscardGenericEntries();
    g_devCfg.Clear();
    g_devCfg.mbOpen = true;
    g_devCfg.mbJustOpened = true;
    g_devCfg.mpDevice = device;
    g_devCfg.mConfigTag = info.mpDef->mpConfigTag;
    g_devCfg.mDisplayName = WToU8(info.mpDef->mpName);
    // The page works on this copy. The device itself sees no change until OK.
    device->GetSettings(g_devCfg.mProps);
    // Comes last and replaces the former watch, so from here on the removal of this device, or of
    // one above it, closes the window.
    g_removalWatch.Watch(manager, device);
}

// Looks for a parent first and then either adds the device at once or opens the window to ask for
// settings. In the second case nothing is created until OK, when AddPendingDevice uses the values
// recorded here.
void QVUIBeginAddDevice(QVDeviceManager* manager, const char* tag) {
    using namespace devconfig;
    if (!manager || !tag)
        return;
    const QVDeviceDefinition* def = manager->GetDeviceDefinition(tag);
    if (!def) {
        fprintf(stderr, "[UI] ERROR: Failed to add device: %s (unknown type)\n", tag);
        return;
    }

    // The first bus of any attached device that lists the tag among its types.
    IQVDevice* parentDevice = nullptr;
    int busId = -1;
    for (void* p : manager->GetInterfaceList(0, false, false, false)) {
        IQVDevice* candidate = static_cast<IQVDevice*>(p);
        auto* parent = static_cast<IQVDeviceParent*>(candidate->AsInterface(IQVDeviceParent::kTypeID));
        if (!parent)
            continue;
        // Bus ids are asked for by index until a negative one marks the end. An id without a bus
        // is skipped, and a match ends the loop through its condition.
        for (uint32 index = 0; !parentDevice; ++index) {
            const sint32 id = parent->GetDeviceBusIdByIndex(index);
            if (id < 0)
                break;
            IQVDeviceBus* bus = parent->GetDeviceBusById(id);
            if (!bus)
                continue;
            // A null type ends the bus's list. The break leaves only this inner loop; parentDevice
            // then stops the two outer ones.
            for (uint32 t = 0; const char* type = bus->GetSupportedType(t); ++t) {
                if (!strcmp(type, tag)) {
                    parentDevice = candidate;
                    busId = id;
                    break;
                }
            }
        }
        if (parentDevice)
            break;
    }

    // With neither a bus to join nor settings to ask for, there is nothing to show, so the device
    // is created right away with an empty property set.
    if (!parentDevice && !def->mpConfigTag) {
        try {
            manager->AddDevice(def, QVPropertySet(), false);
        } catch (const KQException& e) {
            ReportAddFailure(tag, e.c_str());
        } catch (...) {
            ReportAddFailure(tag, nullptr);
        }
        return;
    }

    DiscardGenericEntries();
    g_devCfg.Clear();
    g_devCfg.mbOpen = true;
    g_devCfg.mbJustOpened = true;
    // A type without a config tag gets here only when a parent was found. Its own tag then selects
    // the page, which is the generic one unless a row or the drive prefix matches.
    g_devCfg.mConfigTag = def->mpConfigTag ? def->mpConfigTag : def->mpTag;
    g_devCfg.mDisplayName = WToU8(def->mpName);
    // All four values are overwritten, so no earlier add needs to be reset first.
    s_pendingAddMgr = manager;
    s_pendingAddParentDev = parentDevice;
    s_pendingAddBusId = busId;
    s_pendingAddTag = tag;
    // The new device does not exist yet; the pointer at risk is the parent's. With a null parent
    // this merely ends the former watch.
    g_removalWatch.Watch(manager, parentDevice);
}

// Closes the window if it depends on the device in any way: as the one being edited, as the parent
// of the one being added, or as a device further up.
void QVUICloseDeviceConfigFor(IQVDevice* device) {
    using namespace devconfig;
    if (!device || !g_devCfg.mbOpen)
        return;
    if (g_devCfg.mpDevice == device || (s_pendingAddMgr && s_pendingAddParentDev == device) ||
        g_removalWatch.Covers(device))
        CloseWindowAndPendingAdd();
}

bool QVUIIsDeviceConfigOpen() { return devconfig::g_devCfg.mbOpen; }

// The closing row for the pages: true means OK. The page must then store its fields in the
// property set and return true itself, since the window is closed only after that has been
// applied.
bool DevConfigOKCancel(QVDeviceConfigState& state) {
    ImGui::Separator();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    QVUIDevRecordItem("OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(120, 0));
    QVUIDevRecordItem("Cancel");
    if (cancel && !ok) {
        (void)state;
        // This also clears the state the page is drawing from, so a page should return false
        // straight after a Cancel.
        DevConfigCloseWindow();
        return false;
    }
    return ok;
}

// Call it once per UI frame, also while the window is closed, so that queued dialog results and a
// leftover pending add get cleared.
void QVUIRenderDeviceConfig(QVDeviceManager* manager) {
    using namespace devconfig;
    // Runs before the page draws, so a chosen path shows in the same frame. On a closed window the
    // generation no longer matches, and the queue is simply emptied.
    DevBrowseApplyPending();
    QVDeviceConfigState& state = g_devCfg;
    if (!state.mbOpen) {
        ResetPendingAdd();
        return;
    }

    char title[300];
    // ImGui takes the window's identity from the part after "###", so it stays the same window
    // whatever the device name in the title.
    snprintf(title, sizeof title, "%s Settings###DeviceConfig", state.mDisplayName.c_str());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // A height of 0 lets ImGui fit the window to its content; the width starts at 480.
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (state.mbJustOpened)
        ImGui::SetNextWindowFocus();
    bool open = true;
    const bool visible =
        ImGui::Begin(title, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    if (visible && open) {
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            open = false;
        } else {
            // Refers to a constant table row, so it stays valid even when the page clears the
            // state.
            const PageRow& page = FindPage(state.mConfigTag.c_str());
            // True means the page has written its fields to mProps and wants them applied; Cancel
            // has already closed the window by the time the page returns false.
            const bool apply = page.mpFn(state.mProps, state);
            if (apply) {
                if (manager && state.mpDevice) {
                    // A reconfiguration may replace the device: the window lets go of it first.
                    IQVDevice& device = *state.mpDevice;
                    // Closing clears mProps, so the settings have to be copied out before it. The
                    // device reference is taken beforehand for the same reason.
                    const QVPropertySet props = state.mProps;
                    DevConfigCloseWindow();
                    try {
                        manager->ReconfigureDevice(device, props);
                    } catch (...) {
                        fputs("[UI] ERROR: Failed to reconfigure device\n", stderr);
                    }
                } else if (s_pendingAddMgr) {
                    AddPendingDevice(state.mProps);
                }
                // For an add this is the actual close. After a reconfiguration the window is
                // closed already, and a second call changes nothing visible.
                DevConfigCloseWindow();
            }
        }
        // Reset only after a page has been drawn. If the window starts out collapsed, the flag
        // waits, and the page can still load its fields on its first real draw.
        state.mbJustOpened = false;
    }
    ImGui::End();

    // open turns false through the title bar's close button or through Escape; both discard the
    // edits.
    if (!open)
        DevConfigCloseWindow();
    // Catches every way of closing, Cancel on a page included, so the recorded parent is not kept
    // until the next frame.
    if (!state.mbOpen)
        ResetPendingAdd();
}

// The fallback editor: one widget for each property the set contains, chosen by type. Edits stay
// in g_genericEntries and reach props only on OK.
bool RenderGenericConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devconfig;
    if (state.mbJustOpened || !g_genericNeedsInit) {
        g_genericEntries.clear();
        props.EnumProperties(GenericAddEntry, &g_genericEntries);
        g_genericNeedsInit = true;
    }

    if (g_genericEntries.empty())
        ImGui::TextDisabled("This device has no configurable properties.");
    for (size_t i = 0; i < g_genericEntries.size(); ++i) {
        GenericPropEntry& e = g_genericEntries[i];
        // The row number keeps widgets apart even if two property names would give the same ImGui
        // ID.
        ImGui::PushID((int)i);
        const char* name = e.mName.c_str();
        switch (e.mType) {
            case kQVPropertyType_Bool:
                ImGui::Checkbox(name, &e.mBool);
                break;
            case kQVPropertyType_Int32:
                ImGui::InputInt(name, &e.mInt32, 1, 100);
                break;
            case kQVPropertyType_Uint32: {
                // InputInt works on int, so the value passes through as the same bits: 4294967295
                // shows as -1, and -1 typed in is stored as 4294967295.
                int value = (int)e.mUint32;
                if (ImGui::InputInt(name, &value, 1, 100))
                    e.mUint32 = (uint32)value;
                break;
            }
            case kQVPropertyType_Float:
                ImGui::InputFloat(name, &e.mFloat, 0, 0, "%.3f");
                break;
            case kQVPropertyType_Double: {
                // The widget has float precision. Writing back only on a change keeps the full
                // double for a property nobody touched.
                float value = (float)e.mDouble;
                if (ImGui::InputFloat(name, &value, 0, 0, "%.3f"))
                    e.mDouble = value;
                break;
            }
            case kQVPropertyType_String:
                ImGui::InputText(name, e.mText, sizeof e.mText);
                break;
            default:
                ImGui::TextDisabled("%s: (unknown type)", name);
                break;
        }
        QVUIDevRecordItem(name);
        ImGui::PopID();
    }

    ImGui::Separator();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    QVUIDevRecordItem("OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(120, 0));
    QVUIDevRecordItem("Cancel");
    if (ok) {
        // The set is rebuilt from the entries, so a text that was emptied leaves no old value
        // behind.
        props.Clear();
        for (const GenericPropEntry& e : g_genericEntries) {
            const char* name = e.mName.c_str();
            switch (e.mType) {
                case kQVPropertyType_Bool:
                    props.SetBool(name, e.mBool);
                    break;
                case kQVPropertyType_Int32:
                    props.SetInt32(name, e.mInt32);
                    break;
                case kQVPropertyType_Uint32:
                    props.SetUint32(name, e.mUint32);
                    break;
                case kQVPropertyType_Float:
                    props.SetFloat(name, e.mFloat);
                    break;
                case kQVPropertyType_Double:
                    props.SetDouble(name, e.mDouble);
                    break;
                case kQVPropertyType_String:
                    // An empty text is left out: the property is then absent rather than present
                    // and empty.
                    if (e.mText[0])
                        props.SetString(name, U8ToW(e.mText).c_str());
                    break;
                default:
                    break;
            }
        }
        DiscardGenericEntries();
        return true;
    }
    if (cancel)
        DevConfigCloseWindow();
    return false;
}

// Index is the selected position and changes only on a click. The result is also true when the
// current entry is picked again.
bool DevCombo(const char* label, int& index, const char* const* entries, int count) {
    // An index outside 0 to count - 1 shows an empty preview instead of reading past the array, so
    // -1 can stand for no selection.
    const char* preview = index >= 0 && index < count ? entries[index] : "";
    bool changed = false;
    if (ImGui::BeginCombo(label, preview)) {
        for (int i = 0; i < count; ++i) {
            // The position as ID lets two entries carry the same text.
            ImGui::PushID(i);
            if (ImGui::Selectable(entries[i], i == index)) {
                index = i;
                changed = true;
            }
            QVUIDevRecordItem(entries[i]);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    QVUIDevRecordItem(label);
    return changed;
}

bool DevCheckbox(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    QVUIDevRecordItem(label);
    return changed;
}

// Sets value to which on a click, and returns true even if that button was already selected.
bool DevRadio(const char* label, int& value, int which) {
    const bool clicked = ImGui::RadioButton(label, &value, which);
    QVUIDevRecordItem(label);
    return clicked;
}

bool DevInputText(const char* label, char* buffer, size_t size) {
    const bool changed = ImGui::InputText(label, buffer, size);
    QVUIDevRecordItem(label);
    return changed;
}

// Turns a stored value into a combo index. With the values 300, 1200 and 2400, looking up 1200
// gives 1, and 999 gives the fallback. Of duplicates, the first wins.
int DevIndexOf(const uint32* values, int count, uint32 value, int fallback) {
    for (int i = 0; i < count; ++i) {
        if (values[i] == value)
            return i;
    }
    return fallback;
}

// Copies at most size - 1 bytes and terminates the result: "abcdef" into four bytes becomes "abc".
// A size of 0 writes nothing, as there is no room even for the zero. The two buffers must not
// overlap.
void DevCopyText(char* dst, size_t size, const char* src) {
    if (!size)
        return;
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// The default applies only when the property is missing; one that is present but empty comes back
// empty. defaultValue must not be null, because it is made into a std::string.
std::string DevGetU8(const QVPropertySet& props, const char* name, const char* defaultValue) {
    const wchar_t* text = nullptr;
    if (props.TryGetString(name, text))
        return WToU8(text);
    return defaultValue;
}

// Leaves value untouched when no number can be read, so the caller's old setting survives. Reading
// stops at the first character that is not a digit: "12abc" gives 12.
bool DevReadUint(const char* text, uint32& value) {
    unsigned v = 0;
    if (sscanf(text, "%u", &v) != 1)
        return false;
    value = v;
    return true;
}

// Empty text does not remove a value that is already in the set; a caller that wants it gone has
// to clear the set first.
void DevSetStringIfNotEmpty(QVPropertySet& props, const char* name, const char* text) {
    if (text[0])
        props.SetString(name, U8ToW(text).c_str());
}
