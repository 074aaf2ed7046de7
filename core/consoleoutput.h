// The line sink that device status dumps and debugger commands write to. The call operator
// formats one printf-style line and hands it to WriteLine; a line that does not fit the
// 3,072-byte buffer is dropped whole rather than cut.
#pragma once

class QVConsoleOutput {
public:
    virtual void WriteLine(const char* line) = 0;

    // Writes nothing when the text is longer than 3,071 characters or formatting fails.
    void operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    ~QVConsoleOutput() = default;
};

// Discards every line.
class QVConsoleOutputNull final : public QVConsoleOutput {
public:
    void WriteLine(const char*) override {}
};
