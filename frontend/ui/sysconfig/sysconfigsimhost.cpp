// The System Configuration window over the program's simulator.
#include <frontend/shell/uistateaccess.h>
#include <frontend/input/adaptiveinput.h>
#include <frontend/input/keymap.h>
#include <frontend/input/lightpen.h>
#include <frontend/tools/firmwaremanagerwin.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/uifonts.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <base/text.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <core/devicemanager.h>
#include <core/rewind.h>
#include <debugger/debugger.h>
#include <machine/firmwaremanager.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace sysconfig_simhost {

// Puts the running simulator behind the interface the System Configuration window draws from.
// SimulatorHost passes each request on to the simulator, its CPU, GTIA and POKEY, the device
// manager, the debugger, the front-end settings or a UI helper, converting types where the two
// sides differ. It keeps no values of its own, just a reference to the simulator, so a host can be
// made afresh for every frame. The functions at the end do that: the registered window renderer
// builds a host on the stack, draws and drops it, while QVSysConfigCreateHost hands one to a
// caller to own.
class SimulatorHost final : public IQVSysConfigHost {
public:
    explicit SimulatorHost(QVSimulator& sim) : mSim(sim) {}

    bool IsNetplayEngaged() override {
        // There may be no machine object, and that counts as no session, so the speed controls
        // stay enabled.
        IQVUIMachine* machine = QVUIGetMachine();
        return machine && machine->IsNetplaySessionEngaged();
    }
    void ColdReset() override { mSim.ColdReset(); }
    bool IsResetNeeded(uint32 bits) override { return QVUIIsResetNeeded(bits); }

    // Reads a flag from wherever it lives, on every call. SetFlag has a matching case for each
    // one; a flag added to one switch needs its case in the other, or its checkbox won't show what
    // was set. Flags that belong to an optional part read as false while that part is absent.
    bool GetFlag(QVSysConfigFlag flag) override {
        QVCPUEmulator& cpu = mSim.GetCPU();
        QVGTIAEmulator& gtia = mSim.GetGTIA();
        QVPokeyEmulator& pokey = mSim.GetPokey();
        switch (flag) {
            case QVSysConfigFlag::CTIAMode: return mSim.GetGTIA().IsCTIAMode();
            case QVSysConfigFlag::IllegalInsns: return cpu.AreIllegalInsnsEnabled();
            case QVSysConfigFlag::NMIBlocking: return cpu.IsNMIBlockingEnabled();
            case QVSysConfigFlag::StopOnBRK: return cpu.GetStopOnBRK();
            case QVSysConfigFlag::History: return cpu.IsHistoryEnabled();
            case QVSysConfigFlag::PathTracking: return cpu.IsPathfindingEnabled();
            case QVSysConfigFlag::ShadowROM: return mSim.IsShadowROMEnabled();
            case QVSysConfigFlag::ShadowCartridge: return mSim.IsShadowCartridgeEnabled();
            case QVSysConfigFlag::BASICEnabled: return mSim.IsBASICEnabled();
            case QVSysConfigFlag::ROMAutoReload: return mSim.IsROMAutoReloadEnabled();
            case QVSysConfigFlag::MapRAM: return mSim.IsMapRAMEnabled();
            case QVSysConfigFlag::Ultimate1MB: return mSim.IsUltimate1MBEnabled();
            case QVSysConfigFlag::AxlonAliasing: return mSim.GetAxlonAliasingEnabled();
            case QVSysConfigFlag::FloatingIoBus: return mSim.IsFloatingIoBusEnabled();
            case QVSysConfigFlag::PreserveExtRAM: return mSim.IsPreserveExtendedMemoryEnabled();
            case QVSysConfigFlag::FastBoot: return mSim.IsFastBootEnabled();
            case QVSysConfigFlag::FPPatch: return mSim.IsFPPatchEnabled();
            case QVSysConfigFlag::SIOPatch: return mSim.IsSIOPatchEnabled();
            case QVSysConfigFlag::DiskSIOPatch: return mSim.IsDiskSIOPatchEnabled();
            case QVSysConfigFlag::CassetteSIOPatch: return mSim.IsCassetteSIOPatchEnabled();
            case QVSysConfigFlag::DeviceSIOPatch: return mSim.GetDeviceSIOPatchEnabled();
            // The four CIO patches share one getter keyed by the device letter; SetFlag must use
            // the same letters.
            case QVSysConfigFlag::CIOPatchH: return mSim.GetCIOPatchEnabled('H');
            case QVSysConfigFlag::CIOPatchP: return mSim.GetCIOPatchEnabled('P');
            case QVSysConfigFlag::CIOPatchR: return mSim.GetCIOPatchEnabled('R');
            case QVSysConfigFlag::CIOPatchT: return mSim.GetCIOPatchEnabled('T');
            case QVSysConfigFlag::DiskBurst: return mSim.GetDiskBurstTransfersEnabled();
            case QVSysConfigFlag::DeviceSIOBurst: return mSim.GetDeviceSIOBurstTransfersEnabled();
            case QVSysConfigFlag::DeviceCIOBurst: return mSim.GetDeviceCIOBurstTransfersEnabled();
            case QVSysConfigFlag::SIOPBIPatch: return mSim.IsSIOPBIPatchEnabled();
            case QVSysConfigFlag::CIOPBIPatch: return mSim.IsCIOPBIPatchEnabled();
            case QVSysConfigFlag::SIOOverrideDetect: return mSim.IsDiskSIOOverrideDetectEnabled();
            // AutoSave() can return null, and the && keeps the second call from going through a
            // null pointer.
            case QVSysConfigFlag::Rewind: return AutoSave() && AutoSave()->GetRewindEnabled();
            case QVSysConfigFlag::RandomFillEXE: return mSim.IsRandomFillEXEEnabled();
            case QVSysConfigFlag::FrameBlending: return gtia.IsFrameBlendingEnabled();
            case QVSysConfigFlag::LinearBlending: return gtia.IsLinearFrameBlendingEnabled();
            case QVSysConfigFlag::MonoPersistence: return gtia.IsMonoPersistenceBlendingEnabled();
            case QVSysConfigFlag::Interlace: return gtia.IsInterlaceEnabled();
            case QVSysConfigFlag::Scanlines: return gtia.AreScanlinesEnabled();
            case QVSysConfigFlag::PALExtended: return gtia.IsOverscanPALExtended();
            // Without an audio output this reads as not muted.
            case QVSysConfigFlag::AudioMute: return mSim.GetAudioOutput() && mSim.GetAudioOutput()->GetMute();
            case QVSysConfigFlag::DualPokeys: return mSim.IsDualPokeysEnabled();
            case QVSysConfigFlag::StereoAsMono: return pokey.IsStereoAsMonoEnabled();
            case QVSysConfigFlag::NonlinearMixing: return pokey.IsNonlinearMixingEnabled();
            case QVSysConfigFlag::SerialNoise: return pokey.IsSerialNoiseEnabled();
            case QVSysConfigFlag::SpeakerFilter: return pokey.IsSpeakerFilterEnabled();
            case QVSysConfigFlag::AudioMonitor: return mSim.IsAudioMonitorEnabled();
            case QVSysConfigFlag::AudioScope: return mSim.IsAudioScopeEnabled();
            case QVSysConfigFlag::AdaptiveInput: return QVAdaptiveInput::IsEnabled();
            case QVSysConfigFlag::AutoLoadKernelSymbols: return mSim.IsAutoLoadKernelSymbolsEnabled();
            case QVSysConfigFlag::AccurateDiskTiming: return mSim.IsDiskAccurateTimingEnabled();
            case QVSysConfigFlag::SectorCounter: return mSim.IsDiskSectorCounterEnabled();
            case QVSysConfigFlag::CassetteAutoBoot: return mSim.IsCassetteAutoBootEnabled();
            case QVSysConfigFlag::CassetteAutoBasicBoot: return mSim.IsCassetteAutoBasicBootEnabled();
            case QVSysConfigFlag::CassetteAutoRewind: return mSim.IsCassetteAutoRewindEnabled();
            case QVSysConfigFlag::CassetteRandomStart: return mSim.IsCassetteRandomizedStartEnabled();
            // The debugger's own switches; the page shows them only with a debugger.
            case QVSysConfigFlag::AutoLoadSystemSymbols: return QVGetFrontEndSettings().mbAutoLoadSystemSymbols;
            // Comes from the front-end settings rather than the simulator, so it can be read with
            // no debugger present.
            case QVSysConfigFlag::DebugLink: return QVGetFrontEndSettings().mbDebugLinkEnabled;
            case QVSysConfigFlag::PotNoise: return mSim.GetPotNoiseEnabled();
            case QVSysConfigFlag::ImmediatePot: return pokey.IsImmediatePotUpdateEnabled();
            case QVSysConfigFlag::ImmediateLightPen:
                // The light pen port is optional as well; with none, the flag reads as off.
                return mSim.GetLightPenPort() && mSim.GetLightPenPort()->GetImmediateUpdateEnabled();
            // Listed so that the switch names every enumerator without a default, which lets a
            // compiler warn when a new flag has no case here. It falls through to the false below.
            case QVSysConfigFlag::Count: break;
        }
        return false;
    }
    // Counterpart of GetFlag. Writes for an optional part that is absent are dropped without a
    // report, so the next GetFlag still gives false and the checkbox goes back to unticked. No
    // reset is requested here; callers have ColdReset and IsResetNeeded for that.
    void SetFlag(QVSysConfigFlag flag, bool value) override {
        QVCPUEmulator& cpu = mSim.GetCPU();
        QVGTIAEmulator& gtia = mSim.GetGTIA();
        QVPokeyEmulator& pokey = mSim.GetPokey();
        switch (flag) {
            case QVSysConfigFlag::CTIAMode: mSim.GetGTIA().SetCTIAMode(value); break;
            case QVSysConfigFlag::IllegalInsns: cpu.SetIllegalInsnsEnabled(value); break;
            case QVSysConfigFlag::NMIBlocking: cpu.SetNMIBlockingEnabled(value); break;
            case QVSysConfigFlag::StopOnBRK: cpu.SetStopOnBRK(value); break;
            case QVSysConfigFlag::History:
                cpu.SetHistoryEnabled(value);
                // Must follow SetHistoryEnabled, so that the sync sees the new state and not the
                // old one.
                QVSyncCPUHistoryState();
                break;
            case QVSysConfigFlag::PathTracking: cpu.SetPathfindingEnabled(value); break;
            case QVSysConfigFlag::ShadowROM: mSim.SetShadowROMEnabled(value); break;
            case QVSysConfigFlag::ShadowCartridge: mSim.SetShadowCartridgeEnabled(value); break;
            case QVSysConfigFlag::BASICEnabled: mSim.SetBASICEnabled(value); break;
            case QVSysConfigFlag::ROMAutoReload: mSim.SetROMAutoReloadEnabled(value); break;
            case QVSysConfigFlag::MapRAM: mSim.SetMapRAMEnabled(value); break;
            case QVSysConfigFlag::Ultimate1MB: mSim.SetUltimate1MBEnabled(value); break;
            case QVSysConfigFlag::AxlonAliasing: mSim.SetAxlonAliasingEnabled(value); break;
            case QVSysConfigFlag::FloatingIoBus: mSim.SetFloatingIoBusEnabled(value); break;
            case QVSysConfigFlag::PreserveExtRAM: mSim.SetPreserveExtendedMemoryEnabled(value); break;
            case QVSysConfigFlag::FastBoot: mSim.SetFastBootEnabled(value); break;
            case QVSysConfigFlag::FPPatch: mSim.SetFPPatchEnabled(value); break;
            case QVSysConfigFlag::SIOPatch: mSim.SetSIOPatchEnabled(value); break;
            case QVSysConfigFlag::DiskSIOPatch: mSim.SetDiskSIOPatchEnabled(value); break;
            case QVSysConfigFlag::CassetteSIOPatch: mSim.SetCassetteSIOPatchEnabled(value); break;
            case QVSysConfigFlag::DeviceSIOPatch: mSim.SetDeviceSIOPatchEnabled(value); break;
            case QVSysConfigFlag::CIOPatchH: mSim.SetCIOPatchEnabled('H', value); break;
            case QVSysConfigFlag::CIOPatchP: mSim.SetCIOPatchEnabled('P', value); break;
            case QVSysConfigFlag::CIOPatchR: mSim.SetCIOPatchEnabled('R', value); break;
            case QVSysConfigFlag::CIOPatchT: mSim.SetCIOPatchEnabled('T', value); break;
            case QVSysConfigFlag::DiskBurst: mSim.SetDiskBurstTransfersEnabled(value); break;
            case QVSysConfigFlag::DeviceSIOBurst: mSim.SetDeviceSIOBurstTransfersEnabled(value); break;
            case QVSysConfigFlag::DeviceCIOBurst: mSim.SetDeviceCIOBurstTransfersEnabled(value); break;
            case QVSysConfigFlag::SIOPBIPatch: mSim.SetSIOPBIPatchEnabled(value); break;
            case QVSysConfigFlag::CIOPBIPatch: mSim.SetCIOPBIPatchEnabled(value); break;
            case QVSysConfigFlag::SIOOverrideDetect: mSim.SetDiskSIOOverrideDetectEnabled(value); break;
            case QVSysConfigFlag::Rewind:
                // With no auto-save manager there is nowhere to keep the choice, so it is ignored.
                if (AutoSave())
                    AutoSave()->SetRewindEnabled(value);
                break;
            case QVSysConfigFlag::RandomFillEXE: mSim.SetRandomFillEXEEnabled(value); break;
            case QVSysConfigFlag::FrameBlending: gtia.SetFrameBlending(value); break;
            case QVSysConfigFlag::LinearBlending: gtia.SetLinearFrameBlending(value); break;
            case QVSysConfigFlag::MonoPersistence: gtia.SetMonoPersistenceBlending(value); break;
            case QVSysConfigFlag::Interlace: gtia.SetInterlaceEnabled(value); break;
            case QVSysConfigFlag::Scanlines: gtia.SetScanlinesEnabled(value); break;
            case QVSysConfigFlag::PALExtended: gtia.SetOverscanPALExtended(value); break;
            case QVSysConfigFlag::AudioMute:
                // Same test as in GetFlag: muting has no effect until an audio output exists.
                if (mSim.GetAudioOutput())
                    mSim.GetAudioOutput()->SetMute(value);
                break;
            case QVSysConfigFlag::DualPokeys: mSim.SetDualPokeysEnabled(value); break;
            case QVSysConfigFlag::StereoAsMono: pokey.SetStereoAsMonoEnabled(value); break;
            case QVSysConfigFlag::NonlinearMixing: pokey.SetNonlinearMixingEnabled(value); break;
            case QVSysConfigFlag::SerialNoise: pokey.SetSerialNoiseEnabled(value); break;
            case QVSysConfigFlag::SpeakerFilter: pokey.SetSpeakerFilterEnabled(value); break;
            case QVSysConfigFlag::AudioMonitor: mSim.SetAudioMonitorEnabled(value); break;
            case QVSysConfigFlag::AudioScope: mSim.SetAudioScopeEnabled(value); break;
            case QVSysConfigFlag::AdaptiveInput: QVAdaptiveInput::SetEnabled(value); break;
            case QVSysConfigFlag::AutoLoadKernelSymbols: mSim.SetAutoLoadKernelSymbolsEnabled(value); break;
            case QVSysConfigFlag::AccurateDiskTiming: mSim.SetDiskAccurateTimingEnabled(value); break;
            case QVSysConfigFlag::SectorCounter: mSim.SetDiskSectorCounterEnabled(value); break;
            case QVSysConfigFlag::CassetteAutoBoot: mSim.SetCassetteAutoBootEnabled(value); break;
            case QVSysConfigFlag::CassetteAutoBasicBoot: mSim.SetCassetteAutoBasicBootEnabled(value); break;
            case QVSysConfigFlag::CassetteAutoRewind: mSim.SetCassetteAutoRewindEnabled(value); break;
            case QVSysConfigFlag::CassetteRandomStart: mSim.SetCassetteRandomizedStartEnabled(value); break;
            // Stored in the front-end settings alone; this case tells no running component about
            // the change.
            case QVSysConfigFlag::AutoLoadSystemSymbols: QVGetFrontEndSettings().mbAutoLoadSystemSymbols = value; break;
            case QVSysConfigFlag::DebugLink: QVGetFrontEndSettings().mbDebugLinkEnabled = value; break;
            case QVSysConfigFlag::PotNoise: mSim.SetPotNoiseEnabled(value); break;
            case QVSysConfigFlag::ImmediatePot: pokey.SetImmediatePotUpdateEnabled(value); break;
            case QVSysConfigFlag::ImmediateLightPen:
                // Looks the port up once and limits the pointer to this branch.
                if (IQVLightPenPort* pen = mSim.GetLightPenPort())
                    pen->SetImmediateUpdateEnabled(value);
                break;
            case QVSysConfigFlag::Count: break;
        }
    }

    QVHardwareMode GetHardwareMode() override { return mSim.GetHardwareMode(); }
    // Goes through the UI's switch function instead of calling the simulator directly, and passes
    // its result back so that the caller can tell whether the switch took place.
    bool SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) override {
        return QVUISwitchHardwareMode(nullptr, mode, switchProfile);
    }
    QVMemoryMode GetMemoryMode() override { return mSim.GetMemoryMode(); }
    // Two routes exist for the memory mode: this one goes through the UI helper, while
    // SetMemoryMode below writes straight to the simulator. Don't swap them without checking what
    // the caller relies on.
    void SwitchMemoryMode(QVMemoryMode mode) override { QVUISwitchMemoryMode(nullptr, mode); }
    void SetMemoryMode(QVMemoryMode mode) override { mSim.SetMemoryMode(mode); }
    QVVideoStandard GetVideoStandard() override { return mSim.GetVideoStandard(); }
    void SetVideoStandard(QVVideoStandard standard) override { mSim.SetVideoStandard(standard); }
    // Separate from SetVideoStandard, which passes the standard to the simulator and makes no call
    // to this itself.
    void UpdateSpeedTiming() override { QVUIUpdateSpeedTiming(); }
    uint32 GetDefectMode() override { return (uint32)mSim.GetGTIA().GetDefectMode(); }
    // The interface carries this enum, like several others, as a plain uint32. The cast checks
    // nothing, so the caller must pass a value that the enum defines.
    void SetDefectMode(uint32 mode) override { mSim.GetGTIA().SetDefectMode((QVGTIADefectMode)mode); }

    QVCPUMode GetCPUMode() override { return mSim.GetCPUMode(); }
    uint32 GetCPUMultiplier() override { return mSim.GetCPUSubCycles(); }
    // Mode and multiplier go in together; the multiplier is the number that GetCPUMultiplier reads
    // back as sub-cycles.
    void SetCPUMode(QVCPUMode mode, uint32 multiplier) override { mSim.SetCPUMode(mode, multiplier); }
    bool IsCPUModeOverridden() override { return mSim.IsCPUModeOverridden(); }

    bool HasFirmwareManager() override { return mSim.GetFirmwareManager() != nullptr; }
    // Call this only after HasFirmwareManager has returned true, because the manager pointer is
    // used without a test. The simulator fills its own vector type, so the entries are copied into
    // the std::vector of the interface, replacing what the list held.
    void GetFirmwareList(std::vector<QVFirmwareInfo>& list) override {
        kqvector<QVFirmwareInfo> all;
        mSim.GetFirmwareManager()->GetFirmwareList(all);
        list.assign(all.begin(), all.end());
    }
    uint64 GetKernelId() override { return mSim.GetKernelId(); }
    uint64 GetActualKernelId() override { return mSim.GetActualKernelId(); }
    void SetKernel(uint64 id) override { mSim.SetKernel(id); }
    uint64 GetBasicId() override { return mSim.GetBasicId(); }
    uint64 GetActualBasicId() override { return mSim.GetActualBasicId(); }
    void SetBasic(uint64 id) override { mSim.SetBasic(id); }
    // The leading :: is needed: inside the class the bare name finds this member, which takes
    // other arguments, and not the free function. The open flag goes by reference, so the window
    // can close itself.
    void RenderFirmwareManager(bool& open) override { ::RenderFirmwareManager(mSim, open); }
    bool HasFirmwareManagerWindow() override { return true; }

    uint32 GetMemoryClearMode() override { return mSim.GetMemoryClearMode(); }
    void SetMemoryClearMode(uint32 mode) override { mSim.SetMemoryClearMode((QVMemoryClearMode)mode); }
    uint32 GetAxlonBankBits() override { return mSim.GetAxlonMemoryMode(); }
    // Narrowed to 8 bits, so a value above 255 loses its upper part: 256 would arrive as 0.
    void SetAxlonBankBits(uint32 bits) override { mSim.SetAxlonMemoryMode((uint8)bits); }
    sint32 GetHighMemoryBanks() override { return mSim.GetHighMemoryBanks(); }
    void SetHighMemoryBanks(sint32 banks) override { mSim.SetHighMemoryBanks(banks); }
    bool IsHighMemoryOverridden() override { return mSim.GetHighMemoryBanksOverridden(); }

    uint32 GetProgramLoadMode() override { return (uint32)mSim.GetHLEProgramLoadMode(); }
    void SetProgramLoadMode(uint32 mode) override { mSim.SetHLEProgramLoadMode((QVHLEProgramLoadMode)mode); }
    sint32 GetPowerOnDelay() override { return mSim.GetPowerOnDelay(); }
    void SetPowerOnDelay(sint32 tenths) override { mSim.SetPowerOnDelay(tenths); }
    uint32 GetRandomSeed() override { return mSim.GetRandomSeed(); }
    uint32 GetLockedRandomSeed() override { return mSim.GetLockedRandomSeed(); }
    // A seed of 0 releases the lock; the Boot page sends it for Auto and for text that isn't a
    // valid seed.
    void SetLockedRandomSeed(uint32 seed) override { mSim.SetLockedRandomSeed(seed); }

    uint32 GetArtifactMode() override { return (uint32)mSim.GetGTIA().GetArtifactingMode(); }
    void SetArtifactMode(uint32 mode) override { mSim.GetGTIA().SetArtifactingMode((QVArtifactMode)mode); }
    uint32 GetMonitorMode() override { return (uint32)mSim.GetGTIA().GetMonitorMode(); }
    void SetMonitorMode(uint32 mode) override { mSim.GetGTIA().SetMonitorMode((QVMonitorMode)mode); }
    uint32 GetPALPhase() override { return (uint32)mSim.GetGTIA().GetPALPhase(); }
    void SetPALPhase(uint32 phase) override { mSim.GetGTIA().SetPALPhase((int)phase); }
    bool HasAudioOutput() override { return mSim.GetAudioOutput() != nullptr; }
    // The secondary argument picks between two sets of channel switches on the same POKEY object.
    // SetChannelEnabled branches the same way, so a channel is read from the set it was written
    // to.
    bool IsChannelEnabled(bool secondary, int channel) override {
        return secondary ? mSim.GetPokey().IsSecondaryChannelEnabled(channel)
                         : mSim.GetPokey().IsChannelEnabled(channel);
    }
    void SetChannelEnabled(bool secondary, int channel, bool enable) override {
        if (secondary)
            mSim.GetPokey().SetSecondaryChannelEnabled(channel, enable);
        else
            mSim.GetPokey().SetChannelEnabled(channel, enable);
    }

    uint32 GetKernelCRC32() override { return mSim.ComputeKernelCRC32(); }
    // Returns false when there is no device manager, which a caller can tell apart from true with
    // no names added. Names are appended; the vector isn't cleared first.
    bool GetDeviceNames(std::vector<std::string>& names) override {
        QVDeviceManager* devices = mSim.GetDeviceManager();
        if (!devices)
            return false;
        // The same three arguments as in FindHostDevice, so both walk the same selection of
        // devices.
        for (IQVDevice* device : devices->GetDevices(true, true, true)) {
            QVDeviceInfo info;
            device->GetDeviceInfo(info);
            // A device without a definition or a name is skipped, so there can be fewer names than
            // devices.
            if (info.mpDef && info.mpDef->mpName)
                names.push_back(KQTextWToU8(info.mpDef->mpName, -1).c_str());
        }
        return true;
    }
    // A device whose firmware image is missing or unusable.
    bool HasDeviceFirmwareIssue() override {
        QVDeviceManager* devices = mSim.GetDeviceManager();
        if (!devices)
            return false;
        // The list holds untyped pointers to the interface asked for by ID. The cast below must
        // name that same interface, since a static_cast from void* can't adjust or check the
        // pointer.
        for (void* p : devices->GetInterfaceList(IQVDeviceFirmware::kTypeID, false, false, false)) {
            // Any status other than OK counts, and the first one found ends the search.
            if (static_cast<IQVDeviceFirmware*>(p)->GetFirmwareStatus() != kQVDeviceFirmwareStatus_OK)
                return true;
        }
        return false;
    }
    // Appends the disks first and then the cartridges, told apart by the first field: false for a
    // disk, true for a cartridge. The third field is left unset for both.
    void GetMountedImages(std::vector<QVSysConfigMedia>& media) override {
        // Drive indexes run from 0 to 14; a missing interface or an empty drive is passed over.
        for (int i = 0; i < 15; ++i) {
            IQVDiskInterface* disk = mSim.GetDiskInterface(i);
            if (disk && disk->IsDiskLoaded()) {
                const wchar_t* path = disk->GetPath();
                // A loaded disk is listed even when it has no path. The converted temporary lives
                // until the whole statement ends, so the pointer from c_str() is still valid while
                // push_back builds the entry.
                media.push_back({false, path ? KQTextWToU8(path, -1).c_str() : "", std::nullopt});
            }
        }
        for (uint32 slot = 0; slot < 2; ++slot) {
            IQVCartridgeSlot* cart = mSim.GetCartridgeSlot(slot);
            // An absent slot is treated like one without a path. Unlike a disk, a cartridge with
            // no path or an empty one is left out of the list.
            const wchar_t* path = cart ? cart->GetPath() : nullptr;
            if (path && *path)
                media.push_back({true, KQTextWToU8(path, -1).c_str(), std::nullopt});
        }
    }

    // Translates the options to the form the key map code takes, then copies the result over
    // whatever the map held. This host can always supply a default map, so the result is always
    // true.
    bool GetDefaultKeyMap(const QVFrontEndKeyboardOptions& options, std::vector<uint32>& map) override {
        kqfastvector<uint32> entries;
        QVUIGetDefaultKeyMap(QVUIKeyboardOptionsFrom(options), entries);
        map.assign(entries.begin(), entries.end());
        return true;
    }
    void SetCustomKeyMap(const std::vector<uint32>& map) override {
        // A reference, so the loop below changes the stored settings and not a copy. The old
        // entries are cleared first; an empty map therefore leaves no custom entries.
        kqfastvector<uint32>& custom = QVGetFrontEndSettings().mCustomKeyMap;
        custom.clear();
        for (uint32 entry : map)
            custom.push_back(entry);
    }

    bool HasDebugger() override {
        // No machine object is reported as no debugger.
        IQVUIMachine* machine = QVUIGetMachine();
        return machine && machine->HasDebugger();
    }
    // The debugger's load modes, listed as 0 disabled, 1 deferred (1 ask for scripts), 2 enabled:
    // one above in the debugger's own numbering, where 0 is the default it never stores. Index 0
    // is the mode before the debugger is enabled, 1 the one while it is. A choice reaches the
    // debugger at once and the settings that are saved.
    uint32 GetSymbolLoadMode(int index) override {
        // Any index other than 0 selects the mode used while the debugger is enabled. With no
        // debugger the mode is taken as 0.
        IQVDebugger* debugger = QVGetDebugger();
        const uint32 mode = debugger ? (uint32)debugger->GetSymbolLoadMode(index != 0) : 0;
        // The debugger's 1, 2 and 3 become 0, 1 and 2. Its 0 is handled apart because mode is
        // unsigned: subtracting 1 would wrap to 4294967295 instead of giving a list entry.
        return mode ? mode - 1 : 0;
    }
    void SetSymbolLoadMode(int index, uint32 value) override {
        // Clamped before the shift, so the result stays within 1 to 3: 0 is stored as 1, 2 as 3,
        // and 7 is also stored as 3.
        const uint8 mode = (uint8)(std::min<uint32>(value, 2) + 1);
        // The comparison reduces the index to 0 or 1, which keeps the access to the first two
        // elements. The setting is written before the debugger is looked up, so the choice is kept
        // even when there is none.
        QVGetFrontEndSettings().mSymbolLoadMode[index != 0] = mode;
        if (IQVDebugger* debugger = QVGetDebugger())
            debugger->SetSymbolLoadMode(index != 0, (QVDebuggerSymbolLoadMode)mode);
    }
    // Uses the same shifted numbering as GetSymbolLoadMode, but there is one mode and no index.
    uint32 GetScriptAutoLoadMode() override {
        IQVDebugger* debugger = QVGetDebugger();
        const uint32 mode = debugger ? (uint32)debugger->GetScriptAutoLoadMode() : 0;
        return mode ? mode - 1 : 0;
    }
    void SetScriptAutoLoadMode(uint32 value) override {
        // Same clamp and shift as in SetSymbolLoadMode; the two must stay in step with their
        // getters, or the list would show another entry than the one chosen.
        const uint8 mode = (uint8)(std::min<uint32>(value, 2) + 1);
        QVGetFrontEndSettings().mScriptAutoLoadMode = mode;
        if (IQVDebugger* debugger = QVGetDebugger())
            debugger->SetScriptAutoLoadMode((QVDebuggerScriptAutoLoadMode)mode);
    }
    // Lists the modes of the display that holds the window with keyboard focus, appending them in
    // SDL's order.
    void GetDisplayModes(std::vector<DisplayMode>& modes) override {
        SDL_Window* window = SDL_GetKeyboardFocus();
        // Without a focused window, display 0 is used. SDL returns a negative index on failure,
        // and std::max turns that into 0 as well.
        const int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
        // SDL reports failure here with a negative count, in which case the loop doesn't run and
        // no modes are added.
        const int count = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            // 0 means success in SDL; a mode that can't be read is skipped and the rest are still
            // listed.
            if (SDL_GetDisplayMode(display, i, &mode) == 0)
                modes.push_back({mode.w, mode.h, (float)mode.refresh_rate});
        }
    }
    void RenderFontsPage() override { RenderFontsCategory(mSim); }

    QVDeviceManager* GetDeviceManager() override { return mSim.GetDeviceManager(); }

    // Searches the device list anew on each call, so adding or removing the device is noticed on
    // the next frame.
    bool HasHostDevice() override { return FindHostDevice() != nullptr; }
    // FindHostDevice can give null, so check HasHostDevice first; the Acceleration page does so by
    // disabling its button.
    void OpenHostDeviceConfig() override { QVUIOpenDeviceConfig(FindHostDevice(), mSim.GetDeviceManager()); }

private:
    // The cast gives null both when there is no manager and when the object doesn't implement the
    // interface, so callers must test the result before using it.
    IQVAutoSaveManager* AutoSave() { return dynamic_cast<IQVAutoSaveManager*>(mSim.GetAutoSaveManager()); }
    // Returns the first device whose definition carries the tag "hostfs", or null if there is none
    // or no device manager. The match is exact and case-sensitive. The pointer is looked up when
    // needed and not stored, so it can't outlast a device that is removed between frames.
    IQVDevice* FindHostDevice() {
        QVDeviceManager* devices = mSim.GetDeviceManager();
        if (!devices)
            return nullptr;
        for (IQVDevice* device : devices->GetDevices(true, true, true)) {
            QVDeviceInfo info;
            device->GetDeviceInfo(info);
            if (info.mpDef && !strcmp(info.mpDef->mpTag, "hostfs"))
                return device;
        }
        return nullptr;
    }

    // Not owned; the simulator must outlive every host made for it.
    QVSimulator& mSim;
};

}  // namespace sysconfig_simhost

// The caller owns the returned host and must release it before the simulator goes away, since the
// host refers to the simulator.
std::unique_ptr<IQVSysConfigHost> QVSysConfigCreateHost(QVSimulator& sim) {
    return std::make_unique<sysconfig_simhost::SimulatorHost>(sim);
}

// Adapts a simulator to the overload that draws from a host. The inner call passes a SimulatorHost
// and so picks that other overload instead of calling itself. The host lives on the stack for this
// one call, so the drawing code must not keep a reference to it.
void QVUIRenderSystemConfig(QVSimulator& sim, QVUIState& state) {
    sysconfig_simhost::SimulatorHost host(sim);
    QVUIRenderSystemConfig(host, state);
}

// Ties the window to renderer slot 1. The lambda captures nothing and gets the simulator and state
// at each draw. With no simulator there is nothing to configure, so it clears the window's show
// flag instead of drawing.
void QVUIRegisterSystemConfigWindow() {
    QVUISetWindowRenderer(1, [](QVSimulator* sim, QVUIState& state) {
        if (sim)
            QVUIRenderSystemConfig(*sim, state);
        else
            state.showSystemConfig = false;
    });
}
