/*
 * Shows a running or ended join and offers the actions that fit it. Each frame reads the phase and
 * last error from the netplay glue, and the helpers in gamingjoinstate.cpp turn them into a badge
 * and one of three footers. Leaving the sheet and ending the join are separate things: Minimise
 * only hides the sheet, while the other ways out stop or disconnect first and then move to another
 * screen. Once the match runs in lockstep the sheet closes itself.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/joinprogress.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <netplay/netplayglue.h>

#include <imgui.h>

namespace QVNetplayUI {

namespace gamingjoining {

// Makes no call to the netplay glue, so the join goes on without its sheet.
void Minimise() { Navigate(Screen::None); }

void EndAndGoBack() {
    QVNetplayGlue::DisconnectActive();
    Back();
}

void EndAndPopTo(Screen s) {
    QVNetplayGlue::DisconnectActive();
    PopTo(s);
}

// The old attempt is disconnected before a new one starts. The selected session and the entry code
// stay in the session state for it.
void TryAgain() {
    QVNetplayGlue::DisconnectActive();
    StartJoiningAction();
}

void Waiting(const Session& s) {
    // Stays 0 until ReconcileHostedGames stamps it on its first pass with a join phase of 2 or
    // more; until then no waiting time is shown.
    if (s.joinStartMs) {
        const std::string text = JoinWaitingText(NetplayNowMs(), s.joinStartMs);
        QVTouchMutedText(text.c_str());
    }
    if (QVNetplayGlue::JoinerPeerPath() == 2) {
        ImGui::Spacing();
        SheetDot(ImVec4(1.0f, 0.78f, 0.30f, 1.0f));
        ImGui::SameLine(0, Dp(6));
        ImGui::PushStyleColor(ImGuiCol_Text,
                              ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(QVMobileGetPalette().textMuted)));
        ImGui::TextUnformatted("Direct connection unavailable \xE2\x80\x94 using relay.");
        ImGui::PopStyleColor();
    }
}

// Button indexes follow the order of each array, so reordering the buttons means changing the
// branches too. SheetFooter gives -1 when nothing was pressed, which matches no branch.
void Footer(JoinFooter footer) {
    switch (footer) {
        case JoinFooter::WrongCode: {
            const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Plain, false},
                                           {"Change Code", kQVTouchButtonStyle_Accent, false},
                                           {"Try Again", kQVTouchButtonStyle_Plain, false}};
            const int pressed = SheetFooter(buttons, 3);
            if (pressed == 0)
                EndAndPopTo(Screen::Browser);
            else if (pressed == 1)
                EndAndPopTo(Screen::JoinPrompt);
            else if (pressed == 2)
                TryAgain();
            break;
        }
        case JoinFooter::Ended: {
            const SheetButton buttons[] = {{"Back to Browse", kQVTouchButtonStyle_Plain, false},
                                           {"Try Again", kQVTouchButtonStyle_Accent, false}};
            const int pressed = SheetFooter(buttons, 2);
            if (pressed == 0)
                EndAndPopTo(Screen::Browser);
            else if (pressed == 1)
                TryAgain();
            break;
        }
        case JoinFooter::Running: {
            const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Danger, false},
                                           {"Minimise", kQVTouchButtonStyle_Plain, false}};
            const int pressed = SheetFooter(buttons, 2);
            if (pressed == 0) {
                // A join still under way is stopped with StopJoin; the footers of an ended one use
                // DisconnectActive.
                QVNetplayGlue::StopJoin();
                PopTo(Screen::Browser);
            } else if (pressed == 1) {
                Minimise();
            }
            break;
        }
    }
}

}  // namespace gamingjoining

void RenderJoiningSheet() {
    using namespace gamingjoining;
    // Tested before the sheet is begun, so this return has nothing to end.
    if (QVNetplayGlue::IsLockstepping()) {
        Navigate(Screen::None);
        return;
    }
    const Session& s = GetState().session;
    const QVNetplay::LobbySession& sel = s.selectedSession;
    // Read once per frame, so the title, badge and footer all describe the same phase even if it
    // moves on meanwhile.
    const uint8 phase = QVNetplayGlue::JoinPhase();
    const bool ended = JoinAttemptEnded(phase);
    const std::string error = QVNetplayGlue::JoinLastError();
    const char* title = JoinProgressTitle(ended, error);
    bool open = true;
    if (!BeginGamingSheet(title, &open, EndAndGoBack))
        return;
    BeginScreenBody(144);
    const JoinBadge badge = JoinProgressBadge(phase, sel.requiresCode, error);
    StatusBadge(badge.text.c_str(), badge.kind, !ended);
    if (!ended)
        Waiting(s);
    ImGui::Spacing();
    PeerChip(sel.hostHandle.c_str(), sel.region.c_str(), sel.requiresCode);
    QVTouchMutedText(sel.cartName.c_str());
    EndScreenBody();
    // The reject reason is asked for only after the attempt has ended; a running join passes 0 and
    // gets the Running footer.
    Footer(JoinProgressFooter(ended, sel.requiresCode, ended ? QVNetplayGlue::JoinLastRejectReason() : 0));
    // Closing the window minimises the join, while the header's back action above disconnects it.
    EndGamingSheet(open, Minimise);
}

}  // namespace QVNetplayUI
