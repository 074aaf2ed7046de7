// The Keyboard, Input and Ease of Use pages of the System Configuration window.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uistate.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>
#include <machine/settingsfrontend.h>

namespace sysconfig_input {

// Draws the three pages that set how host keys and controllers reach the emulated machine, and
// runs their follow-up work. Keyboard choices are kept in the front end's settings record; the key
// map is built from that record, so a change has to be stored before the rebuild is asked for. The
// input page goes through the host's flags instead, and the last page edits a bit mask of reset
// conditions. The pages hold no state of their own and read the current values on every call.
constexpr int kLayoutCustom = 2;

// A keyboard option checkbox; a change rebuilds the key map.
void KeyboardBox(const char* label, bool QVFrontEndKeyboardOptions::*option, const char* tooltip) {
    // The member pointer selects one bool inside the live record, so a single helper serves every
    // option and no copy has to be written back.
    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    // ImGui returns true in the frame of the click, after it has stored the new value, so the
    // rebuild already sees the changed option.
    if (ImGui::Checkbox(label, &(keyboard.*option)))
        QVUIInitVirtualKeyMap(keyboard);
    QVUISetItemTooltip(tooltip);
}

}  // namespace sysconfig_input

void QVSysConfigCopyDefaultLayout(IQVSysConfigHost& host) {
    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    std::vector<uint32> map;
    // A failed fetch leaves before anything is written, so the custom map and the layout mode both
    // keep their old values.
    if (!host.GetDefaultKeyMap(keyboard, map))
        return;
    // The order matters: the custom map is filled first, then the mode switches to it, and the
    // rebuild comes last because it works from the options passed to it.
    host.SetCustomKeyMap(map);
    keyboard.mLayoutMode = sysconfig_input::kLayoutCustom;
    QVUIInitVirtualKeyMap(keyboard);
}

void QVSysConfigRenderKeyboardPage(IQVSysConfigHost& host, QVUIState& state) {
    using namespace sysconfig_input;
    QVUISeparatorText("Keyboard mode");
    QVSysConfigListCombo(host, "##KeyboardMode", QVSysConfigListId::KeyboardMode);
    QVUISetItemTooltip("Control how keys are sent to the emulation.");
    QVUISeparatorText("Arrow key mode");
    QVSysConfigListCombo(host, "##ArrowKeyMode", QVSysConfigListId::ArrowKeys);
    QVUISetItemTooltip("Controls how arrow keys are mapped to the emulated keyboard.");
    QVUISeparatorText("Key press mode");
    QVSysConfigListCombo(host, "##LayoutMode", QVSysConfigListId::Layout);
    QVUISetItemTooltip("Select mapping from host to emulated keyboard.");

    // The mode is read again for the second test instead of using an else. When the copy button is
    // clicked, the mode turns custom between the two tests, and the Customize button appears in
    // the same frame.
    if (QVGetFrontEndSettings().mKeyboard.mLayoutMode != kLayoutCustom) {
        if (ImGui::Button("Copy Default Layout to Custom"))
            QVSysConfigCopyDefaultLayout(host);
        QVUISetItemTooltip("Copy the current default key layout to the custom map for editing.");
    }
    if (QVGetFrontEndSettings().mKeyboard.mLayoutMode == kLayoutCustom) {
        // The click just raises a flag in the shared UI state; the editor is not drawn from here.
        if (ImGui::Button("Customize..."))
            state.showKeyboardCustomize = true;
        QVUISetItemTooltip("Open the custom keyboard layout editor.");
    }

    ImGui::Separator();
    KeyboardBox("Allow SHIFT key to be detected on cold reset", &QVFrontEndKeyboardOptions::mbAllowShiftOnColdReset,
                "Control whether the emulation detects the SHIFT key being held during cold reset.");
    KeyboardBox("Enable F1-F4 as 1200XL function keys", &QVFrontEndKeyboardOptions::mbEnableFunctionKeys,
                "Map F1-F4 in the default keyboard layouts to the four function keys on the 1200XL.");
    KeyboardBox("Share modifier host keys between keyboard and input maps",
                &QVFrontEndKeyboardOptions::mbAllowInputMapModifierOverlap,
                "Allow Ctrl/Shift keys to be shared between the keyboard handler and input maps.");
    KeyboardBox("Share non-modifier host keys between keyboard and input maps",
                &QVFrontEndKeyboardOptions::mbAllowInputMapOverlap,
                "Allow the same non-Ctrl/Shift key to be used by both the keyboard handler and input maps.");
}

void QVSysConfigRenderInputPage(IQVSysConfigHost& host) {
    // The escapes \xE2\x80\x94 are the UTF-8 bytes of a dash. A hex escape swallows every hex
    // digit that follows it, so the space after the last one must stay.
    QVSysConfigFlagBox(
        host, "Adaptive input (use keyboard, gamepad, and on-screen joypad together for port 1)",
        QVSysConfigFlag::AdaptiveInput,
        "When on, all sensible port-1 input mappings are active at the same time \xE2\x80\x94 keyboard arrows, "
        "numpad, gamepad, and the touch joypad in Gaming Mode all drive the joystick simultaneously.\n\n"
        "Recommended for most users.  Turn off if you want to lock port 1 to a single specific input source (set "
        "up via the Input Mappings list).  This setting only adds extra mappings; it never deactivates one you "
        "turned on yourself.");
    ImGui::Separator();
    ImGui::Spacing();
    QVSysConfigFlagBox(host, "Enable paddle potentiometer noise", QVSysConfigFlag::PotNoise,
                       "Jitter paddle inputs to simulate a dirty paddle.");
    QVSysConfigFlagBox(host, "Use immediate analog updates", QVSysConfigFlag::ImmediatePot,
                       "Allow paddle position registers to update immediately rather than waiting for scan.");
    QVSysConfigFlagBox(host, "Use immediate light pen updates", QVSysConfigFlag::ImmediateLightPen,
                       "Allow light pen position registers to update immediately.");
}

void QVSysConfigRenderEaseOfUsePage(IQVSysConfigHost&) {
    // One snapshot of the mask serves all three boxes. With a mask of 5 (4 + 1), the cartridge and
    // video boxes are ticked and the BASIC box is clear.
    const uint32 mask = QVUIGetResetFlags();
    // mBit holds a mask value, not a bit number: 4 is bit 2 and 2 is bit 1. The rows stand in
    // display order, which differs from bit order.
    static const struct {
        const char* mpLabel;
        uint32 mBit;
        const char* mpTooltip;
    } kResetBoxes[] = {
        {"Reset when changing cartridges", 1, "Reset when adding or removing a cartridge."},
        {"Reset when changing video standard", 4, "Reset when changing between NTSC/PAL/SECAM."},
        {"Reset when toggling internal BASIC", 2, "Reset when enabling or disabling internal BASIC."},
    };
    for (const auto& box : kResetBoxes) {
        // The checkbox works on a local bool because ImGui cannot edit a single bit; a click then
        // passes on just this bit, leaving the others alone.
        bool on = (mask & box.mBit) != 0;
        if (ImGui::Checkbox(box.mpLabel, &on))
            QVUIModifyResetFlag(box.mBit, on);
        QVUISetItemTooltip(box.mpTooltip);
    }
}
