// A whole machine without a window, for tests, benchmarks and tools: a simulator of a chosen
// hardware mode running a kernel image handed over in memory, a display that keeps the frames
// it is given, and the helpers to run a number of frames or cycles, read memory without side
// effects, and take the last frame as pixels, as a hash or as a PNG file. Runs are
// deterministic: the random seed is locked and nothing depends on the host's clock.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <chips/video/videodisplay.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>

#include <memory>

// Registered firmware images held in memory: ids are the name's 64-bit FNV-1a with bit 63 set.
class QVMemoryFirmwareStore final : public IQVFirmwareStore {
public:
    // path: the file the image stands for, as a registered file's record names it (none: empty).
    uint64 AddImage(const char* name, QVFirmwareType type, const void* data, size_t size,
                    const wchar_t* path = nullptr);
    void SetDefaultFirmware(QVFirmwareType type, uint64 id) { mDefaults[type] = id; }
    // Takes the image out, and out of the defaults.
    void RemoveImage(uint64 id);

    void GetFirmwareIds(kqfastvector<uint64>& ids) const override;
    bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const override;
    uint64 GetDefaultFirmware(QVFirmwareType type) const override { return mDefaults[type]; }
    bool LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                      kqfastvector<uint8>* vector, const uint8* fill, bool* usable) const override;

private:
    struct Image {
        uint64 mId;
        QVFirmwareType mType;
        const char* mpName;
        kqfastvector<uint8> mData;
        KQStringW mPath;
    };
    const Image* Find(uint64 id) const;

    kqvector<Image> mImages;
    uint64 mDefaults[kQVFirmwareTypeCount] = {};
};

// Keeps the frames GTIA posts like a real display (the pending frame and the one before), or,
// while refusing, keeps every frame and hands none back.
class QVHeadlessDisplay final : public IKQVideoDisplay {
public:
    ~QVHeadlessDisplay();

    void SetRefusing(bool refuse) { mbRefusing = refuse; }
    // The newest frame posted, null before the first.
    KQVideoDisplayFrame* GetLastFrame() const { return mFrames.empty() ? nullptr : mFrames.back().get(); }
    uint32 GetPostedCount() const { return mPostedCount; }

    void PostBuffer(KQVideoDisplayFrame* frame) override;
    bool RevokeBuffer(bool allowPending, KQVideoDisplayFrame** frame) override;
    void FlushBuffers() override { mFrames.clear(); }
    int GetQueuedFrames() override { return mFrames.empty() ? 0 : 1; }
    KQVideoDisplayVSyncStatus GetVSyncStatus() override { return {}; }
    bool IsScreenFXPreferred() override { return false; }
    void SetSourcePersistent(bool, const KQPixmap&, bool, const KQVideoDisplayScreenFXInfo*,
                             IKQVideoDisplayScreenFXEngine*) override {}
    void SetFrameStatusCallback(const kqfunction<void(int)>& callback) override { mStatusCallback = callback; }
    uint8 GetHDRAvailability() override { return 0; }
    uint8 GetWCGAvailability() override { return 0; }

private:
    kqvector<kqrefptr<KQVideoDisplayFrame>> mFrames;  // oldest first
    kqfunction<void(int)> mStatusCallback;
    bool mbRefusing = false;
    uint32 mPostedCount = 0;
};

class QVHeadlessMachine {
public:
    struct Config {
        QVHardwareMode mHardwareMode = kQVHardwareMode_800XL;
        QVMemoryMode mMemoryMode = kQVMemoryMode_64K;
        QVVideoStandard mVideoStandard = kQVVideoStandard_NTSC;
        QVMemoryClearMode mMemoryClearMode = kQVMemoryClearMode_Zero;
        // The kernel image: 16 KB for the XL class, 10 or 16 KB for the 800, 2 KB for the 5200.
        const void* mpKernel = nullptr;
        size_t mKernelSize = 0;
        uint32 mLockedSeed = 1;
        int mPowerOnDelay = 0;
        bool mbAttachDisplay = true;
        // Every vector extension the processor has is turned on while the machine exists, as
        // the program does at its start (the mask before is restored when the machine goes);
        // false leaves the process's mask as the caller set it (none unless set: the scalar
        // paths), for tests that compare both. The mask is the process's: the machine made
        // last decides it for all that exist.
        bool mbVectorExtensions = true;
    };

    // Builds, loads the ROMs, cold-resets and resumes the machine.
    explicit QVHeadlessMachine(const Config& config);
    ~QVHeadlessMachine();

    QVHeadlessMachine(const QVHeadlessMachine&) = delete;
    QVHeadlessMachine& operator=(const QVHeadlessMachine&) = delete;

    QVSimulator& Sim() { return *mpSim; }
    QVHeadlessDisplay& Display() { return mDisplay; }
    QVMemoryFirmwareStore& Firmware() { return mFirmware; }

    // Runs until n more frames have ended (the beam back at the top of a frame); false when
    // the machine stopped or had no frame buffer first.
    bool RunFrames(uint32 n);
    // Runs exactly n machine cycles; false when the machine stopped first (the CPU at a KIL
    // opcode or a breakpoint) or was stopped already.
    bool RunCycles(uint32 n);

    uint8 Peek(uint16 address) const { return mpSim->DebugReadByte(address); }
    uint16 PeekWord(uint16 address) const { return mpSim->DebugReadWord(address); }

    // The last posted frame (palette indices with its palette, or 32-bit RGB); false when none.
    bool GetLastFrame(KQPixmap& px) const;
    // 64-bit FNV-1a over the frame's size and pixel bytes, row by row; 0 without a frame.
    uint64 GetLastFrameHash() const;
    // Writes the last frame as a PNG file; false without a frame or on a file error.
    bool WriteLastFramePNG(const char* path) const;

private:
    long mSavedExtensions;
    std::unique_ptr<QVSimulator> mpSim;
    QVMemoryFirmwareStore mFirmware;
    QVHeadlessDisplay mDisplay;
};
