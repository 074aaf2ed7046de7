// Meanings of the one-byte status codes that programs on the machine report: Atari BASIC error
// numbers below 128, CIO, SIO and DOS status codes from 128 up. Several codes mean different
// things under different DOS versions, so a code decodes to every known meaning, each with the
// name of the system that uses it.
#pragma once

#include <base/types.h>
#include <base/vector.h>

// Source name and message of one meaning. The strings are static.
struct QVErrorMeaning {
    const wchar_t* mpSource;
    const wchar_t* mpMessage;
};

// Every meaning of the code in table order; empty for a code with none.
kqfastvector<QVErrorMeaning> QVDecodeError(uint8 code);
