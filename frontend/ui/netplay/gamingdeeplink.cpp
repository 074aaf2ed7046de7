/*
 * Draws one frame of the sheet that prepares a join started from a deep link, with its content
 * chosen by the number GetDeepLinkUiState returns: 1 asks for a nickname, 4 shows a lookup under
 * way and 0 leaves the screen. The state of the last drawn frame is kept outside the function,
 * which lets the sheet tell entering state 1 from staying in it. The header's back action, the
 * Cancel button and a closed window all end in CancelDeepLink.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <imgui.h>

#include <cstring>

namespace QVNetplayUI {

namespace gamingdeeplink {

void Cancel() { CancelDeepLink(); }

// becameOne holds for the one frame that enters state 1. Copying the stored nickname on later
// frames too would overwrite what the user types.
void AskForName(bool becameOne) {
    char* buffer = DeepLinkNicknameBuffer();
    QVTouchSection("What name should the host see?");
    QVTouchMutedText("This is the only thing they'll see before deciding to let you in.  1-24 characters.");
    ImGui::Spacing();
    if (becameOne) {
        // The cut comes before the copy because memcpy also writes the terminator: the buffer must
        // hold kMaxNicknameBytes + 1 bytes.
        const std::string name = CutUtf8(GetState().nickname, kMaxNicknameBytes);
        memcpy(buffer, name.c_str(), name.size() + 1);
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-1.0f);
    QVTouchInputTextScrollAware("##dlhandle", buffer, kMaxNicknameBytes + 1);
}

void LookingUp() {
    QVTouchSection("Looking up the game");
    QVTouchMutedText("Asking the lobby for the session details.  This usually takes a second or two.");
    ImGui::Spacing();
    // A negative fraction animates ImGui's bar without a fraction done.
    ImGui::ProgressBar(-1.0f * (float)ImGui::GetTime(), ImVec2(-1.0f, Dp(8)), "");
}

}  // namespace gamingdeeplink

void RenderDeepLinkSheet() {
    using namespace gamingdeeplink;
    const char* title = "Joining online game";
    // The state seen in this frame becomes the previous one.
    const int state = GetDeepLinkUiState();
    int& previous = DeepLinkSheetPreviousState();
    // Compared before previous is overwritten; previous is a reference, so the assignment below
    // changes the stored state.
    const bool becameOne = state == 1 && previous != 1;
    previous = state;
    bool open = true;
    if (!BeginGamingSheet(title, &open, Cancel))
        return;
    BeginScreenBody(kSheetFooterDp);
    // The sheet and its body are already begun here, so both are ended before the early return.
    if (state == 0) {
        Navigate(Screen::None);
        EndScreenBody();
        EndSheet();
        return;
    }
    if (state == 1)
        AskForName(becameOne);
    else if (state == 4)
        LookingUp();
    EndScreenBody();
    if (state == 1) {
        const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Plain, false},
                                       {"Continue", kQVTouchButtonStyle_Accent, DeepLinkNicknameBuffer()[0] == 0}};
        const int pressed = SheetFooter(buttons, 2);
        if (pressed == 0)
            CancelDeepLink();
        else if (pressed == 1)
            SubmitDeepLinkNickname(DeepLinkNicknameBuffer());
    } else {
        // States other than 1 have nothing to submit and offer Cancel alone.
        const SheetButton cancel = {"Cancel", kQVTouchButtonStyle_Plain, false};
        if (SheetFooter(&cancel, 1) == 0)
            CancelDeepLink();
    }
    EndGamingSheet(open, Cancel);
}

}  // namespace QVNetplayUI
