/*
 * Emulates a flash and RAM cartridge whose two 8 KB windows, at $8000 and $A000, are steered by
 * registers in page $D5. Register writes and banking accesses change the bank state, and
 * UpdateWindowA and UpdateWindowB turn that state into memory layers, so a change to bank state
 * takes effect once they run. Ordinary reads go straight to layer memory; handlers step in for
 * flash commands and for bank switching in emulation mode. DMA and the activity light run on
 * scheduler events, which must be cancelled before the scheduler pointer is dropped.
 */
#include <devices/cartridge/side3.h>

#include <base/stream.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/propertyset.h>
#include <devices/storage/flashfirmware.h>
#include <machine/memorymanager.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace side3_impl {

constexpr QVCartridgePriority kPortPriority = 0;
// The order matters: flash control must cover the plain windows to catch chip commands, and the
// special pages must cover flash control to catch bank switching.
constexpr int kWindowPriority = 16;
constexpr int kFlashPriority = 17;
constexpr int kSpecialPriority = 18;
constexpr const char* kClockStorageName = "SIDE 3 clock";
// This lies in 8 KB bank 0xFF: 0xFF * 0x2000 = 0x1FE000, plus 0x1500. The bytes seen at $D500 are
// therefore also those at $9500 or $B500 when a window shows that RAM bank.
constexpr uint32 kD500RAMOffset = 0x1FF500;

// Converts linear light to an sRGB byte: 0.0 gives 0 and 1.0 gives 255. The input must lie within
// 0 to 1, which the caller ensures by clamping.
uint8 Side3SRGB(double v) {
    const double s = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return (uint8)std::lround(255.0 * s);
}

// Writes only, or every access while the chip is inside a command sequence.
QVMemoryAccessMode Side3FlashModes(const QVFlashEmulator& chip) {
    // In read-array mode the flash bytes are plain data, so reads can come from the window layer
    // beneath without a handler call.
    return chip.IsInReadArray() ? kQVMemoryAccessMode_W : kQVMemoryAccessMode_ARW;
}

}  // namespace side3_impl

QVSIDE3Emulator::QVSIDE3Emulator() : mFlash(new uint8[kFlashSize]), mRAM(new uint8[kRAMSize]) {
    // 0xFF is what erased flash reads as, so a cartridge without firmware looks blank.
    memset(mFlash.get(), 0xFF, kFlashSize);
    memset(mRAM.get(), 0xFF, kRAMSize);
    mClock.Init();
    mLEDColour = ComputeLEDColour(mLEDBrightness);
}

QVSIDE3Emulator::~QVSIDE3Emulator() {
    // Shutdown clears mpCard after releasing it, so this releases only a card still attached when
    // Shutdown has not run.
    if (mpCard)
        mpCard->Release();
    mpCard = nullptr;
}

void QVSIDE3Emulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("side3"); }

void QVSIDE3Emulator::GetSettingsBlurb(KQStringW& text) {
    text = mbVersion31 ? L"V3.1 (JED 1.4)" : L"V3 (JED 1.1)";
    if (mbRecovery)
        text += L"; recovery";
}

void QVSIDE3Emulator::GetSettings(QVPropertySet& settings) {
    settings.SetBool("led_enable", mbLEDEnable);
    settings.SetBool("recovery", mbRecovery);
    settings.SetUint32("version", mbVersion31 ? 14 : 10);
}

bool QVSIDE3Emulator::SetSettings(const QVPropertySet& settings) {
    const bool ledEnable = settings.GetBool("led_enable", true);
    if (ledEnable != mbLEDEnable) {
        mbLEDEnable = ledEnable;
        // UpdateLEDs returns at once while the lights are disabled, so they must be switched off
        // here, and the remembered colours reset to match.
        if (!ledEnable && mpIndicators) {
            mpIndicators->SetCartridgeActivity(-1, -1);
            mReportedGreen = mReportedRed = -1;
        }
        UpdateLEDs();
    }
    mbRecovery = settings.GetBool("recovery", false);
    // Any number above 10 selects V3.1. An absent setting keeps the current version, whereas the
    // two settings above fall back to fixed defaults.
    const bool v31 = settings.GetUint32("version", mbVersion31 ? 14 : 10) > 10;
    if (v31 != mbVersion31) {
        mbVersion31 = v31;
        // The version decides which registers and write-protect bits exist, so a running cartridge
        // restarts from a consistent state. Before Init there are no layers to bring into line.
        if (mbInitialised)
            ColdReset();
    }
    return true;
}

void QVSIDE3Emulator::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVSIDE3Emulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

bool QVSIDE3Emulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD5F0;
    end = 0xD600;
    return true;
}

void QVSIDE3Emulator::InitCartridge(IQVDeviceCartridgePort* port) {
    mpPort = port;
    // The flag keeps a repeated call from adding the cartridge twice, and tells Shutdown whether
    // there is anything to remove.
    if (mpPort && !mbOnPort) {
        mbOnPort = true;
        mpPort->AddCartridge(this, side3_impl::kPortPriority, mPortSlot);
    }
}

void QVSIDE3Emulator::Init() {
    if (auto* storage = static_cast<IQVDeviceStorageManager*>(GetService(IQVDeviceStorageManager::kTypeID))) {
        mClockStorage.Init(
            *storage,
            [this](IQVDeviceStorageManager& m) {
                QVRTCMCP7951XEmulator::NVState state;
                // When nothing is stored the load fails and the clock keeps its present contents.
                if (m.LoadNVRAM(side3_impl::kClockStorageName, state.mBytes, sizeof state.mBytes))
                    mClock.Load(state);
            },
            [this](IQVDeviceStorageManager& m) {
                QVRTCMCP7951XEmulator::NVState state;
                mClock.Save(state);
                m.SaveNVRAM(side3_impl::kClockStorageName, state.mBytes, sizeof state.mBytes);
            });
    }
    // Fills the image before the flash chip is attached to the same buffer.
    ReloadFirmware();
    mFlashChip.Init(mFlash.get(), QVFlashType::S29GL064N, mpScheduler);
    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        QVMemoryHandlerTable t;
        // The register page is shared with other hardware: a handler that returns -1 or false lets
        // the access continue to lower layers.
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        t.mpThis = this;
        t.BindDebugReadHandler<&QVSIDE3Emulator::OnRegisterDebugRead>();
        t.BindReadHandler<&QVSIDE3Emulator::OnRegisterRead>();
        t.BindWriteHandler<&QVSIDE3Emulator::OnRegisterWrite>();
        mpRegisters = mm.CreateLayer(side3_impl::kWindowPriority, t, 0xD5, 1);
        mm.SetLayerName(mpRegisters, "SIDE 3 registers");
        mm.EnableLayer(mpRegisters, mbCCTLEnable);

        // The RAM base is only a starting value for the window layers; UpdateWindowA and
        // UpdateWindowB set the real memory and protection before enabling them.
        mpWindowA = mm.CreateLayer(side3_impl::kWindowPriority, mRAM.get(), 0x80, 0x20, false);
        mm.SetLayerName(mpWindowA, "SIDE 3 right cartridge window");
        // Sits above the 8 KB window so that it can replace just $9000-$9FFF when the two halves
        // show different banks.
        mpWindowAHigh = mm.CreateLayer(side3_impl::kFlashPriority, mRAM.get(), 0x90, 0x10, false);
        mm.SetLayerName(mpWindowAHigh, "SIDE 3 right cartridge window (high half)");
        mpWindowB = mm.CreateLayer(side3_impl::kWindowPriority, mRAM.get(), 0xA0, 0x20, false);
        mm.SetLayerName(mpWindowB, "SIDE 3 left cartridge window");

        QVMemoryHandlerTable f = t;
        // The flash handlers answer for the whole window, so nothing passes through to the layers
        // below.
        f.mbPassReads = f.mbPassAnticReads = f.mbPassWrites = false;
        f.BindDebugReadHandler<&QVSIDE3Emulator::OnFlashDebugRead>();
        f.BindReadHandler<&QVSIDE3Emulator::OnFlashRead>();
        f.BindWriteHandler<&QVSIDE3Emulator::OnFlashWrite>();
        mpFlashA = mm.CreateLayer(side3_impl::kFlashPriority, f, 0x80, 0x20);
        mm.SetLayerName(mpFlashA, "SIDE 3 flash control (right cart window)");
        mpFlashB = mm.CreateLayer(side3_impl::kFlashPriority, f, 0xA0, 0x20);
        mm.SetLayerName(mpFlashB, "SIDE 3 flash control (left cart window)");

        QVMemoryHandlerTable s = f;
        s.BindDebugReadHandler<&QVSIDE3Emulator::OnSpecialDebugRead>();
        s.BindReadHandler<&QVSIDE3Emulator::OnSpecialRead>();
        s.BindWriteHandler<&QVSIDE3Emulator::OnSpecialWrite>();
        // Pages $8F and $9F both lie in window A, one in each 4 KB half, and their access modes
        // are set together.
        mpSpecialA = mm.CreateLayer(side3_impl::kSpecialPriority, s, 0x8F, 1);
        mm.SetLayerName(mpSpecialA, "SIDE 3 flash control (right cart special banking)");
        mpSpecialB = mm.CreateLayer(side3_impl::kSpecialPriority, s, 0x9F, 1);
        mm.SetLayerName(mpSpecialB, "SIDE 3 flash control (left cart special banking)");
    }
    mbInitialised = true;
    UpdateWindows();
}

void QVSIDE3Emulator::Shutdown() {
    mFlashChip.Shutdown();
    if (mpPort && mbOnPort) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mbOnPort = false;
    }
    // The layers belong to the memory manager, so they have to go before mpMemory is cleared
    // below.
    if (mpMemory)
        for (QVMemoryLayer** layer :
             {&mpRegisters, &mpWindowA, &mpWindowAHigh, &mpWindowB, &mpFlashA, &mpFlashB, &mpSpecialA, &mpSpecialB})
            mpMemory->DeleteLayerPtr(layer);
    if (mpCard) {
        // Detached before the release, because another holder may keep the card alive and it must
        // not point back to this device.
        mpCard->SetParent(nullptr, -1);
        mpCard->Release();
        mpCard = nullptr;
        mpCardBlock = nullptr;
    }
    if (mpScheduler) {
        // A pending event would call back into this object after it had let go of its services.
        mpScheduler->UnsetEvent(mpDMAEvent);
        mpScheduler->UnsetEvent(mpActivityEvent);
    }
    if (mbLEDEnable && mpIndicators)
        mpIndicators->SetCartridgeActivity(-1, -1);
    mpMemory = nullptr;
    mpIndicators = nullptr;
    mpFirmware = nullptr;
    mpPort = nullptr;
    mpScheduler = nullptr;
    mClockStorage.Shutdown();
    mbInitialised = false;
}

void QVSIDE3Emulator::ColdReset() {
    mFlashChip.ColdReset();
    mClock.ColdReset();
    memset(mRAM.get(), 0xFF, kRAMSize);
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpDMAEvent);
        mpScheduler->UnsetEvent(mpActivityEvent);
    }

    mbDMARunning = false;
    mDMAMode = 0;
    mDMASource = mDMADestination = 0;
    mDMALength = 0;
    mDMASourceStep = mDMADestinationStep = 1;
    mDMAAnd = 0xFF;
    mDMAXor = 0;
    mDMASDStatus = 0;

    memset(mEmu, 0, sizeof mEmu);
    mVariableBank = 0;
    mbWindowADisabled = mbWindowBDisabled = false;
    mbRegistersHidden = false;
    mbEmuForce = false;
    mLEDBrightness = 80;
    // mbEmuForce has just been cleared, so the usual rule, forced or SDX switch off, comes down to
    // the switch alone.
    mbEmuEnable = !mbSDXSwitch;
    mFlashBankALow = 0;

    // Runs after mEmu and the disable flags are cleared, because it ends by rebuilding the windows
    // from them.
    BankReset();

    mRegisterSet = 0;
    mbD500RAM = false;
    mbGreenControl = false;
    mbColdStart = true;
    mbMenuLatch = false;

    // Keeps bit 6, sets bits 0 and 2, and lets bit 7 show whether a card is present. An old 0x60
    // with a card becomes 0x40 | 0x05 | 0x80 = 0xC5.
    mSDControl = (uint8)((mSDControl & 0x40) | 0x05 | (mpCard ? 0x80 : 0));
    SDResetProtocol();
    mSPIBusyUntil = 0;

    mLEDColour = ComputeLEDColour(mLEDBrightness);
    UpdateLEDs();
}

// Restores the start-up banking without touching RAM, DMA or the lights, so the menu button can
// use it as well as a cold reset. The SDX switch picks which flash bank the left window starts
// from.
void QVSIDE3Emulator::BankReset() {
    mRAMBankA = mRAMBankB = 0;
    mFlashBankBLow = 0;
    mWindowControl = 0x28;
    mFlashOffsetA = mFlashOffsetB = 0;
    if (mbSDXSwitch) {
        mFlashBankBLow = 0xC0;
        mWindowControl = 0xE8;
        // Must agree with the two register values above: control bits 6-7 are 3, giving 0x600000,
        // and 0xC0 << 13 adds 0x180000.
        mFlashOffsetB = 0x780000;
    }
    if (mbRecovery)
        mWindowControl = mbSDXSwitch ? 0xE0 : 0x20;
    // Bits 0, 1 and 2 protect window A, window B and the $D500 RAM, so all RAM starts
    // write-protected. Bits 4-7 are 0, matching the RAM banks cleared above.
    mWriteProtect = mbVersion31 ? 0x0F : 0x07;
    UpdateWindows();
}

// ---- firmware ----------------------------------------------------------------------------------

bool QVSIDE3Emulator::ReloadFirmware() {
    const bool changed = QVLoadStorageFlashFirmware(mpFirmware, "side3", mFlash.get(), kFlashSize, mbFirmwarePresent);
    // The image has just been loaded, so there are no unsaved changes in it.
    mFlashChip.mbDirty = false;
    return changed;
}

bool QVSIDE3Emulator::GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const {
    if (index)
        return false;
    desc = L"Cartridge ROM";
    return true;
}

void QVSIDE3Emulator::SaveWritableFirmware(uint32 index, IKQStream& stream) {
    if (index)
        return;
    stream.Write(mFlash.get(), kFlashSize);
    mFlashChip.mbDirty = false;
}

// ---- buttons -----------------------------------------------------------------------------------

void QVSIDE3Emulator::ActivateButton(uint32 button, bool down) {
    if (button == kButtonSDX) {
        if (down == mbSDXSwitch)
            return;
        mbSDXSwitch = down;
        // The same rule as in WriteCommon: emulation is allowed when forced or when the SDX switch
        // is off.
        mbEmuEnable = mbEmuForce || !mbSDXSwitch;
        UpdateWindows();
    } else if (button == kButtonMenu) {
        // Set before the lock is checked, so software that has locked the button can still see the
        // press in bit 7 of $D5FC and handle it itself.
        mbMenuLatch = true;
        if (mbButtonLock)
            return;
        mbRegistersHidden = false;
        // Clears bits 7 and 4, so 0x92 becomes 0x02. With mbRegistersHidden and the register set
        // also reset, the primary registers are reachable again.
        mEmu[7] &= 0x6F;
        mRegisterSet = 0;
        BankReset();
    }
}

// ---- registers ---------------------------------------------------------------------------------

sint32 QVSIDE3Emulator::ReadRegister(uint32 address, bool debug) {
    const uint32 low = address & 0xFF;
    // $D500-$D57F shows cartridge RAM when it is switched on; otherwise -1 leaves the address to
    // others.
    if (low < 0x80)
        return mbD500RAM ? mRAM[side3_impl::kD500RAMOffset + low] : -1;
    if (low < 0xF0)
        return -1;
    if (low < 0xFC) {
        const uint32 index = low - 0xF0;
        // The twelve addresses $D5F0-$D5FB are shared by several register sets, while the four
        // after them are the same in every set, so software can always get back to the selector.
        switch (mRegisterSet) {
            case 0:
                // On V3 this register and the next do not answer at all, which differs from
                // reading as 0.
                if (index == 1)
                    return mbVersion31 ? (mbHalfSpeed ? 0x80 : 0x00) : -1;
                if (index == 2)
                    return mbVersion31 ? 0x14 : -1;
                return ReadPrimary(index, debug);
            case 1: return ReadDMA(index);
            case 2: return mEmu[index];
            default: return 0;
        }
    }
    switch (low) {
        case 0xFC: return ReadCommon();
        case 0xFD: return mbD500RAM ? 'R' : 'S';
        case 0xFE: return 'S';
        default: return 'D';
    }
}

// Passes the debug flag on and skips BankingAccess, so looking at the page in a debugger does not
// switch banks.
sint32 QVSIDE3Emulator::OnRegisterDebugRead(uint32 address) { return ReadRegister(address, true); }

sint32 QVSIDE3Emulator::OnRegisterRead(uint32 address) {
    const sint32 value = ReadRegister(address, false);
    const uint32 low = address & 0xFF;
    // While the registers are visible, $D5F0 and up is left out, so that using them does not also
    // switch an emulated bank. The -1 marks a read, which carries no data to bank with.
    if (IsEmulationOn() && (low < 0xF0 || mbRegistersHidden))
        BankingAccess(address, -1);
    return value;
}

bool QVSIDE3Emulator::OnRegisterWrite(uint32 address, uint8 value) {
    const uint32 low = address & 0xFF;
    // A RAM write does not end here: with emulation on, the same access goes on to the banking
    // logic.
    if (low < 0x80 && mbD500RAM && !(mWriteProtect & 0x04))
        mRAM[side3_impl::kD500RAMOffset + low] = value;
    if (IsEmulationOn() && (low < 0xF0 || mbRegistersHidden)) {
        BankingAccess(address, value);
        return true;
    }
    if (low < 0xF0)
        return false;
    WriteRegister(low, value);
    return true;
}

void QVSIDE3Emulator::WriteRegister(uint32 low, uint8 value) {
    if (low >= 0xFC) {
        // Writes to $D5FE and $D5FF are accepted and ignored.
        if (low == 0xFC)
            WriteCommon(value);
        else if (low == 0xFD)
            mbD500RAM = (value & 0x40) != 0;
        return;
    }
    const uint32 index = low - 0xF0;
    switch (mRegisterSet) {
        case 0: WritePrimary(index, value); break;
        case 1: WriteDMA(index, value); break;
        case 2: WriteEmulation(index, value); break;
        default: break;
    }
}

uint8 QVSIDE3Emulator::ReadCommon() const {
    // Mirrors the bit positions WriteCommon uses. Menu latch, cold start and register set 1
    // together read as 0x80 | 0x10 | 0x01 = 0x91.
    return (uint8)((mbMenuLatch ? 0x80 : 0) | (mbSDXSwitch ? 0x40 : 0) | (mbGreenControl ? 0x20 : 0) |
                   (mbColdStart ? 0x10 : 0) | (mbButtonLock ? 0x08 : 0) | (mbEmuForce ? 0x04 : 0) | mRegisterSet);
}

void QVSIDE3Emulator::WriteCommon(uint8 value) {
    mRegisterSet = value & 3;
    mbButtonLock = (value & 0x08) != 0;
    // The two latches can only be cleared from here: writing 0 clears one, writing 1 leaves it as
    // it is. Software can thus change the register set without losing a button press.
    if (!(value & 0x80))
        mbMenuLatch = false;
    if (!(value & 0x10))
        mbColdStart = false;
    mbGreenControl = (value & 0x20) != 0;
    UpdateLEDs();
    mbEmuForce = (value & 0x04) != 0;
    const bool enable = mbEmuForce || !mbSDXSwitch;
    if (enable != mbEmuEnable) {
        mbEmuEnable = enable;
        // mbEmuEnable affects the windows only during emulation, so otherwise there is nothing to
        // rebuild.
        if (IsEmulationOn())
            UpdateWindows();
    }
}

uint8 QVSIDE3Emulator::ReadPrimary(uint32 index, bool debug) {
    switch (index) {
        case 0: return mLEDBrightness;
        // Bit 1 is worked out from the clock at the moment of reading, so the end of a transfer
        // needs no scheduled event.
        case 3: return (uint8)(mSDControl | (mpScheduler && mpScheduler->GetTick64() < mSPIBusyUntil ? 0x02 : 0));
        case 4: return ReadSPIData(debug);
        // Bit 0 is always 1, the end bit that closes an SD command after its CRC.
        case 5: return (uint8)(mCRC7 | 1);
        // Returns bits 0-7 of the bank; bits 8-9 are kept in the write-protect register.
        case 6: return (uint8)mRAMBankA;
        case 7: return (uint8)mRAMBankB;
        case 8: return mFlashBankALow;
        case 9: return mFlashBankBLow;
        case 10: return mWindowControl;
        case 11: return mWriteProtect;
        default: return 0;
    }
}

void QVSIDE3Emulator::WritePrimary(uint32 index, uint8 value) {
    switch (index) {
        case 0:
            mLEDBrightness = value;
            mLEDColour = ComputeLEDColour(value);
            UpdateLEDs();
            break;
        case 1:
            if (mbVersion31)
                mbHalfSpeed = (value & 0x80) != 0;
            break;
        case 3: WriteSDControl(value); break;
        case 4:
            mSPIData = value;
            SPITransfer(value, true);
            break;
        case 6:
            mRAMBankA = (mRAMBankA & 0x300) | value;
            // Bit 0 turns on RAM in window A, but bit 2 selects flash and wins. The RAM bank is
            // therefore visible only when the pair reads exactly 1; window B uses bits 1 and 3 in
            // the same way.
            if ((mWindowControl & 5) == 1)
                UpdateWindowA();
            break;
        case 7:
            mRAMBankB = (mRAMBankB & 0x300) | value;
            if ((mWindowControl & 0x0A) == 2)
                UpdateWindowB();
            break;
        case 8: {
            mFlashBankALow = value;
            // The bank number supplies address bits 13-20 and control bits 4-5 supply bits 21-22.
            // With control 0x28 and value 0x05 the offset is 0x400000 | 0xA000 = 0x40A000.
            const uint32 offset = ((uint32)(mWindowControl >> 4 & 3) << 21) | ((uint32)value << 13);
            if (offset != mFlashOffsetA) {
                // Stored even while the window shows RAM, so the offset is ready when flash is
                // selected later.
                mFlashOffsetA = offset;
                if (mWindowControl & 4)
                    UpdateWindowA();
            }
            break;
        }
        case 9: {
            mFlashBankBLow = value;
            const uint32 offset = ((uint32)(mWindowControl >> 6 & 3) << 21) | ((uint32)value << 13);
            if (offset != mFlashOffsetB) {
                mFlashOffsetB = offset;
                if (mWindowControl & 8)
                    UpdateWindowB();
            }
            break;
        }
        case 10:
            if (value != mWindowControl) {
                mWindowControl = value;
                UpdateWindows();
            }
            break;
        case 11: WriteWriteProtect(value); break;
        default: break;
    }
}

void QVSIDE3Emulator::WriteWriteProtect(uint8 value) {
    // On V3.1 all but bit 3 can be written; on V3 only the three protect bits can. From 0x0F,
    // writing 0x10 changes 0x1F & 0xF7 = 0x17, which leaves 0x18.
    const uint8 changed = (uint8)((mWriteProtect ^ value) & (mbVersion31 ? 0xF7 : 0x07));
    if (!changed)
        return;
    mWriteProtect ^= changed;
    if (mbVersion31 && (changed & 0x30)) {
        // Bits 4-5 become RAM bank bits 8-9. A value of 1 there adds 0x100 banks of 8 KB, moving
        // window A up by 2 MB.
        mRAMBankA = (mRAMBankA & 0xFF) | ((uint32)(value >> 4 & 3) << 8);
        if ((mWindowControl & 5) == 1)
            UpdateWindowA();
    }
    if (mbVersion31 && (changed & 0xC0)) {
        mRAMBankB = (mRAMBankB & 0xFF) | ((uint32)(value >> 6 & 3) << 8);
        if ((mWindowControl & 0x0A) == 2)
            UpdateWindowB();
    }
    // Read-only is a property of the window layers, so they must be rebuilt. Bit 2 needs no
    // rebuild, as OnRegisterWrite tests it on every write.
    if ((changed & 3) && (mWindowControl & 3))
        UpdateWindows();
}

void QVSIDE3Emulator::WriteEmulation(uint32 index, uint8 value) {
    switch (index) {
        // These registers shape the current mapping, so a change shows at once. The compare values
        // and masks in the default case take effect at the next banking access.
        case 6: case 8: case 9: case 10: {
            const uint8 v = index == 10 ? (uint8)(value & 3) : value;
            if (v != mEmu[index]) {
                mEmu[index] = v;
                UpdateWindows();
            }
            break;
        }
        case 7: WriteControl(value); break;
        default: mEmu[index] = value; break;
    }
}

void QVSIDE3Emulator::WriteControl(uint8 value) {
    // Bit 3 is never stored, and bit 4, which hides the registers, counts only together with bit
    // 7. So 0x18 is stored as 0x00, and the registers cannot be hidden by that bit alone.
    uint8 v = value & 0xF7;
    if (!(v & 0x80))
        v &= 0xEF;
    if (v == mEmu[7])
        return;
    // When bit 7 goes from 0 to 1, the variable bank and disable flags take their starting values
    // from registers 8 and 10. Later writes with bit 7 still set keep the bank the emulated
    // cartridge has reached.
    if ((v & 0x80) && !(mEmu[7] & 0x80)) {
        mVariableBank = mEmu[8];
        mbWindowADisabled = (mEmu[10] & 1) != 0;
        mbWindowBDisabled = (mEmu[10] & 2) != 0;
    }
    mbRegistersHidden = (v & 0x10) != 0;
    mEmu[7] = v;
    UpdateWindows();
}

// Plays the bank-switching logic of the emulated cartridge for one access. It derives a bank and
// two window-disable flags from either the address or the data, as mEmu[6] selects, and remaps
// only if something changed. A value of -1 stands for a read without data.
void QVSIDE3Emulator::BankingAccess(uint32 address, sint32 value) {
    const uint8 feature = mEmu[6];
    // The low address byte, masked by mEmu[1], must equal mEmu[0]: mask 0xF0 and compare value
    // 0xE0 accept $D5E0-$D5EF. Accesses to the special pages lie below $D500 and skip this test.
    if ((address & 0xFFFF) >= 0xD500 && (feature & 0x02) && (uint8)(address & mEmu[1]) != mEmu[0])
        return;
    uint32 key, data;
    // With bit 7 set the address itself selects the bank, so reads and writes both count;
    // otherwise an access without data is ignored.
    if (feature & 0x80) {
        key = mEmu[2];
        data = address;
    } else {
        if (value < 0)
            return;
        key = mEmu[3];
        data = (uint32)value;
    }
    const bool disableA = (feature & 0x10) && (data & mEmu[4]);
    // With bit 2 set, window B goes off when the data equals the bank mask exactly: with mask
    // 0x3F, 0x3F is the off value. Otherwise any bit in mEmu[5] does it. Bit 3 must be set in
    // either case.
    const bool disableB = (feature & 0x04) ? ((feature & 0x08) && (uint8)data == key)
                                           : ((feature & 0x08) && (data & mEmu[5]));
    const uint8 bank = (uint8)(key & data);
    uint8 newBank = bank;
    // In this mode each 4 KB half has its own nibble, chosen by address bit 12. With bank 0x21,
    // selecting 3 through page $9F gives 0x31, and through page $8F gives 0x23.
    if (feature & 0x01)
        newBank = (address & 0x1000) ? (uint8)((bank << 4) | (mVariableBank & 0x0F))
                                     : (uint8)((mVariableBank & 0xF0) | (bank & 0x0F));
    if (newBank == mVariableBank && disableA == mbWindowADisabled && disableB == mbWindowBDisabled)
        return;
    mVariableBank = newBank;
    mbWindowADisabled = disableA;
    mbWindowBDisabled = disableB;
    UpdateWindows();
}

// ---- windows -----------------------------------------------------------------------------------

void QVSIDE3Emulator::SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) {
    const bool windowsChanged = leftEnable != mbLeftEnable || rightEnable != mbRightEnable;
    if (cctlEnable != mbCCTLEnable) {
        mbCCTLEnable = cctlEnable;
        if (mpMemory && mpRegisters)
            mpMemory->EnableLayer(mpRegisters, cctlEnable);
    }
    mbLeftEnable = leftEnable;
    mbRightEnable = rightEnable;
    // Without layers the flags are only remembered; Init rebuilds the windows from them.
    if (windowsChanged && mpRegisters)
        UpdateWindows();
}

void QVSIDE3Emulator::SwitchWindowAOff() {
    QVMemoryManager& mm = *mpMemory;
    mm.EnableLayer(mpWindowA, false);
    mm.EnableLayer(mpWindowAHigh, false);
    mm.SetLayerModes(mpFlashA, kQVMemoryAccessMode_0);
    // The special pages keep catching writes while the window is off, because one of those writes
    // may be what switches it on again.
    const QVMemoryAccessMode special =
        IsEmulationOn() && (mEmu[6] & 1) ? kQVMemoryAccessMode_W : kQVMemoryAccessMode_0;
    mm.SetLayerModes(mpSpecialA, special);
    mm.SetLayerModes(mpSpecialB, special);
}

// Works out in order whether window A is visible, which offsets its two 4 KB halves have, and how
// accesses are trapped, then applies that to the layers. The offsets stay in mWindowALow and
// mWindowAHigh, where the flash and special handlers look them up.
void QVSIDE3Emulator::UpdateWindowA() {
    if (!mpMemory || !mpWindowA)
        return;
    if (!mbRightEnable) {
        SwitchWindowAOff();
        return;
    }
    QVMemoryManager& mm = *mpMemory;
    const bool flash = (mWindowControl & 4) != 0;
    bool split = false;
    QVMemoryAccessMode special = kQVMemoryAccessMode_0;
    if (!IsEmulationOn()) {
        if (!(mWindowControl & 5)) {
            SwitchWindowAOff();
            return;
        }
        mWindowALow = flash ? mFlashOffsetA : mRAMBankA * 0x2000;
        mWindowAHigh = mWindowALow + 0x1000;
    } else {
        const uint8 control = mEmu[7];
        const uint8 mode = control & 7;
        bool on;
        // If emulation is not allowed, the ordinary enable bits decide. Mode 0 shows the window
        // unless it is disabled; in modes 2 and 4, control bit 6 sets which state of the disable
        // flag means visible. The remaining modes have no right window.
        if (!mbEmuEnable)
            on = (mWindowControl & 5) != 0;
        else if (mode == 0)
            on = !mbWindowADisabled;
        else if (mode == 2 || mode == 4)
            on = mbWindowADisabled == ((control & 0x40) != 0);
        else
            on = false;
        if (!on) {
            SwitchWindowAOff();
            return;
        }
        uint8 bank;
        switch (mode) {
            case 1: bank = 0; break;
            case 2: bank = mVariableBank; break;
            // A 16 KB bank is an even and odd pair of 8 KB banks: variable bank 3 puts bank 6 here
            // and bank 7 in window B. The cast wraps, so 0x80 gives bank 0.
            case 4: bank = (uint8)(mVariableBank * 2); break;
            default: bank = mEmu[8]; break;
        }
        const bool bbsb = (mEmu[6] & 1) != 0;
        if (mode == 2 && bbsb) {
            // Each nibble selects a 4 KB half separately. Variable bank 0x31 puts 0x2000 at $8000
            // and 0x21000 + 3 * 0x2000 = 0x27000 at $9000.
            mWindowALow = (uint32)(bank & 0x0F) * 0x2000;
            mWindowAHigh = 0x21000 + (uint32)(bank >> 4) * 0x2000;
            split = true;
        } else {
            mWindowALow = (uint32)bank * 0x2000;
            mWindowAHigh = mWindowALow + 0x1000;
        }
        // Reads must be trapped too, since in this mode reading a switching address changes the
        // bank just as writing does.
        if (bbsb)
            special = kQVMemoryAccessMode_ARW;
    }
    mm.SetLayerModes(mpSpecialA, special);
    mm.SetLayerModes(mpSpecialB, special);

    mm.EnableLayer(mpWindowAHigh, false);
    mbWindowAFlash = flash;
    uint8* base = flash ? mFlash.get() : mRAM.get();
    mm.SetLayerModes(mpFlashA, flash ? side3_impl::Side3FlashModes(mFlashChip) : kQVMemoryAccessMode_0);
    // Flash is read-only at this layer because its writes are chip commands, which the control
    // layer above handles.
    const bool readOnly = (mWriteProtect & 1) != 0 || flash;
    mm.SetLayerMemory(mpWindowA, base + mWindowALow, 0x80, 0x20, ~(uint32)0, readOnly);
    if (split) {
        mm.SetLayerMemory(mpWindowAHigh, base + mWindowAHigh, 0x90, 0x10, ~(uint32)0, readOnly);
        mm.EnableLayer(mpWindowAHigh, true);
    }
    mm.EnableLayer(mpWindowA, true);
}

void QVSIDE3Emulator::UpdateWindowB() {
    const bool emulation = IsEmulationOn();
    const uint8 control = mEmu[7];
    const uint8 mode = control & 7;
    // In mode 0, or with control bit 5 clear, the window shows unless disabled. In other modes a
    // set bit 5 reverses that, so the disable flag then turns the window on.
    const bool active = emulation && mbEmuEnable ? ((mode == 0 || !(control & 0x20)) != mbWindowBDisabled)
                                                 : (mWindowControl & 0x0A) != 0;
    mbLeftActive = active;
    // Reported before the memory checks and without regard to mbLeftEnable, so the port learns
    // what the cartridge asks for even while the window is held off.
    if (mpPort && mbOnPort)
        mpPort->OnLeftWindowChanged(mPortSlot, active);
    if (!mpMemory || !mpWindowB)
        return;
    QVMemoryManager& mm = *mpMemory;
    if (!active || !mbLeftEnable) {
        mm.EnableLayer(mpWindowB, false);
        mm.SetLayerModes(mpFlashB, kQVMemoryAccessMode_0);
        return;
    }
    const bool flash = (mWindowControl & 8) != 0;
    if (!emulation) {
        mWindowBOffset = flash ? mFlashOffsetB : mRAMBankB * 0x2000;
    } else {
        uint8 bank;
        switch (mode) {
            case 1: bank = mVariableBank; break;
            // The odd half of the 16 KB pair whose even half UpdateWindowA maps.
            case 4: bank = (uint8)(mVariableBank * 2 + 1); break;
            default: bank = mEmu[9]; break;
        }
        mWindowBOffset = (uint32)bank * 0x2000;
    }
    if (flash) {
        mm.SetLayerModes(mpFlashB, side3_impl::Side3FlashModes(mFlashChip));
        mm.SetLayerMemory(mpWindowB, mFlash.get() + mWindowBOffset, 0xA0, 0x20, ~(uint32)0, 1);
    } else {
        mm.SetLayerModes(mpFlashB, kQVMemoryAccessMode_0);
        mm.SetLayerMemory(mpWindowB, mRAM.get() + mWindowBOffset, 0xA0, 0x20, ~(uint32)0,
                          (mWriteProtect & 2) ? 1 : 0);
    }
    mm.EnableLayer(mpWindowB, true);
}

// Serves both windows, telling them apart by address. With mWindowAHigh at 0x27000, $9010 gives
// 0x27010. The final mask keeps the result inside the image and relies on kFlashSize being a power
// of two.
uint32 QVSIDE3Emulator::WindowAFlashOffset(uint32 address) const {
    const uint32 a = address & 0xFFFF;
    uint32 offset;
    if (a >= 0xA000)
        offset = mWindowBOffset + (a - 0xA000);
    else if (a < 0x9000)
        offset = mWindowALow + (a - 0x8000);
    else
        offset = mWindowAHigh + (a - 0x9000);
    return offset & (kFlashSize - 1);
}

// An access can move the chip into or out of a command sequence, which changes whether reads must
// be trapped, so the layer modes are set again. Once data has been written, the flash counts as
// having firmware.
void QVSIDE3Emulator::OnFlashStateChange() {
    if (mpIndicators && mFlashChip.mbWriteActivity) {
        mFlashChip.mbWriteActivity = false;
        mpIndicators->SetFlashWriteActivity();
        mbFirmwarePresent = true;
    }
    UpdateWindows();
}

sint32 QVSIDE3Emulator::OnFlashRead(uint32 address) {
    uint8 value;
    if (mFlashChip.ReadByte(WindowAFlashOffset(address), value))
        OnFlashStateChange();
    return value;
}

sint32 QVSIDE3Emulator::OnFlashDebugRead(uint32 address) {
    uint8 value;
    mFlashChip.DebugReadByte(WindowAFlashOffset(address), value);
    return value;
}

bool QVSIDE3Emulator::OnFlashWrite(uint32 address, uint8 value) {
    if (mFlashChip.WriteByte(WindowAFlashOffset(address), value))
        OnFlashStateChange();
    return true;
}

uint32 QVSIDE3Emulator::SpecialOffset(uint32 address) const {
    // The same offset as WindowAFlashOffset gives for these pages, but unmasked, because the
    // caller limits it to the size of either RAM or flash.
    const uint32 base = (address & 0xFF00) == 0x8F00 ? mWindowALow : mWindowAHigh;
    return base + 0xF00 + (address & 0xFF);
}

sint32 QVSIDE3Emulator::OnSpecialDebugRead(uint32 address) {
    const uint32 offset = SpecialOffset(address);
    if (!mbWindowAFlash)
        return mRAM[offset & (kRAMSize - 1)];
    uint8 value;
    mFlashChip.DebugReadByte(offset & (kFlashSize - 1), value);
    return value;
}

sint32 QVSIDE3Emulator::OnSpecialRead(uint32 address) {
    const uint32 offset = SpecialOffset(address);
    uint8 value;
    if (!mbWindowAFlash) {
        value = mRAM[offset & (kRAMSize - 1)];
    } else if (!mFlashChip.IsInReadArray()) {
        if (mFlashChip.ReadByte(WindowAFlashOffset(address), value))
            OnFlashStateChange();
    } else {
        value = mFlash[offset & (kFlashSize - 1)];
    }
    const uint32 low = address & 0xFF;
    // The byte is fetched before the bank changes, so the program gets it from the bank that was
    // visible when it made the access.
    if (low >= 0xF6 && low <= 0xF9)
        BankingAccess(address, value);
    return value;
}

bool QVSIDE3Emulator::OnSpecialWrite(uint32 address, uint8 value) {
    if (mbWindowAFlash) {
        if (mFlashChip.WriteByte(WindowAFlashOffset(address), value))
            OnFlashStateChange();
    } else if (!(mWriteProtect & 1)) {
        mRAM[SpecialOffset(address) & (kRAMSize - 1)] = value;
    }
    // The store above has already gone to the old bank. Switching happens even when write
    // protection dropped the byte.
    const uint32 low = address & 0xFF;
    if (low >= 0xF6 && low <= 0xF9)
        BankingAccess(address, value);
    return true;
}

// ---- LEDs --------------------------------------------------------------------------------------

uint32 QVSIDE3Emulator::ComputeLEDColour(uint8 brightness) {
    // The cube root spreads out the dim settings. Up to 75 the light is pure green; beyond that
    // green is full and the surplus goes to red and blue, shifting it towards white. At 255, x is
    // 1.5, which gives 0xBCFFBC.
    const double c = std::cbrt(brightness / 255.0);
    const double x = c > 0 ? 1.5 * c : 0.0;
    const uint32 g = side3_impl::Side3SRGB(std::clamp(x, 0.0, 1.0));
    const uint32 rb = side3_impl::Side3SRGB(std::clamp(x - 1.0, 0.0, 1.0));
    return rb << 16 | g << 8 | rb;
}

void QVSIDE3Emulator::UpdateLEDs() {
    if (!mbLEDEnable || !mpIndicators)
        return;
    // Either bit inverts the other: the green light is on when exactly one of them is set.
    const bool greenLit = mbGreenControl != ((mSDControl & 0x20) != 0);
    const sint32 green = greenLit ? (sint32)mLEDColour : -1;
    // The pending event doubles as the state of the red light, so mpActivityEvent must be up to
    // date before this runs.
    const sint32 red = mpActivityEvent ? 0xA00000 : -1;
    if (green == mReportedGreen && red == mReportedRed)
        return;
    mReportedGreen = green;
    mReportedRed = red;
    mpIndicators->SetCartridgeActivity(green, red);
}

void QVSIDE3Emulator::StartActivity() {
    if (!mpScheduler)
        return;
    // While an event is pending, only the end time moves; OnScheduledEvent waits out the
    // remainder. This avoids rescheduling on every access in a busy stretch.
    mActivityEnd = mpScheduler->GetTick() + kActivityCycles;
    if (!mpActivityEvent) {
        mpScheduler->SetEvent(kActivityCycles, this, kEventActivity, mpActivityEvent);
        UpdateLEDs();
    }
}

void QVSIDE3Emulator::OnScheduledEvent(uint32 id) {
    if (id == kEventDMA) {
        // The event has fired, so its pointer is cleared before DMAReschedule may set a new one.
        mpDMAEvent = nullptr;
        ++mDMAWakeCount;
        DMAAdvance();
        DMAReschedule();
        return;
    }
    mpActivityEvent = nullptr;
    // If activity was renewed 300 ticks after the first start, 300 ticks remain here and the event
    // is set again for those. The signed difference stays correct when the tick counter wraps.
    const sint32 left = (sint32)(mActivityEnd - mpScheduler->GetTick());
    if (left > 0)
        mpScheduler->SetEvent((uint32)left, this, kEventActivity, mpActivityEvent);
    else
        UpdateLEDs();
}

// ---- factory -----------------------------------------------------------------------------------

bool QVCreateDeviceSIDE3(const QVPropertySet&, IQVDevice** device) {
    *device = new QVSIDE3Emulator;
    (*device)->AddRef();
    return true;
}
