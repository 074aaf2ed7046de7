/*
 * Lets the user choose a nickname or play anonymously, then goes on to the hub. The name is edited
 * in a buffer and reaches the State only through Save, while the anonymous toggle writes to the
 * State directly.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

namespace QVNetplayUI {

namespace gamingnickname {

void Close() { Navigate(Screen::None); }

void Save() {
    State& st = GetState();
    // Anonymous play drops the stored name but leaves the text buffer alone, so turning the toggle
    // off later offers the old text again.
    if (st.anonymous)
        st.nickname.clear();
    else
        st.nickname = CutUtf8(NicknameSheetBuffer(), kMaxNicknameBytes);
    SaveToRegistry();
    Navigate(Screen::Hub);
    st.refreshRequested = true;
}

}  // namespace gamingnickname

void RenderNicknameSheet() {
    using namespace gamingnickname;
    State& st = GetState();
    const char* title = "Choose a Nickname";
    bool open = true;
    if (!BeginGamingSheet(title, &open, Close))
        return;
    BeginScreenBody(kSheetFooterDp);
    QVTouchSection("Your nickname");
    QVTouchMutedText("Other players will see this when you host or join a game.  Pick something 1-24 characters.");
    ImGui::Spacing();
    ImGui::SetNextItemWidth(-1.0f);
    // The extra byte is for the terminator, so at most kMaxNicknameBytes bytes can be typed.
    QVTouchInputTextScrollAware("##handle", NicknameSheetBuffer(), kMaxNicknameBytes + 1);
    ImGui::Spacing();
    QVTouchToggle("Anonymous (random nickname each session)", &st.anonymous);
    EndScreenBody();
    // Save needs a first character unless anonymous is on. The toggle is drawn earlier, so a
    // change to it counts in the same frame.
    const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Plain, false},
                                   {"Save", kQVTouchButtonStyle_Accent, !st.anonymous && !NicknameSheetBuffer()[0]}};
    const int pressed = SheetFooter(buttons, 2);
    if (pressed == 0)
        Close();
    else if (pressed == 1)
        Save();
    EndGamingSheet(open, Close);
}

}  // namespace QVNetplayUI
