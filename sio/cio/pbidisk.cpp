#include <sio/cio/pbidisk.h>

#include <core/devicedefinitions.h>
#include <machine/memorymanager.h>
#include <sio/cio/ciohook.h>
#include <sio/siomanager.h>

#include <cstring>

QVPBIDiskEmulator::QVPBIDiskEmulator() { mbSaveStateAgnostic = true; }

QVPBIDiskEmulator::~QVPBIDiskEmulator() { Shutdown(); }

void QVPBIDiskEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("pbidisk"); }

void QVPBIDiskEmulator::Init() {
    mpCIOManager = static_cast<IQVDeviceCIOManager*>(GetService(IQVDeviceCIOManager::kServiceID));
}

void QVPBIDiskEmulator::Shutdown() {
    if (mpPBIManager) {
        mpPBIManager->RemoveDevice(this);
        mpPBIManager = nullptr;
    }
    mpSIOManager = nullptr;
    mpCIOManager = nullptr;
    if (mpMemory) {
        mpMemory->DeleteLayerPtr(&mpROMLayer);
        mpMemory->DeleteLayerPtr(&mpControlLayer);
        mpMemory = nullptr;
    }
    mbSelected = false;
}

void QVPBIDiskEmulator::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    memcpy(mROM, g_QVPBIDiskFirmware, sizeof g_QVPBIDiskFirmware);
    memset(mROM + sizeof g_QVPBIDiskFirmware, 0xFF, sizeof mROM - sizeof g_QVPBIDiskFirmware);

    mpROMLayer = memory->CreateLayer(48, mROM, 0xD8, 8, true);
    memory->SetLayerName(mpROMLayer, "PBIHook ROM");
    memory->SetLayerFastBus(mpROMLayer, true);

    QVMemoryHandlerTable table;
    table.mbPassReads = true;
    table.mbPassAnticReads = true;
    table.mbPassWrites = true;
    table.mpThis = this;
    table.BindWriteHandler<&QVPBIDiskEmulator::OnWriteByte>();
    mpControlLayer = memory->CreateLayer(49, table, 0xDC, 4);
    memory->SetLayerName(mpControlLayer, "PBIHook control registers");
    memory->SetLayerFastBus(mpControlLayer, true);
}

bool QVPBIDiskEmulator::GetMappedRange(uint32, uint32&, uint32&) const { return false; }

void QVPBIDiskEmulator::InitPBI(IQVDevicePBIManager* pbi) {
    mpPBIManager = pbi;
    pbi->AddDevice(this);
}

void QVPBIDiskEmulator::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = 0x80;
    info.mbHasIrq = false;
}

void QVPBIDiskEmulator::SelectPBIDevice(bool enable) {
    if (mbSelected == enable)
        return;
    mbSelected = enable;
    if (mpMemory) {
        mpMemory->EnableLayer(mpROMLayer, enable);
        mpMemory->EnableLayer(mpControlLayer, enable);
    }
}

// $DCE0-$DCE6: the CIO hook's handler functions and continuation; $DCEF: the accelerated SIO
// request. Every write in the area is taken, whatever it does.
bool QVPBIDiskEmulator::OnWriteByte(uint32 address, uint8) {
    const uint32 reg = address & 0xFFFF;
    if (reg >= 0xDCE0 && reg <= 0xDCE6) {
        if (QVHLECIOHook* hook = QVGetHLECIOHook(mpCIOManager))
            hook->TryAccelPBIRequest((uint8)(reg & 7));
    } else if (reg == 0xDCEF) {
        if (auto* sio = dynamic_cast<QVSIOManager*>(mpSIOManager))
            sio->TryAccelPBIRequest(mbSIOHookEnabled);
    }
    return true;
}

bool QVCreateDevicePBIDiskEmulator(const QVPropertySet& props, IQVDevice** device) {
    auto* dev = new QVPBIDiskEmulator;
    dev->AddRef();
    dev->SetSettings(props);
    *device = dev;
    return true;
}

void QVBindCIODeviceFactories() { QVBindDeviceFactory("pbidisk", QVCreateDevicePBIDiskEmulator); }
