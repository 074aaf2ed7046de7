// Fixed-ratio chroma resampling of byte rows: 2:1 and 4:1 reductions and 1:2 and 1:4
// enlargements with short linear or binomial kernels, and the quarter-sample realignments
// between co-sited and centred 4:2:2 chroma. All rounding adds half of the divisor before the
// shift; indices outside a row repeat its edge sample.
//
// Horizontal functions take (dst, src, w); vertical ones (dst, rows, w, phase), rows oldest
// first. For the expansions w is the destination width, for the others the source width.
#pragma once

#include <base/types.h>

namespace nsKQPixmapSpanUtils {

// d[2j] = s[j], d[2j + 1] = average of s[j], s[j + 1]; from k = (w - 1) / 2 on, s[k].
void horiz_expand2x_coaligned(uint8* dst, const uint8* src, int w);
// d[0] = s[0], then quarter/three-quarter blends of each pair; an even w ends with s[(w - 1) / 2].
void horiz_expand2x_centered(uint8* dst, const uint8* src, int w);
// Four outputs per pair at phases 0, 1/4, 1/2, 3/4; from k = (w - 1) / 4 on, s[k].
void horiz_expand4x_coaligned(uint8* dst, const uint8* src, int w);
// ceil(w / 2) outputs: (1 2 1) / 4 around s[2k].
void horiz_compress2x_coaligned(uint8* dst, const uint8* src, int w);
// ceil(w / 2) outputs: (1 3 3 1) / 8 over s[2k - 1] .. s[2k + 2].
void horiz_compress2x_centered(uint8* dst, const uint8* src, int w);
// ceil(w / 4) outputs: (1 4 6 4 1) / 16 around s[4k].
void horiz_compress4x_coaligned(uint8* dst, const uint8* src, int w);
// ceil(w / 4) outputs: (1 7 21 35 35 21 7 1) / 128 over s[4k - 2] .. s[4k + 5].
void horiz_compress4x_centered(uint8* dst, const uint8* src, int w);
// w outputs: (3 1) / 4 of s[k], s[k + 1]; the last sample kept.
void horiz_realign_to_centered(uint8* dst, const uint8* src, int w);
// w outputs: (1 3) / 4 of s[k - 1], s[k]; the first sample kept.
void horiz_realign_to_coaligned(uint8* dst, const uint8* src, int w);

// (3 near + far) / 4; near is row 1 when bit 7 of phase is set, else row 0.
void vert_expand2x_centered(uint8* dst, const uint8* const* srcRows, int w, uint8 phase);
// Eighths of rows 0 and 1 by bits 6-7 of phase: 7:1, 5:3, 3:5, 1:7.
void vert_expand4x_centered(uint8* dst, const uint8* const* srcRows, int w, uint8 phase);
// The compressions ignore phase.
void vert_compress2x_centered_fast(uint8* dst, const uint8* const* srcRows, int w, uint8 phase);
void vert_compress2x_centered(uint8* dst, const uint8* const* srcRows, int w, uint8 phase);
void vert_compress4x_centered(uint8* dst, const uint8* const* srcRows, int w, uint8 phase);

}  // namespace nsKQPixmapSpanUtils
