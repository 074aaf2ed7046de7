// What the UI shell asks of the machine and of the services around it (online play, recent
// files, compatibility database, recorders, debugger): one interface, so that the deferred
// actions, the exit question and the Program Error dialog run against the simulator in the
// program and against a recording stand-in in tests.
#pragma once

#include <pixmap/pixmap.h>

#include <string>
#include <vector>

#include <base/stream.h>
#include <base/types.h>
#include <cpu/cpu.h>
#include <machine/firmware.h>
#include <machine/machineconfig.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <media/cart/cartridgeimage.h>

// A drive's slot as the pages that show the drives see it.
struct QVUIDiskSlot {
    bool mbLoaded = false;
    // Unsaved changes (only with an image).
    bool mbDirty = false;
    // The image's file; for an image without one the name the slot gave it ("(New disk)"), or
    // empty.
    std::wstring mPath;
    QVMediaWriteMode mWriteMode = kQVMediaWriteMode_ReadOnly;
    // The drive's QVDiskEmulationMode.
    uint32 mEmulationMode = 0;
};

class IQVUIMachine {
public:
    virtual ~IQVUIMachine() = default;

    // Media and run control.
    virtual bool IsNetplaySessionEngaged() = 0;
    virtual uint32 GetBootUnloadStorageMask() = 0;
    virtual void UnloadAll(uint32 kinds) = 0;
    virtual bool Load(QVMediaLoadContext& context) = 0;
    virtual bool LoadCartridge(uint32 slot, const wchar_t* path, QVCartLoadContext& context) = 0;
    // Drive 0-14; the write mode as the deferred action chose it.
    virtual void MountDisk(uint32 drive, const wchar_t* path, QVMediaWriteMode mode) = 0;
    // The write mode of a drive whose high-level emulator is on or that has two or more
    // clients; nothing otherwise.
    virtual bool GetDiskInterfaceWriteMode(uint32 drive, QVMediaWriteMode& mode) = 0;
    // Drive 0-14; false for a drive the machine does not have.
    virtual bool GetDiskSlot(uint32, QVUIDiskSlot&) { return false; }
    // Unloads the drive's image and turns the drive's emulation off; may throw.
    virtual void EjectDisk(uint32) {}
    // The drive's emulation mode (QVDiskEmulationMode).
    virtual void SetDiskEmulationMode(uint32, uint32) {}
    virtual bool LoadState(const wchar_t* path) = 0;
    virtual void SaveState(const wchar_t* path) = 0;
    virtual void ColdReset() = 0;
    virtual void WarmReset() = 0;
    virtual void Resume() = 0;
    virtual void Pause() = 0;
    virtual bool IsRunning() { return false; }
    // Paused by the user.
    virtual bool IsPaused() = 0;
    virtual void GetDirtyStorage(std::vector<uint32>& ids) = 0;
    virtual void SaveStorage(uint32 id, const wchar_t* path) = 0;

    // Cassette.
    virtual bool HasTape() = 0;
    virtual void WriteTape(IKQRandomAccessStream& stream, bool wav) = 0;
    virtual void SetTapePersistentPath(const wchar_t* path) = 0;
    virtual void MarkTapeClean() = 0;
    virtual void LoadTapeAndPlay(const wchar_t* path) = 0;
    // Loads the tape with the deck's options, writing the decoder's analysis to the stream.
    virtual void AnalyzeTape(const wchar_t* path, IKQRandomAccessStream& analysis) = 0;

    // Cartridge 0 holds an image whose mode is not none.
    virtual bool HasCartridgeImage() = 0;
    virtual void SaveCartridge(const wchar_t* path, bool header) = 0;

    // Shell services.
    virtual bool SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) = 0;
    virtual bool IsResetNeeded(uint32 bits) = 0;
    virtual void AddMRU(const wchar_t* path) = 0;
    virtual void OpenCartridgeMapperDialog(uint32 type, const wchar_t* path, uint32 slot, bool coldBoot,
                                           const std::vector<uint8>& captured, uint32 imageSize) = 0;
    // A title when the loaded software has known issues.
    virtual bool CompatCheck(std::string& title, std::vector<std::string>& tags) = 0;
    virtual bool IsCompatTitleMuted(const std::string& title) = 0;
    virtual bool IsCompatAllMuted() = 0;
    // Mutes are only ever switched on from the warning; the adjustment takes the listed tags.
    virtual void SetCompatTitleMuted(const std::string&) {}
    virtual void SetCompatAllMuted() {}
    virtual void CompatAdjust(const std::vector<std::string>&) {}
    virtual bool StartAudioRecording(const wchar_t* path, bool raw) = 0;
    virtual bool StartSAPRecording(const wchar_t* path) = 0;
    virtual bool StartVideoRecording(const wchar_t* path, uint8 encoding) = 0;
    virtual bool StartVGMRecording(const wchar_t* path) = 0;
    virtual void ConvertSAPToPlayer(const wchar_t* sapPath, const wchar_t* outputPath) = 0;
    // The ROM set's description page and the built-in firmware images by internal id.
    virtual std::vector<uint8> LoadMiscResource(uint32 id) = 0;
    virtual std::vector<uint8> LoadInternalFirmware(uint32 id) = 0;
    // Registers the firmware images found in a folder (and the zip archives directly in it);
    // returns how many it identified there, new or registered before.
    virtual int ScanFirmwareFolder(const wchar_t* folder) = 0;
    // Loads the firmware again after the registered images or their defaults changed.
    virtual void ReloadFirmware() = 0;
    // The firmware manager's defaults by firmware type and its registered images.
    virtual uint64 GetDefaultFirmware(QVFirmwareType type) = 0;
    virtual void SetDefaultFirmware(QVFirmwareType type, uint64 id) = 0;
    virtual bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) = 0;
    virtual std::vector<QVFirmwareInfo> GetFirmwareList() = 0;

    // Configuration that the Program Error remedies read and change.
    virtual QVHardwareMode GetHardwareMode() = 0;
    virtual void SetHardwareMode(QVHardwareMode mode) = 0;
    virtual QVMemoryMode GetMemoryMode() = 0;
    virtual void SetMemoryMode(QVMemoryMode mode) = 0;
    // 0 none, 1 400/800 small, 2 400/800 large, 3 XL, 4 5200.
    virtual uint32 GetActiveKernelKind() = 0;
    virtual void SetKernel(uint64 id) = 0;
    virtual QVVideoStandard GetVideoStandard() = 0;
    virtual void SetVideoStandard(QVVideoStandard standard) = 0;
    virtual bool IsBASICEnabled() = 0;
    virtual void SetBASICEnabled(bool enable) = 0;
    virtual QVCPUMode GetCPUMode() = 0;
    virtual void SetCPUMode(QVCPUMode mode, uint32 multiplier) = 0;
    virtual bool IsPathBreakEnabled() = 0;
    virtual void SetPathBreakEnabled(bool enable) = 0;
    virtual bool IsIllegalInsnsEnabled() = 0;
    virtual void SetIllegalInsnsEnabled(bool enable) = 0;
    virtual bool IsStopOnBRKEnabled() = 0;
    virtual void SetStopOnBRKEnabled(bool enable) = 0;
    virtual bool IsAccurateDiskTimingEnabled() = 0;
    virtual void SetAccurateDiskTimingEnabled(bool enable) = 0;
    virtual bool IsDiskSIOPatchEnabled() = 0;
    virtual void SetDiskSIOPatchEnabled(bool enable) = 0;
    // CPU registers and the debugger.
    virtual void GetCPURegisters(uint16& pc, uint8& a, uint8& x, uint8& y, uint8& s, uint8& p) = 0;
    virtual void OpenDebugger() = 0;
    virtual bool HasDebugger() = 0;
    virtual void GetDebuggerDirtyStorage(std::vector<uint32>& ids) = 0;

    // The video chip's last completed frame (px points into buffer or the chip's own storage);
    // false when there is none yet.
    virtual bool GetLastFrame(KQPixmapBuffer&, KQPixmap&) { return false; }
    // An Ultimate1MB is present; the Rapidus accelerator is on; a VBXE is present.
    virtual bool IsUltimate1MBEnabled() { return false; }
    virtual bool IsRapidusEnabled() { return false; }
    virtual bool IsVBXEEnabled() { return false; }

    // The switches of Gaming Mode's settings pages; a machine that lacks one answers off.
    virtual bool IsSIOPatchEnabled() { return false; }
    virtual void SetSIOPatchEnabled(bool) {}
    virtual bool IsRandomFillEXEEnabled() { return false; }
    virtual void SetRandomFillEXEEnabled(bool) {}
    virtual QVArtifactMode GetArtifactingMode() { return QVArtifactMode::kNone; }
    virtual void SetArtifactingMode(QVArtifactMode) {}
    virtual bool IsDualPokeysEnabled() { return false; }
    virtual void SetDualPokeysEnabled(bool) {}
    // The first POKEY's downmix of stereo to mono.
    virtual bool IsStereoAsMonoEnabled() { return false; }
    virtual void SetStereoAsMonoEnabled(bool) {}
    // The audio output's latency in milliseconds; false when the machine has no output.
    virtual bool GetAudioLatency(int&) { return false; }
    virtual void SetAudioLatency(int) {}

    // Mutes or unmutes the host audio output when the machine has one.
    virtual void SetAudioMute(bool) {}
};

// The machine the UI works on; null until the application installs one.
IQVUIMachine* QVUIGetMachine();
void QVUISetMachine(IQVUIMachine* machine);
