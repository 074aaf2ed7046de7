/*
 * Asks for a last confirmation before joining the session selected earlier, showing its host, game
 * and hardware settings. The session's firmware checksums are checked against this machine first,
 * and the result feeds both the settings line and the footer. Missing firmware adds a warning and
 * disables Join; a host reachable only through the relay adds a note and leaves Join as it is.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

namespace QVNetplayUI {

void RenderJoinConfirmSheet() {
    const QVNetplay::LobbySession& sel = GetState().session.selectedSession;
    const char* title = "Join Session";
    bool open = true;
    if (!BeginGamingSheet(title, &open, SheetBack))
        return;
    BeginScreenBody(kSheetFooterDp);
    QVTouchSection("Confirm");
    PeerChip(sel.hostHandle.c_str(), sel.region.c_str(), false);
    QVTouchMutedText(sel.cartName.c_str());
    ImGui::Spacing();
    QVTouchMutedText("The host will send their game file and hardware settings. Both sides cold-boot from that so the "
                     "session starts identically.  Your current game will be replaced.");
    ImGui::Spacing();
    QVTouchSection("Host configuration");
    const JoinCompat compat = CheckJoinCompat(sel.kernelCRC32.c_str(), sel.basicCRC32.c_str(), nullptr);
    SpecLineRenderHostOnly(BuildSpecLineFromSession(sel, compat));
    // Only these three results block the join; with any other value the footer stays enabled, and
    // the settings line is the place where the result shows.
    const bool missing =
        compat == JoinCompat::MissingOS || compat == JoinCompat::MissingBasic || compat == JoinCompat::MissingBoth;
    if (missing) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text,
                              ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(QVMobileGetPalette().warning)));
        // A wrap position of 0 wraps at the right edge of the content area. This push and the
        // colour push above each need their pop, or the style would leak into later widgets.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted("You are missing one or more of the firmware ROMs this host requires.  Install them in "
                               "System Configuration \xE2\x86\x92 Firmware before joining.");
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    if (sel.wssRelayOnly) {
        ImGui::Spacing();
        QVTouchMutedText("This host is running in a browser tab.  All traffic is relayed through the lobby (no direct "
                         "connection); expect slightly higher latency than a native UDP host.");
    }
    EndScreenBody();
    // A disabled Join keeps StartJoiningAction from being reached through this footer while
    // firmware is missing.
    CancelOrJoinFooter(missing);
    EndGamingSheet(open, SheetBack);
}

}  // namespace QVNetplayUI
