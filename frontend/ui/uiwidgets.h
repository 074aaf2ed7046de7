// Small drawing helpers that every UI window shares, over what Dear ImGui 1.86 offers.
#pragma once

// A horizontal rule with a label on its left, as a section heading.
void QVUISeparatorText(const char* label);
// A tooltip for the last item that shows also while the item is disabled.
void QVUISetItemTooltip(const char* text);
