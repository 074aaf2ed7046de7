// What the settings reach of the simulator: the parts the category exchanges configure, and the
// "devicenvram" category, which keeps the devices' non-volatile memory per profile.
#include <machine/simulator.h>

#include <base/registry.h>
#include <core/devicemanager.h>
#include <machine/simulatorprivate.h>

IQVDiskEmulator* QVSimulator::GetDiskEmulator(int index) {
    return index >= 0 && index < (int)PrivateData::kDiskCount ? mpPrivate->mpDiskEmulators[index].get() : nullptr;
}

IQVCartridgeSlot* QVSimulator::GetCartridgeSlot(uint32 unit) {
    return unit < 2 ? mpPrivate->mpCartridgeSlots[unit].get() : nullptr;
}

IQVCassette* QVSimulator::GetCassette() { return mpPrivate->mpCassette.get(); }

IQVUltimate1MB* QVSimulator::GetUltimate1MB() const { return mpPrivate->mpU1MB.get(); }

IQVImage* QVSimulator::GetLoadingProgramImage() const {
    return mpPrivate && mpPrivate->mpProgramLoader ? mpPrivate->mpProgramLoader->GetImage() : nullptr;
}

namespace {

// The subkey of the supplying profile, or of the application key for the global profile.
KQRegistryKey SimulatorNVRAMKey(uint32 profileId, KQRegistryKey& profileKey, bool write) {
    if (profileId)
        return KQRegistryKey(profileKey, "Nonvolatile RAM", write);
    return KQRegistryAppKey("Nonvolatile RAM", write, false);
}

}  // namespace

void QVSimulator::PrivateData::OnLoadSettings(uint32 profileId, QVSettingsCategory mask, KQRegistryKey& key) {
    if (!(mask & kQVSettingsCategory_DeviceNVRAM) || !mSim.mpDeviceManager)
        return;
    KQRegistryKey nvram = SimulatorNVRAMKey(profileId, key, false);
    mSim.mpDeviceManager->LoadSettings(nvram);
}

void QVSimulator::PrivateData::OnSaveSettings(uint32 profileId, QVSettingsCategory mask, KQRegistryKey& key) {
    if (!(mask & kQVSettingsCategory_DeviceNVRAM) || !mSim.mpDeviceManager)
        return;
    KQRegistryKey nvram = SimulatorNVRAMKey(profileId, key, true);
    mSim.mpDeviceManager->SaveSettings(nvram);
}
