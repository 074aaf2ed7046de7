// What the clock chip tests share: a host time they move by hand and a console that keeps lines.
#pragma once

#include <base/types.h>
#include <core/consoleoutput.h>
#include <devices/drives/chips/rtctime.h>

#include <string>
#include <vector>

// 2026-12-18 01:39:29.250, a Friday (python: datetime(2026, 12, 18, 1, 39, 29, 250000)).
inline constexpr sint64 kRTCTestHostTime = 1797557969250;

struct RTCTestHostClock {
    QVRTCHostTimeFn Fn() {
        return [this] { return mNow; };
    }
    sint64 mNow = kRTCTestHostTime;
};

struct RTCTestConsole final : QVConsoleOutput {
    void WriteLine(const char* line) override { mLines.emplace_back(line); }
    std::string Text() const {
        std::string s;
        for (const std::string& line : mLines)
            s += line + "\n";
        return s;
    }
    std::vector<std::string> mLines;
};
