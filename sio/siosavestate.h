// Save-state records of the serial bus: the bus manager's partial command frame, and a device's
// active command with its running and queued steps (stored by the device in its own record).
#pragma once

#include <base/refcount.h>
#include <base/vector.h>
#include <core/enumtable.h>
#include <core/serialization.h>
#include <sio/siostep.h>

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVSIOStepType>();

class QVSaveStateSioManager final : public QVSnapExchangeObject<QVSaveStateSioManager, "QVSaveStateSioManager"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint32 mCommandCyclesPerBit = 0;
    uint8 mCommandBufferIndex = 0;  // 0 to 5
    uint8 mCommandBuffer[5] = {};
};

// setxferrate keeps cycles per byte in arg1 and cycles per bit in arg2, the reverse of the step.
class QVSaveStateSioCommandStep final
    : public QVSnapExchangeObject<QVSaveStateSioCommandStep, "QVSaveStateSioCommandStep"> {
public:
    template<class T>
    void Exchange(T& rw);

    QVSIOStepType mStepType = kQVSIOStep_None;
    uint32 mArg1 = 0;
    uint32 mArg2 = 0;
    // A send: its bytes; the running receive: the bytes received so far.
    kqfastvector<uint8> mTransferData;
};

// Times are stored relative to the tick of saving.
class QVSaveStateSioActiveCommand final
    : public QVSnapExchangeObject<QVSaveStateSioActiveCommand, "QVSaveStateSioActiveCommand"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mDeviceId = 0;
    sint32 mTransferStartTime = 0;
    uint32 mTransferIndex = 0;
    bool mbTransferError = false;
    uint32 mTransferCyclesPerBit = 0;
    uint32 mTransferCyclesPerByte = 0;
    bool mbTransmitSynchronous = false;
    kqrefptr<QVSaveStateSioCommandStep> mpCurrentStep;
    uint32 mStepDelay = 0;
    kqvector<kqrefptr<QVSaveStateSioCommandStep>> mSteps;
    sint64 mQueueTime = 0;
    uint32 mQueueCyclesPerByte = 0;
    sint64 mCommandFrameEndTime = 0;
    sint64 mCommandDeassertTime = 0;
};
