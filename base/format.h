// printf-style formatting into caller buffers, independent of the C locale.
//
// The C library converts %ls (in narrow formats) and %s (in wide formats) through the
// process's multibyte locale, which is "C" here and rejects anything beyond ASCII. These
// workers behave like vsnprintf/vswprintf but carry such arguments through the library's
// own UTF-8 codec instead.
//
// Narrow formats: %ls/%S and %lc/%C write UTF-8; width and precision count bytes, and a
// precision never splits a sequence. Wide formats: %s decodes UTF-8 (bad bytes become U+FFFD);
// width and precision count characters; %c widens its byte as Latin-1. Numbers and pointers are
// formatted by the C library, one conversion at a time. %n and positional arguments (%1$d) are
// format errors; an unknown conversion is copied as it stands, as the C library does.
#pragma once

#include <base/types.h>
#include <cstdarg>

// vsnprintf semantics: writes at most size bytes including the NUL and returns the length
// the full text needs (negative on a format error, when dst holds the empty string).
int KQFormatV(char* dst, size_t size, const char* fmt, va_list ap);

// vswprintf semantics: returns the number of characters written, or -1 when the text plus its
// NUL does not fit size characters or formatting fails. Unlike glibc's vswprintf, dst is always
// NUL-terminated when size > 0, even on failure: it holds the first size - 1 characters when the
// text does not fit, and the empty string on a format error.
int KQFormatWideV(wchar_t* dst, size_t size, const wchar_t* fmt, va_list ap);
