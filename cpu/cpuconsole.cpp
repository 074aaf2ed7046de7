#include <cpu/cpuconsole.h>

#include <base/format.h>
#include <cstdarg>
#include <utility>

namespace {
kqfunction<void(const char*)> g_consoleOutput;
}  // namespace

void QVConsoleSetOutput(kqfunction<void(const char*)> output) {
    g_consoleOutput = std::move(output);
}

void QVConsoleWrite(const char* text) {
    if (g_consoleOutput)
        g_consoleOutput(text);
}

void QVConsolePrintfImpl(const char* format, ...) {
    if (!g_consoleOutput)
        return;

    char buf[3072];
    va_list ap;
    va_start(ap, format);
    const int len = KQFormatV(buf, sizeof buf, format, ap);
    va_end(ap);

    if (len >= 0 && (size_t)len < sizeof buf)
        g_consoleOutput(buf);
}
