// The settings categories of the machine, its media and its boot: "hardware", "firmware",
// "acceleration", "debugging", "devices", "startupconfig", "mountedimages" and "boot".
#include <machine/settingscategories.h>

#include <base/registry.h>
#include <core/devicemanager.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/settingsvalues.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

using namespace qvsettingsvalues;

namespace {

// The cassette, symbol and script tables below pair a text name with the number kept in a uint8
// field of the front-end settings. Those fields are filled by casting the looked-up value, so an
// entry's number must fit in eight bits and must keep its meaning for whatever uses the field.
constexpr QVEnumLookupEntry kMachineCassetteTurboEntries[] = {
    QVEnumEntry("none", 0),        QVEnumEntry("commandControl", 1), QVEnumEntry("proceedSense", 2),
    QVEnumEntry("interruptSense", 3), QVEnumEntry("ksoturbo2000", 4), QVEnumEntry("turbod", 5),
    QVEnumEntry("datacontrol", 6), QVEnumEntry("always", 7),
};
constexpr QVEnumLookupTable kMachineCassetteTurboTable = QVMakeEnumLookupTable(kMachineCassetteTurboEntries, 0);
constexpr QVEnumLookupEntry kMachineCassettePolarityEntries[] = {QVEnumEntry("normal", 0), QVEnumEntry("inverted", 1)};
constexpr QVEnumLookupTable kMachineCassettePolarityTable = QVMakeEnumLookupTable(kMachineCassettePolarityEntries, 0);
constexpr QVEnumLookupEntry kMachineCassetteDecodeEntries[] = {
    QVEnumEntry("slopeNoFilter", 0), QVEnumEntry("slopeFilter", 1), QVEnumEntry("peakFilter", 2),
    QVEnumEntry("peakLoHi", 3),      QVEnumEntry("peakHiLo", 4),
};
constexpr QVEnumLookupTable kMachineCassetteDecodeTable = QVMakeEnumLookupTable(kMachineCassetteDecodeEntries, 0);
constexpr QVEnumLookupEntry kMachineDirectSenseEntries[] = {
    QVEnumEntry("normal", 0), QVEnumEntry("lowspeed", 1), QVEnumEntry("highspeed", 2), QVEnumEntry("maxspeed", 3)};
constexpr QVEnumLookupTable kMachineDirectSenseTable = QVMakeEnumLookupTable(kMachineDirectSenseEntries, 0);
constexpr QVEnumLookupEntry kMachineSymbolLoadEntries[] = {
    QVEnumEntry("default", 0), QVEnumEntry("disabled", 1), QVEnumEntry("deferred", 2), QVEnumEntry("enabled", 3)};
constexpr QVEnumLookupTable kMachineSymbolLoadTable = QVMakeEnumLookupTable(kMachineSymbolLoadEntries, 0);
constexpr QVEnumLookupEntry kMachineScriptLoadEntries[] = {
    QVEnumEntry("default", 0), QVEnumEntry("disabled", 1), QVEnumEntry("asktoload", 2), QVEnumEntry("enabled", 3)};
constexpr QVEnumLookupTable kMachineScriptLoadTable = QVMakeEnumLookupTable(kMachineScriptLoadEntries, 0);

// Bounds the drive loops of the device and mounted-image categories. It also indexes
// fe.mDiskEmulationMode, so raising it requires that array to have at least as many elements.
constexpr int kMachineDiskCount = 15;
// A cartridge of this mode can be present without a file path. SaveMountedImages then stores the
// token "special:sc3d" in place of a path, and LoadMountedImages turns the token back into this
// mode.
constexpr uint32 kMachineSuperCharger3DMode = 23;

// Rebuilds one video standard from the three stored flags. SECAM has to be tested first because it
// is saved with the PAL flag set as well; testing pal first would turn a saved SECAM machine into
// a PAL one. The mixed flag then picks the hybrid: pal with mixed gives NTSC50, mixed alone gives
// PAL60.
QVVideoStandard MachineVideoStandard(bool pal, bool secam, bool mixed) {
    if (secam)
        return kQVVideoStandard_SECAM;
    if (pal)
        return mixed ? kQVVideoStandard_NTSC50 : kQVVideoStandard_PAL;
    return mixed ? kQVVideoStandard_PAL60 : kQVVideoStandard_NTSC;
}

}  // namespace

// ---- hardware ---------------------------------------------------------------------------------

void QVSettingsExchangeHardware(bool write, KQRegistryKey& key) {
    // One list of entries serves both directions: on a write the first lambda supplies the value
    // for the key, on a read the second receives the value found there. Without a simulator
    // nothing is exchanged and the key keeps what it holds.
    QVSimulator* simp = QVSettingsGetSimulator();
    if (!simp)
        return;
    QVSimulator& sim = *simp;
    QVCPUEmulator& cpu = sim.GetCPU();
    QVGTIAEmulator& gtia = sim.GetGTIA();

    // This has to stay ahead of the memory mode. On a read it changes the simulator's hardware
    // mode at once, and the memory fallback further down is derived from that new mode.
    Range(write, key, "Hardware mode", kQVHardwareModeCount, [&] { return sim.GetHardwareMode(); },
          [&](int v) { sim.SetHardwareMode((QVHardwareMode)v); });

    // The standard is stored as three flags rather than one number. NTSC50, for example, is
    // written as PAL true, SECAM false, mixed true, and MachineVideoStandard maps that combination
    // back to NTSC50.
    const QVVideoStandard vs = sim.GetVideoStandard();
    // The setters only collect the flags here, since no single flag determines the standard.
    bool pal = false, secam = false, mixed = false;
    BoolOr(write, key, "PAL mode", false,
           [&] { return vs == kQVVideoStandard_PAL || vs == kQVVideoStandard_SECAM || vs == kQVVideoStandard_NTSC50; },
           [&](bool v) { pal = v; });
    BoolOr(write, key, "SECAM mode", false, [&] { return vs == kQVVideoStandard_SECAM; }, [&](bool v) { secam = v; });
    BoolOr(write, key, "Mixed video mode", false,
           [&] { return vs == kQVVideoStandard_PAL60 || vs == kQVVideoStandard_NTSC50; }, [&](bool v) { mixed = v; });
    // Applied once, after all three flags are known, so the simulator is never switched to a
    // standard that reflects only some of them. On a write the flags are still false, so this must
    // not run.
    if (!write)
        sim.SetVideoStandard(MachineVideoStandard(pal, secam, mixed));

    // The fallback follows the hardware mode just read.
    const QVHardwareMode hw = sim.GetHardwareMode();
    const int memoryFallback = hw == kQVHardwareMode_800 ? kQVMemoryMode_48K
                               : hw == kQVHardwareMode_5200 ? kQVMemoryMode_16K
                                                            : kQVMemoryMode_320K;
    RangeOr(write, key, "Memory mode", kQVMemoryModeCount, memoryFallback, [&] { return sim.GetMemoryMode(); },
            [&](int v) { sim.SetMemoryMode((QVMemoryMode)v); });
    IntOr(write, key, "Memory: Axlon size", 0, [&] { return sim.GetAxlonMemoryMode(); },
          [&](int v) { sim.SetAxlonMemoryMode((uint8)v); });
    BoolOr(write, key, "Memory: Axlon aliasing", false, [&] { return sim.GetAxlonAliasingEnabled(); },
           [&](bool v) { sim.SetAxlonAliasingEnabled(v); });
    IntOr(write, key, "Memory: High banks", 0, [&] { return sim.GetHighMemoryBanks(); },
          [&](int v) { sim.SetHighMemoryBanks(v); });
    BoolOr(write, key, "Memory: MapRAM", false, [&] { return sim.IsMapRAMEnabled(); },
           [&](bool v) { sim.SetMapRAMEnabled(v); });
    BoolOr(write, key, "Memory: Ultimate1MB", false, [&] { return sim.IsUltimate1MBEnabled(); },
           [&](bool v) { sim.SetUltimate1MBEnabled(v); });
    BoolOr(write, key, "Memory: Floating IO bus", false, [&] { return sim.IsFloatingIoBusEnabled(); },
           [&](bool v) { sim.SetFloatingIoBusEnabled(v); });
    BoolOr(write, key, "Memory: Preserve extRAM", false, [&] { return sim.IsPreserveExtendedMemoryEnabled(); },
           [&](bool v) { sim.SetPreserveExtendedMemoryEnabled(v); });
    RangeOr(write, key, "Memory: Cold start pattern", 5, kQVMemoryClearMode_DRAM1,
            [&] { return sim.GetMemoryClearMode(); }, [&](int v) { sim.SetMemoryClearMode((QVMemoryClearMode)v); });
    BoolOr(write, key, "CPU: Allow NMI blocking", false, [&] { return cpu.IsNMIBlockingEnabled(); },
           [&](bool v) { cpu.SetNMIBlockingEnabled(v); });

    // Wrapped in lambdas, like the two groups below, so that the entry names and fallbacks exist
    // once although the two directions visit the groups in different orders.
    const auto exchangeIllegal = [&] {
        BoolOr(write, key, "CPU: Allow illegal instructions", true, [&] { return cpu.AreIllegalInsnsEnabled(); },
               [&](bool v) { cpu.SetIllegalInsnsEnabled(v); });
    };
    // Chip type and multiplier are gathered here on a read because SetCPUMode takes both in one
    // call. The starting values match the fallbacks given to the two exchanges, and a write does
    // not use them.
    int chipType = 0;
    int multiplier = 1;
    const auto exchangeCPU = [&] {
        RangeOr(write, key, "CPU: Chip type", 3, 0, [&] { return (int)sim.GetCPUMode(); },
                [&](int v) { chipType = v; });
        IntOr(write, key, "CPU: Clock multiplier", 1, [&] { return (int)sim.GetCPUSubCycles(); },
              [&](int v) { multiplier = v; });
    };
    const auto exchangeShadows = [&] {
        BoolOr(write, key, "CPU: Shadow ROMs", true, [&] { return sim.IsShadowROMEnabled(); },
               [&](bool v) { sim.SetShadowROMEnabled(v); });
        BoolOr(write, key, "CPU: Shadow cartridges", false, [&] { return sim.IsShadowCartridgeEnabled(); },
               [&](bool v) { sim.SetShadowCartridgeEnabled(v); });
    };
    // Written with the CPU right after the illegal instructions; read in the table's order.
    exchangeIllegal();
    if (write) {
        exchangeCPU();
        exchangeShadows();
    } else {
        // On a read the shadow ROM and shadow cartridge flags are therefore already set when
        // SetCPUMode runs at the end of this branch.
        exchangeShadows();
        exchangeCPU();
        // The multiplier comes from the key as a signed number. Clamping it before the cast
        // matters: a stored -1 becomes 0, whereas a direct cast to uint32 would give 4294967295.
        sim.SetCPUMode((QVCPUMode)chipType, (uint32)std::max(multiplier, 0));
    }

    BoolOr(write, key, "GTIA: CTIA mode", false, [&] { return gtia.IsCTIAMode(); }, [&](bool v) { gtia.SetCTIAMode(v); });
    Enum(write, key, "GTIA: Defect mode", QVGetEnumLookupTable<QVGTIADefectMode>(), [&] { return gtia.GetDefectMode(); },
         [&](uint32 v) { gtia.SetDefectMode((QVGTIADefectMode)v); });
    BoolOr(write, key, "Audio: Dual POKEYs enabled", false, [&] { return sim.IsDualPokeysEnabled(); },
           [&](bool v) { sim.SetDualPokeysEnabled(v); });
}

// ---- firmware ---------------------------------------------------------------------------------

void QVSettingsExchangeFirmware(bool write, KQRegistryKey& key) {
    // Without a firmware manager, references can be neither produced nor resolved, so the function
    // leaves both the key and the simulator's current ROM choice alone.
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim || !sim->GetFirmwareManager())
        return;
    QVFirmwareManager& fw = *sim->GetFirmwareManager();
    if (write) {
        // The kernel is saved twice over: as a reference string naming the exact firmware, and as
        // a type name. The type lets a later read choose another firmware of the same kind when
        // the reference no longer resolves.
        const uint64 kernel = sim->GetKernelId();
        key.setString("Kernel path", fw.GetFirmwareRefString(kernel).c_str());
        QVFirmwareInfo info;
        // If the manager has no information on the kernel, info was not filled in, so its mType
        // must not be used; the None type is written instead.
        const QVFirmwareType type = fw.GetFirmwareInfo(kernel, info) ? info.mType : kQVFirmwareType_None;
        key.setString("Kernel type", QVGetFirmwareTypeName(type));
        key.setString("Basic path", fw.GetFirmwareRefString(sim->GetBasicId()).c_str());
        return;
    }

    KQStringW path;
    // Zero is what SetKernel receives when the path entry is missing or empty. That differs from a
    // path that is present but cannot be resolved, which ends at 1 if the type does not help
    // either.
    uint64 kernel = 0;
    if (key.getString("Kernel path", path) && !path.empty()) {
        // Resolution goes from exact to general: the reference string, then a firmware of the
        // stored type, then 1. For example, if the referenced ROM is gone but the type name is
        // recognised, the kernel becomes whatever GetFirmwareOfType offers; if that also returns
        // 0, it becomes 1.
        kernel = fw.GetFirmwareByRefString(path.c_str(), nullptr);
        if (!kernel) {
            KQStringA typeName;
            key.getString("Kernel type", typeName);
            const QVFirmwareType type = QVGetFirmwareTypeFromName(typeName.c_str());
            // A type of zero skips the lookup, so an absent or unrecognised type name that maps to
            // zero goes straight on to the final fallback.
            kernel = type ? fw.GetFirmwareOfType(type, false) : 0;
            if (!kernel)
                kernel = 1;  // the built-in stand-in for a missing kernel
        }
    }
    sim->SetKernel(kernel);

    KQStringW basicPath;
    key.getString("Basic path", basicPath);
    // BASIC has no stored type and so no second attempt. An empty path gives 0, and a reference
    // the manager cannot resolve gives 0 as well.
    sim->SetBasic(basicPath.empty() ? 0 : fw.GetFirmwareByRefString(basicPath.c_str(), nullptr));
}

// ---- acceleration -----------------------------------------------------------------------------

void QVSettingsExchangeAcceleration(bool write, KQRegistryKey& key) {
    QVSimulator* simp = QVSettingsGetSimulator();
    if (!simp)
        return;
    QVSimulator& sim = *simp;
    // The values in this category have different homes. Patches and boot options go to the
    // simulator through setters, while the cassette turbo, polarity, decode and filter choices are
    // only stored in the front-end settings; this function does not pass them on to the cassette.
    QVFrontEndSettings& fe = QVGetFrontEndSettings();

    Bool(write, key, "Cassette: SIO patch enabled", [&] { return sim.IsCassetteSIOPatchEnabled(); },
         [&](bool v) { sim.SetCassetteSIOPatchEnabled(v); });
    Bool(write, key, "Cassette: Auto-boot enabled", [&] { return sim.IsCassetteAutoBootEnabled(); },
         [&](bool v) { sim.SetCassetteAutoBootEnabled(v); });
    Bool(write, key, "Cassette: Auto BASIC boot enabled", [&] { return sim.IsCassetteAutoBasicBootEnabled(); },
         [&](bool v) { sim.SetCassetteAutoBasicBootEnabled(v); });
    Bool(write, key, "Cassette: Auto-rewind enabled", [&] { return sim.IsCassetteAutoRewindEnabled(); },
         [&](bool v) { sim.SetCassetteAutoRewindEnabled(v); });
    Bool(write, key, "Cassette: Randomize start position", [&] { return sim.IsCassetteRandomizedStartEnabled(); },
         [&](bool v) { sim.SetCassetteRandomizedStartEnabled(v); });
    Enum(write, key, "Cassette: Turbo mode", kMachineCassetteTurboTable, [&] { return fe.mCassetteTurboMode; },
         [&](uint32 v) { fe.mCassetteTurboMode = (uint8)v; });
    Enum(write, key, "Cassette: Polarity mode", kMachineCassettePolarityTable, [&] { return fe.mCassettePolarityMode; },
         [&](uint32 v) { fe.mCassettePolarityMode = (uint8)v; });

    // Called exactly once per pass: before the turbo decode mode on a write, after the crosstalk
    // setting on a read. Only its position differs; name, table and field are the same both ways,
    // so a change made here covers both directions.
    const auto exchangeDirectSense = [&] {
        Enum(write, key, "Cassette: Direct sense mode", kMachineDirectSenseTable,
             [&] { return fe.mCassetteDirectSenseMode; }, [&](uint32 v) { fe.mCassetteDirectSenseMode = (uint8)v; });
    };
    if (write)
        exchangeDirectSense();
    Enum(write, key, "Cassette: Turbo decode mode", kMachineCassetteDecodeTable,
         [&] { return fe.mCassetteTurboDecodeMode; }, [&](uint32 v) { fe.mCassetteTurboDecodeMode = (uint8)v; });
    BoolOr(write, key, "Cassette: FSK speed compensation", false, [&] { return fe.mbCassetteFSKSpeedCompensation; },
           [&](bool v) { fe.mbCassetteFSKSpeedCompensation = v; });
    BoolOr(write, key, "Cassette: Crosstalk reduction", false, [&] { return fe.mbCassetteCrosstalkReduction; },
           [&](bool v) { fe.mbCassetteCrosstalkReduction = v; });
    if (!write)
        exchangeDirectSense();
    BoolOr(write, key, "Cassette: VBI avoidance enabled", false, [&] { return fe.mbCassetteVBIAvoidance; },
           [&](bool v) { fe.mbCassetteVBIAvoidance = v; });

    Bool(write, key, "Kernel: Floating-point patch enabled", [&] { return sim.IsFPPatchEnabled(); },
         [&](bool v) { sim.SetFPPatchEnabled(v); });
    Bool(write, key, "Kernel: Fast boot enabled", [&] { return sim.IsFastBootEnabled(); },
         [&](bool v) { sim.SetFastBootEnabled(v); });
    Bool(write, key, "Disk: SIO patch enabled", [&] { return sim.IsDiskSIOPatchEnabled(); },
         [&](bool v) { sim.SetDiskSIOPatchEnabled(v); });
    Bool(write, key, "Disk: SIO override detection enabled", [&] { return sim.IsDiskSIOOverrideDetectEnabled(); },
         [&](bool v) { sim.SetDiskSIOOverrideDetectEnabled(v); });
    Bool(write, key, "Disk: Burst transfers enabled", [&] { return sim.GetDiskBurstTransfersEnabled(); },
         [&](bool v) { sim.SetDiskBurstTransfersEnabled(v); });

    // Also called once per pass, but here the position on a read has an effect: the virtual screen
    // size has been applied by the time QVUISetEnhancedTextMode runs.
    const auto exchangeEnhancedText = [&] {
        Range(write, key, "Video: Enhanced text mode", 3, [&] { return QVUIGetEnhancedTextMode(); },
              [&](int v) { QVUISetEnhancedTextMode(v); });
    };
    if (write)
        exchangeEnhancedText();
    int width = 40, height = 24;
    // Fills in the current size, which is what a write saves. On a read the two setters below
    // overwrite these locals, not the simulator.
    sim.GetVirtualScreenSize(width, height);
    IntOr(write, key, "Video: Virtual screen width", 40, [&] { return width; }, [&](int v) { width = v; });
    IntOr(write, key, "Video: Virtual screen height", 24, [&] { return height; }, [&](int v) { height = v; });
    if (!write) {
        // Width and height are handed over as a pair once both are known, so a new width is never
        // combined with the old height.
        sim.SetVirtualScreenSize(width, height);
        exchangeEnhancedText();
    }

    Bool(write, key, "Devices: CIO burst transfers enabled", [&] { return sim.GetDeviceCIOBurstTransfersEnabled(); },
         [&](bool v) { sim.SetDeviceCIOBurstTransfersEnabled(v); });
    Bool(write, key, "Devices: SIO burst transfers enabled", [&] { return sim.GetDeviceSIOBurstTransfersEnabled(); },
         [&](bool v) { sim.SetDeviceSIOBurstTransfersEnabled(v); });
    for (char device : {'H', 'P', 'R', 'T'}) {
        // An array rather than a pointer, because the letter is patched in place. Each pass starts
        // from a fresh copy.
        char name[] = "Devices: CIO ?: patch enabled";
        // Index 13 is the question mark: "Devices: " takes 0 to 8 and "CIO " takes 9 to 12. For
        // 'H' the name becomes "Devices: CIO H: patch enabled". Changing the text before the mark
        // means changing this index too.
        name[13] = device;
        Bool(write, key, name, [&] { return sim.GetCIOPatchEnabled(device); },
             [&](bool v) { sim.SetCIOPatchEnabled(device, v); });
    }
    Bool(write, key, "Devices: SIO patch enabled", [&] { return sim.GetDeviceSIOPatchEnabled(); },
         [&](bool v) { sim.SetDeviceSIOPatchEnabled(v); });
    BoolOr(write, key, "Devices: Accelerate with SIO patch", true, [&] { return sim.IsSIOPatchEnabled(); },
           [&](bool v) { sim.SetSIOPatchEnabled(v); });
    BoolOr(write, key, "Devices: Accelerate with PBI patch", false, [&] { return sim.IsSIOPBIPatchEnabled(); },
           [&](bool v) { sim.SetSIOPBIPatchEnabled(v); });
    BoolOr(write, key, "Devices: Use CIO PBI patch", false, [&] { return sim.IsCIOPBIPatchEnabled(); },
           [&](bool v) { sim.SetCIOPBIPatchEnabled(v); });
}

// ---- debugging --------------------------------------------------------------------------------

void QVSettingsExchangeDebugging(bool write, KQRegistryKey& key) {
    QVSimulator* simp = QVSettingsGetSimulator();
    if (!simp)
        return;
    QVSimulator& sim = *simp;
    QVCPUEmulator& cpu = sim.GetCPU();

    Bool(write, key, "Memory: Randomize on EXE load", [&] { return sim.IsRandomFillEXEEnabled(); },
         [&](bool v) { sim.SetRandomFillEXEEnabled(v); });
    Bool(write, key, "CPU: History enabled", [&] { return cpu.IsHistoryEnabled(); },
         [&](bool v) { cpu.SetHistoryEnabled(v); });
    Bool(write, key, "CPU: Pathfinding enabled", [&] { return cpu.IsPathfindingEnabled(); },
         [&](bool v) { cpu.SetPathfindingEnabled(v); });
    Bool(write, key, "CPU: Stop on BRK", [&] { return cpu.GetStopOnBRK(); }, [&](bool v) { cpu.SetStopOnBRK(v); });
    Bool(write, key, "Debugger: Auto-reload firmware", [&] { return sim.IsROMAutoReloadEnabled(); },
         [&](bool v) { sim.SetROMAutoReloadEnabled(v); });
    Bool(write, key, "Debugger: Auto-load OS ROM symbols", [&] { return sim.IsAutoLoadKernelSymbolsEnabled(); },
         [&](bool v) { sim.SetAutoLoadKernelSymbolsEnabled(v); });
    // Runs after the history and pathfinding flags have been read, since those have just changed
    // on the CPU. It also has to stay above the debugger check below, or it would be skipped
    // whenever no debugger is present. A write changes nothing on the CPU and needs no sync.
    if (!write)
        QVSyncCPUHistoryState();

    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    // With no debugger present the entries below are neither read nor written. Saving such a
    // session therefore leaves the debugger choices already in the key untouched.
    if (!fe.mbDebuggerPresent)
        return;
    Bool(write, key, "Debugger: Break on EXE run address", [&] { return fe.mbBreakOnEXERunAddr; },
         [&](bool v) { fe.mbBreakOnEXERunAddr = v; });
    // Element 0 holds the mode for before the start and element 1 the mode for after it. Both
    // share one name table.
    Enum(write, key, "Debugger: Pre-start symbol load mode", kMachineSymbolLoadTable,
         [&] { return fe.mSymbolLoadMode[0]; }, [&](uint32 v) { fe.mSymbolLoadMode[0] = (uint8)v; });
    Enum(write, key, "Debugger: Post-start symbol load mode", kMachineSymbolLoadTable,
         [&] { return fe.mSymbolLoadMode[1]; }, [&](uint32 v) { fe.mSymbolLoadMode[1] = (uint8)v; });
    Enum(write, key, "Debugger: Script auto-load mode", kMachineScriptLoadTable, [&] { return fe.mScriptAutoLoadMode; },
         [&](uint32 v) { fe.mScriptAutoLoadMode = (uint8)v; });
    Bool(write, key, "Debugger: Auto-load system symbols", [&] { return fe.mbAutoLoadSystemSymbols; },
         [&](bool v) { fe.mbAutoLoadSystemSymbols = v; });
    BoolOr(write, key, "Debugger: Debug link enabled", false, [&] { return fe.mbDebugLinkEnabled; },
           [&](bool v) { fe.mbDebugLinkEnabled = v; });
}

// ---- devices ----------------------------------------------------------------------------------

void QVSettingsExchangeDevices(bool write, KQRegistryKey& key) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim || !sim->GetDeviceManager())
        return;
    QVDeviceManager& devices = *sim->GetDeviceManager();
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    // Drive 0 stands for all drives in this category. Its emulation mode and sector timing are the
    // ones saved, and a read gives them to every drive, so differences between drives are not kept
    // in the key.
    IQVDiskInterface* d1 = sim->GetDiskInterface(0);

    if (write) {
        KQStringW tree;
        devices.SerializeDevice(nullptr, tree, true, true);
        key.setString("Devices", tree.c_str());
        key.setInt("Disk: Emulation mode", fe.mDiskEmulationMode[0]);
        // A missing first drive is saved as timing off.
        key.setInt("Disk: Accurate sector timing", d1 && d1->IsAccurateSectorTimingEnabled() ? 1 : 0);
        return;
    }

    KQStringW tree;
    key.getString("Devices", tree);
    // The stored tree replaces the current devices instead of adding to them, so the old ones must
    // go first. With an empty or missing entry the machine is left without the removed devices,
    // and nothing is deserialized.
    devices.RemoveAllDevices(false);
    if (!tree.empty())
        devices.DeserializeDevices(nullptr, nullptr, tree.c_str());
    // Read once, before the loop starts changing drives, so that the default is the first drive's
    // setting from before this call. Without a first drive the default is false.
    const bool accurate = key.getBool("Disk: Accurate sector timing", d1 && d1->IsAccurateSectorTimingEnabled());
    for (int i = 0; i < kMachineDiskCount; ++i) {
        // The default is the drive's own current mode. With no stored entry, drives that differ
        // stay different; with a usable one they all end up the same. The front-end mode is set
        // even for an index that has no disk interface.
        fe.mDiskEmulationMode[i] = key.getEnumInt("Disk: Emulation mode", 12, fe.mDiskEmulationMode[i]);
        if (IQVDiskInterface* disk = sim->GetDiskInterface(i))
            disk->SetAccurateSectorTimingEnabled(accurate);
    }
}

// ---- startupconfig ----------------------------------------------------------------------------

void QVSettingsExchangeStartupConfig(bool write, KQRegistryKey& key) {
    // The values here pass straight between key and simulator; nothing is collected first or
    // derived from another entry.
    QVSimulator* simp = QVSettingsGetSimulator();
    if (!simp)
        return;
    QVSimulator& sim = *simp;
    Bool(write, key, "BASIC enabled", [&] { return sim.IsBASICEnabled(); }, [&](bool v) { sim.SetBASICEnabled(v); });
    Bool(write, key, "Console: Keyboard present", [&] { return sim.IsKeyboardPresent(); },
         [&](bool v) { sim.SetKeyboardPresent(v); });
    Bool(write, key, "Console: Force self test", [&] { return sim.IsForcedSelfTest(); },
         [&](bool v) { sim.SetForcedSelfTest(v); });
    Bool(write, key, "Console: Cartridge switch", [&] { return sim.GetCartridgeSwitch(); },
         [&](bool v) { sim.SetCartridgeSwitch(v); });
    Int(write, key, "System: Power-On Delay", [&] { return sim.GetPowerOnDelay(); },
        [&](int v) { sim.SetPowerOnDelay(v); });
}

// ---- mounted images ---------------------------------------------------------------------------

void SaveMountedImages(KQRegistryKey& profileKey) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim)
        return;
    // LoadMountedImages opens the same subkey and builds the same value names, so names and
    // formats must be changed in both functions together.
    KQRegistryKey key(profileKey, "Mounted Images", true);
    for (int i = 0; i < kMachineDiskCount; ++i) {
        char name[24];
        // Numbering starts at zero, so the names run from "Disk 0" to "Disk 14".
        snprintf(name, sizeof name, "Disk %d", i);
        IQVDiskInterface* disk = sim->GetDiskInterface(i);
        IQVDiskEmulator* emulator = sim->GetDiskEmulator(i);
        // A drive is saved if its emulator is enabled or its interface has more than one client.
        // For any other drive the value is removed, because a leftover one would make the next
        // load bring the drive back; a missing one makes it unload and disable the drive.
        if (!disk || !((emulator && emulator->IsEnabled()) || disk->GetClientCount() > 1)) {
            key.removeValue(name);
            continue;
        }
        const QVMediaWriteMode mode = disk->GetWriteMode();
        // The first character encodes the write mode: R when writing is not allowed, W when it is
        // allowed with auto-flush, V when it is allowed without. The path follows directly, so a
        // read-only game.atr is stored as "Rgame.atr".
        KQStringW text(!(mode & kQVMediaWriteMode_AllowWrite) ? L"R" : (mode & kQVMediaWriteMode_AutoFlush) ? L"W" : L"V");
        // An empty drive, or a loaded disk without a path, is saved as the letter alone. The
        // loader reads a one-character entry as a drive that is on but has no image to load.
        const wchar_t* path = disk->IsDiskLoaded() ? disk->GetPath() : nullptr;
        if (path && *path)
            text += path;
        key.setString(name, text.c_str());
    }

    for (uint32 slot = 0; slot < 2; ++slot) {
        char name[24];
        char modeName[24];
        snprintf(name, sizeof name, "Cartridge %u", slot);
        snprintf(modeName, sizeof modeName, "Cartridge %u Mode", slot);
        IQVCartridgeSlot* cart = sim->GetCartridgeSlot(slot);
        // There are three outcomes per slot: a path is saved along with its mode, the pathless
        // special mode is saved as a token, and anything else removes both values so that nothing
        // stale is loaded later.
        const wchar_t* path = cart ? cart->GetPath() : nullptr;
        if (path && *path) {
            key.setString(name, path);
            key.setInt(modeName, (int)cart->GetMode());
        } else if (cart && cart->GetMode() == kMachineSuperCharger3DMode) {
            key.setString(name, L"special:sc3d");
            // The token already implies the mode, so a mode number left by an earlier cartridge is
            // dropped.
            key.removeValue(modeName);
        } else {
            key.removeValue(name);
            key.removeValue(modeName);
        }
    }

    IQVCassette* tape = sim->GetCassette();
    // A tape that is not loaded or has no path removes the entry, which the loader then reads as
    // an instruction to unload.
    const wchar_t* tapePath = tape && tape->IsLoaded() ? tape->GetPath() : nullptr;
    if (tapePath && *tapePath)
        key.setString("Cassette", tapePath);
    else
        key.removeValue("Cassette");

    // LoadMountedImages reads none of these names. Every save deletes them, so a profile that
    // still carries them loses them the first time it is written.
    for (const char* obsolete : {"IDE: Hardware mode", "IDE: Hardware mode 2", "IDE: Image path", "IDE: Write enabled",
                                 "IDE: Image cylinders", "IDE: Image heads", "IDE: Image sectors per track"})
        key.removeValue(obsolete);
}

void LoadMountedImages(KQRegistryKey& profileKey) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim)
        return;
    KQRegistryKey key(profileKey, "Mounted Images", false);
    for (int i = 0; i < kMachineDiskCount; ++i) {
        char name[24];
        snprintf(name, sizeof name, "Disk %d", i);
        IQVDiskInterface* disk = sim->GetDiskInterface(i);
        IQVDiskEmulator* emulator = sim->GetDiskEmulator(i);
        if (!disk)
            continue;
        KQStringW text;
        // No entry means the drive was off when saved: its disk is taken out and its emulator
        // disabled, undoing whatever was mounted before this load.
        if (!key.getString(name, text) || text.empty()) {
            disk->UnloadDisk();
            if (emulator)
                emulator->SetEnabled(false);
            continue;
        }
        QVMediaWriteMode mode;
        // R, V and W are the letters SaveMountedImages writes; S is accepted here as well, though
        // that function does not produce it.
        switch (text[0]) {
            case L'R':
                mode = kQVMediaWriteMode_ReadOnly;
                break;
            case L'S':
                mode = (QVMediaWriteMode)1;
                break;
            case L'V':
                mode = (QVMediaWriteMode)5;
                break;
            case L'W':
                mode = kQVMediaWriteMode_ReadWrite;
                break;
            default:
                // This continues the drive loop, not just the switch. An entry with an unknown
                // letter leaves that drive exactly as it was, neither unloaded nor disabled.
                continue;
        }
        try {
            if (text.size() == 1) {
                disk->SetWriteMode(mode);
                // The emulator is switched on only while the interface has fewer than two clients.
                // This complements the save test, where more than one client is enough to keep the
                // entry without an enabled emulator.
                if (emulator && disk->GetClientCount() < 2)
                    emulator->SetEnabled(true);
            } else if (wcschr(text.c_str(), L'*')) {
                // A path containing a star goes directly to this drive's LoadDisk, while other
                // paths go through the simulator's general loader. The + 1 skips the mode letter
                // in both cases.
                disk->LoadDisk(text.c_str() + 1);
                if (emulator && disk->GetClientCount() < 2)
                    emulator->SetEnabled(true);
            } else {
                // The general loader is told through the context that this is a disk image and
                // which drive index it is meant for.
                QVImageLoadContext context;
                context.mLoadType = kQVImageType_Disk;
                context.mLoadIndex = i;
                sim->Load(text.c_str() + 1, mode, &context);
            }
        } catch (const KQException&) {
            // A missing image must not stop the others.
        }
    }

    // Relies on the hardware mode already being the one for this profile, so the hardware category
    // has to be read before the mounted images. Otherwise the choice of a default cartridge below
    // would follow the previous machine.
    const bool is5200 = sim->GetHardwareMode() == kQVHardwareMode_5200;
    for (uint32 slot = 0; slot < 2; ++slot) {
        char name[24];
        char modeName[24];
        snprintf(name, sizeof name, "Cartridge %u", slot);
        snprintf(modeName, sizeof modeName, "Cartridge %u Mode", slot);
        KQStringW path;
        // Only a missing entry counts as an empty slot. On a 5200, slot 0 then gets the default
        // cartridge instead of being unloaded; slot 1 is unloaded on every machine.
        if (!key.getString(name, path)) {
            if (slot == 0 && is5200)
                sim->LoadCartridge5200Default();
            else
                sim->UnloadCartridge(slot);
            continue;
        }
        // The stored mode is kept for the cartridge loader, whose load context lives above.
        (void)key.getInt(modeName, 0);
        try {
            // The special tokens are compared before the text is treated as a file path, and must
            // match in full. The sc3d token has to stay identical to the one SaveMountedImages
            // writes.
            if (path == L"special:basic")
                sim->LoadCartridgeBASIC();
            else if (path == L"special:sc3d")
                sim->LoadNewCartridge(kMachineSuperCharger3DMode);
            else
                sim->LoadCartridge(slot, path.c_str(), (QVCartLoadContext*)nullptr);
        } catch (const KQException&) {
            // A cartridge that fails to load on a 5200 gets the same substitute in slot 0 as a
            // missing entry. In other cases the failure is swallowed and the loop moves on to the
            // next slot.
            if (slot == 0 && is5200)
                sim->LoadCartridge5200Default();
        }
    }

    KQStringW tapePath;
    // The result is not checked because a missing entry leaves the path empty, and an empty path
    // is handled as no tape.
    key.getString("Cassette", tapePath);
    if (tapePath.empty()) {
        if (IQVCassette* tape = sim->GetCassette())
            tape->Unload();
    } else {
        // A tape that cannot be loaded is skipped quietly, so a moved file does not make the whole
        // profile load fail.
        try {
            QVImageLoadContext context;
            context.mLoadType = kQVImageType_Tape;
            sim->Load(tapePath.c_str(), (QVMediaWriteMode)5, &context);
        } catch (const KQException&) {
        }
    }
}

void QVSettingsExchangeMountedImages(bool write, KQRegistryKey& key) {
    if (write)
        SaveMountedImages(key);
    else
        LoadMountedImages(key);
}

// ---- boot -------------------------------------------------------------------------------------

void QVSettingsExchangeBoot(bool write, KQRegistryKey& key) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    // A missing simulator does not end the function, unlike in the other categories. The unload
    // mask and launch delay live outside the simulator and are still exchanged; only the program
    // load mode is skipped.
    QVSimulator* sim = QVSettingsGetSimulator();
    if (write) {
        key.setInt("Unload on boot types", (int)QVUIGetBootUnloadStorageMask());
        // Marks the three low bits of the types value as deliberately chosen. A reader can then
        // tell a bit stored as clear from a bit the writer did not know about.
        key.setInt("Unload on boot mask", 7);
        // Stored by name rather than by number, so the text in the key does not depend on the
        // numeric values of the enum.
        if (sim)
            key.setString("ExeLoader: Mode", QVEnumToString(QVGetEnumLookupTable<QVHLEProgramLoadMode>(),
                                                            sim->GetHLEProgramLoadMode()));
        key.setInt("ExeLoader: Randomize launch delay", fe.mbRandomizeLaunchDelay ? 1 : 0);
        return;
    }
    // Bits the stored mask does not cover take their default, set.
    const uint32 types = (uint32)key.getInt("Unload on boot types", 0);
    const uint32 mask = (uint32)key.getInt("Unload on boot mask", 0);
    // With types 1 and mask 3, the covered part is 1 and the uncovered bit 4 is added, giving 5.
    // With both entries missing the result is 7, and with mask 7 the low three bits are exactly
    // those stored.
    QVUISetBootUnloadStorageMask((types & mask) | (7 & ~mask));
    KQStringA mode;
    key.getString("ExeLoader: Mode", mode);
    if (sim)
        sim->SetHLEProgramLoadMode(
            (QVHLEProgramLoadMode)QVParseEnum(QVGetEnumLookupTable<QVHLEProgramLoadMode>(), mode.span()).mValue);
    fe.mbRandomizeLaunchDelay = key.getBool("ExeLoader: Randomize launch delay", true);
}
