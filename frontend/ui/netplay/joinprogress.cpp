#include <frontend/ui/netplay/joinprogress.h>

namespace QVNetplayUI {

bool JoinAttemptEnded(uint8 phase) { return phase >= 8 && phase <= 10; }

const char* JoinProgressTitle(bool ended, const std::string& error) {
    if (!ended)
        return "Joining session";
    if (error.find("declined") != std::string::npos)
        return "Join request declined";
    if (error.find("chose another") != std::string::npos)
        return "Another player was chosen";
    return "Could not join";
}

}  // namespace QVNetplayUI
