// What the machine and its devices report to the user: drive lights, motor and error states,
// H:, IDE, PCLink, flash-write and cartridge activity, the cassette and recording positions,
// a modem connection text, the status message and error messages. The status renderer
// implements it; a device handed a null manager reports nothing. Emulation thread only.
#pragma once

#include <base/types.h>

class IQVDeviceIndicatorManager {
public:
    // Status flags |= bits (bit n: drive Dn+1 is busy).
    virtual void SetStatusFlags(uint32 bits) = 0;
    // Status flags = (flags & ~mask) | (value & mask).
    virtual void ResetStatusFlags(uint32 mask, uint32 value) = 0;
    // Flags shown for one overlay pass.
    virtual void PulseStatusFlags(uint32 bits) = 0;
    // Counters 0-7; other indices are ignored.
    virtual void SetStatusCounter(uint32 index, uint32 value) = 0;
    // Drives 0-14 (D1-D15); other indices are ignored.
    virtual void SetDiskLEDState(uint32 drive, int state) = 0;
    virtual void SetDiskMotorActivity(uint32 drive, bool active) = 0;
    virtual void SetDiskErrorState(uint32 drive, bool error) = 0;
    virtual void SetHActivity(bool write) = 0;
    // write: the sector access is a write; the sector number is not kept.
    virtual void SetIDEActivity(bool write, uint32 sector) = 0;
    virtual void SetPCLinkActivity(bool write) = 0;
    // Lit for one overlay pass after a completed flash program or erase.
    virtual void SetFlashWriteActivity() = 0;
    // Two light colours as 0xRRGGBB; negative: off.
    virtual void SetCartridgeActivity(int colour1, int colour2) = 0;
    virtual void SetCassetteIndicatorVisible(bool visible) = 0;
    // Position and length in seconds.
    virtual void SetCassettePosition(float position, float length, bool recordMode, bool fskMode) = 0;
    // Recording ended.
    virtual void SetRecordingPosition() = 0;
    virtual void SetRecordingPositionPaused() = 0;
    virtual void SetRecordingPosition(float seconds, sint64 bytes, bool video) = 0;
    // Null: empty.
    virtual void SetModemConnection(const char* text) = 0;
    // Null empties the message; it stays until replaced.
    virtual void SetStatusMessage(const wchar_t* text) = 0;
    // The first id is 1.
    virtual uint32 AllocateErrorSourceId() = 0;
    // Clears the shown error only when it came from the source.
    virtual void ClearErrors(uint32 source) = 0;
    // Replaces the shown error (null empties it); the latest report wins.
    virtual void ReportError(uint32 source, const wchar_t* text) = 0;

protected:
    ~IQVDeviceIndicatorManager() = default;
};
