/*
 * Draws the firmware settings page as two views sharing one variable, g_picker: a list of firmware
 * slots, and a picker of the ROMs that fit one slot. RenderSettingsPage_Firmware runs once per
 * frame, fetches the machine, asks whether an online session is engaged and draws the view
 * g_picker selects. Tapping a slot stores its type there; Back or a finished choice sets it to 0
 * again. A choice goes through Choose, which stores the default and restarts the machine, and is
 * refused while a session is engaged.
 */
#include "settingsfirmware.h"

#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uirecord.h>

#include <base/settingsfile.h>
#include <base/text.h>

#include <imgui.h>

#include <string>

namespace settingsfirmware {

// 0 shows the slot list; another value is the QVFirmwareType whose ROMs the picker lists, so no
// slot may use type 0.
sint32 g_picker = 0;

struct Slot {
    const char* label;
    QVFirmwareType type;
};

constexpr Slot kSlots[] = {
    {"OS-B (400/800)", (QVFirmwareType)2}, {"OS-A (400/800)", (QVFirmwareType)1},
    {"XL/XE Kernel", (QVFirmwareType)3},   {"XEGS Kernel", (QVFirmwareType)4},
    {"5200 Kernel", (QVFirmwareType)5},    {"Atari BASIC", (QVFirmwareType)7},
};

const char* TypeTitle(sint32 type) {
    switch (type) {
        case 1: return "OS-A (400/800)";
        case 2: return "OS-B (400/800)";
        case 3: return "XL/XE Kernel";
        case 4: return "XEGS Kernel";
        case 5: return "5200 Kernel";
        case 7: return "Atari BASIC";
        default: return "Firmware";
    }
}

// The returned std::string copies the text before the converted temporary is destroyed, so callers
// may keep it.
std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

// A null machine counts as not engaged, so the folder button stays usable without one.
bool Engaged(IQVUIMachine* m) { return m && m->IsNetplaySessionEngaged(); }

// An id of 0 selects the built-in firmware. The default is set before the reload and the reload
// comes before the cold reset, so the machine starts on the new choice. Unsaved progress in the
// running machine is lost.
void Choose(IQVUIMachine& m, QVFirmwareType type, uint64 id) {
    m.SetDefaultFirmware(type, id);
    QVRegistryFlushToDisk();
    m.ReloadFirmware();
    m.ColdReset();
    g_picker = 0;
}

void SlotList(QVMobileUIState& state, IQVUIMachine* m, bool engaged) {
    const float c = QVMobileUI_GetContentScale();
    QVTouchSection("Firmware");
    const KQStringW& dir = QVFileBrowser_GetROMDir();
    if (dir.empty()) {
        QVTouchMutedText("ROM Directory: (not set)");
        QVUIRecordItemRect("ROM Directory: (not set)");
    } else {
        const std::string text = "ROM Directory: " + U8(dir);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        QVUIRecordItemRect(text.c_str());
    }
    // A negative result hides the line, while a scan that found nothing still shows "Status: 0
    // ROMs found".
    if (QVFileBrowser_GetROMScanResult() >= 0) {
        const std::string text = "Status: " + std::to_string(QVFileBrowser_GetROMScanResult()) + " ROMs found";
        QVTouchMutedText(text.c_str());
        QVUIRecordItemRect(text.c_str());
    }
    if (engaged) {
        QVTouchMutedText("Firmware cannot be changed during an online session.");
        QVUIRecordItemRect("Firmware cannot be changed during an online session.");
    }
    ImGui::Spacing();
    ImGui::BeginDisabled(engaged);
    const bool select = QVTouchButton("Select Firmware Folder", ImVec2(-1, 56 * c), kQVTouchButtonStyle_Accent);
    QVUIRecordItemRect("Select Firmware Folder");
    if (select && !engaged)
        QVFileBrowser_OpenROMFolder(state);
    ImGui::Dummy(ImVec2(0, 16 * c));
    QVTouchSection("Kernel & BASIC");
    for (const Slot& slot : kSlots) {
        // Stays "(internal)" without a machine or with a default id of 0; a nonzero id whose
        // lookup fails shows "(unknown)".
        std::string subtitle = "(internal)";
        if (m) {
            if (const uint64 id = m->GetDefaultFirmware(slot.type)) {
                QVFirmwareInfo info;
                subtitle = m->GetFirmwareInfo(id, info) ? U8(info.mName) : "(unknown)";
            }
        }
        const bool tapped = QVTouchListItem(slot.label, subtitle.c_str(), false, true);
        QVUIRecordItemRect((std::string(slot.label) + " | " + subtitle).c_str());
        if (tapped && !engaged)
            g_picker = (sint32)slot.type;
        ImGui::Dummy(ImVec2(0, 6 * c));
    }
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 12 * c));
    QVTouchMutedText(
        "Tap a slot to choose which ROM to use.  Selections apply on the next cold reset.  The built-in HLE kernel "
        "is used as a fallback if no ROM is picked.");
}

void Picker(IQVUIMachine* m, bool engaged) {
    const float c = QVMobileUI_GetContentScale();
    const QVFirmwareType type = (QVFirmwareType)g_picker;
    QVTouchSection(TypeTitle(g_picker));
    const bool back = QVTouchButton("< Back", ImVec2(120 * c, 48 * c), kQVTouchButtonStyle_TextOnly);
    QVUIRecordItemRect("< Back");
    // Returning here, before BeginDisabled, keeps ImGui's disabled stack balanced and lets Back
    // work during a session.
    if (back) {
        g_picker = 0;
        return;
    }
    ImGui::Dummy(ImVec2(0, 8 * c));
    if (!m)
        return;
    ImGui::BeginDisabled(engaged);
    const uint64 current = m->GetDefaultFirmware(type);
    bool chose = false;
    uint64 chosen = 0;
    if (QVTouchListItem("Built-in HLE (fallback)", nullptr, current == 0, false))
        chose = true;
    QVUIRecordItemRect(current == 0 ? "Built-in HLE (fallback) *" : "Built-in HLE (fallback)");
    ImGui::Dummy(ImVec2(0, 6 * c));
    bool any = false;
    for (const QVFirmwareInfo& f : m->GetFirmwareList()) {
        if (f.mType != type || !f.mbVisible)
            continue;
        any = true;
        // ImGui takes an int, so the 64-bit id is folded: 0x0000000100000002 becomes 3. This keeps
        // rows with equal names apart.
        ImGui::PushID((int)(uint32)((f.mId >> 32) ^ f.mId));
        const std::string name = U8(f.mName), path = U8(f.mPath);
        if (QVTouchListItem(name.c_str(), path.c_str(), f.mId == current, false)) {
            chose = true;
            chosen = f.mId;
        }
        ImGui::PopID();
        QVUIRecordItemRect(f.mId == current ? (name + " *").c_str() : name.c_str());
        ImGui::Dummy(ImVec2(0, 6 * c));
    }
    ImGui::EndDisabled();
    // The built-in row does not count, so this hint can appear beneath it.
    if (!any)
        QVTouchMutedText(
            "No ROMs of this type were found in your firmware folder.  Tap 'Select Firmware Folder' on the previous "
            "screen to scan a directory containing Atari ROM images.");
    // Acting after the loop keeps ReloadFirmware from running while the firmware list is being
    // walked.
    if (chose && !engaged)
        Choose(*m, type, chosen);
}

}  // namespace settingsfirmware

sint32 QVSettingsFirmware_GetPicker() { return settingsfirmware::g_picker; }
void QVSettingsFirmware_ResetPicker() { settingsfirmware::g_picker = 0; }

void RenderSettingsPage_Firmware(QVMobileUIState& state) {
    using namespace settingsfirmware;
    IQVUIMachine* m = QVUIGetMachine();
    const bool engaged = Engaged(m);
    if (g_picker == 0)
        SlotList(state, m, engaged);
    else
        Picker(m, engaged);
}
