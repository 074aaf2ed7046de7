/*
 * Picks the one sheet to draw from the current screen value and calls its render function, once
 * per call. The global functions at the end are thin entries for the rest of the UI: one asks
 * whether a screen is set without drawing, the other draws. All of them read the same
 * GetState().screen, so they agree as long as nothing navigates in between.
 */
#include <frontend/ui/netplay/gamingdispatch.h>

#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/netplay/gamingbrowse.h>
#include <frontend/ui/netplay/gaminghostsheets.h>
#include <frontend/ui/netplay/gamingjoin.h>
#include <frontend/ui/netplay/librarypicker.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>

namespace QVNetplayUI {

bool QVNetplayUI_DispatchScreen() {
    // Read once into a local: a sheet may navigate while it draws, and the new screen then gets
    // its first frame on the next call.
    const Screen screen = GetState().screen;
    if (screen == Screen::None)
        return false;
    // The game browser is on screen, picking a game for the add-game sheet.
    if (GameBrowser_IsPickerActive() && QVUIIsGamingMode())
        return true;
    switch (screen) {
        case Screen::DeepLinkPrep: RenderDeepLinkSheet(); break;
        case Screen::Nickname: RenderNicknameSheet(); break;
        case Screen::Hub: RenderHubSheet(); break;
        case Screen::Browser: RenderBrowserSheet(); break;
        case Screen::MyHostedGames: RenderHostedGamesSheet(); break;
        case Screen::AddOffer: RenderAddGameSheet(); break;
        case Screen::HostSetup: RenderHostSetupSheet(); break;
        case Screen::LibraryPicker: RenderLibraryPicker(); break;
        case Screen::JoinPrompt: RenderJoinPromptSheet(); break;
        case Screen::JoinConfirm: RenderJoinConfirmSheet(); break;
        case Screen::Joining: RenderJoiningSheet(); break;
        case Screen::JoinRequests: RenderJoinRequestsSheet(); break;
        case Screen::Prefs: RenderPrefs(); break;
        case Screen::Error: RenderErrorSheet(); break;
        // 14 and values past the last screen have no sheet.
        default: break;
    }
    return true;
}

}  // namespace QVNetplayUI

bool QVNetplayUI_IsActive() { return QVNetplayUI::GetState().screen != QVNetplayUI::Screen::None; }

// The two state arguments are ignored; what is drawn depends on the online play state alone.
bool QVNetplayUI_RenderMobile(QVUIState&, QVMobileUIState&) { return QVNetplayUI::QVNetplayUI_DispatchScreen(); }
