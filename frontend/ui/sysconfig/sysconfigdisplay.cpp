// The host-window pages of the System Configuration window: Display, Display Effects and Window
// Caption.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uiwidgets.h>

#include <base/text.h>
#include <imgui.h>
#include <machine/settingsfrontend.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sysconfig_display {

// The effect path as the page first showed it; later frames keep the user's text.
char g_effectPath[512] = {};
// The effects page sets this on its first draw and does not clear it, so the buffer is filled from
// the manager a single time.
bool g_effectInit = false;
// The caption template being typed; while editing, changes made elsewhere do not overwrite it.
char g_captionBuf[256] = {};
// Set when typing changes the template, cleared once the field is no longer active.
bool g_editing = false;

// Adds a half and truncates, so 59.94 gives 60 and 59.4 gives 59; this rounds correctly only for
// rates of zero or more. The options hold whole Hz, so a mode's rate must pass through here before
// it is stored or compared.
sint32 RoundedRefresh(float refresh) { return (sint32)(refresh + 0.5f); }

// With inverted set, the box shows the opposite of the setting. For the target pointer, a getter
// returning true draws an empty box; ticking it makes value true, and true != true passes false to
// the setter.
void ShellBox(const char* label, bool (*get)(), void (*set)(bool), bool inverted, const char* tooltip) {
    bool value = get() != inverted;
    if (ImGui::Checkbox(label, &value))
        set(value != inverted);
    QVUISetItemTooltip(tooltip);
}

// Copies UTF-8 text into a buffer, cut at a character boundary.
void CopyText(char* buffer, size_t size, const char* text) {
    // One byte is kept for the terminator. The size must be at least 1, because size - 1 is
    // unsigned and would wrap at 0.
    size_t n = std::min(strlen(text), size - 1);
    // Steps back while the first byte left out is a UTF-8 continuation byte. With size 5 and the
    // bytes a b c C3 A9, n starts at 4 on A9, moves to 3 on the lead byte C3 and stops, so only
    // "abc" is copied.
    while (n > 0 && text[n] && ((unsigned char)text[n] & 0xC0) == 0x80)
        --n;
    memcpy(buffer, text, n);
    buffer[n] = 0;
}

}  // namespace sysconfig_display

// Keeps the first of the modes that agree in width, height and rounded refresh, and preserves the
// given order. Of 1920 x 1080 at 59.94 and at 60.00, whichever comes first stays, with its
// unrounded rate.
std::vector<IQVSysConfigHost::DisplayMode> QVSysConfigUniqueModes(const std::vector<IQVSysConfigHost::DisplayMode>& modes) {
    using sysconfig_display::RoundedRefresh;
    std::vector<IQVSysConfigHost::DisplayMode> unique;
    for (const IQVSysConfigHost::DisplayMode& mode : modes) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const IQVSysConfigHost::DisplayMode& m) {
            return m.mWidth == mode.mWidth && m.mHeight == mode.mHeight &&
                   RoundedRefresh(m.mRefresh) == RoundedRefresh(mode.mRefresh);
        });
        if (!seen)
            unique.push_back(mode);
    }
    return unique;
}

std::string QVSysConfigResolutionPreview(const QVOptionsData& o) {
    char buffer[64];
    // Width and height both zero stand for the desktop resolution; a refresh rate left in the
    // options is then ignored.
    if (!o.mFullScreenWidth && !o.mFullScreenHeight)
        return "Desktop resolution";
    if (o.mFullScreenRefreshRate)
        snprintf(buffer, sizeof buffer, "%u x %u @ %u Hz", (unsigned)o.mFullScreenWidth, (unsigned)o.mFullScreenHeight,
                 (unsigned)o.mFullScreenRefreshRate);
    else
        snprintf(buffer, sizeof buffer, "%u x %u", (unsigned)o.mFullScreenWidth, (unsigned)o.mFullScreenHeight);
    return buffer;
}

// Going borderless also drops the stored mode, so a later return to exclusive starts at the
// desktop resolution. Passing false leaves the size and rate as they are.
void QVSysConfigSetBorderless(bool borderless) {
    QVSysConfigChangeOptions([&](QVOptionsData& o) {
        o.mbFullScreenBorderless = borderless;
        if (borderless)
            o.mFullScreenWidth = o.mFullScreenHeight = o.mFullScreenRefreshRate = 0;
    });
}

// Null selects the desktop resolution by storing three zeros. A mode at 59.94 Hz is stored as 60,
// the value the resolution list compares against. The borderless flag is not touched.
void QVSysConfigSetFullScreenMode(const IQVSysConfigHost::DisplayMode* mode) {
    QVSysConfigChangeOptions([&](QVOptionsData& o) {
        o.mFullScreenWidth = mode ? mode->mWidth : 0;
        o.mFullScreenHeight = mode ? mode->mHeight : 0;
        o.mFullScreenRefreshRate = mode ? sysconfig_display::RoundedRefresh(mode->mRefresh) : 0;
    });
}

void QVSysConfigRenderDisplayPage(IQVSysConfigHost&) {
    using namespace sysconfig_display;
    ShellBox("Auto-hide mouse pointer after short delay", QVUIGetPointerAutoHide, QVUISetPointerAutoHide, false,
             "Automatically hide the mouse pointer after a short delay.");
    ShellBox("Constrain mouse pointer in full-screen mode", QVUIGetConstrainMouseFullScreen,
             QVUISetConstrainMouseFullScreen, false, "Restrict pointer movement to the emulator window in full-screen mode.");
    ShellBox("Hide target pointer for absolute mouse input (light pen/gun/tablet)", QVUIGetTargetPointerVisible,
             QVUISetTargetPointerVisible, true,
             "Hide the target reticle pointer for absolute mouse input (light pen/gun/tablet).");
    ImGui::Separator();
    ShellBox("Show indicators", QVUIGetDisplayIndicators, QVUISetDisplayIndicators, false,
             "Draw on-screen overlays for device status.");
    ShellBox("Pad bottom margin to reserve space for indicators", QVUIGetDisplayPadIndicators,
             QVUISetDisplayPadIndicators, false, "Move the display up to reserve space for indicators at the bottom.");
    ShellBox("Show tablet/pad bounds", QVUIGetDrawPadBoundsEnabled, QVUISetDrawPadBoundsEnabled, false,
             "Show a rectangle for the on-screen input area.");
    ShellBox("Show tablet/pad pointers", QVUIGetDrawPadPointersEnabled, QVUISetDrawPadPointersEnabled, false,
             "Show the location and size of tablet/pad touch points.");
}

void QVSysConfigRenderDisplayEffectsPage(IQVSysConfigHost& host) {
    using namespace sysconfig_display;
    QVUISeparatorText("Full-screen mode");
    // Read once before the radio buttons, so both buttons and the resolution list agree within a
    // frame; a click shows its effect on the next one.
    const bool borderless = g_QVOptions.mbFullScreenBorderless;
    if (ImGui::RadioButton("Borderless windowed", borderless))
        QVSysConfigSetBorderless(true);
    if (ImGui::RadioButton("Exclusive full-screen", !borderless))
        QVSysConfigSetBorderless(false);

    if (!borderless) {
        ImGui::SetNextItemWidth(280);
        if (ImGui::BeginCombo("Resolution", QVSysConfigResolutionPreview(g_QVOptions).c_str())) {
            const bool desktop = !g_QVOptions.mFullScreenWidth && !g_QVOptions.mFullScreenHeight;
            if (ImGui::Selectable("Desktop resolution", desktop))
                QVSysConfigSetFullScreenMode(nullptr);
            std::vector<IQVSysConfigHost::DisplayMode> modes;
            // The host is asked for modes only while the list is open, not on every frame of the
            // page.
            host.GetDisplayModes(modes);
            int index = 0;
            // The returned vector lives until the loop ends, so the address of a mode stays valid
            // for the call that stores it.
            for (const IQVSysConfigHost::DisplayMode& mode : QVSysConfigUniqueModes(modes)) {
                char label[64];
                snprintf(label, sizeof label, "%d x %d @ %.0f Hz", mode.mWidth, mode.mHeight, mode.mRefresh);
                // The rate is compared rounded: a stored 60 would not equal a mode's 59.94, and
                // the chosen row would not be highlighted.
                const bool selected = mode.mWidth == g_QVOptions.mFullScreenWidth &&
                                      mode.mHeight == g_QVOptions.mFullScreenHeight &&
                                      RoundedRefresh(mode.mRefresh) == g_QVOptions.mFullScreenRefreshRate;
                // The index gives each row its own ImGui identity, whatever its label says. Every
                // push needs the pop at the end of the same pass.
                ImGui::PushID(index++);
                if (ImGui::Selectable(label, selected))
                    QVSysConfigSetFullScreenMode(&mode);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    QVUISeparatorText("Screen effects");
    if (!g_effectInit) {
        const wchar_t* path = QVUIGetManager().GetCustomEffectPath();
        // The converted string is a temporary that lasts until this statement ends, long enough
        // for CopyText to take its bytes. A null path gives an empty field.
        CopyText(g_effectPath, sizeof g_effectPath, path ? KQTextWToU8(path, -1).c_str() : "");
        g_effectInit = true;
    }
    // InputText returns true on each edit, so partly typed paths reach the manager too.
    if (ImGui::InputText("Effect file", g_effectPath, sizeof g_effectPath))
        QVUIGetManager().SetCustomEffectPath(KQTextU8ToW(g_effectPath, -1).c_str());
}

void QVSysConfigRenderCaptionPage(IQVSysConfigHost&) {
    using namespace sysconfig_display;
    QVUISeparatorText("Window caption template");
    ImGui::TextWrapped(
        "Customize the window title bar. Available variables:\n  $(profile) - current profile name\n  $(hardware) - "
        "hardware mode\n  $(video) - video standard\n  $(speed) - speed setting\n  $(fps) - frames per second");
    // Outside an edit the buffer is refreshed every frame, which picks up template changes made
    // elsewhere. A null template leaves the buffer alone.
    if (!g_editing) {
        if (const char* current = QVUIGetWindowCaptionTemplate())
            CopyText(g_captionBuf, sizeof g_captionBuf, current);
    }
    if (ImGui::InputText("Template", g_captionBuf, sizeof g_captionBuf)) {
        QVUISetWindowCaptionTemplate(g_captionBuf);
        g_editing = true;
    }
    // IsItemActive refers to the last item drawn, so this test must stay directly after the input
    // field and before the button.
    if (!ImGui::IsItemActive())
        g_editing = false;
    if (ImGui::Button("Reset to Default")) {
        // The buffer is cleared along with the template, because the reload above would keep the
        // old text if the getter returned null.
        g_captionBuf[0] = 0;
        QVUISetWindowCaptionTemplate("");
        g_editing = false;
    }
}
