// The UI's machine over the one simulator. What the simulator offers maps straight through;
// the services of other layers that are not part of the program yet (recent files, the
// compatibility database, the cassette deck's files, save states, the debugger)
// answer as absent: a request for one fails with a message the UI shows.
#pragma once

#include <frontend/ui/uimachine.h>

class QVUISimulatorMachine final : public IQVUIMachine {
public:
    explicit QVUISimulatorMachine(QVSimulator& sim) : mSim(sim) {}

    bool IsNetplaySessionEngaged() override { return false; }
    uint32 GetBootUnloadStorageMask() override { return mBootUnloadMask; }
    void SetBootUnloadStorageMask(uint32 mask) { mBootUnloadMask = mask; }
    void UnloadAll(uint32 kinds) override;
    bool Load(QVMediaLoadContext& context) override;
    bool LoadCartridge(uint32 slot, const wchar_t* path, QVCartLoadContext& context) override;
    void MountDisk(uint32 drive, const wchar_t* path, QVMediaWriteMode mode) override;
    bool GetDiskInterfaceWriteMode(uint32 drive, QVMediaWriteMode& mode) override;
    bool LoadState(const wchar_t* path) override;
    void SaveState(const wchar_t* path) override;
    void ColdReset() override;
    void WarmReset() override;
    void Resume() override;
    void Pause() override;
    bool IsRunning() override { return mSim.IsRunning(); }
    void GetDirtyStorage(std::vector<uint32>& ids) override;
    void SaveStorage(uint32 id, const wchar_t* path) override;
    bool HasTape() override { return false; }
    void WriteTape(IKQRandomAccessStream& stream, bool wav) override;
    void SetTapePersistentPath(const wchar_t*) override {}
    void MarkTapeClean() override {}
    void LoadTapeAndPlay(const wchar_t* path) override;
    void AnalyzeTape(const wchar_t* path, IKQStream& analysis) override;
    bool HasCartridgeImage() override { return false; }
    void SaveCartridge(const wchar_t* path, bool header) override;
    bool SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) override;
    // Cold reset after a cartridge change (the reset-flag mask starts with that bit).
    bool IsResetNeeded(uint32 bits) override { return (bits & 1) != 0; }
    void AddMRU(const wchar_t*) override {}
    void OpenCartridgeMapperDialog(uint32 type, const wchar_t* path, uint32 slot, bool coldBoot,
                                   const std::vector<uint8>& captured, uint32 imageSize) override;
    bool CompatCheck(std::string&, std::vector<std::string>&) override { return false; }
    bool IsCompatTitleMuted(const std::string&) override { return false; }
    bool IsCompatAllMuted() override { return false; }
    bool StartAudioRecording(const wchar_t* path, bool raw) override;
    bool StartSAPRecording(const wchar_t* path) override;
    bool StartVideoRecording(const wchar_t* path, uint8 encoding) override;
    bool StartVGMRecording(const wchar_t* path) override;
    void ConvertSAPToPlayer(const wchar_t* sapPath, const wchar_t* outputPath) override;
    std::vector<uint8> LoadMiscResource(uint32 id) override;
    std::vector<uint8> LoadInternalFirmware(uint32 id) override;

    QVHardwareMode GetHardwareMode() override;
    void SetHardwareMode(QVHardwareMode mode) override;
    QVMemoryMode GetMemoryMode() override;
    void SetMemoryMode(QVMemoryMode mode) override;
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
    void SetAccurateDiskTimingEnabled(bool enable) override;
    bool IsDiskSIOPatchEnabled() override;
    void SetDiskSIOPatchEnabled(bool enable) override;
    void GetCPURegisters(uint16& pc, uint8& a, uint8& x, uint8& y, uint8& s, uint8& p) override;
    void OpenDebugger() override {}
    bool HasDebugger() override { return false; }
    void GetDebuggerDirtyStorage(std::vector<uint32>& ids) override { ids.clear(); }

private:
    QVSimulator& mSim;
    uint32 mBootUnloadMask = kQVUnloadKind_Disks | kQVUnloadKind_Cartridges | kQVUnloadKind_Tape;
};
