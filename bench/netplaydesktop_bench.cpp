// The desktop online play windows per UI frame (headless ImGui at 1920 x 1080): the session
// browser over 500 listed sessions, each checked against the firmware of a machine without any
// (rows clipped to the view), and My Hosted Games with 256 saved games, 5 of them on.
#include "benchui.h"

#include <frontend/ui/netplay/desktopbrowser.h>
#include <frontend/ui/netplay/netplaydesktop.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <netplay/lobbyclient.h>

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <string>

namespace {

// The clock given to the UI stands still at this value, so no time passes between frames. The type
// is unsigned, so it must stay at least 3000: 1000000 - 3000 gives 997000, but a smaller start
// would wrap to a huge time.
constexpr uint64 kNow = 1000000;

// The window of the screen shown, frame by frame.
void RunDesktopFrames(benchmark::State& state) {
    benchui::CreateHeadlessContext(1920, 1080);
    const auto frame = [] {
        ImGui::NewFrame();
        QVNetplayUI::DesktopDispatch();
        ImGui::Render();
    };
    benchui::MeasureFrames(state, frame);
    ImGui::DestroyContext();
}

// Sets up and takes down the shared UI state, so it has to be built before a benchmark fills that
// state. Members are destroyed in reverse order, which keeps the in-memory settings in place for
// the simulator's whole life.
struct DesktopBenchState {
    benchui::MemorySettings settings;
    std::unique_ptr<QVSimulator> sim = std::make_unique<QVSimulator>();
    DesktopBenchState() {
        sim->Init();
        QVSettingsSetSimulator(sim.get());
        QVNetplayUI::SetNetplayClockForTests([] { return kNow; });
        QVNetplayUI::State& st = QVNetplayUI::GetState();
        st.nickname = "Ann";
        st.lobbyLastOkMs = kNow - 3000;
    }
    ~DesktopBenchState() {
        // The screen closes while state, clock and simulator are still there; the settings then
        // drop their simulator pointer before it is shut down and freed.
        QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
        // Assigned in place, so listed sessions and hosted games do not carry over into the next
        // benchmark.
        QVNetplayUI::GetState() = QVNetplayUI::State();
        QVNetplayUI::SetNetplayClockForTests(nullptr);
        QVSettingsSetSimulator(nullptr);
        sim->Shutdown();
    }
};

void BM_NetplayDesktopBrowserFrame(benchmark::State& state) {
    DesktopBenchState bench;
    QVNetplayUI::State& st = QVNetplayUI::GetState();
    for (int i = 0; i < 500; ++i) {
        QVNetplay::LobbySession s;
        s.sessionId = "s" + std::to_string(i);
        s.cartName = "Listed Game " + std::to_string(i);
        // The remainders mix the rows: of 500 sessions, 72 have no host name, 100 need a code, 56
        // are playing and 125 name a BASIC.
        s.hostHandle = i % 7 ? "host" + std::to_string(i) : "";
        s.region = "eu";
        s.requiresCode = i % 5 == 0;
        s.state = i % 9 == 0 ? "playing" : "waiting";
        s.kernelCRC32 = "CBF43926";
        s.basicCRC32 = i % 4 == 0 ? "352441C2" : "";
        s.hardwareMode = "800XL";
        s.videoStandard = "PAL";
        s.memoryMode = "64K";
        st.sessions.push_back(s);
    }
    st.statsUpdatedMs = kNow - 3000;
    QVNetplayUI::SetBrowserSelectedRow(4);
    QVNetplayUI::Navigate(QVNetplayUI::Screen::Browser);
    RunDesktopFrames(state);
    // The destructor of DesktopBenchState makes no call for the selection, so it is put back here.
    QVNetplayUI::SetBrowserSelectedRow(-1);
}
BENCHMARK(BM_NetplayDesktopBrowserFrame)->Unit(benchmark::kMicrosecond);

void BM_NetplayDesktopHostedGamesFrame(benchmark::State& state) {
    DesktopBenchState bench;
    QVNetplayUI::State& st = QVNetplayUI::GetState();
    for (int i = 0; i < 256; ++i) {
        QVNetplayUI::HostedGame g;
        g.id = "game" + std::to_string(i);
        g.name = "Hosted Game " + std::to_string(i);
        g.enabled = i < 5;
        g.status = i < 5 ? 1 : 0;
        g.boundPort = i < 5 ? (uint16)(26000 + i) : 0;
        g.isPrivate = i % 3 == 0;
        g.config.basicEnabled = i % 2 == 0;
        // Picks games 7, 57, 107, 157 and 207, which are all switched off because only 0 to 4 are
        // enabled.
        if (i % 50 == 7)
            g.lastError = "Lobby \"test\" listing failed: unreachable";
        st.hostedGames.push_back(g);
    }
    QVNetplayUI::Navigate(QVNetplayUI::Screen::MyHostedGames);
    RunDesktopFrames(state);
}
BENCHMARK(BM_NetplayDesktopHostedGamesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
