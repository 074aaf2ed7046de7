// The online-play log channel and the fixed seed of the machine's randomness during a session.
#pragma once

#include <base/types.h>
#include <core/logchannel.h>

// Session events: admission, transfers, desyncs, resyncs, emulation errors during a session.
extern QVLogChannel g_QVLCNetplay;

// Both peers seed the machine's random number generator with this value when they enter the
// lockstep, so that their machines start from the same state.
inline constexpr uint32 kNetplayMasterSeed = 0x5EED1A7Cu;
