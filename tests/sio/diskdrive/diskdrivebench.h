// A high-level disk drive on the serial bus bench: the bus on a real fast scheduler, a slow
// scheduler ticked every 114 cycles, a disk slot holding an in-memory image whose copies,
// positions and FDC statuses the test chooses, and a sample player that records the sounds it
// is asked to play. Commands are played as the OS sends them; the reply is the list of bytes
// the bus delivered to POKEY with their cycles.
#pragma once

#include "support/siobench.h"

#include <chips/audio/audiooutput.h>
#include <media/disk/diskimagestore.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskemulator.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct DiskBenchSound {
    uint32 mDelay;
    uint32 mSample;
    float mVolume;
    bool mbLooping;
    bool mbStepGroup;
};

class DiskBenchSoundGroup final : public IQVAudioSoundGroup {
public:
    int AddRef() override { return ++mRefs; }
    int Release() override { return --mRefs; }
    bool IsAnySoundQueued() const override { return mQueued > 0; }
    void StopAllSounds() override {
        mQueued = 0;
        ++mStops;
    }
    int mRefs = 0;
    int mQueued = 0;
    int mStops = 0;
};

// Records the drive's sounds; the groups live as long as the player.
class DiskBenchSamplePlayer final : public IQVSyncAudioSamplePlayer, public IQVSyncAudioSource {
public:
    IQVSyncAudioSource& AsSource() override { return *this; }
    bool RequiresStereoMixingNow() const override { return false; }
    void WriteAudio(const QVSyncAudioMixInfo&) override {}
    kqrefptr<IQVAudioSampleHandle> RegisterSample(kqvector_view<const sint16>, const QVAudioSoundSamplingRate&,
                                                  float) override {
        return nullptr;
    }
    QVSoundId AddSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId id, float volume) override {
        return Note(group, delay, id, volume, false);
    }
    QVSoundId AddLoopingSound(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId id, float volume) override {
        return Note(group, delay, id, volume, true);
    }
    QVSoundId AddSound(IQVAudioSoundGroup&, uint32, IQVAudioSampleSource*, IKQRefCount*, uint32, float) override {
        return 0;
    }
    QVSoundId AddLoopingSound(IQVAudioSoundGroup&, uint32, IQVAudioSampleSource*, IKQRefCount*, float) override {
        return 0;
    }
    QVSoundId AddSound(IQVAudioSoundGroup&, uint32, IQVAudioSampleHandle&, const QVSoundParams&) override { return 0; }
    kqrefptr<IQVAudioSoundGroup> CreateGroup(const QVAudioGroupDesc& desc) override {
        DiskBenchSoundGroup& g = desc.mbSupersede ? mStepGroup : mSpindleGroup;
        return kqrefptr<IQVAudioSoundGroup>(&g);
    }
    void ForceStopSound(QVSoundId) override {}
    void StopSound(QVSoundId) override {}
    void StopSound(QVSoundId, uint64) override {}
    kqrefptr<IQVSyncAudioConvolutionPlayer> CreateConvolutionPlayer(QVAudioSampleId) override { return nullptr; }
    kqrefptr<IQVSyncAudioConvolutionPlayer> CreateConvolutionPlayer(const sint16*, uint32) override { return nullptr; }

    QVSoundId Note(IQVAudioSoundGroup& group, uint32 delay, QVAudioSampleId id, float volume, bool looping) {
        DiskBenchSoundGroup& g = static_cast<DiskBenchSoundGroup&>(group);
        ++g.mQueued;
        mSounds.push_back({delay, id, volume, looping, &g == &mStepGroup});
        return (QVSoundId)(mSounds.size() * 2 - 1);
    }

    DiskBenchSoundGroup mSpindleGroup;
    DiskBenchSoundGroup mStepGroup;
    std::vector<DiskBenchSound> mSounds;
};

class DiskDriveBench {
public:
    explicit DiskDriveBench(QVDiskEmulationMode mode, bool accurate = false, bool withPlayer = false) {
        mSlow.SetRate(3579545, 228);
        mBench.mOnCycle = [this] {
            if (++mLine == 114) {
                mLine = 0;
                if (++mSlow.mCountdown == 0)
                    mSlow.ProcessNextEvent();
            }
        };
        mBench.mMachine.mEnabledDrives = 1;
        mDisk.Init(0, (IQVDeviceIndicatorManager*)nullptr);
        mDisk.SetAccurateSectorTimingEnabled(accurate);
        mDrive.InitSIO(&mBench.mBus);
        mDrive.Init(0, &mDisk, &mBench.mScheduler, &mSlow, withPlayer ? &mPlayer : nullptr);
        mDrive.SetEmulationMode(mode);
        mDrive.SetEnabled(true);
    }
    ~DiskDriveBench() {
        mDrive.Shutdown();
        mDisk.Shutdown();
    }

    // Mounts the image (read-only unless writable) in place of the slot's disk.
    void Mount(IQVDiskImage* image, bool writable = true) {
        mDisk.LoadDisk(L"bench.atr", L"bench.atr", image);
        if (writable)
            mDisk.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    }

    // A blank image with each sector holding its number in every byte, three 128-byte boot sectors
    // and the standard geometry of its size.
    static kqrefptr<QVDiskImage> MakeImage(uint32 sectors, uint32 sectorSize) {
        kqrefptr<QVDiskImage> image(new QVDiskImage);
        image->Init(sectors, 3, sectorSize);
        std::vector<uint8> data(sectorSize);
        for (uint32 s = 0; s < sectors; ++s) {
            std::fill(data.begin(), data.end(), (uint8)(s + 1));
            image->WriteVirtualSector(s, data.data(), image->GetSectorSize(s));
        }
        return image;
    }

    void Run(uint64 cycles) { mBench.Run(cycles); }
    void RunTo(uint64 cycle) { mBench.RunTo(cycle); }
    uint64 Now() const { return mBench.Now(); }
    void Cycle() { mBench.Cycle(); }

    // Sends a command frame starting at the next cycle; returns the cycle where its fifth byte
    // ended. The reply so far starts at index mFirst of Received().
    uint64 Command(uint8 command, uint8 aux1, uint8 aux2, uint32 cyclesPerBit = 93, uint8 device = 0x31) {
        mFirst = mBench.mPokey.mReceived.size();
        const uint64 start = Now() + 1;
        mBench.Play(SIOBench::Frame(start, device, command, aux1, aux2, 300, cyclesPerBit));
        mFrameEnd = start + 5 * 10 * (uint64)cyclesPerBit;
        return mFrameEnd;
    }

    // Runs until the drive's command is over (or the limit passes); false on the limit.
    bool RunUntilIdle(uint64 limit = 40000000) {
        const uint64 end = Now() + limit;
        while (mDrive.IsCommandActive()) {
            if (Now() >= end)
                return false;
            Cycle();
        }
        return true;
    }

    // Runs until `count` reply bytes of the current command have arrived.
    bool RunUntilReplyBytes(size_t count, uint64 limit = 40000000) {
        const uint64 end = Now() + limit;
        while (mBench.mPokey.mReceived.size() - mFirst < count) {
            if (Now() >= end)
                return false;
            Cycle();
        }
        return true;
    }

    // A data frame from the computer: the bytes and their checksum, a byte every ten bits,
    // starting `gap` cycles after the last reply byte.
    void SendFrame(const std::vector<uint8>& data, uint32 gap = 500, uint32 cyclesPerBit = 93) {
        std::vector<uint8> frame = data;
        frame.push_back(QVComputeSIOChecksum(data.data(), data.size()));
        Run(gap);
        for (uint8 c : frame) {
            Run(10 * (uint64)cyclesPerBit);
            mBench.Byte(c, cyclesPerBit);
        }
    }

    std::vector<SIOBenchByte> Reply() const { return mBench.Received(mFirst); }
    std::vector<uint8> ReplyValues() const {
        std::vector<uint8> v;
        for (const SIOBenchByte& b : Reply())
            v.push_back(b.mValue);
        return v;
    }

    // A whole command: frame, optional data frame after the ACK, run to the end.
    std::vector<uint8> Do(uint8 command, uint8 aux1 = 0, uint8 aux2 = 0, const std::vector<uint8>* data = nullptr) {
        Command(command, aux1, aux2);
        if (data) {
            EXPECT_TRUE(RunUntilReplyBytes(1));
            SendFrame(*data);
        }
        EXPECT_TRUE(RunUntilIdle());
        Run(2000);
        return ReplyValues();
    }

    SIOBench mBench;
    QVScheduler mSlow;
    uint32 mLine = 0;
    QVDiskInterface mDisk;
    DiskBenchSamplePlayer mPlayer;
    QVDiskEmulator mDrive;
    size_t mFirst = 0;
    uint64 mFrameEnd = 0;
};
