// The pattern every Gaming Mode online play sheet follows: the full-screen sheet begun with its
// title and an open flag, the header with the sheet's back action, the scrolling body that
// leaves room for the footer, and the footer's one row of finger-sized buttons (the neutral
// dismissal left, the accent confirmation right unless a sheet says otherwise); a sheet whose
// window was closed runs its close action before it ends. Main thread only, inside the ImGui
// frame.
#pragma once

#include <frontend/ui/gaming/touchwidgets.h>

namespace QVNetplayUI {

// The body's footer height of a sheet with a button row, and the buttons' height.
inline constexpr float kSheetFooterDp = 72.0f;
inline constexpr float kSheetButtonDp = 48.0f;
inline constexpr float kSheetButtonGapDp = 10.0f;

struct SheetButton {
    const char* label = "";
    QVTouchButtonStyle style = kQVTouchButtonStyle_Plain;
    bool disabled = false;
};

// The width of each of `count` buttons sharing `width` with gaps of gap pixels: one spans it
// all, two take (width - gap) / 2, three (width - 2 gap) / 3.
float SheetButtonWidth(float width, int count, float gap);

// BeginSheet with the title and *open set to true, then the header with headerTitle (the title
// when null) and its back action (back button, Escape): false when nothing more is to be drawn,
// because the sheet is not visible or because back was taken (its action ran, the sheet ended).
bool BeginGamingSheet(const char* title, bool* open, void (*back)(), const char* headerTitle = nullptr);
// Back() as a sheet's back action (whether a screen was left is not needed there).
void SheetBack();
// Runs onClose when the open flag reads false after drawing (the sheet's window was closed),
// then ends the sheet.
void EndGamingSheet(bool open, void (*onClose)());

// A separator, spacing and the buttons, left to right, Dp(48) high across the available width;
// the index of the button pressed, else -1.
int SheetFooter(const SheetButton* buttons, int count);

// The round dot of a status line, one text line high, as an item at the cursor.
void SheetDot(const ImVec4& color);

}  // namespace QVNetplayUI
