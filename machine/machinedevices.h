// The capability interfaces through which the simulator hands a new device the machine's
// services (memory map, firmware, interrupts, parallel bus, system control ...) and the few
// calls it makes on devices with those capabilities afterwards. A device answers the
// interface's kTypeID from AsInterface.
#pragma once

#include <base/function.h>
#include <base/rect.h>
#include <base/string.h>
#include <base/types.h>
#include <core/devicecio.h>
#include <core/deviceids.h>

class IKQStream;
struct KQPixmap;
class IQVAudioMixer;
class IQVDeviceCIOManager;
class IQVDeviceIndicatorManager;
class IQVDevicePBIManager;
class IQVDiskInterface;
class QVFirmwareManager;
class QVIRQController;
class QVMemoryLayer;
class QVMemoryManager;
class IQVDeviceCartridge;
class IQVSystemController;
class IQVCovoxController;
class IQVDiskDriveManager;
class IQVGTIAVBXE;

class IQVDeviceMemMap {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_MemMap;
    virtual void InitMemMap(QVMemoryManager* memory) = 0;
    // The index-th range of addresses the device maps; false after the last.
    virtual bool GetMappedRange(uint32 index, uint32& start, uint32& end) const = 0;

protected:
    ~IQVDeviceMemMap() = default;
};

// What a device with firmware reports about its images: usable, not found, or found but not
// an image the device can run.
enum QVDeviceFirmwareStatus : uint8 {
    kQVDeviceFirmwareStatus_OK = 0,
    kQVDeviceFirmwareStatus_Missing = 1,
    kQVDeviceFirmwareStatus_Invalid = 2,
};

class IQVDeviceFirmware {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Firmware;
    virtual void InitFirmware(QVFirmwareManager* firmware) = 0;
    // True when the image changed.
    virtual bool ReloadFirmware() = 0;

    // Firmware the device writes (flash), by number 0-4: a description when the device has
    // that firmware, whether it changed since it was loaded or saved, and saving it. Devices
    // without writable firmware keep these.
    virtual bool GetWritableFirmwareDesc(uint32, KQStringW&) const { return false; }
    virtual bool IsWritableFirmwareDirty(uint32) const { return false; }
    virtual void SaveWritableFirmware(uint32, IKQStream&) {}
    // The state of the device's firmware image.
    virtual QVDeviceFirmwareStatus GetFirmwareStatus() const { return kQVDeviceFirmwareStatus_OK; }

protected:
    ~IQVDeviceFirmware() = default;
};

class IQVDeviceIRQSource {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_IRQSource;
    virtual void InitIRQSource(QVIRQController* irq) = 0;

protected:
    ~IQVDeviceIRQSource() = default;
};

class IQVDeviceIndicators {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Indicators;
    virtual void InitIndicators(void* indicatorManager) = 0;

protected:
    ~IQVDeviceIndicators() = default;
};

class IQVDeviceAudioOutput {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_AudioOutput;
    virtual void InitAudioOutput(IQVAudioMixer* mixer) = 0;

protected:
    ~IQVDeviceAudioOutput() = default;
};

// The parallel-bus disk hook device's switch for its SIO entry, which the simulator sets from its
// SIO parallel-bus patch. Reached by a cast of the device, not through AsInterface.
class IQVPBIDiskHookControl {
public:
    virtual void SetSIOHookEnabled(bool enable) = 0;

protected:
    ~IQVPBIDiskHookControl() = default;
};

class IQVDevicePBIConnection {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_PBIConnection;
    virtual void InitPBI(IQVDevicePBIManager* pbi) = 0;

protected:
    ~IQVDevicePBIConnection() = default;
};

// Devices stack behind the cartridge slot by priority (higher sits nearer to the computer);
// each passes the left window ($A000-$BFFF), the right window ($8000-$9FFF) and the control
// area ($D5xx) on to the devices below it, or not.
using QVCartridgePriority = uint8;

// What a device in the cartridge stack sees of the port. Slot ids stay valid until removal.
class IQVDeviceCartridgePort {
public:
    // The device receives SetCartEnables with its first enables before this returns.
    virtual void AddCartridge(IQVDeviceCartridge* device, QVCartridgePriority priority, uint32& slotId) = 0;
    virtual void RemoveCartridge(uint32 slotId, IQVDeviceCartridge* device) = 0;
    // What the device directly above the slot passes down (the computer passes everything it
    // enables).
    virtual bool IsLeftWindowEnabled(uint32 slotId) = 0;
    virtual bool IsRightWindowEnabled(uint32 slotId) = 0;
    virtual bool IsCCTLEnabled(uint32 slotId) = 0;
    // What the device passes to the devices below it.
    virtual void EnablePassThrough(uint32 slotId, bool left, bool right, bool control) = 0;
    // The device itself drives its left window, or stopped doing so.
    virtual void OnLeftWindowChanged(uint32 slotId, bool active) = 0;
    virtual bool IsLeftWindowActiveDownstream(uint32 slotId) = 0;

protected:
    ~IQVDeviceCartridgePort() = default;
};

class IQVDeviceCartridge {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Cartridge;
    // Called before the device's Init.
    virtual void InitCartridge(IQVDeviceCartridgePort* port) = 0;
    virtual bool IsLeftCartActive() const = 0;
    // The enables the device currently receives from above.
    virtual void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) = 0;
    // Whether a device below it, through its pass-through, drives the left window.
    virtual void UpdateCartSense(bool leftActiveDownstream) = 0;

protected:
    ~IQVDeviceCartridge() = default;
};

// Upgrade boards that reset the machine, take over the CPU mode or replace the kernel ROM.
class IQVDeviceSystemControl {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_SystemControl;
    virtual void InitSystemControl(IQVSystemController* controller) = 0;
    // Null layers: the machine's ROM layers are gone.
    virtual void SetROMLayers(QVMemoryLayer* lowerKernel, QVMemoryLayer* upperKernel, QVMemoryLayer* basic,
                              QVMemoryLayer* selfTest, QVMemoryLayer* game, const void* kernelImage) = 0;
    virtual void OnU1MBConfigPreLocked(bool locked) = 0;

protected:
    ~IQVDeviceSystemControl() = default;
};

class IQVDeviceCovoxControl {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_CovoxControl;
    virtual void InitCovoxControl(IQVCovoxController* controller) = 0;

protected:
    ~IQVDeviceCovoxControl() = default;
};

// Devices whose decoding an Ultimate1MB board can move or hide. Control 0: the SoundBoard base
// address; control 1: the VBXE page. -1: no board.
class IQVDeviceU1MBControllable {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_U1MBControllable;
    virtual void SetU1MBControl(int control, sint32 value) = 0;

protected:
    ~IQVDeviceU1MBControllable() = default;
};

class IQVDeviceDiskDrive {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_DiskDrive;
    virtual void InitDiskDrive(IQVDiskDriveManager* manager) = 0;

protected:
    ~IQVDeviceDiskDrive() = default;
};

class IQVVBXEDevice {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_VBXEDevice;
    virtual void SetSharedMemory(void* memory) = 0;
    // Local memory is the shared block handed over above rather than the board's own.
    virtual bool GetSharedMemoryMode() const = 0;
    virtual void SetSharedMemoryMode(bool shared) = 0;
    // Registers at $D7xx instead of $D6xx.
    virtual bool GetAltPageEnabled() const = 0;
    virtual void SetAltPageEnabled(bool enabled) = 0;

protected:
    ~IQVVBXEDevice() = default;
};

// The VBXE core (devices answering 'vbxe').
class IQVVBXECore {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_VBXECore;
    virtual void Set5200Mode(bool enable) = 0;
    // What GTIA renders through while the board draws the screen; null: it draws nothing.
    virtual IQVGTIAVBXE* GetGTIARenderer() = 0;
    // The 512 KB of local memory, or null without any.
    virtual uint8* GetLocalMemory() const = 0;

protected:
    ~IQVVBXECore() = default;
};

// The built-in 1400XL device, which reports the machine's disk-attention line.
inline constexpr uint32 kQVDeviceIID_1400XLDevice = QVDeviceInterfaceId("14xl");
class IQV1400XLDevice {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_1400XLDevice;
    virtual void SetOnDiskAttn(kqfunction<void(bool)> fn) = 0;

protected:
    ~IQV1400XLDevice() = default;
};

// The disk controller of the 1450XLD, which watches the machine's disk-attention line.
class IQV1450XLDiskDevice {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_1450XLDiskDevice;
    virtual void SetDiskAttn(bool asserted) = 0;

protected:
    ~IQV1450XLDiskDevice() = default;
};

// What an alternate video output reports about its picture.
struct QVDeviceVideoInfo {
    // The timing would give a stable picture (line rate 14,700-16,700 Hz, frame rate 48-52 or
    // 58-62 Hz, plus the device's own conditions).
    bool mbSignalValid = false;
    // The output shows the computer's own video instead of its frame buffer.
    bool mbSignalPassThrough = false;
    float mHorizScanRate = 0.0f;
    float mVertScanRate = 0.0f;
    // Only inequality with the value last seen matters for the two counts.
    uint32 mFrameBufferLayoutChangeCount = 0;
    uint32 mFrameBufferChangeCount = 0;
    // The text grid; 0 x 0 when there is none.
    sint32 mTextRows = 0;
    sint32 mTextColumns = 0;
    // Width of one frame-buffer pixel over its height.
    double mPixelAspectRatio = 1.0;
    // The part of the frame buffer that carries the picture.
    KQRect<sint32> mDisplayArea;
    // Reserved: 0 and false in every output.
    uint32 mReservedValue = 0;
    bool mbReservedFlag = false;
};

// A text caret or pixel position.
struct QVVideoPoint {
    sint32 x = 0;
    sint32 y = 0;

    constexpr bool operator==(const QVVideoPoint&) const = default;
};

// A device's picture of its own beside the computer's video. The simulator ticks every output
// once per frame; a display side lists them through the video output manager.
class IQVDeviceVideoOutput {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_VideoOutput;
    // The short, stable name that GetOutputByName looks for ("xep80").
    virtual const char* GetName() const = 0;
    // The name shown to a user, and the manager's sort key.
    virtual const wchar_t* GetDisplayName() const = 0;
    // Advances the output's time by a number of three-hundredths of a second.
    virtual void Tick(uint32 hundredthsOfThree) = 0;
    // Brings the frame buffer up to date when anything shown changed.
    virtual void UpdateFrame() = 0;
    // The current picture; the reference lives as long as the output, its storage may be
    // replaced by the next UpdateFrame (always when the layout change count changes).
    virtual const KQPixmap& GetFrameBuffer() = 0;
    // Refreshed by the call.
    virtual const QVDeviceVideoInfo& GetVideoInfo() = 0;
    // Frame-buffer pixel to text caret (column, row), the column rounded to the nearest
    // character boundary; (0, 0) without a text grid.
    virtual QVVideoPoint PixelToCaretPos(const QVVideoPoint& pixel) = 0;
    // Character cells (right and bottom exclusive) to the pixels that cover them.
    virtual KQRect<sint32> CharToPixelRect(const KQRect<sint32>& cells) = 0;
    // Copies at most maxLength character codes of row y from column x into dst, never past the
    // end of the row; the count copied, 0 outside the text grid or in a non-text mode.
    virtual int ReadRawText(uint8* dst, int x, int y, int maxLength) = 0;
    // Changes whenever the computer sends the output something that drives its display.
    virtual uint32 GetActivityCounter() = 0;

protected:
    ~IQVDeviceVideoOutput() = default;
};
