/*
 * Emulates an accelerator board that can hand the machine over from its 6502 to a 65C816 and
 * overlay base memory with fast SRAM, while adding SDRAM, flash and registers in the upper banks.
 * Init builds a fixed stack of memory layers over buffers the device owns. After that, register
 * writes, resets, port B changes and parallel bus selection update a few register bytes, and the
 * Update functions turn those bytes into layer modes, base pointers and overrides on the system
 * controller. A register must therefore be stored before its Update function runs. The CPU mode
 * feeds nearly every window, so SwitchCPU recomputes them together.
 */
#include <devices/cartridge/rapidus.h>

#include <base/stream.h>
#include <base/string.h>
#include <core/configvar.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/logchannel.h>
#include <machine/firmwaremanager.h>
#include <machine/memorymanager.h>
#include <machine/pia.h>
#include <machine/simulator.h>

#include <cstring>

QVLogChannel g_QVLCRapidusEEPROM(false, 0, "RAPIDUSEEPROM", "Rapidus EEPROM accesses");
// The comma expression registers the channel during static initialisation and yields true, so the
// constant exists only to make that call happen.
static const bool sRapidusChannelsRegistered = (QVLogRegisterChannel(&g_QVLCRapidusEEPROM), true);

// Read only in UpdateCPUMode, so a change takes effect at the next reset or CPU switch rather than
// at once.
QVConfigVarBool g_QVCVRapidus40MHz("devices.rapidus.40mhz", false);

namespace rapidus_impl {

constexpr uint32 kInterfaceId = QVDeviceInterfaceId("rapi");

// Where layers overlap, the larger number has to win: write-through (59) must see a write before
// the SRAM window (58) takes it, the mirror (57) sits inside the high register bank (56), and the
// banked window (3) covers part of the plain SDRAM (2). Keep these relations when changing a
// value.
constexpr int kSRAMWindowPriority = 58;
constexpr int kWriteThroughPriority = 59;
constexpr int kBigMemoryPriority = 2;
constexpr int kBankedWindowPriority = 3;
constexpr int kPBIFirmwarePriority = 60;
constexpr int kProtectPriority = 61;
constexpr int kLowRegisterPriority = 48;
constexpr int kHighRegisterPriority = 56;
constexpr int kMirrorPriority = 57;

// Port B is the upper byte of the PIA output state, which is why UpdateSRAMWindows shifts it right
// by 8. Each port B bit tested there has to be in this mask, or a change of it would not bring a
// callback.
constexpr uint32 kPIAMask = 0x9300;  // port B bits 0, 1, 4 and 7

// Positions and sizes are in 256-byte pages, so mFirstPage 0x58 means address $5800.
struct SRAMWindow {
    uint32 mFirstPage;
    uint32 mPageCount;
    const char* mpName;
    const char* mpWriteThroughName;
};

// The order is fixed, since UpdateSRAMWindows addresses the entries by index. Entries 2 and 5 lie
// inside 1 and 4: a layer can be narrowed to one contiguous range only, so a hole in the middle of
// a 16 KB area takes two layers, one below the hole and one above it.
constexpr SRAMWindow kSRAMWindows[QVRapidusDevice::kSRAMWindowCount] = {
    {0x00, 0x40, "Rapidus $0000-3FFF SRAM window", "Rapidus $0000-3FFF write-through window"},
    {0x40, 0x40, "Rapidus $4000-7FFF SRAM window (1)", "Rapidus $4000-7FFF write-through window (1)"},
    {0x58, 0x28, "Rapidus $4000-7FFF SRAM window (2)", "Rapidus $4000-7FFF write-through window (2)"},
    {0x80, 0x40, "Rapidus $8000-BFFF SRAM window", "Rapidus $8000-BFFF write-through window"},
    {0xC0, 0x40, "Rapidus $C000-FFFF SRAM window (1)", "Rapidus $C000-FFFF write-through window (1)"},
    {0xD8, 0x28, "Rapidus $C000-FFFF SRAM window (2)", "Rapidus $C000-FFFF write-through window (2)"},
};

constexpr char kSignature[8] = {'6', 'S', '9', '0', '3', '8', 'E', ' '};

// The read flag yields plain R, not the AR that the low flash and PBI firmware layers use.
QVMemoryAccessMode Modes(bool read, bool write) {
    return (QVMemoryAccessMode)((read ? kQVMemoryAccessMode_R : 0) | (write ? kQVMemoryAccessMode_W : 0));
}

const char* Pick(bool b, const char* yes, const char* no) { return b ? yes : no; }

}  // namespace rapidus_impl

// The buffers keep their addresses for the life of the object, because memory layers, the flash
// chip and the kernel override all hold raw pointers into them. Firmware reloads therefore
// overwrite the contents in place.
QVRapidusDevice::QVRapidusDevice()
    : mFlashImage(new uint8[kFlashSize]), mSRAM(new uint8[kSRAMSize]), mSDRAM(new uint8[kSDRAMSize]),
      mCoreFirmware(new uint8[kCoreFirmwareSize]) {
    memset(mFlashImage.get(), 0, kFlashSize);
    memset(mSRAM.get(), 0, kSRAMSize);
    memset(mSDRAM.get(), 0, kSDRAMSize);
    memset(mCoreFirmware.get(), 0, kCoreFirmwareSize);
}

// Shutdown may have run already; its bus, memory, PIA and controller steps are guarded by pointers
// and flags that it resets itself.
QVRapidusDevice::~QVRapidusDevice() { Shutdown(); }

void* QVRapidusDevice::AsInterface(uint32 id) {
    if (id == rapidus_impl::kInterfaceId)
        return this;
    return QVDeviceT::AsInterface(id);
}

void QVRapidusDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("rapidus"); }

void QVRapidusDevice::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVRapidusDevice::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

// There is a single range, so any index but 0 ends the enumeration. The end is one past the last
// register, $D1A0.
bool QVRapidusDevice::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD190;
    end = 0xD1A1;
    return true;
}

// ---- life ------------------------------------------------------------------------------------

void QVRapidusDevice::Init() {
    using namespace rapidus_impl;
    // Without a PIA the device still works: UpdateSRAMWindows then takes port B as 0xFF.
    mpPIA = static_cast<IQVDevicePIA*>(GetService(IQVDevicePIA::kServiceID));
    if (mpPIA)
        mPIAOutput = mpPIA->AllocOutput(&QVRapidusDevice::OnPIAOutput, this, kPIAMask);

    ReloadFirmware();
    mFlash.Init(mFlashImage.get(), QVFlashType::SST39SF040, mpScheduler);

    // The EEPROM is zeroed before loading, so bytes that the stored image does not supply read as
    // 0 instead of keeping earlier contents.
    if (auto* storage = static_cast<IQVDeviceStorageManager*>(GetService(IQVDeviceStorageManager::kTypeID))) {
        mStorage.Init(
            *storage,
            [this](IQVDeviceStorageManager& m) {
                memset(mEEPROM, 0, sizeof mEEPROM);
                m.LoadNVRAM(kEEPROMName, mEEPROM, sizeof mEEPROM);
            },
            [this](IQVDeviceStorageManager& m) { m.SaveNVRAM(kEEPROMName, mEEPROM, sizeof mEEPROM); });
    }

    // Only the layers enabled in this block are on regardless of the registers: plain SRAM and
    // SDRAM, high flash, high registers and the mirror. The others wait for an Update function to
    // set their modes.
    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        const auto tagged = [&](QVMemoryLayer* layer, const char* name, bool fast) {
            mm.SetLayerName(layer, name);
            mm.SetLayerTag(layer, this);
            mm.SetLayerFastBus(layer, fast);
            return layer;
        };
        QVMemoryHandlerTable wt;
        // The pass flags let an access continue to the layer below when a handler declines it, by
        // returning -1 for a read or false for a write. OnWriteThrough relies on this for every
        // write.
        wt.mbPassReads = wt.mbPassAnticReads = wt.mbPassWrites = true;
        wt.mpThis = this;
        wt.BindWriteHandler<&QVRapidusDevice::OnWriteThrough>();
        for (uint32 i = 0; i < kSRAMWindowCount; ++i) {
            const SRAMWindow& w = kSRAMWindows[i];
            // The base is offset by the window's own first page, so address N is byte N of SRAM in
            // each window. OnWriteThrough uses the same mapping, which is what makes the copies it
            // stores show up when a window is opened for reading.
            mpSRAMWindows[i] = tagged(mm.CreateLayer(kSRAMWindowPriority, mSRAM.get() + w.mFirstPage * 256,
                                                     w.mFirstPage, w.mPageCount, false),
                                      w.mpName, true);
            mpWriteThrough[i] =
                tagged(mm.CreateLayer(kWriteThroughPriority, wt, w.mFirstPage, w.mPageCount), w.mpWriteThroughName, true);
        }
        // Covers $010000-$07FFFF. The first 64 KB of SRAM are left out, as they are reached
        // through the windows in bank 0.
        mpSRAMLayer = tagged(mm.CreateLayer(kBigMemoryPriority, mSRAM.get() + 0x10000, 0x100, 0x700, false),
                             "Rapidus SRAM", true);
        mm.EnableLayer(mpSRAMLayer, true);
        // 0xE800 pages from page 0x800 end at page 0xF000, exactly where the high flash window
        // begins.
        mpSDRAMLayer = tagged(mm.CreateLayer(kBigMemoryPriority, mSDRAM.get() + 0x80000, 0x800, 0xE800, false),
                              "Rapidus SDRAM", true);
        mm.EnableLayer(mpSDRAMLayer, true);
        // A 4 MB window at $800000-$BFFFFF, lying over the plain SDRAM layer. The highest bank
        // starts at 0xF00000 + 3 * 0x400000 and ends at 0x1F00000, so the SDRAM buffer must be at
        // least that large.
        mpBankedSDRAMLayer = tagged(mm.CreateLayer(kBankedWindowPriority, mSDRAM.get() + 0xF00000, 0x8000, 0x4000, false),
                                    "Rapidus banked SDRAM window", true);

        // The 16 KB at $4000-$7FFF show a bank from the upper half of the flash image. A second
        // layer over the same pages carries the chip's command handling; UpdateLowFlashWindow
        // decides which accesses it gets.
        mpLowFlashLayer = tagged(mm.CreateLayer(kBigMemoryPriority, mFlashImage.get() + 0x40000, 0x40, 0x40, true),
                                 "Rapidus low flash window", false);
        QVMemoryHandlerTable lf;
        lf.mbPassReads = lf.mbPassAnticReads = lf.mbPassWrites = true;
        lf.mpThis = this;
        lf.BindDebugReadHandler<&QVRapidusDevice::OnLowFlashDebugRead>();
        lf.BindReadHandler<&QVRapidusDevice::OnLowFlashRead>();
        lf.BindWriteHandler<&QVRapidusDevice::OnLowFlashWrite>();
        mpLowFlashControl = tagged(mm.CreateLayer(kBigMemoryPriority, lf, 0x40, 0x40), "Rapidus low flash control", true);

        mpHighFlashLayer = tagged(mm.CreateLayer(kBigMemoryPriority, mFlashImage.get(), 0xF000, 0x800, true),
                                  "Rapidus high flash window", true);
        mm.EnableLayer(mpHighFlashLayer, kQVMemoryAccessMode_R, true);
        QVMemoryHandlerTable hf;
        hf.mbPassReads = hf.mbPassAnticReads = hf.mbPassWrites = true;
        hf.mpThis = this;
        hf.BindWriteHandler<&QVRapidusDevice::OnHighFlashWrite>();
        mpHighFlashControl =
            tagged(mm.CreateLayer(kBigMemoryPriority, hf, 0xF000, 0x800), "Rapidus high flash control", true);
        mm.EnableLayer(mpHighFlashControl, kQVMemoryAccessMode_W, true);

        mpPBIFirmwareLayer = tagged(mm.CreateLayer(kPBIFirmwarePriority, mFlashImage.get() + 0x1D800, 0xD8, 0x08, true),
                                    "Rapidus PBI firmware", true);

        QVMemoryHandlerTable hp;
        hp.mbPassReads = hp.mbPassAnticReads = hp.mbPassWrites = true;
        hp.mpThis = this;
        hp.BindDebugReadHandler<&QVRapidusDevice::OnProtectDebugRead>();
        hp.BindReadHandler<&QVRapidusDevice::OnProtectRead>();
        hp.BindWriteHandler<&QVRapidusDevice::OnProtectWrite>();
        mpProtectLayer = tagged(mm.CreateLayer(kProtectPriority, hp, 0xD0, 0x08), "Rapidus hardware protect", true);

        QVMemoryHandlerTable lr;
        lr.mbPassReads = lr.mbPassAnticReads = lr.mbPassWrites = true;
        lr.mpThis = this;
        lr.BindDebugReadHandler<&QVRapidusDevice::OnLowDebugRead>();
        lr.BindReadHandler<&QVRapidusDevice::OnLowRead>();
        lr.BindWriteHandler<&QVRapidusDevice::OnLowWrite>();
        mpLowRegisters = tagged(mm.CreateLayer(kLowRegisterPriority, lr, 0xD1, 0x01), "Rapidus low registers", true);

        // No pass flags here: this layer owns the whole bank $FF0000-$FFFFFF, so unassigned
        // offsets read 0xFF and writes to them are swallowed.
        QVMemoryHandlerTable hr;
        hr.mpThis = this;
        hr.BindDebugReadHandler<&QVRapidusDevice::OnHighDebugRead>();
        hr.BindReadHandler<&QVRapidusDevice::OnHighRead>();
        hr.BindWriteHandler<&QVRapidusDevice::OnHighWrite>();
        mpHighRegisters =
            tagged(mm.CreateLayer(kHighRegisterPriority, hr, 0xFF00, 0x100), "Rapidus high registers", true);
        mm.EnableLayer(mpHighRegisters, kQVMemoryAccessMode_RW, true);

        QVMemoryHandlerTable mr;
        mr.mpThis = this;
        mr.BindDebugReadHandler<&QVRapidusDevice::OnMirrorDebugRead>();
        mr.BindReadHandler<&QVRapidusDevice::OnMirrorRead>();
        mr.BindWriteHandler<&QVRapidusDevice::OnMirrorWrite>();
        // Created without the helper above, so unlike the other layers it gets neither the tag nor
        // a fast bus setting.
        mpMirrorLayer = mm.CreateLayer(kMirrorPriority, mr, 0xFFD0, 0x08);
        mm.SetLayerName(mpMirrorLayer, "Rapidus hardware mirror");
        mm.EnableLayer(mpMirrorLayer, kQVMemoryAccessMode_RW, true);
    }

    // mbOnPBI pairs this registration with exactly one removal in Shutdown.
    if (mpPBI && !mbOnPBI) {
        mpPBI->AddDevice(this);
        mbOnPBI = true;
    }
    UpdateKernel();
}

// Leaves the parallel bus before the layers go, then clears mpMemory, after which the Update
// functions that touch layers return early. That also covers a port B callback arriving before the
// PIA output is freed. The kernel override has to be withdrawn because it may point into
// mFlashImage.
void QVRapidusDevice::Shutdown() {
    mFlash.Shutdown();
    mStorage.Shutdown();
    if (mpPBI && mbOnPBI) {
        mpPBI->RemoveDevice(this);
        mbOnPBI = false;
    }
    if (mpMemory) {
        for (QVMemoryLayer*& layer : mpSRAMWindows)
            mpMemory->DeleteLayerPtr(&layer);
        for (QVMemoryLayer*& layer : mpWriteThrough)
            mpMemory->DeleteLayerPtr(&layer);
        for (QVMemoryLayer** layer :
             {&mpSRAMLayer, &mpSDRAMLayer, &mpBankedSDRAMLayer, &mpLowFlashLayer, &mpLowFlashControl,
              &mpHighFlashLayer, &mpHighFlashControl, &mpPBIFirmwareLayer, &mpProtectLayer, &mpLowRegisters,
              &mpHighRegisters, &mpMirrorLayer})
            mpMemory->DeleteLayerPtr(layer);
        // Wrapping of bank zero is a setting of the shared memory manager, not of a layer, so
        // deleting the layers would not undo it.
        mpMemory->SetWrapBankZeroEnabled(false);
        mpMemory = nullptr;
    }
    if (mpPIA && mPIAOutput >= 0)
        mpPIA->FreeOutput(mPIAOutput);
    mPIAOutput = -1;
    mpPIA = nullptr;
    if (mpController) {
        mpController->OverrideKernelMapping(this, nullptr, 0, true);
        mpController = nullptr;
    }
    mpPBI = nullptr;
    mpFirmware = nullptr;
    mpIndicators = nullptr;
    mpScheduler = nullptr;
}

// Bit 6 of the FPGA configuration selects the 6502, so a cold start begins in that mode. This
// configuration, the 6502 control and bit 7 of the memory control are given their defaults only
// here and survive a warm reset.
void QVRapidusDevice::ColdReset() {
    mFPGAConfig = 0x40;
    mMCR = 0xFF;
    m6502Control = 0;
    WarmReset();
}

void QVRapidusDevice::WarmReset() {
    mLowFlashBank = 0;
    // Sets all bits but bit 7, which keeps the kernel choice: 0x12 becomes 0x7F, and 0x92 becomes
    // 0xFF. The low four bits being set closes the SRAM windows.
    mMCR |= 0x7F;
    mCMCR = 0;
    mSDRAMControl = 0xFF;
    mAddOnControl = 0;
    mHPCR = 0;
    mI2CData = 0;
    mEEPROMAddress = 0;
    // The registers above must all hold their reset values before these calls, which derive every
    // window and override from them.
    UpdatePBIFirmwareWindow();
    UpdateLowFlashWindow();
    UpdateSRAMWindows(15);
    UpdateBankedSDRAMWindow();
    if (mpMemory)
        mpMemory->SetWrapBankZeroEnabled((mCMCR & 0x20) != 0);
    UpdateKernel();
    UpdateHardwareProtect();
    UpdateCPUMode();
}

// ---- firmware -------------------------------------------------------------------------------

bool QVRapidusDevice::ReloadFirmware() {
    // Fills both images and reports whether any byte changed. An image that cannot be loaded
    // becomes all 0xFF, and counts as a change only if it held something else before. The firmware
    // is usable only when both loads succeed.
    bool changed = false;
    bool usable = true;
    const auto load = [&](const char* type, uint8* dst, uint32 size) {
        bool got = false;
        if (mpFirmware) {
            if (const uint64 id = mpFirmware->GetCompatibleFirmware(QVGetFirmwareTypeFromName(type))) {
                const uint8 fill = 0xFF;
                bool any = false;
                bool localChanged = false;
                got = mpFirmware->LoadFirmware(id, dst, 0, size, &localChanged, nullptr, nullptr, &fill, &any) && any;
                changed |= localChanged;
            }
        }
        if (!got) {
            for (uint32 i = 0; i < size; ++i) {
                changed |= dst[i] != 0xFF;
                dst[i] = 0xFF;
            }
        }
        usable &= got;
    };
    load("rapidus_flash", mFlashImage.get(), kFlashSize);
    load("rapidus_corepbi", mCoreFirmware.get(), kCoreFirmwareSize);
    mbFirmwareUsable = usable;
    // The image now matches its source again, so earlier programming of the chip no longer needs
    // saving.
    mFlash.mbDirty = false;
    return changed;
}

bool QVRapidusDevice::GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const {
    if (index == 3)
        desc = L"Rapidus Flash";
    else if (index == 4)
        desc = L"Rapidus Core PBI Firmware";
    else
        return false;
    return true;
}

// Only the flash can become dirty: the core firmware buffer is filled by ReloadFirmware and
// exposed through a read-only layer.
bool QVRapidusDevice::IsWritableFirmwareDirty(uint32 index) const { return index == 3 && mFlash.mbDirty; }

void QVRapidusDevice::SaveWritableFirmware(uint32 index, IKQStream& stream) {
    if (index == 3) {
        stream.Write(mFlashImage.get(), (sint32)kFlashSize);
        mFlash.mbDirty = false;
    } else if (index == 4) {
        stream.Write(mCoreFirmware.get(), (sint32)kCoreFirmwareSize);
    }
}

// ---- parallel bus, system control -------------------------------------------------------------

void QVRapidusDevice::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = 0x01;
    info.mbHasIrq = false;
}

// While bit 1 of the 6502 control is set, a request to select is turned into a deselect, so the
// board stays off the parallel bus. The low flash window is refreshed too, since it is open only
// while the board is selected.
void QVRapidusDevice::SelectPBIDevice(bool enable) {
    if (m6502Control & 0x02)
        enable = false;
    if (enable == mbSelected)
        return;
    mbSelected = enable;
    UpdateSelectionLayers();
    UpdateLowFlashWindow();
}

void QVRapidusDevice::UpdateSelectionLayers() {
    // The bus may select or deselect the device when no layers exist; mbSelected is still kept by
    // the caller.
    if (!mpMemory || !mpLowRegisters)
        return;
    mpMemory->EnableLayer(mpLowRegisters, mbSelected);
    mpMemory->EnableLayer(mpPBIFirmwareLayer, kQVMemoryAccessMode_AR, mbSelected);
}

// The layers passed in are not used; the call only signals that the kernel mapping may have
// changed and has to be decided again.
void QVRapidusDevice::SetROMLayers(QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*,
                                   const void*) {
    if (mpMemory)
        UpdateKernel();
}

void QVRapidusDevice::OnU1MBConfigPreLocked(bool) {
    if (mpMemory)
        UpdateKernel();
}

// The flash kernel at image offset 0xC000 is used only when three conditions hold: the 65C816 is
// active, bit 7 of the memory control is clear, and the U1MB configuration is not pre-locked. In
// every other case passing null withdraws the override.
void QVRapidusDevice::UpdateKernel() {
    if (!mpController)
        return;
    if (!Is6502Mode() && !(mMCR & 0x80) && !mpController->IsU1MBConfigPreLocked())
        mpController->OverrideKernelMapping(this, mFlashImage.get() + 0xC000, 1, true);
    else
        mpController->OverrideKernelMapping(this, nullptr, 0, true);
}

void QVRapidusDevice::UpdateCPUMode() {
    if (!mpController)
        return;
    if (Is6502Mode())
        mpController->OverrideCPUMode(this, false, 1);
    else
        mpController->OverrideCPUMode(this, true, g_QVCVRapidus40MHz ? 23 : 11);
}

// Recomputes what depends on Is6502Mode(), so mFPGAConfig must already hold the new mode. The
// firmware window is repointed first, and a selected board then drops off the bus, so the new CPU
// has to select it again.
void QVRapidusDevice::SwitchCPU() {
    UpdatePBIFirmwareWindow();
    if (mpPBI && mbSelected)
        mpPBI->DeselectSelf(this);
    UpdateSRAMWindows(15);
    UpdateKernel();
    UpdateHardwareProtect();
    UpdateCPUMode();
}

// ---- windows ----------------------------------------------------------------------------------

void QVRapidusDevice::UpdatePBIFirmwareWindow() {
    // The two CPUs see different firmware at $D800-$DFFF: the 6502 gets a 2 KB piece of the flash,
    // the 65C816 the separately loaded core firmware.
    if (mpMemory && mpPBIFirmwareLayer)
        mpMemory->SetLayerMemory(mpPBIFirmwareLayer, Is6502Mode() ? mFlashImage.get() + 0x1D800 : mCoreFirmware.get());
}

void QVRapidusDevice::UpdateLowFlashWindow() {
    if (!mpMemory || !mpLowFlashLayer)
        return;
    // Bit 4 of the bank register opens the window, but only for the 6502 and only while the board
    // is selected.
    const bool active = (mLowFlashBank & 0x10) && Is6502Mode() && mbSelected;
    if (!active) {
        mpMemory->EnableLayer(mpLowFlashLayer, false);
        mpMemory->EnableLayer(mpLowFlashControl, false);
        return;
    }
    // A bank register of 0x13 gives bank 3, offset 0xC000, so the window shows the image from
    // 0x4C000. Bank 15 ends at 0x80000, the end of the 512 KB chip.
    mLowFlashOffset = (uint32)(mLowFlashBank & 0x0F) * 0x4000;
    mpMemory->SetLayerMemory(mpLowFlashLayer, mFlashImage.get() + 0x40000 + mLowFlashOffset);
    mpMemory->SetLayerModes(mpLowFlashLayer, kQVMemoryAccessMode_AR);
    // Writes go to the chip's command logic at all times. Reads go there only while the chip is
    // out of read array mode and answers with something other than its contents; otherwise the
    // plain memory layer serves them without a handler call.
    mpMemory->SetLayerModes(mpLowFlashControl,
                            (QVMemoryAccessMode)(kQVMemoryAccessMode_W |
                                                 (mFlash.IsInReadArray() ? 0 : kQVMemoryAccessMode_AR)));
}

void QVRapidusDevice::UpdateBankedSDRAMWindow() {
    if (!mpMemory || !mpBankedSDRAMLayer)
        return;
    // Bit 2 opens the window and bits 0-1 pick a 4 MB bank. The reset value 0xFF therefore opens
    // it on bank 3, at buffer offset 0x1B00000.
    if (mSDRAMControl & 0x04) {
        mpMemory->SetLayerMemory(mpBankedSDRAMLayer, mSDRAM.get() + 0xF00000 + (uint32)(mSDRAMControl & 3) * 0x400000);
        mpMemory->EnableLayer(mpBankedSDRAMLayer, true);
    } else {
        mpMemory->EnableLayer(mpBankedSDRAMLayer, false);
    }
}

void QVRapidusDevice::UpdateHardwareProtect() {
    if (!mpMemory || !mpProtectLayer)
        return;
    // Bit 0 guards reads and bit 1 guards writes of $D000-$D7FF, and both have effect only with
    // the 65C816.
    const bool on = !Is6502Mode();
    mpMemory->SetLayerModes(mpProtectLayer, rapidus_impl::Modes(on && (mHPCR & 1), on && (mHPCR & 2)));
}

// 14 selects the three upper 16 KB areas; $0000-$3FFF does not depend on port B.
void QVRapidusDevice::OnPIAOutput(void* data, uint32) { static_cast<QVRapidusDevice*>(data)->UpdateSRAMWindows(14); }

// Bit n of mask refreshes the 16 KB area starting at n * $4000. In each area the SRAM layer serves
// reads, and takes writes itself when write-through is off. With write-through on, the handler
// layer above stores a copy in SRAM and lets the write go on to the memory below.
void QVRapidusDevice::UpdateSRAMWindows(uint32 mask) {
    using namespace rapidus_impl;
    if (!mpMemory || !mpSRAMWindows[0])
        return;
    QVMemoryManager& mm = *mpMemory;
    // For the 6502 the value 0x8F stands in for the register: its low four bits close all SRAM
    // windows. Write-through still follows the real register, so below $C000 the SRAM can go on
    // collecting copies of what the 6502 writes.
    const uint8 eff = Is6502Mode() ? 0x8F : mMCR;
    const bool wt = (mMCR & 0x20) != 0;
    const uint8 portB = mpPIA ? (uint8)(mpPIA->GetOutputState() >> 8) : 0xFF;

    if (mask & 1) {
        const bool on = !(eff & 1);
        // Bit 6 of the complementary register exempts this area from write-through. With MCR 0xFE
        // and CMCR 0, reads come from SRAM and writes go to both memories; with CMCR 0x40, writes
        // stay in SRAM.
        mm.SetLayerModes(mpSRAMWindows[0], Modes(on, on && (!wt || (mCMCR & 0x40))));
        mm.SetLayerModes(mpWriteThrough[0], Modes(false, wt && !(mCMCR & 0x40)));
    }
    if (mask & 2) {
        // Port B bit 4 low puts extended RAM at $4000-$7FFF, so SRAM must step aside. Self-test
        // ROM appears at $5000-$57FF when bit 0 is set and bit 7 is clear. With port B at 0x7F,
        // the first window is cut to $4000-$4FFF and the second opens $5800-$7FFF, leaving the ROM
        // visible between them.
        const bool d = (portB & 0x10) && !(eff & 2);
        const bool selfTest = (portB & 0x01) && !(portB & 0x80);
        for (QVMemoryLayer* layer : {mpSRAMWindows[1], mpWriteThrough[1]}) {
            if (selfTest)
                mm.SetLayerMaskRange(layer, 0x40, 0x10);
            else
                mm.ClearLayerMaskRange(layer);
        }
        mm.SetLayerModes(mpSRAMWindows[1], Modes(d, d && !wt));
        mm.SetLayerModes(mpSRAMWindows[2], Modes(d && selfTest, d && selfTest && !wt));
        mm.SetLayerModes(mpWriteThrough[1], Modes(false, wt && (portB & 0x10)));
        mm.SetLayerModes(mpWriteThrough[2], Modes(false, wt && (portB & 0x10) && selfTest));
    }
    if (mask & 4) {
        for (QVMemoryLayer* layer : {mpSRAMWindows[3], mpWriteThrough[3]}) {
            // Port B bit 1 low switches BASIC in at $A000-$BFFF, so the window shrinks to
            // $8000-$9FFF.
            if (!(portB & 0x02))
                mm.SetLayerMaskRange(layer, 0x80, 0x20);
            else
                mm.ClearLayerMaskRange(layer);
        }
        const bool on = !(eff & 4);
        mm.SetLayerModes(mpSRAMWindows[3], Modes(on, on && !wt));
        mm.SetLayerModes(mpWriteThrough[3], Modes(false, wt));
    }
    if (mask & 8) {
        // With the OS ROM enabled, or fast access to this area off, both SRAM and write-through
        // close completely, unlike in the lower areas.
        if ((portB & 0x01) || (eff & 8)) {
            for (uint32 i : {4u, 5u}) {
                mm.SetLayerModes(mpSRAMWindows[i], kQVMemoryAccessMode_0);
                mm.SetLayerModes(mpWriteThrough[i], kQVMemoryAccessMode_0);
            }
        } else {
            // With I/O enabled, the first window is cut to $C000-$CFFF and the second covers
            // $D800-$FFFF, which keeps the hardware registers at $D000-$D7FF reachable. With I/O
            // disabled, the first window alone spans the whole 16 KB.
            const bool io = (eff & 0x40) != 0;
            for (QVMemoryLayer* layer : {mpSRAMWindows[4], mpWriteThrough[4]}) {
                if (io)
                    mm.SetLayerMaskRange(layer, 0xC0, 0x10);
                else
                    mm.ClearLayerMaskRange(layer);
            }
            mm.SetLayerModes(mpSRAMWindows[4], Modes(true, !wt));
            mm.SetLayerModes(mpWriteThrough[4], Modes(false, true));
            mm.SetLayerModes(mpSRAMWindows[5], Modes(io, io && !wt));
            mm.SetLayerModes(mpWriteThrough[5], Modes(false, io));
        }
    }
}

// Returning false is essential: it lets the write carry on to the layer below after SRAM has its
// copy.
bool QVRapidusDevice::OnWriteThrough(uint32 address, uint8 value) {
    mSRAM[address & 0xFFFF] = value;
    return false;
}

// ---- flash ----------------------------------------------------------------------------------

void QVRapidusDevice::AfterFlashAccess(bool stateChanged, bool write) {
    // A state change can take the chip into or out of read array mode, which decides whether low
    // window reads need the handler. The high window reaches the same chip, so its writes need
    // this step too.
    if (stateChanged && mpMemory && mpLowFlashControl)
        UpdateLowFlashWindow();
    // The activity flag is consumed here so that one chip operation lights the indicator once.
    // Programming the chip also makes an image that failed to load count as usable.
    if (write && mFlash.mbWriteActivity) {
        mFlash.mbWriteActivity = false;
        if (mpIndicators)
            mpIndicators->SetFlashWriteActivity();
        mbFirmwareUsable = true;
    }
}

sint32 QVRapidusDevice::OnLowFlashRead(uint32 address) {
    uint8 value = 0xFF;
    // The window address becomes a chip address: $5234 with bank 3 gives 0x1234 + 0x40000 + 0xC000
    // = 0x4D234.
    const bool changed = mFlash.ReadByte((address & 0xFFFF) - 0x4000 + 0x40000 + mLowFlashOffset, value);
    AfterFlashAccess(changed, false);
    return value;
}

// Goes through the chip's debug read and skips AfterFlashAccess, so looking at memory from a
// debugger does not rearrange the layers.
sint32 QVRapidusDevice::OnLowFlashDebugRead(uint32 address) {
    uint8 value = 0xFF;
    mFlash.DebugReadByte((address & 0xFFFF) - 0x4000 + 0x40000 + mLowFlashOffset, value);
    return value;
}

bool QVRapidusDevice::OnLowFlashWrite(uint32 address, uint8 value) {
    const bool changed = mFlash.WriteByte((address & 0xFFFF) - 0x4000 + 0x40000 + mLowFlashOffset, value);
    AfterFlashAccess(changed, true);
    return true;
}

bool QVRapidusDevice::OnHighFlashWrite(uint32 address, uint8 value) {
    // The window starts at $F00000 and spans 512 KB, so the low 19 bits are the chip address:
    // $F05555 becomes 0x05555.
    const bool changed = mFlash.WriteByte(address & 0x7FFFF, value);
    AfterFlashAccess(changed, true);
    return true;
}

// ---- protection and mirror --------------------------------------------------------------------

sint32 QVRapidusDevice::OnProtectRead(uint32) {
    // -1 hands the read to the layer below; a guarded read instead raises ABORT and never reaches
    // the hardware.
    if (!(mHPCR & 1))
        return -1;
    if (mpController)
        mpController->AssertABORT();
    return 0xFF;
}

sint32 QVRapidusDevice::OnProtectDebugRead(uint32) { return (mHPCR & 1) ? 0xFF : -1; }

bool QVRapidusDevice::OnProtectWrite(uint32, uint8) {
    if (!(mHPCR & 2))
        return false;
    if (mpController)
        mpController->AssertABORT();
    return true;
}

sint32 QVRapidusDevice::OnMirrorRead(uint32 address) {
    // The low 11 bits select the hardware address: $FFD20A is redirected to $D20A. The memory
    // manager needs no null check, since this handler belongs to one of its layers.
    return mpMemory->RedirectReadByte(0xD000 + (address & 0x7FF), this);
}

sint32 QVRapidusDevice::OnMirrorDebugRead(uint32 address) {
    return mpMemory->RedirectDebugReadByte(0xD000 + (address & 0x7FF), this);
}

bool QVRapidusDevice::OnMirrorWrite(uint32 address, uint8 value) {
    mpMemory->RedirectWriteByte(0xD000 + (address & 0x7FF), value, this);
    return true;
}

// ---- registers ------------------------------------------------------------------------------

sint32 QVRapidusDevice::OnLowDebugRead(uint32 address) {
    // $D190 answers only to the 6502 and $D1A0 only to the 65C816. In the other mode, as for
    // unlisted addresses, -1 passes the read on. None of these reads changes state, so OnLowRead
    // shares the code.
    switch (address & 0xFFFF) {
        case 0xD190: return Is6502Mode() ? mLowFlashBank : -1;
        case 0xD191: return mFPGAConfig;
        case 0xD192:
        case 0xD193: return 0xFF;
        case 0xD1A0: return Is6502Mode() ? -1 : mMCR;
        default: return -1;
    }
}

sint32 QVRapidusDevice::OnLowRead(uint32 address) { return OnLowDebugRead(address); }

bool QVRapidusDevice::OnLowWrite(uint32 address, uint8 value) {
    switch (address & 0xFFFF) {
        case 0xD190:
            if (Is6502Mode()) {
                mLowFlashBank = value & 0x1F;
                UpdateLowFlashWindow();
            }
            return true;
        case 0xD191:
            if (Is6502Mode()) {
                // Only bits 0, 1 and 6 are taken from the write, and writing bit 1 also clears the
                // configured flag in bit 7. From 0xC1, writing 0x01 gives 0x81: still configured,
                // but with bit 6 gone, so the 65C816 takes over.
                uint8 v = (uint8)((mFPGAConfig & 0xBC) | (value & 0x43));
                if (value & 0x02)
                    v &= 0x7F;
                const bool modeChanged = ((v ^ mFPGAConfig) & 0x40) != 0;
                mFPGAConfig = v;
                if (modeChanged)
                    SwitchCPU();
            }
            return true;
        case 0xD192:
            // The byte written is ignored. Any write marks the core as configured, provided bits 0
            // and 6 are set and bit 1 is clear: 0x41 becomes 0xC1.
            if ((mFPGAConfig & 0x43) == 0x41)
                mFPGAConfig |= 0x80;
            return true;
        case 0xD193: return true;
        case 0xD1A0:
            if (!Is6502Mode())
                WriteMCR(value);
            return true;
        default: return false;
    }
}

void QVRapidusDevice::WriteMCR(uint8 value) {
    const uint8 changed = value ^ mMCR;
    if (!changed)
        return;
    mMCR = value;
    // Bit 7 affects just the kernel, and the other bits just the windows, so each change refreshes
    // only its own part.
    if (changed & 0x7F)
        UpdateSRAMWindows(15);
    if (changed & 0x80)
        UpdateKernel();
}

sint32 QVRapidusDevice::OnHighDebugRead(uint32 address) {
    const uint32 offset = address & 0xFFFF;
    if (offset < 8)
        return (uint8)rapidus_impl::kSignature[offset];
    switch (offset) {
        case 0x80: return mMCR;
        case 0x81: return mCMCR;
        case 0x82: return mSDRAMControl;
        case 0x83: return mAddOnControl;
        case 0x84: return m6502Control;
        case 0x8C: return mI2CData;
        case 0x8E: return 0;
        case 0x90: return mHPCR;
        default: return 0xFF;
    }
}

sint32 QVRapidusDevice::OnHighRead(uint32 address) {
    const sint32 value = OnHighDebugRead(address);
    if ((address & 0xFFFF) == 0x90)
        mHPCR &= ~0x04;
    return value;
}

bool QVRapidusDevice::OnHighWrite(uint32 address, uint8 value) {
    switch (address & 0xFFFF) {
        case 0x80: WriteMCR(value); break;
        case 0x81: {
            // The new value is stored before the updates because UpdateSRAMWindows reads it from
            // the member.
            const uint8 changed = value ^ mCMCR;
            mCMCR = value;
            if ((changed & 0x20) && mpMemory)
                mpMemory->SetWrapBankZeroEnabled((value & 0x20) != 0);
            if (changed & 0x40)
                UpdateSRAMWindows(15);
            break;
        }
        case 0x82: {
            const uint8 changed = value ^ mSDRAMControl;
            mSDRAMControl = value;
            // Bank bits matter only while the window is open; changed while it is closed, they
            // take effect when bit 2 is set later.
            if ((changed & 0x04) || ((value & 0x04) && (changed & 0x03)))
                UpdateBankedSDRAMWindow();
            break;
        }
        case 0x83: mAddOnControl = value & 3; break;
        case 0x84:
            if (value != m6502Control) {
                m6502Control = value;
                // Setting bit 1 returns control to the 6502. SelectPBIDevice refuses selection
                // while the bit remains, and a warm reset does not clear it; a cold reset does.
                if (value & 0x02) {
                    mFPGAConfig |= 0x40;
                    SwitchCPU();
                }
            }
            break;
        case 0x8C: mI2CData = value; break;
        case 0x8D: WriteI2CCommand(value); break;
        case 0x90:
            if ((value ^ mHPCR) & 3) {
                mHPCR = (uint8)((mHPCR & ~3) | (value & 3));
                UpdateHardwareProtect();
            }
            break;
        default: break;
    }
    return true;
}

void QVRapidusDevice::WriteI2CCommand(uint8 value) {
    // With bit 4 clear the command is a read: the byte at the current EEPROM address goes to the
    // data register and the address moves on, so repeated commands read sequentially. The write
    // state is left alone.
    if (!(value & 0x10)) {
        mI2CData = mEEPROM[mEEPROMAddress];
        g_QVLCRapidusEEPROM("Read[$%02X] = $%02X\n", mEEPROMAddress, mI2CData);
        ++mEEPROMAddress;
        return;
    }
    // Bit 2 marks a start. States are 0 idle, 1 another device addressed, 2 word address expected,
    // 3 data. Data 0xA0 with command 0x14 gives state 2; 0x10 with command 0x10 sets the address
    // and state 3; 0x55 with command 0x10 then stores 0x55 at 0x10 and advances to 0x11. In state
    // 1, bytes are ignored until the next start.
    if (!(value & 0x04) && mI2CState != 0) {
        if (mI2CState == 3) {
            mEEPROM[mEEPROMAddress] = mI2CData;
            g_QVLCRapidusEEPROM("Write[$%02X] = $%02X\n", mEEPROMAddress, mI2CData);
            ++mEEPROMAddress;
        } else if (mI2CState == 2) {
            mEEPROMAddress = mI2CData;
            mI2CState = 3;
        }
        return;
    }
    // A start, or the first byte after idle: the device address.
    mI2CState = (mI2CData & 0xFE) == 0xA0 ? 2 : 1;
}

// ---- status ---------------------------------------------------------------------------------

void QVRapidusDevice::DumpStatus(QVConsoleOutput& out) {
    using rapidus_impl::Pick;
    out("$D191 FPGA Config:     $%02X (%s, %s, %s, %s)", mFPGAConfig, Pick(mFPGAConfig & 1, "+sel", "-sel"),
        Pick(mFPGAConfig & 2, "+clear", "-clear"), Pick(mFPGAConfig & 0x40, "6502", "65C816"),
        Pick(mFPGAConfig & 0x80, "configured", "cleared"));
    out("$FF0080 Memory CR:     $%02X (%s, %s, %s, %s, %s, %s, %s)", mMCR, Pick(mMCR & 0x80, "BaseOS", "RapidOS"),
        Pick(mMCR & 0x40, "I/O enabled", "I/O disabled"), Pick(mMCR & 0x20, "write-through on", "write-through off"),
        Pick(mMCR & 8, "slow3", "fast3"), Pick(mMCR & 4, "slow2", "fast2"), Pick(mMCR & 2, "slow1", "fast1"),
        Pick(mMCR & 1, "slow0", "fast0"));
    out("$FF0081 Cm. memory CR: $%02X (%s, %s, %s, %s)", mCMCR, Pick(mCMCR & 0x40, "fastwrite3", "nofastwrite3"),
        Pick(mCMCR & 0x20, "wrap64K", "nowrap64K"), Pick(mCMCR & 2, "anticext", "noanticext"),
        Pick(mCMCR & 1, "cpuext", "nocpuext"));
    out("$FF0082 SDRAM CR:      $%02X", mSDRAMControl);
    out("$FF0083 Add-on CR:     $%02X", mAddOnControl);
    out("$FF0084 6502 CR:       $%02X", m6502Control);
    out("$FF0090 HW Protect CR: $%02X", mHPCR);
    out("%s", "");
    out("EEPROM:");
    for (uint32 row = 0; row < 16; ++row) {
        // A full row takes 3 + 16 * 3 = 51 characters plus the terminator, so 64 bytes suffice.
        char line[64];
        int n = snprintf(line, sizeof line, "%02X:", row * 16);
        for (uint32 i = 0; i < 16; ++i)
            n += snprintf(line + n, sizeof line - (size_t)n, " %02X", mEEPROM[row * 16 + i]);
        out("%s", line);
    }
}

bool QVCreateDeviceRapidus(const QVPropertySet&, IQVDevice** device) {
    *device = new QVRapidusDevice;
    (*device)->AddRef();
    // The caller receives the new device with one reference already taken and has to release it.
    return true;
}
