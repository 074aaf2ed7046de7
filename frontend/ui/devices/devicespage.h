// The Devices page of System Configuration: the attached devices as a tree along their buses with
// their firmware state, the "Add Device..." menu, extended commands, removal, and the device
// configuration window. Main thread only.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

class IQVDevice;
class QVDeviceManager;

// One row of the tree, rebuilt every frame.
struct DevEntry {
    std::string mName;  // UTF-8
    std::string mTag;
    std::string mConfigTag;  // empty when the definition has none
    std::string mBlurb;      // UTF-8, empty when the device gives none
    IQVDevice* mpDevice = nullptr;
    uint8 mFirmwareStatus = 0;  // 0 OK, 1 missing, 2 invalid
    bool mbHasFirmware = false;
    bool mbConfigurable = false;
    int mDepth = 0;
    int mBusId = -1;
};

struct DevTreeBuilder {
    // Appends the device's row and, in pre-order, the devices on its buses.
    static void AddDevice(std::vector<DevEntry>& list, IQVDevice* device, int depth, int busId);
};

// The rows of the manager's devices: top-level, visible, not internal, with their children.
std::vector<DevEntry> QVUIBuildDeviceTree(QVDeviceManager& manager);

struct DevAddEntry {
    const char* mpTag;
    const char* mpLabel;
    const char* mpTooltip;
};
struct DevAddCategory {
    const char* mpLabel;
    const DevAddEntry* mpEntries;
    int mCount;
};
const DevAddCategory* QVUIGetDeviceCategories(int& count);
// The entries of a category in menu order (by label, ASCII letters folded).
std::vector<const DevAddEntry*> QVUISortedDeviceCategory(const DevAddCategory& category);
// The menu's comparison: bytes with ASCII letters folded to lower case; a prefix first.
bool QVUIDeviceLabelLess(const char* a, const char* b);

// The selected row (-1: none).
int& QVUIDevicesSelectedIndex();

// Draws the page (the configuration window included) over the manager; null shows a note.
void QVUIRenderDevicesPage(QVDeviceManager* manager);
