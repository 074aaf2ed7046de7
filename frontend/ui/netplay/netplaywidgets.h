// The layout and drawing kit of the online play screens, over Gaming Mode's touch widgets:
// focus requests, full-screen sheets (desktop: centred windows), the scrolling screen body, the
// tile grid and its session tiles, status badges, the lobby status banner, cover art by game
// name, the peer chip and the host-side spec line. Immediate mode inside the ImGui frame, UI
// thread only. Texts that come from lobbies are drawn as text only, never as a format or an id.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/ui/netplay/machinetexts.h>

#include <imgui.h>

#include <string>
#include <vector>

namespace QVNetplayUI {

enum ToastSeverity : int { kToastInfo = 0, kToastSuccess = 1, kToastWarning = 2, kToastError = 3 };

// One session tile for one frame: the strings are borrowed, the tokens owned.
struct TileInfo {
    const char* title = "";
    const char* subtitle = nullptr;  // the line is drawn whenever given
    const char* region = nullptr;    // drawn when given and not empty
    bool isPrivate = false;
    bool selected = false;
    uint64 artTexture = 0;
    float artWidth = 0.0f;
    float artHeight = 0.0f;
    const char* id = nullptr;  // none or empty: the tile's position identifies it
    std::vector<SpecLineToken> tokens;
    bool missingFirmware = false;

    ~TileInfo();
};

float Dp(float dp);
ImVec2 GetSafeOrigin();
ImVec2 GetSafeSize();
void QVNetplayUI_SetSafeAreaInsets(int top, int bottom, int left, int right);

void FocusOnceNextFrame(int focusId);
// True exactly once per request.
bool ConsumeFocusRequest(int focusId);

bool BeginSheet(const char* title, bool* open, const ImVec2& minSize, const ImVec2& maxSize);
void EndSheet();
void BeginScreenBody(float footerDp);
void EndScreenBody();

ImVec2 BeginScreenGrid(int maxColumns, float minTileWidth, float ratio);
void EndScreenGrid();
bool SessionTile(const TileInfo& tile, const ImVec2& size);

// kind 3 success, 2 danger, 1 warning, else neutral.
void StatusBadge(const char* text, int kind, bool pulsing);

void PushToast(const char* text, int severity, uint64 lifetimeMs);
void ClearToasts();
void RenderToasts();

// Gaming Mode: the header with its back button (true: go back); the desktop draws nothing.
bool ScreenHeader(const char* title);
void LobbyStatusBanner(bool showRetry);

// The cover art of the library game of that name; 0 when none or not loaded yet.
uint64 LookupArtByGameName(const char* name, int* width, int* height);
void PumpArtCache();
void PeerChip(const char* nickname, const char* detail, bool isPrivate);
void SpecLineRenderHostOnly(const SpecLine& line);

// The name key of the cover-art look-up: extension, trailing blanks and trailing "(...)" groups
// cut, lower-cased.
KQStringW CanonicalBasename(const KQStringW& text);

// ---- what the screens and the tests read of the kit's state
int GetSheetKind();
int GetGridColumns();
int GetGridItemIndex();
float GetGridGap();
// The banner's Retry label at `now` ("Retry" or "Retry (N)") and whether it is cooling down.
std::string RetryLabel(uint64 now, bool* coolingDown);
// The banner's text, fill and text colours for the lobby state at `now`.
struct BannerLook {
    std::string text;
    ImU32 fill = 0;
    ImU32 textColor = 0;
    bool reachable = false;
};
BannerLook LobbyBannerLook(uint64 now);
// The border a tile gets: colour and thickness in pixels.
void TileBorder(const TileInfo& tile, bool focused, ImU32& color, float& thickness);
// The pulsing badge's dot alpha (0-255) at ImGui time t for a phase.
int BadgePulseAlpha(double time, double phase);
// The clock the banner reads (SDL_GetTicks64 unless replaced; null restores it).
using NetplayClock = uint64 (*)();
void SetNetplayClockForTests(NetplayClock clock);
uint64 NetplayNowMs();
void ResetWidgetStateForTests();

}  // namespace QVNetplayUI
