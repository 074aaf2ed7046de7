// The parallel-bus disk hook device ("pbidisk"): a small parallel-bus device whose 2 KB ROM the
// OS calls before the serial bus for every SIO request, and for the CIO calls of handler table
// entries pointing at the generic parallel-bus vector. Each entry point writes one control
// register; the write runs the accelerated serial request or the CIO hook's parallel-bus path.
// It takes no part in serial bus traffic.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicesio.h>
#include <machine/machinedevices.h>
#include <machine/pbimanager.h>

class IQVDeviceCIOManager;
class QVMemoryLayer;
class QVMemoryManager;

// The 1 KB firmware at $D800-$DBFF, assembled from resources/pbidisk at build time.
extern const uint8 g_QVPBIDiskFirmware[1024];

class QVPBIDiskEmulator final : public QVDeviceT<IQVDeviceMemMap, IQVDevicePBIConnection, QVDeviceSIO>,
                                public IQVPBIDevice,
                                public IQVPBIDiskHookControl {
public:
    QVPBIDiskEmulator();
    ~QVPBIDiskEmulator() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void InitPBI(IQVDevicePBIManager* pbi) override;

    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override;
    void SelectPBIDevice(bool enable) override;
    bool IsPBIOverlayActive() const override { return mbSelected; }
    uint8 ReadPBIStatus(uint8 status, bool) override { return status; }

    void InitSIO(IQVDeviceSIOManager* manager) override { mpSIOManager = manager; }
    void SetSIOHookEnabled(bool enable) override { mbSIOHookEnabled = enable; }

    const uint8* GetROMImage() const { return mROM; }

private:
    bool OnWriteByte(uint32 address, uint8 value);

    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpROMLayer = nullptr;
    QVMemoryLayer* mpControlLayer = nullptr;
    IQVDevicePBIManager* mpPBIManager = nullptr;
    bool mbSelected = false;
    bool mbSIOHookEnabled = false;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    IQVDeviceCIOManager* mpCIOManager = nullptr;
    uint8 mROM[2048] = {};
};

bool QVCreateDevicePBIDiskEmulator(const QVPropertySet& props, IQVDevice** device);

// Gives the "pbidisk" kind its factory; called at start-up before devices are created.
void QVBindCIODeviceFactories();
