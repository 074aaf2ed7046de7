/*
 * Has mRenderer draw the machine's display again and shows the result as a texture scaled into the
 * pane. An update from a stopped machine, an entered address or a new palette mode raises mbDirty;
 * Render then runs the renderer, turns its palette image into 32-bit pixels and uploads them.
 * While the machine runs, state updates leave the last picture standing.
 */
#include <frontend/debugger/debugdisplaypane.h>

#include <base/exception.h>
#include <debugger/debuggercore.h>
#include <debugger/defaulttarget.h>
#include <machine/simulator.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>

// The buffer has to hold the full texture, width times height. Opaque black goes in first and
// remains where the image is smaller, or everywhere when there is no image or palette; a larger
// image is cut off at the right and the bottom.
void QVDebugDisplayFillTexture(const KQPixmap& image, const uint32* palette, uint32* pixels) {
    constexpr int w = kQVDebugDisplayTextureWidth, h = kQVDebugDisplayTextureHeight;
    std::fill(pixels, pixels + (size_t)w * h, 0xFF000000u);
    if (!image.data || !palette)
        return;
    const int rows = std::min(image.height, h), columns = std::min(image.width, w);
    for (int y = 0; y < rows; ++y) {
        // Rows lie pitch bytes apart, whatever the width; the signed arithmetic allows a negative
        // pitch too.
        const uint8* src = (const uint8*)image.data + (ptrdiff_t)y * image.pitch;
        uint32* dst = pixels + (size_t)y * w;
        // Each source byte is an index into the palette, and the top byte is forced on so that the
        // pixel is opaque: an entry of 0x00123456 is stored as 0xFF123456.
        for (int x = 0; x < columns; ++x)
            dst[x] = palette[src[x]] | 0xFF000000u;
    }
}

QVImGuiDebugDisplayPaneImpl::QVImGuiDebugDisplayPaneImpl() : QVImGuiDebuggerPane(kQVPaneId_DebugDisplay, "Debug Display") {
    if (QVSimulator* sim = QVDebuggerGetMainSimulator())
        mRenderer.Init(sim->GetMemoryManager(), &sim->GetAntic(), &sim->GetGTIA(), &mNullDisplay);
}

QVImGuiDebugDisplayPaneImpl::~QVImGuiDebugDisplayPaneImpl() {
    mRenderer.Shutdown();
    mTexture.Destroy();
}

void QVImGuiDebugDisplayPaneImpl::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    if (!state.mbRunning)
        mbDirty = true;
}

void QVImGuiDebugDisplayPaneImpl::RebuildDisplay() {
    mbDirty = false;
    ++mRebuildCount;
    mRenderer.Update();
    UpdateTexture();
}

void QVImGuiDebugDisplayPaneImpl::UpdateTexture() {
    const KQPixmap& image = mRenderer.GetImage();
    // With an empty image the pixels and the texture stay as they were.
    if (image.width < 1 || image.height < 1)
        return;
    mPixels.resize((size_t)kQVDebugDisplayTextureWidth * kQVDebugDisplayTextureHeight);
    QVDebugDisplayFillTexture(image, mRenderer.GetPalette(), mPixels.data());
    // A fixed size, nearest sampling; without a back end or renderer there is no texture.
    mTexture.Upload(mPixels.data(), kQVDebugDisplayTextureWidth, kQVDebugDisplayTextureHeight,
                    kQVDebugDisplayTextureWidth, kQVDebugDisplayTextureHeight, true, false);
}

void QVImGuiDebugDisplayPaneImpl::ApplyAddressText(bool playfield, const char* text) {
    // The value passed on when the field is empty or there is no debugger; otherwise the text is
    // evaluated as a debugger expression.
    sint32 address = -1;
    if (text[0] && QVGetDebugger()) {
        try {
            address = QVGetDebuggerObject().EvaluateThrow(text);
        } catch (const KQException&) {
            // A text that does not evaluate changes neither the override nor the picture.
            return;
        }
    }
    if (playfield)
        mRenderer.SetPFAddrOverride(address);
    else
        mRenderer.SetDLAddrOverride(address);
    mbDirty = true;
}

void QVImGuiDebugDisplayPaneImpl::RenderContextMenu() {
    if (!ImGui::BeginPopupContextWindow("##DebugDisplayCtx"))
        return;
    // Rebuilds at once, also while the machine runs and its state updates do not mark the picture
    // as stale.
    if (ImGui::MenuItem("Force Update"))
        RebuildDisplay();
    ImGui::Separator();
    const sint32 mode = mRenderer.GetPaletteMode();
    // The menu is drawn after the frame's rebuild check, so a palette picked here shows from the
    // next drawn frame. One picked in the combo box, which comes before the check, shows in the
    // same frame.
    if (ImGui::MenuItem("Current Register Values", nullptr, mode == 0)) {
        mRenderer.SetPaletteMode(0);
        mbDirty = true;
    }
    if (ImGui::MenuItem("Analysis Palette", nullptr, mode == 1)) {
        mRenderer.SetPaletteMode(1);
        mbDirty = true;
    }
    ImGui::EndPopup();
}

bool QVImGuiDebugDisplayPaneImpl::Render() {
    bool open = true;
    if (!BeginPane(open, 0, 420, 350))
        return EndPane(open);

    ImGui::TextUnformatted("DL:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    // Applied on Enter, so a half-typed address is not evaluated.
    if (ImGui::InputText("##dl", mDLText, sizeof mDLText, ImGuiInputTextFlags_EnterReturnsTrue))
        ApplyAddressText(false, mDLText);
    ImGui::SameLine();
    ImGui::TextUnformatted("PF:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    if (ImGui::InputText("##pf", mPFText, sizeof mPFText, ImGuiInputTextFlags_EnterReturnsTrue))
        ApplyAddressText(true, mPFText);
    ImGui::SameLine();
    ImGui::Spacing();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    static const char* const kPalettes[] = {"Registers", "Analysis"};
    // Clamped because it indexes the two names. The comparison below is with the renderer's own
    // mode, so picking the mode already set rebuilds nothing.
    int palette = std::clamp(mRenderer.GetPaletteMode(), 0, 1);
    if (ImGui::Combo("##pal", &palette, kPalettes, 2) && palette != mRenderer.GetPaletteMode()) {
        mRenderer.SetPaletteMode(palette);
        mbDirty = true;
    }
    ImGui::Separator();

    if (mbDirty)
        RebuildDisplay();

    const uintptr_t texture = mTexture.GetImTextureID();
    if (!texture) {
        ImGui::TextDisabled("(no debug display available)");
    } else {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        if (avail.x > 0 && avail.y > 0) {
            // The largest size of the fixed aspect that fits. Were the aspect 1.5 with 600 by 300
            // available, w would be min(600, 450) = 450 and h min(300, 400) = 300; the 150 left
            // over puts the image 75 in from the left.
            const float w = std::min(avail.x, kQVDebugDisplayAspect * avail.y);
            const float h = std::min(avail.y, avail.x / kQVDebugDisplayAspect);
            const ImVec2 at = ImGui::GetCursorPos();
            ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - w) / 2), at.y + std::max(0.0f, (avail.y - h) / 2)));
            ImGui::Image((ImTextureID)texture, ImVec2(w, h), ImVec2(0, 0), ImVec2(1, 1));
        }
    }

    RenderContextMenu();
    HandleEscapeToConsole();
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateDebugDisplayPane() { return new QVImGuiDebugDisplayPaneImpl; }
