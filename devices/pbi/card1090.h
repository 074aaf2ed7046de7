// The 80-column video card of the 1090 expansion system, "1090": a parallel-bus device (select
// bit $02, no interrupt) with a 2 KB firmware ROM at $D800-$DFFF while selected, a 6845 CRT
// controller behind $D1FA (index) and $D1FB (data), and 2 KB of video memory that the computer
// writes through a movable 2 KB window (base page written to $D1FC): the writes also reach the
// memory below, and reads there see only that memory. The picture, 80 x 24 characters of 8 x 8
// pixels from a character-set ROM, is an alternate video output. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <devices/drives/chips/crtc6845.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>
#include <pixmap/pixmap.h>

class IQVDeviceVideoManager;
class QVFirmwareManager;
class QVMemoryLayer;
class QVMemoryManager;

class QVDevice1090 final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceFirmware, IQVDeviceVideoOutput, IQVDevicePBIConnection>,
      public IQVPBIDevice {
public:
    static constexpr uint32 kFirmwareSize = 0x800;
    static constexpr uint32 kVRAMSize = 0x800;
    static constexpr uint32 kCharsetSize = 0x800;
    static constexpr sint32 kWidth = 640;
    static constexpr sint32 kHeight = 192;
    static constexpr uint32 kColumns = 80;
    static constexpr uint32 kRows = 24;

    QVDevice1090();
    ~QVDevice1090() override;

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

    void InitPBI(IQVDevicePBIManager* pbi) override { mpPBI = pbi; }
    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    bool IsPBIOverlayActive() const override { return mbSelected; }
    uint8 ReadPBIStatus(uint8 busValue, bool) override { return busValue; }

    const char* GetName() const override { return "1090"; }
    const wchar_t* GetDisplayName() const override { return L"1090"; }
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
    // The first address of the write-through window.
    uint32 GetApertureBase() const { return mApertureBase; }

private:
    static constexpr uint32 kFirmwareOffset = 0;
    static constexpr uint32 kVRAMOffset = kFirmwareOffset + kFirmwareSize;
    static constexpr uint32 kMirrorOffset = kVRAMOffset + kVRAMSize;
    static constexpr uint32 kCharsetOffset = kMirrorOffset + kVRAMSize;
    static constexpr uint32 kActiveCharsetOffset = kCharsetOffset + kCharsetSize;
    static constexpr uint32 kMemorySize = kActiveCharsetOffset + 0x800;

    sint32 OnRegisterRead(uint32 address);
    sint32 OnRegisterDebugRead(uint32 address);
    bool OnRegisterWrite(uint32 address, uint8 value);
    bool OnApertureWrite(uint32 address, uint8 value);
    void SetApertureBase(uint32 page);
    void UpdateScanRates();

    uint8 mMemory[kMemorySize];
    QVCRTCEmulator mCRTC;
    uint8 mAddressLatch = 0;
    uint32 mActivityCounter = 0;
    uint32 mApertureBase = 0;
    bool mbSelected = false;
    bool mbCharsetChanged = true;
    QVDeviceFirmwareStatus mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;

    KQPixmapBuffer mFrame;
    uint32 mPalette[2] = {0x000000, 0xFFFFFF};
    QVDeviceVideoInfo mVideoInfo;

    QVMemoryManager* mpMemory = nullptr;
    QVFirmwareManager* mpFirmware = nullptr;
    IQVDevicePBIManager* mpPBI = nullptr;
    bool mbOnPBI = false;
    IQVDeviceVideoManager* mpVideoManager = nullptr;
    QVMemoryLayer* mpFirmwareLayer = nullptr;
    QVMemoryLayer* mpRegisterLayer = nullptr;
    QVMemoryLayer* mpApertureLayer = nullptr;
};

bool QVCreateDevice1090(const QVPropertySet& settings, IQVDevice** device);
