// The custom device's device-server engine over host sockets (see devices/custom/customnetengine.h).
#pragma once

#include <devices/custom/customnetengine.h>

kqrefptr<IQVDeviceCustomNetworkEngine> QVCreateDeviceCustomNetworkEngine(uint16 port, IQVTimerService& timers,
                                                                         kqfunction<void()> notify, float waitSeconds);
