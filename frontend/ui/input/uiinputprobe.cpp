#include <frontend/ui/input/uiinputprobe.h>

#include <imgui.h>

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
