// Bounded C-string copies that always leave the destination terminated.
#pragma once

#include <cstddef>

// strncpy/wcsncpy (rest of dst padded with NULs), then dst[n - 1] = NUL. n must be at least 1;
// n == 0 writes nothing.
char* strncpyz(char* dst, const char* src, size_t n);
wchar_t* wcsncpyz(wchar_t* dst, const wchar_t* src, size_t n);

// When size > 0, copies min(strlen(src), size - 1) characters plus a NUL. Returns the length of
// src; a result of size or more means the copy was cut.
size_t kqstrlcpy(char* dst, const char* src, size_t size);
size_t kqwcslcpy(wchar_t* dst, const wchar_t* src, size_t size);

// Appends src to dst within a buffer of size characters; returns strlen(dst) + strlen(src) as
// they were before the call.
size_t kqstrlcat(char* dst, const char* src, size_t size);

// The first character of s that is not a C-locale space.
const char* strskipspace(const char* s);
inline char* strskipspace(char* s) {
    return const_cast<char*>(strskipspace(const_cast<const char*>(s)));
}
