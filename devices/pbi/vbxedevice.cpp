/*
 * Connects the VBXE core to the emulated machine by handing it the services, local memory,
 * register page, trace rows and settings it runs on. InitScheduling, InitMemMap and InitIRQSource
 * store pointers that Init passes on, so they have to run before it. Setters that affect memory or
 * the page record the choice, then let SelectLocalMemory or ApplyRegisterPage work out the result
 * and give it to the core.
 */
#include <devices/pbi/vbxedevice.h>
#include <devices/pbi/vbxesavestate.h>

#include <base/string.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <machine/simservices.h>

QVVBXEDevice::QVVBXEDevice() { mCore.SetRegisterBase(kDefaultPage); }

QVVBXEDevice::~QVVBXEDevice() { Shutdown(); }

void* QVVBXEDevice::AsInterface(uint32 id) {
    if (id == IQVVBXECore::kTypeID)
        return static_cast<IQVVBXECore*>(&mCore);
    return QVDeviceT::AsInterface(id);
}

void QVVBXEDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("vbxe"); }

void QVVBXEDevice::GetSettingsBlurb(KQStringW& text) {
    // The version is stored with 100 added, so 126 reads as "FX1.26". The page shown is the
    // configured one, even while an override is in force.
    text.append_sprintf(L"FX1.%u at $%02X00", mCore.GetVersion() - 100, mConfiguredPage);
    if (mbSharedMemory)
        text.append(L", shared mem");
}

void QVVBXEDevice::GetSettings(QVPropertySet& settings) {
    settings.SetBool("shared_mem", mbSharedMemory);
    settings.SetBool("alt_page", GetAltPageEnabled());
    settings.SetUint32("version", mCore.GetVersion());
}

bool QVVBXEDevice::SetSettings(const QVPropertySet& settings) {
    SetSharedMemoryMode(settings.GetBool("shared_mem", false));
    SetAltPageEnabled(settings.GetBool("alt_page", false));
    mCore.SetVersion(settings.GetUint32("version", 0));
    return true;
}

void QVVBXEDevice::Init() {
    // The core gets its memory before it starts, and SetSettings may already have chosen which
    // block that is.
    SelectLocalMemory();
    mCore.Init(mpIRQ, mpMemMan, mpScheduler);
}

void QVVBXEDevice::Shutdown() {
    // The core lets go of the trace rows and the memory block before each is freed, so it never
    // holds a dangling pointer.
    mCore.SetTraceRows(nullptr);
    mpTraceRows.reset();
    mCore.Shutdown();
    mCore.SetMemory(nullptr);
    mpOwnMemory.reset();
    mpMemMan = nullptr;
    mpIRQ = nullptr;
}

void QVVBXEDevice::WarmReset() { mCore.WarmReset(); }

void QVVBXEDevice::ColdReset() { mCore.ColdReset(); }

void QVVBXEDevice::SetTraceContext(QVTraceContext* context) {
    // Detach first, because the reset destroys the old rows while the core would still point at
    // them.
    mCore.SetTraceRows(nullptr);
    mpTraceRows.reset(context ? QVGetSimulatorTraceFactory().CreateVBXETraceRows(*context) : nullptr);
    mCore.SetTraceRows(mpTraceRows.get());
}

kqrefptr<IQVObjectState> QVVBXEDevice::SaveState(QVSnapshotContext&) const { return mCore.SaveState(); }

void QVVBXEDevice::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    mCore.LoadState(QVCastObjectState<QVSaveStateVbxe>(state));
}

// ---- local memory --------------------------------------------------------------------------

void QVVBXEDevice::SelectLocalMemory() {
    uint8* memory = static_cast<uint8*>(mpSharedMemory);
    if (!mbSharedMemory) {
        if (!mpOwnMemory)
            mpOwnMemory.reset(new uint8[QVVBXEEmulator::kLocalMemorySize]());
        memory = mpOwnMemory.get();
    }
    // Remapping is skipped when the block is unchanged, so callers can run this freely.
    if (memory == mCore.GetMemory())
        return;
    mCore.SetMemory(memory);
    mCore.UpdateMemoryMaps();
}

void QVVBXEDevice::SetSharedMemory(void* memory) {
    mpSharedMemory = memory;
    SelectLocalMemory();
}

void QVVBXEDevice::SetSharedMemoryMode(bool shared) {
    if (shared == mbSharedMemory)
        return;
    mbSharedMemory = shared;
    // Switch the core to the shared block before freeing the own one. The own block's contents are
    // lost, and going back allocates a zeroed one.
    SelectLocalMemory();
    if (shared)
        mpOwnMemory.reset();
    mCore.SetSharedMemoryMode(shared);
}

// ---- register page -------------------------------------------------------------------------

void QVVBXEDevice::SetAltPageEnabled(bool enabled) {
    // With an override of 0 or more in force, this only changes the page that a later -1 returns
    // to.
    mConfiguredPage = enabled ? kAltPage : kDefaultPage;
    ApplyRegisterPage();
}

void QVVBXEDevice::SetU1MBControl(int control, sint32 value) {
    if (control != 1 || value == mPageOverride)
        return;
    mPageOverride = value;
    ApplyRegisterPage();
}

// The core rebuilds its layers when the page changes while it is attached.
void QVVBXEDevice::ApplyRegisterPage() { mCore.SetRegisterBase(GetEffectivePage()); }

bool QVVBXEDevice::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index != 0)
        return false;
    // The end is exclusive: page $D6 gives $D600 to $D700.
    start = GetEffectivePage() * 256u;
    end = start + 256;
    return true;
}

// ---- services ------------------------------------------------------------------------------

void QVVBXEDevice::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVVBXEDevice::InitMemMap(QVMemoryManager* memory) { mpMemMan = memory; }

void QVVBXEDevice::InitIRQSource(QVIRQController* irq) { mpIRQ = irq; }

bool QVCreateDeviceVBXE(const QVPropertySet&, IQVDevice** device) {
    auto* p = new QVVBXEDevice;
    // The caller receives the device holding one reference and has to release it.
    p->AddRef();
    *device = p;
    return true;
}
