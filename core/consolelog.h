// The debugger's log writer: a pair of writers for QVLogSetWriteCallbacks that put the time
// tags chosen by a channel's tag flags, then the channel's name and ": ", in front of each
// message and pass the whole text to the console output. The machine position for the tags
// comes from a source that the simulator provides.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <cstdarg>

class QVLogChannel;

// Tag flag bits of a log channel, in the order the tags are written.
enum : uint32 {
    kQVLogTag_BeamPosition = 0x01,      // "(%3d:%3d,%3d) " frame, scan line, cycle
    kQVLogTag_CassettePosition = 0x02,  // "(%3d:%06.3f) " tape position, minutes and seconds
    kQVLogTag_ColdResetTime = 0x04,     // "(%9.6f) " simulated seconds since the cold reset
    kQVLogTag_FastTick = 0x08,          // "%08X | " fast scheduler tick
};

// Machine position for the time tags; the simulator implements it.
class IQVLogTagSource {
public:
    virtual void GetBeamPosition(sint32& frame, sint32& scanLine, sint32& cycle) = 0;
    // Tape position in seconds; false when no tape is loaded.
    virtual bool GetCassettePosition(double& seconds) = 0;
    virtual double GetSecondsSinceColdReset() = 0;
    virtual uint32 GetFastSchedulerTick() = 0;

protected:
    ~IQVLogTagSource() = default;
};

// Without a source the time tags are left out; without an output the messages go nowhere.
void QVConsoleLogSetTagSource(IQVLogTagSource* source);
void QVConsoleLogSetOutput(kqfunction<void(const char* text)> output);

void QVConsoleLogWriteTag(QVLogChannel* channel, const char* text);
void QVConsoleLogWriteTagV(QVLogChannel* channel, const char* format, va_list args);
