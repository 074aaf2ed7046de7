/*
 * Wraps the built-in container in one shared HelpData, constructed on first call.
 */
#include <frontend/ui/help/helpdata.h>

namespace QVHelp {

HelpData& GetHelpData() {
    static HelpData s_data(kQVHelpData, kQVHelpDataSize);
    return s_data;
}

}  // namespace QVHelp
