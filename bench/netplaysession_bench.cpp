// The online play in-session display per UI frame (headless ImGui): the status display of a
// lockstepping session with a silent peer (status window, peer phase banner, quality glyph) and
// the emote overlay with both slots mid-slide, against the same frame without them. The
// overlay's pictures have no textures headless, so its cost here is the slots' bookkeeping;
// tests/qvuitesthost --netplay-session hud --bench N measures whole frames with the pictures.
#include "benchui.h"

#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/netplay/sessionhud.h>

#include <benchmark/benchmark.h>

#include <imgui.h>

namespace {

constexpr uint64 kNow = 1000000;

// Lockstepping, the peer silent for 1.5 s on the relay, its phase and heartbeat just reported.
QVNetplayUI::SessionReadings Readings(uint64) {
    QVNetplay::NetHeartbeat heartbeat;
    heartbeat.rttMs = 180;
    heartbeat.lossPercent = 30;
    return {.lockstepping = true, .silenceMs = 1500, .inputDelay = 3, .path = 2, .peerPhase = 11,
            .peerPhaseAgeMs = 100, .heartbeat = heartbeat, .heartbeatAgeMs = 100};
}
const QVNetplayUI::SessionLink kLink = {Readings, [] { return true; }, [](uint8) { return true; }, [] {}};

void BM_NetplaySessionHUDFrame(benchmark::State& state) {
    benchui::MemorySettings settings;
    QVNetplayUI::SetSessionLinkForTests(&kLink);
    QVNetplayUI::SetNetplayClockForTests([] { return kNow; });
    benchui::CreateHeadlessContext(1920, 1080);
    const bool withHUD = state.range(0) != 0;
    const auto frame = [&] {
        ImGui::NewFrame();
        if (withHUD) {
            QVNetplayUI::RenderInSessionHUD();
            QVEmoteOverlay::Show(0, kNow - 200);
            QVEmoteOverlay::ShowOutbound(13, kNow - 200);
            QVEmoteNetplay::Process(kNow);
            QVEmoteOverlay::Render(kNow);
        }
        ImGui::Render();
    };
    benchui::MeasureFrames(state, frame);
    ImGui::DestroyContext();
    QVNetplayUI::SetNetplayClockForTests(nullptr);
    QVNetplayUI::SetSessionLinkForTests(nullptr);
}
BENCHMARK(BM_NetplaySessionHUDFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
