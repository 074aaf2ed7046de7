/*
 * Draws the building blocks shared by the online play screens and finds cover art for games known
 * only by their title. A screen opens a sheet, then a scrolling body, then a grid, and closes them
 * in reverse. BeginScreenGrid works out the tile size and leaves the column count and gap in
 * file-level variables, which SessionTile reads to place the next tile, so one sheet and one grid
 * can be open at a time. The lobby banner turns the times and error in the shared record into text
 * and colour, and its retry button only sets fields there. Art lookups go through an index of
 * simplified names that is rebuilt when the library's contents change.
 */
#include <frontend/ui/netplay/netplaywidgets.h>

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>

#include <base/text.h>

#include <SDL.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <string>
#include <unordered_map>

namespace QVNetplayUI {

namespace {

// Focus requests by control id. A consumed request stays in the map as false rather than being
// erased.
std::unordered_map<int, bool> g_pendingFocus;
// 0 no sheet open, 2 the desktop window, 3 the full-screen gaming sheet. EndSheet relies on it to
// know whether an ImGui::End is still owed.
int g_sheetKind = 0;
// Column count, tiles placed so far and gap in pixels of the current grid. Outside a grid the
// count stays at 1, never 0, because SessionTile divides by it.
int g_gridColumns = 1;
int g_gridItemIdx = 0;
float g_gridGap = 0.0f;
// Time of the last press of the retry button; 0 means it has not been pressed and no cooldown
// applies.
uint64 s_lastRetryMs = 0;
NetplayClock g_clock = nullptr;

constexpr uint64 kRetryCooldownMs = 5000;

ImU32 Col(QVMobileColor c) { return QVMobileColorU32(c); }

// The palette's colours by the role the online play screens give them.
struct Roles {
    ImU32 background, cardTop, card, cardHoverTop, cardHover, border, accent, text, textMuted, textOnColor, neutral,
        track, focusRing, warning, danger, success;
};

// The initialiser is positional, so its order must match the fields of Roles exactly. All of them
// are ImU32, so a swapped pair would compile and merely show wrong colours. Three names differ
// from the palette's: neutral is segment, track is divider and danger is error.
Roles GetRoles() {
    const QVMobilePalette& p = QVMobileGetPalette();
    return {Col(p.background), Col(p.surfaceTop),   Col(p.surface),      Col(p.surfaceHoverTop), Col(p.surfaceHover),
            Col(p.border),     Col(p.accent),       Col(p.text),         Col(p.textMuted),       Col(p.textOnAccent),
            Col(p.segment),    Col(p.divider),      Col(p.focusRing),    Col(p.warning),         Col(p.error),
            Col(p.success)};
}

// A filled badge of text with its padding, anchored by one of its bottom corners.
void CornerBadge(ImDrawList* dl, const char* text, ImU32 fill, ImU32 color, float x, float bottom, bool anchorRight) {
    // x is the badge's right edge when anchorRight is set, otherwise its left edge. With text 40
    // wide, padding 6 and x at 200, a right-anchored badge runs from 148 to 200.
    const ImVec2 ts = ImGui::CalcTextSize(text);
    const float pad = Dp(6);
    const float w = ts.x + 2 * pad, h = ts.y + 2 * pad;
    const ImVec2 min(anchorRight ? x - w : x, bottom - h);
    dl->AddRectFilled(min, ImVec2(min.x + w, bottom), fill, Dp(4));
    dl->AddText(ImVec2(min.x + pad, min.y + pad), color, text);
}

// ---- cover art by name: the keys of one library generation and the answers per title
struct ArtIndex {
    // Compared by address to notice a different library; the index does not own it.
    const QVGameLibrary* library = nullptr;
    // The cheap first test: while the generation is unchanged, lookups skip the shape as well.
    uint32 generation = 0;
    uint64 shape = 0;
    bool valid = false;
    // Simplified name to position in GetGames(). The positions hold only as long as the shape
    // does, so both maps are cleared together.
    std::unordered_map<std::wstring, size_t> firstGameByKey;
    // Keyed by the title exactly as asked for, so a repeated title skips the simplification.
    // Misses are remembered too.
    std::unordered_map<std::string, sint64> gameByTitle;  // -1: no game
};
ArtIndex g_artIndex;

// Index entries and looked-up titles both pass through here; simplifying only one side would stop
// them from matching.
std::wstring Key(const KQStringW& text) {
    const KQStringW k = CanonicalBasename(text);
    return std::wstring(k.c_str(), k.size());
}

// What the keys are made of, cheaply: where each name's characters live and how many there are,
// and which games have art. The library's readers ask for the list as if to change it every
// frame (the generation moves), while the names themselves are only ever replaced, never
// edited where they lie; this keeps such frames from building every key again.
uint64 LibraryShape(const std::vector<GameEntry>& games) {
    // Order counts: each step multiplies after the xor, so the same games in another order give
    // another value, as they must when the index stores positions.
    uint64 h = 0x9E3779B97F4A7C15ull ^ (uint64)(uintptr_t)games.data() ^ ((uint64)games.size() << 32);
    const auto mix = [&h](uint64 v) { h = (h ^ v) * 0x100000001B3ull; };
    for (const GameEntry& g : games) {
        // The length goes into the top 16 bits, which addresses on common 64-bit platforms leave
        // unused, so the two parts seldom disturb each other.
        mix((uint64)(uintptr_t)g.displayName.c_str() ^ ((uint64)g.displayName.size() << 48));
        mix((uint64)(uintptr_t)g.canonicalName.c_str() ^ ((uint64)g.canonicalName.size() << 48));
        // The low bit records missing art, because games without art are left out of the index and
        // gaining or losing it must force a rebuild.
        mix((uint64)(uintptr_t)g.variants.data() ^ ((uint64)g.variants.size() << 48) ^ (g.artPath.empty() ? 1 : 0));
        for (const GameVariant& v : g.variants)
            mix((uint64)(uintptr_t)v.path.c_str() ^ ((uint64)v.path.size() << 48));
    }
    return h;
}

void RebuildArtIndex(const QVGameLibrary& library) {
    const uint64 shape = LibraryShape(library.GetGames());
    // Has to be worked out before the fields below are overwritten, or it would compare the new
    // values with themselves.
    const bool same = g_artIndex.valid && g_artIndex.library == &library && g_artIndex.shape == shape;
    g_artIndex.library = &library;
    // Stored even when the shape is unchanged, so that further lookups in the same generation do
    // not compute the shape again.
    g_artIndex.generation = library.GetGeneration();
    g_artIndex.shape = shape;
    g_artIndex.valid = true;
    if (same)
        return;
    // Remembered answers, including the misses, refer to the old list and must go along with the
    // keys.
    g_artIndex.firstGameByKey.clear();
    g_artIndex.gameByTitle.clear();
    const std::vector<GameEntry>& games = library.GetGames();
    for (size_t i = 0; i < games.size(); ++i) {
        const GameEntry& g = games[i];
        if (g.artPath.empty())
            continue;
        // emplace keeps the first game of a key: the first game in library order wins.
        g_artIndex.firstGameByKey.emplace(Key(g.canonicalName), i);
        // Keys are added in the order canonical name, display name, file names. An earlier game
        // keeps a key even when a later one matches it by a better kind of name.
        g_artIndex.firstGameByKey.emplace(Key(g.displayName), i);
        for (const GameVariant& v : g.variants) {
            // Walks back to just after the last slash of either kind, so "roms\disk/foo.atr"
            // leaves "foo.atr". A path without a slash is used whole.
            size_t slash = v.path.size();
            while (slash > 0 && v.path[slash - 1] != L'/' && v.path[slash - 1] != L'\\')
                --slash;
            g_artIndex.firstGameByKey.emplace(Key(KQStringW(v.path.c_str() + slash)), i);
        }
    }
    // A name such as ".atr" simplifies to nothing. Leaving that key in would tie unrelated
    // nameless entries to one game's art.
    g_artIndex.firstGameByKey.erase(std::wstring());
}

}  // namespace

TileInfo::~TileInfo() = default;

float Dp(float dp) { return QVTouchDp(dp); }
ImVec2 GetSafeOrigin() { return QVTouchSafeOrigin(); }
ImVec2 GetSafeSize() { return QVTouchSafeSize(); }
void QVNetplayUI_SetSafeAreaInsets(int top, int bottom, int left, int right) {
    QVTouchSetSafeAreaInsets(top, bottom, left, right);
}

// The request waits until a control with this id consumes it, however many frames that takes;
// asking twice before then still gives one focus.
void FocusOnceNextFrame(int focusId) { g_pendingFocus[focusId] = true; }

// True once per request. Ids that were never requested are not added to the map by asking.
bool ConsumeFocusRequest(int focusId) {
    auto it = g_pendingFocus.find(focusId);
    if (it == g_pendingFocus.end() || !it->second)
        return false;
    it->second = false;
    return true;
}

// Call EndSheet after true. After false the window is already ended and the kind is 0, so a stray
// EndSheet does nothing. In gaming mode the size limits are ignored and the sheet fills the safe
// area.
bool BeginSheet(const char* title, bool* open, const ImVec2& minSize, const ImVec2& maxSize) {
    if (QVUIIsGamingMode()) {
        const ImVec2 origin = GetSafeOrigin(), size = GetSafeSize();
        // Painted behind all windows because the sheet itself has no background of its own.
        ImGui::GetBackgroundDrawList()->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y),
                                                      GetRoles().background, 0.0f);
        // Applied every frame, so the sheet follows a rotation or a change of the safe area while
        // it is open.
        ImGui::SetNextWindowPos(origin, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
        if (ImGui::Begin(title, open, flags)) {
            g_sheetKind = 3;
            return true;
        }
        // ImGui wants an End for each Begin, even when Begin returns false for a collapsed or
        // clipped window.
        ImGui::End();
        g_sheetKind = 0;
        return false;
    }
    // Opens at the minimum size unless a given maximum is smaller: a minimum width of 600 with a
    // maximum of 500 starts at 500. A maximum of 0 or less means no limit on that axis.
    ImVec2 initial = minSize;
    if (maxSize.x > 0 && maxSize.x < minSize.x)
        initial.x = maxSize.x;
    if (maxSize.y > 0 && maxSize.y < minSize.y)
        initial.y = maxSize.y;
    // Size and position are set only when the window appears, so the user can resize and move it
    // afterwards.
    ImGui::SetNextWindowSize(initial, ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(minSize, ImVec2(maxSize.x > 0 ? maxSize.x : FLT_MAX,
                                                        maxSize.y > 0 ? maxSize.y : FLT_MAX));
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of one half puts the window's centre, not its corner, on the centre of the
    // viewport.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (ImGui::Begin(title, open, ImGuiWindowFlags_NoSavedSettings)) {
        g_sheetKind = 2;
        return true;
    }
    ImGui::End();
    g_sheetKind = 0;
    return false;
}

void EndSheet() {
    if (g_sheetKind == 0)
        return;
    ImGui::End();
    g_sheetKind = 0;
}

// Pair with EndScreenBody whatever is visible, since EndChild is required in all cases. Room for
// footerDp is held back below the child for a fixed footer.
void BeginScreenBody(float footerDp) {
    const float avail = ImGui::GetContentRegionAvail().y;
    // To BeginChild a height of 0 means all that remains, which is the case without a footer.
    const float height = footerDp > 0 ? avail - Dp(footerDp) : 0.0f;
    ImGui::BeginChild("##netplayBody", ImVec2(0, height), false, ImGuiWindowFlags_NavFlattened);
    QVTouchDragScroll();
}

void EndScreenBody() {
    // Drag scrolling acts on the current window, so it ends before the child is closed, mirroring
    // the order in BeginScreenBody.
    QVTouchEndDragScroll();
    ImGui::EndChild();
}

// Returns the size to pass to each SessionTile. minTileWidth is in pixels, already scaled, while
// the gap is scaled here. A ratio of 0 or less falls back to 0.75.
ImVec2 BeginScreenGrid(int maxColumns, float minTileWidth, float ratio) {
    g_gridItemIdx = 0;
    g_gridGap = Dp(10);
    const float avail = ImGui::GetContentRegionAvail().x;
    // One gap is added to the width because n columns need only n - 1 gaps. With 1000 available, a
    // minimum of 240 and a gap of 10, 1010 / 250 gives 4 columns.
    int columns = (int)std::floor((avail + g_gridGap) / (minTileWidth + g_gridGap));
    const int maxCols = maxColumns < 1 ? 1 : maxColumns;
    // At least one column, even when the area is narrower than a tile; the tile then shrinks to
    // the area.
    columns = columns < 1 ? 1 : (columns > maxCols ? maxCols : columns);
    g_gridColumns = columns;
    // The leftover width is shared out, so tiles fill the row: (1000 - 30) / 4 makes them 242.5
    // wide in the example above.
    const float width = (avail - (float)(columns - 1) * g_gridGap) / (float)columns;
    return ImVec2(width, width * (ratio > 0 ? ratio : 0.75f));
}

void EndScreenGrid() {
    g_gridColumns = 1;
    g_gridItemIdx = 0;
}

// One state wins: missing firmware over focus, focus over selection. A focused tile that lacks
// firmware therefore shows the danger colour, not the focus ring.
void TileBorder(const TileInfo& tile, bool focused, ImU32& color, float& thickness) {
    const Roles r = GetRoles();
    thickness = Dp(2);
    if (tile.missingFirmware)
        color = r.danger;
    else if (focused)
        color = r.focusRing;
    else if (tile.selected)
        color = r.accent;
    else {
        color = r.border;
        thickness = 1.0f;
    }
}

bool SessionTile(const TileInfo& tile, const ImVec2& size) {
    const Roles r = GetRoles();
    // Ids from the grid position only: a lobby's texts never reach an ImGui id or label.
    // The card starts at the cursor: the selectable's own rectangle reaches into the spacing.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID("##tile");
    ImGui::PushID(g_gridItemIdx);
    // The selectable supplies only input and focus. Its own highlight is made transparent because
    // the card drawn afterwards shows the state.
    ImGui::PushStyleColor(ImGuiCol_Header, 0);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, 0);
    const bool pressed = ImGui::Selectable("##tile_btn", false, 0, size);
    ImGui::PopStyleColor(3);
    // Both queries refer to the last item submitted, so they must stay directly after the
    // selectable.
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    ImGui::PopID();
    ImGui::PopID();

    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool lit = hovered || tile.selected;
    QVMobileDrawGradientRect(min, max, lit ? r.cardHoverTop : r.cardTop, lit ? r.cardHover : r.card, Dp(10));
    ImU32 borderColor;
    float thickness;
    TileBorder(tile, focused, borderColor, thickness);
    dl->AddRect(min, max, borderColor, Dp(10), 0, thickness);

    const ImVec2 artMin(min.x + Dp(8), min.y + Dp(8));
    // Art takes the upper 60% of the tile; the text below starts from the same 0.6 line.
    const ImVec2 artMax(max.x - Dp(8), min.y + 0.6f * size.y);
    dl->AddRectFilled(artMin, artMax, r.neutral, Dp(6));
    const float areaW = artMax.x - artMin.x, areaH = artMax.y - artMin.y;
    if (tile.artTexture) {
        const float w = tile.artWidth > 0 ? tile.artWidth : 1.0f;
        const float h = tile.artHeight > 0 ? tile.artHeight : 1.0f;
        // The smaller factor keeps the whole picture visible and undistorted. Art of 320x240 in an
        // area of 200x100 is scaled by 0.417 to about 133x100 and centred.
        const float scale = std::min(areaW / w, areaH / h);
        const ImVec2 c(artMin.x + areaW * 0.5f, artMin.y + areaH * 0.5f);
        dl->AddImage((ImTextureID)(uintptr_t)tile.artTexture, ImVec2(c.x - w * scale * 0.5f, c.y - h * scale * 0.5f),
                     ImVec2(c.x + w * scale * 0.5f, c.y + h * scale * 0.5f), ImVec2(0, 0), ImVec2(1, 1));
    } else {
        const ImVec2 ts = ImGui::CalcTextSize("?");
        dl->AddText(ImVec2(artMin.x + (areaW - ts.x) * 0.5f, artMin.y + (areaH - ts.y) * 0.5f), r.textMuted, "?");
    }

    // The tile's texts stay inside its card.
    dl->PushClipRect(min, max, true);
    const float lineStep = ImGui::GetTextLineHeightWithSpacing();
    ImVec2 pos(min.x + Dp(10), min.y + 0.6f * size.y + Dp(4));
    dl->AddText(pos, r.text, tile.title ? tile.title : "");
    pos.y += lineStep;
    if (tile.subtitle) {
        dl->AddText(pos, r.textMuted, tile.subtitle);
        pos.y += lineStep;
    }
    if (tile.region && tile.region[0]) {
        // The label takes 8 of the 63 bytes, leaving 55 for the region; CutUtf8 keeps a multibyte
        // character from being split.
        const std::string line = CutUtf8(std::string("Region: ") + tile.region, 63);
        dl->AddText(pos, r.textMuted, line.c_str());
        pos.y += lineStep;
    }
    if (!tile.tokens.empty()) {
        float x = pos.x;
        for (size_t i = 0; i < tile.tokens.size(); ++i) {
            if (i) {
                dl->AddText(ImVec2(x, pos.y), r.textMuted, " | ");
                x += ImGui::CalcTextSize(" | ").x;
            }
            const std::string& t = tile.tokens[i].text;
            dl->AddText(ImVec2(x, pos.y), tile.tokens[i].missing ? r.danger : r.textMuted, t.c_str(),
                        t.c_str() + t.size());
            x += ImGui::CalcTextSize(t.c_str(), t.c_str() + t.size()).x;
        }
    }
    // The badges come after the texts so that they cover a long line instead of being covered by
    // it.
    dl->PopClipRect();
    if (tile.isPrivate)
        CornerBadge(dl, "Private", r.warning, r.textOnColor, max.x - Dp(8), max.y - Dp(6), true);
    if (tile.missingFirmware)
        CornerBadge(dl, "Missing firmware", r.danger, r.textOnColor, min.x + Dp(8), max.y - Dp(6), false);

    ++g_gridItemIdx;
    // Keeps the next tile on this row unless the row is full. With 3 columns the first two tiles
    // are followed by SameLine and the third is not.
    if (g_gridItemIdx % g_gridColumns != 0)
        ImGui::SameLine(0, g_gridGap);
    return pressed;
}

// Maps the sine to 0..1 and then to 0.35..1, so alpha runs from 89 to 255 and a dot never
// vanishes. At time 0 and phase 0 it is 172. One pulse lasts 2π / 3, about 2.1 seconds.
int BadgePulseAlpha(double time, double phase) {
    const double t = 3.0 * time;
    return (int)std::floor(((std::sin(t + phase) * 0.5 + 0.5) * 0.65 + 0.35) * 255.0);
}

// kind 1 is warning, 2 danger and 3 success; other values give the neutral look, the one with a
// border. A null text draws an empty badge.
void StatusBadge(const char* text, int kind, bool pulsing) {
    const Roles r = GetRoles();
    text = text ? text : "";
    ImU32 fill, color;
    bool bordered = false;
    switch (kind) {
        case 3: fill = r.success, color = r.textOnColor; break;
        case 2: fill = r.danger, color = r.textOnColor; break;
        case 1: fill = r.warning, color = r.textOnColor; break;
        default: fill = r.neutral, color = r.textMuted, bordered = true; break;
    }
    const ImVec2 ts = ImGui::CalcTextSize(text);
    // Pulsing widens the badge by 22 dp. The dots' centres lie 12, 18 and 24 dp from the right
    // edge, clear of the text, which ends 32 dp from it.
    const ImVec2 size(ts.x + 2 * Dp(10) + (pulsing ? Dp(22) : 0.0f), ts.y + 2 * Dp(6));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, fill, Dp(12));
    if (bordered)
        dl->AddRect(min, max, r.border, Dp(12), 0, 1.0f);
    dl->AddText(ImVec2(min.x + Dp(10), min.y + Dp(6)), color, text);
    if (pulsing) {
        const float y = (min.y + max.y) * 0.5f;
        const float x0 = max.x - Dp(10) - Dp(2);
        // Dots are drawn from right to left, each lagging the one before by 0.45 radians, which
        // makes the pulse travel along them.
        const double phases[3] = {0.0, -0.45, -0.9};
        const ImVec4 tc = ImGui::ColorConvertU32ToFloat4(r.text);
        for (int i = 0; i < 3; ++i) {
            const int alpha = BadgePulseAlpha(ImGui::GetTime(), phases[i]);
            const ImU32 dot = IM_COL32((int)(tc.x * 255.0f + 0.5f), (int)(tc.y * 255.0f + 0.5f),
                                       (int)(tc.z * 255.0f + 0.5f), alpha);
            dl->AddCircleFilled(ImVec2(x0 - (float)i * Dp(6), y), Dp(2.5f), dot);
        }
    }
    // Drawing to the list does not move the cursor; this reserves the badge's space in the layout.
    ImGui::Dummy(size);
}

// Severities outside 1..3 are shown as information, so the cast cannot yield a value outside that
// range from a bad argument.
void PushToast(const char* text, int severity, uint64 lifetimeMs) {
    const QVTouchToastSeverity s =
        (severity >= 1 && severity <= 3) ? (QVTouchToastSeverity)severity : kQVTouchToastSeverity_Info;
    QVTouchPushToast(text, s, lifetimeMs);
}

void ClearToasts() { QVTouchClearToasts(); }
void RenderToasts() { QVTouchRenderToasts(); }

// Returns false without drawing outside gaming mode, where the sheet is an ordinary window with
// its own title bar.
bool ScreenHeader(const char* title) {
    if (!QVUIIsGamingMode())
        return false;
    return QVTouchScreenHeader(title);
}

// The banner and the retry cooldown take their time from here, so a test clock moves both. Setting
// a null clock returns to SDL's.
uint64 NetplayNowMs() { return g_clock ? g_clock() : SDL_GetTicks64(); }
void SetNetplayClockForTests(NetplayClock clock) { g_clock = clock; }

// The newer of last success and last failure decides, and a tie counts as reachable. Both at 0
// means no answer yet, which is shown as connecting rather than as a failure.
BannerLook LobbyBannerLook(uint64 now) {
    const State& st = GetState();
    const Roles r = GetRoles();
    const uint64 lastOk = st.lobbyLastOkMs, lastFail = st.lobbyLastFailMs;
    BannerLook look;
    char text[192];
    if (lastOk != 0 && lastOk >= lastFail) {
        // A success stamped later than now reads as 0 seconds; the unsigned subtraction would
        // otherwise wrap to a huge number. 12300 ms shows as 12s.
        snprintf(text, sizeof text, "Lobby reachable \xE2\x80\x94 listed  (checked %llus ago)",
                 (unsigned long long)(now < lastOk ? 0 : (now - lastOk) / 1000));
        look.fill = r.success;
        look.textColor = r.textOnColor;
        look.reachable = true;
        look.text = text;
    } else if (lastOk == 0 && lastFail == 0) {
        look.text = "Connecting to the lobby...";
        look.fill = r.neutral;
        look.textColor = r.textMuted;
    } else {
        const std::string error = st.lobbyError.empty() ? std::string("unreachable") : st.lobbyError;
        // The error may be long, so the line is limited to 191 bytes without splitting a
        // character.
        look.text = CutUtf8("Lobby unreachable \xE2\x80\x94 " + error, sizeof text - 1);
        look.fill = r.danger;
        look.textColor = r.textOnColor;
    }
    return look;
}

// coolingDown may be null. A clock that reads earlier than the last press counts as no time
// elapsed, so the cooldown holds.
std::string RetryLabel(uint64 now, bool* coolingDown) {
    const uint64 elapsed = now > s_lastRetryMs ? now - s_lastRetryMs : 0;
    const bool cooling = s_lastRetryMs != 0 && elapsed < kRetryCooldownMs;
    if (coolingDown)
        *coolingDown = cooling;
    if (!cooling)
        return "Retry";
    char label[32];
    // Rounds the remaining time up to whole seconds: 0 ms elapsed shows 5s, 1000 ms shows 4s and
    // 4999 ms shows 1s, so 0s never appears.
    snprintf(label, sizeof label, "Retry (%llus)", (unsigned long long)((5999 - elapsed) / 1000));
    return label;
}

void LobbyStatusBanner(bool showRetry) {
    const uint64 now = NetplayNowMs();
    const BannerLook look = LobbyBannerLook(now);
    const Roles r = GetRoles();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, 2 * Dp(8) + ImGui::GetTextLineHeight());
    const ImVec2 max(min.x + size.x, min.y + size.y);
    dl->AddRectFilled(min, max, look.fill, Dp(8));
    // Clips the text at the inner padding, so a long error ends inside the banner instead of
    // running past its edge.
    const ImVec4 clip(min.x + Dp(14), min.y, max.x - Dp(14), max.y);
    dl->AddText(nullptr, 0.0f, ImVec2(min.x + Dp(14), min.y + Dp(8)), look.textColor, look.text.c_str(),
                look.text.c_str() + look.text.size(), 0.0f, &clip);
    ImGui::Dummy(size);

    State& st = GetState();
    // The button needs a recorded failure, so it stays away during the first connection attempt.
    if (!look.reachable && showRetry && st.lobbyLastFailMs != 0) {
        bool cooling = false;
        const std::string label = RetryLabel(now, &cooling) + "##netplayRetry";
        ImGui::BeginDisabled(cooling);
        if (QVTouchButton(label.c_str(), ImVec2(Dp(160), Dp(40)), kQVTouchButtonStyle_Plain)) {
            // Asks for a new list and lifts the wait before the next attempt; both are needed for
            // the request not to be held back by an earlier failure's delay. Nothing is fetched
            // here.
            st.refreshRequested = true;
            st.listRetryAfterMs = 0;
            s_lastRetryMs = now;
        }
        ImGui::EndDisabled();
        // Uses the state from before the press, so the progress bar first appears on the frame
        // after it.
        if (cooling) {
            const ImVec2 bmin = ImGui::GetItemRectMin(), bmax = ImGui::GetItemRectMax();
            const float left = bmin.x + Dp(6), right = bmax.x - Dp(6);
            const float bottom = bmax.y - Dp(6), top = bottom - Dp(2);
            const uint64 elapsed = now > s_lastRetryMs ? now - s_lastRetryMs : 0;
            dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), r.track, Dp(1));
            // Stays below 1 because cooling ends at 5000 ms; 2500 ms fills half the track.
            const float fraction = (float)elapsed / (float)kRetryCooldownMs;
            dl->AddRectFilled(ImVec2(left, top), ImVec2(left + (right - left) * fraction, bottom), r.accent, Dp(1));
        }
    }
    ImGui::Spacing();
}

// Reduces a file name or title to a comparable form: cut at the last dot, strip trailing bracketed
// groups and spaces, fold to lower case. "Foo Game (1983) (US).atr" becomes "foo game". Leading
// spaces and brackets in the middle stay.
KQStringW CanonicalBasename(const KQStringW& text) {
    std::wstring s(text.c_str(), text.size());
    const size_t dot = s.rfind(L'.');
    if (dot != std::wstring::npos)
        s.resize(dot);
    const auto trimRight = [&s] {
        while (!s.empty() && s.back() == L' ')
            s.pop_back();
    };
    trimRight();
    while (!s.empty() && s.back() == L')') {
        const size_t open = s.rfind(L'(');
        // A bracket at the very start is kept, so "(demo)" does not become empty. Without an
        // opening bracket the loop must stop, since nothing would get shorter.
        if (open == std::wstring::npos || open == 0)
            break;
        s.resize(open);
        trimRight();
    }
    for (wchar_t& c : s)
        c = (wchar_t)std::towlower((wint_t)c);
    return KQStringW(s.c_str(), s.size());
}

// Returns 0 with both sizes 0 when there is no name, library, cache or matching game. Either size
// pointer may be null.
uint64 LookupArtByGameName(const char* name, int* width, int* height) {
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    const QVGameLibrary* library = GetGameLibrary();
    GameArtCache* cache = GetGameArtCache();
    if (!name || !name[0] || !library || !cache)
        return 0;
    // Must run before the answers are consulted: a rebuild may clear them, and their positions are
    // only good for the list they were made from.
    if (!g_artIndex.valid || g_artIndex.library != library || g_artIndex.generation != library->GetGeneration())
        RebuildArtIndex(*library);
    // Clearing has to come before try_emplace, as it would invalidate the iterator used below.
    if (g_artIndex.gameByTitle.size() >= 4096)  // titles come from lobbies: keep the answers bounded
        g_artIndex.gameByTitle.clear();
    // Starts as a miss, so a title that finds nothing is not simplified and searched again on
    // later frames.
    auto [it, fresh] = g_artIndex.gameByTitle.try_emplace(name, -1);
    if (fresh) {
        const std::wstring key = Key(KQTextU8ToW(name, (int)strlen(name)));
        auto found = key.empty() ? g_artIndex.firstGameByKey.end() : g_artIndex.firstGameByKey.find(key);
        if (found != g_artIndex.firstGameByKey.end())
            it->second = (sint64)found->second;
    }
    if (it->second < 0)
        return 0;
    // The path is read from the current list rather than stored in the index, so replaced art is
    // picked up even when the index was kept.
    return cache->GetTexture(library->GetGames()[(size_t)it->second].artPath, width, height);
}

void PumpArtCache() {
    if (GameArtCache* cache = GetGameArtCache())
        cache->ProcessPending();
}

// A null or empty nickname shows as Anonymous, and an empty detail leaves out the separating dot
// as well. The colour pushed for each part is popped before the next.
void PeerChip(const char* nickname, const char* detail, bool isPrivate) {
    const Roles r = GetRoles();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(r.text));
    ImGui::TextUnformatted(nickname && nickname[0] ? nickname : "Anonymous");
    ImGui::PopStyleColor();
    if (detail && detail[0]) {
        ImGui::SameLine();
        const std::string line = std::string("\xC2\xB7 ") + detail;
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(r.textMuted));
        ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
        ImGui::PopStyleColor();
    }
    if (isPrivate) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(r.warning));
        ImGui::TextUnformatted("[private]");
        ImGui::PopStyleColor();
    }
}

// Labels go by position, so tokens must arrive as hardware, video, memory, OS firmware, BASIC. A
// sixth token would get an empty label rather than read past the table.
void SpecLineRenderHostOnly(const SpecLine& line) {
    static const char* const kLabels[] = {"Hardware", "Video", "Memory", "OS firmware", "BASIC"};
    const Roles r = GetRoles();
    const float left = ImGui::GetCursorPosX();
    for (size_t i = 0; i < line.tokens.size(); ++i) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(r.textMuted));
        ImGui::TextUnformatted(i < 5 ? kLabels[i] : "");
        ImGui::PopStyleColor();
        // Values line up in a column 120 dp from where the row started, whatever the label's
        // width.
        ImGui::SameLine(left + Dp(120));
        const SpecLineToken& t = line.tokens[i];
        const std::string text = t.missing ? t.text + "  (not installed)" : t.text;
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(t.missing ? r.warning : r.text));
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::PopStyleColor();
    }
}

int GetSheetKind() { return g_sheetKind; }
int GetGridColumns() { return g_gridColumns; }
int GetGridItemIndex() { return g_gridItemIdx; }
float GetGridGap() { return g_gridGap; }

// Leaves the test clock in place; that is reset by passing null to SetNetplayClockForTests.
void ResetWidgetStateForTests() {
    g_pendingFocus.clear();
    g_sheetKind = 0;
    g_gridColumns = 1;
    g_gridItemIdx = 0;
    g_gridGap = 0.0f;
    s_lastRetryMs = 0;
    g_artIndex = ArtIndex();
}

}  // namespace QVNetplayUI
