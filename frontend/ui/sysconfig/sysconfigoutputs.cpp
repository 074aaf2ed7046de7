// The "Outputs" pages of the System Configuration window: Video, Enhanced Text and Audio.
// Nothing here resets the machine.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uistate.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>

#include <cstdio>

// Draws the picture, text and sound pages straight from the machine's current state, caching
// nothing between frames. Most controls are the shared combo and checkbox helpers, which take the
// host and an id and do the reading and writing. The audio page adds three other routes: channel
// switches call the host directly, drive sounds use the front end's getter and setter, and the
// last button raises a flag in the UI state.
void QVSysConfigRenderVideoPage(IQVSysConfigHost& host) {
    QVUISeparatorText("Video effects");
    QVSysConfigListCombo(host, "Artifacting", QVSysConfigListId::Artifact);
    QVUISetItemTooltip("Emulate false color effects derived from composite video encoding.");
    QVSysConfigListCombo(host, "Monitor Mode", QVSysConfigListId::Monitor);
    QVUISetItemTooltip("Selects the monitor (screen) type.");

    ImGui::Separator();
    QVSysConfigFlagBox(host, "Frame Blending", QVSysConfigFlag::FrameBlending,
                       "Blend adjacent frames together to eliminate flickering from alternating frame techniques.");
    QVSysConfigFlagBox(host, "Linear Frame Blending", QVSysConfigFlag::LinearBlending,
                       "Use linear color blending for more accurate colors when frame blending.");
    QVSysConfigFlagBox(host, "Mono Persistence", QVSysConfigFlag::MonoPersistence,
                       "Emulate phosphor persistence on monochrome monitors.");
    QVSysConfigFlagBox(host, "Interlace", QVSysConfigFlag::Interlace,
                       "Enable support for displaying video as interlaced fields.");
    QVSysConfigFlagBox(host, "Scanlines", QVSysConfigFlag::Scanlines,
                       "Darken video between scanlines to simulate CRT beam scanning.");

    // The PAL controls are drawn whatever the current video standard is, so they can be set before
    // switching to PAL.
    ImGui::Separator();
    QVSysConfigListCombo(host, "PAL Phase", QVSysConfigListId::PALPhase);
    QVUISetItemTooltip("Controls the V-phase of even and odd lines for PAL video output.");
    QVSysConfigFlagBox(host, "Extended PAL Height", QVSysConfigFlag::PALExtended,
                       "Show additional scanlines visible in PAL mode.");
}

void QVSysConfigRenderEnhancedTextPage(IQVSysConfigHost& host) {
    QVUISeparatorText("Enhanced text output");
    QVSysConfigListCombo(host, "Mode", QVSysConfigListId::EnhancedText);
    // TextWrapped takes a printf-style format, so a percent sign added to this text would have to
    // be doubled.
    ImGui::TextWrapped(
        "Hardware mode uses the video display for text rendering.\nSoftware mode renders text independently of "
        "video output.");
}

void QVSysConfigRenderAudioPage(IQVSysConfigHost& host, QVUIState& state) {
    QVUISeparatorText("Audio setup");
    // Without an audio output the mute box is left out; the boxes below do not depend on one and
    // stay.
    if (host.HasAudioOutput())
        QVSysConfigFlagBox(host, "Mute All", QVSysConfigFlag::AudioMute, "Mute all audio output.");
    QVSysConfigFlagBox(host, "Stereo", QVSysConfigFlag::DualPokeys,
                       "Enable emulation of two POKEYs, controlling the left and right channels.");
    QVSysConfigFlagBox(host, "Downmix stereo to mono", QVSysConfigFlag::StereoAsMono,
                       "Downmix stereo audio from dual POKEYs to a single mono output.");
    QVSysConfigFlagBox(host, "Non-linear mixing", QVSysConfigFlag::NonlinearMixing,
                       "Emulate analog behavior where audio signal output is compressed at high levels.");
    QVSysConfigFlagBox(host, "Serial noise", QVSysConfigFlag::SerialNoise,
                       "Enable audio noise when serial transfers occur.");
    QVSysConfigFlagBox(host, "Simulate console speaker", QVSysConfigFlag::SpeakerFilter,
                       "Simulate the acoustics of the console speaker.");

    // Channel mutes are a listening aid for this run: the page does not store them.
    QVUISeparatorText("Enabled channels");
    // Read after the Stereo box has been drawn, so that a click there can change the number of
    // rows within the same frame.
    const bool stereo = host.GetFlag(QVSysConfigFlag::DualPokeys);
    // Row 0 is the first POKEY and row 1 the second, which is asked about only in stereo.
    // Switching stereo off hides the second row here without touching its channel switches.
    for (int row = 0; row < (stereo ? 2 : 1); ++row) {
        const bool secondary = row == 1;
        for (int ch = 0; ch < 4; ++ch) {
            char label[8];
            // Channels count from 0 but are shown from 1: channel 2 reads "3" in the first row and
            // "3R" in the second. ImGui also derives the widget's identity from the label, so the
            // R keeps the two rows from clashing.
            snprintf(label, sizeof label, secondary ? "%dR" : "%d", ch + 1);
            // Skipped for channel 0, so each row starts on a new line.
            if (ch)
                ImGui::SameLine();
            // The state is fetched from the host for every box in every frame, so changes made
            // elsewhere show up here.
            bool on = host.IsChannelEnabled(secondary, ch);
            if (ImGui::Checkbox(label, &on))
                host.SetChannelEnabled(secondary, ch, on);
        }
    }

    ImGui::Separator();
    // The same setting as on the Disk page, read through the same getter, so the two boxes agree.
    bool driveSounds = QVUIGetDriveSoundsEnabled();
    if (ImGui::Checkbox("Drive Sounds", &driveSounds))
        QVUISetDriveSoundsEnabled(driveSounds);
    QVUISetItemTooltip("Simulate the sounds of a real disk drive.");
    QVSysConfigFlagBox(host, "Audio monitor", QVSysConfigFlag::AudioMonitor,
                       "Display real-time audio output monitor on screen.");
    QVSysConfigFlagBox(host, "Audio scope", QVSysConfigFlag::AudioScope, nullptr);

    ImGui::Separator();
    // Requests the host audio options through the UI state; nothing of them is drawn on this page.
    if (ImGui::Button("Host audio options..."))
        state.showAudioOptions = true;
}
