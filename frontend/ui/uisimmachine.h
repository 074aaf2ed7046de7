// The UI's machine over the one simulator and the services around it: media, save states, the
// cassette deck's files, cartridge saving and the SAP converter through the simulator; the
// hardware switch, the reset and boot-unload settings through the front end's accessors;
// recent files; the compatibility engine. The debugger is not part of the program yet: asking
// for it says so.
#pragma once

#include <frontend/ui/uimachine.h>

#include <machine/compatdb.h>

// Holds no machine state of its own: apart from the result of the last compatibility check, what
// it reports is read from the simulator or the front end at the time of the call. Short forwards
// stand here in the class, the rest in the source file.
class QVUISimulatorMachine final : public IQVUIMachine {
public:
    // Keeps a reference without owning the simulator, which must live longer than this object.
    explicit QVUISimulatorMachine(QVSimulator& sim) : mSim(sim) {}

    bool IsNetplaySessionEngaged() override;
    uint32 GetBootUnloadStorageMask() override;
    void UnloadAll(uint32 kinds) override;
    bool Load(QVMediaLoadContext& context) override;
    bool LoadCartridge(uint32 slot, const wchar_t* path, QVCartLoadContext& context) override;
    void MountDisk(uint32 drive, const wchar_t* path, QVMediaWriteMode mode) override;
    // On false, mode is not written. Drive numbers here and in the next three methods count from 0
    // to 14; larger ones are refused or ignored, without an exception.
    bool GetDiskInterfaceWriteMode(uint32 drive, QVMediaWriteMode& mode) override;
    bool GetDiskSlot(uint32 drive, QVUIDiskSlot& slot) override;
    // Does nothing for an empty or unknown drive's missing parts, so it may be called without
    // asking GetDiskSlot first.
    void EjectDisk(uint32 drive) override;
    void SetDiskEmulationMode(uint32 drive, uint32 mode) override;
    bool LoadState(const wchar_t* path) override;
    void SaveState(const wchar_t* path) override;
    void ColdReset() override;
    void WarmReset() override;
    void Resume() override;
    void Pause() override;
    // Running and paused are two separate questions to the simulator; this class does not derive
    // one from the other.
    bool IsRunning() override { return mSim.IsRunning(); }
    bool IsPaused() override { return mSim.IsPaused(); }
    bool GetLastFrame(KQPixmapBuffer& buffer, KQPixmap& px) override;
    bool IsUltimate1MBEnabled() override { return mSim.IsUltimate1MBEnabled(); }
    bool IsRapidusEnabled() override { return mSim.IsRapidusEnabled(); }
    bool IsVBXEEnabled() override;
    bool IsSIOPatchEnabled() override { return mSim.IsSIOPatchEnabled(); }
    void SetSIOPatchEnabled(bool enable) override { mSim.SetSIOPatchEnabled(enable); }
    bool IsRandomFillEXEEnabled() override { return mSim.IsRandomFillEXEEnabled(); }
    void SetRandomFillEXEEnabled(bool enable) override { mSim.SetRandomFillEXEEnabled(enable); }
    QVArtifactMode GetArtifactingMode() override { return mSim.GetGTIA().GetArtifactingMode(); }
    void SetArtifactingMode(QVArtifactMode mode) override { mSim.GetGTIA().SetArtifactingMode(mode); }
    bool IsDualPokeysEnabled() override { return mSim.IsDualPokeysEnabled(); }
    void SetDualPokeysEnabled(bool enable) override { mSim.SetDualPokeysEnabled(enable); }
    // This setting belongs to the POKEY emulation, whereas the second chip itself is switched on
    // the simulator, so the two are set independently.
    bool IsStereoAsMonoEnabled() override { return mSim.GetPokey().IsStereoAsMonoEnabled(); }
    void SetStereoAsMonoEnabled(bool enable) override { mSim.GetPokey().SetStereoAsMonoEnabled(enable); }
    bool GetAudioLatency(int& ms) override;
    void SetAudioLatency(int ms) override;
    void SetAudioMute(bool mute) override;
    // Replaces the contents of ids. An id from this list is what SaveStorage expects.
    void GetDirtyStorage(std::vector<uint32>& ids) override;
    void SaveStorage(uint32 id, const wchar_t* path) override;
    // False both without a deck and with an empty one. Ask this before WriteTape, which throws in
    // these two cases.
    bool HasTape() override;
    void WriteTape(IKQRandomAccessStream& stream, bool wav) override;
    // Throws without a deck, as do the three methods after it.
    void SetTapePersistentPath(const wchar_t* path) override;
    void MarkTapeClean() override;
    void LoadTapeAndPlay(const wchar_t* path) override;
    void AnalyzeTape(const wchar_t* path, IKQRandomAccessStream& analysis) override;
    bool HasCartridgeImage() override;
    void SaveCartridge(const wchar_t* path, bool header) override;
    bool SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) override;
    bool IsResetNeeded(uint32 bits) override;
    void AddMRU(const wchar_t* path) override;
    // The mapper window is not part of the program yet: the image loads again with the mode the
    // autodetection ranks first, and a notice names it.
    void OpenCartridgeMapperDialog(uint32 type, const wchar_t* path, uint32 slot, bool coldBoot,
                                   const std::vector<uint8>& captured, uint32 imageSize) override;
    // Fills title and tags only when it returns true. Its result is remembered, and the mute and
    // adjust calls below refer to it by name.
    bool CompatCheck(std::string& title, std::vector<std::string>& tags) override;
    bool IsCompatTitleMuted(const std::string& title) override;
    bool IsCompatAllMuted() override;
    void SetCompatTitleMuted(const std::string& title) override;
    void SetCompatAllMuted() override;
    // Takes display names as CompatCheck gave them, in any order; an empty list changes nothing.
    void CompatAdjust(const std::vector<std::string>& tags) override;
    // The four start methods return whether a recording is running afterwards.
    bool StartAudioRecording(const wchar_t* path, bool raw) override;
    bool StartSAPRecording(const wchar_t* path) override;
    bool StartVideoRecording(const wchar_t* path, uint8 encoding) override;
    bool StartVGMRecording(const wchar_t* path) override;
    void ConvertSAPToPlayer(const wchar_t* sapPath, const wchar_t* outputPath) override;
    // This and LoadInternalFirmware return a copy of the bytes and throw when the data cannot be
    // loaded.
    std::vector<uint8> LoadMiscResource(uint32 id) override;
    std::vector<uint8> LoadInternalFirmware(uint32 id) override;
    // Returns the images added plus those already present, so zero means that neither kind turned
    // up.
    int ScanFirmwareFolder(const wchar_t* folder) override;
    void ReloadFirmware() override;
    // The firmware methods from here to GetFirmwareList use the simulator's firmware manager
    // without a null test, so it must exist by the time they are called.
    uint64 GetDefaultFirmware(QVFirmwareType type) override;
    void SetDefaultFirmware(QVFirmwareType type, uint64 id) override;
    bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) override;
    std::vector<QVFirmwareInfo> GetFirmwareList() override;

    QVHardwareMode GetHardwareMode() override;
    void SetHardwareMode(QVHardwareMode mode) override;
    QVMemoryMode GetMemoryMode() override;
    void SetMemoryMode(QVMemoryMode mode) override;
    // A number for the kernel's layout; it cannot be passed to SetKernel, which wants a firmware
    // id.
    uint32 GetActiveKernelKind() override;
    void SetKernel(uint64 id) override;
    QVVideoStandard GetVideoStandard() override;
    void SetVideoStandard(QVVideoStandard standard) override;
    bool IsBASICEnabled() override;
    void SetBASICEnabled(bool enable) override;
    QVCPUMode GetCPUMode() override;
    void SetCPUMode(QVCPUMode mode, uint32 multiplier) override;
    bool IsPathBreakEnabled() override;
    void SetPathBreakEnabled(bool enable) override;
    bool IsIllegalInsnsEnabled() override;
    void SetIllegalInsnsEnabled(bool enable) override;
    bool IsStopOnBRKEnabled() override;
    void SetStopOnBRKEnabled(bool enable) override;
    bool IsAccurateDiskTimingEnabled() override;
    // Sets the 15 disk interfaces together, while the getter reads the first one only.
    void SetAccurateDiskTimingEnabled(bool enable) override;
    bool IsDiskSIOPatchEnabled() override;
    void SetDiskSIOPatchEnabled(bool enable) override;
    void GetCPURegisters(uint16& pc, uint8& a, uint8& x, uint8& y, uint8& s, uint8& p) override;
    void OpenDebugger() override;
    bool HasDebugger() override { return true; }
    // Reports nothing unsaved on the debugger's side, and clears ids so that entries from an
    // earlier query do not remain.
    void GetDebuggerDirtyStorage(std::vector<uint32>& ids) override { ids.clear(); }

private:
    QVSimulator& mSim;
    // The title of the last check and its tags, for the warning's mutes and adjustment.
    const QVCompatDBTitle* mpCompatTitle = nullptr;
    // Kept in the order the check gave them. CompatAdjust matches names against this list to get
    // back to the tag values.
    std::vector<QVCompatKnownTag> mCompatTags;
};

// The compatibility engine's view of the program (the mounted images, the warning and the
// hardware and OS switches), for QVCompatInitFromProgramOptions.
struct QVCompatHost;
// The result holds a pointer to sim, so it must not be used after the simulator is gone.
QVCompatHost QVUIMakeCompatHost(QVSimulator& sim);
