// Helpers of the screen tool window tests: the scripted back end (uiscreentoolbackend.h) and a
// headless frame driver that clicks widgets at the rectangles the windows report.
#pragma once

#include "uiscreentoolbackend.h"
#include "uitestsupport.h"

#include <frontend/ui/uiscreenfx.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

inline std::map<std::string, ImVec4>& ScreenToolRects() {
    static std::map<std::string, ImVec4> rects;
    return rects;
}

inline void ScreenToolRecordRect(const char* label, float x0, float y0, float x1, float y1) {
    ScreenToolRects()[label] = ImVec4(x0, y0, x1, y1);
}

// Whole UI frames over a simulator (or none) with the screen tool windows installed and the
// back end made the active one.
class ScreenToolFrames {
public:
    ScreenToolFrames(QVSimulator* sim, IDisplayBackend* backend) : mpSim(sim) {
        QVUIInstallScreenToolWindows();
        QVUISetScreenToolRecorder(ScreenToolRecordRect);
        QVUISetDisplayBackend(backend);
    }
    ~ScreenToolFrames() {
        QVUISetScreenToolRecorder(nullptr);
        QVUISetDisplayBackend(nullptr);
    }

    QVUIState mState;

    void Frame(bool down = false, int key = ImGuiKey_COUNT) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = down;
        for (bool& k : io.KeysDown)
            k = false;
        if (key != ImGuiKey_COUNT)
            io.KeysDown[key] = true;
        ScreenToolRects().clear();
        QVUIRenderFrame(mpSim, nullptr, mState);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    bool Has(const char* label) const { return ScreenToolRects().count(label) != 0; }
    // Moves to a point of the widget (fraction of its width, 0 left .. 1 right), presses and
    // releases there.
    void ClickAt(const char* label, float fx) {
        ASSERT_TRUE(Has(label)) << label;
        const ImVec4 r = ScreenToolRects()[label];
        const float x = std::clamp(r.x + (r.z - r.x) * fx, r.x + 1.0f, r.z - 1.0f);
        ImGui::GetIO().MousePos = ImVec2(x, (r.y + r.w) * 0.5f);
        Frame();
        Frame(true);
        Frame();
        Frame();
    }
    void Click(const char* label) { ClickAt(label, 0.5f); }
    void Press(int key) {
        Frame(false, key);
        Frame();
    }

private:
    QVSimulator* mpSim;
};
