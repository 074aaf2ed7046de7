/*
 * Draws the list of hosted games and holds the rules for filtering it and for tapping a tile. In
 * each frame RenderBrowserSheet lets the toolbar and the filter bar change the shared State first,
 * then collects the sessions that pass and hands them to the grid. Sessions are passed on as
 * indices into st.sessions, not as positions among the visible tiles, so a tap finds the right one
 * under any filter. The Refresh button only raises a flag in State.
 */
#include <frontend/ui/netplay/gamingbrowse.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/lobbyrequests.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/netplay/gamingsheet.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace QVNetplayUI {

namespace gamingbrowser {

constexpr const char* kPingTooltip =
    "Round-trip time to the lobby server.\nRelay sessions go through the same host, so this is the floor of "
    "relayed peer-to-peer latency.";

void Close() { Navigate(Screen::None); }
ImVec4 Muted() { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(QVMobileGetPalette().textMuted)); }

// Text on the toolbar's line, centred on the Refresh button's height.
void ToolbarText(float top, float height, const char* text, const ImVec4& color) {
    // Each text sets its own height because SameLine returns the cursor to the top of the line.
    // With a height of 48 and a text line of 16 it starts 16 below top.
    ImGui::SetCursorPosY(top + (height - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void Toolbar(State& st) {
    const float top = ImGui::GetCursorPosY();
    const float height = Dp(48);
    // SetKeyboardFocusHere applies to the next widget, so nothing may come between it and the
    // Refresh button.
    if (ConsumeFocusRequest(kFocusBrowserRefresh))
        ImGui::SetKeyboardFocusHere();
    if (QVTouchButton("Refresh", ImVec2(Dp(140), height), kQVTouchButtonStyle_Plain)) {
        st.browserSavedScroll = ImGui::GetScrollY();
        st.browserRestoreScroll = true;
        st.refreshRequested = true;
    }
    // A status text takes precedence over the busy notice; with neither, no item is added and the
    // ping dot follows the button directly.
    const char* status = !st.browserStatus.empty() ? st.browserStatus.c_str()
                         : st.lobbyBusy            ? "Refreshing\xE2\x80\xA6"
                                                   : "";
    if (status[0]) {
        ImGui::SameLine(0, Dp(10));
        ToolbarText(top, height, status, Muted());
    }
    const PingLook ping = LobbyPingLook(st.lobbyRttSamples, st.lobbyRttMs);
    ImGui::SameLine(0, Dp(16));
    ImGui::SetCursorPosY(top + (height - ImGui::GetTextLineHeight()) * 0.5f);
    SheetDot(ping.dot);
    ImGui::SameLine(0, Dp(4));
    ToolbarText(top, height, ping.text, Muted());
    // Refers to the last item, the ping text, so hovering the dot does not show the tooltip.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kPingTooltip);
    // The centred texts moved the cursor, so it is set explicitly to just below the button.
    ImGui::SetCursorPosY(top + height);
}

// A button of the filter bar; it goes to the next line when it would not fit on this one.
bool FilterButton(const char* label, float width, bool active, float gap, bool first) {
    if (!first) {
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::SameLine(0, gap);
        // SameLine comes first so that the cursor shows where the button would start. At 380 with
        // a width of 28 and a right limit of 400 it would end at 408, so it moves to the next
        // line.
        if (ImGui::GetCursorPosX() + width > right)
            ImGui::NewLine();
    }
    return QVTouchButton(label, ImVec2(width, Dp(28)), active ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain);
}

void FilterBar(State& st) {
    ImGui::SetNextItemWidth(std::min(Dp(280), 0.4f * ImGui::GetContentRegionAvail().x));
    // Editing the search drops the letter filter. Choosing a letter keeps the search text, so both
    // can apply together.
    if (QVTouchInputTextWithHintScrollAware("##browsersearch", "Search\xE2\x80\xA6", st.browserSearch,
                                            sizeof st.browserSearch))
        st.browserLetter = -1;
    ImGui::SameLine();
    if (QVTouchButton("Clear##browser", ImVec2(Dp(70), Dp(28)), kQVTouchButtonStyle_TextOnly)) {
        st.browserSearch[0] = 0;
        st.browserLetter = -1;
    }
    if (FilterButton("All##browserL", Dp(40), st.browserLetter == -1, ImGui::GetStyle().ItemSpacing.x, false))
        st.browserLetter = -1;
    for (int i = 0; i < 26; ++i) {
        char label[24];
        // ImGui shows only the part before ##; the rest keeps the id unique. Index 2 gives
        // "C##browserL2".
        snprintf(label, sizeof label, "%c##browserL%d", 'A' + i, i);
        if (FilterButton(label, Dp(28), st.browserLetter == i, Dp(2), false))
            st.browserLetter = i;
    }
    ImGui::Spacing();
}

// passing must have been built from the current st.sessions, because its values are used as
// indices without a check.
void SessionGrid(State& st, const std::vector<size_t>& passing) {
    if (st.showBrowserArt)
        PumpArtCache();
    const ImVec2 size = BeginScreenGrid(4, Dp(240), 0.85f);
    for (size_t index : passing) {
        const QVNetplay::LobbySession& s = st.sessions[index];
        TileInfo tile;
        tile.title = s.cartName.c_str();
        tile.subtitle = s.hostHandle.c_str();
        tile.region = s.region.c_str();
        tile.isPrivate = s.requiresCode;
        // Compared as signed 64-bit values, so a negative remembered index matches no tile.
        tile.selected = (sint64)index == (sint64)st.browserLastTappedTile;
        // The tile is known by its place in the grid: a lobby's texts never become an id.
        if (st.showBrowserArt) {
            int w = 0, h = 0;
            tile.artTexture = LookupArtByGameName(s.cartName.c_str(), &w, &h);
            tile.artWidth = (float)w;
            tile.artHeight = (float)h;
        }
        SpecLine line =
            BuildSpecLineFromSession(s, CheckJoinCompat(s.kernelCRC32.c_str(), s.basicCRC32.c_str(), nullptr));
        tile.tokens = std::move(line.tokens);
        // The same flag marks the tile and decides the tap, so the look and the reaction agree.
        tile.missingFirmware = line.missingFirmware;
        if (SessionTile(tile, size))
            TapBrowserTile(index, tile.missingFirmware);
    }
    EndScreenGrid();
}

}  // namespace gamingbrowser

// Each limit belongs to the better grade: 80 is still green and 81 yellow, 150 yellow and 151
// orange, 300 orange and 301 red. samples is tested first, so a round trip not yet measured does
// not appear as a green 0 ms.
PingLook LobbyPingLook(uint32 samples, uint32 rttMs) {
    PingLook look;
    if (samples == 0) {
        look.dot = ImVec4(0.55f, 0.58f, 0.65f, 1.0f);
        snprintf(look.text, sizeof look.text, "Lobby: pinging\xE2\x80\xA6");
    } else if (rttMs <= 80) {
        look.dot = ImVec4(0.40f, 0.92f, 0.45f, 1.0f);
        snprintf(look.text, sizeof look.text, "Lobby: %u ms", (unsigned)rttMs);
    } else if (rttMs <= 150) {
        look.dot = ImVec4(0.95f, 0.85f, 0.40f, 1.0f);
        snprintf(look.text, sizeof look.text, "Lobby: %u ms", (unsigned)rttMs);
    } else if (rttMs <= 300) {
        look.dot = ImVec4(1.0f, 0.78f, 0.30f, 1.0f);
        snprintf(look.text, sizeof look.text, "Lobby: %u ms (relay slow)", (unsigned)rttMs);
    } else {
        look.dot = ImVec4(1.0f, 0.42f, 0.42f, 1.0f);
        snprintf(look.text, sizeof look.text, "Lobby: %u ms (relay poor)", (unsigned)rttMs);
    }
    return look;
}

// Both conditions must hold. A null or empty search and a negative letter each let everything
// through.
bool SessionPassesBrowserFilter(const QVNetplay::LobbySession& s, const char* search, int letter) {
    std::string query = search ? search : "";
    // Folds only the ASCII capitals, independent of the locale, so the bytes of other UTF-8
    // characters stay intact.
    for (char& c : query)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    if (!query.empty() && !SessionFieldMatchesSearch(s.hostHandle, query) &&
        !SessionFieldMatchesSearch(s.cartName, query))
        return false;
    if (letter < 0)
        return true;
    // A title that is empty or all spaces has no first letter: it fails every letter filter and is
    // listed only under All.
    const size_t first = s.cartName.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    char c = s.cartName[first];
    if (c >= 'A' && c <= 'Z')
        c = (char)(c - 'A' + 'a');
    // With letter 2 the title "  Chess" passes, since its C folds to 'c'. A title starting with a
    // digit matches no letter.
    return c == (char)('a' + letter);
}

// The order decides which message appears. A player's own session is reported as such even with
// firmware missing, and a private session already in play gives InPlay instead of asking for a
// code.
TileTap BrowserTileTapRule(const QVNetplay::LobbySession& s, bool missingFirmware) {
    if (IsOwnLobbySession(s))
        return TileTap::OwnSession;
    if (missingFirmware)
        return TileTap::MissingFirmware;
    if (s.state == "playing")
        return TileTap::InPlay;
    return s.requiresCode ? TileTap::JoinPrompt : TileTap::JoinConfirm;
}

void TapBrowserTile(size_t index, bool missingFirmware) {
    State& st = GetState();
    // An index beyond the current list is ignored, and the remembered tile stays as it was.
    if (index >= st.sessions.size())
        return;
    // Remembered before the rule is applied, so a tile whose tap leads only to a toast is
    // highlighted as well.
    st.browserLastTappedTile = (sint32)index;
    const QVNetplay::LobbySession& s = st.sessions[index];
    switch (BrowserTileTapRule(s, missingFirmware)) {
        case TileTap::OwnSession:
            PushToast("That's your own hosted session \xE2\x80\x94 open My Hosted Games to manage it.", kToastInfo, 3500);
            break;
        case TileTap::MissingFirmware:
            PushToast("Install the required firmware in System \xE2\x86\x92 Firmware to join.", kToastWarning, 3500);
            break;
        case TileTap::InPlay:
            PushToast("This session is in play \xE2\x80\x94 wait for it to end or pick another.", kToastInfo, 3000);
            break;
        // Both outcomes store the session before the screen changes. requiresCode picks the screen
        // just as it did in the rule.
        case TileTap::JoinPrompt:
        case TileTap::JoinConfirm:
            st.session.selectedSession = s;
            Navigate(s.requiresCode ? Screen::JoinPrompt : Screen::JoinConfirm);
            break;
    }
}

void RenderBrowserSheet() {
    using namespace gamingbrowser;
    State& st = GetState();
    const char* title = "Browse Hosted Games";
    bool open = true;
    // When the sheet does not begin, nothing else is drawn and neither end call is made.
    if (!BeginGamingSheet(title, &open, SheetBack))
        return;
    BeginScreenBody(0);
    Toolbar(st);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    LobbyStatusBanner(true);
    // Comes before the filtering below, so a changed search or letter takes effect in the same
    // frame.
    FilterBar(st);
    std::vector<size_t> passing;
    passing.reserve(st.sessions.size());
    for (size_t i = 0; i < st.sessions.size(); ++i)
        if (SessionPassesBrowserFilter(st.sessions[i], st.browserSearch, st.browserLetter))
            passing.push_back(i);
    if (st.browserRestoreScroll) {
        ImGui::SetScrollY(st.browserSavedScroll);
        st.browserRestoreScroll = false;
    }
    // Three reasons for an empty grid, tested in this order: a request is running, the lobby has
    // no sessions, or the filter hides them all. While a request runs, the loading text appears
    // even if the filter is the cause.
    if (passing.empty()) {
        if (st.lobbyBusy)
            QVTouchMutedText("Loading sessions\xE2\x80\xA6");
        else if (st.sessions.empty())
            QVTouchEmptyState("No sessions right now",
                              "There are no public games hosted on the lobby at the moment.  Tap Refresh to check "
                              "again, or host your own session from the Online Play hub.");
        else
            QVTouchEmptyState("No sessions match your filter",
                              "Clear the search box or letter filter to see every hosted game again.");
    } else {
        SessionGrid(st, passing);
    }
    EndScreenBody();
    EndGamingSheet(open, Close);
}

}  // namespace QVNetplayUI
