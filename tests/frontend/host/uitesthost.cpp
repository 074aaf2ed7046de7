// A window of the desktop UI without the emulator around it: SDL2 with an OpenGL 3.3 context
// (or the SDL renderer), the UI shell, a recording machine and the main-loop pieces the UI needs
// (quit handling, deferred actions, the progress pump). The real-window tests drive it with
// wmctrl and xdotool; --bench measures idle frames.
//
//   qvuitesthost [--dirty] [--hud] [--program-error] [--progress] [--sdl-renderer] [--bench N]
//                [--crash-report] [--debug-log] [--open-dialog DIR] [--path DIRS] [--menus]
//                [--copy-frame] [--sysconfig N] [--picture-window N] [--screen-tool NAME]
//                [--device-config TAG] [--gaming] [--gaming-style N] [--gaming-5200]
//                [--gaming-script FILE] [--gaming-dialog info|confirm] [--theme light|dark]
//                [--gaming-browser DIR [--gaming-mount N]] [--gaming-folder DIR] [--gaming-drives]
//                [--gaming-library DIR [--gaming-pad FILE]] [--gaming-settings N] [--netplay-widgets]
//                [--netplay-session hud|gaming|picker|prefs|prefs-gaming|browser|hosted|host-setup|
//                                   host-setup-empty|library|library-variants|library-gaming|addgame|
//                                   addgame-gaming|sheet-NAME|desk-NAME [--netplay-games DIR]]
//
// --open-dialog opens a file dialog in DIR at the tenth frame and prints what it returns
// ("dialog: PATH", "dialog: cancelled" or "dialog: error", then the thread that called back);
// --path replaces the host's PATH first, so that the desktop's dialog program is found or not.
// --menus adds the menu bar over a machine that was never started, printing each menu item's
// rectangle once ("item: LABEL x0 y0 x1 y1"); --copy-frame copies the twentieth frame to the
// clipboard.
// --sysconfig N opens Configure System on page N over a fixed machine; F12 turns the page.
// --picture-window N opens, over a machine that was never started, Record Video (0), Audio
// Options (1), Display Settings (2), Adjust Colors (3) or Palette Solver (4), printing each of
// its widgets' rectangles once as the menus do.
// --screen-tool NAME opens a display tool window (screenfx, calibrate or setup) over a back end
// with screen effects, printing the rectangles of its widgets ("item: ...", again when one moves)
// and, for screenfx,
// each change of the scanlines ("screenfx: scanlines N"); Calibrate's blink is held.
// --device-config TAG gives that machine a few devices and the device TAG (added when it is not
// among them) and opens its configuration window; the widgets of the Devices page and of the
// window print their rectangles once as the menus do, and "device config: closed" shows when
// the window closes.
// --gaming shows Gaming Mode's game screen over a loaded game with the on-screen controls
// (--gaming-style: 0 analog, 1 D-pad 8, 2 D-pad 4; --gaming-5200: the machine is a 5200) and a
// virtual game controller; it prints what the controls press and release ("touch: down 2800",
// "touch: console 1 1", "touch: warp 1"), what the machine is asked ("machine: pause"), each
// change of the screen ("screen 1") and of the dialogs ("info: open", "confirm: closed",
// "confirm: action"). --gaming-script runs lines "FRAME finger down|motion|up ID X Y" (window
// pixels), "FRAME pad back|start|b 0|1" and "FRAME end" (exit 0) at the given frame;
// --gaming-dialog opens the information modal or the confirmation dialog at frame 5; --theme
// picks the colours. --gaming-browser DIR shows the file browser on DIR instead of the game
// (--gaming-mount N: mounting into drive N, 0-14). --gaming-screen N shows Gaming Mode's screen N
// (5: About) instead of the game. --gaming-library DIR shows the game browser
// over a library of the one folder DIR, scanned at start (no game loaded), with the rectangles
// printed again whenever they move, and prints each change of its state ("browser: games 18
// letter -1 view 1 sheet 0 variants 0") and its games ("game 5: Bridge Run (3)", the file
// count); --gaming-pad FILE makes the virtual pad follow the words in FILE ("a", "b", "up",
// "down", "left", "right"; read every frame, anything else lets go).
// --gaming-folder DIR makes DIR the file
// browser's folder; --gaming-drives gives the machine a modified disk in D1:, an image without a
// file in D3: and a disk in D4: (D2: empty).
// --gaming-settings N shows the settings screen
// on page N (0 the category list) over a machine with an XL kernel and a BASIC image registered,
// printing the rectangles of its widgets again whenever they move (the pages scroll).
//
// --netplay-widgets draws the online play widget kit in a sheet: the lobby banner reachable and
// unreachable (with Retry), three session tiles (one private with missing firmware, one
// selected), the four status badges and a pulsing one, a peer chip and a host-side spec line.
//
// --netplay-session draws the in-session display over a scripted session that is lockstepping
// (its clock stopped): hud - the desktop status window waiting on a silent peer, the peer's
// phase banner, the quality glyph and two emotes mid-slide; gaming - the same in Gaming Mode;
// picker - the emote picker open ("emote: sent N" for each emote sent); prefs and prefs-gaming
// - the online play preferences, desktop window or Gaming Mode sheet; browser - the desktop
// session browser over five listed sessions (one private, one in play, one lacking its BASIC
// firmware, selected; the lobby checked 12 s ago); hosted - My Hosted Games with four games
// (open on a port, off, failed with its error, playing a private one); host-setup - the desktop
// Host a Game window with "/games/Rally Racer.atr" the most recent image, private with the
// last entry code "frog", host-setup-empty - the same without a recent image; library,
// library-variants and library-gaming - the library picker over the games of the folder of
// --netplay-games (scanned before the first frame): the desktop table, the same with the
// variant chooser of "Rally Racer" open, and Gaming Mode's grid. Each pick prints "pick: TITLE
// (entry E, variant V)", each change of the screen "netplay screen N", a hosted game "hosted:
// TITLE"; addgame - the Add Game to Host window over a machine that was never started, with a
// file picked, the game private and a firmware that is not installed; addgame-gaming - the
// machine section of a 5200 in a Gaming Mode sheet, printing its cards' and rows' rectangles
// ("item: ...", again when one moves).
// sheet-NAME - a Gaming Mode online play sheet over fixed lobby answers: hub, browser,
// browser-empty, nickname, deeplink, joinprompt, joinconfirm (firmware missing, relay only),
// joining or error; sheet-hosted, sheet-addgame, sheet-hostsetup and sheet-joinrequests - Gaming
// Mode's hosting sheets over scripted hosted games (three, two on: Open, pulsing Connecting,
// Failed with its error), a library pick with a variant, a private host form with a recently
// used image, and two join requests for one game.
// desk-NAME - the desktop window of the same set-up: nickname, error, joinprompt, joinconfirm,
// joining or joinrequests; desk-joinfailed is desk-joining after the attempt ended (a relay
// join refused by the engine for want of a lobby endpoint).
//
// Exit status: 0 after a confirmed exit, 3 when the long operation was cancelled, 4 when it
// ran to its end, 2 on a start-up failure.
#include "../ui/sysconfig/sysconfigfakehost.h"
#include "../ui/uitestsupport.h"
#include "../ui/uiscreentoolbackend.h"

#include <frontend/display/displaybackend.h>
#include <frontend/shell/crashreport.h>
#include <frontend/shell/debuglog.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/menus/uimenus.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <frontend/ui/uihud.h>
#include <frontend/ui/uicalibrate.h>
#include <frontend/ui/uiscreenfx.h>
#include <chips/video/gtia.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/imgui/testenginehooks.h>
#include <imgui_internal.h>
#include <frontend/ui/netplay/desktopbrowser.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/librarypicker.h>
#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/gamingjoin.h>
#include <frontend/ui/netplay/machineconfigsection.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/sessionhud.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <netplay/netplayglue.h>
#include <netplay/lobbyclient.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uipalettesolver.h>
#include <frontend/ui/uirecord.h>
#include <machine/options.h>
#include <frontend/ui/uiprogress.h>
#include <frontend/ui/uiservices.h>
#include <frontend/ui/uiwidgets.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchcontrols.h>
#include <frontend/ui/gaming/touchtoasts.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/progress.h>
#include <core/propertyset.h>
#include <devices/storage/storagedevices.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class HostBackend final : public IDisplayBackend {
public:
    HostBackend(SDL_Window* window, SDL_GLContext gl, SDL_Renderer* renderer)
        : mpWindow(window), mGL(gl), mpRenderer(renderer) {}
    int GetType() const override { return mGL ? kDisplayBackendOpenGL : kDisplayBackendSDLRenderer; }
    void Present() override {
        if (mGL) {
            SDL_GL_SwapWindow(mpWindow);
        } else {
            SDL_RenderPresent(mpRenderer);
        }
    }
    // The picture the emulator would draw: a plain dark background.
    void Clear() {
        if (mGL) {
            int w, h;
            SDL_GL_GetDrawableSize(mpWindow, &w, &h);
            glViewport(0, 0, w, h);
            glClearColor(0.1f, 0.1f, 0.3f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            SDL_SetRenderDrawColor(mpRenderer, 26, 26, 77, 255);
            SDL_RenderClear(mpRenderer);
        }
    }
    SDL_Renderer* GetSDLRenderer() override { return mpRenderer; }
    SDL_Window* GetWindow() override { return mpWindow; }

    // The host shows no emulated picture: the drawing operations have nothing to do.
    void UploadFrame(const void*, int, int, int) override {}
    void BeginFrame() override {}
    void RenderFrame(float, float, float, float, int, int) override {}
    // The window's framebuffer, top row first, as RGBA bytes (as the program's GL back end).
    bool ReadPixels(void* dst, int pitch, int x, int y, int w, int h) override {
        if (!mGL)
            return false;
        int ww, wh;
        SDL_GL_GetDrawableSize(mpWindow, &ww, &wh);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8> rows((size_t)w * (size_t)h * 4);
        glReadPixels(x, wh - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        for (int r = 0; r < h; ++r)
            memcpy((uint8*)dst + (size_t)r * (size_t)pitch, &rows[(size_t)(h - 1 - r) * (size_t)w * 4], (size_t)w * 4);
        return glGetError() == GL_NO_ERROR;
    }
    void OnResize(int, int) override {}
    bool SupportsScreenFX() const override { return false; }
    void UpdateScreenFX(const KQVideoDisplayScreenFXInfo&) override {}
    void SetFilterMode(int) override {}
    void SetFilterSharpness(float) override {}
    bool SupportsExternalShaders() const override { return false; }
    bool LoadShaderPreset(const char*) override { return false; }
    void ClearShaderPreset() override {}
    std::string GetShaderPresetPath() const override { return {}; }
    bool HasShaderPreset() const override { return false; }
    std::vector<LibrashaderParam> GetShaderParameters() const override { return {}; }
    bool SetShaderParameter(const char*, float) override { return false; }
    bool HasTexture() const override { return false; }
    int GetTextureWidth() const override { return 0; }
    int GetTextureHeight() const override { return 0; }
    uintptr_t GetImGuiTextureID() const override { return 0; }

private:
    SDL_Window* mpWindow;
    SDL_GLContext mGL;
    SDL_Renderer* mpRenderer;
};

HostBackend* g_hostBackend = nullptr;
bool g_hostQuitKept = false;
QVSimulator* g_hostSim = nullptr;  // with --menus

// The online play kit in one sheet, over a lobby state set each frame (so that nothing drawn
// depends on the time but the pulsing badge's dots).
void (*g_hostPreviousAfterWindows)(QVSimulator*, QVUIState&) = nullptr;
void HostNetplayWidgets(QVSimulator* sim, QVUIState& ui) {
    using namespace QVNetplayUI;
    if (g_hostPreviousAfterWindows)
        g_hostPreviousAfterWindows(sim, ui);
    State& st = GetState();
    bool open = true;
    if (!BeginSheet("Online Play##netplay", &open, ImVec2(760, 560), ImVec2(0, 0)))
        return;
    const uint64 now = NetplayNowMs();
    st.lobbyLastOkMs = now;
    st.lobbyLastFailMs = 0;
    LobbyStatusBanner(true);
    st.lobbyLastOkMs = 0;
    st.lobbyLastFailMs = now;
    st.lobbyError = "Lobby server timed out";
    LobbyStatusBanner(true);
    const ImVec2 size = BeginScreenGrid(3, 200, 0.95f);
    QVNetplay::LobbySession a, b;
    a.hardwareMode = "800XL";
    a.videoStandard = "PAL";
    a.memoryMode = "64K";
    a.kernelCRC32 = "DEADBEEF";
    b.hardwareMode = "130XE";
    b.videoStandard = "NTSC";
    b.memoryMode = "128K";
    TileInfo t0, t1, t2;
    t0.title = "Star Raiders";
    t0.subtitle = "Hosted by ann";
    t0.region = "Europe";
    t0.isPrivate = true;
    const SpecLine missing = BuildSpecLineFromSession(a, JoinCompat::MissingOS);
    t0.tokens = missing.tokens;
    t0.missingFirmware = missing.missingFirmware;
    t1.title = "Rock Run";
    t1.subtitle = "";
    t1.selected = true;
    t1.tokens = BuildSpecLineFromSession(b, JoinCompat::Ok).tokens;
    t2.title = "%s%n (lobby text)";
    SessionTile(t0, size);
    SessionTile(t1, size);
    SessionTile(t2, size);
    EndScreenGrid();
    StatusBadge("Off", 0, false);
    ImGui::SameLine();
    StatusBadge("Paused", 1, false);
    ImGui::SameLine();
    StatusBadge("Failed", 2, false);
    ImGui::SameLine();
    StatusBadge("Playing", 3, false);
    ImGui::SameLine();
    StatusBadge("Connecting", 1, true);
    PeerChip("", "joined 12s ago", true);
    MachineConfig c;
    c.basicEnabled = true;
    SpecLine host = BuildSpecLineFromConfig(c);
    host.tokens[3].missing = true;
    SpecLineRenderHostOnly(host);
    EndSheet();
}

// The scripted session of --netplay-session: lockstepping (not for the preferences), the peer
// silent for 1.5 s, relayed, a report of its phase and a heartbeat just in; the clock stands
// still.
constexpr uint64 kHostSessionNow = 1000000;
bool g_hostSessionLockstepping = true;
QVNetplayUI::SessionReadings HostSessionReadings(uint64) {
    QVNetplayUI::SessionReadings r;
    r.lockstepping = g_hostSessionLockstepping;
    r.silenceMs = 1500;
    r.inputDelay = 3;
    r.path = 2;
    r.peerPhase = 11;
    r.peerPhaseAgeMs = 100;
    r.heartbeat.rttMs = 180;
    r.heartbeat.lossPercent = 30;
    r.heartbeat.framesBehind = 2;
    r.heartbeatAgeMs = 100;
    return r;
}
const QVNetplayUI::SessionLink kHostSessionLink = {
    HostSessionReadings,
    [] { return g_hostSessionLockstepping; },
    [](uint8 n) {
        printf("emote: sent %u\n", (unsigned)n);
        fflush(stdout);
        return true;
    },
    [] {
        printf("session: disconnect\n");
        fflush(stdout);
    },
};

bool IsHostingSheetMode(const char* mode) {
    for (const char* m : {"hosted", "addgame", "hostsetup", "joinrequests"})
        if (!strcmp(mode, m))
            return true;
    return false;
}

// The hosting sheets' scripted state, at the stopped clock.
void HostHostingSheetState(const char* mode) {
    using namespace QVNetplayUI;
    State& st = GetState();
    st.showBrowserArt = false;
    st.lobbyLastOkMs = kHostSessionNow - 4000;
    const struct {
        const char* id;
        const char* name;
        bool isPrivate, enabled;
        uint8 status;
        uint64 listedAgoMs;
        const char* error;
    } games[] = {{"h1", "Star Raiders", false, true, 1, 125000, ""},
                 {"h2", "Rock Run", true, true, 2, 0, ""},
                 {"h3", "Bridge Run", false, false, 5, 0, "The lobby refused the registration (HTTP 503)."}};
    for (const auto& g : games) {
        HostedGame h;
        h.id = g.id;
        h.name = g.name;
        h.path = std::string("/games/") + g.name + ".atr";
        h.isPrivate = g.isPrivate;
        h.entryCode = g.isPrivate ? "k3y" : "";
        h.enabled = g.enabled;
        h.status = g.status;
        h.playerCount = g.status == 1 ? 1 : 0;
        h.listedSinceMs = g.listedAgoMs ? kHostSessionNow - g.listedAgoMs : 0;
        h.lastError = g.error;
        if (!strcmp(g.id, "h2"))
            h.config.videoStandard = 1;
        st.hostedGames.push_back(h);
    }
    Navigate(Screen::Hub);
    if (!strcmp(mode, "hosted")) {
        Navigate(Screen::MyHostedGames);
    } else if (!strcmp(mode, "addgame")) {
        st.pickPath = "/library/Blocks (PAL).atr";
        st.pickName = "Blocks";
        st.pickSource = 1;
        st.pickVariantLabel = "PAL";
        st.pickLibraryEntry = 0;
        st.pickLibraryVariant = 1;
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::AddOffer);
    } else if (!strcmp(mode, "hostsetup")) {
        KQRegistryAppKey mru("MRU List", true, false);
        mru.setString("Order", L"C");
        mru.setString("C", L"C:\\games\\blocks.atr");
        st.session.setupVisibility = 1;
        Navigate(Screen::HostSetup);
    } else {
        st.session.pendingJoinRequests.push_back({"h1", "Star Raiders", "ann", kHostSessionNow - 1500});
        st.session.pendingJoinRequests.push_back({"h1", "Star Raiders", "", kHostSessionNow - 19500});
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::JoinRequests);
    }
}

// --netplay-session addgame-gaming: the machine section alone in a sheet.
void HostAddGameSection(QVSimulator* sim, QVUIState& ui) {
    using namespace QVNetplayUI;
    if (g_hostPreviousAfterWindows)
        g_hostPreviousAfterWindows(sim, ui);
    bool open = true;
    if (!BeginSheet("Add Game##netplay", &open, ImVec2(760, 560), ImVec2(0, 0)))
        return;
    RenderMachineConfigSection(GetAddOfferForm().config);
    EndSheet();
}

void HostNetplayBrowser() {
    using namespace QVNetplayUI;
    g_hostSessionLockstepping = false;
    State& st = GetState();
    st.nickname = "Ann";
    st.lobbyLastOkMs = kHostSessionNow - 12000;
    st.browserStatus = "5 sessions";
    st.stats = {5, 4, 1, 4};
    st.statsUpdatedMs = kHostSessionNow - 12000;
    const struct {
        const char* title;
        const char* host;
        const char* region;
        bool code;
        const char* state;
        const char* basic;
        const char* hardware;
    } sessions[] = {
        {"Bridge Run", "Ann", "eu", false, "waiting", "", "800XL"},
        {"Cave Quest", "bob", "us-east", true, "waiting", "", "130XE"},
        {"Star Raiders", "", "global", false, "playing", "", "800XL"},
        {"Basic Blaster", "cleo", "eu", false, "waiting", "DEADBEEF", "800XL"},
        {"Pole Position", "dan", "asia", false, "waiting", "", "5200"},
    };
    for (const auto& d : sessions) {
        QVNetplay::LobbySession s;
        s.sessionId = d.title;
        s.cartName = d.title;
        s.hostHandle = d.host;
        s.region = d.region;
        s.requiresCode = d.code;
        s.state = d.state;
        s.basicCRC32 = d.basic;
        s.hardwareMode = d.hardware;
        s.videoStandard = "NTSC";
        s.memoryMode = "64K";
        st.sessions.push_back(s);
    }
    SetBrowserSelectedRow(3);
    Navigate(Screen::Browser);
    st.refreshRequested = false;
}

void HostNetplayHostedGames() {
    using namespace QVNetplayUI;
    g_hostSessionLockstepping = false;
    State& st = GetState();
    st.nickname = "Ann";
    st.lobbyLastOkMs = kHostSessionNow - 4000;
    const struct {
        const char* name;
        bool enabled;
        bool isPrivate;
        uint8 status;
        uint16 port;
        const char* error;
        bool basic;
    } games[] = {
        {"Bridge Run", true, false, 1, 26001, "", false},
        {"Cave Quest", false, false, 0, 0, "", true},
        {"Star Raiders", true, false, 5, 0, "Lobby \"test\" listing failed: unreachable", false},
        {"Basic Blaster", true, true, 3, 26003, "", true},
    };
    int n = 0;
    for (const auto& d : games) {
        HostedGame g;
        g.id = "game" + std::to_string(n++);
        g.name = d.name;
        g.enabled = d.enabled;
        g.isPrivate = d.isPrivate;
        g.status = d.status;
        g.boundPort = d.port;
        g.lastError = d.error;
        g.config.basicEnabled = d.basic;
        st.hostedGames.push_back(g);
    }
    Navigate(Screen::MyHostedGames);
    st.refreshRequested = false;
}

void HostNetplaySession(const char* mode) {
    using namespace QVNetplayUI;
    SetSessionLinkForTests(&kHostSessionLink);
    SetNetplayClockForTests([] { return kHostSessionNow; });
    QVTouchSetToastClock([] { return kHostSessionNow; });  // the live toast stays
    QVEmotes::Initialize();
    if (!strcmp(mode, "hud") || !strcmp(mode, "gaming")) {
        // Mid-slide: 200 ms in.
        QVEmoteOverlay::Show(0, kHostSessionNow - 200);
        QVEmoteOverlay::ShowOutbound(13, kHostSessionNow - 200);
    } else if (!strcmp(mode, "picker")) {
        printf("picker: %s\n", QVEmotePicker::Open() ? "open" : "refused");
    } else if (!strcmp(mode, "prefs") || !strcmp(mode, "prefs-gaming")) {
        g_hostSessionLockstepping = false;
        GetState().nickname = "Ann";
        OpenPrefsFromMenu();
    } else if (!strcmp(mode, "addgame") || !strcmp(mode, "addgame-gaming")) {
        g_hostSessionLockstepping = false;
        GetState().nickname = "Ann";
        AddOfferForm& form = GetAddOfferForm();
        form.seeded = true;
        form.config.hardwareMode = 5;  // 130XE
        form.config.memoryMode = 3;    // 128K
        form.config.videoStandard = 1;  // PAL
        form.config.basicEnabled = true;
        form.config.kernelCRC = 0xDEADBEEF;
        if (!strcmp(mode, "addgame")) {
            StoreFilePick("/games/River Raid.xex");
            form.isPrivate = true;
            snprintf(form.entryCode, sizeof form.entryCode, "%s", "sesame");
            Navigate(Screen::MyHostedGames);
            Navigate(Screen::AddOffer);
        } else {
            form.config.hardwareMode = 2;  // the 5200: video and BASIC greyed
            QVUISetRecordItemRecorder(QVUIPrintItemRectWhenMoved);
            g_hostPreviousAfterWindows = QVUIGetFrameHooks().mpAfterWindows;
            QVUIGetFrameHooks().mpAfterWindows = HostAddGameSection;
        }
    } else if (!strcmp(mode, "browser")) {
        HostNetplayBrowser();
    } else if (!strcmp(mode, "hosted")) {
        HostNetplayHostedGames();
    } else if (!strncmp(mode, "sheet-", 6) || !strncmp(mode, "desk-", 5)) {
        g_hostSessionLockstepping = false;
    }
}

// The Gaming Mode sheets of --netplay-session sheet-NAME, over the session list of a lobby
// that answered 2 s before the clock stopped.
QVNetplay::LobbySession HostLobbySession(const char* id, const char* title, const char* host, const char* region) {
    QVNetplay::LobbySession s;
    s.sessionId = id;
    s.cartName = title;
    s.hostHandle = host;
    s.region = region;
    s.state = "waiting";
    s.hardwareMode = "800XL";
    s.videoStandard = "NTSC";
    s.memoryMode = "64K";
    return s;
}

void HostNetplaySheet(const char* sheet) {
    using namespace QVNetplayUI;
    if (IsHostingSheetMode(sheet)) {
        HostHostingSheetState(sheet);
        return;
    }
    State& st = GetState();
    st.nickname = "Ann";
    st.lobbyLastOkMs = kHostSessionNow - 2000;
    st.lobbyRttMs = 64;
    st.lobbyRttSamples = 3;
    st.browserStatus = "4 sessions";
    st.lastListMs = kHostSessionNow - 2000;
    st.refreshRequested = false;
    if (strcmp(sheet, "browser-empty") != 0) {
        st.sessions.push_back(HostLobbySession("a1", "Star Raiders", "bob", "Europe"));
        st.sessions.push_back(HostLobbySession("a2", "Rock Run", "cy", "global"));
        st.sessions.back().requiresCode = true;
        st.sessions.push_back(HostLobbySession("a3", "%s%n (a lobby's text)", "dee", ""));
        st.sessions.back().kernelCRC32 = "DEADBEEF";
        st.sessions.push_back(HostLobbySession("a4", "Blaster", "eve", "North America"));
        st.sessions.back().state = "playing";
    } else {
        st.browserStatus = "0 sessions";
    }
    HostedGame game;
    game.id = "g1";
    game.name = "Zone Ranger";
    st.hostedGames.push_back(game);
    ImGui::GetIO().ConfigInputTextCursorBlink = false;
    if (!strcmp(sheet, "hub")) {
        Navigate(Screen::Hub);
    } else if (!strcmp(sheet, "browser") || !strcmp(sheet, "browser-empty")) {
        st.browserLastTappedTile = 1;
        Navigate(Screen::Hub);
        Navigate(Screen::Browser);
    } else if (!strcmp(sheet, "nickname")) {
        strcpy(NicknameSheetBuffer(), "Ann");
        Navigate(Screen::Nickname);
    } else if (!strcmp(sheet, "deeplink")) {
        KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", false);
        SetPendingDeepLinkSessionId("a1");
        DriveDeepLinkJoin();
    } else if (!strcmp(sheet, "joinprompt") || !strcmp(sheet, "joinconfirm") || !strcmp(sheet, "joining")) {
        st.session.selectedSession = st.sessions[!strcmp(sheet, "joinconfirm") ? 2 : 1];
        st.session.selectedSession.wssRelayOnly = !strcmp(sheet, "joinconfirm");
        strcpy(JoinCodeBuffer(), "tiger");
        st.session.joinStartMs = kHostSessionNow - 7000;
        Navigate(Screen::Hub);
        Navigate(Screen::Browser);
        Navigate(!strcmp(sheet, "joinprompt")    ? Screen::JoinPrompt
                 : !strcmp(sheet, "joinconfirm") ? Screen::JoinConfirm
                                                 : Screen::Joining);
    } else if (!strcmp(sheet, "error")) {
        st.session.errorText = "The lobby answered \"%s\" (HTTP 503): try again later.";
        Navigate(Screen::Error);
    }
}

// The desktop windows of --netplay-session desk-NAME, over the set-up of the sheet of that name.
void HostNetplayDesk(const char* name) {
    if (strcmp(name, "joinfailed") != 0) {
        HostNetplaySheet(name);
        return;
    }
    HostNetplaySheet("joining");
    if (QVNetplayGlue::StartJoinRelay("", "", "Ann", 0, 0, true, nullptr))
        printf("join: started\n");
}

// The online play screens of --netplay-session's window modes: what they changed, printed
// after each frame.
void HostNetplayScreens(QVSimulator* sim, QVUIState& ui) {
    using namespace QVNetplayUI;
    if (g_hostPreviousAfterWindows)
        g_hostPreviousAfterWindows(sim, ui);
    ImGui::GetCurrentContext()->TestEngineHookItems = true;
    State& st = GetState();
    static Screen screen = st.screen;
    static std::string pick = st.pickPath;
    static size_t hosted = st.hostedGames.size();
    if (st.screen != screen) {
        screen = st.screen;
        printf("netplay screen %d\n", (int)screen);
    }
    if (st.pickPath != pick) {
        pick = st.pickPath;
        printf("pick: %s (entry %d, variant %d)\n", st.pickName.c_str(), (int)st.pickLibraryEntry,
               (int)st.pickLibraryVariant);
    }
    for (; hosted < st.hostedGames.size(); ++hosted)
        printf("hosted: %s\n", st.hostedGames[hosted].name.c_str());
}

// Every item's rectangle printed as the menus' are ("item: LABEL x0 y0 x1 y1", again when it
// moves), through ImGui's test-engine hooks.
std::map<ImGuiID, ImRect> g_hostItemRects;
const QVImGuiTestEngineHooks kHostItemHooks = {
    [](ImGuiContext*, const ImRect& bb, ImGuiID id) { g_hostItemRects[id] = bb; },
    [](ImGuiContext*, ImGuiID id, const char* label, int) {
        auto it = g_hostItemRects.find(id);
        if (label && it != g_hostItemRects.end())
            QVUIPrintItemRectWhenMoved(label, it->second.Min.x, it->second.Min.y, it->second.Max.x, it->second.Max.y);
    },
    nullptr,
    nullptr,
};

bool HostNetplayScreenMode(const char* mode) {
    for (const char* m : {"host-setup", "host-setup-empty", "library", "library-variants", "library-gaming"})
        if (!strcmp(mode, m))
            return true;
    return false;
}

// The library of the folder, scanned to its end (at most 30 s). The folder's parent becomes the
// working folder and the source is the folder's name, so that the paths shown are the same for
// a folder of the same name anywhere.
void HostNetplayLibrary(const char* folder) {
    GameBrowser_Init();
    QVGameLibrary* library = GetGameLibrary();
    if (!library || !folder)
        return;
    library->CancelScan();
    if (library->HasScanResults())
        library->ConsumeScanResults();
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        if (chdir(slash ? name.substr(0, slash).c_str() : "/") != 0)
            return;
        name = name.substr(slash + 1);
    }
    GameSource source;
    source.path = KQTextU8ToW(name.c_str(), -1);
    library->SetSources({source});
    library->StartScan();
    for (int i = 0; i < 3000 && !library->HasScanResults(); ++i)
        SDL_Delay(10);
    library->ConsumeScanResults();
}

void HostOpenNetplayScreens(const char* mode, const char* games) {
    using namespace QVNetplayUI;
    State& st = GetState();
    st.nickname = "Ann";
    if (!strncmp(mode, "host-setup", 10)) {
        if (!strcmp(mode, "host-setup")) {
            KQRegistryAppKey key("MRU List", true, false);
            key.setString("Order", L"A");
            key.setString("A", L"/games/Rally Racer.atr");
        }
        st.lastEntryCode = "frog";
        st.session.setupVisibility = !strcmp(mode, "host-setup") ? 1 : 0;
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::HostSetup);
    } else {
        HostNetplayLibrary(games);
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::LibraryPicker);
        if (!strcmp(mode, "library-variants")) {
            const QVGameLibrary* library = GetGameLibrary();
            for (size_t i = 0; library && i < library->GetGames().size(); ++i)
                if (library->GetGames()[i].variants.size() > 1)
                    GetLibraryPickerState().variantEntry = (int)i;
        }
    }
    g_hostPreviousAfterWindows = QVUIGetFrameHooks().mpAfterWindows;
    QVUIGetFrameHooks().mpAfterWindows = HostNetplayScreens;
    QVImGuiSetTestEngineHooks(&kHostItemHooks);
}

void HostDrawFrame() {
    g_hostBackend->Clear();
    QVUIRenderFrame(g_hostSim, g_hostBackend, g_QVUIState);
    g_hostBackend->Present();
}

// A virtual X server has no display refresh to wait for, so the loop would draw as fast as the
// CPU allows and take a core from the test that drives it: frames are held to about 60 a second.
void HostDrawPacedFrame() {
    static Uint64 last = 0;
    HostDrawFrame();
    const Uint64 period = SDL_GetPerformanceFrequency() / 60;
    const Uint64 elapsed = SDL_GetPerformanceCounter() - last;
    if (last && elapsed < period)
        SDL_Delay((Uint32)((period - elapsed) * 1000 / SDL_GetPerformanceFrequency()));
    last = SDL_GetPerformanceCounter();
}

std::vector<std::string> g_hostItemsSeen;
void HostRecordMenuItem(const char* label, float x0, float y0, float x1, float y1) {
    if (std::find(g_hostItemsSeen.begin(), g_hostItemsSeen.end(), label) != g_hostItemsSeen.end())
        return;
    g_hostItemsSeen.push_back(label);
    printf("item: %s %d %d %d %d\n", label, (int)x0, (int)y0, (int)x1, (int)y1);
}

// The progress pump of the main loop: events to the UI and one frame; the machine is not
// advanced, deferred actions wait, and a quit stays for the loop.
void HostProgressPump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        QVUIProcessEvent(&e);
        if (e.type == SDL_QUIT)
            g_hostQuitKept = true;
    }
    HostDrawPacedFrame();
}

int HostRunLongOperation() {
    try {
        QVBeginProgress(600, L"Step %u of %u", L"Scanning the test host's media");
        for (uint32 i = 1; i <= 600; ++i) {
            SDL_Delay(50);
            QVUpdateProgress(i);
        }
        QVEndProgress();
    } catch (const KQUserCancelException&) {
        QVEndProgress();
        printf("operation cancelled\n");
        return 3;
    }
    printf("operation complete\n");
    return 4;
}

SDL_threadID g_hostMainThread;

void HostDialogDone(void*, const char* const* list, int filter) {
    if (!list)
        printf("dialog: error\n");
    else if (!*list)
        printf("dialog: cancelled\n");
    for (; list && *list; ++list)
        printf("dialog: %s\n", *list);
    printf("dialog filter: %d\ndialog thread: %s\n", filter, SDL_ThreadID() == g_hostMainThread ? "main" : "worker");
}

void HostOpenDialog(const char* folder) {
    static const QVUIDialogFileFilter filters[] = {{"Disk images", "atr;xfd"}, {"All files", "*"}};
    QVUIShowOpenFileDialog(0x6C6F6164, HostDialogDone, nullptr, nullptr, filters, 2, false, folder);
    printf("dialog opened\n");
}

void HostSetHUD() {
    IQVDeviceIndicatorManager* ind = g_pRendererImGui;
    ind->SetDiskLEDState(0, 1);
    ind->SetDiskMotorActivity(1, true);
    ind->SetDiskLEDState(2, -1);
    ind->SetDiskLEDState(3, 1);
    ind->SetDiskErrorState(3, true);
    ind->SetHActivity(true);
    ind->SetCartridgeActivity(0xFF00FF, -1);
    ind->SetCassetteIndicatorVisible(true);
    ind->SetCassettePosition(75.9f, 3600.0f, false, true);
    ind->SetStatusMessage(L"Status message");
    ind->ReportError(ind->AllocateErrorSourceId(), L"Error message");
    g_pRendererImGui->SetWatchedValue(0, 0x1234, IQVUIRenderer::kWatchFormat_Hex16);
    g_pRendererImGui->SetFpsIndicator(59.9f);
    g_pRendererImGui->SetPaused(true);
}

// The display tool windows' widgets, printed again whenever a rectangle moves (a tab bar lays
// its tabs out only from its second frame on).
void HostRecordScreenToolItem(const char* label, float x0, float y0, float x1, float y1) {
    QVUIPrintItemRectWhenMoved(label, x0, y0, x1, y1);
}

}  // namespace

// The Configure System window over a fixed machine; F12 shows the next page. Every change the
// window makes is printed as "sysconfig: ...".
QVTestSysConfigHost* g_hostSysConfig = nullptr;

void HostSetSysConfig(int category) {
    static QVTestSysConfigHost host;
    host.mHardware = kQVHardwareMode_130XE;
    host.mMemory = kQVMemoryMode_128K;
    host.mFirmware = {QVTestSysConfigFirmware(0x10001, L"XL OS rev. 2", kQVFirmwareType_KernelXL),
                      QVTestSysConfigFirmware(0x10002, L"BASIC rev. C", kQVFirmwareType_Basic)};
    host.mActualKernel = 0x10001;
    host.mDevices = {"Host device (H:)"};
    host.mMedia = {{false, "/games/demo.atr", 0x12345678u}};
    host.mFlags[(int)QVSysConfigFlag::IllegalInsns] = true;
    host.mFlags[(int)QVSysConfigFlag::DualPokeys] = true;
    host.mModes = {{1920, 1080, 60.0f}, {1280, 720, 60.0f}};
    g_hostSysConfig = &host;
    QVUISetWindowRenderer(1, [](QVSimulator*, QVUIState& state) { QVUIRenderSystemConfig(*g_hostSysConfig, state); });
    g_QVUIState.showSystemConfig = true;
    g_QVUIState.systemConfigCategory = category;
}

void HostOpenPictureWindow(int which) {
    static bool solverOpen = true;
    switch (which) {
        case 0: QVUIShowVideoRecordingDialog(); break;
        case 1: g_QVUIState.showAudioOptions = true; break;
        case 2: g_QVUIState.showDisplaySettings = true; break;
        case 3: g_QVUIState.showAdjustColors = true; break;
        default:
            QVUISetWindowRenderer(5, [](QVSimulator* sim, QVUIState&) {
                if (sim && solverOpen)
                    QVUIRenderPaletteSolver(*sim, solverOpen);
            });
            g_QVUIState.showAdjustColors = true;
            break;
    }
}

// Makes path an empty (zeroed) file of the size in one step: a new file of this process's own,
// renamed over the path.
void HostReplaceDiskImage(const char* path, off_t size) {
    std::string own = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(own.data());
    if (fd < 0)
        return;
    const bool made = ftruncate(fd, size) == 0;
    close(fd);
    if (!made || rename(own.c_str(), path) != 0)
        unlink(own.c_str());
}

// A device manager with a small tree: an IDE adapter with a hard disk, an 850 and a modem, and
// the configuration window of the device with the tag.
void HostOpenDeviceConfig(const char* tag) {
    static QVDeviceManager manager;
    QVBindStorageDeviceFactories();
    QVRegisterDevices(manager);
    IQVDevice* adapter = manager.AddDevice("xelcf", QVPropertySet(), false);
    auto* parent = static_cast<IQVDeviceParent*>(adapter->AsInterface(IQVDeviceParent::kTypeID));
    // An empty 8 MB image behind the disk. Its path shows on the reviewed screenshot, so it is
    // the same for every host; hosts of other test shards run at the same time, so each one
    // builds an image of its own and renames it over that path: a host opening the path sees a
    // whole image, never one that another host is rewriting.
    HostReplaceDiskImage("/tmp/qvuitesthost-disk.img", 8 * 1024 * 1024);
    QVPropertySet disk;
    disk.SetString("path", L"/tmp/qvuitesthost-disk.img");
    disk.SetUint32("sectors", 16384);
    disk.SetBool("write_enabled", false);
    if (IQVDevice* hd = manager.AddDevice("hdrawimage", disk, true))
        parent->GetDeviceBusById(0)->AddChildDevice(hd);
    manager.AddDevice("850", QVPropertySet(), false);
    manager.AddDevice("modem", QVPropertySet(), false);
    g_hostSysConfig->mpDeviceManager = &manager;
    IQVDevice* device = manager.GetDeviceByTag(tag, 0, false, false);
    if (!device)
        device = manager.AddDevice(tag, QVPropertySet(), false);
    QVUIOpenDeviceConfig(device, &manager);
    QVUISetDeviceItemRecorder(HostRecordMenuItem);
}


// ---- Gaming Mode (--gaming)

class HostTouchSink final : public IQVTouchControlsSink {
public:
    void OnButton(uint32 code, bool down) override { printf("touch: %s %04x\n", down ? "down" : "up", code); }
    void OnConsoleSwitch(uint8 bit, bool down) override { printf("touch: console %d %d\n", bit, down ? 1 : 0); }
    void OnWarp(bool held) override { printf("touch: warp %d\n", held ? 1 : 0); }
    void OnHaptic(int) override {}
};

struct HostGamingStep {
    int mFrame = 0;
    std::string mWhat;  // "finger", "pad" or "end"
    std::string mKind;  // down/motion/up, or the pad's button
    SDL_FingerID mFinger = 0;
    float mX = 0, mY = 0;
    int mValue = 0;
};

struct HostGaming {
    HostTouchSink mSink;
    SDL_Joystick* mpPad = nullptr;
    SDL_GameController* mpController = nullptr;
    std::vector<HostGamingStep> mSteps;
    size_t mNext = 0;
    const char* mpDialog = nullptr;
    uint32 mLastScreen = 0;
    bool mbInfo = false, mbConfirm = false;
    const char* mpPadFile = nullptr;
    bool mbLibrary = false;
    std::string mLastBrowser;
    size_t mListedGames = 0;
};

HostGaming* g_hostGaming = nullptr;

bool HostGamingLoadScript(HostGaming& g, const char* path) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        HostGamingStep step;
        if (!(words >> step.mFrame >> step.mWhat))
            continue;
        if (step.mWhat == "finger") {
            long long id = 0;
            words >> step.mKind >> id >> step.mX >> step.mY;
            step.mFinger = (SDL_FingerID)id;
        } else if (step.mWhat == "pad") {
            words >> step.mKind >> step.mValue;
        }
        g.mSteps.push_back(step);
    }
    std::stable_sort(g.mSteps.begin(), g.mSteps.end(),
                     [](const HostGamingStep& a, const HostGamingStep& b) { return a.mFrame < b.mFrame; });
    return true;
}

void HostGamingStart(SDL_Window* window, int style, bool is5200, const char* script, const char* dialog,
                     RecordingUIMachine& machine) {
    static HostGaming gaming;
    g_hostGaming = &gaming;
    if (script && !HostGamingLoadScript(gaming, script))
        fprintf(stderr, "gaming: cannot read %s\n", script);
    gaming.mpDialog = dialog;
    if (is5200)
        machine.mHardware = kQVHardwareMode_5200;
    // A game controller the script presses (SDL's own virtual joystick, as a real pad reports).
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0) {
        SDL_VirtualJoystickDesc desc;
        memset(&desc, 0, sizeof desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            gaming.mpPad = SDL_JoystickOpen(index);
            gaming.mpController = SDL_GameControllerOpen(index);
        }
    }
    fprintf(stderr, "gaming: virtual pad %s\n", gaming.mpController ? "attached" : SDL_GetError());
    // A player who has been here before: no first-run screen.
    KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", true);
    QVUISetMode(kQVUIMode_Gaming);
    QVUIApplyModeStyle(1.0f);
    QVTouchControls_SetSink(&gaming.mSink);
    QVTouchControls_Init(nullptr, nullptr);
    QVMobileUI_Init();
    g_mobileState.gameLoaded = true;
    g_mobileState.showTouchControls = true;
    g_mobileState.config.joystickStyle = style;
    QVUISetRecordItemRecorder(HostRecordMenuItem);
    (void)window;
}

// The steps of this frame: fingers become SDL events, the pad's buttons change its state (SDL
// then posts the controller's events).
void HostGamingRunSteps(int frame, SDL_Window* window, bool& running) {
    HostGaming& g = *g_hostGaming;
    if (frame == 5 && g.mpDialog) {
        if (!strcmp(g.mpDialog, "info"))
            ShowInfoModal("Load Failed", "The saved state could not be read: the file is damaged or was written by "
                                         "another version.");
        else
            ShowConfirmDialog("Reset Machine", "Restart the emulated machine? Unsaved progress is lost.",
                              [] { printf("confirm: action\n"); });
    }
    if (g.mpPadFile && g.mpPad) {
        std::ifstream in(g.mpPadFile);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        static const std::pair<const char*, int> kWords[] = {
            {"a", SDL_CONTROLLER_BUTTON_A},       {"b", SDL_CONTROLLER_BUTTON_B},
            {"up", SDL_CONTROLLER_BUTTON_DPAD_UP}, {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
            {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT}};
        for (const auto& [word, button] : kWords)
            SDL_JoystickSetVirtualButton(g.mpPad, button,
                                         (Uint8)(std::find(words.begin(), words.end(), word) != words.end()));
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    while (g.mNext < g.mSteps.size() && g.mSteps[g.mNext].mFrame <= frame) {
        const HostGamingStep& step = g.mSteps[g.mNext++];
        if (step.mWhat == "end") {
            running = false;
        } else if (step.mWhat == "finger") {
            SDL_Event e{};
            e.type = step.mKind == "down" ? SDL_FINGERDOWN : step.mKind == "up" ? SDL_FINGERUP : SDL_FINGERMOTION;
            e.tfinger.timestamp = SDL_GetTicks();
            e.tfinger.touchId = 1;
            e.tfinger.fingerId = step.mFinger;
            e.tfinger.x = step.mX / (float)w;
            e.tfinger.y = step.mY / (float)h;
            e.tfinger.pressure = 1;
            SDL_PushEvent(&e);
        } else if (step.mWhat == "pad" && g.mpPad) {
            const int button = step.mKind == "back"    ? SDL_CONTROLLER_BUTTON_BACK
                               : step.mKind == "start" ? SDL_CONTROLLER_BUTTON_START
                                                       : SDL_CONTROLLER_BUTTON_B;
            SDL_JoystickSetVirtualButton(g.mpPad, button, (Uint8)step.mValue);
        }
    }
}

// Gaming Mode's event handlers before the UI's, as in the program; true when they took it.
bool HostGamingEvent(const SDL_Event& e) {
    return QVMobileGamepad_HandleEvent(e, g_mobileState) || QVMobileUI_HandleEvent(e, g_QVUIState, g_mobileState, nullptr);
}

void HostGamingReport(RecordingUIMachine& machine) {
    HostGaming& g = *g_hostGaming;
    for (const std::string& line : machine.mLog)
        printf("machine: %s\n", line.c_str());
    machine.mLog.clear();
    if (g_mobileState.screen != g.mLastScreen) {
        g.mLastScreen = g_mobileState.screen;
        printf("screen %u\n", g.mLastScreen);
    }
    if (QVMobileUI_IsInfoModalOpen() != g.mbInfo) {
        g.mbInfo = !g.mbInfo;
        printf("info: %s\n", g.mbInfo ? "open" : "closed");
    }
    if (QVMobileUI_IsConfirmDialogOpen() != g.mbConfirm) {
        g.mbConfirm = !g.mbConfirm;
        printf("confirm: %s\n", g.mbConfirm ? "open" : "closed");
    }
    if (g.mbLibrary && GetGameLibrary()) {
        char line[160];
        snprintf(line, sizeof line, "browser: games %d letter %d view %d sheet %d variants %d",
                 (int)GameBrowser_GetFilteredGames().size(), (int)GameBrowser_GetLetterFilter(),
                 (int)GetGameLibrary()->GetSettings().ViewMode, GameBrowser_IsLetterPickerOpen() ? 1 : 0,
                 GameBrowser_IsVariantPickerOpen() ? 1 : 0);
        if (g.mLastBrowser != line) {
            g.mLastBrowser = line;
            printf("%s\n", line);
        }
        // The games once the scan has brought them ("game 5: Bridge Run (3)", the file count).
        const auto& games = GetGameLibrary()->GetGames();
        if (games.size() != g.mListedGames) {
            g.mListedGames = games.size();
            for (size_t i = 0; i < games.size(); ++i)
                printf("game %zu: %s (%zu)\n", i, KQTextWToU8(games[i].displayName.c_str(), -1).c_str(),
                       games[i].variants.size());
        }
    }
}

// The game browser over a library of the one folder, its scan started now.
void HostGamingLibrary(const char* folder, const char* padFile) {
    HostGaming& g = *g_hostGaming;
    g.mbLibrary = true;
    g.mpPadFile = padFile;
    GameBrowser_Init();
    if (QVGameLibrary* library = GetGameLibrary()) {
        GameSource source;
        source.path = KQTextU8ToW(folder, -1);
        library->SetSources({source});
        library->StartScan();
    }
    g_mobileState.gameLoaded = false;
    g_mobileState.showTouchControls = false;
    g_mobileState.screen = kQVMobileScreen_GameBrowser;
    QVUISetRecordItemRecorder(QVUIPrintItemRectWhenMoved);
}

// The settings screen on a page, Back leading to the game browser.
void HostGamingOpenSettings(int page, RecordingUIMachine& machine) {
    auto add = [&](uint64 id, QVFirmwareType type, const wchar_t* name, const wchar_t* path) {
        QVFirmwareInfo f;
        f.mId = id;
        f.mType = type;
        f.mName = name;
        f.mPath = path;
        f.mbVisible = true;
        machine.mFirmware.push_back(f);
    };
    add(0x10001, kQVFirmwareType_KernelXL, L"Custom XL", L"/roms/custom-xl.rom");
    add(0x10002, kQVFirmwareType_Basic, L"BASIC rev. C", L"/roms/basic-c.rom");
    machine.mDefaultFirmware[kQVFirmwareType_Basic] = 0x10002;
    machine.mAudioLatency = 30;
    QVMobileSettingsReturn& r = QVMobileUI_SettingsReturn();
    r.page = page;
    r.returnScreen = kQVMobileScreen_GameBrowser;
    g_mobileState.screen = kQVMobileScreen_Settings;
    QVUISetRecordItemRecorder(QVUIPrintItemRectWhenMoved);
}

void HostGamingShutdown() {
    if (!g_hostGaming)
        return;
    // The art cache's textures go while the window's context still exists.
    GameBrowser_Shutdown();
    QVTouchControls_Shutdown();
    QVTouchControls_SetSink(nullptr);
    if (g_hostGaming->mpController)
        SDL_GameControllerClose(g_hostGaming->mpController);
    if (g_hostGaming->mpPad)
        SDL_JoystickClose(g_hostGaming->mpPad);
    g_hostGaming = nullptr;
}

int main(int argc, char** argv) {
    bool dirty = false, hud = false, programError = false, progress = false, sdlRenderer = false;
    int benchFrames = 0;
    bool crashReport = false, debugLog = false, menus = false, copyFrame = false;
    const char* dialogFolder = nullptr;
    int sysConfigCategory = -1;
    int pictureWindow = -1;
    const char* screenTool = nullptr;
    const char* deviceConfig = nullptr;
    bool gaming = false, gaming5200 = false;
    int gamingStyle = 0;
    const char* gamingScript = nullptr;
    const char* gamingDialog = nullptr;
    const char* gamingBrowser = nullptr;
    int gamingMount = -1;
    int gamingScreen = -1;
    const char* gamingLibrary = nullptr;
    const char* gamingPad = nullptr;
    int gamingSettings = -1;
    const char* gamingFolder = nullptr;
    bool gamingDrives = false;
    const char* theme = nullptr;
    bool netplayWidgets = false;
    const char* netplaySession = nullptr;
    const char* netplayGames = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--dirty"))
            dirty = true;
        else if (!strcmp(argv[i], "--hud"))
            hud = true;
        else if (!strcmp(argv[i], "--program-error"))
            programError = true;
        else if (!strcmp(argv[i], "--progress"))
            progress = true;
        else if (!strcmp(argv[i], "--sdl-renderer"))
            sdlRenderer = true;
        else if (!strcmp(argv[i], "--bench") && i + 1 < argc)
            benchFrames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--crash-report"))
            crashReport = true;
        else if (!strcmp(argv[i], "--debug-log"))
            debugLog = true;
        else if (!strcmp(argv[i], "--open-dialog") && i + 1 < argc)
            dialogFolder = argv[++i];
        else if (!strcmp(argv[i], "--path") && i + 1 < argc)
            setenv("PATH", argv[++i], 1);
        else if (!strcmp(argv[i], "--menus"))
            menus = true;
        else if (!strcmp(argv[i], "--copy-frame"))
            copyFrame = true;
        else if (!strcmp(argv[i], "--sysconfig") && i + 1 < argc)
            sysConfigCategory = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--picture-window") && i + 1 < argc)
            pictureWindow = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--screen-tool") && i + 1 < argc)
            screenTool = argv[++i];
        else if (!strcmp(argv[i], "--device-config") && i + 1 < argc)
            deviceConfig = argv[++i];
        else if (!strcmp(argv[i], "--gaming"))
            gaming = true;
        else if (!strcmp(argv[i], "--gaming-style") && i + 1 < argc)
            gamingStyle = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--gaming-5200"))
            gaming5200 = true;
        else if (!strcmp(argv[i], "--gaming-script") && i + 1 < argc)
            gamingScript = argv[++i];
        else if (!strcmp(argv[i], "--gaming-dialog") && i + 1 < argc)
            gamingDialog = argv[++i];
        else if (!strcmp(argv[i], "--gaming-browser") && i + 1 < argc)
            gamingBrowser = argv[++i];
        else if (!strcmp(argv[i], "--gaming-mount") && i + 1 < argc)
            gamingMount = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--gaming-screen") && i + 1 < argc)
            gamingScreen = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--gaming-library") && i + 1 < argc)
            gamingLibrary = argv[++i];
        else if (!strcmp(argv[i], "--gaming-pad") && i + 1 < argc)
            gamingPad = argv[++i];
        else if (!strcmp(argv[i], "--gaming-settings") && i + 1 < argc)
            gamingSettings = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--gaming-folder") && i + 1 < argc)
            gamingFolder = argv[++i];
        else if (!strcmp(argv[i], "--gaming-drives"))
            gamingDrives = true;
        else if (!strcmp(argv[i], "--theme") && i + 1 < argc)
            theme = argv[++i];
        else if (!strcmp(argv[i], "--netplay-session") && i + 1 < argc)
            netplaySession = argv[++i];
        else if (!strcmp(argv[i], "--netplay-games") && i + 1 < argc)
            netplayGames = argv[++i];
        else if (!strcmp(argv[i], "--netplay-widgets"))
            netplayWidgets = true;
    }
    g_hostMainThread = SDL_ThreadID();
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The layout file goes to the caller's folder (the tests set one), never to the user's.
    if (!getenv("XDG_CONFIG_HOME"))
        setenv("XDG_CONFIG_HOME", "/tmp/qvuitesthost", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // My Hosted Games is wider than the usual window.
    const int hostWidth = netplaySession && !strcmp(netplaySession, "hosted") ? 900 : 800;
    SDL_Window* window = SDL_CreateWindow("Quelvan UI Test Host", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          hostWidth, 600, (sdlRenderer ? 0 : SDL_WINDOW_OPENGL) | SDL_WINDOW_SHOWN);
    if (!window) {
        fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 2;
    }
    SDL_GLContext gl = sdlRenderer ? nullptr : SDL_GL_CreateContext(window);
    SDL_Renderer* renderer = gl ? nullptr : SDL_CreateRenderer(window, -1, 0);
    if (gl)
        SDL_GL_SetSwapInterval(benchFrames ? 0 : 1);
    HostBackend backend(window, gl, renderer);
    g_hostBackend = &backend;

    ScopedUIMachine machine;
    if (dirty) {
        machine->mDirty = {0x100, 0x102, 0x201};
    }
    QVUIInstallServiceFactory();
    IQVUIRenderer* status = nullptr;
    QVCreateUIRenderer(&status);
    if (!QVUIInit(window, &backend))
        return 2;
    QVUIInitProgressSDL2();
    QVUISetProgressPump(HostProgressPump);
    QVInitEmuErrorHandlerSDL2(nullptr);
    if (hud)
        HostSetHUD();
    QVUIInstallMenus();
    if (theme) {
        g_QVOptions.mThemeMode = !strcmp(theme, "light") ? 1 : 2;
        QVUIApplyTheme();
    }
    if (gaming)
        HostGamingStart(window, gamingStyle, gaming5200, gamingScript, gamingDialog, *machine);
    if (gaming && gamingFolder)
        JumpToDirectory(gamingFolder);
    if (gaming && gamingDrives) {
        QVUIDiskSlot& modified = machine->mDrives[0];
        modified.mbLoaded = modified.mbDirty = true;
        modified.mPath = L"/games/Work Disk.atr";
        machine->mDrives[2].mbLoaded = true;
        QVUIDiskSlot& disk = machine->mDrives[3];
        disk.mbLoaded = true;
        disk.mPath = L"/games/Blaster - Disk 1.atr";
    }
    if (gaming && gamingBrowser) {
        JumpToDirectory(gamingBrowser);
        if (gamingMount >= 0)
            QVFileBrowser_OpenForMount(g_mobileState, gamingMount);
        else
            QVMobileUI_OpenFileBrowser(g_mobileState);
    }
    if (gaming && gamingScreen >= 0)
        g_mobileState.screen = (uint32)gamingScreen;
    if (gaming && gamingLibrary)
        HostGamingLibrary(gamingLibrary, gamingPad);
    if (gaming && gamingSettings >= 0)
        HostGamingOpenSettings(gamingSettings, *machine);
    std::unique_ptr<QVSimulator> sim;
    if (menus) {
        sim = std::make_unique<QVSimulator>();
        sim->Init();
        QVSettingsSetSimulator(sim.get());
        g_hostSim = sim.get();
        QVUISetMenuItemRecorder(HostRecordMenuItem);
    }
    if (pictureWindow >= 0) {
        if (!sim) {
            sim = std::make_unique<QVSimulator>();
            sim->Init();
            QVSettingsSetSimulator(sim.get());
            g_hostSim = sim.get();
        }
        QVUISetRecordItemRecorder(HostRecordMenuItem);
        HostOpenPictureWindow(pictureWindow);
    }
    if (netplaySession) {
        if (!strncmp(netplaySession, "addgame", 7) && !sim) {
            // The firmware lists of a machine's own catalogue.
            sim = std::make_unique<QVSimulator>();
            sim->Init();
            QVSettingsSetSimulator(sim.get());
            g_hostSim = sim.get();
        }
        if (!strcmp(netplaySession, "gaming") || !strcmp(netplaySession, "prefs-gaming") ||
            !strcmp(netplaySession, "addgame-gaming") || !strcmp(netplaySession, "library-gaming") ||
            !strncmp(netplaySession, "sheet-", 6)) {
            // Over a game in play, without its on-screen controls: the session's layer alone.
            KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", true);
            QVUISetMode(kQVUIMode_Gaming);
            g_mobileState.gameLoaded = true;
            g_mobileState.showTouchControls = false;
            g_mobileState.showHamburgerMenu = false;
        }
        if (!strcmp(netplaySession, "browser") && !sim) {
            // A firmware manager without firmware: a listed BASIC is missing here.
            sim = std::make_unique<QVSimulator>();
            sim->Init();
            QVSettingsSetSimulator(sim.get());
            g_hostSim = sim.get();
        }
        if (HostNetplayScreenMode(netplaySession))
            HostOpenNetplayScreens(netplaySession, netplayGames);
        else
            HostNetplaySession(netplaySession);
        if (!strncmp(netplaySession, "sheet-", 6))
            HostNetplaySheet(netplaySession + 6);
        else if (!strncmp(netplaySession, "desk-", 5))
            HostNetplayDesk(netplaySession + 5);
    }
    if (netplayWidgets) {
        g_hostPreviousAfterWindows = QVUIGetFrameHooks().mpAfterWindows;
        QVUIGetFrameHooks().mpAfterWindows = HostNetplayWidgets;
    }
    if (crashReport)
        QVCrashReportShowNow("main loop", "The test host's fatal error.");
    if (debugLog) {
        QVDebugLogAppend("DISK", "Drive 1: sector 1 read");
        QVDebugLogAppend(nullptr, "A line without a channel");
        QVDebugLogAppend("NETPLAY", "[T+0.000] Session started");
        g_QVUIState.showDebugLog = true;
    }
    if (sysConfigCategory >= 0) {
        HostSetSysConfig(sysConfigCategory);
        if (deviceConfig)
            HostOpenDeviceConfig(deviceConfig);
    }

    // The display tool windows see a back end with screen effects and no shader runtime.
    std::unique_ptr<ScreenToolBackend> screenToolBackend;
    bool screenToolScanlines = false;
    if (screenTool) {
        if (!sim) {
            sim = std::make_unique<QVSimulator>();
            sim->Init();
            QVSettingsSetSimulator(sim.get());
            g_hostSim = sim.get();
        }
        screenToolBackend = std::make_unique<ScreenToolBackend>();
        screenToolBackend->mbExternal = false;
        QVUISetDisplayBackend(screenToolBackend.get());
        QVUIInstallScreenToolWindows();
        QVUISetScreenToolRecorder(HostRecordScreenToolItem);
        QVUICalibrationFreezeBlink(true);
        screenToolScanlines = sim->GetGTIA().AreScanlinesEnabled();
        g_QVUIState.showScreenEffects = !strcmp(screenTool, "screenfx");
        g_QVUIState.showCalibration = !strcmp(screenTool, "calibrate");
        g_QVUIState.showShaderSetupHelp = !strcmp(screenTool, "setup");
    }

    if (benchFrames > 0) {
        for (int i = 0; i < 10; ++i)
            HostDrawFrame();
        double uiSeconds = 0;
        for (int i = 0; i < benchFrames; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                QVUIProcessEvent(&e);
            g_hostBackend->Clear();
            const auto t0 = std::chrono::steady_clock::now();
            QVUIRenderFrame((QVSimulator*)nullptr, g_hostBackend, g_QVUIState);
            uiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            g_hostBackend->Present();
        }
        printf("idle UI frame: %.3f ms over %d frames\n", uiSeconds * 1000.0 / benchFrames, benchFrames);
    }

    int status_code = 0;
    int frame = 0;
    bool deviceConfigOpen = false;
    bool running = benchFrames == 0;
    printf("ready\n");
    while (running) {
        SDL_Event e;
        bool quit = g_hostQuitKept;
        g_hostQuitKept = false;
        if (gaming)
            HostGamingRunSteps(frame, window, running);
        while (SDL_PollEvent(&e)) {
            if (gaming && HostGamingEvent(e))
                continue;
            QVUIProcessEvent(&e);
            if (e.type == SDL_QUIT)
                quit = true;
            if (g_hostSysConfig && e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F12) {
                ++g_QVUIState.systemConfigCategory;
                printf("category %d\n", g_QVUIState.systemConfigCategory);
            }
        }
        if (quit) {
            if (g_QVUIState.exitConfirmed)
                break;
            g_QVUIState.showExitConfirm = true;
        }
        QVUIPollDeferredActions();
        if (copyFrame && frame == 19)
            QVUIRequestCopyFrame();
        if (++frame == 10) {
            if (dialogFolder)
                HostOpenDialog(dialogFolder);
            if (programError) {
                g_QVOptions.mErrorMode = 0;
                QVDebuggerOpenEvent event;
                QVGetEmuErrorHandler().OnDebuggerOpen(&event);
                printf("program error raised\n");
            }
            if (progress) {
                status_code = HostRunLongOperation();
                running = false;
            }
        }
        if (deviceConfig && deviceConfigOpen && !QVUIIsDeviceConfigOpen())
            printf("device config: closed\n");
        deviceConfigOpen = deviceConfig && QVUIIsDeviceConfigOpen();
        if (g_hostSysConfig) {
            for (const std::string& line : g_hostSysConfig->mLog)
                printf("sysconfig: %s\n", line.c_str());
            g_hostSysConfig->mLog.clear();
        }
        if (screenTool && sim->GetGTIA().AreScanlinesEnabled() != screenToolScanlines) {
            screenToolScanlines = !screenToolScanlines;
            printf("screenfx: scanlines %d\n", screenToolScanlines ? 1 : 0);
        }
        if (programError && !machine->mLog.empty()) {
            for (const std::string& line : machine->mLog)
                printf("machine: %s\n", line.c_str());
            machine->mLog.clear();
        }
        HostDrawPacedFrame();
        if (gaming)
            HostGamingReport(*machine);
    }

    HostGamingShutdown();
    QVShutdownEmuErrorHandlerSDL2();
    QVUIShutdownProgressSDL2();
    QVUIShutdown();
    QVUISetScreenToolRecorder(nullptr);
    QVUISetDeviceItemRecorder(nullptr);
    if (sim) {
        g_hostSim = nullptr;
        QVSettingsSetSimulator(nullptr);
        sim->Shutdown();
    }
    status->Release();
    if (gl)
        SDL_GL_DeleteContext(gl);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status_code;
}
