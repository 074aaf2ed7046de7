// The game browser's tiles (grid view) and rows (list view).
#include "gamebrowser.h"
#include "gamebrowserstate.h"

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/text.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace gametiles {

// Draws one game as a grid tile or a list row and handles a tap on it. Each call looks its game up
// by library index, places a Selectable of the full size for input and layout, then paints art,
// name and variant count over it through the window's draw list. Without usable art, a colour and
// short tag chosen from the first variant's type stand in. The browser screen sizes its list
// clipper with the same GameBrowser_RowHeight that the rows use. Play times come from
// RelativeTimeStr, which formats into a shared static buffer.
constexpr ImU32 Rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
constexpr ImU32 kArtBack = Rgba(20, 20, 25, 255);
constexpr ImU32 kBadgeText = Rgba(255, 255, 255, 180);
constexpr ImU32 kCountBox = Rgba(0, 0, 0, 180);
constexpr ImU32 kCountText = Rgba(255, 255, 255, 220);
constexpr float kListRowH[3] = {52, 72, 96};

// The library's game at the index, or null when there is none.
const GameEntry* EntryAt(QVGameLibrary* library, size_t index) {
    // An index past the end gives null and both renderers then draw nothing. The pointer leads
    // into the library's own list, so it must not be kept once that list changes.
    return library && index < library->GetGames().size() ? &library->GetGames()[index] : nullptr;
}

int TypeOf(const GameEntry& g) { return g.variants.empty() ? -1 : (int)g.variants[0].type; }

// The art's texture and size when the cache has it ready.
ImTextureID ArtOf(const GameEntry& g, int& w, int& h) {
    GameArtCache* cache = GetGameArtCache();
    if (!cache || g.artPath.empty())
        return nullptr;
    // Zeroed so that a lookup which fills in nothing counts as no art. A non-null result means
    // both sizes are positive, which the callers need because they divide by h.
    w = h = 0;
    const uint64 id = cache->GetTexture(g.artPath, &w, &h);
    return id && w > 0 && h > 0 ? (ImTextureID)(uintptr_t)id : nullptr;
}

// A tap, not the end of a drag-scroll: one file launches, several open the variant picker.
void OnTap(QVMobileUIState& mobile, size_t index, const GameEntry& g) {
    // A game without variants matches neither branch, so tapping it does nothing.
    if (g.variants.size() == 1)
        LaunchGame(mobile, index, 0);
    else if (g.variants.size() > 1)
        GameBrowser_OpenVariantPicker(index);
}

}  // namespace gametiles


const char* GameTypeBadge(int type) {
    using namespace gametiles;
    switch (type) {
        case 0: return "ATR";
        case 1: return "XEX";
        case 2: return "CAR";
        case 3: return "CAS";
        default: return "???";
    }
}

ImU32 GameTypeColor(int type, bool dark) {
    using namespace gametiles;
    switch (type) {
        case 0: return dark ? Rgba(74, 144, 217, 255) : Rgba(32, 92, 176, 255);
        case 1: return dark ? Rgba(123, 198, 126, 255) : Rgba(52, 140, 72, 255);
        case 2: return dark ? Rgba(232, 168, 56, 255) : Rgba(176, 110, 14, 255);
        case 3: return dark ? Rgba(192, 132, 216, 255) : Rgba(128, 64, 160, 255);
        default: return dark ? Rgba(128, 128, 128, 255) : Rgba(90, 96, 108, 255);
    }
}

float GameBrowser_RowHeight(sint32 listSize, float scale) {
    using namespace gametiles;
    // A size outside 0 to 2 uses the smallest row. Size 1 at scale 1.5 gives 72 * 1.5 = 108.
    return kListRowH[listSize >= 0 && listSize < 3 ? listSize : 0] * scale;
}

void RenderGameTile(QVMobileUIState& mobile, size_t index, float tw, float th) {
    using namespace gametiles;
    QVGameLibrary* library = GetGameLibrary();
    const GameEntry* entry = EntryAt(library, index);
    if (!entry)
        return;
    const GameEntry& g = *entry;
    const float s = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Taken before the Selectable moves the cursor. The draw-list calls use absolute positions and
    // do not advance the layout, so the Selectable alone decides the space taken.
    const ImVec2 p = ImGui::GetCursorScreenPos();

    char id[32];
    snprintf(id, sizeof id, "##tile_%zu", index);
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Selectable(id, false, 0, ImVec2(tw, th));
    ImGui::PopStyleColor(3);
    QVUIRecordItemRect(id);
    const bool highlighted = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    if (clicked && !QVTouchIsDraggingBeyondSlop())
        OnTap(mobile, index, g);

    const float artH = 0.75f * tw;
    const ImVec2 a0 = p, a1(p.x + tw, p.y + artH);
    int w = 0, h = 0;
    if (ImTextureID tex = ArtOf(g, w, h)) {
        dl->AddRectFilled(a0, a1, kArtBack, 4 * s);
        const float aspect = (float)w / (float)h;
        float dw, dh;
        // Fits the art without distortion. In a 128 x 96 area, 320 x 200 art has aspect 1.6
        // against 1.33, so it takes the full width and a height of 80, with 8 left above and
        // below. Narrower art takes the full height.
        if (tw / artH < aspect) {
            dw = tw;
            dh = tw / aspect;
        } else {
            dh = artH;
            dw = aspect * artH;
        }
        const ImVec2 i0(p.x + (tw - dw) * 0.5f, p.y + (artH - dh) * 0.5f);
        dl->AddImage(tex, i0, ImVec2(i0.x + dw, i0.y + dh), ImVec2(0, 0), ImVec2(1, 1));
    } else {
        dl->AddRectFilled(a0, a1, GameTypeColor(TypeOf(g), pal.isDark), 4 * s);
        const char* badge = GameTypeBadge(TypeOf(g));
        const ImVec2 ts = ImGui::CalcTextSize(badge);
        dl->AddText(ImVec2(p.x + (tw - ts.x) * 0.5f, p.y + (artH - ts.y) * 0.5f), kBadgeText, badge);
    }
    if (g.variants.size() > 1) {
        char count[16];
        snprintf(count, sizeof count, "x%d", (int)g.variants.size());
        const ImVec2 ts = ImGui::CalcTextSize(count);
        const float pad = 4 * s;
        dl->AddRectFilled(ImVec2(a1.x - ts.x - 2 * pad, a0.y), ImVec2(a1.x, a0.y + ts.y + 2 * pad), kCountBox, pad);
        dl->AddText(ImVec2(a1.x - ts.x - pad, a0.y + pad), kCountText, count);
    }
    if (highlighted)
        dl->AddRect(a0, a1, QVMobileColorU32(pal.focusRing), 4 * s, 0, 2 * s);

    const KQStringA name = KQTextWToU8(g.displayName.c_str(), (int)g.displayName.size());
    const float nameW = ImGui::CalcTextSize(name.c_str()).x;
    const float y = a1.y + 4 * s;
    // The clip rectangle is left, top, right, bottom, not a size. A name wider than the tile
    // starts at the left edge instead of being centred, so its beginning shows and its end is cut.
    const ImVec4 clip(p.x, y, p.x + tw, p.y + th);
    dl->AddText(nullptr, 0, ImVec2(std::max(p.x, p.x + (tw - nameW) * 0.5f), y), QVMobileColorU32(pal.titleText),
                name.c_str(), nullptr, 0, &clip);
}

void RenderGameRow(QVMobileUIState& mobile, size_t index, bool showPlayTime) {
    using namespace gametiles;
    QVGameLibrary* library = GetGameLibrary();
    const GameEntry* entry = EntryAt(library, index);
    if (!entry)
        return;
    const GameEntry& g = *entry;
    const float s = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float H = GameBrowser_RowHeight(library->GetSettings().ListSize, s);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const float textY = p.y + (H - ImGui::GetTextLineHeight()) * 0.5f;

    char id[32];
    snprintf(id, sizeof id, "##game_%zu", index);
    const bool clicked = ImGui::Selectable(id, false, 0, ImVec2(W, H));
    QVUIRecordItemRect(id);
    if (clicked && !QVTouchIsDraggingBeyondSlop())
        OnTap(mobile, index, g);

    float nameX;
    int w = 0, h = 0;
    if (ImTextureID tex = ArtOf(g, w, h)) {
        const float b = H - 8 * s;
        const ImVec2 b0(p.x + 4 * s, p.y + 4 * s);
        dl->AddRectFilled(b0, ImVec2(b0.x + b, b0.y + b), kArtBack, 2 * s);
        const float aspect = (float)w / (float)h;
        // The longer side fills the square and the other shrinks: with b = 44, aspect 1.6 gives 44
        // x 27.5 and aspect 0.5 gives 22 x 44.
        const float dw = std::min(aspect, 1.0f) * b, dh = b / std::max(aspect, 1.0f);
        const ImVec2 i0(b0.x + (b - dw) * 0.5f, b0.y + (b - dh) * 0.5f);
        dl->AddImage(tex, i0, ImVec2(i0.x + dw, i0.y + dh));
        nameX = p.x + 4 * s + b + 8 * s;
    } else {
        dl->AddRectFilled(ImVec2(p.x, p.y + 4 * s), ImVec2(p.x + 6 * s, p.y + H - 4 * s),
                          GameTypeColor(TypeOf(g), pal.isDark), 2 * s);
        dl->AddText(ImVec2(p.x + 14 * s, textY), QVMobileColorU32(pal.textMuted), GameTypeBadge(TypeOf(g)));
        nameX = p.x + 54 * s;
    }
    const KQStringA name = KQTextWToU8(g.displayName.c_str(), (int)g.displayName.size());
    const ImVec4 clip(nameX, p.y, p.x + W - 60 * s, p.y + H);
    dl->AddText(nullptr, 0, ImVec2(nameX, textY), QVMobileColorU32(pal.text), name.c_str(), nullptr, 0, &clip);

    // Right edge for the next text. For a row 400 wide from 0 at scale 1 it starts at 392, and a
    // count 16 wide moves it to 368, so the play time ends left of the count.
    float r = p.x + W - 8 * s;
    const ImU32 secondary = QVMobileColorU32(pal.textMuted);
    if (g.variants.size() > 1) {
        char count[16];
        snprintf(count, sizeof count, "x%d", (int)g.variants.size());
        const float cw = ImGui::CalcTextSize(count).x;
        dl->AddText(ImVec2(r - cw, textY), secondary, count);
        r -= cw + 8 * s;
    }
    if (showPlayTime && g.lastPlayed != 0) {
        const char* when = RelativeTimeStr((uint64)g.lastPlayed);
        dl->AddText(ImVec2(r - ImGui::CalcTextSize(when).x, textY), secondary, when);
    }
}

// Tests the age against rising limits, so the first match wins: 59 gives "59s ago", 60 gives "1m
// ago", 86400 gives "yesterday", 172800 gives "2d ago", and from 604800 on the date is shown.
const char* RelativeTimeStrAt(uint64 playedAt, uint64 now) {
    using namespace gametiles;
    // One buffer serves every call, so the text must be used or copied before the next call.
    static char text[64];
    // Also catches a time in the future, for instance after the clock was set back; the unsigned
    // subtraction below would otherwise wrap to a huge age.
    if (playedAt >= now) {
        snprintf(text, sizeof text, "just now");
        return text;
    }
    const uint64 d = now - playedAt;
    if (d <= 59)
        snprintf(text, sizeof text, "%ds ago", (int)d);
    else if (d <= 3599)
        snprintf(text, sizeof text, "%dm ago", (int)(d / 60));
    else if (d <= 86399)
        snprintf(text, sizeof text, "%dh ago", (int)(d / 3600));
    else if (d <= 172799)
        snprintf(text, sizeof text, "yesterday");
    else if (d <= 604799)
        snprintf(text, sizeof text, "%dd ago", (int)(d / 86400));
    else {
        const time_t t = (time_t)playedAt;
        // The date is in local time and carries no year; if the conversion fails, the text is
        // empty.
        struct tm local {};
        if (localtime_r(&t, &local))
            strftime(text, sizeof text, "%b %d", &local);
        else
            text[0] = 0;
    }
    return text;
}

const char* RelativeTimeStr(uint64 playedAt) { using namespace gametiles; return RelativeTimeStrAt(playedAt, (uint64)time(nullptr)); }
