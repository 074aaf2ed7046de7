// The save-state record of a high-level disk drive: head, motor and rotation, and the command
// in progress with the serial interface's part of it. Times are relative to the moment of saving.
#pragma once

#include <base/refcount.h>
#include <core/serialization.h>
#include <sio/siosavestate.h>

class QVSaveStateDisk final : public QVSnapExchangeObject<QVSaveStateDisk, "QVSaveStateDisk"> {
public:
    template<class T>
    void Exchange(T& rw);

    // Throws QVInvalidSaveStateException for a record the drive could never have written.
    void Validate() const;

    uint32 mIdleTimer = 0;  // cycles until the motor stops; 0: stopped
    uint8 mActiveCommandId = 0;
    uint32 mActiveCommandState = 0;
    uint16 mActiveCommandSector = 0;
    uint32 mActiveCommandPhysSector = 0;  // + 1; 0: none
    uint32 mActiveCommandTimer = 0;
    bool mbActiveCommandBuffered = false;
    bool mbActiveCommandBufferedReadTrack = false;
    bool mbActiveCommandBufferedReadError = false;
    bool mbActiveCommandBufferedWriteTrack = false;
    float mRotationalPos = 0;  // fraction of a revolution
    uint32 mCurrentTrack = 0;
    sint32 mBufferedTrack = -1;
    uint16 mLastReadSector = 0;
    kqrefptr<QVSaveStateSioActiveCommand> mpActiveCommand;
    // Bit 8 set: bits 0-7 are the floppy controller status and bit 9 the error flag; 0 (a record
    // without the member): both are kept from before the load. A read resumed while the drive
    // waits for its sector needs the status the search found.
    uint16 mFDCStatus = 0;
};
