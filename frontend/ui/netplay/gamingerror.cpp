/*
 * Shows the session's error text with a single OK button, or a general sentence when the text is
 * empty. OK, the header's back action and a closed window all go through Dismiss.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

namespace QVNetplayUI {

namespace gamingerror {

void Dismiss() {
    // Cleared before leaving, so a later visit without a new text does not show this one again.
    GetState().session.errorText.clear();
    Back();
}

}  // namespace gamingerror

void RenderErrorSheet() {
    using namespace gamingerror;
    const std::string& error = GetState().session.errorText;
    bool open = true;
    if (!BeginGamingSheet("Online Play Error", &open, Dismiss, "Something went wrong"))
        return;
    BeginScreenBody(kSheetFooterDp);
    ImGui::Spacing();
    QVTouchSection("Error");
    QVTouchMutedText(error.empty() ? "An unknown error occurred." : error.c_str());
    EndScreenBody();
    const SheetButton ok = {"OK", kQVTouchButtonStyle_Accent, false};
    if (SheetFooter(&ok, 1) == 0)
        Dismiss();
    EndGamingSheet(open, Dismiss);
}

}  // namespace QVNetplayUI
