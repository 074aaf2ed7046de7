/*
 * Carries log channel text to the debugger console and on to an optional secondary writer.
 * QVInitDebuggerLogging joins the parts: a tag source that reads the main simulator on demand, an
 * output function for the finished text, and the two writers that the channels call. Each writer
 * notes its channel in a thread-local for the duration of the call, so code reached through the
 * output function can ask which channel is speaking.
 */
#include <debugger/logoutput.h>

#include <core/consolelog.h>
#include <core/logchannel.h>
#include <cpu/cpuconsole.h>
#include <debugger/defaulttarget.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <cmath>
#include <utility>

namespace logoutput {

kqfunction<void(const char*)> g_secondaryWriter;
thread_local QVLogChannel* t_pWritingChannel = nullptr;

// The main simulator's position; zeros and no tape while there is none.
class SimulatorTagSource final : public IQVLogTagSource {
public:
    void GetBeamPosition(sint32& frame, sint32& scanLine, sint32& cycle) override {
        frame = scanLine = cycle = 0;
        if (QVSimulator* sim = QVDebuggerGetMainSimulator()) {
            const QVAnticEmulator& antic = sim->GetAntic();
            frame = (sint32)antic.mFrame;
            scanLine = (sint32)antic.mY;
            cycle = (sint32)antic.mX;
        }
    }

    bool GetCassettePosition(double& seconds) override {
        QVSimulator* sim = QVDebuggerGetMainSimulator();
        IQVCassette* cassette = sim ? sim->GetCassette() : nullptr;
        // On false, seconds is left as the caller passed it.
        if (!cassette || !cassette->IsLoaded())
            return false;
        seconds = cassette->GetPosition();
        return true;
    }

    double GetSecondsSinceColdReset() override {
        const QVSimulator* sim = QVDebuggerGetMainSimulator();
        // Wraps at 100 seconds: 1234.5 gives 34.5.
        return sim ? std::fmod(sim->SimulatedSecondsSinceColdReset(), 100.0) : 0.0;
    }

    uint32 GetFastSchedulerTick() override {
        const QVSimulator* sim = QVDebuggerGetMainSimulator();
        return sim ? sim->GetTimestamp() : 0;
    }
};

SimulatorTagSource g_tagSource;

void Output(const char* line) {
    QVConsoleWrite(line);
    // The writer may be empty, and an empty function must not be called.
    if (g_secondaryWriter)
        g_secondaryWriter(line);
}

// A scope guard, so the channel pointer is cleared on every way out of a writer, an exception
// included.
struct WritingChannel {
    explicit WritingChannel(QVLogChannel* channel) { t_pWritingChannel = channel; }
    ~WritingChannel() { t_pWritingChannel = nullptr; }
};

}  // namespace logoutput

void QVInitDebuggerLogging(kqfunction<void(const char*)> secondary) {
    logoutput::g_secondaryWriter = std::move(secondary);
    QVConsoleLogSetTagSource(&logoutput::g_tagSource);
    QVConsoleLogSetOutput(logoutput::Output);
    // Installed last, so that the first line a channel writes already finds the tag source and
    // both outputs in place.
    QVLogSetWriteCallbacks(QVConsoleLogWrite, QVConsoleLogWriteV);
}

void QVConsoleLogWrite(QVLogChannel* channel, const char* text) {
    const logoutput::WritingChannel writing(channel);
    QVConsoleLogWriteTag(channel, text ? text : "");
}

void QVConsoleLogWriteV(QVLogChannel* channel, const char* format, va_list args) {
    const logoutput::WritingChannel writing(channel);
    QVConsoleLogWriteTagV(channel, format ? format : "", args);
}

QVLogChannel* QVDebuggerGetLogWritingChannel() { return logoutput::t_pWritingChannel; }
