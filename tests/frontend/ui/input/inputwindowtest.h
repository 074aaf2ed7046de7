// Drives an input window through whole headless frames: remembers where each labelled item was
// drawn and clicks items through ImGui's mouse input.
#pragma once

#include <frontend/ui/input/uiinputprobe.h>
#include <frontend/ui/input/uiinputwindows.h>

#include "../uitestsupport.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

class InputWindowDriver {
public:
    HeadlessUI mUI{1.0f, 1280, 1600};
    QVUIState mState;

    InputWindowDriver() {
        QVUIInputSetItemRecorder(&InputWindowDriver::Record);
        QVUIInstallInputWindows();
    }
    ~InputWindowDriver() { QVUIInputSetItemRecorder(nullptr); }

    // One frame with these ImGui key indices held (io.KeysDown).
    void Frame(std::initializer_list<int> keys = {}) {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown)
            down = false;
        for (int k : keys)
            io.KeysDown[k] = true;
        Items().clear();
        Order().clear();
        QVUIRenderFrame((QVSimulator*)nullptr, nullptr, mState);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    bool Has(const std::string& label) { return Items().count(label) != 0; }
    // Labels in the order they were drawn in the last frame.
    const std::vector<std::string>& Drawn() { return Order(); }

    // Presses and releases a mouse button on the item drawn under this label, at a fraction of
    // its width (the middle by default).
    void Click(const std::string& label, int button = 0, float across = 0.5f) {
        ASSERT_TRUE(Has(label)) << label;
        const ImVec4 r = Items()[label];
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(r.x + (r.z - r.x) * across, (r.y + r.w) * 0.5f);
        Frame();
        io.MouseDown[button] = true;
        Frame();
        io.MouseDown[button] = false;
        Frame();
        Frame();
    }
    void DoubleClick(const std::string& label) {
        ASSERT_TRUE(Has(label)) << label;
        const ImVec4 r = Items()[label];
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
        Frame();
        for (int i = 0; i < 2; ++i) {
            io.MouseDown[0] = true;
            Frame();
            io.MouseDown[0] = false;
            Frame();
        }
        Frame();
    }
    // Clicks a text field (near its left end) and types into it, replacing what it held (Ctrl+A
    // selects all).
    void Type(const std::string& field, const char* text) {
        Click(field, 0, 0.1f);
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        Frame({ImGuiKey_A});
        io.KeyCtrl = false;
        Frame();
        io.AddInputCharactersUTF8(text);
        Frame();
        Frame();
    }

private:
    static std::map<std::string, ImVec4>& Items() {
        static std::map<std::string, ImVec4> items;
        return items;
    }
    static std::vector<std::string>& Order() {
        static std::vector<std::string> order;
        return order;
    }
    static void Record(const char* label, float x0, float y0, float x1, float y1) {
        Items()[label] = ImVec4(x0, y0, x1, y1);
        Order().push_back(label);
    }
};
