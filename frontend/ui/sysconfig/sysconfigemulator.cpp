// The program-option pages of the System Configuration window: Compat DB, Error Handling,
// Workarounds, Accessibility, Debugger, UI and Settings. Except on the Debugger and Settings
// pages every control changes the program options, which are saved at once when they differ.
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uiwidgets.h>

#include <base/text.h>
#include <imgui.h>
#include <machine/compatengine.h>
#include <machine/settings.h>

#include <algorithm>
#include <cstring>

namespace sysconfig_emulator {

// A checkbox over a bool of the program options.
void OptionBox(const char* label, bool QVOptionsData::*field, const char* tooltip) {
    // ImGui edits a local copy, so the option itself changes only inside QVSysConfigChangeOptions.
    // The member pointer lets one function serve any bool option.
    bool value = g_QVOptions.*field;
    if (ImGui::Checkbox(label, &value))
        QVSysConfigChangeOptions([&](QVOptionsData& o) { o.*field = value; });
    if (tooltip)
        QVUISetItemTooltip(tooltip);
}

constexpr long kCompatDialogKey = 0x63706463;  // 'cpdc'
// The database file filter: the pattern is a list of extensions.
const QVUIDialogFileFilter kCompatFilter[] = {{"Compatibility Database", "qvcpengine"}};

}  // namespace sysconfig_emulator

// The caller must copy the options before changing them and pass that copy. Equal options return
// false without callbacks or a save. Otherwise the callbacks run with the old values while
// g_QVOptions already holds the new ones, and the save comes last, so it also sees anything a
// callback changed there.
bool QVSysConfigCommitOptions(const QVOptions& previous) {
    if (g_QVOptions == previous)
        return false;
    g_QVOptions.mbDirty = true;
    QVOptionsRunUpdateCallbacks(&previous);
    QVOptionsSave();
    return true;
}

// Adding a half rounds to the nearest percent, so 0.796 gives 80 where plain truncation would give
// 79. This also absorbs the small error of a percentage stored as a float, which keeps the slider
// from slipping down by one.
int QVSysConfigOpacityPercent(float alpha) { return (int)(alpha * 100.0f + 0.5f); }

// Zero or a negative value counts as unset and is shown as 100; 150 stays 150. Without this, an
// unset scale would fall below the slider's minimum of 50.
int QVSysConfigScalePercent(sint32 themeScale) { return themeScale > 0 ? themeScale : 100; }

// Receives the result of the Browse dialog. A null list, or one whose first entry is null, leaves
// the setting alone; of several files only the first is used. The path goes into the deferred
// queue instead of being written to the options here.
void QVSysConfigCompatDBChosen(void*, const char* const* fileList, int) {
    if (fileList && fileList[0])
        QVUIPushDeferred(kQVDeferredAction_SetCompatDBPath, fileList[0], 0);
}

void QVSysConfigRenderCompatDBPage(IQVSysConfigHost&) {
    using namespace sysconfig_emulator;
    QVUISeparatorText("Compatibility warnings");
    OptionBox("Show compatibility warnings", &QVOptionsData::mbCompatEnable,
              "If enabled, detect and warn about compatibility issues with loaded titles.");
    QVUISeparatorText("Database sources");
    // Without a valid built-in database a grey line replaces the box, and the stored option keeps
    // its value.
    if (QVCompatGetInternalDatabase().IsValid())
        OptionBox("Use internal database", &QVOptionsData::mbCompatEnableInternalDB,
                  "Use built-in compatibility database.");
    else
        ImGui::TextDisabled("This version has no built-in compatibility database.");
    OptionBox("Use external database", &QVOptionsData::mbCompatEnableExternalDB,
              "Use compatibility database in external file.");
    // Tested after the checkbox above, so the path row follows the option as that box leaves it.
    if (g_QVOptions.mbCompatEnableExternalDB) {
        // Rebuilt from the option on every frame, unlike a buffer kept between frames, so a path
        // picked with Browse appears without further work.
        char path[512] = {};
        const KQStringA utf8 = KQTextWToU8(g_QVOptions.mCompatExternalDBPath.c_str(), -1);
        // At most 511 bytes, not splitting a character.
        size_t n = std::min(strlen(utf8.c_str()), sizeof path - 1);
        // Backs up only when the text is really cut. If bytes 510 and 511 of a 600-byte path form
        // one character, n starts at 511 on its second byte and drops to 510, leaving the whole
        // character out.
        while (n > 0 && n < strlen(utf8.c_str()) && ((unsigned char)utf8.c_str()[n] & 0xC0) == 0x80)
            --n;
        // No terminator is written, because the buffer starts zeroed and n is at most 511, so a
        // zero byte follows the text.
        memcpy(path, utf8.c_str(), n);
        // Leaves 100 units of the row for the Browse button beside the field.
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 100);
        if (ImGui::InputText("##CompatPath", path, sizeof path)) {
            const KQStringW wide = KQTextU8ToW(path, -1);
            // Runs on each edit of the field, so the option follows the text while it is being
            // typed.
            QVSysConfigChangeOptions([&](QVOptionsData& o) { o.mCompatExternalDBPath = wide; });
        }
        ImGui::SameLine();
        if (ImGui::Button("Browse..."))
            QVUIShowOpenFileDialog(kCompatDialogKey, QVSysConfigCompatDBChosen, nullptr, nullptr, kCompatFilter, 1, false,
                                   nullptr);
    }
    ImGui::Spacing();
    // Acts on the muted titles directly and leaves the program options unchanged.
    if (ImGui::Button("Unmute all warnings"))
        QVCompatUnmuteAllTitles();
    QVUISetItemTooltip("Re-enable compatibility warnings for all titles that were previously muted.");
}

void QVSysConfigRenderErrorHandlingPage(IQVSysConfigHost& host) {
    QVUISeparatorText("Error handling mode");
    ImGui::TextWrapped("Controls what happens when a program triggers an emulated error.");
    QVSysConfigListCombo(host, "Error mode", QVSysConfigListId::ErrorMode);
}

void QVSysConfigRenderWorkaroundsPage(IQVSysConfigHost&) {
    QVUISeparatorText("Directory polling");
    // No tooltip is passed, since the paragraph below explains the option.
    sysconfig_emulator::OptionBox("Poll directories for changes (H: device)", &QVOptionsData::mbDirectoryPollingForced,
                                  nullptr);
    ImGui::TextWrapped(
        "When enabled, the H: device will periodically check for external changes to host directories. Disable if "
        "experiencing performance issues with large directories.");
}

void QVSysConfigRenderAccessibilityPage(IQVSysConfigHost&) {
    QVUISeparatorText("Screen reader");
    sysconfig_emulator::OptionBox("Enable screen reader support", &QVOptionsData::mbAccessibilityEnabled,
                                  "Enable accessibility features for screen reader software.");
}

void QVSysConfigRenderDebuggerPage(IQVSysConfigHost& host) {
    // Returning here keeps the symbol lists and flags below from being drawn, or asked of the
    // host, when there is no debugger.
    if (!host.HasDebugger()) {
        ImGui::TextWrapped("Debugger not available.");
        return;
    }
    QVUISeparatorText("Symbol loading");
    QVSysConfigListCombo(host, "Pre-start", QVSysConfigListId::PreSymbols);
    QVSysConfigListCombo(host, "Post-start", QVSysConfigListId::PostSymbols);
    QVSysConfigListCombo(host, "Script auto-load", QVSysConfigListId::ScriptLoad);
    QVUISeparatorText("Options");
    QVSysConfigFlagBox(host, "Auto-load standard system symbols", QVSysConfigFlag::AutoLoadSystemSymbols, nullptr);
    QVSysConfigFlagBox(host, "Auto-load OS ROM symbols", QVSysConfigFlag::AutoLoadKernelSymbols, nullptr);
    QVSysConfigFlagBox(host, "Enable debug link device", QVSysConfigFlag::DebugLink, nullptr);
}

void QVSysConfigRenderUIPage(IQVSysConfigHost& host) {
    using namespace sysconfig_emulator;
    QVUISeparatorText("Window behavior");
    OptionBox("Pause when menus are open", &QVOptionsData::mbPauseDuringMenu, nullptr);
    OptionBox("Reuse program instance", &QVOptionsData::mbSingleInstance, nullptr);

    QVUISeparatorText("Appearance");
    QVSysConfigListCombo(host, "Theme", QVSysConfigListId::Theme);
    // The option is a fraction and the slider works in whole percent: 55 is stored as 0.55 and
    // converts back to 55. The lower bound of 20 keeps a drag from making the window invisible.
    int opacity = QVSysConfigOpacityPercent(g_QVOptions.mWindowOpacity);
    if (ImGui::SliderInt("Window opacity (%)", &opacity, 20, 100, "%d")) {
        QVSysConfigChangeOptions([&](QVOptionsData& o) { o.mWindowOpacity = (float)opacity / 100.0f; });
        // Called after the new opacity is stored, so the theme is not applied ahead of the change.
        QVUIApplyTheme();
    }
    // An unset scale is only displayed as 100; nothing is stored until the slider is moved.
    int scale = QVSysConfigScalePercent(g_QVOptions.mThemeScale);
    if (ImGui::SliderInt("UI scale (%)", &scale, 50, 300, "%d"))
        QVSysConfigChangeOptions([&](QVOptionsData& o) { o.mThemeScale = scale; });

    QVUISeparatorText("Dialogs");
    if (ImGui::Button("Show all dialogs again"))
        QVUIGenericDialogUndoAllIgnores();
    QVUISetItemTooltip("Re-enable all dialogs dismissed with 'Don't ask again'.");
}

void QVSysConfigRenderSettingsPage(IQVSysConfigHost&) {
    QVUISeparatorText("Settings storage");
    const bool portable = QVSettingsIsInPortableMode();
    ImGui::TextWrapped(portable ? "Currently using portable settings (INI file)." : "Currently using standard settings.");
    // Both states are read before the buttons are drawn, so a click takes effect on the notices
    // and the disabling from the next frame.
    const bool migration = QVSettingsIsMigrationScheduled();
    const bool reset = QVSettingsIsResetPending();
    if (migration)
        ImGui::TextColored(ImVec4(1.0f, 1.0f, 0.0f, 1.0f), "Settings migration scheduled for next startup.");
    if (reset)
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "Settings reset scheduled for next startup.");
    ImGui::Spacing();
    // Either pending action disables both buttons, so this page cannot schedule a second one on
    // top of it. The matching EndDisabled must run on every path, even when the condition is
    // false.
    ImGui::BeginDisabled(migration || reset);
    if (ImGui::Button("Reset all settings"))
        QVSettingsScheduleReset();
    QVUISetItemTooltip("Reset all settings to defaults on next startup.");
    // The label names the mode opposite to the current one, while the call is the same in both
    // directions.
    if (ImGui::Button(portable ? "Switch to standard settings" : "Switch to portable settings (INI)"))
        QVSettingsScheduleMigration();
    QVUISetItemTooltip("Migrate settings on next startup.");
    ImGui::EndDisabled();
}
