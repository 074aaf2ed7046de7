/*
 * Gives the online-play glue its way into the program: a host object forwards the simulator, the
 * speed controls, the input capture and received emotes, while a pair of hooks reads and restores
 * the Gaming Mode screen. Attaching with a simulator sets up both, and attaching with null
 * withdraws them.
 */
#include <frontend/app/appnetplay.h>

#include <frontend/ui/gaming/mobileui.h>

#include <frontend/input/netplayinput.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/shell/uistateaccess.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>
#include <netplay/netplayprofile.h>

namespace {

class AppNetplayHost final : public QVNetplayGlue::IHost {
public:
    QVSimulator* GetSimulator() override { return mpSim; }
    // Turbo, its pulse, slow motion and the speed modifier are separate states, so clearing one
    // would leave the others in force.
    void ClearSpeedControls() override {
        QVUISetTurbo(false);
        QVUISetTurboPulse(false);
        QVUISetSlowMotion(false);
        QVUISetSpeedModifier(0);
    }
    void BeginCapture() override { QVNetplayInput::BeginSession(); }
    void EndCapture() override { QVNetplayInput::EndSession(); }
    bool IsCapturing() override { return QVNetplayInput::IsActive(); }
    uint32 PollCapture() override { return (uint32)QVNetplayInput::PollLocal(); }
    void ApplyFrameInputs(const QVNetplay::NetInput& player1, const QVNetplay::NetInput& player2) override {
        QVNetplayInput::ApplyFrameInputs(player1, player2);
    }
    // A received emote waits for the next UI frame, which shows it.
    void OnEmote(uint8 emoteId) override { QVEmoteNetplay::OnReceivedFromPeer(emoteId); }

    QVSimulator* mpSim = nullptr;
};

AppNetplayHost g_host;

}  // namespace

void QVAppAttachNetplay(QVSimulator* sim) {
    // Stored before the host is registered, so the glue cannot reach a newly attached host without
    // its simulator.
    g_host.mpSim = sim;
    QVNetplayGlue::SetHost(sim ? &g_host : nullptr);
    // Gaming Mode's screen and game-loaded flag, kept around a session's settings profile.
    QVNetplayProfile::GamingModeHook hook;
    // For null the hook keeps its default members, and setting it replaces the earlier functions.
    if (sim) {
        hook.get = [](uint32& screen, bool& gameLoaded) {
            screen = (uint32)g_mobileState.screen;
            gameLoaded = g_mobileState.gameLoaded;
        };
        hook.set = [](uint32 screen, bool gameLoaded) {
            g_mobileState.screen = screen;
            g_mobileState.gameLoaded = gameLoaded;
        };
    }
    QVNetplayProfile::SetGamingModeHook(hook);
}
