// Small drawing helpers that every UI window shares, over what Dear ImGui 1.86 offers.
#pragma once

// A horizontal rule with a label on its left, as a section heading.
void QVUISeparatorText(const char* label);
// A tooltip for the last item that shows also while the item is disabled.
void QVUISetItemTooltip(const char* text);
// Prints "item: LABEL x0 y0 x1 y1" on standard output the first time an item is drawn and
// whenever its rectangle moves: the recorders of programs that window tests click by label.
void QVUIPrintItemRectWhenMoved(const char* label, float x0, float y0, float x1, float y1);
// A key Dear ImGui 1.86 has no name for (F2, F9, letters), by SDL scancode: the SDL back end
// keeps the keys' states by scancode.
bool QVUIIsScancodePressed(int scancode, bool repeat = true);
