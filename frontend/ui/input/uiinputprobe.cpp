/*
 * Hands the screen rectangle of the last ImGui item to a single installed callback, and searches
 * text by trying each start position.
 */
#include <frontend/ui/input/uiinputprobe.h>

#include <imgui.h>

#include <cctype>
#include <cstring>

namespace {
QVUIInputItemRecorder g_uiInputItemRecorder = nullptr;
}  // namespace

void QVUIInputSetItemRecorder(QVUIInputItemRecorder recorder) { g_uiInputItemRecorder = recorder; }

void QVUIInputRecordItem(const char* label) {
    if (!g_uiInputItemRecorder)
        return;
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    g_uiInputItemRecorder(label, lo.x, lo.y, hi.x, hi.y);
}

bool QVUIInputIsRecording() { return g_uiInputItemRecorder != nullptr; }

bool QVUIInputContainsNoCase(const char* text, const char* word) {
    const size_t n = strlen(word);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        // The test of p[i] stops at the end of text, so a word longer than the rest simply fails
        // to match.
        while (i < n && p[i] && tolower((unsigned char)p[i]) == tolower((unsigned char)word[i]))
            ++i;
        if (i == n)
            return true;
    }
    return n == 0;
}
