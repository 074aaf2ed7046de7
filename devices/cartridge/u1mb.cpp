/*
 * Emulates a memory and firmware board around one flash image, from which kernel, BASIC, game,
 * cartridge and parallel bus ROMs are banked. Register writes arrive through layers on pages $D1,
 * $D3 and $D5, pass to the Set functions, and end in Update functions that derive memory layers,
 * MMU mode and port state from the stored fields. A warm reset unlocks the configuration and shows
 * the setup kernel; the lock bit switches to the chosen banks and lets the bus device attach. Init
 * creates the layers, a reset brings them in line with the fields, and Shutdown deletes them.
 */
#include <devices/cartridge/u1mb.h>

#include <base/filereplace.h>
#include <base/hash.h>
#include <base/stream.h>
#include <core/consoleoutput.h>
#include <core/deviceindicators.h>
#include <core/serializer.h>
#include <core/uirenderer.h>
#include <cpu/cpuhookmanager.h>
#include <core/devicemanager.h>
#include <machine/firmwaremanager.h>
#include <machine/machineconfig.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/options.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace u1mb_impl {

// Four 8K BASIC banks run from 0x60000 and four game banks from 0x68000, up to the four 16K kernel
// banks, which end at 0x80000. The bus firmware shows 2K out of each 8K step: 0x59800, 0x5B800,
// 0x5D800 and 0x5F800.
constexpr uint32 kSetupKernelOffset = 0x50000;
constexpr uint32 kPBIFirmwareOffset = 0x59800;
constexpr uint32 kBasicOffset = 0x60000;
constexpr uint32 kGameOffset = 0x68000;
constexpr uint32 kKernelOffset = 0x70000;

constexpr QVCartridgePriority kCartPriority = 4;

// UCTL bits 0-1 to the memory mode forced on the MMU.
constexpr QVMemoryMode kMemModes[4] = {kQVMemoryMode_64K, kQVMemoryMode_320K, kQVMemoryMode_576K_Compy,
                                       kQVMemoryMode_1088K};

QVFlashType FlashTypeFromOption(const KQStringA& name) {
    if (name == "SST39SF040")
        return QVFlashType::SST39SF040;
    if (name == "Am29F040B")
        return QVFlashType::Am29F040B;
    if (name == "BM29F040")
        return QVFlashType::BM29F040;
    return QVFlashType::A29040;
}

// Base table for register pages that belong only partly to the board. A read handler answering -1,
// or a write handler answering false, lets the access go on to the layers below.
QVMemoryHandlerTable PassingHandlers(void* self) {
    QVMemoryHandlerTable t;
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = self;
    return t;
}

// Inverse of the shift in SetUPBI: 0x01, 0x04, 0x10 and 0x40 map back to 0, 1, 2 and 3. Other ids
// also give 0.
uint8 PBIIdIndex(uint8 id) {
    switch (id) {
        case 0x04: return 1;
        case 0x10: return 2;
        case 0x40: return 3;
        default: return 0;
    }
}

const char* Pick(bool b, const char* yes, const char* no) { return b ? yes : no; }

}  // namespace u1mb_impl

template<class T>
void QVSaveStateUltimate1MB::Exchange(T& rw) {
    rw.Transfer("uctl", &mUCTL);
    rw.Transfer("uaux", &mUAUX);
    rw.Transfer("upbi", &mUPBI);
    rw.Transfer("coldf", &mColdFlag);
    rw.Transfer("sdxctl", &mSDXCTL);
    // A state without this key counts as module enabled, and mbHasSDXModule then tells LoadState
    // to leave the live setting alone.
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        bool enabled = true;
        mbHasSDXModule = rw.GetInput().ReadBool("sdxmodule", enabled);
        mbSDXModuleEnabled = !mbHasSDXModule || enabled;
    } else {
        if (mbHasSDXModule)
            rw.Transfer("sdxmodule", &mbSDXModuleEnabled);
    }
}

template void QVSaveStateUltimate1MB::Exchange(QVSerializer&);
template void QVSaveStateUltimate1MB::Exchange(QVDeserializer&);

QVUltimate1MBEmulator::QVUltimate1MBEmulator() : mFlashImage(new uint8[kFlashSize]) {
    memset(mFlashImage.get(), 0xFF, kFlashSize);
    // The hook captures this and is registered by address, so the object must stay in place until
    // Shutdown unregisters it.
    mROMMappingHook = [this] { UpdateFlashOverlays(); };
}

QVUltimate1MBEmulator::~QVUltimate1MBEmulator() { Shutdown(); }

void* QVUltimate1MBEmulator::AsInterface(uint32 id) {
    switch (id) {
        case IQVDeviceSystemControl::kTypeID: return static_cast<IQVDeviceSystemControl*>(this);
        case IQVDeviceCartridge::kTypeID: return static_cast<IQVDeviceCartridge*>(this);
        default: return nullptr;
    }
}

// ---- life --------------------------------------------------------------------------------------

void QVUltimate1MBEmulator::Init(void* ram, QVMMUEmulator* mmu, QVPBIManager* pbi, QVMemoryManager* memory,
                                 IQVUIRenderer* ui, QVScheduler* scheduler, QVCPUHookManager* hooks,
                                 QVDeviceManager* devices) {
    using namespace u1mb_impl;
    mpRAM = static_cast<uint8*>(ram);
    mpMMU = mmu;
    mpPBI = pbi;
    mpMemory = memory;
    mpUI = ui;
    mpHooks = hooks;

    mClock.Init();
    if (devices) {
        IQVDeviceStorageManager& storage = *devices;
        mClockStorage.Init(
            storage, [this](IQVDeviceStorageManager& m) { LoadNVRAM(m); },
            [this](IQVDeviceStorageManager& m) { SaveNVRAM(m); });
    }

    mFlashType = FlashTypeFromOption(g_QVOptions.mU1MBFlashChip);
    mFlash.Init(mFlashImage.get(), mFlashType, scheduler);

    // 0 means not on the parallel bus, a one-bit id means attached, and 0xFF is the mark Shutdown
    // leaves. RemoveDevice is called only for a real id.
    mAttachedPBIId = 0;
    if (mpCartPort && !mbInCartPort) {
        mpCartPort->AddCartridge(this, kCartPriority, mCartSlot);
        mbInCartPort = true;
    }

    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        const auto named = [&](QVMemoryLayer* layer, const char* name) {
            mm.SetLayerName(layer, name);
            return layer;
        };

        QVMemoryHandlerTable pbiControl = PassingHandlers(this);
        pbiControl.BindDebugReadHandler<&QVUltimate1MBEmulator::ReadPBIControl>();
        pbiControl.BindReadHandler<&QVUltimate1MBEmulator::ReadPBIControl>();
        pbiControl.BindWriteHandler<&QVUltimate1MBEmulator::WritePBIControl>();
        mpPBIControlLayer = named(mm.CreateLayer(48, pbiControl, 0xD1, 0x01), "Ultimate1MB PBI control");

        QVMemoryHandlerTable pia = PassingHandlers(this);
        pia.BindDebugReadHandler<&QVUltimate1MBEmulator::ReadPIAOverlay>();
        pia.BindReadHandler<&QVUltimate1MBEmulator::ReadPIAOverlay>();
        pia.BindWriteHandler<&QVUltimate1MBEmulator::WritePIAOverlay>();
        mpPIAOverlayLayer = named(mm.CreateLayer(57, pia, 0xD3, 0x01), "Ultimate1MB PIA overlay");

        QVMemoryHandlerTable cctl = PassingHandlers(this);
        cctl.BindDebugReadHandler<&QVUltimate1MBEmulator::ReadCCTL>();
        cctl.BindReadHandler<&QVUltimate1MBEmulator::ReadCCTL>();
        cctl.BindWriteHandler<&QVUltimate1MBEmulator::WriteCCTL>();
        mpCCTLLayer = named(mm.CreateLayer(33, cctl, 0xD5, 0x01), "Ultimate1MB CCTL");

        // This table sets no pass flags, unlike the register pages. Priority 35 puts the layer
        // over the window at 34, which maps the same flash as plain memory, so the chip can answer
        // in its place.
        QVMemoryHandlerTable flash;
        flash.mpThis = this;
        flash.BindDebugReadHandler<&QVUltimate1MBEmulator::DebugReadByteFlash>();
        flash.BindReadHandler<&QVUltimate1MBEmulator::ReadByteFlash>();
        flash.BindWriteHandler<&QVUltimate1MBEmulator::WriteByteFlash>();
        mpFlashControlLayer = named(mm.CreateLayer(35, flash, 0xA0, 0x20), "Ultimate1MB flash control");

        QVMemoryHandlerTable os;
        os.mpThis = this;
        os.BindDebugReadHandler<&QVUltimate1MBEmulator::ReadByteOSFlash>();
        os.BindReadHandler<&QVUltimate1MBEmulator::ReadByteOSFlash>();
        os.BindWriteHandler<&QVUltimate1MBEmulator::WriteByteOSFlash>();
        // The kernel overlay is split around $D000-$D7FF, the hardware register area, which must
        // stay reachable.
        mpLowerKernelFlashLayer = named(mm.CreateLayer(9, os, 0xC0, 0x10), "Ultimate1MB lower kernel flash overlay");
        mpUpperKernelFlashLayer = named(mm.CreateLayer(9, os, 0xD8, 0x28), "Ultimate1MB upper kernel flash overlay");
        mpBasicGameFlashLayer =
            named(mm.CreateLayer(9, os, 0xA0, 0x20), "Ultimate1MB BASIC/GAME kernel flash overlay");
        mpSelfTestFlashLayer = named(mm.CreateLayer(9, os, 0x50, 0x08), "Ultimate1MB self-test flash overlay");

        mpCartWindowLayer =
            named(mm.CreateLayer(34, mFlashImage.get() + mSDXBankOffset, 0xA0, 0x20, true), "Ultimate1MB cart window");
        mpPBIRAMLayer = named(mm.CreateLayer(59, mpRAM + 0xD600, 0xD6, 0x02, false), "Ultimate1MB PBI RAM");
        mpPBIFirmwareLayer =
            named(mm.CreateLayer(48, mFlashImage.get() + kPBIFirmwareOffset, 0xD8, 0x08, true), "Ultimate1MB PBI firmware");

        // The $D3 page has to be open from the start, since the configuration registers are
        // reached through it. The Set and Update functions switch the other layers as the state
        // changes.
        mm.EnableLayer(mpPIAOverlayLayer, true);
        mm.EnableLayer(mpCCTLLayer, true);
    }

    // The flash overlays may cover only addresses where the MMU maps ROM, so a change of that
    // mapping has to run UpdateFlashOverlays.
    if (mpMMU && !mbROMMappingHookAdded) {
        mbROMMappingHookAdded = true;
        mpMMU->AddROMMappingHook(&mROMMappingHook);
    }

    mStereoOutput.SetValue(true);
    mCovoxOutput.SetValue(true);
    mbStereoLevel = mbCovoxLevel = true;
    if (mpController) {
        mStereoOutput.Connect(mpController->GetStereoEnableSignal());
        mCovoxOutput.Connect(mpController->GetCovoxEnableSignal());
    }
}

void QVUltimate1MBEmulator::Shutdown() {
    mStereoOutput.Disconnect();
    mCovoxOutput.Disconnect();
    // The hook goes before the layers, so that a mapping change during teardown does not call back
    // into a board half taken apart.
    if (mpMMU && mbROMMappingHookAdded)
        mpMMU->RemoveROMMappingHook(&mROMMappingHook);
    mbROMMappingHookAdded = false;
    if (mpMemory) {
        for (QVMemoryLayer** layer :
             {&mpPBIControlLayer, &mpPIAOverlayLayer, &mpCCTLLayer, &mpFlashControlLayer, &mpLowerKernelFlashLayer,
              &mpUpperKernelFlashLayer, &mpBasicGameFlashLayer, &mpSelfTestFlashLayer, &mpCartWindowLayer,
              &mpPBIRAMLayer, &mpPBIFirmwareLayer})
            mpMemory->DeleteLayerPtr(layer);
        // Cleared before the MMU and port calls below: the layer updates test this pointer and so
        // leave the deleted layers alone.
        mpMemory = nullptr;
    }
    mClockStorage.Shutdown();
    if (mpPBI && mAttachedPBIId && mAttachedPBIId != 0xFF)
        mpPBI->RemoveDevice(this);
    if (mpPBI)
        mAttachedPBIId = 0xFF;
    if (mpMMU)
        mpMMU->ClearModeOverrides();
    if (mpCartPort && mbInCartPort)
        mpCartPort->RemoveCartridge(mCartSlot, this);
    mbInCartPort = false;
    if (mpController) {
        mpController->OnU1MBConfigPreLocked(false);
        // The machine must not keep mapping a kernel out of a flash image about to go; with the
        // memory manager dropped, the map it rebuilds no longer asks the board for one.
        mpController->OverrideKernelMapping(this, nullptr, 0, false);
    }
    mpRAM = nullptr;
    mpMMU = nullptr;
    mpPBI = nullptr;
    mpUI = nullptr;
    mpHooks = nullptr;
    mpController = nullptr;
    mpCartPort = nullptr;
    // These layers came from the caller of SetROMLayers, so they are forgotten here, not deleted.
    mpLowerKernelROM = mpUpperKernelROM = mpBasicROM = mpSelfTestROM = mpGameROM = nullptr;
    mFlash.Shutdown();
}

void QVUltimate1MBEmulator::ColdReset() {
    mFlash.ColdReset();
    // A cold reset sets this bit and WarmReset leaves it alone, so software that clears it through
    // $D383 can tell the two apart.
    mColdFlag = 0x80;

    mbSDXEnabled = false;
    mSDXBankOffset = 0;
    if (mpMemory && mpCartWindowLayer)
        mpMemory->SetLayerMemory(mpCartWindowLayer, mFlashImage.get());
    mbSDXEnabled = true;
    UpdateCartLayers();
    NotifyLeftWindow();

    // The cartridge and flash write settings are only stored here; WarmReset at the end carries
    // them into the port and the layers. The two callbacks run even without a change, which brings
    // their listeners back in step.
    mbExternalCartEnabled = false;
    mbFlashWritesEnabled = true;
    mbSoundBoardEnabled = false;
    mVBXEPage = 0xD6;
    mStereoOutput.SetValue(true);
    mCovoxOutput.SetValue(true);
    mbStereoLevel = mbCovoxLevel = true;
    if (mOnVBXEPageChanged)
        mOnVBXEPageChanged();
    if (mOnSoundBoardChanged)
        mOnSoundBoardChanged();
    WarmReset();
}

void QVUltimate1MBEmulator::WarmReset() {
    mClock.ColdReset();
    mMemoryModeSelector = 3;
    UpdateMemoryMode();
    // Hooks stay off over the setup kernel; ApplyLock turns them on again only if the chosen
    // kernel passes PassesOSCheck.
    if (mpHooks)
        mpHooks->mbKernelHooksEnabled = false;
    // Cleared ahead of UpdateKernelBank, which reads this flag to pick the setup kernel.
    mbLocked = false;
    mbPBIDeviceEnabled = false;
    mbPBIButtonMode = false;
    mConfiguredPBIId = 0;
    // The bus device is attached only while the board is locked, so unlocking has to take it off
    // the bus.
    if (mAttachedPBIId && mAttachedPBIId != 0xFF) {
        if (mpPBI)
            mpPBI->RemoveDevice(this);
        mAttachedPBIId = 0;
    }
    mKernelBank = 0;
    mBasicBank = 2;
    mGameBank = 0;
    UpdateKernelBank();
    SetPBIBank(0);
    SetSDXModuleEnabled(true);
    UpdateExternalCart();
    UpdateCartLayers();
    UpdateFlashOverlays();
    EnablePBIControlLayer(true);
    if (mpController)
        mpController->OnU1MBConfigPreLocked(true);
}

// ---- registers ---------------------------------------------------------------------------------

sint32 QVUltimate1MBEmulator::ReadPIAOverlay(uint32 address) {
    const uint32 a = address & 0xFFFF;
    // $D300-$D37F falls through to the PIA. From $D380 up the board answers, with 0xFF where it
    // has no register.
    if (a < 0xD380)
        return -1;
    switch (a) {
        case 0xD383: return mColdFlag;
        case 0xD384: return (mbPBIButtonMode ? 0x80 : 0) | (mbCartSense ? 0x40 : 0);
        case 0xD3E2: return mClock.ReadState() ? 0x08 : 0x00;
        default: return 0xFF;
    }
}

bool QVUltimate1MBEmulator::WritePIAOverlay(uint32 address, uint8 value) {
    const uint32 a = address & 0xFFFF;
    if (a < 0xD380)
        return false;
    // The clock is tested before the lock, so its serial lines keep working once the configuration
    // is locked. Bit 1 is passed on inverted, and the clock's output comes back in bit 3 of the
    // same address.
    if (a == 0xD3E2) {
        mClock.WriteState((value & 1) != 0, !(value & 2), (value & 4) != 0);
        return true;
    }
    // After the lock, writes are still claimed but change nothing until a warm reset.
    if (mbLocked)
        return true;
    switch (a) {
        case 0xD380: SetUCTL(value); break;
        case 0xD381: SetUAUX(value); break;
        case 0xD382: SetUPBI(value); break;
        case 0xD383: mColdFlag = value & 0x80; break;
        default: break;
    }
    return true;
}

// A write of 0x86 selects mode 2 (576K Compy) and kernel bank 1, leaves the module on and I/O RAM
// off, and locks, so the kernel comes from 0x70000 + 0x4000 = 0x74000. The lock is handled last,
// when the other fields already hold their final values.
void QVUltimate1MBEmulator::SetUCTL(uint8 value) {
    mMemoryModeSelector = value & 3;
    UpdateMemoryMode();
    SetKernelBank((value >> 2) & 3);
    SetSDXModuleEnabled(!(value & 0x10));
    SetIORAMEnabled((value & 0x40) != 0);
    if ((value & 0x80) && !mbLocked)
        ApplyLock();
}

void QVUltimate1MBEmulator::ApplyLock() {
    // Has to be set first: the kernel base, the BASIC and game banks, the bus device and the hook
    // check all read it.
    mbLocked = true;
    EnablePBIControlLayer(mbPBISelected);
    UpdateKernelBank();
    UpdatePBIDevice();
    UpdateHooks();
    if (mpController)
        mpController->OnU1MBConfigPreLocked(false);
}

void QVUltimate1MBEmulator::SetUAUX(uint8 value) {
    mbStereoLevel = (value & 1) != 0;
    mbCovoxLevel = (value & 2) != 0;
    mStereoOutput.SetValue(mbStereoLevel);
    mCovoxOutput.SetValue(mbCovoxLevel);

    // Bit 5 switches the decoder off and wins over bit 4, which picks $D7 instead of $D6.
    const uint8 page = (value & 0x20) ? 0 : (value & 0x10) ? 0xD7 : 0xD6;
    if (page != mVBXEPage) {
        mVBXEPage = page;
        if (mOnVBXEPageChanged)
            mOnVBXEPageChanged();
    }
    const bool soundBoard = (value & 0x40) != 0;
    if (soundBoard != mbSoundBoardEnabled) {
        mbSoundBoardEnabled = soundBoard;
        if (mOnSoundBoardChanged)
            mOnSoundBoardChanged();
    }
    // Bit 7 protects, hence the inversion. The cartridge window and the ROM areas have separate
    // layers for catching writes, so both updates are needed.
    const bool flashWrites = !(value & 0x80);
    if (flashWrites != mbFlashWritesEnabled) {
        mbFlashWritesEnabled = flashWrites;
        UpdateCartLayers();
        UpdateFlashOverlays();
    }
}

void QVUltimate1MBEmulator::SetUPBI(uint8 value) {
    // The two low bits become a one-bit id: 0x01, 0x04, 0x10 or 0x40. A write of 0x96 selects id
    // 0x10, enables the device, and picks BASIC bank 1 and game bank 2, at 0x62000 and 0x6C000
    // once locked.
    mConfiguredPBIId = (uint8)(1 << (2 * (value & 3)));
    mbPBIDeviceEnabled = (value & 0x04) != 0;
    mbPBIButtonMode = (value & 0x08) != 0;
    mBasicBank = (value >> 4) & 3;
    mGameBank = (value >> 6) & 3;
    UpdatePBIDevice();
    UpdateExternalCart();
    UpdateKernelBank();
}

// With bit 7 clear the SDX bank is shown; 0x80 turns it off and lets the external cartridge
// through, and 0xC0 turns both off. Unlike the $D380-$D383 registers, this one keeps working after
// the lock.
void QVUltimate1MBEmulator::SetSDXCTL(uint8 value) {
    if (mbSDXModuleEnabled) {
        SetSDXBank(value & 0x3F);
        SetSDXEnabled(!(value & 0x80));
        mbExternalCartEnabled = (value & 0xC0) == 0x80;
        UpdateExternalCart();
    }
    // Before the lock the BASIC and game layers show the SDX bank too, so they have to follow a
    // bank change.
    if (!mbLocked)
        UpdateKernelBank();
}

void QVUltimate1MBEmulator::SetKernelBank(uint8 bank) {
    if (bank == mKernelBank)
        return;
    mKernelBank = bank;
    UpdateKernelBank();
}

void QVUltimate1MBEmulator::SetIORAMEnabled(bool enabled) {
    if (enabled == mbIORAMEnabled)
        return;
    // I/O RAM lies over $D600-$D7FF, the pages the VBXE decoder can use, so its listener must be
    // told when the RAM comes or goes.
    mbIORAMEnabled = enabled;
    EnablePBIRAMLayer();
    NotifyVBXEPage();
}

void QVUltimate1MBEmulator::SetSDXModuleEnabled(bool enabled) {
    if (enabled == mbSDXModuleEnabled)
        return;
    mbSDXModuleEnabled = enabled;
    // Disabling also goes back to bank 0 and opens the external cartridge. Enabling does not bring
    // the SDX window back; that takes SetSDXEnabled.
    if (!enabled) {
        SetSDXBank(0);
        mbSDXEnabled = false;
        mbExternalCartEnabled = true;
        UpdateExternalCart();
    }
    UpdateCartLayers();
    NotifyLeftWindow();
}

void QVUltimate1MBEmulator::SetSDXEnabled(bool enabled) {
    if (enabled == mbSDXEnabled)
        return;
    mbSDXEnabled = enabled;
    UpdateCartLayers();
    NotifyLeftWindow();
}

void QVUltimate1MBEmulator::SetSDXBank(uint8 bank) {
    // 64 banks of 8K span 512K, and bank 5 starts at 0xA000. If the layer does not exist yet, Init
    // creates it with the stored offset.
    const uint32 offset = (uint32)(bank & 0x3F) * 0x2000;
    if (offset == mSDXBankOffset)
        return;
    mSDXBankOffset = offset;
    if (mpMemory && mpCartWindowLayer)
        mpMemory->SetLayerMemory(mpCartWindowLayer, mFlashImage.get() + offset);
}

void QVUltimate1MBEmulator::SetPBIBank(uint8 bank) {
    if (mpMemory && mpPBIFirmwareLayer)
        mpMemory->SetLayerMemory(mpPBIFirmwareLayer,
                                 mFlashImage.get() + u1mb_impl::kPBIFirmwareOffset + (uint32)(bank & 3) * 0x2000);
}

void QVUltimate1MBEmulator::NotifyLeftWindow() {
    if (mpCartPort && mbInCartPort)
        mpCartPort->OnLeftWindowChanged(mCartSlot, IsCartWindowActive());
}

void QVUltimate1MBEmulator::NotifyVBXEPage() {
    if (mVBXEPage && mOnVBXEPageChanged)
        mOnVBXEPageChanged();
}

// ---- derived state -----------------------------------------------------------------------------

void QVUltimate1MBEmulator::UpdateMemoryMode() {
    if (mpMMU)
        mpMMU->SetModeOverrides(u1mb_impl::kMemModes[mMemoryModeSelector & 3], true);
}

const uint8* QVUltimate1MBEmulator::GetKernelBase() const {
    using namespace u1mb_impl;
    // While unlocked, the chosen kernel bank is ignored. Locked, bank 2 gives 0x78000.
    return mFlashImage.get() + (mbLocked ? kKernelOffset + (uint32)mKernelBank * 0x4000 : kSetupKernelOffset);
}

void QVUltimate1MBEmulator::UpdateKernelBank() {
    using namespace u1mb_impl;
    // The kernel is mapped through the controller, while the BASIC and game layers are repointed
    // directly. Those two may still be null; SetROMLayers runs this again when they arrive.
    if (mpController)
        mpController->OverrideKernelMapping(this, GetKernelBase(), 0, false);
    if (!mpMemory)
        return;
    uint8* const flash = mFlashImage.get();
    if (mpBasicROM)
        mpMemory->SetLayerMemory(mpBasicROM,
                                 flash + (mbLocked ? kBasicOffset + (uint32)mBasicBank * 0x2000 : mSDXBankOffset));
    if (mpGameROM)
        mpMemory->SetLayerMemory(mpGameROM, flash + (mbLocked ? kGameOffset + (uint32)mGameBank * 0x2000 : mSDXBankOffset));
}

void QVUltimate1MBEmulator::UpdatePBIDevice() {
    // A SetUPBI write before the lock just records the choice, and ApplyLock then attaches the
    // device.
    const uint8 wanted = mbPBIDeviceEnabled && mbLocked ? mConfiguredPBIId : 0;
    if (wanted == mAttachedPBIId)
        return;
    // The device leaves under its old id and joins under the new one. GetPBIDeviceInfo reports
    // mAttachedPBIId, so the field must change between the two calls.
    if (mpPBI && mAttachedPBIId && mAttachedPBIId != 0xFF)
        mpPBI->RemoveDevice(this);
    mAttachedPBIId = wanted;
    if (mpPBI && wanted)
        mpPBI->AddDevice(this);
}

void QVUltimate1MBEmulator::UpdateExternalCart() {
    const bool right = mbExternalCartEnabled;
    // Button mode holds back the left window and leaves only $8000-$9FFF of the external cartridge
    // visible. The values last sent are kept, so the port is called only on a change.
    const bool left = right && !mbPBIButtonMode;
    if (left == mbPassLeftSent && right == mbPassRightSent)
        return;
    mbPassLeftSent = left;
    mbPassRightSent = right;
    if (mpCartPort && mbInCartPort)
        mpCartPort->EnablePassThrough(mCartSlot, left, right, true);
}

void QVUltimate1MBEmulator::UpdateCartLayers() {
    if (!mpMemory || !mpCartWindowLayer)
        return;
    const bool active = IsCartWindowActive();
    mpMemory->SetLayerModes(mpCartWindowLayer, active ? kQVMemoryAccessMode_ARW : kQVMemoryAccessMode_0);
    // The control layer catches writes while flash writes are allowed, but reads only while the
    // chip is out of read array mode and no longer returns plain data. In normal use, reads
    // therefore go straight to the mapped image.
    const uint8 control = (active && mbFlashWritesEnabled ? kQVMemoryAccessMode_W : 0) |
                          (active && !mFlash.IsInReadArray() ? kQVMemoryAccessMode_AR : 0);
    mpMemory->SetLayerModes(mpFlashControlLayer, (QVMemoryAccessMode)control);
}

void QVUltimate1MBEmulator::UpdateFlashOverlays() {
    if (!mpMemory || !mpLowerKernelFlashLayer)
        return;
    const uint8 mode = (mbFlashWritesEnabled ? kQVMemoryAccessMode_W : 0) |
                       (!mFlash.IsInReadArray() ? kQVMemoryAccessMode_AR : 0);
    // With no MMU the map stays zeroed and the overlays are off. An overlay left on where ROM is
    // not mapped would hide the RAM there.
    QVMemoryMapState map {};
    if (mpMMU)
        mpMMU->GetMemoryMapState(map);
    const auto modeIf = [mode](bool mapped) { return (QVMemoryAccessMode)(mapped ? mode : 0); };
    mpMemory->SetLayerModes(mpLowerKernelFlashLayer, modeIf(map.mbKernelEnabled));
    mpMemory->SetLayerModes(mpUpperKernelFlashLayer, modeIf(map.mbKernelEnabled));
    mpMemory->SetLayerModes(mpBasicGameFlashLayer, modeIf(map.mbBASICEnabled || map.mbGameEnabled));
    mpMemory->SetLayerModes(mpSelfTestFlashLayer, modeIf(map.mbSelfTestEnabled));
}

bool QVUltimate1MBEmulator::PassesOSCheck() const {
    // Looks at the bank used when locked, not at the setup kernel. Offset 0x2400 is $E400, where
    // five handler tables with six vectors each begin.
    const uint8* kernel = mFlashImage.get() + u1mb_impl::kKernelOffset + (uint32)mKernelBank * 0x4000;
    for (uint32 table = 0; table < 5; ++table) {
        const uint8* vectors = kernel + 0x2400 + table * 16;
        for (uint32 i = 0; i < 6; ++i) {
            // These vectors hold the handler address minus one, so $BFFF, stored as FF BF, is the
            // lowest one that points into ROM at $C000.
            if ((uint32)(vectors[i * 2] | (vectors[i * 2 + 1] << 8)) < 0xBFFF)
                return false;
        }
    }
    for (uint32 i = 0; i < 16; ++i) {
        // Each of the 16 three-byte entries from $E450 must be a JSR (0x20) or JMP (0x4C) to $C000
        // or above.
        const uint8* entry = kernel + 0x2450 + i * 3;
        if ((entry[0] != 0x20 && entry[0] != 0x4C) || entry[2] < 0xC0)
            return false;
    }
    return true;
}

// Kernel-ROM hooks run only over a kernel whose entry points are where a standard kernel keeps
// them.
void QVUltimate1MBEmulator::UpdateHooks() {
    if (!mbLocked || !mpHooks)
        return;
    mpHooks->mbKernelHooksEnabled = PassesOSCheck();
}

// ---- parallel bus ------------------------------------------------------------------------------

void QVUltimate1MBEmulator::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = mAttachedPBIId;
    info.mbHasIrq = false;
}

void QVUltimate1MBEmulator::SelectPBIDevice(bool selected) {
    if (selected == mbPBISelected)
        return;
    mbPBISelected = selected;
    // Going back to bank 0 here means the next selection starts from a known firmware bank.
    if (!selected)
        SetPBIBank(0);
    if (mpMemory && mpPBIFirmwareLayer)
        mpMemory->EnableLayer(mpPBIFirmwareLayer, kQVMemoryAccessMode_AR, selected);
    EnablePBIControlLayer(IsIOMemoryVisible());
    EnablePBIRAMLayer();
    NotifyVBXEPage();
}

void QVUltimate1MBEmulator::EnablePBIRAMLayer() {
    if (mpMemory && mpPBIRAMLayer)
        mpMemory->EnableLayer(mpPBIRAMLayer, mbIORAMEnabled || mbPBISelected);
}

void QVUltimate1MBEmulator::EnablePBIControlLayer(bool enabled) {
    if (mpMemory && mpPBIControlLayer)
        mpMemory->EnableLayer(mpPBIControlLayer, enabled);
}

sint32 QVUltimate1MBEmulator::ReadPBIControl(uint32 address) {
    const uint32 a = address & 0xFFFF;
    if (a >= 0xD1C0 || !IsIOMemoryVisible())
        return -1;
    return mpRAM[a];
}

bool QVUltimate1MBEmulator::WritePBIControl(uint32 address, uint8 value) {
    const uint32 a = address & 0xFFFF;
    // Bank selection works even while the RAM is hidden; when it is visible, the byte is stored
    // there as well. Returning false lets the layers below see the write too.
    if (a == 0xD1BF)
        SetPBIBank(value & 3);
    if (a < 0xD1C0 && IsIOMemoryVisible())
        mpRAM[a] = value;
    return false;
}

sint32 QVUltimate1MBEmulator::ReadCCTL(uint32 address) {
    const uint32 a = address & 0xFFFF;
    if (a >= 0xD5C0 || !IsIOMemoryVisible())
        return -1;
    return mpRAM[a];
}

bool QVUltimate1MBEmulator::WriteCCTL(uint32 address, uint8 value) {
    const uint32 a = address & 0xFFFF;
    if (a < 0xD5C0) {
        // While I/O memory is visible, $D500-$D5BF is RAM and a write stops here. Otherwise it
        // goes down to the cartridge.
        if (!IsIOMemoryVisible())
            return false;
        mpRAM[a] = value;
        return true;
    }
    // The cartridge below sees the bank register write too.
    if (a == 0xD5E0)
        SetSDXCTL(value);
    return false;
}

// ---- cartridge port, system control -----------------------------------------------------------

void QVUltimate1MBEmulator::SetROMLayers(QVMemoryLayer* lowerKernel, QVMemoryLayer* upperKernel, QVMemoryLayer* basic,
                                         QVMemoryLayer* selfTest, QVMemoryLayer* game, const void*) {
    // The call may come before Init; the bank update is then left to the next reset.
    mpLowerKernelROM = lowerKernel;
    mpUpperKernelROM = upperKernel;
    mpBasicROM = basic;
    mpSelfTestROM = selfTest;
    mpGameROM = game;
    if (mpMemory)
        UpdateKernelBank();
}

// ---- flash -------------------------------------------------------------------------------------

uint32 QVUltimate1MBEmulator::GetOSFlashOffset(uint32 address) const {
    const uint32 a = address & 0xFFFF;
    // Turns a CPU address into a flash offset. With bank 0, $5000 (self-test) becomes 0x71000 and
    // $E400 becomes 0x72400. $A000 becomes 0x60000 for BASIC or 0x68000 for a game, and BASIC wins
    // if both are mapped.
    if (a < 0x5800)
        return a + 0x6C000 + (uint32)mKernelBank * 0x4000;
    if (a < 0xC000) {
        QVMemoryMapState map {};
        if (mpMMU)
            mpMMU->GetMemoryMapState(map);
        return map.mbBASICEnabled ? a + 0x56000 + (uint32)mBasicBank * 0x2000 : a + 0x5E000 + (uint32)mGameBank * 0x2000;
    }
    return a + 0x64000 + (uint32)mKernelBank * 0x4000;
}

// An access can move the chip in or out of read array mode, and the same chip lies behind the
// cartridge window and the ROM areas, so both sets of layers are recomputed. The activity flag is
// cleared as it is passed on, so one write is reported once.
void QVUltimate1MBEmulator::AfterFlashAccess(bool handled, bool write) {
    if (!handled)
        return;
    if (write && mFlash.mbWriteActivity) {
        mFlash.mbWriteActivity = false;
        if (mpUI)
            mpUI->SetFlashWriteActivity();
    }
    UpdateCartLayers();
    UpdateFlashOverlays();
}

sint32 QVUltimate1MBEmulator::DebugReadByteFlash(uint32 address) {
    uint8 value = 0xFF;
    // Skips AfterFlashAccess, so a debugger's look changes neither layers nor indicators. $A123
    // with bank 3 reads flash offset 0x6123.
    mFlash.DebugReadByte((address & 0xFFFF) - 0xA000 + mSDXBankOffset, value);
    return value;
}

sint32 QVUltimate1MBEmulator::ReadByteFlash(uint32 address) {
    uint8 value = 0xFF;
    AfterFlashAccess(mFlash.ReadByte((address & 0xFFFF) - 0xA000 + mSDXBankOffset, value), false);
    return value;
}

bool QVUltimate1MBEmulator::WriteByteFlash(uint32 address, uint8 value) {
    // The write is claimed whether or not the flash handled it, so it does not reach the layers
    // below.
    AfterFlashAccess(mFlash.WriteByte((address & 0xFFFF) - 0xA000 + mSDXBankOffset, value), true);
    return true;
}

sint32 QVUltimate1MBEmulator::ReadByteOSFlash(uint32 address) {
    uint8 value = 0xFF;
    AfterFlashAccess(mFlash.ReadByte(GetOSFlashOffset(address), value), false);
    return value;
}

bool QVUltimate1MBEmulator::WriteByteOSFlash(uint32 address, uint8 value) {
    AfterFlashAccess(mFlash.WriteByte(GetOSFlashOffset(address), value), true);
    return true;
}

// ---- firmware and clock storage ---------------------------------------------------------------

bool QVUltimate1MBEmulator::LoadFirmware(QVFirmwareManager& firmware, uint64 id) {
    // The result tells whether the contents changed, not whether loading worked. Filling with 0xFF
    // first leaves the space behind a short image erased.
    const KQHash128Value before = KQHash128(mFlashImage.get(), kFlashSize);
    memset(mFlashImage.get(), 0xFF, kFlashSize);
    firmware.LoadFirmware(id, mFlashImage.get(), 0, kFlashSize, nullptr, nullptr, nullptr, nullptr, nullptr);
    return !(KQHash128(mFlashImage.get(), kFlashSize) == before);
}

bool QVUltimate1MBEmulator::LoadFirmware(const void* data, uint32 length) {
    const KQHash128Value before = KQHash128(mFlashImage.get(), kFlashSize);
    // Longer data is cut to the flash size, and null data gives a fully erased image.
    const uint32 n = data ? std::min(length, kFlashSize) : 0;
    if (n)
        memcpy(mFlashImage.get(), data, n);
    memset(mFlashImage.get() + n, 0xFF, kFlashSize - n);
    return !(KQHash128(mFlashImage.get(), kFlashSize) == before);
}

// Through a temporary file, so that a failing write leaves the user's image as it was.
void QVUltimate1MBEmulator::SaveFirmware(const wchar_t* path) {
    KQSafeReplaceFile(path, [this](KQFileStream& file) { file.Write(mFlashImage.get(), (sint32)kFlashSize); });
    mFlash.mbDirty = false;
}

void QVUltimate1MBEmulator::LoadNVRAM(IQVDeviceStorageManager& storage) {
    uint8 image[QVRTCDS1305Emulator::kImageSize] = {};
    if (storage.LoadNVRAM(kClockStorageName, image, sizeof image))
        mClock.Load(image);
}

void QVUltimate1MBEmulator::SaveNVRAM(IQVDeviceStorageManager& storage) {
    uint8 image[QVRTCDS1305Emulator::kImageSize] = {};
    mClock.Save(image);
    storage.SaveNVRAM(kClockStorageName, image, sizeof image);
}

// ---- save state --------------------------------------------------------------------------------

kqrefptr<IQVObjectState> QVUltimate1MBEmulator::SaveState(QVSnapshotContext&) const {
    using u1mb_impl::PBIIdIndex;
    kqrefptr<QVSaveStateUltimate1MB> s(new QVSaveStateUltimate1MB);
    // The registers are rebuilt from the live fields. Bit 4 differs from what software writes:
    // here it records that the SDX window is off, while the module flag is saved separately.
    s->mUCTL = (uint8)((mMemoryModeSelector & 3) | ((mKernelBank & 3) << 2) | (mbSDXEnabled ? 0 : 0x10) |
                       (mbIORAMEnabled ? 0x40 : 0) | (mbLocked ? 0x80 : 0));
    // Inverse of the page choice in SetUAUX: $D6 is stored as 0x00, $D7 as 0x10, and a decoder
    // that is off as 0x20.
    const uint8 vbxe = mVBXEPage == 0xD6 ? 0 : mVBXEPage == 0xD7 ? 1 : 2;
    s->mUAUX = (uint8)((mbStereoLevel ? 1 : 0) | (mbCovoxLevel ? 2 : 0) | (vbxe << 4) |
                       (mbSoundBoardEnabled ? 0x40 : 0) | (mbFlashWritesEnabled ? 0 : 0x80));
    s->mUPBI = (uint8)((mbPBIDeviceEnabled ? PBIIdIndex(mConfiguredPBIId) | 0x04 : 0) | (mbPBIButtonMode ? 0x08 : 0) |
                       ((mBasicBank & 3) << 4) | ((mGameBank & 3) << 6));
    s->mColdFlag = mColdFlag;
    s->mSDXCTL = (uint8)((mSDXBankOffset / 0x2000) & 0x3F);
    // Bit 6 matters only together with bit 7, so the external cartridge setting is saved only
    // while SDX is off.
    if (!mbSDXEnabled)
        s->mSDXCTL |= (uint8)(0x80 | (mbExternalCartEnabled ? 0 : 0x40));
    s->mbHasSDXModule = true;
    s->mbSDXModuleEnabled = mbSDXModuleEnabled;
    return kqrefptr<IQVObjectState>(s.get());
}

void QVUltimate1MBEmulator::SaveState(IQVObjectState** out, QVSnapshotContext& context) const {
    kqrefptr<IQVObjectState> s = SaveState(context);
    *out = s.release();
}

void QVUltimate1MBEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    const QVSaveStateUltimate1MB empty;
    const QVSaveStateUltimate1MB* s = state ? QVCastObjectState<QVSaveStateUltimate1MB>(state) : &empty;

    mMemoryModeSelector = s->mUCTL & 3;
    UpdateMemoryMode();
    SetKernelBank((s->mUCTL >> 2) & 3);
    // The module comes before the window, because disabling it also clears mbSDXEnabled.
    if (s->mbHasSDXModule)
        SetSDXModuleEnabled(s->mbSDXModuleEnabled);
    SetSDXEnabled(!(s->mUCTL & 0x10));
    SetIORAMEnabled((s->mUCTL & 0x40) != 0);
    // Set ahead of SetUPBI and SetSDXCTL, whose effects depend on it. SetKernelBank has already
    // run under the old lock state, which is why the kernel, bus and hook updates are called again
    // at the end.
    mbLocked = (s->mUCTL & 0x80) != 0;

    mbStereoLevel = (s->mUAUX & 1) != 0;
    mbCovoxLevel = (s->mUAUX & 2) != 0;
    mStereoOutput.SetValue(mbStereoLevel);
    mCovoxOutput.SetValue(mbCovoxLevel);
    SetUAUX(s->mUAUX);
    SetUPBI(s->mUPBI);
    mColdFlag = s->mColdFlag & 0x80;
    SetSDXCTL(s->mSDXCTL);

    EnablePBIControlLayer(IsIOMemoryVisible());
    UpdateKernelBank();
    UpdatePBIDevice();
    UpdateHooks();
    if (mpController)
        mpController->OnU1MBConfigPreLocked(!mbLocked);
}

// ---- status ------------------------------------------------------------------------------------

void QVUltimate1MBEmulator::DumpStatus(QVConsoleOutput& out) const {
    using namespace u1mb_impl;
    out("Ultimate1MB status:");
    out("Control registers   %s", Pick(mbLocked, "locked", "unlocked"));
    out("Kernel bank         %u ($%05x)", (unsigned)mKernelBank, (unsigned)(kKernelOffset + mKernelBank * 0x4000u));
    out("BASIC bank          %u ($%05x)", (unsigned)mBasicBank, (unsigned)(kBasicOffset + mBasicBank * 0x2000u));
    out("Game bank           %u ($%05x)", (unsigned)mGameBank, (unsigned)(kGameOffset + mGameBank * 0x2000u));
    out("Cartridge bank      $%05x (%s)", (unsigned)mSDXBankOffset, Pick(mbSDXEnabled, "enabled", "disabled"));
    out("I/O memory          %s", Pick(mbIORAMEnabled, "enabled", "disabled"));
    out("Flash writes        %s", Pick(mbFlashWritesEnabled, "enabled", "protected"));
    out("PBI device ID       $%02x (%s)", (unsigned)mConfiguredPBIId,
        mbPBISelected ? "selected" : Pick(mbPBIDeviceEnabled, "enabled", "disabled"));
    out("PBI button status   %s", Pick(mbCartSense, "external cart active", "external cart inactive"));
    out("External cart ROM   %s",
        !mbExternalCartEnabled ? "disabled" : Pick(mbPBIButtonMode, "$8000-9FFF only (PBI button mode)", "enabled"));
    // Shows 0 while I/O RAM or the selected bus device covers the decoder's page, whatever
    // mVBXEPage holds.
    out("VBXE decoder        $%02x00", (unsigned)(mbIORAMEnabled || mbPBISelected ? 0 : mVBXEPage));
    out("SoundBoard decoder  %s", Pick(mbSoundBoardEnabled, "$D2C0", "disabled"));
}

void QVUltimate1MBEmulator::DumpRTCStatus(QVConsoleOutput& out) const { mClock.DumpStatus(out); }

IQVUltimate1MB* QVCreateUltimate1MB() { return new QVUltimate1MBEmulator; }
