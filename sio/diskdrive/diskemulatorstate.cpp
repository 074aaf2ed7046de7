// Saving and loading the drive's state, and the determinism fingerprint that online play compares.
#include <sio/diskdrive/diskemulator.h>
#include <sio/diskdrive/disksavestate.h>

#include <cmath>

namespace diskemulatorstate {

// Takes the low bytes of value, lowest first, so the hash does not depend on the host's byte
// order: 0x1234 with bytes = 2 adds 0x34, then 0x12.
void FNVAdd(uint32& h, uint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        h ^= (uint8)(value >> (8 * i));
        h *= 16777619u;
    }
}

}  // namespace diskemulatorstate

void QVDiskEmulator::SaveState(IQVObjectState** out) const {
    const uint32 now = Now();
    kqrefptr<QVSaveStateDisk> rec(new QVSaveStateDisk);
    rec->mIdleTimer = IsMotorRunning() ? mMotorOffDeadline - now : 0;
    rec->mActiveCommandId = mActiveCommand;
    rec->mActiveCommandState = mCommandState;
    rec->mActiveCommandSector = (uint16)mSector;
    // Moved up by one so that -1, no sector, is stored as 0; LoadState takes the one off again.
    rec->mActiveCommandPhysSector = (uint32)(mCurrentPhysSector + 1);
    rec->mActiveCommandTimer = mbCommandActive ? now - mCommandStartTime : 0;
    rec->mbActiveCommandBuffered = mbBuffered;
    rec->mbActiveCommandBufferedReadTrack = mbBufferedReadTrack;
    rec->mbActiveCommandBufferedReadError = mbBufferedReadError;
    rec->mbActiveCommandBufferedWriteTrack = mbBufferedWriteTrack;
    rec->mRotationalPos = (float)GetUpdatedRotationalCounter() / (float)Revolution();
    rec->mCurrentTrack = (uint32)mCurrentTrack;
    rec->mBufferedTrack = mBufferedTrack;
    rec->mLastReadSector = (uint16)mLastReadSector;
    // Bit 8 is set even when the status is 0, so that LoadState can tell a saved zero from an
    // absent member. Status 0x10 with the error flag gives 0x310.
    rec->mFDCStatus = (uint16)(0x100 | mFDCStatus | (mbErrorFlag ? 0x200 : 0));
    if (mpSIO) {
        IQVObjectState* command = nullptr;
        mpSIO->SaveActiveCommandState(&command);
        if (command) {
            rec->mpActiveCommand =
                const_cast<QVSaveStateSioActiveCommand*>(QVCastObjectState<QVSaveStateSioActiveCommand>(command));
            command->Release();
        }
    }
    *out = rec.release();
}

void QVDiskEmulator::LoadState(const IQVObjectState& state) {
    const QVSaveStateDisk* rec = QVCastObjectState<QVSaveStateDisk>(&state);
    // Comes before any change, so a refused record leaves both the drive and the serial interface
    // as they were.
    rec->Validate();

    // First, as replacing the interface's command aborts the one the drive had.
    if (mpSIO)
        mpSIO->LoadActiveCommandState(rec->mpActiveCommand.get());

    const uint32 now = Now();
    if (rec->mIdleTimer) {
        TurnOnMotor(0);
        mMotorOffDeadline = now + rec->mIdleTimer;
        SetMotorEvent();
    } else {
        TurnOffMotor();
    }

    const double x = rec->mRotationalPos;
    // Keeps only the fraction, rounds to the nearest cycle and wraps a full turn to 0. With a
    // revolution of 1000, 0.9996 becomes 1000 and then 0, and -0.25 becomes 750.
    const uint32 position = (uint32)((double)Revolution() * (x - std::floor(x)) + 0.5) % Revolution();
    // A position behind the stored one is taken as lying in the next turn, so count and position
    // together never step back.
    if (position < mRotationalPosition)
        ++mRotationCount;
    SetRotationalPosition(position);
    mLastRotationUpdate = now;

    mActiveCommand = rec->mActiveCommandId;
    mCommandState = rec->mActiveCommandState;
    mSector = rec->mActiveCommandSector;
    mCurrentPhysSector = (sint32)rec->mActiveCommandPhysSector - 1;
    mbBuffered = rec->mbActiveCommandBuffered;
    mbBufferedReadTrack = rec->mbActiveCommandBufferedReadTrack;
    mbBufferedReadError = rec->mbActiveCommandBufferedReadError;
    mbBufferedWriteTrack = rec->mbActiveCommandBufferedWriteTrack;
    mCurrentTrack = (sint32)rec->mCurrentTrack;
    mBufferedTrack = rec->mBufferedTrack;
    mLastReadSector = rec->mLastReadSector;
    if (rec->mFDCStatus) {
        mFDCStatus = (uint8)rec->mFDCStatus;
        mbErrorFlag = (rec->mFDCStatus & 0x200) != 0;
    }
    mbCommandActive = mActiveCommand != 0 || rec->mpActiveCommand;
    mbWaitingForFence = mActiveCommand != 0;
    // The subtraction may wrap below zero: now = 100 with a timer of 300 stores 0xFFFFFF38, and a
    // later now minus that still gives the right elapsed time.
    if (mbCommandActive)
        mCommandStartTime = now - rec->mActiveCommandTimer;
}

uint32 QVDiskEmulator::GetNetplayDeterminismFingerprint() const {
    if (!mbEnabled)
        return 0;
    uint32 h = 0x811C9DC5;
    diskemulatorstate::FNVAdd(h, GetUpdatedRotationalCounter(), 4);
    diskemulatorstate::FNVAdd(h, mRotationCount, 4);
    diskemulatorstate::FNVAdd(h, mActiveCommand, 1);
    diskemulatorstate::FNVAdd(h, mFDCStatus, 1);
    diskemulatorstate::FNVAdd(h, (uint32)mCurrentTrack, 4);
    diskemulatorstate::FNVAdd(h, mLastTransferLength, 4);
    // 0 is kept for a disabled drive, so a hash that happens to be 0 becomes 1.
    return h ? h : 1;
}
