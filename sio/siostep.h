// The steps of a device's reply queue on the serial bus, shared by the bus and its save-state
// records.
#pragma once

#include <base/types.h>

// Values 0-9 have names in the save states; the fast replies exist only while an accelerated
// request is served.
enum QVSIOStepType : uint8 {
    kQVSIOStep_None = 0,
    kQVSIOStep_Delay = 1,
    kQVSIOStep_Send = 2,
    kQVSIOStep_SendAuto = 3,
    kQVSIOStep_Receive = 4,
    kQVSIOStep_ReceiveAuto = 5,
    kQVSIOStep_SetTransferRate = 6,
    kQVSIOStep_SetSyncTransfer = 7,
    kQVSIOStep_Fence = 8,
    kQVSIOStep_End = 9,
    kQVSIOStep_FastAck = 10,
    kQVSIOStep_FastNak = 11,
    kQVSIOStep_FastComplete = 12,
    kQVSIOStep_FastError = 13,
};

// The most bytes a device's transfer buffer holds.
inline constexpr uint32 kQVSIOMaxTransferBuffer = 65536;
