/*
 * Builds each log line from the channel's prefix and its message and passes it to the installed
 * output. Both writers share AppendPrefix, which asks the tag source only for the tags that the
 * channel's flags select. The source and the output are globals that the two setters can replace
 * at run time.
 */
#include <core/consolelog.h>

#include <base/string.h>
#include <core/logchannel.h>
#include <utility>

namespace {

IQVLogTagSource* g_pTagSource = nullptr;
kqfunction<void(const char*)> g_output;

void AppendPrefix(KQStringA& line, const QVLogChannel* channel) {
    const uint32 flags = channel->mTagFlags;

    if (g_pTagSource) {
        IQVLogTagSource& src = *g_pTagSource;

        if (flags & kQVLogTag_BeamPosition) {
            sint32 frame = 0, y = 0, x = 0;
            src.GetBeamPosition(frame, y, x);
            line.append_sprintf("(%3d:%3d,%3d) ", frame, y, x);
        }

        if (flags & kQVLogTag_CassettePosition) {
            double t = 0;
            if (src.GetCassettePosition(t)) {
                // 125.5 seconds split into 2 minutes and 5.5 seconds, written as "(  2:05.500) ";
                // the text for no tape has the same width, so columns stay aligned.
                const int minutes = (int)(t / 60.0);
                line.append_sprintf("(%3d:%06.3f) ", minutes, t - minutes * 60.0);
            } else {
                line.append("(---:--.---) ");
            }
        }

        if (flags & kQVLogTag_ColdResetTime)
            line.append_sprintf("(%9.6f) ", src.GetSecondsSinceColdReset());

        if (flags & kQVLogTag_FastTick)
            line.append_sprintf("%08X | ", src.GetFastSchedulerTick());
    }

    if (channel->mpName)
        line.append(channel->mpName);
    line.append(": ");
}

}  // namespace

void QVConsoleLogSetTagSource(IQVLogTagSource* source) { g_pTagSource = source; }

void QVConsoleLogSetOutput(kqfunction<void(const char*)> output) { g_output = std::move(output); }

void QVConsoleLogWriteTag(QVLogChannel* channel, const char* text) {
    // Without an output the tag source is not asked and nothing is formatted.
    if (!g_output)
        return;

    KQStringA line;
    AppendPrefix(line, channel);
    // Appended as plain text, so percent signs in it are not interpreted.
    line.append(text);
    g_output(line.c_str());
}

void QVConsoleLogWriteTagV(QVLogChannel* channel, const char* format, va_list args) {
    if (!g_output)
        return;

    KQStringA line;
    AppendPrefix(line, channel);
    line.append_vsprintf(format, args);
    g_output(line.c_str());
}
