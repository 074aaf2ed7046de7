/*
 * Draws the setup window: whether the shader runtime and a shader pack are present, the download
 * button with its progress, and a closing hint once both are there. Both conditions are checked
 * anew on each drawn frame, so a finished download shows up without reopening the window. The
 * download runs on a worker thread, and this code sees it only through the shared state, read
 * under that state's mutex.
 */
#include <frontend/ui/uishaderparams.h>

#include <frontend/display/displaybackend.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uiscreenfx.h>
#include <frontend/ui/uishaderdownload.h>
#include <frontend/ui/uishaderpresets.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

#include <mutex>
#include <string>

namespace uishadersetup {

const ImVec4 kGreen(0.3f, 1.0f, 0.3f, 1.0f);
const ImVec4 kOrange(1.0f, 0.5f, 0.3f, 1.0f);
const ImVec4 kGrey(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 kYellow(1.0f, 1.0f, 0.5f, 1.0f);

void Gap() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void RenderDownload(bool installed) {
    const std::shared_ptr<QVShaderDownloadState> state = QVShaderDownloadGetState();
    // Held to the end of the function: the worker may change the status text at any time, and
    // QVShaderDownloadStartLocked expects the lock to be held. SetDownloadStatus takes the same
    // mutex, so calling it from here would deadlock.
    std::lock_guard<std::mutex> lock(state->mMutex);
    // A disabled button cannot be pressed, which is what keeps a second worker from starting while
    // one runs.
    ImGui::BeginDisabled(installed || state->mbInProgress);
    const bool pressed = ImGui::Button("Download Shader Pack");
    ImGui::EndDisabled();
    QVUIScreenToolRecord("Download Shader Pack");
    if (pressed)
        QVShaderDownloadStartLocked(state);
    // A disabled item normally reports no hover, hence the flag; the tooltip is meant for just
    // that state.
    if (installed && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Shader pack already installed.");
    if (!state->mStatus.empty()) {
        ImGui::Spacing();
        const std::string& status = state->mStatus;
        // The colour depends on the wording, so the worker's success texts must keep starting with
        // "Done!" or containing "already installed"; other texts turn orange once the work has
        // ended. While it runs, yellow takes precedence.
        const bool good = status.rfind("Done!", 0) == 0 || status.find("already installed") != std::string::npos;
        ImGui::TextColored(state->mbInProgress ? kYellow : good ? kGreen : kOrange, "%s", status.c_str());
    }
}

}  // namespace uishadersetup

void QVUIRenderShaderSetupHelp(QVUIState& state) {
    using namespace uishadersetup;
    using namespace QVShaderPresets;
    if (!state.showShaderSetupHelp)
        return;
    if (!QVUIScreenToolBegin("Shader Setup", state.showShaderSetupHelp, 520, 440)) {
        ImGui::End();
        return;
    }
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    const bool runtime = backend && backend->SupportsExternalShaders();
    const std::string pack = GetShaderPackDir();
    // Looks for the crt folder inside the pack, so an empty or partial slang-shaders folder
    // without it still counts as not installed and leaves the download available.
    const bool installed = DirectoryExists(pack + "/crt");

    ImGui::TextUnformatted("Step 1: librashader Runtime");
    ImGui::Spacing();
    if (runtime) {
        ImGui::TextColored(kGreen, "  Installed and available.");
    } else {
        ImGui::TextColored(kOrange, "  Not found.");
        ImGui::Spacing();
        ImGui::TextWrapped("  Place librashader.dylib in /usr/local/lib/\n  or next to the QuelvanSDL executable.");
    }

    Gap();
    ImGui::TextUnformatted("Step 2: Shader Packs");
    ImGui::Spacing();
    if (installed) {
        // The Preset menu may not have been opened yet, or a download may have cleared the flag,
        // so the tree is brought up to date before counting.
        EnsureShaderTreeScanned();
        ImGui::TextColored(kGreen, "  %d shader presets found.", CountPresets(s_shaderTree));
        ImGui::TextColored(kGrey, "  %s", pack.c_str());
    } else {
        ImGui::TextColored(kOrange, "  No shader packs installed.");
        ImGui::Spacing();
        ImGui::TextWrapped("  Download the RetroArch slang-shaders collection\n  (~60 MB download, ~180 MB extracted).");
    }

    ImGui::Spacing();
    RenderDownload(installed);

    Gap();
    if (installed && runtime) {
        ImGui::TextColored(kGreen, "Ready! Use View > Screen Effects > Preset to select a shader.");
        ImGui::Spacing();
        ImGui::TextWrapped("Recommended presets for Atari emulation:\n"
                           "  crt/crt-geom.slangp - curved tube with a shadow mask\n"
                           "  crt/crt-lottes.slangp - bright, sharp arcade-style monitor\n"
                           "  crt/crt-easymode.slangp - light on the GPU, clean scanlines\n"
                           "  crt/crt-royale.slangp - detailed phosphors, needs a strong GPU\n"
                           "  crt/zfast-crt.slangp - fastest, for weak graphics chips");
    } else {
        ImGui::TextColored(kGrey, "Complete both steps above to enable shader presets.");
    }
    ImGui::End();
}
