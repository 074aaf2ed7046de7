/*
 * Draws the touch sheets for hosting: the list of hosted games, the form that adds one, the form
 * that hosts the most recently booted image, and the prompt for incoming join requests. The sheets
 * are immediate-mode: each render function rebuilds its sheet from GetState() when called, gathers
 * what was pressed, and acts on it once the rows are drawn. What must outlast a frame lives in the
 * shared State or in the statics of the mobilehosting namespace, so it is main-thread state. After
 * a successful BeginGamingSheet the code always runs on to EndGamingSheet; when the former returns
 * false, the latter is not called.
 */
#include <frontend/ui/netplay/mobilehosting.h>

#include <frontend/shell/filedialog.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/gaminghostsheets.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/hostsetup.h>
#include <frontend/ui/netplay/librarypicker.h>
#include <frontend/ui/netplay/machineconfigsection.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplaydesktop.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace QVNetplayUI {

namespace mobilehosting {

// Milliseconds, so the toasts for declined requests are asked to stay for 3.5 seconds.
inline constexpr uint64 kToastMs = 3500;
// Ids passed to ConsumeFocusRequest just before the matching button is drawn. They must stay
// distinct, or a request meant for one button would focus another.
inline constexpr int kFocusAddGame = 4004;
inline constexpr int kFocusPickLibrary = 4003;
inline constexpr int kFocusFirstAllow = 4005;

// The add sheet edits this copy, not a hosted game's own configuration. It keeps its edits between
// frames and visits, and is still there for the next game after one was added.
MachineConfig s_mobileAddConfig;
bool s_mobileAddConfigSeeded = false;
bool s_mobileAddPrivate = false;
// With the terminator this holds at most 31 bytes of code.
char s_mobileAddCode[32] = {};
// The host form's entry-code field, kept between visits.
char s_hostSetupCode[32] = {};

// ---- hosted games

void HostAllSwitch(std::vector<HostedGame>& games) {
    // With no games the count equals the size and the switch would read as on;
    // RenderHostedGamesSheet calls this for a non-empty list only.
    size_t enabled = 0;
    for (const HostedGame& g : games)
        enabled += g.enabled ? 1 : 0;
    const bool all = enabled == games.size();
    // QVTouchToggle gets a copy, because the old state in all still decides below which games to
    // change and in which direction.
    bool value = all;
    const bool mixed = enabled > 0 && !all;
    // Some games on and some off shows as an off switch at 60% opacity. The push and the pop test
    // the same constant, so the style stack stays balanced even when the switch is flipped in
    // between.
    if (mixed)
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.6f);
    const bool flipped = QVTouchToggle("Host all", &value);
    if (mixed)
        ImGui::PopStyleVar();
    if (!flipped)
        return;
    // Picks the games that still differ from the wanted state. With one of three enabled, all is
    // false, so the two disabled ones are collected and enabled; with three of three, all are
    // collected and disabled. Ids are copied first so that the walk over the list is over before
    // the calls that change hosting begin.
    std::vector<std::string> ids;
    for (const HostedGame& g : games)
        if (g.enabled == all)
            ids.push_back(g.id);
    for (const std::string& id : ids) {
        if (all)
            DisableHostedGame(id);
        else
            EnableHostedGame(id);
    }
}

// Draws one row and reports a press by writing the game's id into toggleId or removeId. It leaves
// the list alone, because the caller is still iterating over it and g refers into it.
void HostedGameRow(const HostedGame& g, uint64 now, std::string& toggleId, std::string& removeId) {
    // The button labels repeat from row to row, so the game's id scopes them; without it ImGui
    // would see the same widget ids several times.
    ImGui::PushID(g.id.c_str(), g.id.c_str() + g.id.size());
    State& st = GetState();
    if (st.showBrowserArt) {
        // A zero handle or an empty size means there is no art to draw, and the row then starts
        // with its text.
        int w = 0, h = 0;
        const uint64 tex = LookupArtByGameName(g.name.c_str(), &w, &h);
        if (tex && w > 0 && h > 0)
            ImGui::Image((ImTextureID)(uintptr_t)tex, HostedGameArtSize(w, h), ImVec2(0, 0), ImVec2(1, 1));
    }
    const std::string subtitle = HostedGameSubtitle(g, now);
    QVTouchListItem(g.name.c_str(), subtitle.c_str(), false, false);
    if (!g.lastError.empty())
        QVTouchMutedText(g.lastError.c_str());
    const HostedGameBadge badge = HostedGameStatusBadge(g.status);
    StatusBadge(badge.text, badge.kind, badge.pulsing);
    ImGui::SameLine();
    StatusBadge(g.isPrivate ? "Private" : "Public", g.isPrivate ? 1 : 0, false);
    ImGui::SameLine();
    if (g.enabled ? QVTouchButton("Stop", ImVec2(Dp(130), Dp(40)), kQVTouchButtonStyle_Plain)
                  : QVTouchButton("Host", ImVec2(Dp(130), Dp(40)), kQVTouchButtonStyle_Accent))
        toggleId = g.id;
    ImGui::SameLine();
    if (QVTouchButton("Remove", ImVec2(Dp(120), Dp(40)), kQVTouchButtonStyle_Danger))
        removeId = g.id;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PopID();
}

// ---- add a game

void SeedAddConfig() {
    // Called on each pass of the add sheet, so the flag is what keeps the user's edits from being
    // overwritten by the seed.
    if (s_mobileAddConfigSeeded)
        return;
    State& st = GetState();
    // Without hosted games the last used configuration is the start. If it names neither an OS nor
    // a BASIC (both CRCs 0), the current machine is captured instead, and the hosting defaults are
    // applied in either case. With hosted games the first one's configuration is taken as it
    // stands.
    if (st.hostedGames.empty()) {
        s_mobileAddConfig = st.lastAddConfig;
        if (s_mobileAddConfig.kernelCRC == 0 && s_mobileAddConfig.basicCRC == 0)
            s_mobileAddConfig = CaptureCurrentMachineConfig();
        PrefillHostMachineConfigDefaults(s_mobileAddConfig);
    } else {
        s_mobileAddConfig = st.hostedGames.front().config;
    }
    s_mobileAddConfigSeeded = true;
}

// Hands the picked game and the form's values to AddPickedGameToHosting and leaves the sheet
// according to the result. A duplicate goes to the error screen; the other results return to the
// list of hosted games.
void AddToHosted() {
    State& st = GetState();
    // Kept so that the TooMany case can put back the error text that was there before the call.
    const std::string previousError = st.session.errorText;
    switch (AddPickedGameToHosting(s_mobileAddConfig, s_mobileAddPrivate, s_mobileAddCode)) {
        case AddGameResult::Duplicate: Navigate(Screen::Error); return;
        case AddGameResult::TooMany: st.session.errorText = previousError; break;  // nothing added, no error shown
        case AddGameResult::Added:
            // Switch and code are cleared only after a game was really added, so a refused attempt
            // keeps what was typed. The machine configuration stays for the next game.
            s_mobileAddPrivate = false;
            s_mobileAddCode[0] = 0;
            break;
    }
    PopTo(Screen::MyHostedGames);
}

// Returns before anything is chosen: the pick comes later through the callback, which passes it to
// StoreLibraryPick. The picker is set up first and the browser brought to the front after it.
void PickFromLibrary() {
    GameBrowser_OpenPicker(
        [](const KQStringW& path, int entry, int variant, const KQStringW& name, const KQStringW& label) {
            StoreLibraryPick(path, entry, variant, name, label);
        },
        nullptr, "Pick a game to host");
    QVMobileUI_SwitchToGameBrowser();
}

void GameSection() {
    State& st = GetState();
    QVTouchSection("Game");
    // A source of 0 or an empty name counts as no selection. Source 1 is shown as the library with
    // its variant label, if any; other values are shown as a file with its path.
    if (st.pickSource != 0 && !st.pickName.empty()) {
        ImGui::TextUnformatted("Selected:");
        ImGui::SameLine();
        ImGui::TextUnformatted(st.pickName.c_str(), st.pickName.c_str() + st.pickName.size());
        std::string source;
        if (st.pickSource == 1) {
            source = "Game Library";
            if (!st.pickVariantLabel.empty())
                source += " \xC2\xB7 variant \"" + st.pickVariantLabel + "\"";
        } else {
            source = "File \xC2\xB7 " + st.pickPath;
        }
        QVTouchMutedText(source.c_str());
    } else {
        QVTouchMutedText("No game selected. Pick one from your Library, or from a file.");
    }
    ImGui::Spacing();
    // Two buttons share the row with a gap between them: at 410 units of width and a gap of 10,
    // each gets 200. The SameLine below must use the same gap, or the pair no longer fits the row
    // exactly.
    const float half = (ImGui::GetContentRegionAvail().x - Dp(10)) / 2;
    // SetKeyboardFocusHere acts on the next widget submitted, so it has to come directly before
    // the button.
    if (ConsumeFocusRequest(kFocusPickLibrary))
        ImGui::SetKeyboardFocusHere();
    if (QVTouchButton("Pick from Library\xE2\x80\xA6", ImVec2(half, Dp(48)), kQVTouchButtonStyle_Plain))
        PickFromLibrary();
    ImGui::SameLine(0, Dp(10));
    if (QVTouchButton("Pick a File\xE2\x80\xA6", ImVec2(half, Dp(48)), kQVTouchButtonStyle_Plain)) {
        // Game images and every file.
        const QVUIDialogFileFilter filters[] = {kAddOfferFilters[0], kAddOfferFilters[kAddOfferFilterCount - 1]};
        // The 2 is the length of filters and has to change with it.
        QVUIShowOpenFileDialog(QVUIDialogKey("npam"), MobileAddOfferFileCallback, nullptr, nullptr, filters, 2, false,
                               nullptr);
    }
}

// ---- join requests

void DeclinedToast(size_t count) {
    PushToast(count == 1 ? "Join request declined." : "All join requests declined.", kToastInfo, kToastMs);
}

// The header's back: every pending request declined, one toast.
void DeclinePendingWithToast() {
    // A copy, so that the count for the toast does not depend on what ApplyJoinRequestChoice does
    // to the pending list.
    const std::vector<Session::PendingJoinRequest> list = GetState().session.pendingJoinRequests;
    JoinRequestChoice all;
    all.kind = JoinRequestChoice::kDenyAll;
    ApplyJoinRequestChoice(list, {}, all);
    DeclinedToast(list.size());
}

}  // namespace mobilehosting

// Integer division drops the remainder: 59999 ms gives "59s", 60000 gives "1m", 5400000 (an hour
// and a half) gives "1h" and 90000000 (25 hours) gives "1d".
std::string ListedTimeText(uint64 e) {
    char text[32];
    if (e < 60000)
        snprintf(text, sizeof text, "%us", (unsigned)(e / 1000));
    else if (e < 3600000)
        snprintf(text, sizeof text, "%um", (unsigned)(e / 60000));
    else if (e < 86400000)
        snprintf(text, sizeof text, "%uh", (unsigned)(e / 3600000));
    else
        snprintf(text, sizeof text, "%ud", (unsigned)(e / 86400000));
    return text;
}

std::string HostedGameSubtitle(const HostedGame& g, uint64 now) {
    const std::string spec = SpecLineJoin(BuildSpecLineFromConfig(g.config));
    const char* privacy = g.isPrivate ? "Private" : "Public";
    char text[320];
    if (g.maxPlayers != 0 && g.listedSinceMs != 0) {
        // The values are unsigned, so a listing time later than now would wrap to a huge age; it
        // is shown as zero instead.
        const uint64 e = now > g.listedSinceMs ? now - g.listedSinceMs : 0;
        snprintf(text, sizeof text, "%s \xC2\xB7 %s \xC2\xB7 %u/%u players \xC2\xB7 up %s", spec.c_str(), privacy,
                 (unsigned)g.playerCount, (unsigned)g.maxPlayers, ListedTimeText(e).c_str());
    } else {
        snprintf(text, sizeof text, "%s \xC2\xB7 %s", spec.c_str(), privacy);
    }
    return text;
}

ImVec2 HostedGameArtSize(int w, int h) {
    if (w <= 0 || h <= 0)
        return ImVec2(0, 0);
    const float height = Dp(44);
    // Multiplied as floats before the division, so the ratio is not truncated. If Dp(1) is 1, a
    // 320 x 240 image becomes about 58.7 x 44, while a 640 x 240 one would be 117.3 wide and is
    // squeezed to 72 at the same height.
    return ImVec2(std::min((float)w * height / (float)h, Dp(72)), height);
}

// Connecting is the one state that pulses. The default branch keeps a status outside the listed
// values drawable.
HostedGameBadge HostedGameStatusBadge(uint8 status) {
    switch (status) {
        case 0: return {"Off", 0, false};
        case 1: return {"Open", 3, false};
        case 2: return {"Connecting\xE2\x80\xA6", 1, true};
        case 3: return {"Playing", 3, false};
        case 4: return {"Paused", 1, false};
        case 5: return {"Failed", 2, false};
        default: return {"?", 0, false};
    }
}

// Lists the hosted games with their limits and applies the presses after the rows. The order is
// fixed: rows, then toggle, then removal, then the footer switch, which works on the list as it is
// by then.
void RenderHostedGamesSheet() {
    using namespace mobilehosting;
    State& st = GetState();
    bool open = true;
    if (!BeginGamingSheet("Host Games", &open, SheetBack))
        return;
    const bool hasGames = !st.hostedGames.empty();
    // Room for the footer is reserved only when there are games, since the footer holds nothing
    // but the Host all switch.
    BeginScreenBody(hasGames ? kSheetFooterDp : 0.0f);
    LobbyStatusBanner(true);
    if (st.activity == 2)
        QVTouchMutedText("Playing \xE2\x80\x94 other hosted games suspended.");
    else if (st.activity == 1)
        QVTouchMutedText("Single-player active \xE2\x80\x94 hosted games suspended.");
    size_t enabled = 0;
    for (const HostedGame& g : st.hostedGames)
        enabled += g.enabled ? 1 : 0;
    char count[96];
    snprintf(count, sizeof count, "Hosted games: %zu (%zu/%zu enabled)", st.hostedGames.size(), enabled,
             kMaxEnabledHostedGames);
    QVTouchMutedText(count);

    // At the limit for saved games the button is disabled; this is separate from the limit on
    // enabled ones shown in the count above.
    const bool full = st.hostedGames.size() >= kMaxSavedHostedGames;
    if (ConsumeFocusRequest(kFocusAddGame))
        ImGui::SetKeyboardFocusHere();
    ImGui::BeginDisabled(full);
    if (QVTouchButton("+ Add Game", ImVec2(Dp(220), Dp(48)), kQVTouchButtonStyle_Accent))
        Navigate(Screen::AddOffer);
    ImGui::EndDisabled();
    // ImGui reports disabled items as not hovered unless this flag is given, and the tooltip is
    // wanted exactly while the button is disabled.
    if (full && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", "Saved hosted-games list is full \xE2\x80\x94 remove some unused entries before adding "
                                "new ones.");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    // Filled by the rows and acted on after the loop, because removing an entry from the vector
    // while iterating over it would invalidate the iterator.
    std::string toggleId, removeId;
    if (!hasGames) {
        QVTouchEmptyState("No hosted games yet",
                          "Tap + Add Game above to pick one from your library or from a file, then Host it to let "
                          "other players join.");
    } else {
        if (st.showBrowserArt)
            PumpArtCache();
        const uint64 now = NetplayNowMs();
        for (const HostedGame& g : st.hostedGames)
            HostedGameRow(g, now, toggleId, removeId);
    }
    if (!toggleId.empty()) {
        // Looked up again by id, with the direction taken from the entry's present state; an id
        // that is no longer found does nothing.
        if (const HostedGame* g = FindHostedGame(toggleId)) {
            if (g->enabled)
                DisableHostedGame(toggleId);
            else
                EnableHostedGame(toggleId);
        }
    }
    if (!removeId.empty())
        RemoveHostedGame(removeId);
    EndScreenBody();
    // Tested again because the removal above may have taken the last game, even though the
    // footer's room was reserved for it.
    if (hasGames && !st.hostedGames.empty()) {
        ImGui::Separator();
        HostAllSwitch(st.hostedGames);
    }
    // Closing the sheet leaves the netplay screens altogether, whereas SheetBack is what the sheet
    // was opened with for going back.
    EndGamingSheet(open, [] { Navigate(Screen::None); });
}

void RenderAddGameSheet() {
    using namespace mobilehosting;
    State& st = GetState();
    // Both run before anything is drawn, so a file chosen in the dialog and the seeded
    // configuration already show in this pass.
    ApplyHandedOverFilePick();
    SeedAddConfig();
    bool open = true;
    if (!BeginGamingSheet("Add Game to Host", &open, SheetBack))
        return;
    BeginScreenBody(kSheetFooterDp);
    GameSection();
    ImGui::Spacing();
    QVTouchSection("Machine configuration");
    RenderMachineConfigSection(s_mobileAddConfig);
    ImGui::Spacing();
    QVTouchSection("Privacy");
    QVTouchToggle("Private (require entry code)", &s_mobileAddPrivate);
    if (s_mobileAddPrivate) {
        ImGui::SetNextItemWidth(Dp(240));
        QVTouchInputTextScrollAware("##code", s_mobileAddCode, sizeof s_mobileAddCode);
    }
    EndScreenBody();

    // A game needs a path and a name, and a private one also a non-empty code. Switched to private
    // with an empty code field, the form disables its accept button until something is typed.
    const bool ready = !st.pickPath.empty() && !st.pickName.empty() && (!s_mobileAddPrivate || s_mobileAddCode[0]);
    const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Plain, false},
                                   {"Add to Hosted", kQVTouchButtonStyle_Accent, !ready}};
    // The result is the index into buttons; any value other than 0 and 1 leaves the sheet as it
    // is.
    const int pressed = SheetFooter(buttons, 2);
    if (pressed == 0)
        Back();
    else if (pressed == 1)
        AddToHosted();
    EndGamingSheet(open, SheetBack);
}

void RenderHostSetupSheet() {
    using namespace mobilehosting;
    State& st = GetState();
    Session& s = st.session;
    bool open = true;
    if (!BeginGamingSheet("Host a Game", &open, SheetBack))
        return;
    BeginScreenBody(kSheetFooterDp);
    QVTouchSection("Visibility");
    static const char* const kVisibility[] = {"Public", "Private"};
    // Values other than 1 are displayed as public, and a change writes back 0 or 1 only.
    int vis = s.setupVisibility == 1 ? 1 : 0;
    if (QVTouchSegmented("##vis", &vis, kVisibility, 2))
        s.setupVisibility = vis == 1 ? 1 : 0;
    QVTouchMutedText(s.setupVisibility == 1 ? "Friends-only: joiners must enter the code you share."
                                            : "Anyone on the lobby can see and join this session.");
    if (s.setupVisibility == 1) {
        ImGui::Spacing();
        QVTouchSection("Entry code");
        ImGui::SetNextItemWidth(-1.0f);
        QVTouchInputTextScrollAware("##code", s_hostSetupCode, sizeof s_hostSetupCode);
        // Copied on each pass while private is selected, so the check for an empty code below and
        // StartHostingAction both see the text as currently typed.
        s.setupCode = s_hostSetupCode;
    }
    // Only an empty name is filled in, so a game already set up is kept. Path and name are set
    // together, as StartHostingAction matches on the path and shows the name.
    if (s.setupName.empty()) {
        const std::string path = MostRecentImagePath();
        if (!path.empty()) {
            s.setupPath = path;
            s.setupName = PathFileName(path);
        }
    }
    ImGui::Spacing();
    QVTouchSection("Game");
    QVTouchMutedText(s.setupName.empty() ? "No game booted.  Boot something first, then re-open Host a Game."
                                         : s.setupName.c_str());
    EndScreenBody();

    const bool blocked = s.setupName.empty() || (s.setupVisibility == 1 && s.setupCode.empty());
    const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Plain, false},
                                   {"Start Hosting", kQVTouchButtonStyle_Accent, blocked}};
    const int pressed = SheetFooter(buttons, 2);
    if (pressed == 0) {
        Back();
    } else if (pressed == 1) {
        // The code is remembered and saved before hosting starts, so it is kept even if
        // StartHostingAction ends on the error screen.
        st.lastEntryCode = s.setupCode;
        SaveToRegistry();
        StartHostingAction();
    }
    EndGamingSheet(open, SheetBack);
}

// Shows one block per pending request with its own Deny and Allow, and gathers at most one
// decision per pass, which is applied after the sheet has ended. With nothing pending it goes back
// at once.
void RenderJoinRequestsSheet() {
    using namespace mobilehosting;
    Session& s = GetState().session;
    if (s.pendingJoinRequests.empty()) {
        Back();
        return;
    }
    const uint64 now = NetplayNowMs();
    // The rows hold references into this copy, and the decision and the toast refer to it too, so
    // they do not depend on later changes to the session's list.
    const std::vector<Session::PendingJoinRequest> list = s.pendingJoinRequests;
    const std::vector<std::string> stale = StaleJoinRequestIds(list, now);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Drawn into the background list, which ImGui places behind its windows: it dims what lies
    // behind the sheet, not the sheet itself.
    ImGui::GetBackgroundDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                  IM_COL32(0, 0, 0, 0xC0));
    bool open = true;
    if (!BeginGamingSheet("Join requests", &open, DeclinePendingWithToast))
        return;
    JoinRequestChoice choice;
    BeginScreenBody(0);
    for (size_t i = 0; i < list.size(); ++i) {
        const Session::PendingJoinRequest& r = list[i];
        // A game can have several requests waiting, so a decision names the game and the position
        // JoinRequestOrdinal gives for this row, not the game alone.
        const size_t ordinal = JoinRequestOrdinal(s, i);
        // A request time ahead of now counts as age zero, as the unsigned difference would
        // otherwise wrap.
        const uint64 age = now > r.requestedMs ? now - r.requestedMs : 0;
        ImGui::PushID((int)i);
        PeerChip(r.handle.empty() ? "Someone" : r.handle.c_str(), nullptr, false);
        char text[160];
        snprintf(text, sizeof text, "wants to join %s", r.gameName.c_str());
        QVTouchMutedText(text);
        char ages[96];
        snprintf(ages, sizeof ages, "Requested %llus ago \xC2\xB7 auto-decline in %llus",
                 (unsigned long long)(age / 1000), (unsigned long long)JoinRequestSecondsLeft(age));
        QVTouchMutedText(ages);
        ImGui::Spacing();
        const float half = (ImGui::GetContentRegionAvail().x - Dp(10)) / 2;
        if (QVTouchButton("Deny", ImVec2(half, Dp(48)), kQVTouchButtonStyle_Danger))
            choice = {JoinRequestChoice::kDeny, r.gameId, ordinal};
        ImGui::SameLine(0, Dp(10));
        // The index is tested first, so the focus request is consumed only by the first row.
        if (i == 0 && ConsumeFocusRequest(kFocusFirstAllow))
            ImGui::SetKeyboardFocusHere();
        if (QVTouchButton("Allow", ImVec2(half, Dp(48)), kQVTouchButtonStyle_Accent))
            choice = {JoinRequestChoice::kAllow, r.gameId, ordinal};
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::PopID();
    }
    if (list.size() >= 2) {
        ImGui::Spacing();
        if (QVTouchButton("Deny all", ImVec2(-1.0f, Dp(48)), kQVTouchButtonStyle_Danger))
            choice.kind = JoinRequestChoice::kDenyAll;
    }
    ImGui::Spacing();
    QVTouchMutedText("Accepting replaces your current emulator game with the hosted one for the online session.  "
                     "Your game is saved automatically and restored when the session ends.");
    EndScreenBody();
    EndGamingSheet(open, nullptr);

    // Closing the sheet counts as declining everyone and overrides a choice made on a row in the
    // same pass.
    if (!open)
        choice.kind = JoinRequestChoice::kDenyAll;
    // Runs on each pass that draws the sheet, pressed or not, so the stale ids are passed on even
    // when the user does nothing.
    ApplyJoinRequestChoice(list, stale, choice);
    if (choice.kind == JoinRequestChoice::kDeny)
        PushToast("Join request declined.", kToastInfo, kToastMs);
    else if (choice.kind == JoinRequestChoice::kDenyAll)
        DeclinedToast(list.size());
}

void ResetMobileHostingForTests() {
    using namespace mobilehosting;
    // With the seeded flag cleared as well, the next pass of the add sheet chooses its
    // configuration afresh from the state of that moment.
    s_mobileAddConfig = MachineConfig();
    s_mobileAddConfigSeeded = false;
    s_mobileAddPrivate = false;
    s_mobileAddCode[0] = 0;
    s_hostSetupCode[0] = 0;
}

}  // namespace QVNetplayUI
