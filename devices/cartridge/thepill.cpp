/*
 * Catches writes to $8000-$BFFF in a memory layer that ActivateButton turns on and off with the
 * switch. Init creates the layer and joins the cartridge port, SetCartEnables narrows the
 * protected range, and Shutdown takes layer and port entry back.
 */
#include <devices/cartridge/thepill.h>

#include <core/devicedefinitions.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

void QVDeviceThePill::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("thepill"); }

void QVDeviceThePill::Init() {
    mpMemory = static_cast<QVMemoryManager*>(GetService(kQVServiceID_MemoryManager));
    if (mpMemory) {
        // Declines every write and passes nothing down: what it decodes is dropped.
        QVMemoryHandlerTable t;
        t.mpThis = this;
        t.mpWriteHandler = &QVDeviceThePill::DropWrite;
        mpLayer = mpMemory->CreateLayer(kLayerPriority, t, 0x80, 0x40);
        mpMemory->SetLayerName(mpLayer, "The!Pill write protect");
    }
    if (mpPort)
        mpPort->AddCartridge(this, 1, mPortSlot);
}

void QVDeviceThePill::Shutdown() {
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    if (mpPort && mPortSlot) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mPortSlot = 0;
    }
    mpMemory = nullptr;
}

void QVDeviceThePill::ActivateButton(uint32 button, bool down) {
    if (button != kButtonSwitch || down == mbSwitch)
        return;
    mbSwitch = down;
    // Only writes are caught, so reads still reach the memory below.
    if (mpLayer)
        mpMemory->SetLayerModes(mpLayer, down ? kQVMemoryAccessMode_W : kQVMemoryAccessMode_0);
}

void QVDeviceThePill::SetCartEnables(bool leftEnable, bool rightEnable, bool) {
    if (!mpLayer)
        return;
    // The arguments are first page and page count: left alone covers $A000-$BFFF, right alone
    // $8000-$9FFF. With neither, a count of 0 protects nothing, while the switch keeps its state.
    if (leftEnable && rightEnable)
        mpMemory->SetLayerMaskRange(mpLayer, 0x80, 0x40);
    else if (leftEnable)
        mpMemory->SetLayerMaskRange(mpLayer, 0xA0, 0x20);
    else if (rightEnable)
        mpMemory->SetLayerMaskRange(mpLayer, 0x80, 0x20);
    else
        mpMemory->SetLayerMaskRange(mpLayer, 0x80, 0);
}

bool QVCreateDeviceThePill(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceThePill;
    (*device)->AddRef();
    return true;
}
