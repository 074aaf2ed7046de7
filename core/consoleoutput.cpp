/*
 * Formats into a stack buffer and forwards the line only when the returned length is non-negative
 * and below the buffer size.
 */
#include <core/consoleoutput.h>

#include <base/format.h>
#include <cstdarg>

void QVConsoleOutput::operator()(const char* format, ...) {
    char buf[3072];

    va_list ap;
    va_start(ap, format);
    const int len = KQFormatV(buf, sizeof buf, format, ap);
    va_end(ap);

    if (len >= 0 && (unsigned)len < sizeof buf)
        WriteLine(buf);
}
