// Plays the POKEY writes of a VGM file on the emulated machine: the writes are turned into
// machine-cycle times once at load and replayed into POKEY through the scheduler. A small
// front-end program talks to the device through $D240-$D27F to start playback and show the
// elapsed and total time.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/scheduler.h>

class IKQStream;
class QVMemoryLayer;
class QVMemoryManager;
class QVPokeyEmulator;

class QVDeviceVGMPlayer final : public QVDevice, public IQVSchedulerCallback {
public:
    struct Event {
        uint64 mTime;  // machine cycles from the start
        uint8 mReg;    // 0-8 or 15; 16-24 or 31 for the second chip
        uint8 mValue;
    };

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void WarmReset() override;
    void ColdReset() override;
    void OnScheduledEvent(uint32 id) override;

    void Load(QVPokeyEmulator& pokey, double cyclesPerSecond, IKQStream& stream);
    bool IsDualChip() const { return mbDualChip; }
    bool IsPAL() const { return mbPAL; }
    const kqfastvector<Event>& GetEvents() const { return mEvents; }

    // The CPU side of $D240-$D27F; -1 and false pass the access on.
    sint32 OnDebugRead(uint32 address) const;
    sint32 OnRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);

private:
    void FinishLoad(QVPokeyEmulator& pokey, uint32 clockField, bool pal);
    void Stop();
    void ReplyTime(uint64 cycles);

    QVPokeyEmulator* mpPokey = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpLayer = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    uint64 mStartTime = 0;
    uint32 mNextEvent = 0;
    uint32 mReplyPos = 0;
    uint32 mReplyLen = 0;
    uint8 mReply[4] = {};
    bool mbDualChip = false;
    bool mbPAL = false;
    kqfastvector<Event> mEvents;
};

bool QVCreateDeviceVGMPlayer(const QVPropertySet& settings, IQVDevice** device);
