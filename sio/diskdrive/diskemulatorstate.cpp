// The drive's save-state record and the determinism fingerprint that online play compares.
#include <sio/diskdrive/diskemulator.h>
#include <sio/diskdrive/disksavestate.h>

#include <core/serializer.h>

#include <cmath>
#include <type_traits>

namespace diskemulatorstate {

// The states each command letter can hold, as bit masks over states 0-63.
uint64 StateBits(std::initializer_list<uint32> states) {
    uint64 bits = 0;
    for (uint32 s : states)
        bits |= (uint64)1 << s;
    return bits;
}

uint64 GetValidStates(uint8 letter) {
    switch (letter) {
        case 0: return ~(uint64)0;
        case 'R':
        case 'r': return StateBits({0, 10, 11, 13, 14, 15, 16, 20, 21});
        case 'P':
        case 'p':
        case 'W':
        case 'w': return StateBits({0, 1, 10, 11, 13, 14, 15, 16, 20, 50, 60});
        case '!': return StateBits({0, 1, 2, 3, 4, 5, 6});
        case 'X': return StateBits({0, 1, 2, 3, 10, 11});
        case '-': return StateBits({0, 1, 2});
        case 'H': return StateBits({0});
        case 'S':
        case 'N':
        case 'O':
        case '?':
        case '(':
        case ')':
        case 'Q':
        case 'T': return StateBits({0, 1});
        default: return 0;
    }
}

void FNVAdd(uint32& h, uint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        h ^= (uint8)(value >> (8 * i));
        h *= 16777619u;
    }
}

}  // namespace diskemulatorstate

template<class T>
void QVSaveStateDisk::Exchange(T& rw) {
    rw.Transfer("idle_timer", &mIdleTimer);
    rw.Transfer("active_command_id", &mActiveCommandId);
    rw.Transfer("active_command_state", &mActiveCommandState);
    rw.Transfer("active_command_sector", &mActiveCommandSector);
    rw.Transfer("active_command_phys_sector", &mActiveCommandPhysSector);
    rw.Transfer("active_command_timer", &mActiveCommandTimer);
    rw.Transfer("active_command_buffered", &mbActiveCommandBuffered);
    rw.Transfer("active_command_buffered_read_track", &mbActiveCommandBufferedReadTrack);
    rw.Transfer("active_command_buffered_read_error", &mbActiveCommandBufferedReadError);
    rw.Transfer("active_command_buffered_write_track", &mbActiveCommandBufferedWriteTrack);
    rw.Transfer("rotational_pos", &mRotationalPos);
    rw.Transfer("current_track", &mCurrentTrack);
    rw.Transfer("buffered_track", &mBufferedTrack);
    rw.Transfer("last_read_sector", &mLastReadSector);
    rw.Transfer("active_command", &mpActiveCommand);
    rw.Transfer("fdc_status", &mFDCStatus);
    if constexpr (std::is_same_v<T, QVDeserializer>)
        Validate();
}

template void QVSaveStateDisk::Exchange(QVSerializer&);
template void QVSaveStateDisk::Exchange(QVDeserializer&);

void QVSaveStateDisk::Validate() const {
    if (mIdleTimer >= 0x40000000 || mCurrentTrack >= 0xFFFF)
        throw QVInvalidSaveStateException();
    // A command that the drive does not know, in a state it never uses, or without the serial
    // interface's part would stay active for ever.
    if (mActiveCommandState >= 64 || !(diskemulatorstate::GetValidStates(mActiveCommandId) >> mActiveCommandState & 1))
        throw QVInvalidSaveStateException();
    if (mActiveCommandId && !mpActiveCommand)
        throw QVInvalidSaveStateException();
    if (!std::isfinite(mRotationalPos) || mFDCStatus >= 0x400 || (mFDCStatus && !(mFDCStatus & 0x100)))
        throw QVInvalidSaveStateException();
}

void QVDiskEmulator::SaveState(IQVObjectState** out) const {
    const uint32 now = Now();
    kqrefptr<QVSaveStateDisk> rec(new QVSaveStateDisk);
    rec->mIdleTimer = IsMotorRunning() ? mMotorOffDeadline - now : 0;
    rec->mActiveCommandId = mActiveCommand;
    rec->mActiveCommandState = mCommandState;
    rec->mActiveCommandSector = (uint16)mSector;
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
    const uint32 position = (uint32)((double)Revolution() * (x - std::floor(x)) + 0.5) % Revolution();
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
    return h ? h : 1;
}
