// Helpers of the headless UI benchmarks: settings kept in memory for the life of a benchmark,
// and the widget rectangles the windows report by label, for clicks.
#pragma once

#include <base/registry.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

namespace benchui {

struct MemorySettings {
    KQRegistryProviderMemory mStore;
    MemorySettings() {
        KQSetRegistryProvider(&mStore);
        KQRegistryAppKey::setDefaultKey("QuelvanBench");
    }
    ~MemorySettings() { KQSetRegistryProvider(nullptr); }
};

// An ImGui context of that display size with its font atlas built, 60 frames a second, no ini.
inline void CreateHeadlessContext(float width, float height) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// Ten frames to settle, then one frame per iteration.
template<class Frame>
void MeasureFrames(benchmark::State& state, const Frame& frame) {
    for (int i = 0; i < 10; ++i)
        frame();
    for (auto _ : state)
        frame();
}

inline std::vector<std::pair<std::string, ImVec4>>& Rects() {
    static std::vector<std::pair<std::string, ImVec4>> rects;
    return rects;
}
// The recorder to hand to QVUISetRecordItemRecorder.
inline void RecordRect(const char* label, float x0, float y0, float x1, float y1) {
    for (auto& r : Rects())
        if (r.first == label) {
            r.second = ImVec4(x0, y0, x1, y1);
            return;
        }
    Rects().emplace_back(label, ImVec4(x0, y0, x1, y1));
}
inline const ImVec4* FindRect(const char* label) {
    for (const auto& r : Rects())
        if (r.first == label)
            return &r.second;
    return nullptr;
}

}  // namespace benchui
