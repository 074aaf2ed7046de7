// The controls that edit a hosted game's machine (hardware, video standard, BASIC, OS and BASIC
// firmware by CRC-32): touch cards that open modal list pickers in Gaming Mode, combo boxes on
// the desktop. The OS and BASIC choice lists are built once, from the firmware manager's offered
// entries, and rebuilt only on request, so firmware added meanwhile shows after a refresh. Both
// the desktop Add Game window and Gaming Mode's add-game sheet draw this section. UI thread only,
// inside the ImGui frame; firmware names are drawn as text, never as a format.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <string>
#include <vector>

namespace QVNetplayUI {

// One firmware a host may name: id 0 and CRC 0 for the first, default entry.
struct FirmwareChoice {
    uint64 id = 0;
    uint32 crc = 0;
    std::string label;
};
using FwChoice = FirmwareChoice;

// Which card picker is open.
enum MCPickerKind : int { kMCPickerNone = 0, kMCPickerHardware = 1, kMCPickerVideo = 2, kMCPickerKernel = 3, kMCPickerBasic = 4 };

inline constexpr int kMachineHardwareChoiceCount = 7;
inline constexpr int kMachineVideoChoiceCount = 5;
// The hardware list in its order and the hardware mode of each position; the 5200 is mode 2.
extern const char* const kHWLabels[kMachineHardwareChoiceCount];
extern const sint32 kHWVals[kMachineHardwareChoiceCount];
// The video standards in list order and the value of each position.
extern const char* const kVSLabels[kMachineVideoChoiceCount];
extern const uint32 kVSVals[kMachineVideoChoiceCount];
inline constexpr sint32 kHardwareMode5200 = 2;

// The list position of a value: a hardware mode outside the table shows the 800XL (1), a video
// standard outside it NTSC (0).
int HardwareChoicePosition(sint32 hardwareMode);
int VideoChoicePosition(uint32 videoStandard);

// "%s (internal) [%08X]" for an entry without a path, else "%s (%s) [%08X]" with the path's
// file name; at most 383 bytes, whole characters.
std::string FirmwareChoiceLabel(const std::string& name, const std::string& path, uint32 crc);

// Rebuilds both lists from the current simulator's firmware manager (only the default entries
// without one) and marks them loaded.
void ReloadMachineConfigFirmwareList();
// Loads the lists when they are not loaded yet.
void EnsureMachineConfigFirmwareList();
bool MachineConfigFirmwareListLoaded();
// "(Quelvan default for hardware)" first, then the offered OS images in list order.
const std::vector<FirmwareChoice>& KernelFirmwareChoices();
// "(None)" first, then the offered BASIC images.
const std::vector<FirmwareChoice>& BasicFirmwareChoices();

// The first choice of that CRC; -1 when none has it.
int FirmwareChoiceIndex(const std::vector<FirmwareChoice>& choices, uint32 crc);
// The combo's preview: that choice's label, else "(not installed: [%08X])".
std::string FirmwareComboPreview(const std::vector<FirmwareChoice>& choices, uint32 crc);

// The desktop firmware combo (440 pixels wide): true when a choice was clicked (its CRC stored).
bool FirmwareCombo(const char* label, const std::vector<FirmwareChoice>& choices, uint32* crc);

// Draws the section, Gaming Mode's or the desktop's by the UI mode, and writes every change into
// the configuration at once. The 5200's greyed controls are decided from the value the frame
// began with. No control edits memoryMode; "Copy from current emulator" replaces it all.
void RenderMachineConfigSection(MachineConfig& config);

// The card picker open now (MCPickerKind).
int OpenMachineConfigPicker();
// Tests: the lists unloaded and no picker open.
void ResetMachineConfigSectionForTests();

}  // namespace QVNetplayUI
