/*
 * Emulates a banked flash cartridge with an IDE interface for one card and a battery-backed clock,
 * in two models chosen by mbSide2. Register writes in page $D5 set bank numbers and window flags,
 * from which UpdateLayers derives the flash offsets and the memory layers; NotifyPort then tells
 * the cartridge port whether the left window is in use. Reads normally come straight from the
 * flash image, and flash handlers laid over the windows take writes and the chip's special read
 * modes. The card is a child device whose presence also governs the IDE reset line.
 */
#include <devices/storage/side.h>

#include <base/stream.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/serializer.h>
#include <devices/storage/flashfirmware.h>
#include <machine/memorymanager.h>

#include <cstring>

namespace side_impl {

constexpr QVCartridgePriority kPortPriority = 2;
constexpr int kWindowPriority = 32;
constexpr int kFlashPriority = 33;
constexpr const char* kClockStorageName = "SIDE clock";

}  // namespace side_impl

// One function serves both saving and loading. The two bank fields hold raw register values, as
// SaveState fills them, not bank numbers.
template<class T>
void QVSaveStateSIDE::Exchange(T& rw) {
    rw.Transfer("arch_sdx_bank", &mSDXBank);
    rw.Transfer("arch_top_bank", &mTopBank);
    rw.Transfer("arch_cf_control", &mCFControl);
    rw.Transfer("arch_cf_removed", &mbCFRemoved);
    rw.Transfer("arch_cf_present", &mbCFPresent);
    rw.Transfer("ide_state", &mpIDE);
}

// The template body is visible in this source alone, so both forms are instantiated here for
// callers elsewhere.
template void QVSaveStateSIDE::Exchange(QVSerializer&);
template void QVSaveStateSIDE::Exchange(QVDeserializer&);

QVSIDEEmulator::QVSIDEEmulator(bool side2) : mbSide2(side2), mFlash(new uint8[kFlashSize]) {
    // Erased flash reads as all ones, so this is a blank chip until firmware is loaded.
    memset(mFlash.get(), 0xFF, kFlashSize);
    mClock.Init();
}

QVSIDEEmulator::~QVSIDEEmulator() {
    if (mpCard)
        mpCard->Release();
    mpCard = nullptr;
}

void* QVSIDEEmulator::AsInterface(uint32 id) {
    if (id == QVDeviceInterfaceId("ata "))
        return &mDrive;
    return QVDeviceT::AsInterface(id);
}

void QVSIDEEmulator::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbSide2 ? "side2" : "side");
}

void QVSIDEEmulator::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }
void QVSIDEEmulator::InitMemMap(QVMemoryManager* memory) { mpMemory = memory; }
void QVSIDEEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

// One range, with an exclusive end: $D5E0 to $D5FF.
bool QVSIDEEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD5E0;
    end = 0xD600;
    return true;
}

void QVSIDEEmulator::Init() {
    // The image is filled before the chip and the layers are given pointers to it.
    ReloadFirmware();
    mFlashChip.Init(mFlash.get(), QVFlashType::Am29F040B, mpScheduler);
    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        QVMemoryHandlerTable t;
        // The layer covers all of page $D5 but the cartridge uses just the top 32 bytes. With the
        // pass flags, a handler's -1 or false leaves the access to the layers below.
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        t.mpThis = this;
        t.BindDebugReadHandler<&QVSIDEEmulator::OnDebugRead>();
        t.BindReadHandler<&QVSIDEEmulator::OnRead>();
        t.BindWriteHandler<&QVSIDEEmulator::OnWrite>();
        mpRegisters = mm.CreateLayer(side_impl::kWindowPriority, t, 0xD5, 1);
        mm.SetLayerName(mpRegisters, "SIDE registers");
        mm.EnableLayer(mpRegisters, true);
        // The left window is $20 pages, 8K from $A000. The image start is a placeholder until
        // UpdateLayers selects the bank.
        mpLeftWindow = mm.CreateLayer(side_impl::kWindowPriority, mFlash.get(), 0xA0, 0x20, true);
        mm.SetLayerName(mpLeftWindow, "SIDE left cartridge window");
        if (mbSide2) {
            mpRightWindow = mm.CreateLayer(side_impl::kWindowPriority, mFlash.get(), 0x80, 0x20, true);
            mm.SetLayerName(mpRightWindow, "SIDE right cartridge window");
        }
        // The flash handlers share the pass flags and sit one priority above the windows. Their
        // layers are created for both models, but the right one stays without access modes unless
        // mbSide2 is set.
        QVMemoryHandlerTable f = t;
        f.BindDebugReadHandler<&QVSIDEEmulator::OnFlashDebugRead>();
        f.BindReadHandler<&QVSIDEEmulator::OnFlashRead>();
        f.BindWriteHandler<&QVSIDEEmulator::OnFlashWrite>();
        mpLeftFlash = mm.CreateLayer(side_impl::kFlashPriority, f, 0xA0, 0x20);
        mm.SetLayerName(mpLeftFlash, "SIDE flash control (left cart window)");
        mpRightFlash = mm.CreateLayer(side_impl::kFlashPriority, f, 0x80, 0x20);
        mm.SetLayerName(mpRightFlash, "SIDE flash control (right cart window)");
    }
    mDrive.Init(mpScheduler, mpIndicators, true, false);
    // Without a storage manager the clock still runs, but its contents are neither loaded nor
    // saved.
    if (auto* storage = static_cast<IQVDeviceStorageManager*>(GetService(IQVDeviceStorageManager::kTypeID))) {
        mClockStorage.Init(
            *storage,
            [this](IQVDeviceStorageManager& m) {
                uint8 image[QVRTCDS1305Emulator::kImageSize];
                if (m.LoadNVRAM(side_impl::kClockStorageName, image, sizeof image))
                    mClock.Load(image);
            },
            [this](IQVDeviceStorageManager& m) {
                uint8 image[QVRTCDS1305Emulator::kImageSize];
                mClock.Save(image);
                m.SaveNVRAM(side_impl::kClockStorageName, image, sizeof image);
            });
    }
    // mbOnPort pairs this with the removal in Shutdown, so the cartridge is added once.
    if (mpPort && !mbOnPort) {
        mpPort->AddCartridge(this, side_impl::kPortPriority, mPortSlot);
        mbOnPort = true;
    }
    // Needed even after a reset, since ResetBanks skips the update when the banks already have
    // their reset values.
    UpdateLayers();
}

void QVSIDEEmulator::Shutdown() {
    mClockStorage.Shutdown();
    mFlashChip.Shutdown();
    mDrive.Shutdown();
    if (mpPort && mbOnPort) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mbOnPort = false;
    }
    if (mpMemory)
        for (QVMemoryLayer** layer : {&mpRegisters, &mpLeftWindow, &mpRightWindow, &mpLeftFlash, &mpRightFlash})
            mpMemory->DeleteLayerPtr(layer);
    // The drive has been shut down by now, so the card can be let go. Clearing mpCard keeps the
    // destructor from releasing it twice.
    if (mpCard) {
        mpCard->SetParent(nullptr, -1);
        mpCard->Release();
        mpCard = nullptr;
        mpCardBlock = nullptr;
    }
    mpMemory = nullptr;
    mpScheduler = nullptr;
    mpIndicators = nullptr;
    mpFirmware = nullptr;
    mpPort = nullptr;
}

void QVSIDEEmulator::ColdReset() {
    mFlashChip.ColdReset();
    mClock.ColdReset();
    ResetBanks();
    mbIDEEnabled = true;
    // The drive stays in reset until a control write with bit 0 set releases it. An empty slot
    // counts as a changed card from the start.
    mbIDEReset = true;
    mbCFChanged = !mpCard;
    mDrive.SetReset(true);
}

// ---- firmware ----------------------------------------------------------------------------------

bool QVSIDEEmulator::ReloadFirmware() {
    const bool changed =
        QVLoadStorageFlashFirmware(mpFirmware, mbSide2 ? "side2" : "side", mFlash.get(), kFlashSize, mbFirmwarePresent);
    // The image has just been loaded, so it holds no changes that need saving.
    mFlashChip.mbDirty = false;
    return changed;
}

bool QVSIDEEmulator::GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const {
    if (index)
        return false;
    desc = L"Cartridge ROM";
    return true;
}

void QVSIDEEmulator::SaveWritableFirmware(uint32 index, IKQStream& stream) {
    if (index)
        return;
    stream.Write(mFlash.get(), kFlashSize);
    // Cleared after the write, so an exception from the stream leaves the image marked as unsaved.
    mFlashChip.mbDirty = false;
}

// ---- bus, buttons, diagnostics -----------------------------------------------------------------

void QVSIDEEmulator::GetChildDevices(kqfastvector<IQVDevice*>& devices) {
    if (mpCard)
        devices.push_back(mpCard);
}

// Holds one card: a second one, or a device without a block interface, is ignored.
void QVSIDEEmulator::AddChildDevice(IQVDevice* device) {
    if (mpCard)
        return;
    auto* block = static_cast<IQVBlockDevice*>(device->AsInterface(IQVBlockDevice::kTypeID));
    if (!block)
        return;
    device->AddRef();
    mpCard = device;
    mpCardBlock = block;
    device->SetParent(this, 0);
    mDrive.OpenImage(block);
    // With no card the drive was held in reset; it now takes the state software last asked for.
    // mbCFChanged is left as it is until software acknowledges the card.
    mDrive.SetReset(mbIDEReset);
}

void QVSIDEEmulator::RemoveChildDevice(IQVDevice* device) {
    if (!mpCard || device != mpCard)
        return;
    // The drive lets go of the image before the reference on the card is dropped.
    mDrive.CloseImage();
    device->SetParent(nullptr, -1);
    mpCard = nullptr;
    mpCardBlock = nullptr;
    device->Release();
    mbCFChanged = true;
    // mbIDEReset keeps the value software chose, so that AddChildDevice can restore it for the
    // next card.
    mDrive.SetReset(true);
}

void QVSIDEEmulator::DumpStatus(QVConsoleOutput& output) { mClock.DumpStatus(output); }

void QVSIDEEmulator::ActivateButton(uint32 button, bool down) {
    // The reset button touches the banks alone; the drive, the clock and the flash chip carry on.
    if (button == kButtonReset) {
        ResetBanks();
    } else if (button == kButtonSDX && down != mbSDXSwitch) {
        // The cartridge port hears of it with the next bank register change.
        mbSDXSwitch = down;
        UpdateLayers();
    }
}

// ---- registers ---------------------------------------------------------------------------------

sint32 QVSIDEEmulator::ReadRegister(uint32 address, bool debug) {
    const uint32 low = address & 0xFF;
    if (low < 0xE0)
        return -1;
    switch (low) {
        case 0xE1: return mbSide2 ? mSDXRegister : -1;
        case 0xE2: return mClock.ReadState() ? 0x08 : 0x00;
        case 0xE4: return mbSide2 ? mTopRegister : 0xFF;
        case 0xF8: return mbSide2 ? 0x32 : -1;
        case 0xF9: return mbSide2 ? (mbCFChanged ? 1 : 0) : -1;
        // The last four addresses spell "SIDE" while the SDX switch is on; with it off the first
        // letter is a space.
        case 0xFC: return mbSDXSwitch ? 'S' : ' ';
        case 0xFD: return 'I';
        case 0xFE: return 'D';
        case 0xFF: return 'E';
        default: break;
    }
    if (low >= 0xF0 && low < 0xF8) {
        if (!mbIDEEnabled)
            return -1;
        if (!mpCard)
            return debug ? 0x01 : 0xFF;
        // The low three bits pick the IDE register, so $D5F7 is register 7.
        return debug ? mDrive.DebugReadByte((uint8)(low & 7)) : mDrive.ReadByte((uint8)(low & 7));
    }
    return -1;
}

sint32 QVSIDEEmulator::OnRead(uint32 address) { return ReadRegister(address, false); }
sint32 QVSIDEEmulator::OnDebugRead(uint32 address) { return ReadRegister(address, true); }

bool QVSIDEEmulator::OnWrite(uint32 address, uint8 value) {
    const uint32 low = address & 0xFF;
    if (low < 0xE0)
        return false;
    switch (low) {
        case 0xE0:
            if (!mbSide2)
                WriteSDX(value);
            break;
        case 0xE1:
            if (mbSide2)
                WriteSDX(value);
            break;
        case 0xE2:
            // Bit 1 is inverted on its way to the clock; bits 0 and 2 pass as they are.
            mClock.WriteState((value & 1) != 0, !(value & 2), (value & 4) != 0);
            break;
        case 0xE4:
            WriteTop(value);
            break;
        case 0xF8: case 0xF9: case 0xFA: case 0xFB:
            WriteCFControl(address, value);
            break;
        default:
            if (low >= 0xF0 && low < 0xF8 && mbIDEEnabled && mpCard)
                mDrive.WriteByte((uint8)(low & 7), value);
            break;
    }
    // Addresses from $D5E0 up are claimed even when nothing handles the value.
    return true;
}

void QVSIDEEmulator::WriteCFControl(uint32 address, uint8 value) {
    const uint32 low = address & 0xFF;
    // Without mbSide2, all four addresses act alike and bit 0 alone counts. With it, bit 7
    // switches the IDE registers off at each of the four, bit 0 is obeyed at $D5F8 alone, and a
    // write to $D5F9 acknowledges a card change if a card is present.
    const bool applyReset = !mbSide2 || low == 0xF8;
    if (mbSide2) {
        mbIDEEnabled = !(value & 0x80);
        if (low == 0xF9 && mpCard)
            mbCFChanged = false;
    }
    if (applyReset) {
        mbIDEReset = !(value & 1);
        // An empty slot keeps the drive in reset whatever software writes.
        mDrive.SetReset(mbIDEReset || !mpCard);
    }
}

void QVSIDEEmulator::WriteSDX(uint8 value) {
    if (value == mSDXRegister)
        return;
    mSDXRegister = value;
    // Bit 7 turns the SDX bank off and bit 6 closes the window behind it. With the switch on, 0x05
    // shows bank 5, 0x80 lets the top bank through, and 0xC0 leaves the left window empty.
    mSDXBank = value & 0x80 ? -1 : value & 0x3F;
    mbSDXWindow = !(value & 0x40);
    UpdateLayers();
    NotifyPort();
}

void QVSIDEEmulator::WriteTop(uint8 value) {
    if (value == mTopRegister)
        return;
    mTopRegister = value;
    const bool pair = mbSide2 && (value & 0x40);
    // The register counts from bank 0x20, so 0 selects that bank. A pair is forced to the odd bank
    // because the left window shows its upper half: 0x40 gives bank 0x21 at $A000, with 0x20 at
    // $8000.
    mTopBank = ((value & 0x3F) ^ 0x20) | (pair ? 1 : 0);
    mbTopWindow = !(value & 0x80);
    mbPair = pair;
    UpdateLayers();
    NotifyPort();
}

// Gives the state that writing 0 to both registers would. The registers and the values derived
// from them must change together, because WriteSDX and WriteTop ignore a value equal to the stored
// one.
void QVSIDEEmulator::ResetBanks() {
    mSDXRegister = 0;
    if (mSDXBank != 0 || !mbSDXWindow) {
        mSDXBank = 0;
        mbSDXWindow = true;
        UpdateLayers();
        NotifyPort();
    }
    mTopRegister = 0;
    if (mTopBank != 0x20 || mbPair || !mbTopWindow) {
        mTopBank = 0x20;
        mbTopWindow = true;
        mbPair = false;
        UpdateLayers();
        NotifyPort();
    }
}

// ---- windows -----------------------------------------------------------------------------------

bool QVSIDEEmulator::IsLeftCartActive() const {
    const bool sdxBank = mbSDXSwitch && mSDXBank >= 0;
    const bool sdxOff = mbSDXSwitch && !mbSDXWindow;
    return sdxBank || (mbTopWindow && !sdxOff);
}

void QVSIDEEmulator::NotifyPort() {
    if (mpPort && mbOnPort)
        mpPort->OnLeftWindowChanged(mPortSlot, IsLeftCartActive());
}

void QVSIDEEmulator::SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) {
    if (leftEnable == mbLeftEnabled && rightEnable == mbRightEnabled && cctlEnable == mbCCTLEnabled)
        return;
    mbLeftEnabled = leftEnable;
    mbRightEnabled = rightEnable;
    mbCCTLEnabled = cctlEnable;
    // Before the layers exist the enables are just stored, and the UpdateLayers call in Init
    // applies them.
    if (mpRegisters)
        UpdateLayers();
}

// Must run after a change to a bank, the SDX switch, an enable or the flash chip's read mode. The
// offsets are computed even without memory layers, and FlashOffset uses the same ones, so handlers
// and windows address the same bytes.
void QVSIDEEmulator::UpdateLayers() {
    const bool sdxBank = mbSDXSwitch && mSDXBank >= 0;
    const bool sdxOff = mbSDXSwitch && !mbSDXWindow;
    if (sdxBank)
        mLeftOffset = (uint32)mSDXBank * 0x2000;
    else if (!(mbSDXSwitch && !mbSDXWindow))
        mLeftOffset = (uint32)mTopBank * 0x2000;
    // Clearing bit 13 gives the even bank of the pair: left offset 0x42000 gives right offset
    // 0x40000.
    mRightOffset = mLeftOffset & ~0x2000u;
    if (!mpMemory || !mpRegisters)
        return;
    QVMemoryManager& mm = *mpMemory;
    const bool leftOn = mbLeftEnabled && IsLeftCartActive();
    const bool rightOn = mbSide2 && mbRightEnabled && mbPair && !sdxBank && !sdxOff;
    // Writes go to the chip whenever a window is on, as they may be flash commands. Reads go there
    // just while the chip is out of its read-array mode; otherwise the window layer supplies them
    // directly from the image.
    const QVMemoryAccessMode flashModes =
        (QVMemoryAccessMode)(kQVMemoryAccessMode_W | (mFlashChip.IsInReadArray() ? 0 : kQVMemoryAccessMode_AR));
    mm.SetLayerMemory(mpLeftWindow, mFlash.get() + mLeftOffset, 0xA0, 0x20, ~(uint32)0, 1);
    mm.EnableLayer(mpLeftWindow, leftOn);
    mm.SetLayerModes(mpLeftFlash, leftOn ? flashModes : kQVMemoryAccessMode_0);
    if (mpRightWindow) {
        mm.SetLayerMemory(mpRightWindow, mFlash.get() + mRightOffset, 0x80, 0x20, ~(uint32)0, 1);
        mm.EnableLayer(mpRightWindow, rightOn);
    }
    mm.SetLayerModes(mpRightFlash, rightOn ? flashModes : kQVMemoryAccessMode_0);
    mm.EnableLayer(mpRegisters, mbCCTLEnabled);
}

// Translates a CPU address in either window to a place in the image. With bank 2 on the left,
// $B000 becomes 0x4000 + 0x1000 = 0x5000. The mask relies on kFlashSize being a power of two.
uint32 QVSIDEEmulator::FlashOffset(uint32 address) const {
    const uint32 a = address & 0xFFFF;
    return (a >= 0xA000 ? mLeftOffset + (a - 0xA000) : mRightOffset + (a - 0x8000)) & (kFlashSize - 1);
}

sint32 QVSIDEEmulator::OnFlashRead(uint32 address) {
    uint8 value;
    // A true result calls for new layer modes, as the read may have changed the chip's mode. The
    // debug handler does not touch the layers.
    if (mFlashChip.ReadByte(FlashOffset(address), value))
        UpdateLayers();
    return value;
}

sint32 QVSIDEEmulator::OnFlashDebugRead(uint32 address) {
    uint8 value;
    mFlashChip.DebugReadByte(FlashOffset(address), value);
    return value;
}

bool QVSIDEEmulator::OnFlashWrite(uint32 address, uint8 value) {
    if (mFlashChip.WriteByte(FlashOffset(address), value)) {
        if (mFlashChip.mbWriteActivity && mpIndicators) {
            // The flag is cleared as it is reported, so one burst of activity is not signalled
            // again by later writes.
            mFlashChip.mbWriteActivity = false;
            mpIndicators->SetFlashWriteActivity();
            mbFirmwarePresent = true;
        }
        UpdateLayers();
    }
    return true;
}

// ---- save states -------------------------------------------------------------------------------

void QVSIDEEmulator::GetSnapshotStatus(QVSnapshotStatus& status) const { mDrive.GetSnapshotStatus(status); }

kqrefptr<IQVObjectState> QVSIDEEmulator::SaveState(QVSnapshotContext&) const {
    kqrefptr<QVSaveStateSIDE> s(new QVSaveStateSIDE);
    // Raw register values are saved so that LoadState can replay them through the normal write
    // paths.
    s->mSDXBank = mSDXRegister;
    s->mTopBank = mTopRegister;
    // Rebuilt in the layout of the control register: 0x01 means enabled and out of reset, and 0x00
    // is the state after a cold reset.
    s->mCFControl = (uint8)((mbIDEEnabled ? 0 : 0x80) | (mbIDEReset ? 0 : 0x01));
    s->mbCFRemoved = mbCFChanged;
    s->mbCFPresent = mpCard != nullptr;
    s->mpIDE = mDrive.SaveState();
    return kqrefptr<IQVObjectState>(s.get());
}

void QVSIDEEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    const QVSaveStateSIDE defaults;
    const QVSaveStateSIDE* s = state ? QVCastObjectState<QVSaveStateSIDE>(state) : &defaults;
    // The reset zeroes the bank registers, so the writes below start from a known state and a
    // saved 0 needs no further work. A null state loads the defaults.
    ColdReset();
    OnWrite(mbSide2 ? 0xD5E1 : 0xD5E0, s->mSDXBank);
    WriteTop(s->mTopBank);
    if (mbSide2)
        mbIDEEnabled = !(s->mCFControl & 0x80);
    mbIDEReset = !(s->mCFControl & 1);
    mDrive.SetReset(mbIDEReset || !mpCard);
    // A state saved with a card but loaded into an empty slot is reported to software as a card
    // change.
    mbCFChanged = s->mbCFRemoved || (s->mbCFPresent && !mpCard);
    // Loaded after the SetReset calls, so that they cannot disturb the restored drive state.
    mDrive.LoadState(s->mpIDE.get());
}

// ---- factories ---------------------------------------------------------------------------------

bool QVCreateDeviceSIDE(const QVPropertySet&, IQVDevice** device) {
    *device = new QVSIDEEmulator(false);
    (*device)->AddRef();
    return true;
}

// Both models share one class; the constructor flag selects the firmware, the registers and the
// right window.
bool QVCreateDeviceSIDE2(const QVPropertySet&, IQVDevice** device) {
    *device = new QVSIDEEmulator(true);
    (*device)->AddRef();
    return true;
}
