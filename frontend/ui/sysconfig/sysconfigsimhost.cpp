// The System Configuration window over the program's simulator.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <chips/video/gtia.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>

namespace sysconfig_simhost {

class SimulatorHost final : public IQVSysConfigHost {
public:
    explicit SimulatorHost(QVSimulator& sim) : mSim(sim) {}

    bool IsNetplayEngaged() override {
        IQVUIMachine* machine = QVUIGetMachine();
        return machine && machine->IsNetplaySessionEngaged();
    }
    void ColdReset() override { mSim.ColdReset(); }
    bool IsResetNeeded(uint32 bits) override { return QVUIIsResetNeeded(bits); }

    bool GetFlag(QVSysConfigFlag flag) override {
        QVCPUEmulator& cpu = mSim.GetCPU();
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
            case QVSysConfigFlag::Count: break;
        }
        return false;
    }
    void SetFlag(QVSysConfigFlag flag, bool value) override {
        QVCPUEmulator& cpu = mSim.GetCPU();
        switch (flag) {
            case QVSysConfigFlag::CTIAMode: mSim.GetGTIA().SetCTIAMode(value); break;
            case QVSysConfigFlag::IllegalInsns: cpu.SetIllegalInsnsEnabled(value); break;
            case QVSysConfigFlag::NMIBlocking: cpu.SetNMIBlockingEnabled(value); break;
            case QVSysConfigFlag::StopOnBRK: cpu.SetStopOnBRK(value); break;
            case QVSysConfigFlag::History: cpu.SetHistoryEnabled(value); break;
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
            case QVSysConfigFlag::Count: break;
        }
    }

    QVHardwareMode GetHardwareMode() override { return mSim.GetHardwareMode(); }
    bool SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) override {
        return QVUISwitchHardwareMode(nullptr, mode, switchProfile);
    }
    QVMemoryMode GetMemoryMode() override { return mSim.GetMemoryMode(); }
    void SwitchMemoryMode(QVMemoryMode mode) override { QVUISwitchMemoryMode(nullptr, mode); }
    void SetMemoryMode(QVMemoryMode mode) override { mSim.SetMemoryMode(mode); }
    QVVideoStandard GetVideoStandard() override { return mSim.GetVideoStandard(); }
    void SetVideoStandard(QVVideoStandard standard) override { mSim.SetVideoStandard(standard); }
    void UpdateSpeedTiming() override { QVUIUpdateSpeedTiming(); }
    uint32 GetDefectMode() override { return (uint32)mSim.GetGTIA().GetDefectMode(); }
    void SetDefectMode(uint32 mode) override { mSim.GetGTIA().SetDefectMode((QVGTIADefectMode)mode); }

    QVCPUMode GetCPUMode() override { return mSim.GetCPUMode(); }
    uint32 GetCPUMultiplier() override { return mSim.GetCPUSubCycles(); }
    void SetCPUMode(QVCPUMode mode, uint32 multiplier) override { mSim.SetCPUMode(mode, multiplier); }
    bool IsCPUModeOverridden() override { return mSim.IsCPUModeOverridden(); }

    bool HasFirmwareManager() override { return mSim.GetFirmwareManager() != nullptr; }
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
    // The firmware manager window is not part of this front end yet: the request closes at once.
    void RenderFirmwareManager(bool& open) override { open = false; }

    uint32 GetMemoryClearMode() override { return mSim.GetMemoryClearMode(); }
    void SetMemoryClearMode(uint32 mode) override { mSim.SetMemoryClearMode((QVMemoryClearMode)mode); }
    uint32 GetAxlonBankBits() override { return mSim.GetAxlonMemoryMode(); }
    void SetAxlonBankBits(uint32 bits) override { mSim.SetAxlonMemoryMode((uint8)bits); }
    sint32 GetHighMemoryBanks() override { return mSim.GetHighMemoryBanks(); }
    void SetHighMemoryBanks(sint32 banks) override { mSim.SetHighMemoryBanks(banks); }
    bool IsHighMemoryOverridden() override { return mSim.GetHighMemoryBanksOverridden(); }

private:
    QVSimulator& mSim;
};

}  // namespace sysconfig_simhost

void QVUIRenderSystemConfig(QVSimulator& sim, QVUIState& state) {
    sysconfig_simhost::SimulatorHost host(sim);
    QVUIRenderSystemConfig(host, state);
}

void QVUIRegisterSystemConfigWindow() {
    QVUISetWindowRenderer(1, [](QVSimulator* sim, QVUIState& state) {
        if (sim)
            QVUIRenderSystemConfig(*sim, state);
        else
            state.showSystemConfig = false;
    });
}
