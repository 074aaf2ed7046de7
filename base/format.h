// printf-style formatting into caller buffers, independent of the C locale.
//
// The C library converts %ls (in narrow formats) and %s (in wide formats) through the
// process's multibyte locale, which is "C" here and rejects anything beyond ASCII. These
// workers behave like vsnprintf/vswprintf but carry such arguments through the library's
// own UTF-8 codec instead.
#pragma once

#include <base/types.h>
#include <cstdarg>

// vsnprintf semantics: writes at most size bytes including the NUL and returns the length
// the full text needs (negative on a format error).
int KQFormatV(char* dst, size_t size, const char* fmt, va_list ap);

// vswprintf semantics: returns the number of characters written, or -1 when the text plus its
// NUL does not fit size characters or formatting fails. Unlike glibc's vswprintf, dst is always
// NUL-terminated when size > 0, even on failure.
int KQFormatWideV(wchar_t* dst, size_t size, const wchar_t* fmt, va_list ap);
