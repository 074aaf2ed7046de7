/*
 * Holds what the join sheets share: their text buffers, the remembered deep-link state, the Cancel
 * and Join footer, and the rules turning a join's phase, error and reject reason into texts and
 * footers. Those rules are plain functions of their arguments and can be checked without drawing.
 */
#include <frontend/ui/netplay/gamingjoin.h>

#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/joinprogress.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <cstdio>

namespace QVNetplayUI {

namespace gamingjoinstate {

char g_deepLinkNickname[kJoinSheetBufferBytes] = {};
char g_nickname[kJoinSheetBufferBytes] = {};
char g_joinCode[kJoinSheetBufferBytes] = {};
int g_deepLinkPreviousState = 0;

}  // namespace gamingjoinstate

char* DeepLinkNicknameBuffer() { return gamingjoinstate::g_deepLinkNickname; }
char* NicknameSheetBuffer() { return gamingjoinstate::g_nickname; }
char* JoinCodeBuffer() { return gamingjoinstate::g_joinCode; }
int& DeepLinkSheetPreviousState() { return gamingjoinstate::g_deepLinkPreviousState; }

// Clearing the first byte is enough, as the buffers are read as C strings; the bytes behind it
// keep their old content.
void ResetJoinSheetsForTests() {
    using namespace gamingjoinstate;
    g_deepLinkNickname[0] = g_nickname[0] = g_joinCode[0] = 0;
    g_deepLinkPreviousState = 0;
}

void CancelOrJoinFooter(bool joinDisabled) {
    const SheetButton buttons[] = {{"Cancel", kQVTouchButtonStyle_Plain, false},
                                   {"Join", kQVTouchButtonStyle_Accent, joinDisabled}};
    const int pressed = SheetFooter(buttons, 2);
    if (pressed == 0)
        Back();
    else if (pressed == 1)
        StartJoiningAction();
}

// The end of the attempt is tested first, so the phase texts apply to a running join only. A phase
// without its own case, such as 4, reads as waiting for the host.
JoinBadge JoinProgressBadge(uint8 phase, bool requiresCode, const std::string& error) {
    if (JoinAttemptEnded(phase))
        return {error.empty() ? std::string("Connection failed.") : error, 2};
    switch (phase) {
        case 3:
            return {requiresCode ? "Verifying join code with host\xE2\x80\xA6" : "Asking the host to let you in\xE2\x80\xA6",
                    0};
        case 5: return {"Downloading game from host\xE2\x80\xA6", 0};
        case 6: return {"Starting game\xE2\x80\xA6", 0};
        default: return {"Waiting for host to respond\xE2\x80\xA6", 0};
    }
}

// A clock behind the start gives 0 instead of a wrapped difference. Seconds are cut, not rounded:
// 12999 ms reads "(12s waiting)".
std::string JoinWaitingText(uint64 now, uint64 start) {
    char text[40];
    snprintf(text, sizeof text, "(%llus waiting)", (unsigned long long)(now > start ? (now - start) / 1000 : 0));
    return text;
}

// Reason 7 gives WrongCode only for a session that requires a code; for a public one it gives
// Ended, since there is no code to change.
JoinFooter JoinProgressFooter(bool ended, bool requiresCode, uint16 rejectReason) {
    if (!ended)
        return JoinFooter::Running;
    return requiresCode && rejectReason == kRejectIncorrectJoinCode ? JoinFooter::WrongCode : JoinFooter::Ended;
}

}  // namespace QVNetplayUI
