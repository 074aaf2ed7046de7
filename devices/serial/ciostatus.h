// CIO status codes the serial devices' host-side handlers return.
#pragma once

#include <base/types.h>

namespace QVSerialCIO {

inline constexpr sint32 kNotDone = -1;  // call again later
inline constexpr sint32 kSuccess = 1;
inline constexpr sint32 kBreak = 128;
inline constexpr sint32 kBadUnit = 130;
inline constexpr sint32 kNotSupported = 146;
inline constexpr sint32 kConcurrentMode = 153;
inline constexpr sint32 kNotConcurrent = 154;

}  // namespace QVSerialCIO
