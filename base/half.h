// Conversions between IEEE single-precision and half-precision floats.
#pragma once

#include <base/types.h>

// Half-precision bits of the float at f, rounded to nearest with ties to even. Magnitudes that
// round to 65520 or more become infinity; a NaN becomes 0x7E00 (quiet) or 0x7D00 (signalling)
// with the input's sign.
uint16 KQConvertFloatToHalf(const void* f);

// Writes the exact single-precision value of the half h to the float at f.
void KQConvertHalfToFloat(uint16 h, void* f);
