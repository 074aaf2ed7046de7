// The Firmware window of the firmware page: every listed image the firmware manager knows, with
// a type filter, rename in place, defaults, the specific-software roles, removal, a folder scan
// and the known-firmware audit. Every change goes straight to the firmware manager.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

#include <imgui.h>

class QVFirmwareManager;
class QVSimulator;

// One row of the list; id 0 is the "- No firmware -" placeholder of a type without images.
struct FwListEntry {
    uint64 mId = 0;
    std::string mLabel;
    std::string mTypeName;
    std::string mUseFor;
    int mType = 0;
    bool mbRemovable = false;
    bool mbDefault = false;
};

// The window's rectangle in the last frame that drew it, and that frame's number.
extern float g_fwMgrWinPos[2];
extern float g_fwMgrWinSize[2];

// The rows for a type filter (0: all types, with placeholders), sorted.
std::vector<FwListEntry> BuildFirmwareManagerList(const QVFirmwareManager& manager, int typeFilter);

// One frame of the window and its popups; closes itself when the simulator has no firmware
// manager.
void RenderFirmwareManager(QVSimulator& sim, bool& open);

// A file dropped at (x, y) in window coordinates: taken by the window when it is open, was
// drawn in the last frame and the point lies inside it (edges included).
bool QVUIFirmwareManagerHandleDrop(const char* path, float x, float y);
// Where the drop highlight goes; false while the window is closed or has no size.
bool QVUIFirmwareManagerGetDropRect(ImVec2& pos, ImVec2& size);
