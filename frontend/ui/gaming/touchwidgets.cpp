/*
 * Draws a touch-sized widget kit on top of ImGui's internal item and button functions, and adds
 * finger scrolling with momentum to ImGui windows. Sizes are multiplied by a scale taken from the
 * loaded font, and colours come from the palette of the current theme, both looked up again as
 * widgets are drawn. A window calls QVTouchDragScroll before its widgets and QVTouchEndDragScroll
 * after them; the state kept for that window lets buttons and list rows refuse a press that turned
 * into a scroll. Safe-area insets and the keyboard height are stored here too and define the
 * rectangle left for content.
 */
#include "touchwidgets.h"

#include <frontend/ui/uimain.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The initializer is positional: the entries must stay in the order in which QVMobilePalette
// declares its fields, in both palettes. Colours are red, green, blue, alpha from 0 to 255.
constexpr QVMobilePalette kDark = {
    true,
    {22, 25, 35, 255},     // background
    {34, 40, 56, 235},     // surface
    {46, 54, 74, 235},     // surfaceTop
    {50, 65, 100, 235},    // surfaceHover
    {66, 86, 130, 235},    // surfaceHoverTop
    {255, 255, 255, 16},   // border
    {0, 0, 0, 160},        // scrim
    {64, 140, 230, 255},   // accent
    {44, 114, 200, 255},   // accentPressed
    {64, 140, 230, 140},   // accentBorder
    {86, 160, 248, 255},   // accentTop
    {232, 236, 244, 255},  // text
    {170, 182, 206, 255},  // textMuted
    {255, 255, 255, 255},  // textOnAccent
    {120, 180, 240, 255},  // sectionText
    {110, 180, 255, 255},  // titleText
    {60, 66, 84, 255},     // trackOff
    {64, 140, 230, 255},   // trackOn
    {240, 242, 248, 255},  // knob
    {45, 52, 70, 255},     // segment
    {66, 78, 108, 255},    // segmentActive
    {64, 140, 230, 255},   // segmentSelected
    {255, 255, 255, 22},   // divider
    {110, 180, 255, 200},  // segmentFocus
    {255, 255, 255, 22},   // rowHighlight
    {110, 180, 255, 200},  // focusRing
    {26, 32, 46, 250},     // sheetBottom
    {40, 48, 68, 250},     // sheetTop
    {70, 130, 210, 255},   // sheetBorder
    {255, 255, 255, 24},   // ghostHover
    {255, 255, 255, 44},   // ghostPressed
    {255, 186, 64, 255},   // warning
    {240, 92, 92, 255},    // error
    {110, 208, 130, 255},  // success
};

constexpr QVMobilePalette kLight = {
    false,
    {238, 242, 248, 255},  // background
    {255, 255, 255, 255},  // surface
    {252, 253, 255, 255},  // surfaceTop
    {220, 232, 248, 255},  // surfaceHover
    {236, 244, 255, 255},  // surfaceHoverTop
    {20, 30, 60, 32},      // border
    {18, 24, 36, 110},     // scrim
    {28, 98, 196, 255},    // accent
    {18, 78, 168, 255},    // accentPressed
    {28, 98, 196, 140},    // accentBorder
    {52, 128, 226, 255},   // accentTop
    {24, 32, 48, 255},     // text
    {88, 100, 124, 255},   // textMuted
    {255, 255, 255, 255},  // textOnAccent
    {22, 82, 172, 255},    // sectionText
    {22, 82, 172, 255},    // titleText
    {194, 202, 218, 255},  // trackOff
    {28, 98, 196, 255},    // trackOn
    {255, 255, 255, 255},  // knob
    {226, 232, 242, 255},  // segment
    {208, 222, 244, 255},  // segmentActive
    {28, 98, 196, 255},    // segmentSelected
    {20, 30, 60, 38},      // divider
    {28, 98, 196, 200},    // segmentFocus
    {20, 60, 140, 20},     // rowHighlight
    {28, 98, 196, 200},    // focusRing
    {252, 253, 255, 252},  // sheetBottom
    {255, 255, 255, 252},  // sheetTop
    {28, 98, 196, 255},    // sheetBorder
    {20, 60, 140, 28},     // ghostHover
    {20, 60, 140, 52},     // ghostPressed
    {184, 108, 10, 255},   // warning
    {186, 42, 42, 255},    // error
    {40, 132, 68, 255},    // success
};

// Limits of the fixed-size state: windows with scroll state at one time, scroll samples kept for
// the release speed, and remembered text fields.
constexpr int kDragSlots = 8;
constexpr int kDragSamples = 8;
constexpr size_t kScrollSlots = 32;

// Scroll state of one ImGui window, kept between frames. A window id of 0 marks a free slot. The
// samples form a ring in which mNextSample is the place to write next and mSampleCount stops at
// kDragSamples.
struct DragScrollState {
    ImGuiID mWindowId = 0;
    bool mbDragging = false;
    // The scroll position this code last asked for, in pixels. It is kept apart from the window's
    // own value, so small steps add up and a scroll made by something else can be noticed.
    float mTrackedScroll = 0;
    float mStartX = 0;
    float mStartY = 0;
    float mDistanceSq = 0;
    // Stays set once the finger has gone too far for a tap, even if it returns to where it
    // started.
    bool mbBeyondSlop = false;
    bool mbActiveCleared = false;
    // Number of style colours pushed this frame, which QVTouchEndDragScroll has to pop.
    int mPushedColors = 0;
    struct Sample {
        float mTime;
        float mScroll;
    } mSamples[kDragSamples] = {};
    int mSampleCount = 0;
    int mNextSample = 0;
    float mVelocity = 0;
    bool mbMomentum = false;
    bool mbTrackVelocity = false;
};

// Whether a text field was active when last submitted, to find the frame in which it becomes
// active.
struct ScrollAwareSlot {
    ImGuiID mId;
    bool mbWasActive;
};

DragScrollState s_dragStates[kDragSlots];
// Starts far in the past so that a mouse drag in the first second of the program does not count as
// touch.
float s_recentTouchStamp = -1000.0f;
int s_insetTop = 0;
int s_insetBottom = 0;
int s_insetLeft = 0;
int s_insetRight = 0;
int s_imeHeight = 0;
float s_contentScale = 1.0f;
std::vector<ScrollAwareSlot> g_scrollSlots;
// The press that stopped a fling (it must not become a tap).
bool s_pressStoppedFling = false;

// Pixels per dp: the first font's size over 16, times the global font scale, kept within 0.5 to 5.
// A 24 pixel font at scale 1 gives 1.5. Without a loaded font 13/16 is used. The result is also
// stored for QVTouchContentScale, which therefore returns the value of the last computation.
float ComputeDp() {
    ImGuiIO& io = ImGui::GetIO();
    const float f = io.Fonts && io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0]->FontSize / 16.0f : 0.8125f;
    s_contentScale = std::clamp(f * io.FontGlobalScale, 0.5f, 5.0f);
    return s_contentScale;
}

// Finds the window's slot, else claims a free one, else recycles slot 0, whose window then loses
// its drag and momentum. Asking is enough to claim a slot, so a window that just contains a button
// takes one as well.
DragScrollState& SlotFor(ImGuiID id) {
    for (DragScrollState& s : s_dragStates)
        if (s.mWindowId == id)
            return s;
    for (DragScrollState& s : s_dragStates)
        if (s.mWindowId == 0) {
            s = DragScrollState();
            s.mWindowId = id;
            return s;
        }
    s_dragStates[0] = DragScrollState();
    s_dragStates[0].mWindowId = id;
    return s_dragStates[0];
}

// A child window has its own id and thus its own slot. Widgets see a drag when QVTouchDragScroll
// ran in the same window they are submitted to.
DragScrollState& CurrentSlot() { return SlotFor(ImGui::GetCurrentWindow()->ID); }

ImU32 Col(QVMobileColor c) { return QVMobileColorU32(c); }

// Replaces the alpha of the colour, it does not scale it. The value must be within 0 to 255
// because it is narrowed to a byte.
ImU32 WithAlpha(QVMobileColor c, int alpha) {
    c.a = (uint8)alpha;
    return Col(c);
}

// Keyboard or gamepad focus counts while ImGui shows its navigation highlight, so ordinary pointer
// use draws no focus ring.
bool NavFocused(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    return g.NavId == id && !g.NavDisableHighlight;
}

struct ButtonColors {
    QVMobileColor mUpper, mMiddle, mLower, mText, mBorder;
    bool mbFill, mbBorder;
};

// Without a fill the three gradient colours are unused, and QVTouchButton draws the ghost colours
// for hover and press instead. An unknown style is drawn as the plain one.
ButtonColors ColorsOf(QVTouchButtonStyle style, const QVMobilePalette& p) {
    switch (style) {
        case kQVTouchButtonStyle_Accent:
            return {p.accentTop, p.accent, p.accentPressed, p.textOnAccent, p.accentBorder, true, true};
        case kQVTouchButtonStyle_Danger:
            if (p.isDark)
                return {{232, 92, 92, 255}, {198, 70, 70, 255}, {160, 50, 50, 255}, {255, 248, 248, 255}, {255, 120, 120, 120}, true, true};
            return {{214, 64, 64, 255}, {186, 42, 42, 255}, {150, 30, 30, 255}, {255, 248, 248, 255}, {214, 64, 64, 140}, true, true};
        case kQVTouchButtonStyle_TextOnly:
            return {{}, {}, {}, p.text, {}, false, false};
        case kQVTouchButtonStyle_Plain:
        default:
            return {p.surfaceTop, p.surface, p.surface, p.text, p.border, true, true};
    }
}

// Lays out a w x h item at the window's cursor, names it for the test-engine hooks and runs
// ImGui's button behaviour on it; false when ImGui rejects the item.
struct PressItem {
    ImRect bb;
    bool hovered = false, held = false, pressed = false;
};

bool AddPressItem(ImGuiWindow* window, ImGuiID id, float w, float h, PressItem& item, const char* label) {
    const ImVec2 pos = window->DC.CursorPos;
    item.bb = ImRect(pos, ImVec2(pos.x + w, pos.y + h));
    // The layout cursor moves on before the item can be rejected, so an item scrolled out of view
    // still takes its room and the content height stays the same.
    ImGui::ItemSize(item.bb);
    if (!ImGui::ItemAdd(item.bb, id))
        return false;
    // The label for ImGui's test-engine hooks (the test-mode server clicks items by it).
    ImGuiContext& g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
    item.pressed = ImGui::ButtonBehavior(item.bb, id, &item.hovered, &item.held);
    return true;
}

void TextClipped(ImDrawList* dl, ImVec2 pos, ImU32 col, const char* text, const char* end, const ImVec4& clip) {
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, col, text, end, 0.0f, &clip);
}

}  // namespace

// Both palettes are constants, so the reference stays valid, but one kept across a theme change
// would still point to the old colours.
const QVMobilePalette& QVMobileGetPalette() { return QVUIIsDarkTheme() ? kDark : kLight; }

// GetColorU32 also multiplies by the style's global alpha, so the kit's widgets fade together with
// the rest of the ImGui window.
ImU32 QVMobileColorU32(QVMobileColor c) {
    return ImGui::GetColorU32(ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
}

float QVTouchDp(float v) { return v * ComputeDp(); }

float QVTouchContentScale() { return s_contentScale; }

// ImGui's multi-colour rectangle cannot have round corners. The rounded shape is therefore filled
// with the lower colour first and the gradient laid over the part between the corners: at a width
// of 100 and a radius of 10 it covers 10 to 90.
void QVMobileDrawGradientRect(const ImVec2& min, const ImVec2& max, ImU32 upper, ImU32 lower, float radius) {
    ImGuiWindow* window = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr;
    if (!window)
        return;
    ImDrawList* dl = window->DrawList;
    if (radius <= 0) {
        dl->AddRectFilledMultiColor(min, max, upper, upper, lower, lower);
        return;
    }
    dl->AddRectFilled(min, max, lower, radius);
    // A rectangle no wider than its two corners has no room for the gradient and keeps the plain
    // fill.
    if (max.x - radius > min.x + radius && max.y > min.y)
        dl->AddRectFilledMultiColor(ImVec2(min.x + radius, min.y), ImVec2(max.x - radius, max.y), upper, upper, lower, lower);
}

// A positive size is used as given in pixels, a negative one takes all the available room, and
// zero fits the text: 32 dp wider than the label but no wider than the room left, and at least 56
// dp high.
bool QVTouchButton(const char* label, const ImVec2& size, QVTouchButtonStyle style) {
    const float dp = ComputeDp();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    const ImGuiID id = window->GetID(label);
    // The part of a label after ## belongs to the id and is neither measured nor drawn.
    const char* end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 textSize = ImGui::CalcTextSize(label, end);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = size.x > 0 ? size.x : size.x < 0 ? avail.x : std::min(avail.x, textSize.x + 32 * dp);
    const float h = size.y > 0 ? size.y : size.y < 0 ? avail.y : std::max(textSize.y + 20 * dp, 56 * dp);
    PressItem item;
    if (!AddPressItem(window, id, w, h, item, label))
        return false;
    // The label for the test mode's list of widgets, as ImGui's own buttons report it.
    {
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(id, label, 0);
    }
    const ImRect bb = item.bb;
    const bool hovered = item.hovered, held = item.held, pressed = item.pressed;

    const QVMobilePalette& p = QVMobileGetPalette();
    const ButtonColors c = ColorsOf(style, p);
    ImDrawList* dl = window->DrawList;
    const float radius = 10 * dp;
    if (c.mbFill) {
        // Pressing shifts the gradient one step down, from upper-middle to middle-lower, so the
        // button changes without moving.
        if (held)
            QVMobileDrawGradientRect(bb.Min, bb.Max, Col(c.mMiddle), Col(c.mLower), radius);
        else
            QVMobileDrawGradientRect(bb.Min, bb.Max, Col(c.mUpper), Col(c.mMiddle), radius);
        if (c.mbBorder)
            dl->AddRect(bb.Min, bb.Max, Col(c.mBorder), radius, 0, 1.0f);
    } else if (held) {
        dl->AddRectFilled(bb.Min, bb.Max, Col(p.ghostPressed), radius);
    } else if (hovered) {
        dl->AddRectFilled(bb.Min, bb.Max, Col(p.ghostHover), radius);
    }
    if (NavFocused(id))
        dl->AddRect(bb.Min, bb.Max, Col(p.focusRing), radius, 0, 2 * dp);
    const ImVec2 textPos(bb.Min.x + (w - textSize.x) * 0.5f, bb.Min.y + (h - textSize.y) * 0.5f);
    TextClipped(dl, textPos, Col(c.mText), label, end, ImVec4(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y));
    // A finger that scrolled the window may still be over the button when it lifts. That release
    // must not trigger it.
    return pressed && !QVTouchIsDraggingBeyondSlop();
}

bool QVTouchToggle(const char* label, bool* value) {
    const float dp = ComputeDp();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    const ImGuiID id = window->GetID(label);
    const float w = ImGui::GetContentRegionAvail().x;
    const float h = 56 * dp;
    PressItem item;
    if (!AddPressItem(window, id, w, h, item, label))
        return false;
    const ImRect bb = item.bb;
    const bool hovered = item.hovered, held = item.held, pressed = item.pressed;
    // Flipped before drawing, so track and knob show the new state in the same frame.
    if (pressed)
        *value = !*value;

    const QVMobilePalette& p = QVMobileGetPalette();
    ImDrawList* dl = window->DrawList;
    const bool focused = NavFocused(id);
    if (hovered || held || focused)
        dl->AddRectFilled(bb.Min, bb.Max, Col(p.rowHighlight), 6 * dp);
    if (focused)
        dl->AddRect(bb.Min, bb.Max, Col(p.focusRing), 6 * dp, 0, 2 * dp);
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float lineH = ImGui::CalcTextSize(label, end).y;
    dl->AddText(ImVec2(bb.Min.x + 8 * dp, bb.Min.y + (h - lineH) * 0.5f), Col(p.text), label, end);

    const float midY = bb.Min.y + h * 0.5f;
    // The track is 52 by 28 dp with round ends of 14 dp. The knob's centre keeps 14 dp from the
    // end it rests at, so it moves 24 dp between off and on.
    const ImVec2 t1(bb.Max.x - 8 * dp, midY + 14 * dp);
    const ImVec2 t0(t1.x - 52 * dp, midY - 14 * dp);
    dl->AddRectFilled(t0, t1, Col(*value ? p.trackOn : p.trackOff), 14 * dp);
    if (*value)
        dl->AddRectFilled(t0, ImVec2(t1.x, t0.y + 28 * dp * 0.55f), WithAlpha(p.accentTop, 90), 14 * dp, ImDrawFlags_RoundCornersTop);
    const ImVec2 knob(*value ? t1.x - 14 * dp : t0.x + 14 * dp, midY);
    // A translucent black disc 1 dp lower serves as the knob's shadow.
    dl->AddCircleFilled(ImVec2(knob.x, knob.y + dp), 12 * dp, WithAlpha({0, 0, 0, 0}, 40), 20);
    dl->AddCircleFilled(knob, 12 * dp, Col(p.knob), 20);
    return pressed;
}

// One item reserves the room, 26 dp for the label and 48 dp for the row, and has id 0 so it cannot
// be pressed itself. The segments are then added as separate items inside it, which lets
// navigation reach them one by one. Returns true in the frame in which a different segment is
// chosen.
bool QVTouchSegmented(const char* label, int* value, const char* const* items, int count) {
    if (count < 1)
        return false;
    const float dp = ComputeDp();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    const ImVec2 pos = window->DC.CursorPos;
    const float w = ImGui::GetContentRegionAvail().x;
    const ImRect block(pos, ImVec2(pos.x + w, pos.y + 74 * dp));
    ImGui::ItemSize(block);
    if (!ImGui::ItemAdd(block, 0))
        return false;

    const QVMobilePalette& p = QVMobileGetPalette();
    ImDrawList* dl = window->DrawList;
    dl->AddText(ImVec2(pos.x + 8 * dp, pos.y), Col(p.textMuted), label, ImGui::FindRenderedTextEnd(label));
    const float x0 = pos.x + 8 * dp, x1 = pos.x + w - 8 * dp;
    const float y0 = pos.y + 26 * dp, y1 = pos.y + 74 * dp;
    const float segW = (x1 - x0) / (float)count;
    const float radius = 8 * dp;
    bool changed = false;
    ImGui::PushID(label);
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        // The id combines label and index, so two controls with different labels can share a
        // window. The index is popped at once, which keeps the id stack balanced when a clipped
        // segment is skipped below.
        const ImGuiID id = window->GetID("##seg");
        ImGui::PopID();
        // The last segment ends exactly at the row's right edge, so rounding in the segment width
        // leaves no gap there.
        const ImRect bb(ImVec2(x0 + segW * (float)i, y0), ImVec2(i == count - 1 ? x1 : x0 + segW * (float)(i + 1), y1));
        if (!ImGui::ItemAdd(bb, id))
            continue;
        bool hovered = false, held = false;
        // Pressing the segment that is already selected does not count as a change.
        if (ImGui::ButtonBehavior(bb, id, &hovered, &held) && *value != i) {
            *value = i;
            changed = true;
        }
        const bool first = i == 0, last = i == count - 1;
        const ImDrawFlags corners = first && last ? ImDrawFlags_RoundCornersAll
                                    : first       ? ImDrawFlags_RoundCornersLeft
                                    : last        ? ImDrawFlags_RoundCornersRight
                                                  : ImDrawFlags_RoundCornersNone;
        const bool selected = *value == i;
        const bool focused = NavFocused(id);
        const QVMobileColor fill = selected ? p.segmentSelected : (held || focused) ? p.segmentActive : p.segment;
        dl->AddRectFilled(bb.Min, bb.Max, Col(fill), radius, corners);
        // Strength of the white sheen on the upper part of the segment. The light theme uses 60
        // percent of it: 120 becomes 72.
        int gloss = selected ? 120 : hovered ? 70 : 50;
        if (!p.isDark)
            gloss = (int)(gloss * 0.6f);
        // The sheen has square corners, so it starts one radius further in at the rounded ends of
        // the row. Inner edges are straight and need no inset.
        const float gx0 = first ? bb.Min.x + radius : bb.Min.x;
        const float gx1 = last ? bb.Max.x - radius : bb.Max.x;
        const float gy1 = bb.Min.y + (bb.Max.y - bb.Min.y) * 0.45f;
        if (gx1 > gx0)
            dl->AddRectFilledMultiColor(ImVec2(gx0, bb.Min.y), ImVec2(gx1, gy1), WithAlpha({255, 255, 255, 0}, gloss),
                                        WithAlpha({255, 255, 255, 0}, gloss), WithAlpha({255, 255, 255, 0}, 0),
                                        WithAlpha({255, 255, 255, 0}, 0));
        if (selected)
            dl->AddLine(ImVec2(gx0, bb.Min.y + 0.5f), ImVec2(gx1, bb.Min.y + 0.5f), Col(p.accentTop), 1.5f * dp);
        if (focused)
            dl->AddRect(bb.Min, bb.Max, Col(p.segmentFocus), radius, corners, 2 * dp);
        const char* text = items[i] ? items[i] : "";
        const char* end = ImGui::FindRenderedTextEnd(text);
        const ImVec2 ts = ImGui::CalcTextSize(text, end);
        dl->AddText(ImVec2(bb.Min.x + (bb.GetWidth() - ts.x) * 0.5f, bb.Min.y + (bb.GetHeight() - ts.y) * 0.5f),
                    Col(selected ? p.textOnAccent : p.text), text, end);
        if (i > 0)
            dl->AddLine(ImVec2(bb.Min.x, y0 + 6 * dp), ImVec2(bb.Min.x, y1 - 6 * dp), Col(p.divider), 1.0f);
    }
    ImGui::PopID();
    dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), Col(p.divider), radius, 0, 1.0f);
    return changed;
}

// Maps the pointer's place on the track to a whole number from min to max. An empty or reversed
// range draws nothing, which also keeps the divisions by max - min below from dividing by zero.
bool QVTouchSlider(const char* label, int* value, int min, int max, const char* format) {
    if (min >= max)
        return false;
    const float dp = ComputeDp();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    const ImGuiID id = window->GetID(label);
    const ImVec2 pos = window->DC.CursorPos;
    const float w = ImGui::GetContentRegionAvail().x;
    const ImRect row(pos, ImVec2(pos.x + w, pos.y + 74 * dp));
    // The 78 dp on the right hold the number, and the 20 dp on the left give the knob and its
    // press ring room.
    const float left = pos.x + 20 * dp, right = row.Max.x - 78 * dp, length = right - left;
    const float trackY = pos.y + 50 * dp;
    // The area that reacts is 48 dp high and reaches 12 dp, the knob's radius, past both ends of
    // the track, so the knob can be grabbed at min and max too. The whole row is passed to ItemAdd
    // as the navigation rectangle.
    const ImRect touch(ImVec2(left - 12 * dp, pos.y + 26 * dp), ImVec2(right + 12 * dp, pos.y + 74 * dp));
    ImGui::ItemSize(row);
    if (!ImGui::ItemAdd(touch, id, &row))
        return false;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(touch, id, &hovered, &held);

    bool changed = false;
    float t;
    bool fromPointer = false;
    if (held && length > 0) {
        const float pt = std::clamp((ImGui::GetIO().MousePos.x - left) / length, 0.0f, 1.0f);
        // Calculated in double, as max - min could overflow an int and a float would lose steps in
        // wide ranges. With 0 to 10, a pointer at 0.26 of the track gives 2.6 and is rounded to 3.
        const int v = (int)std::lround((double)min + ((double)max - (double)min) * (double)pt);
        if (v != *value) {
            *value = v;
            changed = true;
            t = pt;
            fromPointer = true;
        }
    }
    // Unless the value just changed, the knob is placed from the value rather than the pointer. A
    // value outside the range is drawn at the nearer end and is not modified.
    if (!fromPointer)
        t = std::clamp((float)(((double)*value - min) / ((double)max - min)), 0.0f, 1.0f);

    const QVMobilePalette& p = QVMobileGetPalette();
    ImDrawList* dl = window->DrawList;
    const bool focused = NavFocused(id);
    if (hovered || focused)
        dl->AddRectFilled(row.Min, row.Max, Col(p.rowHighlight), 6 * dp);
    if (focused)
        dl->AddRect(row.Min, row.Max, Col(p.focusRing), 6 * dp, 0, 2 * dp);
    dl->AddText(ImVec2(pos.x + 8 * dp, pos.y), Col(p.textMuted), label, ImGui::FindRenderedTextEnd(label));
    const float knobX = left + t * length;
    dl->AddRectFilled(ImVec2(left, trackY - 2 * dp), ImVec2(right, trackY + 2 * dp), Col(p.trackOff), 2 * dp);
    if (knobX > left)
        dl->AddRectFilled(ImVec2(left, trackY - 2 * dp), ImVec2(knobX, trackY + 2 * dp), Col(p.trackOn), 2 * dp);
    dl->AddCircleFilled(ImVec2(knobX, trackY + dp), 12 * dp, WithAlpha({0, 0, 0, 0}, 48), 24);
    dl->AddCircleFilled(ImVec2(knobX, trackY), 12 * dp, Col(p.knob), 24);
    if (held)
        dl->AddCircle(ImVec2(knobX, trackY), 16 * dp, Col(p.accentBorder), 0, 2.0f);
    char text[32];
    // The format must take exactly one int. Text beyond 31 characters is cut off.
    snprintf(text, sizeof text, format ? format : "%d", *value);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(row.Max.x - 8 * dp - ts.x, trackY - ts.y * 0.5f), Col(p.text), text);
    return changed;
}

// Draws a row of 56 dp, or 76 dp with a subtitle. The title doubles as the id, so rows with equal
// titles in one window need an id pushed around them, and so do several rows without a title.
bool QVTouchListItem(const char* title, const char* subtitle, bool selected, bool chevron) {
    const float dp = ComputeDp();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    const char* idText = title && *title ? title : "##item";
    const ImGuiID id = window->GetID(idText);
    const bool hasSubtitle = subtitle && *subtitle;
    const float w = ImGui::GetContentRegionAvail().x;
    const float h = (hasSubtitle ? 76 : 56) * dp;
    PressItem item;
    if (!AddPressItem(window, id, w, h, item, idText))
        return false;
    const ImRect bb = item.bb;
    const bool hovered = item.hovered, held = item.held, pressed = item.pressed;

    const QVMobilePalette& p = QVMobileGetPalette();
    ImDrawList* dl = window->DrawList;
    const bool focused = NavFocused(id);
    const float radius = 10 * dp;
    if (selected)
        QVMobileDrawGradientRect(bb.Min, bb.Max, Col(p.accentTop), Col(p.accent), radius);
    else if (hovered || held || focused)
        QVMobileDrawGradientRect(bb.Min, bb.Max, Col(p.surfaceHoverTop), Col(p.surfaceHover), radius);
    else
        QVMobileDrawGradientRect(bb.Min, bb.Max, Col(p.surfaceTop), Col(p.surface), radius);
    dl->AddRect(bb.Min, bb.Max, Col(p.border), radius, 0, 1.0f);
    if (focused)
        dl->AddRect(bb.Min, bb.Max, Col(p.focusRing), radius, 0, 2 * dp);

    // Text is cut 16 dp before the right edge, or 36 dp with a chevron, so a long title cannot run
    // into it.
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x - 16 * dp - (chevron ? 20 * dp : 0), bb.Max.y);
    const ImU32 titleCol = Col(selected ? p.textOnAccent : p.text);
    const ImU32 subCol = Col(selected ? p.textOnAccent : p.textMuted);
    if (title && *title) {
        const char* end = ImGui::FindRenderedTextEnd(title);
        const float lineH = ImGui::CalcTextSize(title, end).y;
        const float y = hasSubtitle ? bb.Min.y + 12 * dp : bb.Min.y + (56 * dp - lineH) * 0.5f;
        TextClipped(dl, ImVec2(bb.Min.x + 16 * dp, y), titleCol, title, end, clip);
    }
    if (hasSubtitle)
        TextClipped(dl, ImVec2(bb.Min.x + 16 * dp, bb.Min.y + 44 * dp), subCol, subtitle, nullptr, clip);
    if (chevron)
        dl->AddText(ImVec2(bb.Max.x - 24 * dp, bb.Min.y + h * 0.5f - 8 * dp), Col(selected ? p.textOnAccent : p.textMuted), ">");
    return pressed && !QVTouchIsDraggingBeyondSlop();
}

void QVTouchSection(const char* text) {
    const float dp = ComputeDp();
    const QVMobilePalette& p = QVMobileGetPalette();
    ImGui::Dummy(ImVec2(0, 16 * dp));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(Col(p.sectionText)));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4 * dp));
}

void QVTouchMutedText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(Col(QVMobileGetPalette().textMuted)));
    // The text goes through a format of its own, so percent signs in it are shown as they are.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// Returns true when the user wants to go back, by the arrow button, Escape or the gamepad's cancel
// button. The pushed id keeps the arrow apart from other widgets labelled the same way in the
// window.
bool QVTouchScreenHeader(const char* title) {
    const float dp = ComputeDp();
    ImGui::PushID("##qvTouchScreenHeader");
    const float top = ImGui::GetCursorPosY();
    bool back = QVTouchButton("<", ImVec2(48 * dp, 52 * dp), kQVTouchButtonStyle_TextOnly);
    ImGui::SameLine(0, 8 * dp);
    // Centres the title on the 52 dp high button. The cursor is set below the button again
    // afterwards, since the title's line is shorter.
    ImGui::SetCursorPosY(top + (52 * dp - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(Col(QVMobileGetPalette().titleText)));
    ImGui::TextUnformatted(title ? title : "");
    ImGui::PopStyleColor();
    ImGui::SetCursorPosY(top + 52 * dp);
    ImGui::PopID();
    const ImGuiIO& io = ImGui::GetIO();
    // While a text field has the keyboard, Escape and cancel belong to the field and must not
    // leave the screen.
    if (!io.WantTextInput) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            back = true;
        // A duration of zero means the button went down in this frame, so holding it goes back
        // just once.
        if (io.NavInputs[ImGuiNavInput_Cancel] > 0 && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f)
            back = true;
    }
    ImGui::Separator();
    ImGui::Spacing();
    return back;
}

// Centres the block vertically using estimated heights, with the body counted as three lines
// whatever its length. At 1 dp per pixel, a line height of 20 and 600 pixels of room, title, body
// and button take 28 + 60 + 60 = 148, which leaves 226 above. The gap is at least 12 dp. The
// callback runs in the middle of the UI frame, directly from the button press.
void QVTouchEmptyState(const char* title, const char* body, const char* actionLabel, void (*callback)(void*), void* user) {
    const float dp = ComputeDp();
    const QVMobilePalette& p = QVMobileGetPalette();
    const float line = ImGui::GetTextLineHeight();
    const bool hasTitle = title && *title, hasBody = body && *body, hasAction = actionLabel && *actionLabel;
    const float titleH = hasTitle ? 1.4f * line : 0;
    const float bodyH = hasBody ? 3 * line : 0;
    const float actionH = hasAction ? 48 * dp + 12 * dp : 0;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::Dummy(ImVec2(0, std::max(12 * dp, (avail.y - titleH - bodyH - actionH) * 0.5f)));
    const float left = ImGui::GetCursorPosX();
    if (hasTitle) {
        ImGui::SetCursorPosX(left + std::max(0.0f, (avail.x - ImGui::CalcTextSize(title).x) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(Col(p.titleText)));
        ImGui::TextUnformatted(title);
        ImGui::PopStyleColor();
    }
    if (hasBody)
        QVTouchMutedText(body);
    if (hasAction && callback) {
        ImGui::Dummy(ImVec2(0, 12 * dp));
        ImGui::SetCursorPosX(left + std::max(0.0f, (avail.x - 220 * dp) * 0.5f));
        if (QVTouchButton(actionLabel, ImVec2(220 * dp, 48 * dp), kQVTouchButtonStyle_Accent))
            callback(user);
    }
}

namespace {

// Looks at the last submitted item, so it has to follow the text field directly. The window
// scrolls in the frame in which the field becomes active and not afterwards, which leaves the user
// free to scroll away while typing.
void ScrollIntoViewOnActivation() {
    const ImGuiID id = ImGui::GetItemID();
    const bool active = ImGui::IsItemActive();
    ScrollAwareSlot* slot = nullptr;
    for (ScrollAwareSlot& s : g_scrollSlots)
        if (s.mId == id)
            slot = &s;
    if (!slot) {
        // The field remembered longest is forgotten when the list is full. Its next submission
        // adds it again as inactive.
        if (g_scrollSlots.size() >= kScrollSlots)
            g_scrollSlots.erase(g_scrollSlots.begin());
        g_scrollSlots.push_back({id, false});
        slot = &g_scrollSlots.back();
    }
    if (active && !slot->mbWasActive) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Puts the top of the field a quarter of the way down the window, where an on-screen
        // keyboard rising from the bottom is less likely to cover it.
        ImGui::SetScrollFromPosY(ImGui::GetItemRectMin().y - window->Pos.y, 0.25f);
    }
    slot->mbWasActive = active;
}

}  // namespace

bool QVTouchInputTextScrollAware(const char* label, char* buffer, size_t size, int flags) {
    const bool result = ImGui::InputText(label, buffer, size, flags);
    ScrollIntoViewOnActivation();
    return result;
}

bool QVTouchInputTextWithHintScrollAware(const char* label, const char* hint, char* buffer, size_t size, int flags) {
    const bool result = ImGui::InputTextWithHint(label, hint, buffer, size, flags);
    ScrollIntoViewOnActivation();
    return result;
}

// Call once per frame in the scrolling window, before its widgets, and pair it with
// QVTouchEndDragScroll. While the pointer is down the content follows it, on release the speed of
// the last moments is measured, and after that momentum carries on until it fades, reaches an end
// or is interrupted.
void QVTouchDragScroll() {
    const float dp = ComputeDp();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    DragScrollState& s = SlotFor(window->ID);
    const ImGuiIO& io = ImGui::GetIO();
    // Cleared first because several paths return without pushing colours, and QVTouchEndDragScroll
    // must then pop nothing.
    s.mPushedColors = 0;
    // A pressed widget is ImGui's active item and would normally stop the window from counting as
    // hovered. The flag allows a drag to begin on top of a button.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool down = io.MouseDown[0];
    const bool clicked = io.MouseClicked[0];
    const float now = (float)ImGui::GetTime();
    const float maxScroll = window->ScrollMax.y;
    auto clampScroll = [&](float y) { return std::max(0.0f, std::min(y, maxScroll)); };

    if (clicked && hovered && s.mbMomentum) {
        s.mbMomentum = false;
        s.mVelocity = 0;
        s_pressStoppedFling = true;
    }
    if (hovered && down) {
        if (!s.mbDragging) {
            // A press on the scrollbar is left to ImGui, otherwise both would move the content, in
            // opposite directions.
            if (window->ScrollbarY && io.MousePos.x >= window->InnerRect.Max.x)
                return;
            s.mbDragging = true;
            s.mTrackedScroll = window->Scroll.y;
            s.mStartX = io.MousePos.x;
            s.mStartY = io.MousePos.y;
            s.mbBeyondSlop = false;
            s.mbActiveCleared = false;
            s.mSampleCount = 0;
            s.mNextSample = 0;
            // A fling needs a finger event within the last second. Dragging with a mouse scrolls
            // but stops at release.
            s.mbTrackVelocity = now - s_recentTouchStamp < 1.0f;
            // Counting the press as a drag from the start makes the buttons below ignore its
            // release.
            if (s_pressStoppedFling)
                s.mbBeyondSlop = true;
            s_pressStoppedFling = false;
        } else {
            // Content follows the finger: moving up by 12 pixels takes a scroll of 100 to 112.
            // Clamping at each step means that a finger which went past the end moves the content
            // as soon as it turns back.
            s.mTrackedScroll = clampScroll(s.mTrackedScroll - io.MouseDelta.y);
            ImGui::SetScrollY(s.mTrackedScroll);
        }
        if (s.mbTrackVelocity) {
            s.mSamples[s.mNextSample] = {now, s.mTrackedScroll};
            s.mNextSample = (s.mNextSample + 1) % kDragSamples;
            s.mSampleCount = std::min(s.mSampleCount + 1, kDragSamples);
        }
        const float dx = io.MousePos.x - s.mStartX, dy = io.MousePos.y - s.mStartY;
        s.mDistanceSq = dx * dx + dy * dy;
        // Movement up to 10 dp from the start still counts as a tap. Squared distances are
        // compared, which saves the square root.
        const float slop = 10 * dp;
        if (!s.mbBeyondSlop && s.mDistanceSq > slop * slop)
            s.mbBeyondSlop = true;
        // Takes the press away from the widget under the finger, once per drag, so that lifting
        // the finger does not activate it.
        if (s.mbBeyondSlop && !s.mbActiveCleared) {
            ImGui::ClearActiveID();
            s.mbActiveCleared = true;
        }
        const ImGuiStyle& style = ImGui::GetStyle();
        // Buttons and rows passing under the finger keep their resting colours during a drag. The
        // count stored below must equal the number of pushes here.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_Button]);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.Colors[ImGuiCol_Button]);
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, style.Colors[ImGuiCol_Header]);
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, style.Colors[ImGuiCol_Header]);
        s.mPushedColors = 4;
        return;
    }
    if (!down && s.mbDragging) {
        // Fits a straight line through the recent samples and takes its slope as the speed, which
        // is steadier than the difference of two frames. Scrolls of 100, 120 and 140 at 50, 30 and
        // 10 ms before release give 2.4 / 0.0024 = 1000 pixels per second. A finger that rested
        // before lifting leaves level samples and a speed of zero.
        if (s.mbTrackVelocity && s.mbBeyondSlop) {
            double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
            for (int i = 0; i < s.mSampleCount; ++i) {
                // Walks the ring backwards from the newest sample and stops at the first one older
                // than 60 ms. Adding kDragSamples keeps the index from going negative: with
                // mNextSample 2, the third step reads index 7.
                const DragScrollState::Sample& sample = s.mSamples[(s.mNextSample - 1 - i + kDragSamples) % kDragSamples];
                if (now - sample.mTime > 0.06f)
                    break;
                const double t = (double)sample.mTime - now;
                n += 1;
                st += t;
                sy += sample.mScroll;
                stt += t * t;
                sty += t * sample.mScroll;
            }
            float v = 0;
            if (n >= 2) {
                const double den = n * stt - st * st;
                // Samples taken at almost the same time give a denominator near zero and no usable
                // speed.
                if (std::fabs(den) >= 1e-6)
                    v = (float)((n * sty - st * sy) / den);
            }
            // Below 80 dp per second the release counts as a stop.
            if (std::fabs(v) >= 80 * dp) {
                s.mVelocity = v;
                s.mbMomentum = true;
            }
        }
        // mbBeyondSlop is deliberately not reset here: the widgets submitted after this call see
        // the release in the same frame and still have to refuse it. The next press clears it.
        s.mbDragging = false;
        s.mDistanceSq = 0;
        s.mbActiveCleared = false;
        s.mSampleCount = 0;
        s.mNextSample = 0;
        return;
    }
    if (s.mbMomentum) {
        // Something else has scrolled the window, such as the wheel or a text field coming into
        // view, so the momentum gives way. Two pixels of difference are allowed for ImGui's
        // rounding of scroll positions.
        if (std::fabs(window->Scroll.y - s.mTrackedScroll) > 2.0f) {
            s.mbMomentum = false;
            s.mVelocity = 0;
            s.mSampleCount = 0;
            s.mNextSample = 0;
            return;
        }
        // After a long frame the content moves by at most 50 ms worth of speed, 50 pixels at 1000
        // per second, instead of jumping.
        const float dt = std::min(0.05f, io.DeltaTime);
        const float next = s.mTrackedScroll + s.mVelocity * dt;
        s.mTrackedScroll = clampScroll(next);
        // Clamping changed the position, so an end was reached. Zero speed makes the check below
        // finish the momentum in this frame.
        if (s.mTrackedScroll != next)
            s.mVelocity = 0;
        // Exponential decay by elapsed time slows down alike at different frame rates. After one
        // second about 27 percent of the speed is left.
        s.mVelocity *= std::exp(-1.3f * dt);
        ImGui::SetScrollY(s.mTrackedScroll);
        if (std::fabs(s.mVelocity) < 8 * dp)
            s.mbMomentum = false;
    }
}

// Must run with the same window current as QVTouchDragScroll, because the number of colours to pop
// is in that window's slot.
void QVTouchEndDragScroll() {
    DragScrollState& s = CurrentSlot();
    if (s.mPushedColors > 0)
        ImGui::PopStyleColor(s.mPushedColors);
    s.mPushedColors = 0;
}

bool QVTouchIsDraggingBeyondSlop() { return CurrentSlot().mbBeyondSlop; }

// To be called for finger events, since ImGui's mouse state alone does not tell a finger from a
// mouse. QVTouchDragScroll reads the time when a drag begins.
void QVTouchNotifyFingerEvent() { s_recentTouchStamp = (float)ImGui::GetTime(); }

void QVTouchSetSafeAreaInsets(int top, int bottom, int left, int right) {
    s_insetTop = top;
    s_insetBottom = bottom;
    s_insetLeft = left;
    s_insetRight = right;
}

ImVec2 QVTouchSafeOrigin() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return ImVec2(vp->Pos.x + (float)s_insetLeft, vp->Pos.y + (float)s_insetTop);
}

// The keyboard takes its height from the bottom, so the origin stays where it is. A window 800
// high with insets of 40 and 20 and a keyboard of 300 leaves 440. Insets larger than the window
// give zero, not a negative size.
ImVec2 QVTouchSafeSize() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return ImVec2(std::max(0.0f, vp->Size.x - (float)(s_insetLeft + s_insetRight)),
                  std::max(0.0f, vp->Size.y - (float)(s_insetTop + s_insetBottom + s_imeHeight)));
}

void QVTouchSetImeHeight(int height) { s_imeHeight = std::max(0, height); }

int QVTouchGetImeHeight() { return s_imeHeight; }

// Forgets the counts of pushed colours as well, so it must not run between QVTouchDragScroll and
// QVTouchEndDragScroll. The stored content scale stays until the next widget computes it again.
void QVTouchResetKitState() {
    for (DragScrollState& s : s_dragStates)
        s = DragScrollState();
    g_scrollSlots.clear();
    s_pressStoppedFling = false;
    s_recentTouchStamp = -1000.0f;
    QVTouchSetSafeAreaInsets(0, 0, 0, 0);
    s_imeHeight = 0;
}
