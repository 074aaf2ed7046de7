/*
 * Lets a host edit a MachineConfig through ImGui controls and keeps the firmware lists those
 * controls offer. On each call RenderMachineConfigSection makes sure the lists are loaded, turns
 * the stored mode values into list positions and draws the touch or the desktop form, which writes
 * the value of a chosen row back into the configuration. The lists, their loaded flag and the open
 * picker's kind are shared variables without a lock. The configuration holds a firmware's CRC
 * rather than its list position, so a selection survives a rebuild of the lists.
 */
#include <frontend/ui/netplay/machineconfigsection.h>

#include <base/string.h>
#include <base/text.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace QVNetplayUI {

// Row i of the labels belongs to entry i of kHWVals, so both arrays must be reordered together.
const char* const kHWLabels[kMachineHardwareChoiceCount] = {"Atari 800",  "Atari 800XL",  "Atari 1200XL", "Atari 130XE",
                                                            "Atari 1400XL", "Atari XEGS", "Atari 5200"};
// The rows are not in mode order: row 5, "Atari XEGS", stores mode 3, and row 6, "Atari 5200",
// stores mode 2.
const sint32 kHWVals[kMachineHardwareChoiceCount] = {0, 1, 4, 5, 6, 3, 2};
const char* const kVSLabels[kMachineVideoChoiceCount] = {"NTSC", "PAL", "SECAM", "NTSC50", "PAL60"};
// The last two values are swapped against their rows: "NTSC50" is row 3 with value 4, "PAL60" is
// row 4 with value 3.
const uint32 kVSVals[kMachineVideoChoiceCount] = {0, 1, 2, 4, 3};

namespace machineconfigsection {

std::vector<FirmwareChoice> g_kernelChoices;
std::vector<FirmwareChoice> g_basicChoices;
bool g_choicesLoaded = false;
MachineConfig g_lastDrawn;
// Shared by the four cards, so at most one of them runs its popup code in a frame.
int g_picker = kMCPickerNone;

std::string FileNamePart(const std::string& path) {
    // Both separators are accepted; a path without either is returned whole.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// ImGui's combo reports no label to the test hooks: its frame is reported under the label here.
void AnnounceCombo(ImGuiID id, const char* label) {
    // The hook macro refers to a local named g when the test engine is compiled in and expands to
    // nothing otherwise; the casts keep the second case free of unused-variable warnings.
    ImGuiContext& g = *GImGui;
    (void)g;
    (void)id;
    (void)label;
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, 0);
}

// A list row with a chevron showing "title:  current"; a tap opens the popup named by the title,
// whose rows return their position. -1 while nothing was chosen.
int TouchCardPicker(const char* title, const char* const* labels, int count, int current, bool disabled, int kind) {
    // The kind separates the cards' IDs. OpenPopup and BeginPopupModal must both run under this
    // same ID, or the title would name two different popups.
    ImGui::PushID(kind);
    char text[384];
    snprintf(text, sizeof text, "%s:  %s", title, current >= 0 && current < count ? labels[current] : "(unset)");
    // A firmware label alone can be 383 bytes long, so the card text is shortened to 127 bytes. A
    // character split by the end of the 384-byte buffer lies beyond that cut.
    const std::string card = CutUtf8(text, 127);
    ImGui::BeginDisabled(disabled);
    const bool tapped = QVTouchListItem(card.c_str(), nullptr, false, true);
    QVUIRecordItemRect(card.c_str());
    ImGui::EndDisabled();
    if (tapped && !disabled) {
        // Set before the test below, so the popup is begun in the same frame as the tap.
        g_picker = kind;
        ImGui::OpenPopup(title);
    }
    ImGui::Dummy(ImVec2(0, Dp(4)));
    int chosen = -1;
    if (g_picker == kind) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        // The smaller of the fixed size and 90% of the viewport wins: a viewport 400 wide allows
        // at most 360. Position and size are applied only when the popup appears.
        ImGui::SetNextWindowSize(ImVec2(std::min(Dp(520), vp->Size.x * 0.9f), std::min(Dp(620), vp->Size.y * 0.9f)),
                                 ImGuiCond_Appearing);
        const ImGuiWindowFlags flags =
            ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
        if (ImGui::BeginPopupModal(title, nullptr, flags)) {
            // The negative height leaves Dp(56) under the list for the Cancel button, so that
            // button stays in place while the list scrolls.
            ImGui::BeginChild("##mcopt_list", ImVec2(0, -Dp(56)));
            QVTouchDragScroll();
            for (int i = 0; i < count; ++i) {
                // Two rows may carry the same label; the index keeps their IDs apart.
                ImGui::PushID(i);
                if (QVTouchListItem(labels[i], nullptr, i == current, false))
                    chosen = i;
                QVUIRecordItemRect(labels[i]);
                // Focus goes to the current row only in the frame the popup appears; doing it in
                // later frames would interfere with moving through the list.
                if (i == current && ImGui::IsWindowAppearing())
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
                ImGui::Dummy(ImVec2(0, Dp(4)));
            }
            // Ends the drag scroll begun above while the child window is still the current one.
            QVTouchEndDragScroll();
            ImGui::EndChild();
            ImGui::Spacing();
            bool close = QVTouchButton("Cancel", ImVec2(-1, Dp(48)), kQVTouchButtonStyle_TextOnly);
            QVUIRecordItemRect("Cancel");
            const ImGuiIO& io = ImGui::GetIO();
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
                close = true;
            // A duration of exactly zero marks the frame in which the button went down, so a
            // button already held does not close the popup.
            if (io.NavInputs[ImGuiNavInput_Cancel] > 0 && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f)
                close = true;
            // ImGui's popup state and g_picker are ended together. CloseCurrentPopup acts on the
            // popup being drawn, so it has to come before EndPopup.
            if (chosen >= 0 || close) {
                ImGui::CloseCurrentPopup();
                g_picker = kMCPickerNone;
            }
            ImGui::EndPopup();
        } else {
            // The popup is no longer open in ImGui, so the kind is cleared too; otherwise
            // OpenMachineConfigPicker would go on reporting it. EndPopup belongs only to the
            // branch where the begin call succeeded.
            g_picker = kMCPickerNone;
        }
    }
    ImGui::PopID();
    return chosen;
}

// Shows a firmware list through TouchCardPicker and stores the CRC of the chosen row. A CRC that
// no entry has is displayed as row 0, but *crc keeps its value until a row is tapped.
void TouchFwCard(const char* title, const std::vector<FirmwareChoice>& choices, uint32* crc, int kind) {
    const int found = FirmwareChoiceIndex(choices, *crc);
    // These pointers refer to the strings inside choices, so the list must not be rebuilt before
    // the picker returns.
    std::vector<const char*> labels;
    labels.reserve(choices.size());
    for (const FirmwareChoice& c : choices)
        labels.push_back(c.label.c_str());
    const int chosen = TouchCardPicker(title, labels.data(), (int)labels.size(), found < 0 ? 0 : found, false, kind);
    if (chosen >= 0)
        *crc = choices[(size_t)chosen].crc;
}

// The switch keeps its value while greyed.
void GuardedToggle(const char* label, bool* value, bool disabled, bool touch) {
    // The widget edits a copy, which is written back only after a change on an enabled control.
    bool v = *value;
    ImGui::BeginDisabled(disabled);
    const bool changed = touch ? QVTouchToggle(label, &v) : ImGui::Checkbox(label, &v);
    ImGui::EndDisabled();
    if (changed && !disabled)
        *value = v;
}

// The positions hw and vs serve only for display; a chosen row is translated through the value
// tables, so row 2 of the hardware list stores mode 4.
void RenderTouchSection(MachineConfig& c, int hw, int vs, bool is5200) {
    const int hwChosen = TouchCardPicker("Hardware", kHWLabels, kMachineHardwareChoiceCount, hw, false, kMCPickerHardware);
    if (hwChosen >= 0)
        c.hardwareMode = kHWVals[hwChosen];
    const int vsChosen = TouchCardPicker("Video standard", kVSLabels, kMachineVideoChoiceCount, vs, is5200, kMCPickerVideo);
    if (vsChosen >= 0 && !is5200)
        c.videoStandard = kVSVals[vsChosen];
    GuardedToggle("BASIC enabled", &c.basicEnabled, is5200, true);
    ImGui::Spacing();
    QVTouchMutedText("Firmware (CRC32 \xE2\x80\x94 joiner must have a matching entry)");
    TouchFwCard("Firmware: OS kernel", g_kernelChoices, &c.kernelCRC, kMCPickerKernel);
    TouchFwCard("Firmware: BASIC", g_basicChoices, &c.basicCRC, kMCPickerBasic);
    ImGui::Spacing();
    // Replaces the configuration after the cards were drawn: the summary below shows the new
    // values at once, the cards on the next call.
    if (QVTouchButton("Copy from current emulator", ImVec2(-1, Dp(48)), kQVTouchButtonStyle_Plain))
        c = CaptureCurrentMachineConfig();
    // Comes after the firmware cards, whose label pointers into the old lists are no longer in use
    // by now.
    if (QVTouchButton("Refresh firmware list", ImVec2(-1, Dp(40)), kQVTouchButtonStyle_TextOnly))
        ReloadMachineConfigFirmwareList();
    QVTouchMutedText(MachineConfigSummary(c));
}

// The desktop form of the same fields. Combo changes the local copies hw and vs, so a stored mode
// outside the tables stays as it is until the user picks a row.
void RenderDesktopSection(MachineConfig& c, int hw, int vs, bool is5200) {
    // Computed under the ID stack the combo itself uses, so that AnnounceCombo names the same
    // item.
    const ImGuiID hwId = ImGui::GetID("Hardware");
    ImGui::SetNextItemWidth(220);
    if (ImGui::Combo("Hardware", &hw, kHWLabels, kMachineHardwareChoiceCount))
        c.hardwareMode = kHWVals[hw];
    AnnounceCombo(hwId, "Hardware");
    ImGui::BeginDisabled(is5200);
    const ImGuiID vsId = ImGui::GetID("Video standard");
    ImGui::SetNextItemWidth(220);
    if (ImGui::Combo("Video standard", &vs, kVSLabels, kMachineVideoChoiceCount) && !is5200)
        c.videoStandard = kVSVals[vs];
    AnnounceCombo(vsId, "Video standard");
    ImGui::EndDisabled();
    GuardedToggle("BASIC enabled", &c.basicEnabled, is5200, false);
    ImGui::Spacing();
    ImGui::TextDisabled("Firmware (shipped by CRC32 \xE2\x80\x94 joiner must have a matching entry)");
    FirmwareCombo("OS kernel", g_kernelChoices, &c.kernelCRC);
    FirmwareCombo("BASIC", g_basicChoices, &c.basicCRC);
    if (ImGui::Button("Copy from current emulator"))
        c = CaptureCurrentMachineConfig();
    ImGui::SameLine();
    if (ImGui::Button("Refresh firmware list"))
        ReloadMachineConfigFirmwareList();
    ImGui::SameLine();
    ImGui::TextDisabled("  %s", MachineConfigSummary(c));
}

}  // namespace machineconfigsection

// Mode 3 gives position 5. The fallback affects only what is shown; nothing is written back here.
int HardwareChoicePosition(sint32 hardwareMode) {
    for (int i = 0; i < kMachineHardwareChoiceCount; ++i)
        if (kHWVals[i] == hardwareMode)
            return i;
    return 1;
}

// Value 4 gives position 3.
int VideoChoicePosition(uint32 videoStandard) {
    for (int i = 0; i < kMachineVideoChoiceCount; ++i)
        if (kVSVals[i] == videoStandard)
            return i;
    return 0;
}

// For example, name "Foo", path "C:\roms\foo.rom" and CRC 1A hex give "Foo (foo.rom) [0000001A]".
std::string FirmwareChoiceLabel(const std::string& name, const std::string& path, uint32 crc) {
    char tail[16];
    snprintf(tail, sizeof tail, " [%08X]", crc);
    const std::string label =
        path.empty() ? name + " (internal)" + tail : name + " (" + machineconfigsection::FileNamePart(path) + ")" + tail;
    return CutUtf8(label, 383);
}

void ReloadMachineConfigFirmwareList() {
    using namespace machineconfigsection;
    // Assigning one entry discards the old list, so a reload adds no duplicates. CRC 0 in front
    // makes FirmwareChoiceIndex return 0 for an unset firmware.
    g_kernelChoices.assign(1, FirmwareChoice{0, 0, "(Quelvan default for hardware)"});
    g_basicChoices.assign(1, FirmwareChoice{0, 0, "(None)"});
    QVSimulator* sim = QVSettingsGetSimulator();
    if (QVFirmwareManager* fw = sim ? sim->GetFirmwareManager() : nullptr) {
        kqvector<QVFirmwareInfo> list;
        fw->GetFirmwareList(list);
        for (const QVFirmwareInfo& info : list) {
            if (!info.mbVisible)
                continue;
            const bool kernel = QVIsKernelFirmwareType(info.mType);
            if (!kernel && info.mType != kQVFirmwareType_Basic)
                continue;
            // Loads the image unless its CRC is cached, so the first reload can cost a read per
            // listed firmware; later ones mostly use the cache.
            const uint32 crc = ComputeFirmwareCRC32(info.mId);
            FirmwareChoice choice{info.mId, crc,
                                  FirmwareChoiceLabel(KQTextWToU8(info.mName).c_str(),
                                                      info.mPath.empty() ? std::string() : KQTextWToU8(info.mPath).c_str(),
                                                      crc)};
            (kernel ? g_kernelChoices : g_basicChoices).push_back(std::move(choice));
        }
    }
    // Set even when there was no simulator or firmware manager, so EnsureMachineConfigFirmwareList
    // does not try again by itself.
    g_choicesLoaded = true;
}

void EnsureMachineConfigFirmwareList() {
    if (!machineconfigsection::g_choicesLoaded)
        ReloadMachineConfigFirmwareList();
}

bool MachineConfigFirmwareListLoaded() { return machineconfigsection::g_choicesLoaded; }
// The reference stays valid across a reload, but the entries behind it are replaced; do not keep
// label pointers or positions.
const std::vector<FirmwareChoice>& KernelFirmwareChoices() { return machineconfigsection::g_kernelChoices; }
const std::vector<FirmwareChoice>& BasicFirmwareChoices() { return machineconfigsection::g_basicChoices; }

// Images with equal contents share a CRC, and the earliest one in the list stands for them.
int FirmwareChoiceIndex(const std::vector<FirmwareChoice>& choices, uint32 crc) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].crc == crc)
            return (int)i;
    return -1;
}

std::string FirmwareComboPreview(const std::vector<FirmwareChoice>& choices, uint32 crc) {
    const int i = FirmwareChoiceIndex(choices, crc);
    if (i >= 0)
        return choices[(size_t)i].label;
    // CRC AB hex reads "(not installed: [000000AB])".
    char text[40];
    snprintf(text, sizeof text, "(not installed: [%08X])", crc);
    return text;
}

bool FirmwareCombo(const char* label, const std::vector<FirmwareChoice>& choices, uint32* crc) {
    // Is -1 for a firmware that is not in the list; then no row is highlighted and the preview
    // shows the CRC.
    const int selected = FirmwareChoiceIndex(choices, *crc);
    const std::string preview = FirmwareComboPreview(choices, *crc);
    bool clicked = false;
    // Must be taken before BeginCombo: while the list is open the current window is its popup,
    // where the same label hashes to another ID.
    const ImGuiID id = ImGui::GetID(label);
    ImGui::SetNextItemWidth(440);
    const bool open = ImGui::BeginCombo(label, preview.c_str());
    machineconfigsection::AnnounceCombo(id, label);
    if (open) {
        for (size_t i = 0; i < choices.size(); ++i) {
            ImGui::PushID((int)i);
            const bool isSelected = (int)i == selected;
            if (ImGui::Selectable(choices[i].label.c_str(), isSelected)) {
                *crc = choices[i].crc;
                // Also set when the row already selected is clicked, so true does not prove that
                // the CRC changed.
                clicked = true;
            }
            if (isSelected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        // EndCombo may be called only when BeginCombo returned true.
        ImGui::EndCombo();
    }
    return clicked;
}

void RenderMachineConfigSection(MachineConfig& config) {
    using namespace machineconfigsection;
    EnsureMachineConfigFirmwareList();
    g_lastDrawn = config;
    // Both positions are read before any control can change the configuration, so the whole form
    // is drawn from one state.
    const int hw = HardwareChoicePosition(config.hardwareMode);
    const int vs = VideoChoicePosition(config.videoStandard);
    const bool is5200 = config.hardwareMode == kHardwareMode5200;
    // Keeps plain labels such as "Hardware" apart from equal labels elsewhere in the enclosing
    // window.
    ImGui::PushID("##machineconfig");
    if (QVUIIsGamingMode())
        RenderTouchSection(config, hw, vs, is5200);
    else
        RenderDesktopSection(config, hw, vs, is5200);
    ImGui::PopID();
}

int OpenMachineConfigPicker() { return machineconfigsection::g_picker; }

void ResetMachineConfigSectionForTests() {
    using namespace machineconfigsection;
    // With the loaded flag cleared as well, the next EnsureMachineConfigFirmwareList builds the
    // lists anew.
    g_kernelChoices.clear();
    g_basicChoices.clear();
    g_choicesLoaded = false;
    g_picker = kMCPickerNone;
}

}  // namespace QVNetplayUI
