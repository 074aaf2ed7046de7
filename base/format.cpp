#include <base/format.h>

#include <cstdio>
#include <cwchar>

int KQFormatV(char* dst, size_t size, const char* fmt, va_list ap) {
    return vsnprintf(dst, size, fmt, ap);
}

int KQFormatWideV(wchar_t* dst, size_t size, const wchar_t* fmt, va_list ap) {
    const int r = vswprintf(dst, size, fmt, ap);
    if (r < 0 && size > 0)
        dst[size - 1] = 0;
    return r;
}
