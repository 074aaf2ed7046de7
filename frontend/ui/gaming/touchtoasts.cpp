/*
 * Keeps a short list of timed messages and draws them as a column of banners on the foreground
 * draw list. Pushing stamps a message with the current time, and rendering removes the expired
 * ones first, then works out fade and position from that stamp, so nothing is animated between
 * frames. Feedback goes to the modal presenter when one is set and asked for, otherwise it is
 * joined into one string and pushed as a toast.
 */
#include "touchtoasts.h"

#include "touchwidgets.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr size_t kMaxToasts = 4;

std::vector<TouchToast> g_toasts;
QVTouchInfoModalPresenter s_infoModal = nullptr;
QVTouchToastClock s_clock = nullptr;

uint64 NowMs() { return s_clock ? s_clock() : SDL_GetTicks64(); }

bool Empty(const char* s) { return !s || !*s; }

}  // namespace

void QVTouchPushToast(const char* text, QVTouchToastSeverity severity, uint64 lifetimeMs) {
    if (Empty(text))
        return;
    const uint64 now = NowMs();
    // Compares with the newest toast alone, so the sequence A, B, A shows three banners. A restart
    // sets the age back to zero, which also replays the fade-in.
    if (!g_toasts.empty() && g_toasts.back().severity == severity && g_toasts.back().text == text) {
        g_toasts.back().createdMs = now;
        g_toasts.back().lifetimeMs = lifetimeMs;
        return;
    }
    // Makes room before adding: a fifth toast drops the one at the front, which is the oldest.
    if (g_toasts.size() >= kMaxToasts)
        g_toasts.erase(g_toasts.begin());
    g_toasts.push_back({text, severity, now, lifetimeMs});
}

void QVTouchPushFeedback(const char* title, const char* detail, QVTouchToastSeverity severity, bool asModal, uint64 lifetimeMs) {
    if (asModal && s_infoModal) {
        s_infoModal(title ? title : "", detail ? detail : (title ? title : ""));
        return;
    }
    // When title and detail are both empty the text stays empty, and QVTouchPushToast ignores it.
    std::string text;
    if (!Empty(title) && !Empty(detail))
        text = std::string(title) + " \xE2\x80\x94 " + detail;
    else if (!Empty(title))
        text = title;
    else if (!Empty(detail))
        text = detail;
    QVTouchPushToast(text.c_str(), severity, lifetimeMs);
}

void QVTouchClearToasts() { g_toasts.clear(); }

const std::vector<TouchToast>& QVTouchGetToasts() { return g_toasts; }

void QVTouchSetInfoModalPresenter(QVTouchInfoModalPresenter presenter) { s_infoModal = presenter; }

void QVTouchSetToastClock(QVTouchToastClock clock) { s_clock = clock; }

void QVTouchRenderToasts() {
    const uint64 now = NowMs();
    // Runs before the size check below, so toasts still run out while the area is too small to
    // draw them.
    g_toasts.erase(std::remove_if(g_toasts.begin(), g_toasts.end(),
                                  [now](const TouchToast& t) { return t.createdMs + t.lifetimeMs <= now; }),
                   g_toasts.end());
    if (g_toasts.empty())
        return;
    const float dp = QVTouchDp(1.0f);
    const ImVec2 origin = QVTouchSafeOrigin();
    const ImVec2 area = QVTouchSafeSize();
    if (area.x < 80 * dp || area.y < 40 * dp)
        return;

    const QVMobilePalette& p = QVMobileGetPalette();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    // 12 dp margins on both sides up to a width of 520 dp: an area of 400 dp gives a banner of 376
    // dp, centred.
    const float w = std::min(520 * dp, area.x - 24 * dp);
    const float x = origin.x + (area.x - w) * 0.5f;
    float y = origin.y + 12 * dp;
    for (const TouchToast& t : g_toasts) {
        QVMobileColor bg = p.surface, fg = p.text;
        bool outline = false;
        switch (t.severity) {
            case kQVTouchToastSeverity_Success: bg = p.success; fg = p.textOnAccent; break;
            case kQVTouchToastSeverity_Warning: bg = p.warning; fg = p.textOnAccent; break;
            case kQVTouchToastSeverity_Error: bg = p.error; fg = p.textOnAccent; break;
            default: outline = true; break;
        }
        const double elapsed = (double)(now - t.createdMs);
        const double remaining = std::max(0.0, (double)t.lifetimeMs - elapsed);
        // Opacity is the smallest of full, a 180 ms fade-in and a 350 ms fade-out. At 90 ms of age
        // it is 0.5, and with 175 ms left it is 0.5 again. A lifetime under 530 ms never reaches
        // full opacity.
        const double a = std::min({1.0, remaining / 350.0, elapsed / 180.0});
        auto faded = [a](QVMobileColor c) {
            c.a = (uint8)std::lround(c.a * a);
            return QVMobileColorU32(c);
        };
        // The wrap width leaves the same 16 dp on both sides that the clip rectangle and text
        // position use, so the measured height matches the drawn text.
        const float wrap = w - 32 * dp;
        const float textH = font->CalcTextSizeA(fontSize, FLT_MAX, wrap, t.text.c_str()).y;
        const ImVec2 min(x, y), max(x + w, y + textH + 20 * dp);
        dl->AddRectFilled(min, max, faded(bg), 10 * dp);
        if (outline)
            dl->AddRect(min, max, faded(p.border), 10 * dp, 0, 1.0f);
        const ImVec4 clip(x + 16 * dp, y, x + w - 16 * dp, max.y);
        dl->AddText(font, fontSize, ImVec2(x + 16 * dp, y + 10 * dp), faded(fg), t.text.c_str(), nullptr, wrap, &clip);
        y = max.y + 8 * dp;
    }
}
