#include <devices/storage/xelcf.h>

#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

QVXELCFEmulator::QVXELCFEmulator(bool xelcf3) : mbXELCF3(xelcf3) {}

QVXELCFEmulator::~QVXELCFEmulator() {
    for (IQVDevice*& child : mpSlots) {
        if (child)
            child->Release();
        child = nullptr;
    }
}

void* QVXELCFEmulator::AsInterface(uint32 id) {
    if (id == kQVDeviceIID_ATA)
        return &mDrives[0];
    if (id == IQVDeviceButtons::kTypeID && !mbXELCF3)
        return nullptr;
    return QVDeviceT::AsInterface(id);
}

void QVXELCFEmulator::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbXELCF3 ? "xelcf3" : "xelcf");
}

void QVXELCFEmulator::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVXELCFEmulator::InitMemMap(QVMemoryManager* memory) { mpMemory = memory; }

void QVXELCFEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

bool QVXELCFEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index > 1)
        return false;
    start = index ? 0xD1E0 : 0xD1C0;
    end = start + 8;
    return true;
}

void QVXELCFEmulator::Init() {
    if (mpMemory) {
        QVMemoryHandlerTable t;
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        t.mpThis = this;
        t.BindDebugReadHandler<&QVXELCFEmulator::OnDebugRead>();
        t.BindReadHandler<&QVXELCFEmulator::OnRead>();
        t.BindWriteHandler<&QVXELCFEmulator::OnWrite>();
        mpLayer = mpMemory->CreateLayer(kLayerPriority, t, 0xD1, 1);
        mpMemory->SetLayerName(mpLayer, "XEL-CF registers");
        mpMemory->EnableLayer(mpLayer, true);
    }
    IQVAsyncDispatcher* dispatcher = static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher));
    mDrives[0].Init(mpScheduler, mpIndicators, !mpSlots[1], false);
    mDrives[1].Init(mpScheduler, mpIndicators, !mpSlots[0], true);
    for (QVIDEEmulator& drive : mDrives)
        drive.SetAsyncDispatcher(dispatcher);
}

void QVXELCFEmulator::Shutdown() {
    for (QVIDEEmulator& drive : mDrives)
        drive.Shutdown();
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    for (IQVDevice*& child : mpSlots) {
        if (child) {
            child->SetParent(nullptr, -1);
            child->Release();
        }
        child = nullptr;
    }
    mpMemory = nullptr;
    mpScheduler = nullptr;
    mpIndicators = nullptr;
}

void QVXELCFEmulator::ResetDrives() {
    for (int i = 0; i < 2; ++i)
        if (mpSlots[i])
            mDrives[i].ColdReset();
}

void QVXELCFEmulator::ColdReset() {
    for (QVIDEEmulator& drive : mDrives)
        drive.ColdReset();
    mbDevice1Selected = false;
}

void QVXELCFEmulator::ActivateButton(uint32 button, bool down) {
    if (button != kSwapButton || !mbXELCF3 || mbSwapHeld == down)
        return;
    mbSwapHeld = down;
    if (down)
        mbSwapLatch = true;
}

// ---- bus ---------------------------------------------------------------------------------------

void QVXELCFEmulator::GetChildDevices(kqfastvector<IQVDevice*>& devices) { QVIDECableGetChildren(mpSlots, devices); }

void QVXELCFEmulator::AddChildDevice(IQVDevice* device) { QVIDECableAddChild(this, mpSlots, mDrives, device); }

void QVXELCFEmulator::RemoveChildDevice(IQVDevice* device) { QVIDECableRemoveChild(mpSlots, mDrives, device); }

// ---- registers ---------------------------------------------------------------------------------

QVIDEEmulator* QVXELCFEmulator::SelectedDrive() {
    if (mbDevice1Selected && mpSlots[1])
        return &mDrives[1];
    return mpSlots[0] ? &mDrives[0] : nullptr;
}

sint32 QVXELCFEmulator::OnRead(uint32 address) {
    if (address >= 0xD1E0 && address < 0xD1E8) {
        QVIDEEmulator* drive = SelectedDrive();
        return drive ? drive->ReadByte((uint8)(address & 7)) : 0xFF;
    }
    if (address >= 0xD1C0 && address < 0xD1C8) {
        if (mbXELCF3)
            return mbSwapLatch ? 0x3F : 0xBF;
        ResetDrives();
        return 0xFF;
    }
    return -1;
}

sint32 QVXELCFEmulator::OnDebugRead(uint32 address) {
    if (address >= 0xD1E0 && address < 0xD1E8) {
        QVIDEEmulator* drive = SelectedDrive();
        return drive ? drive->DebugReadByte((uint8)(address & 7)) : 0xFF;
    }
    if (address >= 0xD1C0 && address < 0xD1C8)
        return mbXELCF3 ? (mbSwapLatch ? 0x3F : 0xBF) : 0xFF;
    return -1;
}

bool QVXELCFEmulator::OnWrite(uint32 address, uint8 value) {
    if (address >= 0xD1E0 && address < 0xD1E8) {
        const uint8 index = (uint8)(address & 7);
        for (int i = 0; i < 2; ++i)
            if (mpSlots[i])
                mDrives[i].WriteByte(index, value);
        if (index == 6)
            mbDevice1Selected = (value & 0x10) != 0;
    } else if (address >= 0xD1C0 && address < 0xD1C8) {
        if (!(value & 1) || !mbXELCF3)
            ResetDrives();
        if (!mbSwapHeld)
            mbSwapLatch = false;
    }
    return false;
}

bool QVCreateDeviceXELCF(const QVPropertySet&, IQVDevice** device) {
    *device = new QVXELCFEmulator(false);
    (*device)->AddRef();
    return true;
}

bool QVCreateDeviceXELCF3(const QVPropertySet&, IQVDevice** device) {
    *device = new QVXELCFEmulator(true);
    (*device)->AddRef();
    return true;
}
