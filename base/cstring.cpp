#include <base/cstring.h>

#include <cctype>
#include <cstring>
#include <cwchar>

char* strncpyz(char* dst, const char* src, size_t n) {
    if (n) {
        // Pads like strncpy; the copy is cut one short so the last element can hold the NUL.
        const size_t len = strnlen(src, n - 1);
        memcpy(dst, src, len);
        memset(dst + len, 0, n - len);
    }
    return dst;
}

wchar_t* wcsncpyz(wchar_t* dst, const wchar_t* src, size_t n) {
    if (n) {
        const size_t len = wcsnlen(src, n - 1);
        wmemcpy(dst, src, len);
        wmemset(dst + len, 0, n - len);
    }
    return dst;
}

size_t kqstrlcpy(char* dst, const char* src, size_t size) {
    const size_t len = strlen(src);
    if (size) {
        const size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = 0;
    }
    return len;
}

size_t kqwcslcpy(wchar_t* dst, const wchar_t* src, size_t size) {
    const size_t len = wcslen(src);
    if (size) {
        const size_t n = len < size - 1 ? len : size - 1;
        wmemcpy(dst, src, n);
        dst[n] = 0;
    }
    return len;
}

size_t kqstrlcat(char* dst, const char* src, size_t size) {
    // The destination may be unterminated within size; never read past the buffer.
    const size_t d = strnlen(dst, size);
    const size_t s = strlen(src);
    if (d < size) {
        const size_t room = size - d - 1;
        const size_t n = s < room ? s : room;
        memcpy(dst + d, src, n);
        dst[d + n] = 0;
    }
    return d + s;
}

const char* strskipspace(const char* s) {
    while (isspace((unsigned char)*s))
        ++s;
    return s;
}
