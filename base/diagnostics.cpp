/*
 * Writes assertion reports and printf-style debug text to stderr, using the heap only for text too
 * long for a stack buffer.
 */
#include <base/diagnostics.h>

#include <base/format.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

int KQAssert(const char* expr, const char* file, int line) {
    fprintf(stderr, "%s(%d): Assert failed: %s\n", file, line, expr);
    fflush(stderr);
    return 1;
}

int KQAssertPtr(const char* expr, const char* file, int line) {
    fprintf(stderr, "%s(%d): Assert failed: %s is not a valid pointer\n", file, line, expr);
    fflush(stderr);
    return 1;
}

void KQDebugPrint(const char* format, ...) {
    // Formatted by the library's own worker so that %ls with non-ASCII text works without a
    // locale.
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    const int len = KQFormatV(buf, sizeof buf, format, ap);
    va_end(ap);

    if (len < 0)
        return;

    // The terminator needs a byte too: a length of 1023 fits, while 1024 is formatted again into
    // 1025 bytes.
    if ((size_t)len < sizeof buf) {
        fwrite(buf, 1, (size_t)len, stderr);
        return;
    }

    char* big = (char*)malloc((size_t)len + 1);
    if (!big)
        return;
    // The first pass used up ap, so the arguments are started afresh.
    va_start(ap, format);
    KQFormatV(big, (size_t)len + 1, format, ap);
    va_end(ap);
    fwrite(big, 1, (size_t)len, stderr);
    free(big);
}
