#include <frontend/ui/netplay/gaminghostsheets.h>

#include <frontend/ui/netplay/gamingsheet.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

// The hosting sheets show their title and the way back until their contents are drawn.
namespace QVNetplayUI {

namespace gaminghostsheets {

void GoBack() { Back(); }

void TitleOnly(const char* title) {
    bool open = true;
    if (!BeginGamingSheet(title, &open, GoBack))
        return;
    EndGamingSheet(open, GoBack);
}

}  // namespace gaminghostsheets

void RenderHostedGamesSheet() { gaminghostsheets::TitleOnly("Host Games"); }
void RenderAddGameSheet() { gaminghostsheets::TitleOnly("Add Game to Host"); }
void RenderHostSetupSheet() { gaminghostsheets::TitleOnly("Host a Game"); }
void RenderJoinRequestsSheet() { gaminghostsheets::TitleOnly("Join requests"); }

}  // namespace QVNetplayUI
