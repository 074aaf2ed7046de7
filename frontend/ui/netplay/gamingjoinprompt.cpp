/*
 * Asks for the entry code of the selected private session and hands it to the join through
 * session.joinCode. The text box edits a buffer that outlives the sheet, so the last code is
 * offered again on the next visit.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

namespace QVNetplayUI {

void RenderJoinPromptSheet() {
    Session& s = GetState().session;
    const char* title = "Enter Join Code";
    bool open = true;
    if (!BeginGamingSheet(title, &open, SheetBack))
        return;
    BeginScreenBody(kSheetFooterDp);
    const QVNetplay::LobbySession& sel = s.selectedSession;
    QVTouchSection("Private session");
    PeerChip(sel.hostHandle.c_str(), sel.region.c_str(), true);
    QVTouchMutedText(sel.cartName.c_str());
    ImGui::Spacing();
    char* code = JoinCodeBuffer();
    ImGui::SetNextItemWidth(-1.0f);
    QVTouchInputTextScrollAware("##code", code, kJoinSheetBufferBytes);
    // Copied on each frame and before the footer, so a Join pressed in this frame starts with
    // exactly the text in the box.
    s.joinCode = code;
    EndScreenBody();
    CancelOrJoinFooter(code[0] == 0);
    EndGamingSheet(open, SheetBack);
}

}  // namespace QVNetplayUI
