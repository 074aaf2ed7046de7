// Gaming Mode's sheets on the joiner's road and the error sheet any road may reach: the deep-link
// sheet (DeepLinkPrep), the nickname (Nickname), the entry code of a private session
// (JoinPrompt), the confirmation of a public one (JoinConfirm), the join's progress and failure
// (Joining) and the error (Error); with what the progress sheet shows for each phase. Main
// thread only; the sheets inside the ImGui frame.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>

namespace QVNetplayUI {

void RenderDeepLinkSheet();
void RenderNicknameSheet();
void RenderJoinPromptSheet();
void RenderJoinConfirmSheet();
void RenderJoiningSheet();
void RenderErrorSheet();

// The footer of the entry-code sheet and the join confirmation: "Cancel" goes back, "Join"
// (unless disabled) starts joining.
void CancelOrJoinFooter(bool joinDisabled);

// The progress badge of a join in `phase`: its text and kind (0 neutral, 2 danger).
struct JoinBadge {
    std::string text;
    int kind = 0;
};
JoinBadge JoinProgressBadge(uint8 phase, bool requiresCode, const std::string& error);
// "(%llus waiting)" with the whole seconds since start (0 while the clock is behind it).
std::string JoinWaitingText(uint64 now, uint64 start);

// The progress sheet's footer: the join still running (Cancel, Minimise), ended (Back to Browse,
// Try Again), or ended on a wrong entry code for a private session (Cancel, Change Code, Try
// Again).
enum class JoinFooter { Running, Ended, WrongCode };
inline constexpr uint16 kRejectIncorrectJoinCode = 7;
JoinFooter JoinProgressFooter(bool ended, bool requiresCode, uint16 rejectReason);

// The sheets' text buffers of 32 bytes, keeping their texts between visits for the whole run,
// and the deep-link state the deep-link sheet saw in its previous frame (0 at start).
inline constexpr size_t kJoinSheetBufferBytes = 32;
char* DeepLinkNicknameBuffer();
char* NicknameSheetBuffer();
char* JoinCodeBuffer();
int& DeepLinkSheetPreviousState();
// Tests: empty buffers, previous state 0.
void ResetJoinSheetsForTests();

}  // namespace QVNetplayUI
