// The Bit 3 Full-View 80 card, "bit3": a 6845 CRT controller (model 1, with the transparent
// update address in R18:R19) whose 2 KB of video memory the computer reaches only through the
// controller: $D580 index (selecting R31 starts a transparent read) and status, $D581 data,
// $D583 transparent read data, $D585 transparent write data. $D508 picks one of 16 banks of
// 256 bytes of the firmware ROM for the window at $D600-$D6FF, turns the 80-column display on
// and switches between the card's picture and the computer's own video. The picture, whose
// size follows the controller's registers, is an alternate video output. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <devices/drives/chips/crtc6845.h>
#include <machine/machinedevices.h>
#include <pixmap/pixmap.h>

class IQVDeviceVideoManager;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

class QVDeviceBit3FullView final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceFirmware, IQVDeviceScheduling, IQVDeviceVideoOutput> {
public:
    static constexpr uint32 kFirmwareSize = 0x1000;
    static constexpr uint32 kBankSize = 0x100;
    static constexpr uint32 kVRAMSize = 0x800;
    static constexpr uint32 kCharsetSize = 0x800;
    // Scan lines of a glyph in the active character set; lines below them are blank.
    static constexpr uint32 kGlyphLines = 16;

    QVDeviceBit3FullView();
    ~QVDeviceBit3FullView() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitMemMap(QVMemoryManager* memory) override { mpMemory = memory; }
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void InitFirmware(QVFirmwareManager* firmware) override { mpFirmware = firmware; }
    bool ReloadFirmware() override;
    bool GetWritableFirmwareDesc(uint32, KQStringW&) const override { return false; }
    bool IsWritableFirmwareDirty(uint32) const override { return false; }
    void SaveWritableFirmware(uint32, IKQStream&) override {}
    QVDeviceFirmwareStatus GetFirmwareStatus() const override { return mFirmwareStatus; }

    void InitScheduling(QVScheduler* fast, QVScheduler*) override { mpScheduler = fast; }

    const char* GetName() const override { return "bit3"; }
    const wchar_t* GetDisplayName() const override { return L"Bit 3 Full-View 80"; }
    void Tick(uint32 ticks) override;
    void UpdateFrame() override;
    const KQPixmap& GetFrameBuffer() override { return mFrame; }
    const QVDeviceVideoInfo& GetVideoInfo() override { return mVideoInfo; }
    QVVideoPoint PixelToCaretPos(const QVVideoPoint& pixel) override;
    KQRect<sint32> CharToPixelRect(const KQRect<sint32>& cells) override;
    int ReadRawText(uint8* dst, int x, int y, int maxLength) override;
    uint32 GetActivityCounter() override { return mActivityCounter; }

    QVCRTCEmulator& GetCRTC() { return mCRTC; }
    const uint8* GetVRAM() const { return mMemory + kVRAMOffset; }
    uint32 GetFirmwareBank() const { return mFirmwareBank; }
    bool IsDisplayEnabled() const { return mbDisplayEnabled; }

private:
    static constexpr uint32 kFirmwareOffset = 0;
    static constexpr uint32 kVRAMOffset = kFirmwareOffset + kFirmwareSize;
    static constexpr uint32 kMirrorOffset = kVRAMOffset + kVRAMSize;
    static constexpr uint32 kCharsetOffset = kMirrorOffset + kVRAMSize;
    static constexpr uint32 kActiveCharsetOffset = kCharsetOffset + kCharsetSize;
    static constexpr uint32 kMemorySize = kActiveCharsetOffset + 256 * kGlyphLines;

    sint32 OnRegisterRead(uint32 address);
    sint32 OnRegisterDebugRead(uint32 address);
    bool OnRegisterWrite(uint32 address, uint8 value);
    uint8 ReadStatus() const;
    uint64 Now() const;
    // The read latch takes the byte at the update address; the access runs from now.
    void StartTransparentAccess(uint64 now, uint32 slots);
    void SetControl(uint8 value);
    void SetFirmwareBank(uint32 bank);
    void RebuildCharset();
    void UpdateTiming();

    uint8 mMemory[kMemorySize];
    QVCRTCEmulator mCRTC;
    uint8 mAddressLatch = 0;
    uint8 mReadLatch = 0xFF;
    uint8 mControl = 0;
    uint32 mFirmwareBank = 0;
    uint32 mActivityCounter = 0;
    bool mbDisplayEnabled = false;
    uint64 mAccessStart = 0;
    uint64 mAccessEnd = 0;
    QVDeviceFirmwareStatus mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;

    KQPixmapBuffer mFrame;
    uint32 mPalette[2] = {0x000000, 0xFFFFFF};
    QVDeviceVideoInfo mVideoInfo;

    QVMemoryManager* mpMemory = nullptr;
    QVFirmwareManager* mpFirmware = nullptr;
    QVScheduler* mpScheduler = nullptr;
    IQVDeviceVideoManager* mpVideoManager = nullptr;
    QVMemoryLayer* mpFirmwareLayer = nullptr;
    QVMemoryLayer* mpRegisterLayer = nullptr;
};

bool QVCreateDeviceBit3FullView(const QVPropertySet& settings, IQVDevice** device);
