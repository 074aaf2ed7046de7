/*
 * Ties the board's 6502, VIA, disk controller and drive slots together through one cached word,
 * mVIAOutput. OnVIAOutputChanged compares new VIA output with that word and lets the changed bits
 * decide whether side, drive, density, speed or index handling is updated. ReadByteVIA and
 * WriteByteVIA open a fast-sync window, run the board CPU up to date in Sync and only then touch
 * the VIA. Head position and slot are kept per drive, while the controller holds just the selected
 * drive's state, so SelectDrive reloads it on a switch. Settings may be stored before Init;
 * afterwards a change rebinds the slots.
 */
#include <devices/pbi/blackboxfloppy.h>

#include <core/devicedefinitions.h>
#include <core/enumtable.h>
#include <core/propertyset.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/irqcontroller.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace blackboxfloppy_impl {

// These strings are the values GetSettings writes and SetSettings looks up, so renaming one stops
// stored settings from matching.
constexpr QVEnumLookupEntry kTypeEntries[] = {
    QVEnumEntry("fiveinch180K", kQVBlackBoxFloppyType_FiveInch180K),
    QVEnumEntry("fiveinch360K", kQVBlackBoxFloppyType_FiveInch360K),
    QVEnumEntry("fiveinch12M", kQVBlackBoxFloppyType_FiveInch12M),
    QVEnumEntry("threeinch360K", kQVBlackBoxFloppyType_ThreeInch360K),
    QVEnumEntry("threeinch720K", kQVBlackBoxFloppyType_ThreeInch720K),
    QVEnumEntry("threeinch144M", kQVBlackBoxFloppyType_ThreeInch144M),
    QVEnumEntry("eightinch1M", kQVBlackBoxFloppyType_EightInch1M),
};
constexpr QVEnumLookupTable kTypeTable = QVMakeEnumLookupTable(kTypeEntries, kQVBlackBoxFloppyType_FiveInch180K);

constexpr QVEnumLookupEntry kMappingEntries[] = {
    QVEnumEntry("xf551", kQVBlackBoxFloppyMappingType_XF551),
    QVEnumEntry("atr8000", kQVBlackBoxFloppyMappingType_ATR8000),
    QVEnumEntry("percom", kQVBlackBoxFloppyMappingType_Percom),
};
constexpr QVEnumLookupTable kMappingTable =
    QVMakeEnumLookupTable(kMappingEntries, kQVBlackBoxFloppyMappingType_XF551);

// Rotation and the per-side track count of each drive type.
struct TypeInfo {
    float mRpm;
    // Goes to the controller's side mapping only. It does not limit the head, which OnFDCStep
    // stops at kMaxTrack for all drive types.
    uint32 mTracks;
};
// Indexed by QVBlackBoxFloppyType, so the order must follow that enum: index 6, the eight-inch
// type, gives 360 rpm and 77 tracks.
constexpr TypeInfo kTypes[kQVBlackBoxFloppyTypeCount] = {
    {300.0f, 40}, {300.0f, 40}, {360.0f, 80}, {300.0f, 80}, {300.0f, 80}, {300.0f, 80}, {360.0f, 77},
};

// Indexed by QVBlackBoxFloppyMappingType and must keep its order. SetSettings forces the stored
// value into range, so SelectDrive can index without a check.
constexpr QVFDCSideMapping kSideMappings[kQVBlackBoxFloppyMappingTypeCount] = {
    kQVFDCSideMapping_XF551,
    kQVFDCSideMapping_ATR8000,
    kQVFDCSideMapping_Percom,
};

// Highest accepted "driveslot" setting. Settings count from 1 and 0 means unbound, so 1 to 15
// become disk interfaces 0 to 14.
constexpr uint32 kDriveSlots = 15;

// The drive that port B's low four lines select (PB0-PB2 active high, PB3 active low), or -1.
int DecodeDriveSelect(uint32 output) {
    // PB3 is inverted so that all four lines read as active high, and exactly one active line is a
    // valid choice. Low nibble 0x9 gives 1, drive 0; 0x0 gives 8, drive 3; 0x8 gives 0 and 0x1
    // gives 9, both no drive.
    const uint32 active = ((output >> 8) & 7) | (~output >> 8 & 8);
    switch (active) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        default: return -1;
    }
}

}  // namespace blackboxfloppy_impl

using namespace blackboxfloppy_impl;

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVBlackBoxFloppyType>() {
    return kTypeTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVBlackBoxFloppyMappingType>() {
    return kMappingTable;
}

QVBlackBoxFloppyEmulator::QVBlackBoxFloppyEmulator() : mCPU(false, false) {
    memset(mDummyRead, 0xFF, sizeof mDummyRead);
}

QVBlackBoxFloppyEmulator::~QVBlackBoxFloppyEmulator() { Shutdown(); }

void* QVBlackBoxFloppyEmulator::AsInterface(uint32 id) {
    switch (id) {
        // With several base classes the port interface can sit at a different address from the
        // object, so the cast must come before the conversion to void*.
        case IQVBlackBoxFloppyPort::kTypeID: return static_cast<IQVBlackBoxFloppyPort*>(this);
        case QVVIA6522Emulator::kTypeID: return &mVIA;
        case QVFDCEmulator::kTypeID: return &mFDC;
        default: break;
    }
    if (void* p = QVDiskDriveDebugTargetControl::AsInterface(id))
        return p;
    return QVDeviceT::AsInterface(id);
}

void QVBlackBoxFloppyEmulator::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("blackboxfloppy");
}

// ---- settings ----------------------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::GetSettings(QVPropertySet& settings) {
    char name[32];
    for (uint32 i = 0; i < kDriveCount; ++i) {
        const Drive& d = mDrives[i];
        // An unbound drive writes no slot key. SetSettings reads a missing key as 0, so the
        // unbound state survives a save and load.
        if (d.mSlotSetting) {
            snprintf(name, sizeof name, "driveslot%u", i);
            settings.SetInt32(name, d.mSlotSetting);
        }
        snprintf(name, sizeof name, "drivetype%u", i);
        settings.SetEnum(kTypeTable, name, d.mType);
        snprintf(name, sizeof name, "drivemapping%u", i);
        settings.SetEnum(kMappingTable, name, d.mMapping);
    }
}

bool QVBlackBoxFloppyEmulator::SetSettings(const QVPropertySet& settings) {
    char name[32];
    bool changed = false;
    for (uint32 i = 0; i < kDriveCount; ++i) {
        Drive& d = mDrives[i];
        snprintf(name, sizeof name, "driveslot%u", i);
        sint32 slot = settings.GetInt32(name, 0);
        // An out-of-range slot unbinds the drive instead of failing the call; SetSettings returns
        // true in every case.
        if (slot < 0 || slot > (sint32)kDriveSlots)
            slot = 0;
        snprintf(name, sizeof name, "drivetype%u", i);
        const uint8 type = (uint8)settings.GetEnum(kTypeTable, name, kQVBlackBoxFloppyType_FiveInch180K);
        snprintf(name, sizeof name, "drivemapping%u", i);
        const uint8 mapping = (uint8)settings.GetEnum(kMappingTable, name, kQVBlackBoxFloppyMappingType_XF551);
        if (slot != d.mSlotSetting || type != d.mType || mapping != d.mMapping)
            changed = true;
        d.mSlotSetting = slot;
        d.mType = type < kQVBlackBoxFloppyTypeCount ? type : (uint8)kQVBlackBoxFloppyType_FiveInch180K;
        d.mMapping = mapping < kQVBlackBoxFloppyMappingTypeCount ? mapping : (uint8)kQVBlackBoxFloppyMappingType_XF551;
    }
    // Before Init the values are only stored, and InitDiskDrive binds the slots from them later.
    // Once running, a change of type or mapping also needs the rebind, because SelectDrive is what
    // passes both to the controller.
    if (changed && mbInitialised)
        RebindDrives();
    return true;
}

// ---- lifecycle ---------------------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::Init() {
    QVScheduler* machine = GetMachineScheduler();
    if (auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService))) {
        machine = scheduling->GetMachineScheduler();
        mpSlowScheduler = scheduling->GetSlowScheduler();
        InitScheduling(machine, mpSlowScheduler);
    }
    mAudioPlayer.InitAudioOutput(static_cast<IQVAudioMixer*>(GetService(kQVServiceID_AudioMixer)));
    mpIRQ = static_cast<QVIRQController*>(GetService(kQVServiceID_IRQController));
    if (mpIRQ)
        mIRQMask = mpIRQ->AllocateIRQ();

    mFDC.SetOnStep([this](bool inward) { OnFDCStep(inward); });
    mFDC.SetOnMotorChange([this](bool on) { OnFDCMotorChange(on); });
    mFDC.SetAutoIndexPulse(true);
    mFDC.Init(machine, 300.0f, 1.0f, kQVFDCType_1772);

    mVIA.SetOutputFn(&QVBlackBoxFloppyEmulator::OnVIAOutput, this);
    // Passes on only real changes of the interrupt line. The state is recorded even without an IRQ
    // controller, and Shutdown uses it to decide whether the line must still be negated.
    mVIA.SetInterruptFn([this](bool active) {
        if (active == mbIRQAsserted)
            return;
        mbIRQAsserted = active;
        if (!mpIRQ || !mIRQMask)
            return;
        if (active)
            mpIRQ->Assert(mIRQMask, true);
        else
            mpIRQ->Negate(mIRQMask, true);
    });
    mVIA.Init(machine);
    // Later output is compared with this word, so it has to start from what the VIA really drives
    // after its own Init. A stale word would hide a change or invent one.
    mVIAOutput = mVIA.GetOutput();

    memset(mDummyRead, 0xFF, sizeof mDummyRead);
    mBreakpoints.SetBPHandler([this](const bool* flags, IQVCPUBreakpointHandler* handler) {
        mCPU.SetBreakpointMap(flags, handler);
    });
    mBreakpoints.SetBPsChangedHandler([this](const uint16* address) { mCPU.OnBreakpointsChanged(address); });
    double clockHz = 1789772.5;
    // Both halves of the rate are tested first, which avoids a division by zero and keeps the
    // preset clock when the scheduler has no usable rate.
    if (machine && machine->GetRateNumerator() && machine->GetRateDenominator())
        clockHz = (double)machine->GetRateNumerator() / (double)machine->GetRateDenominator();
    InitTargetControl(mProxy, clockHz, QVDebugDisasmMode::k6502, &mBreakpoints, this);

    InitMemoryMap();
    mbInitialised = true;
}

void QVBlackBoxFloppyEmulator::Shutdown() {
    mbInitialised = false;
    // The pending event has to go while mpSlowScheduler is still set, or it would later call into
    // a device that is shut down.
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpFastSyncEvent);
    mFastSyncCounter = 0;
    // The controller lets go of the slot and image before ShutdownDiskInterfaceMappings drops the
    // slot pointers.
    mFDC.SetDiskInterface(nullptr);
    mFDC.SetDiskImage(nullptr, false);
    mFDC.Shutdown();
    mVIA.Shutdown();
    ShutdownDiskInterfaceMappings();
    // Set directly, not through SelectDrive, which would call the controller after its Shutdown.
    mSelectedDrive = -1;
    ShutdownTargetControl();
    if (mpIRQ && mIRQMask) {
        // An asserted line is negated before its mask is freed. Clearing the mask and pointer
        // afterwards lets the destructor call Shutdown again without freeing the IRQ twice.
        if (mbIRQAsserted)
            mpIRQ->Negate(mIRQMask, false);
        mpIRQ->FreeIRQ(mIRQMask);
    }
    mIRQMask = 0;
    mbIRQAsserted = false;
    mpIRQ = nullptr;
    mAudioPlayer.Shutdown();
    mpSlowScheduler = nullptr;
}

// Unlike WarmReset, this also resets the controller, the debug target and the index edge count.
// Neither reset assigns the drives' mTrack, so heads stay where they were.
void QVBlackBoxFloppyEmulator::ColdReset() {
    mIndexEdgeCount = 0;
    ResetTargetControl();
    mFDC.Reset();
    mVIA.Reset();
    mCPU.ColdReset();
    // OnVIAOutputChanged refreshes the index only when output bits change, so the cleared edge
    // count needs this explicit call to reach the controller.
    UpdateIndex();
}

void QVBlackBoxFloppyEmulator::WarmReset() {
    mVIA.Reset();
    mCPU.ColdReset();
    UpdateIndex();
}

// ---- firmware ----------------------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::InitFirmware(QVFirmwareManager* firmware) {
    mpFirmwareManager = firmware;
    ReloadFirmware();
}

// Returns whether the ROM contents changed, not whether loading worked; mbFirmwareLoaded holds
// that. Firmware that has disappeared therefore returns true if the old ROM was not all zeros. The
// ROM is rewritten in place, so page pointers into it stay valid.
bool QVBlackBoxFloppyEmulator::ReloadFirmware() {
    uint8 before[kROMSize];
    memcpy(before, mROM, kROMSize);
    memset(mROM, 0, kROMSize);
    mbFirmwareLoaded = false;
    if (mpFirmwareManager) {
        if (const uint64 id = mpFirmwareManager->GetCompatibleFirmware(QVGetFirmwareTypeFromName("blackboxfloppy"))) {
            uint32 size = 0;
            if (mpFirmwareManager->LoadFirmware(id, mROM, 0, kROMSize, nullptr, &size, nullptr, nullptr, nullptr))
                mbFirmwareLoaded = true;
        }
    }
    return memcmp(before, mROM, kROMSize) != 0;
}

// ---- memory ------------------------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::InitMemoryMap() {
    QVCoProcMemoryMapView map = mCPU.GetMemoryMapView();
    // Every page starts on the dummy buffers, so whatever is not mapped below reads 0xFF and
    // swallows writes. That covers pages $0E-$0F, writes to the status pages and writes to ROM.
    map.Clear(mDummyRead, mDummyWrite);
    map.SetMemory(0x00, 0x08, mRAM);

    mLatchRead.BindMethods<&QVBlackBoxFloppyEmulator::ReadLatch, &QVBlackBoxFloppyEmulator::ReadStatus>(this);
    // The debugger reads the latch as the port A output, without the handshake.
    mLatchRead.mpDebugRead = [](uint32, void* context) -> uint8 {
        return (uint8)static_cast<QVBlackBoxFloppyEmulator*>(context)->mVIAOutput;
    };
    mLatchWrite.BindMethod<&QVBlackBoxFloppyEmulator::WriteLatch>(this);
    map.SetHandlers(0x08, 0x02, mLatchRead, mLatchWrite);

    mStatusRead.BindMethod<&QVBlackBoxFloppyEmulator::ReadStatus>(this);
    map.SetReadHandler(0x0A, 0x02, mStatusRead);

    mFDCRead.BindMethods<&QVBlackBoxFloppyEmulator::ReadFDC, &QVBlackBoxFloppyEmulator::DebugReadFDC>(this);
    mFDCWrite.BindMethod<&QVBlackBoxFloppyEmulator::WriteFDC>(this);
    map.SetHandlers(0x0C, 0x02, mFDCRead, mFDCWrite);

    map.SetReadMem(0x10, 0x10, mROM);
    // Repeats the first 8 KB through the whole address space, so it must follow the mappings
    // above. This is how the 6502 finds its vectors: $FFFC is page $FF, which mirrors page $1F, so
    // the reset vector comes from ROM offset $FFC.
    map.MirrorFwd(0x20, 0xE0, 0x00);

    // Builds the same 8 KB repeat as plain pointers for the debugger. Latch, status and controller
    // pages show the dummy 0xFF here, so viewing them through these pages touches no chip.
    for (uint32 page = 0; page < 256; ++page) {
        const uint32 p = page & 0x1F;
        if (p < 0x08) {
            mDebugReadPages[page] = mRAM + p * 256;
            mDebugWritePages[page] = mRAM + p * 256;
        } else if (p >= 0x10) {
            mDebugReadPages[page] = mROM + (p - 0x10) * 256;
            mDebugWritePages[page] = mDummyWrite;
        } else {
            mDebugReadPages[page] = mDummyRead;
            mDebugWritePages[page] = mDummyWrite;
        }
    }
}

std::pair<const uint8* const*, uint8* const*> QVBlackBoxFloppyEmulator::Proxy::GetReadWriteMaps() const {
    return {mOwner.mDebugReadPages, mOwner.mDebugWritePages};
}

uint32 QVBlackBoxFloppyEmulator::Proxy::GetTime() const {
    return const_cast<QVBlackBoxFloppyEmulator&>(mOwner).GetDriveScheduler().GetTick();
}

// Produces both edges, so the VIA sees its active one whichever polarity the 6522 is programmed
// for, and leaves the line high.
void QVBlackBoxFloppyEmulator::PulseCA1() {
    mVIA.SetCA1Input(false);
    mVIA.SetCA1Input(true);
}

uint8 QVBlackBoxFloppyEmulator::ReadLatch(uint32) {
    // The low eight bits are port A. They are taken before the pulse, so no reaction of the VIA
    // can alter the byte returned.
    const uint8 value = (uint8)mVIAOutput;
    PulseCA1();
    return value;
}

void QVBlackBoxFloppyEmulator::WriteLatch(uint32, uint8 value) {
    // The data must be on port A before the CA1 edge, since a 6522 with input latching enabled
    // captures the port at that edge.
    mVIA.SetPortAInput(value, 0xFF);
    PulseCA1();
}

// Bits 4 and 5 always read 1; the rest are the controller's DRQ and IRQ and four VIA output lines.
// With DRQ, clock and CA2 set and the others clear, the result is 0x80 + 0x30 + 0x02 + 0x01 =
// 0xB3.
uint8 QVBlackBoxFloppyEmulator::GetStatusLatch() const {
    uint8 v = 0x30;
    if (mFDC.GetDrqStatus())
        v |= 0x80;
    if (mFDC.GetIrqStatus())
        v |= 0x40;
    if (mVIAOutput & kOutDensity)
        v |= 0x08;
    if (mVIAOutput & kOutCB2)
        v |= 0x04;
    if (mVIAOutput & kOutClock)
        v |= 0x02;
    if (mVIAOutput & kOutCA2)
        v |= 0x01;
    return v;
}

uint8 QVBlackBoxFloppyEmulator::ReadStatus(uint32) { return GetStatusLatch(); }

uint8 QVBlackBoxFloppyEmulator::ReadFDC(uint32 address) { return mFDC.ReadByte((uint8)address); }

// On a 1772 a status read drops the interrupt request and a data read drops DRQ, so the debugger
// uses the controller's separate debug read.
uint8 QVBlackBoxFloppyEmulator::DebugReadFDC(uint32 address) { return mFDC.DebugReadByte((uint8)address); }

void QVBlackBoxFloppyEmulator::WriteFDC(uint32 address, uint8 value) { mFDC.WriteByte((uint8)address, value); }

// ---- drives ------------------------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::InitDiskDrive(IQVDiskDriveManager* manager) {
    ShutdownDiskInterfaceMappings();
    mpDiskManager = manager;
    InitDiskInterfaceMappings();
}

void QVBlackBoxFloppyEmulator::InitDiskInterfaceMappings() {
    if (!mpDiskManager)
        return;
    for (Drive& d : mDrives) {
        // A drive that already holds a slot is skipped, which keeps one AddClient call for each
        // non-null mpSlot. ShutdownDiskInterfaceMappings relies on that pairing.
        if (d.mSlotSetting <= 0 || d.mpSlot)
            continue;
        d.mpSlot = dynamic_cast<QVDiskInterface*>(mpDiskManager->GetDiskInterface((uint32)d.mSlotSetting - 1));
        if (d.mpSlot)
            d.mpSlot->AddClient(this);
    }
}

void QVBlackBoxFloppyEmulator::ShutdownDiskInterfaceMappings() {
    for (Drive& d : mDrives) {
        if (d.mpSlot)
            d.mpSlot->RemoveClient(this);
        d.mpSlot = nullptr;
    }
}

void QVBlackBoxFloppyEmulator::RebindDrives() {
    const int selected = mSelectedDrive;
    // Deselecting first detaches the controller from the old slot before it is released. It also
    // makes the final SelectDrive see a different drive; otherwise its early return would leave
    // the old slot and mapping in place.
    SelectDrive(-1);
    ShutdownDiskInterfaceMappings();
    InitDiskInterfaceMappings();
    SelectDrive(selected);
}

void QVBlackBoxFloppyEmulator::SelectDrive(int drive) {
    if (drive == mSelectedDrive)
        return;
    mSelectedDrive = drive;
    // A selected drive without a slot counts as having no disk, but it stays selected: its head
    // still steps and its type still sets the speed.
    QVDiskInterface* slot = drive >= 0 ? mDrives[drive].mpSlot : nullptr;
    if (!slot) {
        mFDC.SetDiskInterface(nullptr);
        mFDC.SetDiskImage(nullptr, false);
        mFDC.SetMotorRunning(false);
        mbDriveSounds = false;
        mbDiskPresent = false;
        mAudioPlayer.SetRotationSoundEnabled(false);
    } else {
        const Drive& d = mDrives[drive];
        IQVDiskImage* image = slot->GetDiskImage();
        mFDC.SetDiskInterface(slot);
        mFDC.SetDiskImage(image, image != nullptr);
        mbDiskPresent = image != nullptr;
        mFDC.SetMotorRunning(mbMotorOn && mbDiskPresent);
        mSideMapping = kSideMappings[d.mMapping];
        mSideMappingTracks = kTypes[d.mType].mTracks;
        mFDC.SetSideMapping(mSideMapping, mSideMappingTracks);
        mbDriveSounds = slot->AreDriveSoundsEnabled();
        UpdateRotationSound();
    }
    // The controller knows a single head, so the new drive's own stored position and rotation
    // speed replace those of the previous one.
    UpdateHeadPosition();
    UpdateSpeeds();
    if (slot) {
        mbDriveSounds = slot->AreDriveSoundsEnabled();
        mFDC.SetAccurateTimingEnabled(slot->IsAccurateSectorTimingEnabled());
    }
}

// The controller gets twice the track number plus a track 0 flag: track 5 gives 10 and false,
// track 0 gives 0 and true. With no drive selected it gets 2 and false, so track 0 is not
// reported.
void QVBlackBoxFloppyEmulator::UpdateHeadPosition() {
    if (mSelectedDrive < 0) {
        mFDC.SetCurrentTrack(2, false);
        return;
    }
    const int track = mDrives[mSelectedDrive].mTrack;
    mFDC.SetCurrentTrack((uint32)track * 2, track == 0);
}

// Combines the drive type's rotation with the clock line, so it must run when either changes. An
// eight-inch drive with the clock bit set gives 360 rpm, factor 0.96 and no doubling; with the bit
// clear, 1.0 and doubled.
void QVBlackBoxFloppyEmulator::UpdateSpeeds() {
    mRpm = mSelectedDrive >= 0 ? kTypes[mDrives[mSelectedDrive].mType].mRpm : 300.0f;
    const bool slowClock = (mVIAOutput & kOutClock) != 0;
    mClockFactor = slowClock ? 0.96f : 1.0f;
    mbDoubledRate = !slowClock;
    mFDC.SetSpeeds(mRpm, mClockFactor, mbDoubledRate);
}

void QVBlackBoxFloppyEmulator::UpdateIndex() {
    if (mVIAOutput & kOutCB2) {
        mFDC.SetAutoIndexPulse(false);
        // The level is bit 1 of the edge count, so one index cycle takes four falling edges: off
        // at counts 0 and 1, on at 2 and 3. The 8-bit count wraps at 256, a multiple of four,
        // which leaves the pattern unbroken.
        mFDC.OnIndexPulse((mIndexEdgeCount & 2) != 0);
    } else {
        mFDC.SetAutoIndexPulse(true);
        // Ends a manual pulse that may still be on when the controller goes back to making its
        // own.
        mFDC.OnIndexPulse(false);
    }
}

void QVBlackBoxFloppyEmulator::UpdateRotationSound() {
    mAudioPlayer.SetRotationSoundEnabled(mbDriveSounds && mbMotorOn);
}

void QVBlackBoxFloppyEmulator::OnVIAOutput(void* context, uint32 output) {
    static_cast<QVBlackBoxFloppyEmulator*>(context)->OnVIAOutputChanged(output);
}

void QVBlackBoxFloppyEmulator::OnVIAOutputChanged(uint32 output) {
    const uint32 delta = output ^ mVIAOutput;
    // Stored before the handlers run, because UpdateSpeeds and UpdateIndex read mVIAOutput and
    // would otherwise act on the old bits.
    mVIAOutput = output;
    if (delta & kOutSide)
        mFDC.SetSide(!(output & kOutSide));
    if (delta & kOutSelectMask)
        SelectDrive(DecodeDriveSelect(output));
    if (delta & kOutDensity)
        mFDC.SetDensity(!(output & kOutDensity));
    if (delta & kOutClock)
        UpdateSpeeds();
    bool updateIndex = (delta & kOutCB2) != 0;
    if ((delta & kOutIndex) && !(output & kOutIndex)) {
        ++mIndexEdgeCount;
        // Bit 1 of the count changes only when the count becomes even, so odd counts need no
        // update. Edges are counted whether or not CB2 selects manual pulses.
        if (!(mIndexEdgeCount & 1))
            updateIndex = true;
    }
    if (updateIndex)
        UpdateIndex();
}

void QVBlackBoxFloppyEmulator::OnFDCStep(bool inward) {
    if (mSelectedDrive < 0) {
        g_QVLCDiskEmu("Ignoring step signal as no drive selected\n");
        return;
    }
    Drive& d = mDrives[mSelectedDrive];
    // At either end stop the step is dropped with no movement and no sound.
    if (inward ? d.mTrack >= kMaxTrack : d.mTrack <= 0)
        return;
    d.mTrack += inward ? 1 : -1;
    if (mbDriveSounds) {
        const uint32 now = GetDriveScheduler().GetTick();
        // Steps in quick succession are quieter: 5000 cycles after the last one gives 0.25, and
        // 20000 or more gives 1.0. The unsigned difference stays right when the tick counter
        // wraps.
        const float volume = std::min((float)(now - mLastStepTime) / (float)kFullStepVolumeCycles, 1.0f);
        mAudioPlayer.PlayStepSound(kStepSample, volume, 0);
        mLastStepTime = now;
    }
    g_QVLCDiskEmu("Disk %d stepped to track %d\n", mSelectedDrive, d.mTrack);
    UpdateHeadPosition();
}

void QVBlackBoxFloppyEmulator::OnFDCMotorChange(bool on) {
    if (on == mbMotorOn)
        return;
    mbMotorOn = on;
    // The controller sees a running motor only with a disk present. mbMotorOn keeps the plain
    // motor state, so a disk inserted or a drive selected later can start it.
    mFDC.SetMotorRunning(on && mbDiskPresent);
    UpdateRotationSound();
}

// ---- disk slot notifications -------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::OnDiskChanged(bool) {
    // The notification does not say which slot changed, so the selected drive's image is simply
    // read again. If another slot changed, this sets the same image once more.
    if (mSelectedDrive < 0 || !mDrives[mSelectedDrive].mpSlot)
        return;
    IQVDiskImage* image = mDrives[mSelectedDrive].mpSlot->GetDiskImage();
    mFDC.SetDiskImage(image, image != nullptr);
    mbDiskPresent = image != nullptr;
    mFDC.SetMotorRunning(mbMotorOn && mbDiskPresent);
}

void QVBlackBoxFloppyEmulator::OnTimingModeChanged() {
    if (mSelectedDrive >= 0 && mDrives[mSelectedDrive].mpSlot)
        mFDC.SetAccurateTimingEnabled(mDrives[mSelectedDrive].mpSlot->IsAccurateSectorTimingEnabled());
}

void QVBlackBoxFloppyEmulator::OnAudioModeChanged() {
    if (mSelectedDrive >= 0 && mDrives[mSelectedDrive].mpSlot) {
        mbDriveSounds = mDrives[mSelectedDrive].mpSlot->AreDriveSoundsEnabled();
        UpdateRotationSound();
    }
}

// ---- the computer's side -----------------------------------------------------------------------

void QVBlackBoxFloppyEmulator::OpenFastSyncWindow() {
    // A window that is already full needs nothing. Otherwise the count returns to 3, and a pending
    // event is reused, so repeated accesses extend the window without stacking events.
    if (mFastSyncCounter > kFastSyncTicks - 1)
        return;
    mFastSyncCounter = kFastSyncTicks;
    if (mpSlowScheduler && !mpFastSyncEvent)
        mpSlowScheduler->SetEvent(1, this, kEventFastSync, mpFastSyncEvent);
}

uint8 QVBlackBoxFloppyEmulator::ReadByteVIA(uint8 address) {
    // The window opens before Sync, because Sync checks the counter to decide on an immediate
    // resume. Sync in turn comes before the register access, so the board CPU has done its earlier
    // work when the VIA changes.
    OpenFastSyncWindow();
    Sync();
    return mVIA.ReadByte(address);
}

void QVBlackBoxFloppyEmulator::WriteByteVIA(uint8 address, uint8 value) {
    OpenFastSyncWindow();
    Sync();
    mVIA.WriteByte(address, value);
}

void QVBlackBoxFloppyEmulator::OnScheduledEvent(uint32 id) {
    if (id != kEventFastSync) {
        QVDiskDriveDebugTargetControl::OnScheduledEvent(id);
        return;
    }
    // The event has fired, so its handle is cleared first; OpenFastSyncWindow takes a non-null
    // handle as still pending. Without further accesses the count goes 3, 2, 1, 0 and the event is
    // not set again at 0.
    mpFastSyncEvent = nullptr;
    if (mFastSyncCounter && --mFastSyncCounter && mpSlowScheduler)
        mpSlowScheduler->SetEvent(1, this, kEventFastSync, mpFastSyncEvent);
}

void QVBlackBoxFloppyEmulator::Sync() {
    // Stops a nested call from running the CPU again while an outer Sync is still in progress.
    if (mbInSync)
        return;
    mbInSync = true;
    const uint32 stop = AccumSubCycles();
    QVScheduler& s = GetDriveScheduler();
    bool early = false;
    // The signed difference keeps the comparison right across a tick wrap: stop 5 against tick
    // 0xFFFFFFFE gives 7, so the CPU still runs.
    if ((sint32)(stop - s.GetTick()) > 0) {
        // Run ends one tick before the stop time.
        s.SetStopTime(stop + 1);
        early = !mCPU.Run(s);
    }
    // The board is resumed at once when the CPU stopped before its time, and also while the
    // fast-sync window is open, even if no cycles were due in this call.
    if (early || mFastSyncCounter)
        ScheduleImmediateResume();
    FlushStepNotifications2();
    mbInSync = false;
}

bool QVCreateDeviceBlackBoxFloppyEmulator(const QVPropertySet& settings, IQVDevice** device) {
    auto* dev = new QVBlackBoxFloppyEmulator;
    // Applied before Init, so the values are only stored and no slot is touched.
    dev->SetSettings(settings);
    *device = dev;
    // The reference added here goes to the caller, who has to release it.
    dev->AddRef();
    return true;
}
