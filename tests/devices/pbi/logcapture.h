// Collects what the log channels write, formatted, while installed.
#pragma once

#include <core/logchannel.h>

#include <cstdarg>
#include <cstdio>
#include <string>

// Routes log output into one static string from construction to destruction; the text stays
// readable afterwards, until the next instance clears it.
class QVTestLogCapture {
public:
    QVTestLogCapture() {
        Text().clear();
        QVLogSetWriteCallbacks(Write, WriteV);
    }
    ~QVTestLogCapture() { QVLogSetWriteCallbacks(nullptr, nullptr); }

    QVTestLogCapture(const QVTestLogCapture&) = delete;
    QVTestLogCapture& operator=(const QVTestLogCapture&) = delete;

    // Static because the callbacks are handed no instance to append to.
    static std::string& Text() {
        static std::string text;
        return text;
    }

private:
    static void Write(QVLogChannel*, const char* text) { Text() += text; }
    static void WriteV(QVLogChannel*, const char* format, va_list args) {
        // Each formatted message keeps at most 255 characters.
        char buf[256];
        vsnprintf(buf, sizeof buf, format, args);
        Text() += buf;
    }
};
