// One-shot timers whose callbacks run on the emulation thread, for devices that wait for host
// time (the simulator owns one, made by its service factory, and registers it as a service of
// the device manager).
#pragma once

#include <base/function.h>
#include <base/types.h>

class IQVTimerService {
public:
    virtual ~IQVTimerService() = default;

    // Runs fn once, delaySeconds from now (at least 1 ms), replacing the request the token
    // names. The token is the request's slot + 1 while the request is pending and goes back to
    // 0 just before fn runs, so it must stay valid until then or until Cancel. A null token is
    // ignored.
    virtual void Request(uint64* token, float delaySeconds, kqfunction<void()> fn) = 0;

    // Withdraws the request the token names (if any) and sets the token to 0.
    virtual void Cancel(uint64* token) = 0;
};
