/*
 * Carries a picture reaction from the picker to the other player and from the peer onto the
 * screen. The picker hands the chosen index to QVEmoteNetplay::Send, which damps repeats, passes
 * it to the session link and fills the outbound overlay slot. An index from the peer waits in an
 * atomic until Process moves it to the inbound slot. The overlay derives position, size and
 * opacity from a slot's start time at every draw, so all times must come from one clock.
 * QVEmotes::Initialize has to load the textures first; until then the picker does not open and no
 * icon is drawn.
 */
#include <frontend/ui/netplay/emotes.h>

#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/netplay/sessionhud.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uiwidgets.h>
#include <machine/settings.h>

#include <base/registry.h>
#include <pixmap/pixmap.h>
#include <pixmap/pngdecoder.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// The pictures, assembled into the library from tools/emote_pictures/.
#define QV_EMOTE_PICTURE(n) extern "C" const unsigned char kEmote##n##_PNGData[], kEmote##n##_PNGDataEnd[];
// C linkage keeps these names unmangled, so they match the symbols in the assembled picture data.
// The arrays are declared without a size, which is why each picture needs its end symbol as well.
QV_EMOTE_PICTURE(01) QV_EMOTE_PICTURE(02) QV_EMOTE_PICTURE(03) QV_EMOTE_PICTURE(04)
QV_EMOTE_PICTURE(05) QV_EMOTE_PICTURE(06) QV_EMOTE_PICTURE(07) QV_EMOTE_PICTURE(08)
QV_EMOTE_PICTURE(09) QV_EMOTE_PICTURE(10) QV_EMOTE_PICTURE(11) QV_EMOTE_PICTURE(12)
QV_EMOTE_PICTURE(13) QV_EMOTE_PICTURE(14) QV_EMOTE_PICTURE(15) QV_EMOTE_PICTURE(16)
#undef QV_EMOTE_PICTURE

namespace emotes {

// One PNG in memory as a half-open range: end is one past the last byte, so end - begin is the
// length given to the decoder.
struct Picture {
    const unsigned char* begin;
    const unsigned char* end;
};
#define QV_EMOTE_PICTURE(n) {kEmote##n##_PNGData, kEmote##n##_PNGDataEnd},
// Index 0 holds picture 01. The index is also the number sent to the peer, so changing the order
// changes which picture the two players see for the same number.
const Picture kPictures[QVEmotes::kCount] = {
    QV_EMOTE_PICTURE(01) QV_EMOTE_PICTURE(02) QV_EMOTE_PICTURE(03) QV_EMOTE_PICTURE(04)
    QV_EMOTE_PICTURE(05) QV_EMOTE_PICTURE(06) QV_EMOTE_PICTURE(07) QV_EMOTE_PICTURE(08)
    QV_EMOTE_PICTURE(09) QV_EMOTE_PICTURE(10) QV_EMOTE_PICTURE(11) QV_EMOTE_PICTURE(12)
    QV_EMOTE_PICTURE(13) QV_EMOTE_PICTURE(14) QV_EMOTE_PICTURE(15) QV_EMOTE_PICTURE(16)};
#undef QV_EMOTE_PICTURE

// One uploaded picture. Either gl or sdl owns the texture, depending on the back end, and id is
// the same handle in the form ImGui takes. The struct has no destructor, so overwriting an entry
// releases nothing; Shutdown frees the handles before it resets them.
struct Texture {
    ImTextureID id = nullptr;
    int w = 0, h = 0;
    GLuint gl = 0;
    SDL_Texture* sdl = nullptr;
};
Texture g_textures[QVEmotes::kCount];
bool g_initialised = false;
bool g_ready = false;

// The picture as 0xAARRGGBB words.
bool DecodeARGB(int n, std::vector<uint32>& argb, int& width, int& height) {
    std::unique_ptr<IKQImageDecoderPNG> decoder(KQCreateImageDecoderPNG());
    // No range check here: both callers pass only 0 to kCount - 1.
    const Picture& p = kPictures[n];
    if (decoder->Decode(p.begin, (uint32)(p.end - p.begin)) != kPNGErrNone)
        return false;
    const KQPixmap& src = decoder->GetFrameBuffer();
    const bool alpha = decoder->IsAlphaPresent();
    width = src.width;
    height = src.height;
    // Rows are packed without padding, so pixel (x, y) is at y * width + x. Widening to size_t
    // before the multiplication keeps the product out of int arithmetic.
    argb.assign((size_t)width * height, 0);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the source's pitch, which can be larger than the bytes of its
        // visible pixels.
        const uint8* row = (const uint8*)src.data + y * src.pitch;
        for (int x = 0; x < width; ++x) {
            uint32 v;
            if (src.format == kKQPixmapFormat_XRGB8888) {
                memcpy(&v, row + x * 4, 4);
                // Without an alpha channel the top byte carries no opacity, so it is forced to
                // 255; otherwise the picture could come out transparent.
                if (!alpha)
                    v |= 0xFF000000u;
            } else if (src.format == kKQPixmapFormat_RGB888) {
                const uint8* b = row + x * 3;
                // The bytes lie in the order blue, green, red. For example 10 20 30 (hex) becomes
                // 0xFF302010.
                v = 0xFF000000u | ((uint32)b[2] << 16) | ((uint32)b[1] << 8) | b[0];
            } else {
                // The format is tested per pixel, so width and height are already set when an
                // unsupported format is refused, and a picture without pixels returns true.
                // Initialize therefore checks the size separately.
                return false;
            }
            argb[(size_t)y * width + x] = v;
        }
    }
    return true;
}

// Creates the texture for whichever back end is active and stores its handle in t. It returns
// false when there is no back end, no SDL renderer, or the texture cannot be created or locked.
bool Upload(Texture& t, const std::vector<uint32>& argb, int w, int h) {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    if (!backend)
        return false;
    if (backend->GetType() == kDisplayBackendOpenGL) {
        // OpenGL gets separate bytes in the order R, G, B, A, so the words are taken apart by
        // shifts: 0x80102030 becomes 10 20 30 80 (hex). This gives the same result on any byte
        // order.
        std::vector<uint8> rgba((size_t)w * h * 4);
        for (size_t i = 0; i < argb.size(); ++i) {
            rgba[i * 4 + 0] = (uint8)(argb[i] >> 16);
            rgba[i * 4 + 1] = (uint8)(argb[i] >> 8);
            rgba[i * 4 + 2] = (uint8)argb[i];
            rgba[i * 4 + 3] = (uint8)(argb[i] >> 24);
        }
        t.gl = GLCreateTexture2D(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data(), true);
        t.id = (ImTextureID)(intptr_t)t.gl;
        return t.gl != 0;
    }
    SDL_Renderer* r = backend->GetSDLRenderer();
    if (!r)
        return false;
    // ARGB8888 is a packed 32-bit format, the same layout as the words in argb, so no conversion
    // is needed. Streaming access is required for SDL_LockTexture.
    t.sdl = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!t.sdl)
        return false;
    SDL_SetTextureBlendMode(t.sdl, SDL_BLENDMODE_BLEND);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t.sdl, nullptr, &pixels, &pitch) != 0) {
        SDL_DestroyTexture(t.sdl);
        t.sdl = nullptr;
        return false;
    }
    // Copied row by row because the locked texture's pitch may exceed w * 4; one large copy would
    // then skew the picture.
    for (int y = 0; y < h; ++y)
        memcpy((uint8*)pixels + (size_t)y * pitch, argb.data() + (size_t)y * w, (size_t)w * 4);
    SDL_UnlockTexture(t.sdl);
    t.id = (ImTextureID)t.sdl;
    return true;
}

}  // namespace emotes

namespace QVEmotes {

void Initialize() {
    using namespace emotes;
    if (g_initialised)
        return;
    // Set before the work, so a failed load is not tried again on later calls. Only Shutdown makes
    // another attempt possible.
    g_initialised = true;
    int loaded = 0;
    for (int n = 0; n < kCount; ++n) {
        std::vector<uint32> argb;
        int w = 0, h = 0;
        if (!DecodeARGB(n, argb, w, h)) {
            fprintf(stderr, "Emotes: failed to decode icon%02d\n", n + 1);
            continue;
        }
        if (w <= 0 || h <= 0)
            continue;
        Texture& t = g_textures[n];
        t.w = w;
        t.h = h;
        if (!Upload(t, argb, w, h)) {
            fprintf(stderr, "Emotes: failed to upload icon%02d\n", n + 1);
            t = Texture{};
        }
        ++loaded;
    }
    // One picture that does not decode is enough to keep the whole set back: loaded is then 15,
    // and GetTexture returns null for all sixteen numbers.
    g_ready = loaded == kCount;
    if (!g_ready)
        fprintf(stderr, "Emotes: only %d/%d textures available\n", loaded, kCount);
}

// Has to run while the GL context or the SDL renderer still exists, because the handles belong to
// it. Clearing g_initialised lets Initialize load the set again, for instance after the back end
// was replaced.
void Shutdown() {
    using namespace emotes;
    for (Texture& t : g_textures) {
        if (t.gl)
            glDeleteTextures(1, &t.gl);
        if (t.sdl)
            SDL_DestroyTexture(t.sdl);
        t = Texture{};
    }
    g_ready = false;
    g_initialised = false;
}

bool IsReady() { return emotes::g_ready; }

// w and h may be null. They stay untouched when the number is out of range or the set is not
// ready, so callers start them at 0.
ImTextureID GetTexture(int n, int* w, int* h) {
    if (n < 0 || n >= kCount || !emotes::g_ready)
        return nullptr;
    const emotes::Texture& t = emotes::g_textures[n];
    if (w)
        *w = t.w;
    if (h)
        *h = t.h;
    return t.id;
}

// Decodes from the built-in data each time and needs neither Initialize nor a display back end.
// capacity counts bytes: a 64 x 64 picture needs 16384. When it is too small, width and height are
// already set but rgba has not been written.
bool DecodePicture(int n, unsigned char* rgba, int capacity, int& width, int& height) {
    if (n < 0 || n >= kCount)
        return false;
    std::vector<uint32> argb;
    if (!emotes::DecodeARGB(n, argb, width, height) || capacity < width * height * 4)
        return false;
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[i * 4 + 0] = (uint8)(argb[i] >> 16);
        rgba[i * 4 + 1] = (uint8)(argb[i] >> 8);
        rgba[i * 4 + 2] = (uint8)argb[i];
        rgba[i * 4 + 3] = (uint8)(argb[i] >> 24);
    }
    return true;
}

}  // namespace QVEmotes

// ---- overlay

namespace emoteoverlay {

// An icon on display. start is in milliseconds on the clock that is also passed to Render. There
// is one slot per direction, so a new icon replaces the running one and starts its animation
// afresh.
struct Slot {
    int icon = -1;
    uint64 start = 0;
};
Slot g_inbound, g_outbound;
// Insets from the viewport's edges for the next Render only; Render resets them after drawing.
QVEmoteOverlay::SafeArea g_safe;

// The whole time on screen, both fades included. Visibility has the limits 400 and 3600 written
// out, so they must change together with these two values.
constexpr uint64 kShowMs = 4000;
constexpr float kFadeMs = 400.0f;

// Eases in and out between 0 and 1: 0.25 gives 0.156, 0.5 gives 0.5. The clamp keeps inputs
// outside the range at the end values.
float Smoothstep(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// Draws one slot and also empties it once its time is over. InboundIcon and OutboundIcon therefore
// keep reporting an icon until the first Render after it expired.
void DrawSlot(bool outbound, uint64 now) {
    Slot& slot = outbound ? g_outbound : g_inbound;
    if (slot.icon < 0)
        return;
    if (now - slot.start >= kShowMs || now < slot.start) {
        if (now - slot.start >= kShowMs)
            slot.icon = -1;
        return;
    }
    int w = 0, h = 0;
    const ImTextureID tex = QVEmotes::GetTexture(slot.icon, &w, &h);
    if (!tex)
        return;
    QVEmoteOverlay::Placement p;
    if (!QVEmoteOverlay::PlaceSlot(outbound, now, (float)w, (float)h, p))
        return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const float side = std::max(p.max.x - p.min.x, p.max.y - p.min.y);
    // The dark disc goes in before the picture so that it lies behind it. Its radius is slightly
    // more than half the longer side: 66 for a side of 120.
    dl->AddCircleFilled(p.centre, 0.55f * side, IM_COL32(0, 0, 0, p.circleAlpha), 32);
    dl->AddImage(tex, p.min, p.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, p.tintAlpha));
}

}  // namespace emoteoverlay

namespace QVEmoteOverlay {

// The number is not checked here. One outside 0-15 gets no texture from GetTexture, so nothing is
// drawn for it.
void Show(int n, uint64 nowMs) { emoteoverlay::g_inbound = {n, nowMs}; }
void ShowOutbound(int n, uint64 nowMs) { emoteoverlay::g_outbound = {n, nowMs}; }
void Clear() { emoteoverlay::g_inbound = emoteoverlay::g_outbound = {}; }
void SetSafeArea(const SafeArea& area) { emoteoverlay::g_safe = area; }
int InboundIcon() { return emoteoverlay::g_inbound.icon; }
int OutboundIcon() { return emoteoverlay::g_outbound.icon; }

// Fades in over the first 400 ms, stays at 1, and fades out from 3600 to 4000 ms. At t = 200 and
// at t = 3800 the result is 0.5; from 4000 on it is 0.
float Visibility(uint64 t) {
    using namespace emoteoverlay;
    if (t < 400)
        return Smoothstep((float)t / kFadeMs);
    if (t < 3600)
        return 1.0f;
    return 1.0f - Smoothstep((float)(t - 3600) / kFadeMs);
}

// 15% of the longer side, limited to 96-192: 800 x 600 gives 120, 500 x 300 would give 75 and is
// raised to 96.
float IconHeight(float width, float height) { return std::clamp(0.15f * std::max(width, height), 96.0f, 192.0f); }

// Computes the placement without drawing or changing the slot. Visibility drives everything at
// once: the icon slides in from beyond its own side edge, grows from a quarter to full size and
// becomes opaque, then does the reverse.
bool PlaceSlot(bool outbound, uint64 nowMs, float texW, float texH, Placement& out) {
    using namespace emoteoverlay;
    const Slot& slot = outbound ? g_outbound : g_inbound;
    // nowMs < slot.start is tested before the subtraction, because the unsigned difference would
    // wrap around to a huge value.
    if (slot.icon < 0 || nowMs < slot.start || nowMs - slot.start >= kShowMs || texW <= 0 || texH <= 0)
        return false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Negative insets count as 0, so the area never reaches beyond the viewport.
    const float top = std::max(g_safe.top, 0.0f), bottom = std::max(g_safe.bottom, 0.0f);
    const float left = std::max(g_safe.left, 0.0f), right = std::max(g_safe.right, 0.0f);
    const ImVec2 areaMin(vp->Pos.x + left, vp->Pos.y + top);
    const ImVec2 areaMax(vp->Pos.x + vp->Size.x - right, vp->Pos.y + vp->Size.y - bottom);
    const float h = IconHeight(areaMax.x - areaMin.x, areaMax.y - areaMin.y);
    const float w = h * texW / texH;
    // The resting corner keeps a margin of 16 inside the safe area. In 800 x 600 with a square 120
    // icon, outbound rests at (664, 464) and inbound at (16, 16).
    const ImVec2 rest = outbound ? ImVec2(areaMax.x - 16.0f - w, areaMax.y - 16.0f - h)
                                 : ImVec2(areaMin.x + 16.0f, areaMin.y + 16.0f);
    const ImVec2 restCentre(rest.x + w * 0.5f, rest.y + h * 0.5f);
    // The start is measured from the viewport's edge, not the safe area's, so the icon begins
    // fully out of sight even with insets.
    const float startX = outbound ? vp->Pos.x + vp->Size.x + 8.0f + w * 0.5f : vp->Pos.x - 8.0f - w * 0.5f;
    const float v = Visibility(nowMs - slot.start);
    const float scale = 0.25f + 0.75f * v;
    const float dw = w * scale, dh = h * scale;
    out.v = v;
    // Only x moves. With the 800-wide example, outbound starts at centre 868 and rests at 724; at
    // v = 0.5 the centre is at 796 and the size is 0.625 * 120 = 75.
    out.centre = ImVec2(startX + v * (restCentre.x - startX), restCentre.y);
    out.min = ImVec2(out.centre.x - dw * 0.5f, out.centre.y - dh * 0.5f);
    out.max = ImVec2(out.centre.x + dw * 0.5f, out.centre.y + dh * 0.5f);
    out.circleAlpha = (int)std::floor(110.0f * v);
    out.tintAlpha = (int)std::floor(255.0f * v);
    return true;
}

void Render(uint64 nowMs) {
    emoteoverlay::DrawSlot(false, nowMs);
    emoteoverlay::DrawSlot(true, nowMs);
    // Reset last, since both slots read it. A caller that needs insets has to set them again
    // before each Render.
    emoteoverlay::g_safe = SafeArea{};
}

}  // namespace QVEmoteOverlay

// ---- sending and receiving

namespace emotenetplay {

bool g_sendEnabled = true;
bool g_receiveEnabled = true;
// A mailbox for one number between the receiving thread and Process. -1 means empty and lies
// outside what a uint8 can hold. A second reaction arriving before Process runs replaces the
// first.
std::atomic<sint32> g_pending{-1};
int g_lastSent = -1;
uint64 g_lastSentMs = 0;
int g_lastShown = -1;
uint64 g_lastShownMs = 0;
bool g_callbacksRegistered = false;

// The wait before the same icon may repeat equals kShowMs, so the earlier showing is over by then.
// A different icon needs only the shorter wait.
constexpr uint64 kSameMs = 4000;
constexpr uint64 kOtherMs = 1500;
constexpr const char* kSendValue = "Netplay: Send emotes";
constexpr const char* kReceiveValue = "Netplay: Receive emotes";

// Whether an icon may follow the last one after `elapsed` ms.
bool Undamped(int last, int n, uint64 elapsed) {
    if (last < 0)
        return true;
    // With icon 3 last and 2000 ms gone, 3 is refused and 5 is let through.
    return elapsed >= (last == n ? kSameMs : kOtherMs);
}

// Acts only when the mask includes the environment category. The current value serves as the
// default, so a missing entry leaves the switch as it is. The callback objects have static
// lifetime because their addresses are what gets registered.
const QVSettingsCallback kLoad = [](uint32, QVSettingsCategory mask, KQRegistryKey& key) {
    if (!(mask & kQVSettingsCategory_Environment))
        return;
    g_sendEnabled = key.getBool(kSendValue, g_sendEnabled);
    g_receiveEnabled = key.getBool(kReceiveValue, g_receiveEnabled);
};
const QVSettingsCallback kSave = [](uint32, QVSettingsCategory mask, KQRegistryKey& key) {
    if (!(mask & kQVSettingsCategory_Environment))
        return;
    key.setBool(kSendValue, g_sendEnabled);
    key.setBool(kReceiveValue, g_receiveEnabled);
};

}  // namespace emotenetplay

namespace QVEmoteNetplay {

// May be called again: that forgets pending and damping state, while the flag stops the callbacks
// from being registered twice.
void Initialize() {
    using namespace emotenetplay;
    g_pending.store(-1, std::memory_order_release);
    g_lastSent = g_lastShown = -1;
    g_lastSentMs = g_lastShownMs = 0;
    if (!g_callbacksRegistered) {
        QVSettingsRegisterLoadCallback(&kLoad);
        QVSettingsRegisterSaveCallback(&kSave);
        g_callbacksRegistered = true;
    }
}

// Unregisters through the same two addresses that Initialize registered, and only if it did.
void Shutdown() {
    using namespace emotenetplay;
    g_pending.store(-1, std::memory_order_release);
    if (g_callbacksRegistered) {
        QVSettingsUnregisterLoadCallback(&kLoad);
        QVSettingsUnregisterSaveCallback(&kSave);
        g_callbacksRegistered = false;
    }
}

// Returns true only when the reaction was handed to the session link. A number out of range,
// sending switched off, no running lockstep session or damping all give false without any message.
bool Send(int n) {
    using namespace emotenetplay;
    if (n < 0 || n >= QVEmotes::kCount || !g_sendEnabled || !QVNetplayUI::GetSessionLink().isLockstepping())
        return false;
    const uint64 now = QVNetplayUI::NetplayNowMs();
    if (!Undamped(g_lastSent, n, now - g_lastSentMs))
        return false;
    g_lastSent = n;
    g_lastSentMs = now;
    if (!QVNetplayUI::GetSessionLink().sendEmote((uint8)n))
        return false;
    // The player's own icon appears only after the link accepted it, so the overlay does not show
    // a reaction that was refused.
    QVEmoteOverlay::ShowOutbound(n, now);
    return true;
}

void Process(uint64 nowMs) {
    using namespace emotenetplay;
    // The number is taken out before any test. One that arrives while receiving is off is dropped
    // rather than shown later when the switch is turned on.
    const sint32 n = g_pending.exchange(-1, std::memory_order_acq_rel);
    // The peer can supply any value from 0 to 255, so the range is checked before the number is
    // used as an index.
    if (n < 0 || n >= QVEmotes::kCount || !g_receiveEnabled)
        return;
    // A dropped repeat does not restart the wait, because the time is updated only on showing. The
    // same icon at 0, 3000 and 4000 ms is shown, dropped and shown.
    if (!Undamped(g_lastShown, n, nowMs - g_lastShownMs))
        return;
    QVEmoteOverlay::Show(n, nowMs);
    g_lastShown = n;
    g_lastShownMs = nowMs;
}

void OnReceivedFromPeer(uint8 n) { emotenetplay::g_pending.store(n, std::memory_order_release); }
bool GetSendEnabled() { return emotenetplay::g_sendEnabled; }
void SetSendEnabled(bool on) { emotenetplay::g_sendEnabled = on; }
bool GetReceiveEnabled() { return emotenetplay::g_receiveEnabled; }
void SetReceiveEnabled(bool on) { emotenetplay::g_receiveEnabled = on; }

// Also turns both switches back on and empties the overlay. The settings callbacks stay
// registered.
void ResetForTests() {
    using namespace emotenetplay;
    g_pending.store(-1);
    g_lastSent = g_lastShown = -1;
    g_lastSentMs = g_lastShownMs = 0;
    g_sendEnabled = g_receiveEnabled = true;
    QVEmoteOverlay::Clear();
}

}  // namespace QVEmoteNetplay

// ---- picker

namespace emotepicker {

// Set by Open and consumed by the next Render, because ImGui can open a popup only inside a frame.
bool g_request = false;
bool g_popupOpen = false;
bool g_navPushed = false;
// The navigation bits as they were before the picker forced them on; meaningful only while
// g_navPushed is true.
ImGuiConfigFlags g_savedNav = 0;

constexpr const char* kPopup = "Emote##emote_picker";
constexpr ImGuiConfigFlags kNavBits = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;

void RestoreNav() {
    if (!g_navPushed)
        return;
    ImGuiIO& io = ImGui::GetIO();
    // Puts back just the two navigation bits, so other flags changed while the popup was open
    // survive.
    io.ConfigFlags = (io.ConfigFlags & ~kNavBits) | g_savedNav;
    g_navPushed = false;
}

// CloseCurrentPopup acts on the popup being built, so this must be called between BeginPopupModal
// and EndPopup.
void ClosePopup() {
    ImGui::CloseCurrentPopup();
    g_popupOpen = false;
    RestoreNav();
}

}  // namespace emotepicker

namespace QVEmotePicker {

bool Open() {
    if (!QVNetplayUI::GetSessionLink().isLockstepping() || !QVEmoteNetplay::GetSendEnabled() || !QVEmotes::IsReady())
        return false;
    emotepicker::g_request = true;
    return true;
}

void Close() { emotepicker::g_request = false; }
bool IsOpen() { return emotepicker::g_popupOpen; }

void Render() {
    using namespace emotepicker;
    ImGuiIO& io = ImGui::GetIO();
    if (g_request && !ImGui::IsPopupOpen(kPopup)) {
        ImGui::OpenPopup(kPopup);
        g_popupOpen = true;
        // Saves the bits once only. Saving again while they are forced on would make RestoreNav
        // leave navigation enabled for good.
        if (!g_navPushed) {
            g_savedNav = io.ConfigFlags & kNavBits;
            g_navPushed = true;
        }
        io.ConfigFlags |= kNavBits;
    }
    // Cleared even when the popup was already open, so a repeated Open does not bring it back
    // after it closes.
    g_request = false;
    if (!g_popupOpen)
        return;

    const bool small = io.FontGlobalScale < 1.25f;
    const float spacing = small ? 8.0f : 12.0f;
    const float cancelH = small ? 40.0f : 56.0f;
    const float minTile = small ? 56.0f : 64.0f, maxTile = small ? 112.0f : 144.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The same sum ImGui uses for a title bar's height; the window size set below includes the
    // title bar.
    const float title = ImGui::GetFontSize() + style.FramePadding.y * 2.0f;
    // The largest tile for which four columns fit in 92% of the width; byH does the same for 88%
    // of the height, less title and Cancel button. Frame padding is subtracted because the image
    // button adds it around the picture.
    const float byW = (vp->Size.x * 0.92f - style.WindowPadding.x * 2.0f - 3.0f * spacing) / 4.0f -
                      style.FramePadding.x * 2.0f;
    const float byH = (vp->Size.y * 0.88f - title - style.WindowPadding.y * 2.0f - 4.0f * spacing - cancelH) / 4.0f -
                      style.FramePadding.y * 2.0f;
    // With 1280 x 720, font size 13, frame padding (4, 3) and window padding (8, 8), byW is 276.4
    // and byH 125.65, so the small layout's cap gives 112. The lower limit wins over the viewport
    // share on very small screens.
    const float tile = std::clamp(std::floor(std::min(byW, byH)), minTile, maxTile);
    const float gridW = 4.0f * (tile + style.FramePadding.x * 2.0f) + 3.0f * spacing;
    const float gridH = 4.0f * (tile + style.FramePadding.y * 2.0f) + 3.0f * spacing;
    const ImVec2 size(gridW + style.WindowPadding.x * 2.0f,
                      title + gridH + spacing + cancelH + style.WindowPadding.y * 2.0f);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
    // False means that ImGui no longer has the popup open, so the picker's state follows and
    // navigation is restored. EndPopup must not be called in this case.
    if (!ImGui::BeginPopupModal(kPopup, nullptr, flags)) {
        g_popupOpen = false;
        RestoreNav();
        return;
    }
    // The session may end, or sending be switched off, while the picker is open. EndPopup is still
    // due here because BeginPopupModal returned true.
    if (!QVNetplayUI::GetSessionLink().isLockstepping() || !QVEmoteNetplay::GetSendEnabled()) {
        ClosePopup();
        ImGui::EndPopup();
        return;
    }
    int chosen = -1;
    // Keys A to P pick icons 0 to 15; these scancodes are consecutive. The false argument ignores
    // key repeat, so a held key counts once.
    for (int i = 0; i < QVEmotes::kCount; ++i)
        if (ImGui::IsKeyPressed(SDL_SCANCODE_A + i, false))
            chosen = i;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
    for (int i = 0; i < QVEmotes::kCount; ++i) {
        if (i % 4 != 0)
            ImGui::SameLine();
        // All tiles share the label "##tile"; the pushed index is what makes their ids differ.
        ImGui::PushID(i);
        int w = 0, h = 0;
        const ImTextureID tex = QVEmotes::GetTexture(i, &w, &h);
        bool pressed;
        if (tex) {
            const ImVec2 uv0(0, 0), uv1(1, 1);
            pressed = ImGui::ImageButtonEx(ImGui::GetID("##tile"), tex, ImVec2(tile, tile), uv0, uv1,
                                           style.FramePadding, ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
        } else {
            pressed = ImGui::Button("?##tile", ImVec2(tile + style.FramePadding.x * 2.0f,
                                                       tile + style.FramePadding.y * 2.0f));
        }
        if (i == 0)
            ImGui::SetItemDefaultFocus();
        if (small) {
            const char letter[2] = {(char)('A' + i), 0};
            const ImVec2 at(ImGui::GetItemRectMin().x + 4.0f, ImGui::GetItemRectMin().y + 2.0f);
            ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), letter);
        }
        if (pressed)
            chosen = i;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, spacing - style.ItemSpacing.y));
    const bool cancel = ImGui::Button("Cancel", ImVec2(-1.0f, cancelH)) ||
                        ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed);
    // A choice wins over Cancel in the same frame. The popup closes whatever Send returns, so a
    // damped reaction closes it too.
    if (chosen >= 0) {
        QVEmoteNetplay::Send(chosen);
        ClosePopup();
    } else if (cancel) {
        ClosePopup();
    }
    ImGui::EndPopup();
}

}  // namespace QVEmotePicker

// ---- the settings page

void RenderOnlinePlayCategory(QVSimulator&) { RenderOnlinePlayCategory(); }

// Each checkbox works on a local copy and acts only in the frame it changes: first the setter,
// then the save, since the save callback writes the current values of both switches.
void RenderOnlinePlayCategory() {
    ImGui::TextWrapped("Settings that apply to 2-player Online Play sessions.");
    QVUISeparatorText("Communication Icons");
    ImGui::TextWrapped(
        "Send quick reactions to the other player during a match. Press F1 (keyboard) or R3 / right stick click "
        "(gamepad) during an active session to open the picker.  F1 is safe to use for this because warp-speed is "
        "automatically blocked during Online Play.");
    bool send = QVEmoteNetplay::GetSendEnabled();
    if (ImGui::Checkbox("Send communication icons to the other player", &send)) {
        QVEmoteNetplay::SetSendEnabled(send);
        QVSaveSettings(kQVSettingsCategory_Environment);
    }
    bool receive = QVEmoteNetplay::GetReceiveEnabled();
    if (ImGui::Checkbox("Receive communication icons from the other player", &receive)) {
        QVEmoteNetplay::SetReceiveEnabled(receive);
        QVSaveSettings(kQVSettingsCategory_Environment);
    }
    // TextDisabled does not wrap by itself; a wrap position of 0 wraps at the window's edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled(
        "Both toggles default to on.  Turning either off disables the corresponding direction silently; the other "
        "player is not notified.");
    ImGui::PopTextWrapPos();
}
