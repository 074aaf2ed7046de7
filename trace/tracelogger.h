// Console lines in a trace: while the logger exists, every line written to the debugger console
// becomes an instantaneous event of the "Log" channel (group "Log"), at the tick it was written.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <trace/tracechannel.h>

struct QVTraceContext;

// How the logger reaches the console: installs the function that receives each console line
// with the current tick, or with an empty function removes it. The front end registers its
// console's; without one the logger records only what Log is handed.
using QVTraceConsoleHook = void (*)(kqfunction<void(const char* text, uint64 tick)> logger);
void QVSetTraceConsoleHook(QVTraceConsoleHook hook);

class QVTraceLogger final : public kqrefcounted<IKQRefCount> {
public:
    // Adds the group and its channel and installs itself on the console.
    explicit QVTraceLogger(QVTraceContext& context);
    // Removes itself from the console.
    ~QVTraceLogger() override;

    QVTraceLogger(const QVTraceLogger&) = delete;
    QVTraceLogger& operator=(const QVTraceLogger&) = delete;

    // One trailing line feed is dropped.
    void Log(const char* text, uint64 tick);

    QVTraceChannelStringTable* GetChannel() const { return mpChannel.get(); }

private:
    kqrefptr<QVTraceChannelStringTable> mpChannel;
};

// With one reference.
QVTraceLogger* QVCreateTraceLogger(QVTraceContext& context);
