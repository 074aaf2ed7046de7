/*
 * Emulates both adapters with one class: constructor flags choose the variant, and Init binds a
 * different set of memory handlers for each. For MyIDE, accesses to the control page go straight
 * to the drives. For MyIDE-II, register writes set bank numbers, SetLeftBank and SetRightBank pass
 * changes to UpdateWindow, and that points memory layers into the flash or RAM buffer. Flash
 * commands take a second path through handler layers laid over the windows, which catch reads only
 * while the chip is not in plain read mode. The Init* methods must hand over their services before
 * Init, which ends in ColdReset, and Shutdown undoes Init.
 */
#include <devices/storage/myide.h>

#include <devices/storage/flashfirmware.h>

#include <base/stream.h>
#include <core/asyncdispatcher.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/propertyset.h>
#include <core/serializer.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>

namespace myide_impl {

constexpr QVCartridgePriority kPortPriority = 2;
// Used for the MyIDE control page only; the MyIDE-II control page is created at kCartPriority,
// like the cartridge windows.
constexpr int kControlPriority = 23;
constexpr int kCartPriority = 32;
// One above kCartPriority, so that the flash handlers lie over the plain memory window and can
// take reads and writes from it.
constexpr int kFlashPriority = 33;
// Decodes as left class 0 (flash), right class 3 (window off) and keyhole class 0 (RAM). ColdReset
// sets mLeftBank to 0 and mRightBank to -1 to agree with it, so change them together.
constexpr uint8 kResetBankControl = 0x30;

// A composite bank from a bank control field (bits 1-0 of the class) and a register.
sint32 BankFromClass(uint32 cls, uint8 reg) { return cls == 3 ? -1 : (sint32)((cls << 8) | reg); }

}  // namespace myide_impl

namespace myide = myide_impl;

// The quoted keys name the values in stored states, so renaming one breaks the match with states
// written earlier.
template<class T>
void QVSaveStateMyIDE::Exchange(T& rw) {
    rw.Transfer("arch_select2", &mbSelect2);
    rw.Transfer("ide1_state", &mpIDE1);
    rw.Transfer("ide2_state", &mpIDE2);
}

// The template bodies live in this source file, so both directions are instantiated here for
// callers that see just the declaration.
template void QVSaveStateMyIDE::Exchange(QVSerializer&);
template void QVSaveStateMyIDE::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateMyIDE2::Exchange(T& rw) {
    rw.Transfer("arch_left_page", &mLeftPage);
    rw.Transfer("arch_right_page", &mRightPage);
    rw.Transfer("arch_keyhole_page", &mKeyholePage);
    rw.Transfer("arch_cf_power", &mbCFPower);
    rw.Transfer("arch_cf_reset", &mbCFReset);
    rw.Transfer("arch_cf_altreg", &mbCFAltReg);
    rw.Transfer("arch_cf_control", &mCFControl);
    rw.Transfer("arch_bank_control", &mBankControl);
    rw.Transfer("ram", &mpRAM);
    rw.Transfer("ide_state", &mpIDE);
}

template void QVSaveStateMyIDE2::Exchange(QVSerializer&);
template void QVSaveStateMyIDE2::Exchange(QVDeserializer&);

// MyIDE-II is always on the cartridge page, whatever the second argument says. The buffers are
// allocated for that variant alone, so mFlash and mRAM stay null on a plain MyIDE. Flash starts as
// 0xFF, the erased state.
QVMyIDEEmulator::QVMyIDEEmulator(bool version2, bool cartridgePage)
    : mbVersion2(version2), mbCartridgePage(cartridgePage || version2) {
    if (mbVersion2) {
        mFlash.reset(new uint8[kMemorySize]);
        mRAM.reset(new uint8[kMemorySize]);
        memset(mFlash.get(), 0xFF, kMemorySize);
        memset(mRAM.get(), 0x00, kMemorySize);
    }
}

QVMyIDEEmulator::~QVMyIDEEmulator() {
    // Shutdown releases the children and nulls the slots, so this loop has work only when the
    // device is destroyed with children still attached.
    for (IQVDevice*& child : mpSlots) {
        if (child)
            child->Release();
        child = nullptr;
    }
}

void* QVMyIDEEmulator::AsInterface(uint32 id) {
    // Hands out the first drive whatever mbSelect2 holds; the second drive cannot be reached
    // through this interface.
    if (id == QVDeviceInterfaceId("ata "))
        return &mDrives[0];
    return QVDeviceT::AsInterface(id);
}

void QVMyIDEEmulator::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbVersion2 ? "myide2" : mbCartridgePage ? "myide-d5xx" : "myide-d1xx");
}

void QVMyIDEEmulator::GetSettings(QVPropertySet& settings) {
    if (mbVersion2)
        settings.SetUint32("cpldver", mbCPLDv2 ? 2 : 1);
}

bool QVMyIDEEmulator::SetSettings(const QVPropertySet& settings) {
    // A missing setting reads as 0 and selects the first CPLD version; any value above 1 selects
    // the second. GetSettings writes the value back as 1 or 2.
    if (mbVersion2)
        mbCPLDv2 = settings.GetUint32("cpldver", 0) > 1;
    return true;
}

void QVMyIDEEmulator::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }
void QVMyIDEEmulator::InitMemMap(QVMemoryManager* memory) { mpMemory = memory; }
void QVMyIDEEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}
void QVMyIDEEmulator::InitFirmware(QVFirmwareManager* firmware) { mpFirmware = firmware; }
// The port is dropped for plain MyIDE, so the later null checks on mpPort also keep that variant
// from registering as a cartridge.
void QVMyIDEEmulator::InitCartridge(IQVDeviceCartridgePort* port) { mpPort = mbVersion2 ? port : nullptr; }

bool QVMyIDEEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = mbCartridgePage ? 0xD500 : 0xD100;
    // The end is exclusive: $D500 gives the range $D500 up to but not including $D600.
    end = start + 0x100;
    return true;
}

void QVMyIDEEmulator::Init() {
    if (mbVersion2) {
        // The image is loaded before the flash chip is attached to the buffer. Loading fills
        // mFlash in place, so pointers into it stay valid on later reloads too.
        ReloadFirmware();
        mFlashChip.Init(mFlash.get(), QVFlashType::Am29F040B, mpScheduler);
    }
    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        QVMemoryHandlerTable t;
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        t.mpThis = this;
        if (mbVersion2) {
            t.BindDebugReadHandler<&QVMyIDEEmulator::OnDebugRead2>();
            t.BindReadHandler<&QVMyIDEEmulator::OnRead2>();
            t.BindWriteHandler<&QVMyIDEEmulator::OnWrite2>();
            mpControl = mm.CreateLayer(myide::kCartPriority, t, 0xD5, 1);
            mm.SetLayerName(mpControl, "MyIDE-II control");
            // Both windows start at the base of flash as a placeholder; the ColdReset at the end
            // of Init selects the real bank and enables or disables them.
            mpLeftWindow = mm.CreateLayer(myide::kCartPriority, mFlash.get(), 0xA0, 0x20, true);
            mm.SetLayerName(mpLeftWindow, "MyIDE-II left cartridge window");
            mpRightWindow = mm.CreateLayer(myide::kCartPriority, mFlash.get(), 0x80, 0x20, true);
            mm.SetLayerName(mpRightWindow, "MyIDE-II right cartridge window");
            // Copies the table to keep the object pointer and the pass flags, then replaces the
            // three handlers with those for the flash chip.
            QVMemoryHandlerTable f = t;
            f.BindDebugReadHandler<&QVMyIDEEmulator::OnFlashDebugRead>();
            f.BindReadHandler<&QVMyIDEEmulator::OnFlashRead>();
            f.BindWriteHandler<&QVMyIDEEmulator::OnFlashWrite>();
            mpLeftFlash = mm.CreateLayer(myide::kFlashPriority, f, 0xA0, 0x20);
            mm.SetLayerName(mpLeftFlash, "MyIDE-II left cartridge flash read");
            mpRightFlash = mm.CreateLayer(myide::kFlashPriority, f, 0x80, 0x20);
            mm.SetLayerName(mpRightFlash, "MyIDE-II right cartridge flash read");
        } else {
            t.BindDebugReadHandler<&QVMyIDEEmulator::OnDebugRead>();
            t.BindReadHandler<&QVMyIDEEmulator::OnRead>();
            t.BindWriteHandler<&QVMyIDEEmulator::OnWrite>();
            mpControl = mm.CreateLayer(myide::kControlPriority, t, mbCartridgePage ? 0xD5 : 0xD1, 1);
            mm.SetLayerName(mpControl, "MyIDE control");
        }
        mm.EnableLayer(mpControl, true);
    }
    // The flag guards against registering twice if Init runs again without a Shutdown.
    // AddCartridge fills in mPortSlot, which later port calls need.
    if (mpPort && !mbOnPort) {
        mpPort->AddCartridge(this, myide::kPortPriority, mPortSlot);
        mbOnPort = true;
    }
    IQVAsyncDispatcher* dispatcher = static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher));
    // Each drive is told whether the other slot is empty, and the last argument is true for the
    // second drive.
    mDrives[0].Init(mpScheduler, mpIndicators, !mpSlots[1], false);
    mDrives[1].Init(mpScheduler, mpIndicators, !mpSlots[0], true);
    for (QVIDEEmulator& drive : mDrives)
        drive.SetAsyncDispatcher(dispatcher);
    // Must come last: it programs the windows, reports the left window to the port and sets the
    // drive reset lines, so layers, port and drives have to exist by now.
    ColdReset();
}

// Leaves the port and deletes the layers while mpPort and mpMemory are still set; the service
// pointers are cleared at the end for that reason.
void QVMyIDEEmulator::Shutdown() {
    if (mpPort && mbOnPort) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mbOnPort = false;
    }
    mFlashChip.Shutdown();
    if (mpMemory)
        for (QVMemoryLayer** layer : {&mpControl, &mpLeftWindow, &mpRightWindow, &mpLeftFlash, &mpRightFlash})
            mpMemory->DeleteLayerPtr(layer);
    for (QVIDEEmulator& drive : mDrives)
        drive.Shutdown();
    for (IQVDevice*& child : mpSlots) {
        if (child) {
            // The child is detached before the reference is dropped, since Release may destroy it.
            child->SetParent(nullptr, -1);
            child->Release();
        }
        child = nullptr;
    }
    mpMemory = nullptr;
    mpScheduler = nullptr;
    mpIndicators = nullptr;
    mpFirmware = nullptr;
    mpPort = nullptr;
}

void QVMyIDEEmulator::ColdReset() {
    // MyIDE has no power control, so its drives count as powered and out of reset. MyIDE-II starts
    // with the card unpowered and held in reset until software writes $D50E.
    mbCFPower = !mbVersion2;
    mbCFReset = mbVersion2;
    mbLastBit0 = false;
    mbCFAltReg = false;
    mbSelect2 = false;
    mLeftRegister = mRightRegister = 0;
    mKeyholeOffset = 0;
    mBankControl = myide::kResetBankControl;
    if (mbVersion2) {
        mLeftBank = 0;
        mRightBank = -1;
        // Calls UpdateWindow directly, because SetLeftBank and SetRightBank return early when the
        // number is unchanged, and 0 and -1 are also the initial values. Going through them would
        // leave freshly created layers unprogrammed.
        UpdateWindow(true);
        UpdateWindow(false);
        memset(mRAM.get(), 0xFF, kMemorySize);
    }
    UpdateResetLines();
}

// ---- firmware ----------------------------------------------------------------------------------

bool QVMyIDEEmulator::ReloadFirmware() {
    if (!mbVersion2)
        return false;
    const bool changed = QVLoadStorageFlashFirmware(mpFirmware, "myide2", mFlash.get(), kMemorySize, mbFirmwarePresent);
    // The buffer now matches the loaded image, so there is nothing to save back.
    mFlashChip.mbDirty = false;
    return changed;
}

bool QVMyIDEEmulator::GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const {
    if (!mbVersion2 || index)
        return false;
    desc = L"Cartridge ROM";
    return true;
}

bool QVMyIDEEmulator::IsWritableFirmwareDirty(uint32 index) const { return mbVersion2 && !index && mFlashChip.mbDirty; }

void QVMyIDEEmulator::SaveWritableFirmware(uint32 index, IKQStream& stream) {
    if (!mbVersion2 || index)
        return;
    // Writes the full 512 KB image. The dirty flag is cleared after the write, so the device
    // reports unsaved changes again only after the chip is modified.
    stream.Write(mFlash.get(), kMemorySize);
    mFlashChip.mbDirty = false;
}

// ---- bus ---------------------------------------------------------------------------------------

void QVMyIDEEmulator::GetChildDevices(kqfastvector<IQVDevice*>& devices) { QVIDECableGetChildren(mpSlots, devices); }

// MyIDE-II has one CompactFlash socket.
void QVMyIDEEmulator::AddChildDevice(IQVDevice* device) {
    // The reset lines depend on which slots are filled, so they are recomputed once a child has
    // really been added.
    if (QVIDECableAddChild(this, mpSlots, mDrives, device, mbVersion2 ? 1 : 2))
        UpdateResetLines();
}

void QVMyIDEEmulator::RemoveChildDevice(IQVDevice* device) {
    if (!QVIDECableRemoveChild(mpSlots, mDrives, device))
        return;
    // Pulling the card returns the socket to its unpowered state, so a newly inserted card has to
    // go through the power and reset sequence again.
    if (mbVersion2) {
        mbCFPower = false;
        mbCFReset = true;
        mbCFAltReg = false;
    }
    UpdateResetLines();
}

void QVMyIDEEmulator::UpdateResetLines() {
    // A drive is held in reset while unpowered, while the control holds it in reset, or while its
    // slot is empty. On plain MyIDE just the last condition can be true after a cold reset.
    for (int i = 0; i < 2; ++i)
        mDrives[i].SetReset(!mbCFPower || mbCFReset || !mpSlots[i]);
}

// ---- MyIDE registers ---------------------------------------------------------------------------

QVIDEEmulator* QVMyIDEEmulator::ReadDrive() {
    // If the second drive is selected but its slot is empty, the first drive answers instead. With
    // the first slot empty and the second not selected the result is null, and callers return
    // 0xFF.
    if (mbSelect2 && mpSlots[1])
        return &mDrives[1];
    return mpSlots[0] ? &mDrives[0] : nullptr;
}

sint32 QVMyIDEEmulator::OnRead(uint32 address) {
    QVIDEEmulator* drive = ReadDrive();
    return drive ? drive->ReadByte((uint8)address) : 0xFF;
}

sint32 QVMyIDEEmulator::OnDebugRead(uint32 address) {
    QVIDEEmulator* drive = ReadDrive();
    return drive ? drive->DebugReadByte((uint8)address) : 0xFF;
}

bool QVMyIDEEmulator::OnWrite(uint32 address, uint8 value) {
    // Writes go to both drives, as on a shared IDE cable, where each device sees the register
    // writes and the select bit decides which one acts.
    for (int i = 0; i < 2; ++i)
        if (mpSlots[i])
            mDrives[i].WriteByte((uint8)address, value);
    // Register 6 is the drive/head register, and its bit 4 picks the second drive. The mask also
    // catches the mirrors, such as $D10E. The choice is kept here because reads need a single
    // source.
    if ((address & 7) == 6)
        mbSelect2 = (value & 0x10) != 0;
    return true;
}

// ---- MyIDE-II registers ------------------------------------------------------------------------

sint32 QVMyIDEEmulator::ReadRegisters2(uint32 address, bool debug) {
    uint32 low = address & 0xFF;
    // With the second CPLD version the 64 addresses $D540-$D57F all act as drive register 0, the
    // data register, so an indexed loop can move a run of bytes.
    if (mbCPLDv2 && low >= 0x40 && low < 0x80)
        low = 0;
    if (low < 0x08) {
        if (!mbCFPower || !mpSlots[0])
            return 0xFF;
        if (mbCFAltReg)
            return mDrives[0].ReadByteAlt((uint8)low);
        return debug ? mDrives[0].DebugReadByte((uint8)low) : mDrives[0].ReadByte((uint8)low);
    }
    if (low < 0x10) {
        if (!mpSlots[0])
            return 0x1F;
        // Bit 7 is set when a card is present, bit 6 when it is out of reset and bit 5 when it has
        // power. A powered card still in reset reads 0xBF, a running one 0xFF, and an empty socket
        // 0x1F.
        return 0x9F | (mbCFPower ? 0x20 : 0) | (mbCFReset ? 0 : 0x40);
    }
    if (low < 0x80)
        return -1;
    const uint32 offset = (mKeyholeOffset + (low - 0x80)) & (kMemorySize - 1);
    // The keyhole classes differ from the window classes: here 0 and 1 are RAM and 2 is flash,
    // while a window shows flash for class 0.
    switch ((mBankControl >> 2) & 3) {
        case 0:
        case 1:
            return mRAM[offset];
        case 2: {
            uint8 value;
            if (debug)
                mFlashChip.DebugReadByte(offset, value);
            else
                mFlashChip.ReadByte(offset, value);
            return value;
        }
        default:
            return -1;
    }
}

sint32 QVMyIDEEmulator::OnRead2(uint32 address) { return ReadRegisters2(address, false); }
sint32 QVMyIDEEmulator::OnDebugRead2(uint32 address) { return ReadRegisters2(address, true); }

bool QVMyIDEEmulator::OnWrite2(uint32 address, uint8 value) {
    uint32 low = address & 0xFF;
    if (mbCPLDv2 && low >= 0x40 && low < 0x80)
        low = 0;
    if (low < 0x08) {
        if (mbCFPower && mpSlots[0]) {
            if (mbCFAltReg)
                mDrives[0].WriteByteAlt((uint8)low, value);
            else
                mDrives[0].WriteByte((uint8)low, value);
        }
        return false;
    }
    switch (low) {
        case 0x08: {
            const uint8 reg = value & 0x3F;
            // The register is stored even while the window is off (class 3), so a later control
            // write that turns the window on picks up this bank. With class 1 and value 5 the bank
            // becomes 0x105.
            if (reg != mLeftRegister) {
                mLeftRegister = reg;
                if ((mBankControl & 0xC0) != 0xC0)
                    SetLeftBank((sint32)(((mBankControl & 0xC0u) << 2) | reg));
            }
            return true;
        }
        case 0x0A: {
            const uint8 reg = value & 0x3F;
            if (reg != mRightRegister) {
                mRightRegister = reg;
                if ((mBankControl & 0x30) != 0x30)
                    SetRightBank((sint32)(((mBankControl & 0x30u) << 4) | reg));
            }
            return true;
        }
        case 0x0C:
            // $D50C supplies offset bits 7-14 and $D50D bits 15-18. Writing 0x12 and then 0x03
            // gives 0x900 + 0x18000 = 0x18900, so $D585 reaches byte 0x18905.
            mKeyholeOffset = (mKeyholeOffset & ~0x7F80u) | (uint32)value << 7;
            return true;
        case 0x0D:
            mKeyholeOffset = (mKeyholeOffset & 0x7FFFu) | (uint32)(value & 0x0F) << 15;
            return true;
        case 0x0E:
            WriteCFControl(value);
            return false;
        case 0x0F: {
            // Bits 7-6 hold the left class, 5-4 the right class and 3-2 the keyhole class; bit 1
            // is dropped. From 0x30, writing 0x54 changes both window fields: left and right
            // become class 1 and the keyhole class 1.
            const uint8 control = value & 0xFD;
            const uint8 changed = control ^ mBankControl;
            mBankControl = control;
            if (changed & 0xC0)
                SetLeftBank(myide::BankFromClass(control >> 6, mLeftRegister));
            if (changed & 0x30)
                SetRightBank(myide::BankFromClass((control >> 4) & 3, mRightRegister));
            return true;
        }
        default:
            break;
    }
    if (low < 0x80)
        return false;
    const uint32 offset = (mKeyholeOffset + (low - 0x80)) & (kMemorySize - 1);
    // Class 0 is writable RAM and class 2 goes to the flash chip as a command or data write. Class
    // 1 shows the same RAM to reads but ignores writes.
    switch ((mBankControl >> 2) & 3) {
        case 0:
            mRAM[offset] = value;
            break;
        case 2:
            if (mFlashChip.WriteByte(offset, value))
                AfterFlashWrite();
            break;
        default:
            break;
    }
    return true;
}

// A state machine that takes at most one step per write. Power comes on at a rising edge of bit 1,
// reset is released at a rising edge of bit 0, and after that bit 0 low selects the alternate
// registers. From power off with both bits last low, 0x02, 0x03 powers the card and releases it.
// Writing 0x03 first only powers it, and bit 0 must then go low and high again.
void QVMyIDEEmulator::WriteCFControl(uint8 value) {
    const bool bit1 = (value & 2) != 0;
    const bool bit0 = (value & 1) != 0;
    if (mpSlots[0]) {
        if (!mbCFPower) {
            if (bit1 && !mbLastBit1)
                mbCFPower = true;
        } else if (!bit1) {
            // Clearing bit 1 cuts power at any stage and rearms reset, so the next power-up starts
            // with the card held in reset.
            mbCFPower = false;
            mbCFReset = true;
            mbCFAltReg = false;
        } else if (mbCFReset) {
            if (bit0 && !mbLastBit0)
                mbCFReset = false;
        } else {
            mbCFAltReg = !bit0;
        }
        // The previous bits are latched just while a card is present; writes to an empty socket
        // leave the edge detection unchanged.
        mbLastBit1 = bit1;
        mbLastBit0 = bit0;
    }
    UpdateResetLines();
}

// ---- MyIDE-II windows --------------------------------------------------------------------------

void QVMyIDEEmulator::SetLeftBank(sint32 bank) {
    if (bank == mLeftBank)
        return;
    mLeftBank = bank;
    UpdateWindow(true);
}

void QVMyIDEEmulator::SetRightBank(sint32 bank) {
    if (bank == mRightBank)
        return;
    mRightBank = bank;
    UpdateWindow(false);
}

void QVMyIDEEmulator::UpdateWindow(bool left) {
    const sint32 bank = left ? mLeftBank : mRightBank;
    // The port is told before the layer checks, so it learns of the change even when there is no
    // memory manager. It gets the bank state alone, without the mbLeftEnabled setting.
    if (left && mpPort && mbOnPort)
        mpPort->OnLeftWindowChanged(mPortSlot, bank >= 0);
    QVMemoryLayer* window = left ? mpLeftWindow : mpRightWindow;
    QVMemoryLayer* flash = left ? mpLeftFlash : mpRightFlash;
    if (!mpMemory || !window)
        return;
    QVMemoryManager& mm = *mpMemory;
    if (bank < 0 || !(left ? mbLeftEnabled : mbRightEnabled)) {
        mm.EnableLayer(window, false);
        mm.EnableLayer(flash, false);
        return;
    }
    const uint32 cls = (uint32)bank >> 8;
    if (cls == 0) {
        // The low six bits choose one of 64 banks of 8 KB, which covers exactly the 512 KB buffer.
        // Bank 0x3F starts at 0x7E000.
        mm.SetLayerMemory(window, mFlash.get() + ((uint32)bank & 0x3F) * 0x2000, left ? 0xA0 : 0x80, 0x20,
                          ~(uint32)0, 1);
        mm.EnableLayer(window, true);
        // Writes to a flash bank always go to the chip, since they may be commands. Reads are
        // caught only while the chip is outside read array mode; otherwise the window memory
        // serves them directly.
        mm.SetLayerModes(flash, (QVMemoryAccessMode)(kQVMemoryAccessMode_W |
                                                     (mFlashChip.IsInReadArray() ? 0 : kQVMemoryAccessMode_AR)));
    } else {
        // Classes 1 and 2 both show RAM and differ in the last argument alone: 0 for class 1, and
        // 1 for class 2, as for flash. The flash layer is turned off so that RAM writes do not
        // reach the chip.
        mm.SetLayerMemory(window, mRAM.get() + ((uint32)bank & 0x3F) * 0x2000, left ? 0xA0 : 0x80, 0x20,
                          ~(uint32)0, cls == 1 ? 0 : 1);
        mm.EnableLayer(window, true);
        mm.EnableLayer(flash, false);
    }
}

void QVMyIDEEmulator::SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) {
    const bool leftChanged = leftEnable != mbLeftEnabled;
    const bool rightChanged = rightEnable != mbRightEnabled;
    mbLeftEnabled = leftEnable;
    mbRightEnabled = rightEnable;
    // The new enables are stored before this point because UpdateWindow reads them. The bank
    // numbers are kept while a window is disabled, so enabling it again restores its contents.
    if (leftChanged)
        UpdateWindow(true);
    if (rightChanged)
        UpdateWindow(false);
    if (cctlEnable != mbCCTLEnabled) {
        mbCCTLEnabled = cctlEnable;
        if (mpMemory && mpControl)
            mpMemory->EnableLayer(mpControl, cctlEnable);
    }
}

// Turns a window address into a flash offset using the bank of that window. With left bank 3,
// $B234 gives 3 * 0x2000 + 0x1234 = 0x7234.
uint32 QVMyIDEEmulator::FlashOffset(uint32 address) const {
    const bool left = (address & 0xFFFF) >= 0xA000;
    const sint32 bank = left ? mLeftBank : mRightBank;
    return (((uint32)bank & 0x3F) * 0x2000 + ((address & 0xFFFF) - (left ? 0xA000 : 0x8000))) & (kMemorySize - 1);
}

sint32 QVMyIDEEmulator::OnFlashRead(uint32 address) {
    uint8 value;
    mFlashChip.ReadByte(FlashOffset(address), value);
    // Once the chip is back in read array mode, this window's reads can return to plain memory.
    // The other window's layer, if it is still on, drops out at its own next read.
    if (mpMemory && mFlashChip.IsInReadArray())
        mpMemory->EnableLayer((address & 0xFFFF) >= 0xA000 ? mpLeftFlash : mpRightFlash, kQVMemoryAccessMode_AR,
                              false);
    return value;
}

sint32 QVMyIDEEmulator::OnFlashDebugRead(uint32 address) {
    uint8 value;
    mFlashChip.DebugReadByte(FlashOffset(address), value);
    return value;
}

bool QVMyIDEEmulator::OnFlashWrite(uint32 address, uint8 value) {
    if (mFlashChip.WriteByte(FlashOffset(address), value))
        AfterFlashWrite();
    return true;
}

// Runs after a chip write that reports a change, whether it came through a window or the keyhole.
// Both windows are checked because they share one chip: a command sent through one changes what
// the other reads.
void QVMyIDEEmulator::AfterFlashWrite() {
    if (mpMemory) {
        const bool busy = !mFlashChip.IsInReadArray();
        // The layer is touched just for an enabled window that shows flash (class 0); otherwise it
        // would cover RAM or a window that is switched off.
        if (mLeftBank >= 0 && !(mLeftBank >> 8) && mbLeftEnabled)
            mpMemory->EnableLayer(mpLeftFlash, kQVMemoryAccessMode_AR, busy);
        if (mRightBank >= 0 && !(mRightBank >> 8) && mbRightEnabled)
            mpMemory->EnableLayer(mpRightFlash, kQVMemoryAccessMode_AR, busy);
    }
    if (mFlashChip.mbWriteActivity) {
        mFlashChip.mbWriteActivity = false;
        if (mpIndicators)
            mpIndicators->SetFlashWriteActivity();
        // Flash that software has programmed counts as firmware, even if no image was loaded.
        mbFirmwarePresent = true;
    }
}

// ---- save states -------------------------------------------------------------------------------

void QVMyIDEEmulator::GetSnapshotStatus(QVSnapshotStatus& status) const {
    mDrives[0].GetSnapshotStatus(status);
    if (!mbVersion2)
        mDrives[1].GetSnapshotStatus(status);
}

kqrefptr<IQVObjectState> QVMyIDEEmulator::SaveState(QVSnapshotContext&) const {
    if (!mbVersion2) {
        kqrefptr<QVSaveStateMyIDE> s(new QVSaveStateMyIDE);
        s->mbSelect2 = mbSelect2;
        s->mpIDE1 = mDrives[0].SaveState();
        s->mpIDE2 = mDrives[1].SaveState();
        return kqrefptr<IQVObjectState>(s.get());
    }
    kqrefptr<QVSaveStateMyIDE2> s(new QVSaveStateMyIDE2);
    s->mLeftPage = mLeftRegister;
    s->mRightPage = mRightRegister;
    // The offset is a multiple of 128, so the shift loses nothing: 0x18900 is stored as 0x312, and
    // its two bytes are the values for $D50D and $D50C. Flash contents are not put in the state.
    s->mKeyholePage = (uint16)(mKeyholeOffset >> 7);
    s->mbCFPower = mbCFPower;
    s->mbCFReset = mbCFReset;
    s->mbCFAltReg = mbCFAltReg;
    s->mCFControl = (uint8)((mbLastBit1 ? 2 : 0) | (mbLastBit0 ? 1 : 0));
    s->mBankControl = mBankControl;
    s->mpRAM = new QVSaveStateMemoryBuffer;
    s->mpRAM->mpDirectPackagingPath = L"myide2-ram.bin";
    s->mpRAM->GetWriteBuffer().assign(mRAM.get(), kMemorySize);
    s->mpIDE = mDrives[0].SaveState();
    return kqrefptr<IQVObjectState>(s.get());
}

void QVMyIDEEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    if (!mbVersion2) {
        // Without a state the defaults are loaded, so the device still ends up in a defined
        // condition.
        const QVSaveStateMyIDE defaults;
        const QVSaveStateMyIDE* s = state ? QVCastObjectState<QVSaveStateMyIDE>(state) : &defaults;
        mbSelect2 = s->mbSelect2;
        mDrives[0].LoadState(s->mpIDE1.get());
        mDrives[1].LoadState(s->mpIDE2.get());
        return;
    }
    const QVSaveStateMyIDE2 defaults;
    const QVSaveStateMyIDE2* s = state ? QVCastObjectState<QVSaveStateMyIDE2>(state) : &defaults;
    // The registers are replayed as writes, in the order the hardware would need them.
    OnWrite2(0xD508, s->mLeftPage);
    OnWrite2(0xD50A, s->mRightPage);
    OnWrite2(0xD50C, (uint8)s->mKeyholePage);
    OnWrite2(0xD50D, (uint8)(s->mKeyholePage >> 8));
    OnWrite2(0xD50F, s->mBankControl);
    // The card flags are set directly instead of replaying $D50E. That register works on edges and
    // ignores an empty socket, so a single write could not reproduce power, reset and alternate
    // register state.
    mbLastBit1 = (s->mCFControl & 2) != 0;
    mbLastBit0 = (s->mCFControl & 1) != 0;
    mbCFPower = s->mbCFPower;
    mbCFReset = s->mbCFReset;
    mbCFAltReg = s->mbCFAltReg;
    UpdateResetLines();
    mDrives[0].LoadState(s->mpIDE.get());
    // RAM is cleared first, so a missing or short buffer leaves zeros in the rest, and a longer
    // one is cut at 512 KB. The copy goes into the existing buffer because the window layers point
    // into it.
    memset(mRAM.get(), 0, kMemorySize);
    if (s->mpRAM) {
        const kqfastvector<uint8>& bytes = s->mpRAM->GetReadBuffer();
        memcpy(mRAM.get(), bytes.data(), std::min<size_t>(bytes.size(), kMemorySize));
    }
}

// ---- factories ---------------------------------------------------------------------------------

namespace myide_impl {
// The reference added here passes to the caller, who has to release it.
bool Create(bool version2, bool cartridgePage, IQVDevice** device) {
    *device = new QVMyIDEEmulator(version2, cartridgePage);
    (*device)->AddRef();
    return true;
}
}  // namespace myide_impl

bool QVCreateDeviceMyIDED1xx(const QVPropertySet&, IQVDevice** device) { return myide::Create(false, false, device); }
bool QVCreateDeviceMyIDED5xx(const QVPropertySet&, IQVDevice** device) { return myide::Create(false, true, device); }
bool QVCreateDeviceMyIDE2(const QVPropertySet&, IQVDevice** device) { return myide::Create(true, true, device); }
