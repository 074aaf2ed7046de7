// Device attachment: the services every new device receives, the reactions to devices with
// certain capabilities coming and going, the system-controller services of upgrade boards, the
// PIA's banking output and the POKEY write log.
#include <machine/simulator.h>

#include <core/devicecapabilities.h>
#include <core/devicesio.h>
#include <core/propertyset.h>
#include <cpu/cpuhookmanager.h>
#include <machine/firmwaremanager.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/pbimanager.h>
#include <machine/simulatorprivate.h>

namespace {

// Writes gathered before WritePokeyWithLogging hands them on without waiting for the end of the
// frame. The test follows each push, so the 256th entry sets off the flush.
constexpr uint32 kPokeyWriteLogBatch = 256;
constexpr uint32 kCartridgeSwitchButton = 3;
constexpr uint32 kSimRapidusInterfaceId = QVDeviceInterfaceId("rapi");

// Asks the object for T by type ID and casts the untyped pointer that comes back. ID and cast both
// come from T, so they can't disagree. A null result stays null, which is what the callers test
// for.
template<class T>
T* SimAsInterface(IKQUnknown& unknown) {
    return static_cast<T*>(unknown.AsInterface(T::kTypeID));
}

}  // namespace

// A device may offer any mix of these interfaces, so each test stands alone and none excludes
// another. What is passed as a raw pointer stays owned here, so a device must let go of it before
// the simulator is torn down.
void QVSimulator::InitDevice(IKQUnknown& device) {
    PrivateData& p = *mpPrivate;
    if (auto* i = SimAsInterface<IQVDeviceMemMap>(device))
        i->InitMemMap(mpMemoryManager.get());
    if (auto* i = SimAsInterface<IQVDeviceFirmware>(device))
        i->InitFirmware(mpFirmwareManager.get());
    if (auto* i = SimAsInterface<IQVDeviceIRQSource>(device))
        i->InitIRQSource(&p.mIRQController);
    if (auto* i = SimAsInterface<IQVDeviceScheduling>(device))
        i->InitScheduling(&mScheduler, &mSlowScheduler);
    if (auto* i = SimAsInterface<IQVDeviceIndicators>(device))
        i->InitIndicators(static_cast<IQVDeviceIndicatorManager*>(p.mpUIRenderer.get()));
    if (auto* i = SimAsInterface<IQVDeviceAudioOutput>(device))
        i->InitAudioOutput(&p.mpAudioOutput->AsMixer());
    if (auto* i = SimAsInterface<IQVDeviceSIO>(device))
        i->InitSIO(p.mpSIOManager->GetDeviceInterface());
    // Without an HLE CIO hook the device still gets its call, but with a null manager, so an
    // implementation has to accept null.
    if (auto* i = SimAsInterface<IQVDeviceCIO>(device))
        i->InitCIO(p.mpHLECIOHook ? static_cast<IQVDeviceCIOManager*>(p.mpHLECIOHook->GetCIOManager()) : nullptr);
    if (auto* i = SimAsInterface<IQVDevicePBIConnection>(device))
        i->InitPBI(mpPBIManager.get());
    if (auto* i = SimAsInterface<IQVDeviceCartridge>(device))
        i->InitCartridge(p.mpCartridgePort.get());
    if (auto* i = SimAsInterface<IQVDeviceSystemControl>(device)) {
        // PrivateData is itself the system controller. The device later passes its own pointer
        // back as the owner of CPU and kernel overrides, which is how they are found again when it
        // leaves.
        i->InitSystemControl(&p);
        const MemoryLayers& L = p.mLayers;
        i->SetROMLayers(L.mpLowerKernelROM, L.mpUpperKernelROM, L.mpBasicROM, L.mpSelfTestROM, L.mpGameROM,
                        p.mKernelImage);
    }
    if (auto* i = SimAsInterface<IQVDeviceCovoxControl>(device))
        i->InitCovoxControl(&p);
    if (auto* i = SimAsInterface<IQVDeviceDiskDrive>(device)) {
        i->InitDiskDrive(&p);
        // Two or more clients on a drive's interface mean that a full drive device shares it, so
        // the emulator for that drive is switched off. OnDeviceRemoved reverses this.
        for (uint32 d = 0; d < PrivateData::kDiskCount; ++d) {
            if (p.mpDiskInterfaces[d]->GetClientCount() >= 2)
                p.mpDiskEmulators[d]->SetEnabled(false);
        }
    }
    if (auto* i = SimAsInterface<IQVVBXEDevice>(device)) {
        i->SetSharedMemory(p.mMemory + 0x10000);
        // The first board draws the screen; any further one only sees the bus.
        if (auto* core = SimAsInterface<IQVVBXECore>(device)) {
            if (!p.mpVBXECore) {
                p.mpVBXECore = core;
                mGTIA.SetVBXE(core->GetGTIARenderer());
            }
            // Outside the first-board test because each core, drawing or not, must know whether it
            // sits in a 5200.
            core->Set5200Mode(mHardwareMode == kQVHardwareMode_5200);
        }
    }
    // Gives a newcomer the present state of the line, as OnDiskAttention reaches only the devices
    // attached at the time of a call.
    if (auto* i = SimAsInterface<IQV1450XLDiskDevice>(device))
        i->SetDiskAttn(p.mbDiskAttention);
}

// ---- device-change callbacks ------------------------------------------------------------------

void QVSimulator::PrivateData::OnDeviceAdded(uint32 id, IQVDevice*, void* iface) {
    // A new device has to learn the switch position here; UpdateCartridgeSwitch tells only the
    // devices already in the list.
    if (id == kQVDeviceIID_Buttons)
        static_cast<IQVDeviceButtons*>(iface)->ActivateButton(kCartridgeSwitchButton, mSim.mbCartridgeSwitch);
    if (id == kSimRapidusInterfaceId) {
        // The pointer is stored before ApplyHighMemory runs, and on removal cleared before it, so
        // that the memory setup works from the new state.
        mpRapidus = iface;
        mSim.ApplyHighMemory();
    }
    ++mSim.mConfigChangeCounter;
}

// Comparing iface with the stored pointer keeps a second device of the same kind from tearing down
// the state of the first when it leaves.
void QVSimulator::PrivateData::OnDeviceRemoving(uint32 id, IQVDevice*, void* iface) {
    ++mSim.mConfigChangeCounter;
    if (id == kQVDeviceIID_SystemControl)
        OnRemovingDeviceInterface(*static_cast<IQVDeviceSystemControl*>(iface));
    if (id == kSimRapidusInterfaceId && iface == mpRapidus) {
        mpRapidus = nullptr;
        mSim.ApplyHighMemory();
    }
    if (id == kQVDeviceIID_VBXECore && iface == mpVBXECore) {
        mpVBXECore = nullptr;
        mSim.mGTIA.SetVBXE(nullptr);
    }
}

void QVSimulator::PrivateData::OnDiskAttention(bool asserted) {
    // Remembered as well as broadcast, so that InitDevice can pass it to devices attached later.
    mbDiskAttention = asserted;
    for (void* dev : mSim.mpDeviceManager->GetInterfaceList(kQVDeviceIID_1450XLDiskDevice, false, false, false))
        static_cast<IQV1450XLDiskDevice*>(dev)->SetDiskAttn(asserted);
}

void QVSimulator::PrivateData::OnDeviceRemoved(uint32 id, IQVDevice*, void*) {
    if (id != kQVDeviceIID_DiskDrive)
        return;
    // A drive goes back to its own emulator only when a single client is left and a disk is
    // loaded. An empty drive stays as it is.
    for (uint32 d = 0; d < kDiskCount; ++d) {
        if (mpDiskInterfaces[d]->GetClientCount() == 1 && mpDiskInterfaces[d]->IsDiskLoaded())
            mpDiskEmulators[d]->SetEnabled(true);
    }
}

void QVSimulator::PrivateData::OnRemovingDeviceInterface(IQVDeviceSystemControl& device) {
    // OverrideCPUMode leaves mCPUMode and mCPUMultiplier alone, so they still hold the machine's
    // own setting to return to. If another device has since taken over the override, this one's
    // departure changes nothing.
    if (mpCPUModeOverrideOwner == &device) {
        mpCPUModeOverrideOwner = nullptr;
        mSim.mCPU.SetCPUMode(mCPUMode, mCPUMultiplier);
    }
    RemoveKernelOverrides(&device);
}

// Clears whichever of the two slots the owner holds and rebuilds once for both. The slots hold
// borrowed image pointers, so the map must be rebuilt before an image goes away. With no slot
// cleared, the costly rebuild is skipped.
void QVSimulator::PrivateData::RemoveKernelOverrides(IQVDeviceSystemControl* owner) {
    bool changed = false;
    for (KernelOverride& o : mKernelOverrides) {
        if (o.mpOwner == owner) {
            o = KernelOverride();
            changed = true;
        }
    }
    if (!changed)
        return;
    mSim.UpdateKernelSegments();
    mSim.InitMemoryMap();
}

// ---- system controller --------------------------------------------------------------------------

void QVSimulator::PrivateData::ResetCPU() {
    // The CPU is reset first, then the reset and kernel init hooks run against the fresh state,
    // and the PBI hook device is brought up to date last.
    mSim.mCPU.WarmReset();
    mSim.mpHookManager->CallResetHooks();
    mSim.CallKernelInitHooks();
    mSim.UpdatePBIHookDevice();
}

void QVSimulator::PrivateData::ResetComputer() { mSim.InternalWarmReset(true); }

void QVSimulator::PrivateData::AssertABORT() { mSim.mCPU.AssertABORT(); }

void QVSimulator::PrivateData::OverrideCPUMode(IQVDeviceSystemControl* owner, bool use65C816, uint32 multiplier) {
    // There is one override at a time: a later caller simply replaces the earlier owner.
    mpCPUModeOverrideOwner = owner;
    if (use65C816)
        mSim.mCPU.SetCPUMode(QVCPUMode::k65C816, multiplier);
    else
        mSim.mCPU.SetCPUMode(QVCPUMode::k6502, 1);
    // An event already waiting is kept, since the slot holds just one and the earlier one must not
    // be lost.
    if (!mSim.mPendingEvent.mEvent)
        mSim.mPendingEvent.mEvent = kQVSimEvent_CPUModeChanged;
    ResetCPU();
}

void QVSimulator::PrivateData::OverrideKernelMapping(IQVDeviceSystemControl* owner, const void* kernelImage,
                                                     sint8 speed, bool slot) {
    // Slot 0 and slot 1 are separate overrides, each with its own owner. A null image means
    // release.
    KernelOverride& o = mKernelOverrides[slot ? 1 : 0];
    const void* const oldImage = o.mpImage;
    if (!kernelImage) {
        // Only the device that installed an override can release it, so a late release from a
        // former owner can't remove its successor's image.
        if (o.mpOwner != owner)
            return;
        o = KernelOverride();
    } else {
        o.mpOwner = owner;
        o.mSpeed = speed;
    }
    // Releasing an override must rebuild the map as much as installing one.
    if (oldImage == kernelImage)
        return;
    o.mpImage = kernelImage;
    // Segments come before the map, which is built from them, and the hooks run last so that they
    // see the new kernel in place.
    mSim.UpdateKernelSegments();
    mSim.InitMemoryMap();
    mSim.mpHookManager->CallResetHooks();
    mSim.CallKernelInitHooks();
    mSim.UpdatePBIHookDevice();
}

void QVSimulator::PrivateData::OnU1MBConfigPreLocked(bool locked) {
    if (locked == mbU1MBPreLocked)
        return;
    // Stored before the broadcast, so a device that reports the same state back from its callback
    // ends at the test above instead of looping.
    mbU1MBPreLocked = locked;
    for (void* dev : mSim.mpDeviceManager->GetInterfaceList(kQVDeviceIID_SystemControl, false, false, false))
        static_cast<IQVDeviceSystemControl*>(dev)->OnU1MBConfigPreLocked(locked);
}

uint8 QVSimulator::PrivateData::ReadConsoleButtons() const { return mSim.mGTIA.ReadConsoleSwitchInputs() & 7; }

// ---- hardware state, banking, cartridge line -------------------------------------------------------

void QVSimulator::PrivateData::ApplyHardwareState() {
    const uint8 traits = kQVHardwareModeTraits[mSim.mHardwareMode];
    mPortManager.SetPorts34Enabled((traits & kQVHardwareTrait_Ports34) != 0);
    // Triggers are applied again after the port change because the set of ports that drives them
    // may just have changed.
    mPortManager.ReapplyTriggers();
    mSim.mPokey.SetSpeakerFilterSupported(mSim.mHardwareMode == kQVHardwareMode_800);
    mSystemInfo = QVGetSystemInfoByte(mSim.mHardwareMode);
}

void QVSimulator::PrivateData::OnLeftCartridgeWindowChanged() {
    // On XL and XE machines trigger 3 senses the cartridge instead of a joystick button. On other
    // models it belongs to a controller and must be left alone.
    if (kQVHardwareModeTraits[mSim.mHardwareMode] & kQVHardwareTrait_XLOS)
        mPortManager.SetTriggerOverride(3, !mpCartridgePort->IsLeftWindowActive());
}

void QVSimulator::UpdateBanking(uint8 value) {
    PrivateData& p = *mpPrivate;
    if (mHardwareMode == kQVHardwareMode_1200XL)
        p.mpUIRenderer->SetLedStatus((uint8)((~value >> 2) & 3));
    const bool xl = (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_XLOS) != 0;
    // Without the XL OS trait or a banked memory mode, port B doesn't control memory, so the MMU
    // is never told of the value.
    if (!xl && !(mMemoryMode >= kQVMemoryMode_128K && mMemoryMode <= kQVMemoryMode_1088K))
        return;

    // The OS reads OPTION once, before it turns BASIC off through port B: the switch can go.
    if (!(value & 0x80) && mHeldSwitchCountdown && !mbRawKeyHeld) {
        // A clear bit means a switch held down, and bit 2 is OPTION. Forced switches of 0x0A
        // become 0x0E, so START stays held, and the status shown is the complement, 0xF1.
        const uint8 forced = mGTIA.GetForcedConsoleSwitches();
        if (!(forced & 4)) {
            mGTIA.SetForcedConsoleSwitches((uint8)(forced | 4));
            p.mpUIRenderer->SetHeldButtonStatus((uint8)~(forced | 4));
        }
    }
    mpMMU->SetBankRegister(value);
}

// Port B is the upper byte of the PIA's 16-bit output state: 0xFD3C gives 0xFD.
uint8 QVSimulator::GetBankRegister() const { return (uint8)(mPIA.GetOutputState() >> 8); }

void QVSimulator::UpdateCartridgeSwitch() {
    for (void* dev : mpDeviceManager->GetInterfaceList(kQVDeviceIID_Buttons, false, false, false))
        static_cast<IQVDeviceButtons*>(dev)->ActivateButton(kCartridgeSwitchButton, mbCartridgeSwitch);
}

void QVSimulator::UpdatePBIHookDevice() {
    PrivateData& p = *mpPrivate;
    const char* const kTag = "pbidisk";
    // Looking the device up by tag first makes repeated calls harmless: a device that exists is
    // used again, not added twice.
    IQVDevice* dev = mpDeviceManager->GetDeviceByTag(kTag, 0, false, false);
    bool active = false;
    if (p.mbSIOPBIPatch || p.mbCIOPBIPatch) {
        if (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_PBI) {
            if (!dev)
                dev = mpDeviceManager->AddDevice(kTag, QVPropertySet(), false);
            // AddDevice may return null. The hook then stays inactive, and the dynamic_cast below
            // yields null and is skipped.
            active = dev != nullptr;
            if (auto* control = dynamic_cast<IQVPBIDiskHookControl*>(dev))
                control->SetSIOHookEnabled(p.mbSIOPBIPatch);
        } else if (dev && p.mbCIOPBIPatch) {
            active = true;
        } else if (dev) {
            mpDeviceManager->RemoveDevice(dev);
        }
    } else if (dev) {
        mpDeviceManager->RemoveDevice(dev);
    }
    p.mpHLECIOHook->SetPBIHookEnabled(active && p.mbCIOPBIPatch);
}

IQVSystemController& QVSimulator::GetSystemController() { return *mpPrivate; }

// ---- POKEY write log ---------------------------------------------------------------------------------

void QVSimulator::SetPokeyWriteLogger(IQVRegisterWriteLogger* logger) {
    PrivateData& p = *mpPrivate;
    if (logger == p.mpPokeyWriteLogger)
        return;
    // Writes batched so far belong to the outgoing logger and must reach it before the pointer
    // changes.
    p.FlushPokeyWriteLog();
    p.mpPokeyWriteLogger = logger;
    // The POKEY memory layer depends on whether a logger is set, so it is made again after the new
    // pointer is in place.
    RecreateMemLayerPOKEY();
}

bool QVSimulator::PrivateData::WritePokeyWithLogging(uint32 address, uint8 value) {
    // The log keeps the full address while the chip gets only the low byte: a write to 0xD208 is
    // logged as 0xD208 and reaches POKEY as 0x08. The tick is taken before the chip acts on the
    // write.
    mPokeyWriteLog.push_back(QVMemoryWriteLogEntry{mSim.mScheduler.GetTick(), (uint16)address, value});
    if (mPokeyWriteLog.size() >= kPokeyWriteLogBatch)
        FlushPokeyWriteLog();
    mSim.mPokey.WriteByte((uint8)address, value);
    return true;
}

void QVSimulator::PrivateData::FlushPokeyWriteLog() {
    // With no logger set the entries are dropped, so the buffer can't grow without a reader.
    if (mpPokeyWriteLogger && !mPokeyWriteLog.empty())
        mpPokeyWriteLogger->LogRegisterWrites(mPokeyWriteLog.data(), mPokeyWriteLog.data() + mPokeyWriteLog.size());
    mPokeyWriteLog.clear();
}
