// The log channels that the UI writes to.
#pragma once

// Online play: blocked media requests during a session, emulation errors.
#include <netplay/netplaylog.h>
