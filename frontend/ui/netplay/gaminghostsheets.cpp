#include <frontend/ui/netplay/gaminghostsheets.h>

// The hosting sheets are not drawn yet: their screens show nothing in Gaming Mode.
namespace QVNetplayUI {

void RenderHostedGamesSheet() {}
void RenderAddGameSheet() {}
void RenderHostSetupSheet() {}
void RenderJoinRequestsSheet() {}

}  // namespace QVNetplayUI
