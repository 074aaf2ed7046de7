// Two lines that several desktop online play windows draw: the lobby status line (a coloured dot
// and how the lobby last answered) and a machine spec line with its mismatched tokens in red.
// Also the red those windows share and their placement. Main thread only, inside the ImGui frame.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/machinetexts.h>

#include <imgui.h>

namespace QVNetplayUI {

// What the status line shows at `now`: 0 reachable, 1 not yet asked, 2 failing; the dot's and
// the text's colours (the text of kind 1 is drawn disabled) and the text, cut at 127 bytes.
struct LobbyStatusLook {
    int kind = 1;
    ImVec4 dot;
    ImVec4 textColor;
    char text[128] = {};
};
LobbyStatusLook LobbyStatusLookAt(uint64 now);

void LobbyStatusIndicator(uint64 now);
// On the current line: "  " and the tokens separated by " | " in `color`, a mismatched token red.
void RenderSpecLine(const SpecLine& line, const ImVec4& color);

// Missing firmware, failures and mismatches: by the theme.
ImVec4 DesktopRed();

// ImGui::Begin of a window sized (w x h pixels) and centred on the main viewport each time it
// appears, without saved settings; End is the caller's, as for ImGui::Begin.
bool BeginPlacedWindow(const char* title, float w, float h, bool* open, ImGuiWindowFlags flags = 0);

}  // namespace QVNetplayUI
