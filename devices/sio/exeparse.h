// The segments of an Atari executable (a binary-load file), as the executable loader device
// streams them.
#pragma once

#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

class QVLogChannel;

// "EXELOADER": the parse warnings, on by default.
extern QVLogChannel g_QVLCExeLoader;

inline constexpr uint32 kQVExeMaxSegment = 4096;

struct QVExeSegment {
    uint16 mAddress;
    uint16 mLength;   // 1 to 4,096
    uint32 mOffset;   // of the bytes in the data they were parsed from

    bool operator==(const QVExeSegment&) const = default;
};

// Parses a binary-load file: $FFFF markers skipped, start and end addresses, the bytes split
// into segments of at most 4,096 bytes appended to `segments` with offsets plus `base`. An end
// below its start stops the parse; a short last segment takes what remains. Both are logged.
void QVParseExecutable(const uint8* data, size_t len, uint32 base, kqfastvector<QVExeSegment>& segments);
