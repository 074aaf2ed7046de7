#include <frontend/ui/uicalibrate.h>

#include <frontend/ui/uiscreenfx.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace uicalibrate {

int g_selectedPanel = 0;
float g_blinkTimer = 0.0f;
bool g_blinkOn = true;
bool g_blinkFrozen = false;

const ImU32 kLabelGrey = IM_COL32(200, 200, 200, 255);
const ImU32 kWhite = IM_COL32(255, 255, 255, 255);

ImU32 Grey(int level) { return IM_COL32(level, level, level, 255); }

void CentredText(ImDrawList* draw, float left, float width, float y, const char* text, ImU32 colour) {
    const float w = ImGui::CalcTextSize(text).x;
    draw->AddText(ImVec2(left + (width - w) * 0.5f, y), colour, text);
}

// Sixteen squares of levels first..first+15 with a centre of the given level while blinking on.
void DrawStrip(ImDrawList* draw, const QVUICalibrationStrips& s, float top, int first, int centre) {
    for (int i = 0; i < 16; ++i) {
        const float x = s.mLeft + (float)i * (s.mSquare + 20.0f);
        draw->AddRectFilled(ImVec2(x, top), ImVec2(x + s.mSquare, top + s.mSquare), Grey(first + i));
        if (g_blinkOn) {
            const float inset = s.mSquare * 0.25f;
            draw->AddRectFilled(ImVec2(x + inset, top + inset), ImVec2(x + s.mSquare - inset, top + s.mSquare - inset),
                                Grey(centre));
        }
        char label[8];
        snprintf(label, sizeof label, "%d", first + i);
        CentredText(draw, x, s.mSquare, top + s.mSquare + 4.0f, label, kLabelGrey);
    }
}

void DrawLevels(ImDrawList* draw, ImVec2 p, float w, float h) {
    if (!g_blinkFrozen)
        g_blinkTimer += ImGui::GetIO().DeltaTime;
    if (g_blinkTimer >= 0.5f) {
        g_blinkTimer -= 0.5f;
        g_blinkOn = !g_blinkOn;
    }
    const QVUICalibrationStrips s = QVUICalibrationLevelsLayout(p.x, p.y, w, h);
    DrawStrip(draw, s, s.mTopStrip, 0, 0);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float y1 = p.y + 0.38f * h;
    CentredText(draw, p.x, w, y1, "Adjust your display's black level (brightness) until the inner squares", kWhite);
    CentredText(draw, p.x, w, y1 + line,
                "in the top strip are just barely visible. Differences at levels 0-1 are very faint.", kWhite);
    CentredText(draw, p.x, w, y1 + 3 * line, "Adjust contrast until the inner squares in the bottom strip are visible.",
                kWhite);
    CentredText(draw, p.x, w, y1 + 4 * line, "Differences at levels 254-255 are very faint.", kWhite);
    DrawStrip(draw, s, s.mBottomStrip, 239, 255);
}

void DrawGradients(ImDrawList* draw, ImVec2 p, float w, float h) {
    static const char* const kRows[] = {"Red", "Green", "Blue", "Grayscale"};
    const float bar = 0.1f * h;
    const float step = std::max(w / 256.0f, 1.0f);
    const float top = p.y + 20.0f;
    for (int k = 0; k < 4; ++k) {
        const float rowTop = top + (float)k * (bar + 4.0f);
        draw->AddText(ImVec2(p.x, rowTop - 16.0f), kLabelGrey, kRows[k]);
        for (int v = 0; v < 256; ++v) {
            const ImU32 colour = k == 0   ? IM_COL32(v, 0, 0, 255)
                                 : k == 1 ? IM_COL32(0, v, 0, 255)
                                 : k == 2 ? IM_COL32(0, 0, v, 255)
                                          : Grey(v);
            const float x = p.x + (float)v * step;
            const float height = (v & 1) ? bar * 0.5f : bar;
            draw->AddRectFilled(ImVec2(x, rowTop), ImVec2(x + step, rowTop + height), colour);
        }
    }
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float yt = top + 4.0f * (bar + 4.0f) + 20.0f;
    CentredText(draw, p.x, w, yt, "Each gradient should show a smooth ramp from black to full brightness.", kWhite);
    CentredText(draw, p.x, w, yt + line,
                "Visible banding or steps indicate reduced color bit depth (6-bit panel).", kWhite);
    CentredText(draw, p.x, w, yt + 2 * line,
                "On an 8-bit panel, the alternating-height pattern should be barely visible.", kWhite);
}

}  // namespace uicalibrate

QVUICalibrationStrips QVUICalibrationLevelsLayout(float x, float y, float w, float h) {
    QVUICalibrationStrips s;
    s.mSquare = std::max(8.0f, std::min((w - 300.0f) * 0.0625f, 0.2f * h));
    s.mLeft = x + (w - (16.0f * s.mSquare + 300.0f)) * 0.5f;
    s.mTopStrip = y + 0.08f * h;
    s.mBottomStrip = y + 0.68f * h;
    return s;
}

int QVUICalibrationGetPage() { return uicalibrate::g_selectedPanel; }
bool QVUICalibrationIsBlinkOn() { return uicalibrate::g_blinkOn; }

void QVUICalibrationResetState() {
    uicalibrate::g_selectedPanel = 0;
    uicalibrate::g_blinkTimer = 0.0f;
    uicalibrate::g_blinkOn = true;
}

void QVUICalibrationFreezeBlink(bool freeze) { uicalibrate::g_blinkFrozen = freeze; }

void QVUIRenderCalibrationDialog(QVUIState& state) {
    using namespace uicalibrate;
    if (!state.showCalibration)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (!QVUIScreenToolBegin("Calibrate", state.showCalibration, display.x * 0.85f, display.y * 0.85f,
                             ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    const float paneHeight = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("CalPanelList", ImVec2(180, paneHeight), true);
    if (ImGui::Selectable("Black/white levels", g_selectedPanel == 0))
        g_selectedPanel = 0;
    QVUIScreenToolRecord("Black/white levels");
    if (ImGui::Selectable("Gradient", g_selectedPanel == 1))
        g_selectedPanel = 1;
    QVUIScreenToolRecord("Gradient");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("CalPanel", ImVec2(0, paneHeight), true);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), IM_COL32(0, 0, 0, 255));
    if (g_selectedPanel == 0)
        DrawLevels(draw, p, size.x, size.y);
    else
        DrawGradients(draw, p, size.x, size.y);
    ImGui::EndChild();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 80.0f - ImGui::GetStyle().WindowPadding.x);
    if (ImGui::Button("OK", ImVec2(80, 0)))
        state.showCalibration = false;
    QVUIScreenToolRecord("OK");
    ImGui::End();
}
