/*
 * Turns console lines into events of a string table channel. Constructing a logger adds the
 * channel to the trace and then hands the console a function that calls Log; destroying it takes
 * that function away before the logger's reference goes. The channel itself stays with its group.
 */
#include <trace/tracelogger.h>

#include <base/text.h>
#include <trace/tracecollection.h>

#include <cstring>

namespace tracelogger {

QVTraceConsoleHook g_consoleHook = nullptr;

void InstallOnConsole(kqfunction<void(const char*, uint64)> fn) {
    if (g_consoleHook)
        g_consoleHook(std::move(fn));
}

}  // namespace tracelogger

void QVSetTraceConsoleHook(QVTraceConsoleHook hook) { tracelogger::g_consoleHook = hook; }

QVTraceLogger::QVTraceLogger(QVTraceContext& context) {
    QVTraceGroup* group = context.mpCollection->AddGroup(L"Log", kQVTraceGroupType_Log);
    mpChannel = new QVTraceChannelStringTable(context.mBaseTick, context.mSecondsPerTick, L"Log");
    group->AddChannel(mpChannel);
    tracelogger::InstallOnConsole([this](const char* text, uint64 tick) { Log(text, tick); });
}

QVTraceLogger::~QVTraceLogger() {
    tracelogger::InstallOnConsole({});
    mpChannel.reset();
}

void QVTraceLogger::Log(const char* text, uint64 tick) {
    int length = (int)strlen(text);
    // The length test keeps an empty line from reading before the text; "a\n\n" loses one line
    // feed.
    if (length && text[length - 1] == '\n')
        --length;
    const uint32 index = mpChannel->AddString(KQTextU8ToW(text, length));
    mpChannel->AddStringEvent(tick, tick, index, 0xA0FFC0);
}

QVTraceLogger* QVCreateTraceLogger(QVTraceContext& context) {
    QVTraceLogger* logger = new QVTraceLogger(context);
    logger->AddRef();
    return logger;
}
