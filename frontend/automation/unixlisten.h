// Listening Unix-domain sockets for the automation servers. The socket file appears at its path
// only once it accepts connections: it is bound under a temporary name beside the path, narrowed
// to mode 0600, set listening and then renamed into place, so a client that waits for the file
// never meets a refused connection, and no other user can connect in between.
#pragma once

#include <string>

namespace QVAutomation {

// The longest path a socket address holds, less the terminator.
constexpr size_t kMaxUnixSocketPath = 103;

// Returns the listening, non-blocking descriptor, or -1 with the failed step in error. The caller
// has cleared the path (a file left there may be replaced or make the bind fail).
int ListenUnixSocket(const std::string& path, int backlog, std::string& error);

}  // namespace QVAutomation
