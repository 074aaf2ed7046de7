// The disk explorer's file viewer: turns a file's bytes into one UTF-8 text in one of six modes
// (ATASCII text unbroken, wrapped by the window or broken at 38 columns; a hex dump; the segment
// list of an Atari executable; a listing of a tokenised MAC/65 source file). Pure: reads only
// the bytes it is given.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <cstddef>

enum : int {
    kQVFileViewText = 0,
    kQVFileViewTextWrapped = 1,
    kQVFileViewText38 = 2,
    kQVFileViewHex = 3,
    kQVFileViewExecutable = 4,
    kQVFileViewMAC65 = 5,
};

// Replaces out with the view of data[0..len) in the given mode; an empty file gives an empty
// text in every mode, a mode outside 0..5 "(unknown view mode)".
void QVFormatFileView(KQStringA& out, const uint8* data, size_t len, int mode);

// Appends one 16-bit code point as UTF-8 (one, two or three bytes).
void QVAppendUTF8(KQStringA& out, uint32 cp);
