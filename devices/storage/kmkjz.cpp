/*
 * Puts a parallel-bus IDE interface into the machine's memory map and routes accesses to two
 * drives, a serial clock, banked flash and banked RAM. The manager's select call sets the flag
 * that gates the $D1xx registers and shows the $D800-$DFFF windows; register writes then move
 * those windows. Flash reads normally come straight from mapped memory, and a handler layer above
 * takes them over while a chip is executing a command, so chip state and layer modes must be
 * resynchronised after accesses. The Init* calls that supply services come before Init, which
 * hands them on to the drives.
 */
#include <devices/storage/kmkjz.h>

#include <base/stream.h>
#include <core/asyncdispatcher.h>
#include <core/consoleoutput.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/propertyset.h>
#include <devices/storage/flashfirmware.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <cstring>

namespace kmkjz_impl {

constexpr int kLayerPriority = 48;
// The SDX handler layer sits one priority above the SDX memory layer, so that when its read mode
// is on it hides the plain flash contents.
constexpr int kSDXPriority = 4;
constexpr int kSDXControlPriority = 5;
constexpr QVCartridgePriority kPortPriority = 3;
constexpr const char* kClockStorageName = "IDEPlus clock";
// Indexed by Revision. The empty first entry is v1, which has no revision setting.
constexpr const wchar_t* kRevisionNames[5] = {L"", L"c", L"d", L"s", L"e"};

}  // namespace kmkjz_impl

namespace kmkjz = kmkjz_impl;

QVKMKJZIDE::QVKMKJZIDE(bool v2)
    : mbV2(v2),
      mRevision(v2 ? kRevD : kRevV1),
      mRAM(new uint8[kRAMSize]),
      mFirmware(new uint8[v2 ? 131072 : 3072]),
      mSDX(v2 ? new uint8[kSDXSize] : nullptr) {
    memset(mRAM.get(), 0xFF, kRAMSize);
    // 0xFF is the erased state of flash, so a chip with no image loaded looks blank and can be
    // programmed.
    memset(mFirmware.get(), 0xFF, FirmwareSize());
    // Bound without a clock until the scheduler comes (operations then end at once).
    mMainFlash.Init(mFirmware.get(), QVFlashType::Am29F010, nullptr, FirmwareSize());
    if (mSDX) {
        memset(mSDX.get(), 0xFF, kSDXSize);
        mSDXFlash.Init(mSDX.get(), QVFlashType::Am29F040B, nullptr);
    }
}

QVKMKJZIDE::~QVKMKJZIDE() {
    // The drives go first because the block devices plugged into them are the children released
    // below.
    for (QVIDEEmulator& drive : mDrives)
        drive.Shutdown();
    // Shutdown leaves these slots null, so this loop has work only when the device is destroyed
    // without it.
    for (IQVDevice*& child : mpSlots) {
        if (child)
            child->Release();
        child = nullptr;
    }
}

void* QVKMKJZIDE::AsInterface(uint32 id) {
    // The interface query exposes the first drive only; the second one is reached through
    // GetDrive.
    if (id == QVDeviceInterfaceId("ata "))
        return &mDrives[0];
    return QVDeviceT::AsInterface(id);
}

void QVKMKJZIDE::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbV2 ? "kmkjzide2" : "kmkjzide");
}

void QVKMKJZIDE::GetSettingsBlurb(KQStringW& text) {
    text.sprintf(L"ID %u", (unsigned)mId);
    if (mbV2) {
        static constexpr const wchar_t* kRevs[5] = {L"", L" (rev C)", L" (rev D)", L" (rev S)", L" (rev E)"};
        text += kRevs[mRevision];
    }
}

void QVKMKJZIDE::GetSettings(QVPropertySet& settings) {
    settings.SetUint32("id", mId);
    if (!mbV2)
        return;
    settings.SetString("revision", kmkjz::kRevisionNames[mRevision]);
    settings.SetBool("enablesdx", mbSDXSetting);
    settings.SetBool("writeprotect", mbWriteProtect);
    settings.SetBool("nvramguard", mbNVRAMGuard);
}

// Ids above 7 are ignored and the present id stays. The revision must be exactly one letter; null,
// longer or unknown text gives revision d. Returns true even when a value was rejected.
bool QVKMKJZIDE::SetSettings(const QVPropertySet& settings) {
    const uint32 id = settings.GetUint32("id", 0);
    if (id <= 7 && id != mId) {
        // The bus identifies the device by a mask made from mId, so the device leaves under its
        // old id and joins again under the new one.
        const bool attached = mpPBI && mbOnPBI;
        if (attached)
            mpPBI->RemoveDevice(this);
        mId = (uint8)id;
        if (attached)
            mpPBI->AddDevice(this);
    }
    if (mbV2) {
        const wchar_t* rev = settings.GetString("revision", L"d");
        uint8 revision = kRevD;
        if (rev && rev[0] && !rev[1])
            revision = rev[0] == L'c' ? kRevC : rev[0] == L's' ? kRevS : rev[0] == L'e' ? kRevE : kRevD;
        if (revision != mRevision) {
            mRevision = revision;
            // Only revision s has a Covox, so the old one is dropped on a change and SetupCovox
            // decides whether the new board gets one.
            if (mpCovox) {
                mpCovox->Shutdown();
                mpCovox.reset();
            }
            // Before the mixer is known nothing is built here; Init calls SetupCovox later.
            if (mpMixer)
                SetupCovox();
        }
        // This stores the switch position only. The running SDX state in mbSDXEnabled picks it up
        // at the next cold reset.
        mbSDXSetting = settings.GetBool("enablesdx", true);
        mbWriteProtect = settings.GetBool("writeprotect", false);
        mbNVRAMGuard = settings.GetBool("nvramguard", true);
    }
    return true;
}

// Can be called repeatedly: it does nothing for other revisions or when a Covox exists already.
void QVKMKJZIDE::SetupCovox() {
    if (mRevision != kRevS || mpCovox)
        return;
    mpCovox = std::make_unique<QVCovoxEmulator>();
    mpCovox->Init(nullptr, mpScheduler, mpMixer);
}

// Binds the flash chips again, now with a clock for their timed operations. It has to run before
// Init, which passes mpScheduler to the drives and the Covox.
void QVKMKJZIDE::InitScheduling(QVScheduler* fast, QVScheduler*) {
    mpScheduler = fast;
    mMainFlash.Init(mFirmware.get(), QVFlashType::Am29F010, fast, FirmwareSize());
    if (mbV2)
        mSDXFlash.Init(mSDX.get(), QVFlashType::Am29F040B, fast);
}

void QVKMKJZIDE::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVKMKJZIDE::InitIRQSource(QVIRQController* irq) {
    // v1 has no interrupt: its mask stays 0, and AssertIRQ then only records the state.
    if (!mbV2)
        return;
    mpIRQ = irq;
    mIRQMask = irq->AllocateIRQ();
}

bool QVKMKJZIDE::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD100;
    // The end is exclusive: the range is the single page $D1.
    end = 0xD200;
    return true;
}

void QVKMKJZIDE::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    QVMemoryManager& mm = *memory;
    QVMemoryHandlerTable t;
    // With passing enabled, a handler that returns -1 on a read or false on a write lets the
    // access through to what lies below.
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = this;
    t.BindDebugReadHandler<&QVKMKJZIDE::OnDebugRead>();
    t.BindReadHandler<&QVKMKJZIDE::OnRead>();
    t.BindWriteHandler<&QVKMKJZIDE::OnWrite>();
    mpControl = mm.CreateLayer(kmkjz::kLayerPriority, t, 0xD1, 1);
    mm.SetLayerName(mpControl, "IDEPlus control");
    // Stays enabled even while the device is deselected, because $D1FE and, on revision s, $D1FB
    // accept writes at that time. ReadRegister and OnWrite check the selection themselves.
    mm.EnableLayer(mpControl, true);

    // Sizes are in 256-byte pages: 6 pages give the 1,536-byte flash window at $D800, and 2 pages
    // give the 512-byte RAM window at $DE00.
    mpFlashLayer = mm.CreateLayer(kmkjz::kLayerPriority, mFirmware.get(), 0xD8, 0x06, true);
    mm.SetLayerName(mpFlashLayer, "IDEPlus flash");
    QVMemoryHandlerTable f = t;
    f.BindDebugReadHandler<&QVKMKJZIDE::OnFlashDebugRead>();
    f.BindReadHandler<&QVKMKJZIDE::OnFlashRead>();
    f.BindWriteHandler<&QVKMKJZIDE::OnFlashWrite>();
    // Covers the same pages as the flash layer. SyncFlashControl decides which kinds of access it
    // catches.
    mpFlashControl = mm.CreateLayer(kmkjz::kLayerPriority, f, 0xD8, 0x06);
    mm.SetLayerName(mpFlashControl, "IDEPlus flash control");
    mpRAMLayer = mm.CreateLayer(kmkjz::kLayerPriority, mRAM.get(), 0xDE, 0x02, false);
    mm.SetLayerName(mpRAMLayer, "IDEPlus RAM");
    if (mbV2) {
        // 0x20 pages make one 8K bank at $A000; UpdateSDXLayers points it at the current bank.
        mpSDXLayer = mm.CreateLayer(kmkjz::kSDXPriority, mSDX.get(), 0xA0, 0x20, true);
        mm.SetLayerName(mpSDXLayer, "IDEPlus SDX");
        QVMemoryHandlerTable s = t;
        s.BindDebugReadHandler<&QVKMKJZIDE::OnSDXDebugRead>();
        s.BindReadHandler<&QVKMKJZIDE::OnSDXRead>();
        s.BindWriteHandler<&QVKMKJZIDE::OnSDXWrite>();
        mpSDXControl = mm.CreateLayer(kmkjz::kSDXControlPriority, s, 0xA0, 0x20);
        mm.SetLayerName(mpSDXControl, "IDEPlus SDX control");
    }
    // The layers have just been created, so the reset sets their starting banks, enables and
    // access modes.
    ColdReset();
}

void QVKMKJZIDE::Init() {
    SetupCovox();
    IQVAsyncDispatcher* dispatcher = static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher));
    // Each drive is told whether it is alone on the cable, which is the case when the other slot
    // is empty.
    mDrives[0].Init(mpScheduler, mpIndicators, !mpSlots[1], false);
    mDrives[1].Init(mpScheduler, mpIndicators, !mpSlots[0], true);
    for (QVIDEEmulator& drive : mDrives)
        drive.SetAsyncDispatcher(dispatcher);
    if (auto* storage = static_cast<IQVDeviceStorageManager*>(GetService(IQVDeviceStorageManager::kTypeID))) {
        mClockStorage.Init(
            *storage,
            [this](IQVDeviceStorageManager& m) {
                uint8 image[QVRTCV3021Emulator::kImageSize];
                // A failed load leaves the image buffer unset, so the clock is touched only on
                // success.
                if (m.LoadNVRAM(kmkjz::kClockStorageName, image, sizeof image))
                    mClock.Load(image);
            },
            [this](IQVDeviceStorageManager& m) {
                uint8 image[QVRTCV3021Emulator::kImageSize];
                // With the guard on, the image holds the last user data instead of the clock's
                // current contents; DumpStatus shows the two side by side.
                mClock.Save(image, mbNVRAMGuard);
                m.SaveNVRAM(kmkjz::kClockStorageName, image, sizeof image);
            });
    }
    if (mpPort && !mbOnPort) {
        mpPort->AddCartridge(this, kmkjz::kPortPriority, mPortSlot);
        // Must be set before TellPort, which does nothing until the device is on the port.
        mbOnPort = true;
        TellPort();
    }
    // Loads into the buffers that the layers and flash chips already point at, so nothing needs
    // mapping again.
    ReloadFirmware();
}

void QVKMKJZIDE::Shutdown() {
    mClockStorage.Shutdown();
    // The port, memory, interrupt and bus links are undone while their pointers are still valid;
    // the pointers are cleared afterwards.
    if (mpPort && mbOnPort) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mbOnPort = false;
    }
    if (mpMemory)
        for (QVMemoryLayer** layer :
             {&mpControl, &mpFlashLayer, &mpFlashControl, &mpRAMLayer, &mpSDXLayer, &mpSDXControl})
            mpMemory->DeleteLayerPtr(layer);
    if (mpIRQ && mIRQMask) {
        // The line is released before its mask is given back, so no asserted interrupt outlives
        // its owner.
        mpIRQ->Negate(mIRQMask, false);
        mpIRQ->FreeIRQ(mIRQMask);
    }
    mpIRQ = nullptr;
    mIRQMask = 0;
    if (mpPBI && mbOnPBI) {
        mpPBI->RemoveDevice(this);
        mbOnPBI = false;
    }
    for (IQVDevice*& child : mpSlots) {
        if (child) {
            // The back pointer is cut before the slot's reference is dropped, since the child may
            // live on under other references.
            child->SetParent(nullptr, -1);
            child->Release();
        }
        child = nullptr;
    }
    mpScheduler = nullptr;
    mpIndicators = nullptr;
    mMainFlash.Shutdown();
    mSDXFlash.Shutdown();
    if (mpCovox) {
        mpCovox->Shutdown();
        mpCovox.reset();
    }
    mpMemory = nullptr;
    mpPort = nullptr;
    mpPBI = nullptr;
}

// Resets chips and drives first, because the layer updates below derive their modes from the chip
// state. The SDX switch setting takes effect here.
void QVKMKJZIDE::ColdReset() {
    memset(mRAM.get(), 0xFF, kRAMSize);
    // With the guard on, the clock's NVRAM is restored, matching the guarded copy that is written
    // to storage.
    if (mbNVRAMGuard)
        mClock.Restore();
    mMainFlash.ColdReset();
    if (mbV2)
        mSDXFlash.ColdReset();
    for (QVIDEEmulator& drive : mDrives)
        drive.ColdReset();
    mSDXBank = 0;
    mbSDXEnabled = mbV2 && mbSDXSetting;
    // This does not expose the external cartridge while SDX is on: TellPort passes it through only
    // when SDX is off.
    mbExternalCart = true;
    TellPort();
    UpdateSDXLayers();
    WarmReset();
    mbSelect2 = false;
}

// Returns the flash and RAM windows to their first bank and turns the interrupt off. RAM contents,
// the SDX bank and the cartridge switches survive a warm reset.
void QVKMKJZIDE::WarmReset() {
    SetFlashWindow(0);
    SetRAMWindow(0);
    SyncFlashControl();
    mbIRQEnabled = false;
    AssertIRQ(false);
    if (mpCovox)
        mpCovox->WarmReset();
}

// ---- firmware ----------------------------------------------------------------------------------

bool QVKMKJZIDE::ReloadFirmware() {
    // The loaded image becomes the new saved state, so earlier changes no longer count as unsaved.
    mMainFlash.mbDirty = false;
    bool present = false;
    bool changed = QVLoadStorageFlashFirmware(mpFirmware, mbV2 ? "kmkjzide2" : "kmkjzide", mFirmware.get(),
                                              FirmwareSize(), present);
    mbFirmwarePresent = present;
    if (mbV2) {
        mSDXFlash.mbDirty = false;
        bool sdxPresent = false;
        // sdxPresent is not kept: a missing SDX image leaves the reported firmware status alone.
        changed |= QVLoadStorageFlashFirmware(mpFirmware, "kmkjzide2_sdx", mSDX.get(), kSDXSize, sdxPresent);
    }
    return changed;
}

bool QVKMKJZIDE::GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const {
    if (index == 0) {
        desc = L"Main";
        return true;
    }
    if (index == 1 && mbV2) {
        desc = L"SDX";
        return true;
    }
    return false;
}

bool QVKMKJZIDE::IsWritableFirmwareDirty(uint32 index) const {
    // Parsed as index 0 against everything after the colon, so v1 reports false for index 1.
    return index == 0 ? mMainFlash.mbDirty : index == 1 && mbV2 && mSDXFlash.mbDirty;
}

void QVKMKJZIDE::SaveWritableFirmware(uint32 index, IKQStream& stream) {
    if (index == 0) {
        stream.Write(mFirmware.get(), (sint32)FirmwareSize());
        // From here on, only later programming makes the image count as unsaved again.
        mMainFlash.mbDirty = false;
    } else if (index == 1 && mbV2) {
        stream.Write(mSDX.get(), (sint32)kSDXSize);
        mSDXFlash.mbDirty = false;
    }
}

// ---- parallel bus ------------------------------------------------------------------------------

void QVKMKJZIDE::InitPBI(IQVDevicePBIManager* pbi) {
    mpPBI = pbi;
    pbi->AddDevice(this);
    mbOnPBI = true;
}

void QVKMKJZIDE::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    // The bus works with a one-bit mask, not the number: id 3 becomes 0x08.
    info.mDeviceId = (uint8)(1u << mId);
    info.mbHasIrq = mbV2;
}

// The flag is set before the early return and before SyncFlashControl, which reads it. The
// register handlers use it too, so selection works on them without any layer change.
void QVKMKJZIDE::SelectPBIDevice(bool enable) {
    mbSelected = enable;
    if (!mpMemory)
        return;
    mpMemory->EnableLayer(mpFlashLayer, enable);
    mpMemory->EnableLayer(mpRAMLayer, enable);
    SyncFlashControl();
}

uint8 QVKMKJZIDE::ReadPBIStatus(uint8 busValue, bool) {
    const uint8 bit = (uint8)(1u << mId);
    // Replaces only this device's bit and keeps those of the others: with id 2, no interrupt and a
    // bus value of 0xFF, the result is 0xFB.
    return mbIRQAsserted ? busValue | bit : busValue & ~bit;
}

// ---- bus, buttons ------------------------------------------------------------------------------

void QVKMKJZIDE::GetChildDevices(kqfastvector<IQVDevice*>& devices) { QVIDECableGetChildren(mpSlots, devices); }

void QVKMKJZIDE::AddChildDevice(IQVDevice* device) { QVIDECableAddChild(this, mpSlots, mDrives, device); }

void QVKMKJZIDE::RemoveChildDevice(IQVDevice* device) { QVIDECableRemoveChild(mpSlots, mDrives, device); }

// 0x70 has bits 4, 5 and 6 set, one for each button number.
uint32 QVKMKJZIDE::GetSupportedButtons() const { return HasButtons() ? 0x70 : 0; }

bool QVKMKJZIDE::IsButtonDepressed(uint32 button) const {
    if (!HasButtons())
        return false;
    // The disk switch button is momentary and has no held state, so it reports false.
    return button == kButtonWriteProtect ? mbWriteProtect : button == kButtonSDXEnable && mbSDXSetting;
}

// Acts on the press and ignores the release; otherwise the two toggles would flip back at once.
void QVKMKJZIDE::ActivateButton(uint32 button, bool down) {
    if (!HasButtons() || !down)
        return;
    switch (button) {
        case kButtonSwitchDisks:
            // The button requests an interrupt only if software has enabled it. A press while
            // disabled is lost, not remembered.
            if (mbIRQEnabled && !mbIRQAsserted)
                AssertIRQ(true);
            break;
        case kButtonWriteProtect: mbWriteProtect = !mbWriteProtect; break;
        // Changes the switch only; the SDX window follows at the next cold reset.
        case kButtonSDXEnable: mbSDXSetting = !mbSDXSetting; break;
        default: break;
    }
}

void QVKMKJZIDE::DumpStatus(QVConsoleOutput& output) {
    uint8 current[QVRTCV3021Emulator::kImageSize], saved[QVRTCV3021Emulator::kImageSize];
    // The second argument picks the copy: false for the current contents, true for the last user
    // data.
    mClock.Save(current, false);
    mClock.Save(saved, true);
    auto row = [&](const char* title, const uint8* r) {
        output("  %s%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", title, r[0], r[1], r[2], r[3], r[4], r[5],
               r[6], r[7], r[8], r[9]);
    };
    output("KMK/JZ IDE v%c status:", mbV2 ? '2' : '1');
    row("NVRAM (current):         ", current);
    row("NVRAM (last user data):  ", saved);
    output("  SDX enabled:           %s%s", mbSDXEnabled ? "yes" : "no",
           mbLeftEnabled ? "" : " (disabled by upstream cart)");
    output("  External cart enabled: %s", mbExternalCart ? "yes" : "no");
    output("  IRQ status:            %s (%s)", mbIRQEnabled ? "enabled" : "disabled",
           mbIRQAsserted ? "asserted" : "negated");
}

// ---- registers ---------------------------------------------------------------------------------

QVIDEEmulator* QVKMKJZIDE::SelectedDrive() {
    // When device 1 is selected but its slot is empty, drive 0 answers the reads.
    return mbSelect2 && mpSlots[1] ? &mDrives[1] : &mDrives[0];
}

// Serves normal and debugger reads. Debug reads must not advance the drive's data, change the
// latch or clock the V3021. A result of -1 means the device does not drive the bus.
sint32 QVKMKJZIDE::ReadRegister(uint32 address, bool debug) {
    if (!mbSelected)
        return -1;
    const uint32 low = address & 0xFF;
    const uint8 idMask = (uint8)(1u << mId);
    QVIDEEmulator& drive = *SelectedDrive();
    if (low < 0x10)
        return mDataLatch;
    if (low == 0x10) {
        // The 16-bit word is fetched here: the low byte is returned and the high byte is kept for
        // a read of $D100-$D10F. For a word of 0x12AB, $D110 gives 0xAB and then $D100 gives 0x12,
        // so $D110 must be read first.
        const uint16 word = drive.ReadDataLatch(!debug);
        if (!debug)
            mDataLatch = (uint8)(word >> 8);
        return (uint8)word;
    }
    // $D111-$D117 map to drive registers 1 to 7.
    if (low < 0x18)
        return debug ? drive.DebugReadByte((uint8)(low & 7)) : drive.ReadByte((uint8)(low & 7));
    switch (low) {
        case 0x1E: return debug ? drive.DebugReadByte(7) : drive.ReadByte(7);
        // The clock bit is bit 7 and the other bits read as 1, so the result is 0xFF or 0x7F.
        case 0x20: return ((debug ? mClock.DebugReadBit() : mClock.ReadBit()) ? 0x80 : 0x00) | 0x7F;
        // The status flags here and at $D1FC and $D1FD are active low on the device's own id bit:
        // with id 0 a set flag reads 0xFE.
        case 0xF8: return mRevision == kRevE && !mbIRQEnabled ? (uint8)~idMask : 0xFF;
        case 0xFA:
            // Bit 4 shows write protection and bit 5 an empty first slot: protected with a disk
            // gives 0xDF, unprotected without one gives 0xEF.
            return mRevision == kRevE ? 0xCF | (mbWriteProtect ? 0x10 : 0) | (mpSlots[0] ? 0 : 0x20) : 0xFF;
        case 0xFC: return (mRevision == kRevD || mRevision == kRevS) && mbWriteProtect ? (uint8)~idMask : 0xFF;
        case 0xFD: return (mRevision == kRevD || mRevision == kRevS) && !mbIRQEnabled ? (uint8)~idMask : 0xFF;
        // Left to the bus; this device's interrupt bit is supplied by ReadPBIStatus.
        case 0xFF: return -1;
        default: return 0xFF;
    }
}

sint32 QVKMKJZIDE::OnRead(uint32 address) { return ReadRegister(address, false); }
sint32 QVKMKJZIDE::OnDebugRead(uint32 address) { return ReadRegister(address, true); }

// Returns true when the write is consumed and false to pass it on.
bool QVKMKJZIDE::OnWrite(uint32 address, uint8 value) {
    const uint32 low = address & 0xFF;
    // Handled before the selection check, so the Covox plays even while another bus device is
    // selected.
    if (low == 0xFB && mRevision == kRevS) {
        mCovoxValue = value;
        if (mpCovox)
            mpCovox->WriteMono(value);
        return true;
    }
    // $D1FE stays reachable without selection, so code can switch the cartridge area at times when
    // the device is not selected.
    if (!mbSelected && low != 0xFE)
        return false;
    if (low < 0x10) {
        // Holds the high byte of the next data word, so it must be written before $D110, which
        // sends the whole word.
        mDataLatch = value;
        return true;
    }
    if (low < 0x18) {
        if (low == 0x10) {
            // Both drives share the cable and see every write here, selected or not; each acts
            // according to its own registers.
            for (QVIDEEmulator& drive : mDrives)
                drive.WriteDataLatch(value, mDataLatch);
            return true;
        }
        if (low == 0x16)
            mbSelect2 = (value & 0x10) != 0;
        for (QVIDEEmulator& drive : mDrives)
            drive.WriteByte((uint8)(low & 7), value);
        return true;
    }
    switch (low) {
        case 0x20:
            mClock.WriteBit((value & 0x80) != 0);
            break;
        case 0xA0:
        case 0xC0:
            // On v1 the address alone picks the bank and the value is ignored: $D1A0 shows the
            // second 1,536 bytes of the 3,072-byte firmware and the second RAM page pair, $D1C0
            // the first of each.
            if (!mbV2) {
                SetFlashWindow(low == 0xA0 ? 0x600 : 0);
                SetRAMWindow(low == 0xA0 ? 0x200 : 0);
            }
            break;
        case 0xF8:
            if (mRevision == kRevD || mRevision == kRevS || mRevision == kRevE)
                SetIRQEnabled((value & (1u << mId)) != 0);
            break;
        case 0xFC:
            if (mbV2)
                SetFlashWindow((value & 0x3Fu) * 2048);
            break;
        case 0xFD:
            if (mbV2)
                SetRAMWindow((value & 0x3Fu) * 512);
            break;
        case 0xFE:
            if (mbV2) {
                // Bits 0-5 choose one of 64 8K banks. With bit 7 clear SDX is on; with bit 7 set,
                // bit 0 clear gives the external cartridge and bit 0 set gives neither. So 0x05
                // shows SDX bank 5, 0x80 the external cartridge and 0x81 nothing.
                mSDXBank = value & 0x3F;
                const bool sdx = !(value & 0x80);
                const bool external = (value & 0x81) == 0x80;
                // A plain bank change does not concern the port, so it is told only when one of
                // the enables changes.
                if (sdx != mbSDXEnabled || external != mbExternalCart) {
                    mbSDXEnabled = sdx;
                    mbExternalCart = external;
                    TellPort();
                }
                UpdateSDXLayers();
            }
            break;
        default:
            break;
    }
    return true;
}

// Disabling also withdraws a pending interrupt; enabling does not raise one.
void QVKMKJZIDE::SetIRQEnabled(bool enabled) {
    mbIRQEnabled = enabled;
    if (!enabled && mbIRQAsserted)
        AssertIRQ(false);
}

void QVKMKJZIDE::AssertIRQ(bool asserted) {
    // Recorded even without an interrupt line, since ReadPBIStatus and the button handler rely on
    // it.
    mbIRQAsserted = asserted;
    if (!mpIRQ || !mIRQMask)
        return;
    if (asserted)
        mpIRQ->Assert(mIRQMask, false);
    else
        mpIRQ->Negate(mIRQMask, false);
}

// ---- windows -----------------------------------------------------------------------------------

void QVKMKJZIDE::SetFlashWindow(uint32 offset) {
    // The 1,536-byte window never reaches past the firmware region.
    mFlashWindowOffset = offset + 0x600 <= FirmwareSize() ? offset : FirmwareSize() - 0x600;
    // The offset is kept even without a memory manager, because the flash handlers add it to the
    // address.
    if (mpMemory)
        mpMemory->SetLayerMemory(mpFlashLayer, mFirmware.get() + mFlashWindowOffset);
}

// The offset is not checked here: it must leave 512 bytes inside the RAM. The largest caller value
// is 63 * 512 = 32,256, which ends exactly at 32K.
void QVKMKJZIDE::SetRAMWindow(uint32 offset) {
    if (mpMemory)
        mpMemory->SetLayerMemory(mpRAMLayer, mRAM.get() + offset);
}

// Must follow whatever can change the selection or the state of the main chip.
void QVKMKJZIDE::SyncFlashControl() {
    if (!mpMemory)
        return;
    const bool busy = !mMainFlash.IsInReadArray();
    // Writes are caught whenever the device is selected, as they may be flash commands. CPU and
    // ANTIC reads are caught only while the chip is returning something other than its array;
    // otherwise they go to the faster memory layer.
    mpMemory->SetLayerModes(mpFlashControl, (QVMemoryAccessMode)((mbSelected ? kQVMemoryAccessMode_W : 0) |
                                                                 (mbSelected && busy ? kQVMemoryAccessMode_AR : 0)));
}

void QVKMKJZIDE::TellPort() {
    if (!mpPort || !mbOnPort)
        return;
    mpPort->OnLeftWindowChanged(mPortSlot, mbSDXEnabled);
    // SDX and the external cartridge would share the same window, so nothing is passed through
    // while SDX is on.
    const bool pass = mbExternalCart && !mbSDXEnabled;
    mpPort->EnablePassThrough(mPortSlot, pass, pass, pass);
}

// The port calls this when a cartridge ahead of this one changes the left window. Only the layers
// follow: mbSDXEnabled keeps the software's choice for when the window comes back.
void QVKMKJZIDE::SetCartEnables(bool leftEnable, bool, bool) {
    if (leftEnable == mbLeftEnabled)
        return;
    mbLeftEnabled = leftEnable;
    UpdateSDXLayers();
}

void QVKMKJZIDE::UpdateSDXLayers() {
    // v1 has no SDX layers and ends here, so callers need not check the version.
    if (!mpMemory || !mpSDXLayer)
        return;
    // The window shows only if the software has enabled it and the port allows it.
    const bool on = mbSDXEnabled && mbLeftEnabled;
    mpMemory->SetLayerMemory(mpSDXLayer, mSDX.get() + mSDXBank * 0x2000);
    mpMemory->EnableLayer(mpSDXLayer, on);
    const bool busy = !mSDXFlash.IsInReadArray();
    mpMemory->SetLayerModes(mpSDXControl, (QVMemoryAccessMode)((on ? kQVMemoryAccessMode_W : 0) |
                                                               (on && busy ? kQVMemoryAccessMode_AR : 0)));
}

// Consumes the chip's activity flag, so one write lights the indicator once. Writing to the main
// chip also counts as having firmware, even if no image was loaded.
void QVKMKJZIDE::SignalFlashWrite(QVFlashEmulator& chip, bool firmware) {
    if (!chip.mbWriteActivity)
        return;
    chip.mbWriteActivity = false;
    if (mpIndicators)
        mpIndicators->SetFlashWriteActivity();
    if (firmware)
        mbFirmwarePresent = true;
}

sint32 QVKMKJZIDE::OnFlashRead(uint32 address) {
    uint8 value;
    // The chip address is the window offset plus the distance from $D800: with offset 0x1000,
    // $D812 reads 0x1012.
    mMainFlash.ReadByte(mFlashWindowOffset + ((address & 0xFFFF) - 0xD800), value);
    // Reading can move the chip on, for example at the end of an operation, and direct reads can
    // then resume.
    SyncFlashControl();
    return value;
}

// Leaves the layer modes alone, so looking at memory in the debugger does not disturb the emulated
// machine.
sint32 QVKMKJZIDE::OnFlashDebugRead(uint32 address) {
    uint8 value;
    mMainFlash.DebugReadByte(mFlashWindowOffset + ((address & 0xFFFF) - 0xD800), value);
    return value;
}

bool QVKMKJZIDE::OnFlashWrite(uint32 address, uint8 value) {
    mMainFlash.WriteByte(mFlashWindowOffset + ((address & 0xFFFF) - 0xD800), value);
    // A command may have taken the chip out of array reading; the next read must then reach
    // OnFlashRead.
    SyncFlashControl();
    SignalFlashWrite(mMainFlash, true);
    return true;
}

sint32 QVKMKJZIDE::OnSDXRead(uint32 address) {
    uint8 value;
    // With bank 3, $A123 reads chip address 0x6000 + 0x123 = 0x6123.
    mSDXFlash.ReadByte(mSDXBank * 0x2000 + ((address & 0xFFFF) - 0xA000), value);
    UpdateSDXLayers();
    return value;
}

sint32 QVKMKJZIDE::OnSDXDebugRead(uint32 address) {
    uint8 value;
    mSDXFlash.DebugReadByte(mSDXBank * 0x2000 + ((address & 0xFFFF) - 0xA000), value);
    return value;
}

bool QVKMKJZIDE::OnSDXWrite(uint32 address, uint8 value) {
    mSDXFlash.WriteByte(mSDXBank * 0x2000 + ((address & 0xFFFF) - 0xA000), value);
    // Does for the SDX chip what SyncFlashControl does for the main one.
    UpdateSDXLayers();
    // False, because the SDX image has no part in the firmware status.
    SignalFlashWrite(mSDXFlash, false);
    return true;
}

// ---- factories ---------------------------------------------------------------------------------

bool QVCreateDeviceKMKJZIDE(const QVPropertySet&, IQVDevice** device) {
    *device = new QVKMKJZIDE(false);
    (*device)->AddRef();
    return true;
}

// Like the v1 factory, ignores the property set and takes a reference for the caller, who must
// release it. Settings apply only through SetSettings.
bool QVCreateDeviceKMKJZIDE2(const QVPropertySet&, IQVDevice** device) {
    *device = new QVKMKJZIDE(true);
    (*device)->AddRef();
    return true;
}
