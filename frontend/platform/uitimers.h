// One-shot timers whose callbacks run on the emulation thread: SDL's timer thread notices the
// expiry and hands the callback to the async dispatcher, which the emulation thread drains.
#pragma once

#include <base/types.h>
#include <core/timerservice.h>

class IQVAsyncDispatcher;

// A new SDL timer service, owned by the caller; callbacks are queued on dispatcher.
IQVTimerService* QVCreateTimerService(IQVAsyncDispatcher& dispatcher);

// The interval of a request: delaySeconds x 1000 truncated, at least 1 ms.
uint32 QVTimerIntervalMs(float delaySeconds);
