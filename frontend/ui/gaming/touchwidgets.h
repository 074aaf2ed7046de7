// Gaming Mode's finger-sized controls, drawn with Dear ImGui 1.86 inside an open window: a dark
// and a light palette, the density unit dp, buttons, switches, segmented choices, sliders, list
// rows, headings, a screen header, an empty-state block, text fields that scroll themselves into
// view, drag scrolling with momentum and tap suppression, and the safe area and on-screen
// keyboard geometry. Each widget lays itself out at the window's cursor as an ImGui item, draws
// on the window's draw list and returns whether it was activated. UI thread only.
#pragma once

#include <base/types.h>

#include <imgui.h>

#include <cstddef>

struct QVMobileColor {
    uint8 r, g, b, a;
};

struct QVMobilePalette {
    bool isDark;
    QVMobileColor background;
    QVMobileColor surface;
    QVMobileColor surfaceTop;
    QVMobileColor surfaceHover;
    QVMobileColor surfaceHoverTop;
    QVMobileColor border;
    QVMobileColor scrim;
    QVMobileColor accent;
    QVMobileColor accentPressed;
    QVMobileColor accentBorder;
    QVMobileColor accentTop;
    QVMobileColor text;
    QVMobileColor textMuted;
    QVMobileColor textOnAccent;
    QVMobileColor sectionText;
    QVMobileColor titleText;
    QVMobileColor trackOff;
    QVMobileColor trackOn;
    QVMobileColor knob;
    QVMobileColor segment;
    QVMobileColor segmentActive;
    QVMobileColor segmentSelected;
    QVMobileColor divider;
    QVMobileColor segmentFocus;
    QVMobileColor rowHighlight;
    QVMobileColor focusRing;
    QVMobileColor sheetBottom;
    QVMobileColor sheetTop;
    QVMobileColor sheetBorder;
    QVMobileColor ghostHover;
    QVMobileColor ghostPressed;
    QVMobileColor warning;
    QVMobileColor error;
    QVMobileColor success;
};

enum QVTouchButtonStyle : int {
    kQVTouchButtonStyle_Plain = 0,
    kQVTouchButtonStyle_Accent = 1,
    kQVTouchButtonStyle_Danger = 2,
    kQVTouchButtonStyle_TextOnly = 3,
};

// The dark palette while the UI uses dark colours, else the light one.
const QVMobilePalette& QVMobileGetPalette();
// A palette colour with the UI's global alpha applied.
ImU32 QVMobileColorU32(QVMobileColor c);
// v dp in pixels: dp = the first font's size / 16 (0.8125 without a font) times the global
// font scale, clamped to 0.5-5; every widget recomputes it.
float QVTouchDp(float v);
// The last dp a widget or QVTouchDp computed.
float QVTouchContentScale();

// On the current window's draw list: a rectangle whose colour runs from upper (top edge) to lower
// (bottom edge); with a radius, a rounded rectangle of the lower colour under a gradient inset
// horizontally by the radius.
void QVMobileDrawGradientRect(const ImVec2& min, const ImVec2& max, ImU32 upper, ImU32 lower, float radius);

// Labels are drawn up to a "##"; the rest only makes the id unique.
// Size: > 0 as given, < 0 the available width or height, 0 fitted (width at most the available
// width, height at least 56 dp). False after the current drag went beyond the slop.
bool QVTouchButton(const char* label, const ImVec2& size = ImVec2(0, 0), QVTouchButtonStyle style = kQVTouchButtonStyle_Plain);
bool QVTouchToggle(const char* label, bool* value);
// True when a segment other than the current one was pressed (its index is stored).
bool QVTouchSegmented(const char* label, int* value, const char* const* items, int count);
// Nothing when min >= max. The held value rounds halves away from zero.
bool QVTouchSlider(const char* label, int* value, int min, int max, const char* format = nullptr);
bool QVTouchListItem(const char* title, const char* subtitle = nullptr, bool selected = false, bool chevron = false);
void QVTouchSection(const char* text);
void QVTouchMutedText(const char* text);
// True: go back (the "<" button, Escape, or the pad's right face button while no text field has
// the keyboard).
bool QVTouchScreenHeader(const char* title);
void QVTouchEmptyState(const char* title, const char* body, const char* actionLabel = nullptr,
                       void (*callback)(void*) = nullptr, void* user = nullptr);

// ImGui's text fields; when a field becomes active its window scrolls it to a quarter of the
// window's height. The activity of the last 32 fields is remembered.
bool QVTouchInputTextScrollAware(const char* label, char* buffer, size_t size, int flags = 0);
bool QVTouchInputTextWithHintScrollAware(const char* label, const char* hint, char* buffer, size_t size, int flags = 0);

// Right after opening a scrollable window or child, and before closing it: the window scrolls
// with a dragging finger, flings on release and keeps presses from becoming taps once the drag
// went beyond 10 dp. Eight windows are tracked at a time.
void QVTouchDragScroll();
void QVTouchEndDragScroll();
bool QVTouchIsDraggingBeyondSlop();
// A finger event just happened: the next drag measures its speed for a fling.
void QVTouchNotifyFingerEvent();

void QVTouchSetSafeAreaInsets(int top, int bottom, int left, int right);
ImVec2 QVTouchSafeOrigin();
// The main viewport less the insets and the on-screen keyboard, never negative.
ImVec2 QVTouchSafeSize();
void QVTouchSetImeHeight(int height);
int QVTouchGetImeHeight();

// Forgets the tracked windows and fields, the insets and the keyboard height: window and item ids
// of an earlier UI context mean nothing in a new one.
void QVTouchResetKitState();
