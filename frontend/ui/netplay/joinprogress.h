// What the join progress screens of both renderings decide alike: whether the attempt has ended
// and the title that names how it ended.
#pragma once

#include <base/types.h>

#include <string>

namespace QVNetplayUI {

// The join phases 8 (ended), 9 (desynchronised) and 10 (failed).
bool JoinAttemptEnded(uint8 phase);
// "Join request declined" (the error says "declined"), "Another player was chosen" ("chose
// another"), "Could not join" (ended otherwise) or "Joining session".
const char* JoinProgressTitle(bool ended, const std::string& error);

}  // namespace QVNetplayUI
