// An indicator manager that records every call as one line of text, for tests of the devices
// that report activity.
#pragma once

#include <base/types.h>
#include <core/deviceindicators.h>

#include <cstdio>
#include <string>
#include <vector>

// Turns each indicator call into one line of text, the method name with its arguments in
// parentheses, and appends it to a shared list in call order. The overrides format through one
// private helper and drive no display. A test runs a device against this object, then compares the
// list itself or counts lines by their beginning.
class FakeIndicatorManager final : public IQVDeviceIndicatorManager {
public:
    std::vector<std::string> mCalls;

    // The calls whose text starts with the prefix.
    size_t Count(const char* prefix) const {
        // A match must sit at position 0, and each comparison adds 0 or 1. The prefix
        // "SetRecordingPosition" also counts "SetRecordingPositionPaused()"; ending it with "("
        // leaves that call out but still takes both overloads.
        size_t n = 0;
        for (const std::string& call : mCalls)
            n += call.rfind(prefix, 0) == 0;
        return n;
    }

    void SetStatusFlags(uint32 bits) override { Log("SetStatusFlags(%u)", bits); }
    void ResetStatusFlags(uint32 mask, uint32 value) override { Log("ResetStatusFlags(%u,%u)", mask, value); }
    void PulseStatusFlags(uint32 bits) override { Log("PulseStatusFlags(%u)", bits); }
    void SetStatusCounter(uint32 index, uint32 value) override { Log("SetStatusCounter(%u,%u)", index, value); }
    void SetDiskLEDState(uint32 drive, int state) override { Log("SetDiskLEDState(%u,%d)", drive, state); }
    void SetDiskMotorActivity(uint32 drive, bool on) override { Log("SetDiskMotorActivity(%u,%d)", drive, on); }
    void SetDiskErrorState(uint32 drive, bool on) override { Log("SetDiskErrorState(%u,%d)", drive, on); }
    void SetHActivity(bool write) override { Log("SetHActivity(%d)", write); }
    void SetIDEActivity(bool write, uint32 sector) override { Log("SetIDEActivity(%d,%u)", write, sector); }
    void SetPCLinkActivity(bool write) override { Log("SetPCLinkActivity(%d)", write); }
    void SetFlashWriteActivity() override { Log("SetFlashWriteActivity()"); }
    void SetCartridgeActivity(int colour1, int colour2) override {
        Log("SetCartridgeActivity(%d,%d)", colour1, colour2);
    }
    void SetCassetteIndicatorVisible(bool visible) override { Log("SetCassetteIndicatorVisible(%d)", visible); }
    // %g keeps six significant digits, so 1.5 is logged as "1.5" and 1234567 as "1.23457e+06"; the
    // flags appear as 0 or 1.
    void SetCassettePosition(float position, float length, bool record, bool fsk) override {
        Log("SetCassettePosition(%g,%g,%d,%d)", position, length, record, fsk);
    }
    void SetRecordingPosition() override { Log("SetRecordingPosition()"); }
    void SetRecordingPositionPaused() override { Log("SetRecordingPositionPaused()"); }
    void SetRecordingPosition(float seconds, sint64 bytes, bool video) override {
        Log("SetRecordingPosition(%g,%lld,%d)", seconds, (long long)bytes, video);
    }
    // Null and empty text both give "SetModemConnection()".
    void SetModemConnection(const char* text) override { Log("SetModemConnection(%s)", text ? text : ""); }
    void SetStatusMessage(const wchar_t* text) override { Log("SetStatusMessage(%ls)", text ? text : L""); }
    uint32 AllocateErrorSourceId() override {
        Log("AllocateErrorSourceId()");
        // Incremented before it is returned, so the first id is 1; the logged line does not show
        // the id.
        return ++mLastSourceId;
    }
    void ClearErrors(uint32 source) override { Log("ClearErrors(%u)", source); }
    void ReportError(uint32 source, const wchar_t* text) override {
        Log("ReportError(%u,%ls)", source, text ? text : L"");
    }

private:
    template<class... A>
    void Log(const char* format, A... args) {
        char buffer[256];
        // Longer text is cut to 255 characters plus the terminator, so an expected line must be
        // cut likewise.
        std::snprintf(buffer, sizeof buffer, format, args...);
        mCalls.emplace_back(buffer);
    }

    uint32 mLastSourceId = 0;
};
