// Gaming Mode's online play hub (screen Hub) and session browser (screen Browser), with the
// rules they follow: when the hub asks for a fresh session list, its subtitles, the lobby ping's
// dot and text, the browser's search and letter filter, and what a tap on a session tile does.
// Main thread only; the sheets inside the ImGui frame.
#pragma once

#include <base/types.h>

#include <imgui.h>

#include <cstddef>

namespace QVNetplay {
struct LobbySession;
}

namespace QVNetplayUI {

struct State;

inline constexpr uint64 kHubListMaxAgeMs = 30000;
inline constexpr int kFocusBrowserRefresh = 4001;

void RenderHubSheet();
void RenderBrowserSheet();

// Opening the hub at `now` asks for a session list: no lobby request in flight, no back-off
// pending, and no list yet or one older than 30 s.
bool HubWantsRefresh(const State& st, uint64 now);

struct HubSubtitles {
    char host[96];
    char browse[96];
};
// The subtitles of the rows "Host Games" and "Browse Hosted Games".
HubSubtitles HubRowSubtitles(const State& st);

struct PingLook {
    ImVec4 dot;
    char text[48];
};
// The lobby's round trip as the browser shows it: samples 0 is "not measured yet".
PingLook LobbyPingLook(uint32 samples, uint32 rttMs);

// The search text (A-Z folded) occurs in the host handle or the game title, and the letter
// filter (-1 all, 0-25 a-z) is the first character of the title that is not a space.
bool SessionPassesBrowserFilter(const QVNetplay::LobbySession& s, const char* search, int letter);

// What a tap on a session tile does, the first rule that applies.
enum class TileTap { OwnSession, MissingFirmware, InPlay, JoinPrompt, JoinConfirm };
TileTap BrowserTileTapRule(const QVNetplay::LobbySession& s, bool missingFirmware);
// The tap on the tile of sessions[index]: the index remembered, then the rule's toast, or the
// session chosen and the entry-code sheet or the join confirmation shown.
void TapBrowserTile(size_t index, bool missingFirmware);

}  // namespace QVNetplayUI
