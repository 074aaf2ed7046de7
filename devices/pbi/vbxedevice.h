// The VBXE board as an attachable device, "vbxe": the core with its 512 KB of local memory
// (the board's own, or the machine's shared block), the register page ($D640, $D740 with
// "alt_page", or where an Ultimate1MB puts it), the FX revision ("version") and the board's
// trace rows. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <devices/pbi/vbxe.h>
#include <machine/machinedevices.h>

#include <memory>

class QVVBXEDevice final : public QVDeviceT<IQVVBXEDevice, IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceIRQSource,
                                            IQVDeviceU1MBControllable, IQVDeviceSnapshot> {
public:
    QVVBXEDevice();
    ~QVVBXEDevice() override;

    // Also 'vbxe': the core.
    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void WarmReset() override;
    void ColdReset() override;
    void SetTraceContext(QVTraceContext* context) override;

    void SetSharedMemory(void* memory) override;
    bool GetSharedMemoryMode() const override { return mbSharedMemory; }
    void SetSharedMemoryMode(bool shared) override;
    bool GetAltPageEnabled() const override { return mConfiguredPage != kDefaultPage; }
    void SetAltPageEnabled(bool enabled) override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitIRQSource(QVIRQController* irq) override;
    // Control 1: the register page an Ultimate1MB sets (0: none), -1 for the configured one.
    void SetU1MBControl(int control, sint32 value) override;

    // The core's record "QVSaveStateVbxe"; a null state resets the board's state to zeros.
    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    QVVBXEEmulator& GetCore() { return mCore; }

private:
    static constexpr uint8 kDefaultPage = 0xD6;
    static constexpr uint8 kAltPage = 0xD7;

    // Local memory: the shared block in shared mode, else the own block (made when missing).
    void SelectLocalMemory();
    void ApplyRegisterPage();
    uint8 GetEffectivePage() const { return mPageOverride >= 0 ? (uint8)mPageOverride : mConfiguredPage; }

    QVMemoryManager* mpMemMan = nullptr;
    QVIRQController* mpIRQ = nullptr;
    QVScheduler* mpScheduler = nullptr;
    void* mpSharedMemory = nullptr;
    std::unique_ptr<uint8[]> mpOwnMemory;
    bool mbSharedMemory = false;
    uint8 mConfiguredPage = kDefaultPage;
    sint32 mPageOverride = -1;
    std::unique_ptr<IQVVBXETraceRows> mpTraceRows;
    QVVBXEEmulator mCore;
};

bool QVCreateDeviceVBXE(const QVPropertySet& settings, IQVDevice** device);
