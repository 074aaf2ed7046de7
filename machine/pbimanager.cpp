#include <machine/pbimanager.h>

#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>

#include <algorithm>
#include <bit>
#include <iterator>

namespace {
constexpr uint16 kRegisterAddress = 0xD1FF;

IQVPBIDevice* HighestBitEntry(IQVPBIDevice* const (&table)[8], uint8 value) {
    return value ? table[7 - std::countl_zero(value)] : nullptr;
}
}  // namespace

QVPBIManager::~QVPBIManager() {
    Shutdown();
}

void QVPBIManager::Init(QVMemoryManager* memoryManager, QVIRQController* irq) {
    mpMemoryManager = memoryManager;
    mpIRQController = irq;

    QVMemoryHandlerTable select;
    select.mbPassWrites = true;
    select.mpThis = this;
    select.BindWriteHandler<&QVPBIManager::OnControlWrite>();
    mpSelectLayer = memoryManager->CreateLayer(51, select, 0xD1, 1);
    memoryManager->SetLayerName(mpSelectLayer, "PBI shared select register");

    QVMemoryHandlerTable status;
    status.mbPassReads = true;
    status.mbPassAnticReads = true;
    status.mpThis = this;
    status.BindReadHandler<&QVPBIManager::OnControlRead>();
    status.BindDebugReadHandler<&QVPBIManager::OnControlDebugRead>();
    mpIRQLayer = memoryManager->CreateLayer(44, status, 0xD1, 1);
    memoryManager->SetLayerName(mpIRQLayer, "PBI shared IRQ register");

    mIRQLine = irq->AllocateIRQ();
    // With no device attached both registers leave $D1FF to the layers below.
    RebuildSelList();
}

void QVPBIManager::Shutdown() {
    if (mpIRQController) {
        mpIRQController->FreeIRQ(mIRQLine);
        mIRQLine = 0;
        mpIRQController = nullptr;
    }
    ChangeSelection(nullptr);
    if (mpMemoryManager) {
        mpMemoryManager->DeleteLayerPtr(&mpSelectLayer);
        mpMemoryManager->DeleteLayerPtr(&mpIRQLayer);
        mpMemoryManager = nullptr;
    }
}

void QVPBIManager::AddDevice(IQVPBIDevice* dev) {
    mDevices.push_back(dev);
    RebuildSelList();
}

void QVPBIManager::RemoveDevice(IQVPBIDevice* dev) {
    if (dev == mpSelectedDevice)
        ChangeSelection(nullptr);
    IQVPBIDevice** pos = std::find(mDevices.begin(), mDevices.end(), dev);
    if (pos != mDevices.end())
        mDevices.erase(pos);
    RebuildSelList();
}

void QVPBIManager::DeselectSelf(IQVPBIDevice* dev) {
    if (dev == mpSelectedDevice && mSelectValue) {
        mSelectValue = 0;
        ChangeSelection(nullptr);
    }
}

void QVPBIManager::Select(uint8 value) {
    if (value == mSelectValue)
        return;
    mSelectValue = value;
    ChangeSelection(HighestBitEntry(mpSelectTable, value));
}

void QVPBIManager::ChangeSelection(IQVPBIDevice* dev) {
    if (dev == mpSelectedDevice)
        return;
    if (mpSelectedDevice)
        mpSelectedDevice->SelectPBIDevice(false);
    mpSelectedDevice = dev;
    if (dev)
        dev->SelectPBIDevice(true);
}

void QVPBIManager::ClearSelection() {
    if (mSelectValue) {
        mSelectValue = 0;
        ChangeSelection(nullptr);
    }
}

void QVPBIManager::AssertIRQ(uint8 bits) {
    if (!(bits & ~mAssertedIRQs))
        return;
    if (!mAssertedIRQs && mpIRQController)
        mpIRQController->Assert(mIRQLine, false);
    mAssertedIRQs |= bits;
}

void QVPBIManager::NegateIRQ(uint8 bits) {
    if (!(bits & mAssertedIRQs))
        return;
    mAssertedIRQs &= ~bits;
    if (!mAssertedIRQs && mpIRQController)
        mpIRQController->Negate(mIRQLine, false);
}

bool QVPBIManager::IsROMOverlayActive() const {
    return mpSelectedDevice && mpSelectedDevice->IsPBIOverlayActive();
}

uint8 QVPBIManager::ReadStatus() {
    uint8 v = mpMemoryManager ? mpMemoryManager->ReadFloatingDataBus() : 0xFF;
    for (IQVPBIDevice* dev : mDevices)
        v = dev->ReadPBIStatus(v, false);
    return v;
}

uint8 QVPBIManager::DebugReadStatus() const {
    uint8 v = mpMemoryManager ? mpMemoryManager->ReadFloatingDataBus() : 0xFF;
    for (IQVPBIDevice* dev : mDevices)
        v = dev->ReadPBIStatus(v, true);
    return v;
}

sint32 QVPBIManager::OnControlRead(uint32 address) {
    return address == kRegisterAddress ? ReadStatus() : -1;
}

sint32 QVPBIManager::OnControlDebugRead(uint32 address) const {
    return address == kRegisterAddress ? DebugReadStatus() : -1;
}

bool QVPBIManager::OnControlWrite(uint32 address, uint8 value) {
    if (address != kRegisterAddress)
        return false;
    Select(value);
    return true;
}

// A later device replaces an earlier one on the same bit.
void QVPBIManager::RebuildSelList() {
    std::fill(std::begin(mpSelectTable), std::end(mpSelectTable), nullptr);
    IQVPBIDevice* selected = nullptr;
    bool anyIRQ = false;
    for (IQVPBIDevice* dev : mDevices) {
        QVPBIDeviceInfo info{};
        dev->GetPBIDeviceInfo(info);
        if (info.mDeviceId) {
            mpSelectTable[7 - std::countl_zero(info.mDeviceId)] = dev;
            if (info.mDeviceId & mSelectValue)
                selected = dev;
        }
        anyIRQ |= info.mbHasIrq;
    }
    ChangeSelection(selected);

    if (mpMemoryManager) {
        mpMemoryManager->SetLayerModes(mpSelectLayer, mDevices.empty() ? kQVMemoryAccessMode_0 : kQVMemoryAccessMode_W);
        mpMemoryManager->SetLayerModes(mpIRQLayer, anyIRQ ? kQVMemoryAccessMode_AR : kQVMemoryAccessMode_0);
    }
}
