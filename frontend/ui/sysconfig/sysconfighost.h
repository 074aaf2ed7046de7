// What the System Configuration window reads and changes: the machine's construction (hardware
// model, video standard, CPU, firmware, memory), its chips' options and the reset flags. One
// interface, so that the pages run against the simulator in the program and against a recording
// stand-in in tests. Main thread only.
#pragma once

#include <memory>

#include <base/types.h>
#include <cpu/cpu.h>
#include <machine/firmware.h>
#include <machine/machineconfig.h>
#include <machine/settingsfrontend.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVDeviceManager;
class QVSimulator;

// On/off settings the pages bind to checkboxes.
enum class QVSysConfigFlag : uint8 {
    CTIAMode,
    IllegalInsns,
    NMIBlocking,
    StopOnBRK,
    History,  // setting it also resynchronises the shell's history display
    PathTracking,
    ShadowROM,
    ShadowCartridge,
    BASICEnabled,
    ROMAutoReload,
    MapRAM,
    Ultimate1MB,
    AxlonAliasing,
    FloatingIoBus,
    PreserveExtRAM,
    // Acceleration.
    FastBoot,
    FPPatch,
    SIOPatch,
    DiskSIOPatch,
    CassetteSIOPatch,
    DeviceSIOPatch,
    CIOPatchH,
    CIOPatchP,
    CIOPatchR,
    CIOPatchT,
    DiskBurst,
    DeviceSIOBurst,
    DeviceCIOBurst,
    SIOPBIPatch,
    CIOPBIPatch,
    SIOOverrideDetect,
    // Speed and boot.
    Rewind,
    RandomFillEXE,
    // Video; interlace and scanlines also re-lay out the display.
    FrameBlending,
    LinearBlending,
    MonoPersistence,
    Interlace,
    Scanlines,
    PALExtended,
    // Audio.
    AudioMute,  // the audio output's; only with an output
    DualPokeys,
    StereoAsMono,
    NonlinearMixing,
    SerialNoise,
    SpeakerFilter,
    AudioMonitor,
    AudioScope,
    // Input.
    AdaptiveInput,
    PotNoise,
    ImmediatePot,
    ImmediateLightPen,
    // Debugger.
    AutoLoadSystemSymbols,
    AutoLoadKernelSymbols,
    DebugLink,
    // Disk and cassette.
    AccurateDiskTiming,
    SectorCounter,
    CassetteAutoBoot,
    CassetteAutoBasicBoot,
    CassetteAutoRewind,
    CassetteRandomStart,
    Count
};

// A mounted image: a disk (D1: to D15:, in order) or a cartridge (slots 1 and 2, after the disks).
struct QVSysConfigMedia {
    bool mbCartridge = false;
    std::string mPath;  // UTF-8
    std::optional<uint32> mCRC;
};

class IQVSysConfigHost {
public:
    virtual ~IQVSysConfigHost() = default;

    virtual bool IsNetplayEngaged() = 0;
    virtual void ColdReset() = 0;
    virtual bool IsResetNeeded(uint32 bits) = 0;

    virtual bool GetFlag(QVSysConfigFlag flag) = 0;
    virtual void SetFlag(QVSysConfigFlag flag, bool value) = 0;

    // Hardware model and video standard; the switches of the UI shell (they reset on their own).
    virtual QVHardwareMode GetHardwareMode() = 0;
    virtual bool SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) = 0;
    virtual QVMemoryMode GetMemoryMode() = 0;
    virtual void SwitchMemoryMode(QVMemoryMode mode) = 0;
    // The plain setter, without checks or reset.
    virtual void SetMemoryMode(QVMemoryMode mode) = 0;
    virtual QVVideoStandard GetVideoStandard() = 0;
    virtual void SetVideoStandard(QVVideoStandard standard) = 0;
    virtual void UpdateSpeedTiming() = 0;
    virtual uint32 GetDefectMode() = 0;
    virtual void SetDefectMode(uint32 mode) = 0;

    // CPU type and clock multiplier; an upgrade board may override them.
    virtual QVCPUMode GetCPUMode() = 0;
    virtual uint32 GetCPUMultiplier() = 0;
    virtual void SetCPUMode(QVCPUMode mode, uint32 multiplier) = 0;
    virtual bool IsCPUModeOverridden() = 0;

    // Firmware: configured ids (0 automatic) and the ids in use.
    virtual bool HasFirmwareManager() = 0;
    virtual void GetFirmwareList(std::vector<QVFirmwareInfo>& list) = 0;
    virtual uint64 GetKernelId() = 0;
    virtual uint64 GetActualKernelId() = 0;
    virtual void SetKernel(uint64 id) = 0;
    virtual uint64 GetBasicId() = 0;
    virtual uint64 GetActualBasicId() = 0;
    virtual void SetBasic(uint64 id) = 0;
    // Draws the firmware manager window while open is set; its close box clears it.
    virtual void RenderFirmwareManager(bool& open) = 0;
    // False while the program has no firmware manager window: the button says so.
    virtual bool HasFirmwareManagerWindow() { return true; }

    // Memory.
    virtual uint32 GetMemoryClearMode() = 0;
    virtual void SetMemoryClearMode(uint32 mode) = 0;
    virtual uint32 GetAxlonBankBits() = 0;
    virtual void SetAxlonBankBits(uint32 bits) = 0;
    virtual sint32 GetHighMemoryBanks() = 0;
    virtual void SetHighMemoryBanks(sint32 banks) = 0;
    virtual bool IsHighMemoryOverridden() = 0;

    // Boot.
    virtual uint32 GetProgramLoadMode() = 0;
    virtual void SetProgramLoadMode(uint32 mode) = 0;
    virtual sint32 GetPowerOnDelay() = 0;  // tenths of a second, -1 automatic
    virtual void SetPowerOnDelay(sint32 tenths) = 0;
    virtual uint32 GetRandomSeed() = 0;
    virtual uint32 GetLockedRandomSeed() = 0;  // 0: automatic
    virtual void SetLockedRandomSeed(uint32 seed) = 0;

    // Video and audio.
    virtual uint32 GetArtifactMode() = 0;
    virtual void SetArtifactMode(uint32 mode) = 0;
    virtual uint32 GetMonitorMode() = 0;
    virtual void SetMonitorMode(uint32 mode) = 0;
    virtual uint32 GetPALPhase() = 0;
    virtual void SetPALPhase(uint32 phase) = 0;
    virtual bool HasAudioOutput() = 0;
    // Channels 0-3 of the first or the second POKEY.
    virtual bool IsChannelEnabled(bool secondary, int channel) = 0;
    virtual void SetChannelEnabled(bool secondary, int channel, bool enable) = 0;

    // Overview: the CRC-32 of the kernel ROM in use, the devices' names (top-level, visible,
    // not internal; false without a device manager), whether a visible device reports missing or
    // invalid firmware, and the mounted images.
    virtual uint32 GetKernelCRC32() = 0;
    virtual bool GetDeviceNames(std::vector<std::string>& names) = 0;
    virtual bool HasDeviceFirmwareIssue() = 0;
    virtual void GetMountedImages(std::vector<QVSysConfigMedia>& media) = 0;

    // The default key map for keyboard options (false when the keyboard module offers none) and
    // the custom key map.
    virtual bool GetDefaultKeyMap(const QVFrontEndKeyboardOptions& options, std::vector<uint32>& map) = 0;
    virtual void SetCustomKeyMap(const std::vector<uint32>& map) = 0;

    // The debugger's symbol loading (modes 0 disabled, 1 deferred or ask to load, 2 enabled):
    // which 0 before start, 1 after start.
    virtual bool HasDebugger() = 0;
    virtual uint32 GetSymbolLoadMode(int which) = 0;
    virtual void SetSymbolLoadMode(int which, uint32 mode) = 0;
    virtual uint32 GetScriptAutoLoadMode() = 0;
    virtual void SetScriptAutoLoadMode(uint32 mode) = 0;

    // The full-screen modes of the main window's display (the primary one without a window), in
    // the platform's order; refresh in Hz.
    struct DisplayMode {
        sint32 mWidth;
        sint32 mHeight;
        float mRefresh;
    };
    virtual void GetDisplayModes(std::vector<DisplayMode>& modes) = 0;

    // The Fonts page of the UI shell.
    virtual void RenderFontsPage() = 0;

    // The first top-level, visible, non-internal host device (H:), and its configuration window.
    virtual bool HasHostDevice() = 0;
    virtual void OpenHostDeviceConfig() = 0;

    // The machine's device manager, for the Devices page (null: none).
    virtual QVDeviceManager* GetDeviceManager() { return nullptr; }
};

struct QVUIState;

// The program's host: the pages' reads and changes go to the simulator and the front end.
std::unique_ptr<IQVSysConfigHost> QVSysConfigCreateHost(QVSimulator& sim);

// The window over a host, for tests and for the program's simulator adapter.
void QVUIRenderSystemConfig(IQVSysConfigHost& host, QVUIState& state);
void QVUIRenderSystemConfig(QVSimulator& sim, QVUIState& state);
// Makes the UI shell draw the window over the simulator it passes (none closes it).
void QVUIRegisterSystemConfigWindow();
