/*
 * Keeps a list of rewind points and draws the overlay that browses them. Opening fetches the
 * points, selects the last one and notes whether the machine was paused; the first rendered frame
 * then does the pausing. Each frame handles input, draws the selected point and lets the arrow
 * buttons move the selection. Applying and cancelling both end in Close, which releases the points
 * and the preview texture, and both resume the machine only if it was running before. The state is
 * global, so there is one browser at a time.
 */
#include <frontend/ui/menus/uirewind.h>

#include <base/date.h>
#include <base/vector.h>
#include <core/rewind.h>
#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>
#include <pixmap/pixmap.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace uirewind {

IQVAutoSaveManager* g_pManager = nullptr;
// These references keep the points alive while the overlay is up. An empty list tells the renderer
// that there is nothing to show.
kqvector<kqrefptr<IQVAutoSaveView>> g_points;
int g_selected = -1;
bool g_justOpened = false;
// Sampled when the dialog opens. Also true when there is no machine, so that neither pausing nor
// resuming is tried.
bool g_wasPaused = false;

// One texture serves all points in turn. At most one of the two handles is set, depending on the
// display backend; mUploadedIndex is the point whose pixels were last sent, -1 for none.
struct Preview {
    SDL_Texture* mpSDL = nullptr;
    GLuint mGL = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mUploadedIndex = -1;
};
Preview g_preview;
std::vector<uint32> g_packed;

void DestroyPreview() {
    if (g_preview.mpSDL)
        SDL_DestroyTexture(g_preview.mpSDL);
    if (g_preview.mGL)
        glDeleteTextures(1, &g_preview.mGL);
    // The reset also puts mUploadedIndex back to -1, which forces an upload into the next texture.
    g_preview = Preview();
}

void Pause(bool pause) {
    if (IQVUIMachine* m = QVUIGetMachine()) {
        if (pause)
            m->Pause();
        else
            m->Resume();
    }
}

void Close(QVUIState& state) {
    g_points.clear();
    g_selected = -1;
    state.showRewind = false;
    DestroyPreview();
}

// The state goes in before the machine resumes, so that the old state does not run on in between.
// Close comes last because it drops the points, including the one being applied.
void Apply(QVUIState& state) {
    if (g_selected >= 0 && (size_t)g_selected < g_points.size())
        g_points[(size_t)g_selected]->ApplyState();
    if (!g_wasPaused)
        Pause(false);
    Close(state);
}

void Cancel(QVUIState& state) {
    if (!g_wasPaused)
        Pause(false);
    Close(state);
}

// Returns the texture id to draw, 0 when none.
ImTextureID UploadPreview(const KQPixmap& image, int index) {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    if (!backend)
        return nullptr;
    const bool gl = backend->GetType() == kDisplayBackendOpenGL;
    // Testing the handle of the current backend covers the first use and a switch between OpenGL
    // and SDL; the size test covers points with differently sized images.
    if ((gl ? !g_preview.mGL : !g_preview.mpSDL) || g_preview.mWidth != image.width || g_preview.mHeight != image.height) {
        DestroyPreview();
        if (gl) {
            g_preview.mGL = GLCreateXRGB8888Texture(image.width, image.height, true, nullptr);
        } else if (SDL_Renderer* renderer = backend->GetSDLRenderer()) {
            g_preview.mpSDL = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                               image.width, image.height);
        }
        g_preview.mWidth = image.width;
        g_preview.mHeight = image.height;
    }
    // While the selection stands still, the texture is reused and no pixels are copied.
    if (g_preview.mUploadedIndex != index) {
        // Assumes four bytes per pixel, so the image must be in a 32-bit format.
        const size_t rowBytes = (size_t)image.width * 4;
        if (gl && g_preview.mGL) {
            g_packed.resize((size_t)image.width * (size_t)image.height);
            // The source rows may be further apart than rowBytes, so they are gathered without
            // gaps before the upload.
            for (int y = 0; y < image.height; ++y)
                memcpy(&g_packed[(size_t)y * (size_t)image.width], (const uint8*)image.data + image.pitch * y, rowBytes);
            glBindTexture(GL_TEXTURE_2D, g_preview.mGL);
            GLUploadXRGB8888(image.width, image.height, g_packed.data(), 0);
            glBindTexture(GL_TEXTURE_2D, 0);
        } else if (g_preview.mpSDL) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(g_preview.mpSDL, nullptr, &pixels, &pitch) == 0) {
                // The locked texture has a pitch of its own, which need not match the image's,
                // hence the copy row by row.
                for (int y = 0; y < image.height; ++y)
                    memcpy((uint8*)pixels + (ptrdiff_t)pitch * y, (const uint8*)image.data + image.pitch * y, rowBytes);
                SDL_UnlockTexture(g_preview.mpSDL);
            }
        }
        g_preview.mUploadedIndex = index;
    }
    if (gl)
        return g_preview.mGL ? (ImTextureID)(uintptr_t)g_preview.mGL : nullptr;
    return (ImTextureID)g_preview.mpSDL;
}

void CentredText(float y, const char* text, const ImVec4* colour = nullptr) {
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPos(ImVec2((ImGui::GetWindowWidth() - w) * 0.5f, y));
    if (colour)
        ImGui::TextColored(*colour, "%s", text);
    else
        ImGui::TextUnformatted(text);
}

// A key or its gamepad input, with key repeat.
bool KeyOrPad(int key, int nav) {
    // Repeat lets a held direction step on through the points.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true) || ImGui::IsNavInputTest(nav, ImGuiInputReadMode_Repeat);
}

}  // namespace uirewind

void QVUISetRewindManager(IQVAutoSaveManager* manager) {
    uirewind::g_pManager = manager;
}

bool QVUIIsRewindRecordingEnabled() {
    return uirewind::g_pManager && uirewind::g_pManager->GetRewindEnabled();
}

void QVUISetRewindRecordingEnabled(bool enable) {
    if (uirewind::g_pManager)
        uirewind::g_pManager->SetRewindEnabled(enable);
}

bool QVUIQuickRewind() {
    // Tests the switch as well as the manager, so a manager with recording turned off is not asked
    // to rewind.
    if (!QVUIIsRewindRecordingEnabled())
        return false;
    uirewind::g_pManager->Rewind();
    return true;
}

bool QVUIOpenRewindDialog() {
    using namespace uirewind;
    g_points.clear();
    if (g_pManager)
        g_pManager->GetRewindStates(g_points);
    if (g_points.empty())
        return false;
    g_selected = (int)g_points.size() - 1;
    g_justOpened = true;
    IQVUIMachine* m = QVUIGetMachine();
    g_wasPaused = m ? !m->IsRunning() : true;
    return true;
}

int QVUIGetRewindSelection() {
    return uirewind::g_selected;
}

std::string QVUIFormatRewindAge(sint64 elapsed) {
    char text[48];
    // A negative age, as after the host clock was set back, also counts as now.
    if (elapsed <= 0)
        return "just now";
    // Each limit lies one tick below the next unit: 599999999 ticks give 59 seconds, 600000000
    // give 1 minute. The divisions truncate, so 90 seconds read "1 minutes ago".
    if (elapsed <= 599999999LL)
        snprintf(text, sizeof text, "%u seconds ago", (unsigned)(elapsed / 10000000LL));
    else if (elapsed <= 35999999999LL)
        snprintf(text, sizeof text, "%u minutes ago", (unsigned)(elapsed / 600000000LL));
    else if (elapsed <= 863999999999LL)
        snprintf(text, sizeof text, "%u hours ago", (unsigned)(elapsed / 36000000000LL));
    else
        snprintf(text, sizeof text, "%u days ago", (unsigned)(elapsed / 864000000000LL));
    return text;
}

std::string QVUIFormatRewindRunTime(double seconds, bool earlierRun) {
    const int s = (int)seconds;
    char time[32];
    // 3725.9 seconds truncate to 3725 and give 1:02:05. Hours are not wrapped into days.
    snprintf(time, sizeof time, "%d:%02d:%02d", s / 3600, s / 60 - (s / 3600) * 60, s % 60);
    char text[64];
    snprintf(text, sizeof text, earlierRun ? "Runtime: %s [past cold reset]" : "Runtime: %s", time);
    return text;
}

void QVUIRenderRewindDialog(QVSimulator*, QVUIState& state) {
    using namespace uirewind;
    if (g_points.empty()) {
        state.showRewind = false;
        DestroyPreview();
        return;
    }
    if (g_justOpened) {
        if (!g_wasPaused)
            Pause(true);
        g_justOpened = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x;
    const float H = io.DisplaySize.y;
    const int count = (int)g_points.size();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0.75f));
    const bool visible = ImGui::Begin("##RewindOverlay", nullptr,
                                      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings);
    // Begin has already used the colour, so it can be popped at once and does not leak into other
    // windows.
    ImGui::PopStyleColor();
    if (!visible) {
        // Dear ImGui requires End after Begin even when Begin returned false.
        ImGui::End();
        return;
    }
    // Input comes before drawing because Close empties g_points, sets the selection to -1 and
    // destroys the texture. The early returns keep the code below from using any of them, and
    // still pair Begin with End.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
        if (KeyOrPad(ImGuiKey_LeftArrow, ImGuiNavInput_DpadLeft) && g_selected > 0)
            --g_selected;
        if (KeyOrPad(ImGuiKey_RightArrow, ImGuiNavInput_DpadRight) && g_selected < count - 1)
            ++g_selected;
        if (KeyOrPad(ImGuiKey_Enter, ImGuiNavInput_Activate)) {
            Apply(state);
            ImGui::End();
            return;
        }
        if (KeyOrPad(ImGuiKey_Escape, ImGuiNavInput_Cancel)) {
            Cancel(state);
            ImGui::End();
            return;
        }
    }
    // The index is in range here: the list is not empty, and both the keys and the arrow buttons
    // stop at its ends.
    IQVAutoSaveView& point = *g_points[(size_t)g_selected];
    char title[32];
    snprintf(title, sizeof title, "Rewind %d/%d", g_selected + 1, count);
    const float top = H * 0.08f;
    CentredText(top, title);
    // Without a manager there is no current run to compare with, so no point is marked as being
    // from an earlier one.
    const bool earlier = g_pManager && point.GetColdStartId() != g_pManager->GetCurrentColdStartId();
    CentredText(top + 24, QVUIFormatRewindRunTime(point.GetSimulatedTimeSeconds(), earlier).c_str());
    const sint64 elapsed = (sint64)(KQGetCurrentDate().mTicks - point.GetTimestamp().mTicks);
    CentredText(top + 48, QVUIFormatRewindAge(elapsed).c_str());

    const KQPixmap* image = point.GetImage();
    // An empty image is skipped; its zero size would otherwise be a divisor in the scale below.
    if (image && image->width >= 1 && image->height >= 1) {
        if (ImTextureID texture = UploadPreview(*image, g_selected)) {
            float par = point.GetImagePAR();
            if (par <= 0)
                par = 1;
            const float displayW = (float)image->width * par;
            // The smaller ratio fits the image into 55% of the height and 60% of the width. A
            // 336x224 image with square pixels on a 1280x720 display gets min(396/224, 768/336) =
            // 1.77 and is drawn at 594x396.
            const float scale = std::min(H * 0.55f / (float)image->height, W * 0.6f / displayW);
            const ImVec2 size(displayW * scale, (float)image->height * scale);
            ImGui::SetCursorPos(ImVec2((ImGui::GetWindowWidth() - size.x) * 0.5f, top + 80));
            ImGui::Image(texture, size);
        }
    }
    const ImVec4 grey(0.6f, 0.6f, 0.6f, 1);
    const char* hint = "Left/Right: navigate    Enter: apply    Escape: cancel";
    const float contentBottom = ImGui::GetWindowContentRegionMax().y;
    CentredText(contentBottom - ImGui::GetTextLineHeight() - 8, hint, &grey);
    const float middle = ImGui::GetWindowContentRegionMax().y * 0.5f;
    // The point was drawn above, so a click shows its effect in the next frame. At either end the
    // button that would leave the list is left out.
    if (g_selected > 0) {
        ImGui::SetCursorPos(ImVec2(20, middle));
        if (ImGui::ArrowButton("##prev", ImGuiDir_Left))
            --g_selected;
    }
    if (g_selected < count - 1) {
        ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - 40, middle));
        if (ImGui::ArrowButton("##next", ImGuiDir_Right))
            ++g_selected;
    }
    ImGui::End();
}
