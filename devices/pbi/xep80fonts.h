// The XEP80's three built-in fonts: 128 characters x 16 scan lines, the pixels of a line in
// bits 7-1 with bit 7 leftmost. Text glyphs take lines 1-9 (descenders reach line 9); the
// ATASCII line-drawing characters run over all 16 lines so that they join between rows.
#pragma once

#include <base/types.h>

extern const uint8 g_QVXEP80Font_Normal[2048];    // the ATASCII set
extern const uint8 g_QVXEP80Font_Intl[2048];      // accented letters in $00-$1A, $60 and $7B
extern const uint8 g_QVXEP80Font_Internal[2048];  // lines 1-9 only
