// The log channels that the UI writes to.
#pragma once

#include <core/logchannel.h>

// Online play: blocked media requests during a session, emulation errors.
extern QVLogChannel g_QVLCNetplay;
