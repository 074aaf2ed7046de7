#include <frontend/ui/netplay/deeplink.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <frontend/input/adaptiveinput.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace QVNetplayUI {

namespace deeplink {

std::mutex g_linkMutex;
std::string g_pendingId;
std::string g_pendingCode;
int g_phase = 0;
bool g_fetching = false;

std::mutex g_autoMutex;
std::string g_autoTitle;
std::string g_autoPath;
bool g_autoFired = false;
bool g_baselineCaptured = false;
std::string g_baseline;

void EnsureOnScreen(Screen s) {
    if (GetState().screen != s)
        Navigate(s);
}

void RouteToError(const std::string& text) {
    GetState().session.errorText = text;
    Navigate(Screen::Error);
}

std::string MruOrderSnapshot() {
    KQRegistryAppKey key("MRU List", false, false);
    KQStringW order;
    if (!key.isOpen() || !key.getString("Order", order))
        return std::string();
    std::string out;
    for (size_t i = 0; i < order.size(); ++i)
        out += (char)(order[i] & 0x7F);
    return out;
}

std::wstring BasenameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::string ToU8(const std::wstring& w) {
    const KQStringA s = KQTextWToU8(KQStringSpanW(w.data(), w.size()));
    return std::string(s.c_str(), s.size());
}

void CaptureBaseline() {
    if (g_baselineCaptured)
        return;
    g_baseline = MruOrderSnapshot();
    g_baselineCaptured = true;
    g_QVLCNetplay("auto-host: baseline captured (mru-order=\"%s\")\n", g_baseline.c_str());
}

}  // namespace deeplink

void SetPendingDeepLinkSessionId(const char* id) {
    if (!id || !*id)
        return;
    {
        std::lock_guard<std::mutex> lock(deeplink::g_linkMutex);
        deeplink::g_pendingId = id;
    }
    g_QVLCNetplay("deeplink: set pending session=%.8s...\n", id);
}

void SetPendingDeepLinkCode(const char* code) {
    const std::string text = code ? code : "";
    {
        std::lock_guard<std::mutex> lock(deeplink::g_linkMutex);
        deeplink::g_pendingCode = text;
    }
    g_QVLCNetplay("deeplink: set pending entry-code (%zu chars)\n", text.size());
}

void ClearPendingDeepLink() {
    std::lock_guard<std::mutex> lock(deeplink::g_linkMutex);
    deeplink::g_pendingId.clear();
    deeplink::g_pendingCode.clear();
}

bool HasPendingDeepLink() {
    std::lock_guard<std::mutex> lock(deeplink::g_linkMutex);
    return !deeplink::g_pendingId.empty();
}

void DriveDeepLinkJoin() {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(deeplink::g_linkMutex);
        id = deeplink::g_pendingId;
    }
    if (id.empty() || deeplink::g_phase == 4 || deeplink::g_phase == 5)
        return;
    if (!QVUIIsGamingMode()) {
        g_QVLCNetplay("deeplink: switching to Gaming Mode for one-click join\n");
        QVUISetMode(kQVUIMode_Gaming);
        float scale = 1.0f;
        float ddpi = 0.0f;
        if (SDL_GetNumVideoDisplays() > 0 && SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
            scale = ddpi / 96.0f;
        QVUIApplyModeStyle(std::clamp(scale, 1.0f, 4.0f));
    }
    QVAdaptiveInput::Apply();
    {
        KQRegistryAppKey key("Mobile", false, false);
        if (!key.isOpen() || !key.getBool("FirstRunComplete", false)) {
            if (deeplink::g_phase != 1)
                g_QVLCNetplay("deeplink: first-run gate open \xE2\x80\x94 asking for nickname\n");
            deeplink::g_phase = 1;
            deeplink::EnsureOnScreen(Screen::DeepLinkPrep);
            return;
        }
    }
    if (!GetWorker().IsRunning() || QVNetplayGlue::IsActive())
        return;
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    if (lobbies.empty()) {
        deeplink::RouteToError("Online Play isn't configured.  Open Online Play \xE2\x86\x92 Settings to add a lobby, "
                               "then try the link again.");
        ClearPendingDeepLink();
        deeplink::g_phase = 5;
        return;
    }
    LobbyRequest request;
    request.kind = LobbyRequestKind::GetById;
    request.endpoint = lobbies.front().endpoint;
    request.sessionId = id;
    request.tag = kDeepLinkTag;
    deeplink::g_fetching = true;
    if (GetWorker().Post(std::move(request), lobbies.front().section)) {
        g_QVLCNetplay("deeplink: lobby fetch posted (sid=%.8s..., section=%s)\n", id.c_str(),
                      lobbies.front().section.c_str());
        deeplink::g_phase = 4;
        deeplink::EnsureOnScreen(Screen::DeepLinkPrep);
    } else {
        g_QVLCNetplay("deeplink: lobby Post() failed (worker overloaded?) \xE2\x80\x94 routing to error\n");
        deeplink::RouteToError("Couldn't reach the lobby \xE2\x80\x94 try again in a moment.");
        ClearPendingDeepLink();
        deeplink::g_phase = 5;
    }
}

std::string DeepLinkLookupErrorText(int status, const std::string& error) {
    if (status == 0)
        return "Couldn't reach the lobby.  Check your connection and try the link again.";
    if (status == 404)
        return "That game is no longer being hosted.  The host may have ended the session or restarted.";
    if (status == 429 || status == 503 || status == 504)
        return "The lobby is currently busy or temporarily unavailable (HTTP " + std::to_string(status) +
               ").  Wait a few seconds and try the link again.";
    std::string text = "Couldn't load the deep-link session";
    if (!error.empty())
        text += " \xE2\x80\x94 " + error;
    else if (status > 0)
        text += " (HTTP " + std::to_string(status) + ")";
    return text + ".";
}

bool OnDeepLinkLobbyResult(LobbyResult& result) {
    if (result.kind != LobbyRequestKind::GetById || !deeplink::g_fetching || result.tag != kDeepLinkTag)
        return false;
    deeplink::g_fetching = false;
    deeplink::g_phase = 0;
    if (result.ok && !result.sessions.empty()) {
        Session& s = GetState().session;
        s.selectedSession = result.sessions.front();
        s.selectedSession.lobbySection = result.section;
        {
            std::lock_guard<std::mutex> lock(deeplink::g_linkMutex);
            s.joinCode = deeplink::g_pendingCode;
        }
        ClearPendingDeepLink();
        deeplink::g_phase = 5;
        g_QVLCNetplay("deeplink: lobby fetch OK \xE2\x80\x94 handing off to StartJoiningAction (cart=\"%s\", "
                      "host=\"%s\")\n",
                      s.selectedSession.cartName.c_str(), s.selectedSession.hostHandle.c_str());
        StartJoiningAction();
        return true;
    }
    g_QVLCNetplay("deeplink: lobby fetch failed (http=%d, error=\"%s\")\n", result.httpStatus, result.error.c_str());
    deeplink::RouteToError(DeepLinkLookupErrorText(result.httpStatus, result.error));
    ClearPendingDeepLink();
    deeplink::g_phase = 5;
    return true;
}

int GetDeepLinkUiState() { return (deeplink::g_phase >= 1 && deeplink::g_phase <= 4) ? deeplink::g_phase : 0; }

void SubmitDeepLinkNickname(const char* nickname) {
    std::string text = nickname ? nickname : "";
    size_t b = 0, e = text.size();
    while (b < e && (uint8)text[b] <= 32)
        ++b;
    while (e > b && (uint8)text[e - 1] <= 32)
        --e;
    text = text.substr(b, e - b);
    if (text.empty())
        return;
    text = CutUtf8(text, kMaxNicknameBytes);
    State& st = GetState();
    st.nickname = text;
    st.anonymous = false;
    SaveToRegistry();
    {
        KQRegistryAppKey key("Mobile", true, false);
        key.setBool("FirstRunComplete", true);
    }
    try {
        QVRegistryFlushToDisk();
    } catch (...) {
    }
    g_QVLCNetplay("deeplink: nickname submitted (\"%s\") \xE2\x80\x94 first-run complete, advancing\n", text.c_str());
    deeplink::g_phase = 0;
}

void CancelDeepLink() {
    if (!HasPendingDeepLink() && deeplink::g_phase == 5)
        return;
    g_QVLCNetplay("deeplink: cancelled by user\n");
    ClearPendingDeepLink();
    deeplink::g_phase = 5;
    deeplink::g_fetching = false;
    if (GetState().screen == Screen::DeepLinkPrep)
        Navigate(Screen::None);
}

void RetryDeepLinkFirmware() {}

void InitAutoHostBaseline() { deeplink::CaptureBaseline(); }

void RequestAutoHost(const char* title, const char* path) {
    const std::string t = title ? title : "";
    const std::string p = path ? path : "";
    {
        std::lock_guard<std::mutex> lock(deeplink::g_autoMutex);
        deeplink::g_autoTitle = t;
        deeplink::g_autoPath = p;
    }
    deeplink::CaptureBaseline();
    deeplink::g_autoFired = false;
    deeplink::g_baseline.clear();
    g_QVLCNetplay("auto-host: request stashed (title=\"%s\", path=\"%s\", baseline-cleared)\n", t.c_str(), p.c_str());
}

void ClearPendingAutoHost() {
    std::lock_guard<std::mutex> lock(deeplink::g_autoMutex);
    deeplink::g_autoTitle.clear();
    deeplink::g_autoPath.clear();
}

bool HasPendingAutoHost() {
    std::lock_guard<std::mutex> lock(deeplink::g_autoMutex);
    return !deeplink::g_autoTitle.empty() || !deeplink::g_autoPath.empty();
}

void DriveAutoHost() {
    if (deeplink::g_autoFired)
        return;
    std::string title, path;
    {
        std::lock_guard<std::mutex> lock(deeplink::g_autoMutex);
        title = deeplink::g_autoTitle;
        path = deeplink::g_autoPath;
    }
    if (title.empty() && path.empty())
        return;
    const int phase = deeplink::g_phase;
    if (HasPendingDeepLink() || phase == 1 || phase == 2 || phase == 4 || !GetWorker().IsRunning())
        return;
    const std::string order = deeplink::MruOrderSnapshot();
    if (order.empty())
        return;
    KQStringW recent;
    {
        KQRegistryAppKey key("MRU List", false, false);
        const char name[2] = {order[0], 0};
        if (!key.getString(name, recent) || recent.empty())
            return;
    }
    if (order == deeplink::g_baseline)
        return;
    const std::wstring recentW(recent.c_str(), recent.size());
    if (path.empty())
        path = deeplink::ToU8(recentW);
    if (title.empty())
        title = deeplink::ToU8(deeplink::BasenameOf(KQTextU8ToW(path.c_str(), (int)path.size()).c_str()));
    State& st = GetState();
    if (st.session.setupName.empty() || st.hostedGames.empty()) {
        st.session.setupPath = path;
        st.session.setupName = title;
        st.session.setupVisibility = 0;
        st.session.setupCode.clear();
        g_QVLCNetplay("auto-host: gates open \xE2\x80\x94 publishing \"%s\" (path=\"%s\")\n", title.c_str(),
                      path.c_str());
        if (!QVUIIsGamingMode()) {
            QVUISetMode(kQVUIMode_Gaming);
            QVUISaveMode();
        }
        StartHostingAction();
    }
    deeplink::g_autoFired = true;
    ClearPendingAutoHost();
}

void ResetDeepLinkForTests() {
    ClearPendingDeepLink();
    ClearPendingAutoHost();
    deeplink::g_phase = 0;
    deeplink::g_fetching = false;
    deeplink::g_autoFired = false;
    deeplink::g_baselineCaptured = false;
    deeplink::g_baseline.clear();
}

}  // namespace QVNetplayUI
