// The drive's save-state record: its fields and the checks that refuse records the drive could
// never have written.
#include <sio/diskdrive/disksavestate.h>

#include <core/serializer.h>

#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace disksaverecord {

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

}  // namespace disksaverecord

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
    if (mActiveCommandState >= 64 || !(disksaverecord::GetValidStates(mActiveCommandId) >> mActiveCommandState & 1))
        throw QVInvalidSaveStateException();
    if (mActiveCommandId && !mpActiveCommand)
        throw QVInvalidSaveStateException();
    if (!std::isfinite(mRotationalPos) || mFDCStatus >= 0x400 || (mFDCStatus && !(mFDCStatus & 0x100)))
        throw QVInvalidSaveStateException();
}
