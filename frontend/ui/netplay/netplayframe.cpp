/*
 * Draws the session layer of a frame and hands the emote overlay its safe area and one shared time
 * before it renders.
 */
#include <frontend/ui/netplay/netplayframe.h>

#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/netplay/sessionhud.h>

#include <imgui.h>

void QVNetplayUI_RenderSessionLayer(bool gaming) {
    using namespace QVNetplayUI;
    // Gaming Mode's preferences sheet is drawn by its screen dispatch.
    if (GetState().screen == Screen::Prefs && !gaming)
        RenderDesktopPrefs();
    RenderInSessionHUD();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 origin = GetSafeOrigin(), size = GetSafeSize();
    QVEmoteOverlay::SafeArea area;
    // The overlay wants insets from the viewport's edges, not a rectangle. With a viewport at y 0
    // and 800 high, a safe area from 20 with height 760 gives top 20 and bottom 20.
    area.top = origin.y - vp->Pos.y;
    area.left = origin.x - vp->Pos.x;
    area.bottom = vp->Pos.y + vp->Size.y - (origin.y + size.y);
    area.right = vp->Pos.x + vp->Size.x - (origin.x + size.x);
    const uint64 now = NetplayNowMs();
    QVEmoteOverlay::SetSafeArea(area);
    QVEmoteNetplay::Process(now);
    QVEmoteOverlay::Render(now);
    QVEmotePicker::Render();
}
