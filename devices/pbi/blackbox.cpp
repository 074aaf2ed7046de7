/*
 * Decodes accesses to page $D1 to the board's chips and turns the chips' output changes into
 * memory windows, SCSI lines, printed bytes and serial handshakes. Register accesses enter through
 * OnRead() and OnWrite(); the PIA and VIA then call back with their whole output word, and the
 * handlers act on its levels or on the bits that differ from the last word kept. The ROM bank has
 * two writers, the $D1C0 register for its low four bits and the PIA for the half, so each one
 * preserves the other's part. ACIA and VIA interrupts meet in mStatus and share one interrupt
 * line. Setters that need a layer or a PIA input store their value and return while it is absent,
 * and the Init calls apply it later.
 */
#include <devices/pbi/blackbox.h>

#include <base/hash.h>
#include <base/string.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/deviceserial.h>
#include <core/logchannel.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <core/serializer.h>
#include <devices/storage/scsidisk.h>
#include <machine/firmwaremanager.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>


namespace blackbox_impl {

constexpr int kIOPriority = 52;
// Lower than the register page's priority. The RAM page at $D6 and the ROM window at $D8 share
// this value because they do not overlap.
constexpr int kWindowPriority = 48;
constexpr uint32 kInitiator = 0;

// The two interrupt bits are 1 while their chip requests service. The button bits work the other
// way round, 0 while pressed, so the reset value 0x0C means no interrupt and both buttons up.
constexpr uint8 kStatusACIA = 0x01;
constexpr uint8 kStatusVIA = 0x02;
constexpr uint8 kStatusButtons[2] = {0x04, 0x08};
constexpr uint8 kStatusReset = 0x0C;

// Bit 4 of mROMBank. It comes from the PIA and adds 0x8000 to the ROM offset, while bits 0-3 come
// from the bank register.
constexpr uint8 kROMHalf = 0x10;

// VIA port B bits the board drives: SEL and RST, low active.
constexpr uint8 kPBSEL = 0x04;
constexpr uint8 kPBRST = 0x08;

// The signature the board's firmware carries in each 2 KB bank of a 16 KB image.
bool HasSignature(const uint8* bank) { return bank[3] == 0x80 && bank[5] == 0x4C && bank[8] == 0x4C && bank[11] == 0x91; }

}  // namespace blackbox_impl

// The ROM half is not stored, because loading derives it from the restored PIA outputs.
template<class T>
void QVSaveStateBlackBox::Exchange(T& rw) {
    rw.Transfer("rom_low_bank", &mROMLowBank);
    rw.Transfer("pia", &mpPIA);
    rw.Transfer("scsi_bus", &mpSCSIBus);
    rw.Transfer("ram", &mpRAM);
}

template void QVSaveStateBlackBox::Exchange(QVSerializer&);
template void QVSaveStateBlackBox::Exchange(QVDeserializer&);

QVBlackBoxEmulator::QVBlackBoxEmulator() : mROM(new uint8[kROMSize]), mRAM(new uint8[kRAMSize]) {
    memset(mROM.get(), 0xFF, kROMSize);
    memset(mRAM.get(), 0, kRAMSize);
    mVIA.SetPortAInput(0xFF, 0xFF);
    // 0xEF is what OnSCSIControlStateChanged() computes for a bus with no line asserted, so the
    // VIA starts out seeing an idle bus.
    mVIA.SetPortBInput(0xEF, 0xFF);
}

QVBlackBoxEmulator::~QVBlackBoxEmulator() { Shutdown(); }

// Besides the device interfaces, callers can ask for the VIA by its type id. The pointer refers to
// a member and lives no longer than this object.
void* QVBlackBoxEmulator::AsInterface(uint32 id) {
    if (id == QVVIA6522Emulator::kTypeID)
        return &mVIA;
    return QVDeviceT::AsInterface(id);
}

void QVBlackBoxEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("blackbox"); }

void QVBlackBoxEmulator::GetSettings(QVPropertySet& settings) {
    settings.SetUint32("dipsw", mDIPSwitches);
    settings.SetUint32("blksize", mb256Blocks ? 256 : 512);
    settings.SetUint32("ramsize", mRAMSizeKB);
}

// May run before Init(), as it does when the device is created; the switches then reach the PIA
// when Init() calls UpdateDIPSwitches().
bool QVBlackBoxEmulator::SetSettings(const QVPropertySet& settings) {
    const uint8 dip = (uint8)settings.GetUint32("dipsw", 15);
    if (dip != mDIPSwitches) {
        mDIPSwitches = dip;
        UpdateDIPSwitches();
    }
    const uint32 block = settings.GetUint32("blksize", 512);
    // A block size other than 256 or 512 leaves the current one in place. Disks already in the
    // list are told only when the size really changes.
    if ((block == 256 || block == 512) && (block == 256) != mb256Blocks) {
        mb256Blocks = block == 256;
        mDisks.SetBlockSize(mb256Blocks ? 256 : 512);
    }
    const uint32 ram = settings.GetUint32("ramsize", 8);
    // Rounds down to a size the board supports, with 8 as the floor: 48 gives 32, 16 gives 8 and
    // 200 gives 64. The mapped window does not move here.
    mRAMSizeKB = ram >= 64 ? 64 : ram >= 32 ? 32 : 8;
    return true;
}

void QVBlackBoxEmulator::Init() {
    mSerialBus.Init(this, 0, IQVDeviceSerial::kTypeID, "serial", L"Serial Port", "serport");
    // The attach and detach callbacks keep mpSerial and mpFloppy in step with the buses, so the
    // register handlers can test a plain pointer instead of querying the bus on each access.
    mSerialBus.SetOnAttach([this] { OnSerialAttach(); });
    mSerialBus.SetOnDetach([this] { OnSerialDetach(); });
    mParallelBus.Init(this, 2, IQVPrinterOutput::kTypeID, "parallel", L"Parallel Printer Port", "parport");
    mParallelBus.SetOnAttach([this] { mPrintout.Release(); });
    mFloppyBus.Init(this, 3, IQVBlackBoxFloppyPort::kTypeID, "blackboxfloppy", L"Floppy Port", "blackboxfloppy");
    mFloppyBus.SetOnAttach([this] { OnFloppyAttach(); });
    mFloppyBus.SetOnDetach([this] { OnFloppyDetach(); });

    mACIA.SetInterruptFn([this](bool active) { UpdateStatusInterrupt(blackbox_impl::kStatusACIA, active); });
    mACIA.SetReceiveReadyFn([this] { OnACIAReceiveReady(); });
    mACIA.SetTransmitFn([this](uint8 value, uint32 baudRate) {
        if (mpSerial)
            mpSerial->Write(baudRate, value);
    });
    mVIA.SetInterruptFn([this](bool active) { UpdateStatusInterrupt(blackbox_impl::kStatusVIA, active); });
    mVIA.SetOutputFn(&QVBlackBoxEmulator::OnVIAOutput, this);
    mSCSIBus.SetBusMonitor(this);

    // The negative index marks a slot not yet allocated, so a repeated Init() does not take a
    // second input or output from the PIA.
    if (mPIAInput < 0)
        mPIAInput = mPIA.AllocInput();
    // The mask covers both 8-bit ports in bits 0-15 and the two serial handshake outputs in bits
    // 16 and 17.
    if (mPIAOutputIndex < 0)
        mPIAOutputIndex = mPIA.AllocOutput(&QVBlackBoxEmulator::OnPIAOutput, this, 0x3FFFF);
    // Later callbacks are compared with this word, so it has to start from the PIA's real state or
    // the first change could be missed.
    mPIAOutput = mPIA.GetOutputState();
    UpdateDIPSwitches();
}

void QVBlackBoxEmulator::Shutdown() {
    mSerialBus.Shutdown();
    mParallelBus.Shutdown();
    mFloppyBus.Shutdown();
    mPrintout.Release();
    // The monitor goes first, so line changes while the bus shuts down no longer reach the VIA.
    mSCSIBus.SetBusMonitor(nullptr);
    mSCSIBus.Shutdown();
    mDisks.Clear();
    // The line has to be negated before its mask is freed; afterwards the mask no longer belongs
    // to this device. Clearing mpIRQ then makes UpdateStatusInterrupt() leave the controller alone
    // if a chip reports a change later in the shutdown.
    if (mpIRQ && mIRQMask) {
        if (mbIRQAsserted)
            mpIRQ->Negate(mIRQMask, false);
        mpIRQ->FreeIRQ(mIRQMask);
        mIRQMask = 0;
    }
    mbIRQAsserted = false;
    mpIRQ = nullptr;
    if (mpScheduler) {
        // Pending button releases carry a pointer to this object and must not outlive it.
        for (QVEvent*& ev : mpButtonEvents)
            mpScheduler->UnsetEvent(ev);
    }
    mpScheduler = nullptr;
    if (mpMemory) {
        for (QVMemoryLayer** layer : {&mpIOLayer, &mpRAMLayer, &mpROMLayer})
            mpMemory->DeleteLayerPtr(layer);
        mpMemory = nullptr;
    }
    mVIA.Shutdown();
    mACIA.Shutdown();
    mpFirmware = nullptr;
    mpIndicators = nullptr;
}

void QVBlackBoxEmulator::ColdReset() {
    memset(mRAM.get(), 0, kRAMSize);
    mPIA.ColdReset();
    WarmReset();
}

void QVBlackBoxEmulator::WarmReset() {
    // Low bank 0 switches the ROM window off, so no board ROM shows at $D800 until a bank is
    // written. The upper half is selected in advance.
    SetROMBank(blackbox_impl::kROMHalf);
    mb64K = mRAMSizeKB == 64;
    mRAMPageMask = mRAMSizeKB == 8 ? 31 : 127;
    // The last page of the configured RAM: 31 for 8 KB, 127 for 32 KB and 255 for 64 KB.
    // PIAOutputChanged() gets the same page when all the PIA's page bits are 1.
    mRAMPage = (uint8)(mRAMPageMask + (mb64K ? 128 : 0));
    UpdateRAMWindow();
    mbPrinterStrobe = true;
    mPIA.WarmReset();
    mVIA.Reset();
    mVIA.SetCB1Input(false);
    mACIA.Reset();
    // Drops both interrupt bits at once, so the shared line and mbIRQAsserted are brought to the
    // same state just below.
    mStatus = blackbox_impl::kStatusReset;
    if (mbIRQAsserted && mpIRQ && mIRQMask)
        mpIRQ->Negate(mIRQMask, true);
    mbIRQAsserted = false;
    if (mpScheduler) {
        // A release left over from before the reset would otherwise still fire and change the
        // status and CB1.
        for (QVEvent*& ev : mpButtonEvents)
            mpScheduler->UnsetEvent(ev);
    }
}

// ---- services -------------------------------------------------------------------------------

void QVBlackBoxEmulator::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    QVMemoryManager& mm = *memory;
    QVMemoryHandlerTable t;
    // With passing on, a read handler that returns -1 lets the access fall through to whatever
    // lies beneath this page.
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = this;
    t.BindDebugReadHandler<&QVBlackBoxEmulator::OnDebugRead>();
    t.BindReadHandler<&QVBlackBoxEmulator::OnRead>();
    t.BindWriteHandler<&QVBlackBoxEmulator::OnWrite>();
    mpIOLayer = mm.CreateLayer(blackbox_impl::kIOPriority, t, 0xD1, 1);
    mm.SetLayerName(mpIOLayer, "BlackBox PBI");
    mm.EnableLayer(mpIOLayer, true);

    mpRAMLayer = mm.CreateLayer(blackbox_impl::kWindowPriority, mRAM.get(), 0xD6, 1, false);
    mm.SetLayerName(mpRAMLayer, "BlackBox RAM");
    mm.EnableLayer(mpRAMLayer, true);
    mpROMLayer = mm.CreateLayer(blackbox_impl::kWindowPriority, mROM.get(), 0xD8, 8, true);
    mm.SetLayerName(mpROMLayer, "BlackBox ROM");
    // Both calls do nothing until the layers exist, so the bank and page chosen earlier are
    // applied here.
    SetROMBank(mROMBank);
    UpdateRAMWindow();
}

// Ends are exclusive: index 0 gives $D100-$D1FF and index 1 gives $D600-$D6FF. The ROM window at
// $D800 is not reported.
bool QVBlackBoxEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index > 1)
        return false;
    start = index ? 0xD600 : 0xD100;
    end = start + 0x100;
    return true;
}

void QVBlackBoxEmulator::InitFirmware(QVFirmwareManager* firmware) {
    mpFirmware = firmware;
    ReloadFirmware();
}

// Loads the image into the 64 KB buffer, repeats a smaller one until the buffer is full and
// returns whether the contents changed. The comparison covers the final layout, after any rotation
// and copying. With no image the buffer holds 0xFF throughout.
bool QVBlackBoxEmulator::ReloadFirmware() {
    using namespace blackbox_impl;
    const KQHash128Value before = KQHash128(mROM.get(), kROMSize);
    uint8* rom = mROM.get();
    memset(rom, 0xFF, kROMSize);
    mbFirmwarePresent = false;
    uint32 size = 0;
    if (mpFirmware) {
        if (const uint64 id = mpFirmware->GetCompatibleFirmware(QVGetFirmwareTypeFromName("blackbox"))) {
            bool usable = false;
            if (mpFirmware->LoadFirmware(id, rom, 0, kROMSize, nullptr, &size, nullptr, nullptr, &usable))
                mbFirmwarePresent = usable;
            else
                size = 0;
        }
    }
    const bool wasLarge = mbLargeFirmware;
    if (size <= 0x4000) {
        // A 16 KB image with the signature in banks 0, 1, 3 and 7 starts with its last bank.
        if (HasSignature(rom) && HasSignature(rom + 0x800) && HasSignature(rom + 0x1800) && HasSignature(rom + 0x3800))
            std::rotate(rom, rom + 0x3800, rom + 0x4000);
        // Doubles the image to 32 KB. Bank 8 now equals bank 0, which matters because SetROMBank()
        // treats low bank 0 as window off: the first 2 KB can still be reached as bank 8.
        memcpy(rom + 0x4000, rom, 0x4000);
    }
    if (size <= 0x8000) {
        // Both halves become equal, so for images up to 32 KB the PIA's ROM half bit makes no
        // visible difference.
        memcpy(rom + 0x8000, rom, 0x8000);
        mbLargeFirmware = false;
    } else {
        mbLargeFirmware = true;
    }
    // The switches the PIA sees depend on the firmware's size class, so they are recomputed when
    // it changes.
    if (mbLargeFirmware != wasLarge)
        UpdateDIPSwitches();
    return !(KQHash128(rom, kROMSize) == before);
}

void QVBlackBoxEmulator::InitIRQSource(QVIRQController* irq) {
    mpIRQ = irq;
    mIRQMask = irq->AllocateIRQ();
}

void QVBlackBoxEmulator::InitScheduling(QVScheduler* fast, QVScheduler* slow) {
    mpScheduler = fast;
    mSCSIBus.Init(fast);
    mVIA.Init(fast);
    mPIA.Init(fast);
    mACIA.Init(fast, slow);
}

void QVBlackBoxEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

// ---- registers ------------------------------------------------------------------------------

sint32 QVBlackBoxEmulator::OnDebugRead(uint32 address) {
    const uint8 low = (uint8)address;
    if ((low & 0xE0) == 0x20)
        return mACIA.DebugReadByte(low);
    if ((low & 0xD0) == 0x40)
        return mpFloppy ? mpFloppy->DebugReadByteVIA(low) : -1;
    if ((low & 0xD0) == 0x50)
        return mVIA.DebugReadByte(low);
    if ((address & 0xFFC0) == 0xD180)
        return mPIA.DebugReadByte(kPIAAddressSwap[low & 3]);
    if ((address & 0xFFC0) == 0xD1C0)
        return mStatus | mSerialLines;
    return -1;
}

// Bits 4, 6 and 7 separate the two VIAs, and bit 5 is ignored there: $D140 and $D160 both reach
// the floppy board, $D150 and $D170 the board's own VIA. $D120-$D13F is the ACIA, and $D100-$D11F
// is left unclaimed.
sint32 QVBlackBoxEmulator::OnRead(uint32 address) {
    const uint8 low = (uint8)address;
    if ((low & 0xE0) == 0x20)
        return mACIA.ReadByte(low);
    if ((low & 0xD0) == 0x40)
        return mpFloppy ? mpFloppy->ReadByteVIA(low) : -1;
    if ((low & 0xD0) == 0x50)
        return mVIA.ReadByte(low);
    if ((address & 0xFFC0) == 0xD180)
        return mPIA.ReadByte(kPIAAddressSwap[low & 3]);
    if ((address & 0xFFC0) == 0xD1C0)
        return mStatus | mSerialLines;
    return -1;
}

// Writes are never claimed: $D1FF also reaches the parallel bus's select register.
bool QVBlackBoxEmulator::OnWrite(uint32 address, uint8 value) {
    const uint8 low = (uint8)address;
    if ((low & 0xE0) == 0x20)
        mACIA.WriteByte(low, value);
    else if ((low & 0xD0) == 0x40) {
        if (mpFloppy)
            mpFloppy->WriteByteVIA(low, value);
    } else if ((low & 0xD0) == 0x50)
        mVIA.WriteByte(low, value);
    else if ((address & 0xFFC0) == 0xD180)
        mPIA.WriteByte(kPIAAddressSwap[low & 3], value);
    else if ((address & 0xFFC0) == 0xD1C0)
        SetROMBank((uint8)((mROMBank & blackbox_impl::kROMHalf) | (value & 0x0F)));
    return false;
}

// Bank 0x13, for example, maps offset 3 * 0x800 + 0x8000 = 0x9800. The bank is stored before the
// early return so that InitMemMap() can apply it once the layer exists.
void QVBlackBoxEmulator::SetROMBank(uint8 bank) {
    mROMBank = bank & 0x1F;
    if (!mpMemory || !mpROMLayer)
        return;
    if (mROMBank & 0x0F) {
        const uint32 offset = (mROMBank & 0x0F) * 0x800u + ((mROMBank & blackbox_impl::kROMHalf) ? 0x8000u : 0u);
        mpMemory->SetLayerMemory(mpROMLayer, mROM.get() + offset);
        mpMemory->EnableLayer(mpROMLayer, true);
    } else {
        mpMemory->EnableLayer(mpROMLayer, false);
    }
}

// mRAMPage has to be below 256 to stay inside the 64 KB buffer; page 31 maps offset 0x1F00, the
// last page of 8 KB.
void QVBlackBoxEmulator::UpdateRAMWindow() {
    if (mpMemory && mpRAMLayer)
        mpMemory->SetLayerMemory(mpRAMLayer, mRAM.get() + mRAMPage * 0x100u);
}

void QVBlackBoxEmulator::UpdateDIPSwitches() {
    if (mPIAInput < 0)
        return;
    // Switches 1, 2 and 8 mean nothing to firmware over 32 KB.
    const uint8 dip = mbLargeFirmware ? (uint8)(mDIPSwitches & ~0x83) : mDIPSwitches;
    // Port B bits 2-7 read switches 2-7, a switch that is on reading 0; bits 0 and 1 read 1.
    const uint8 portB = (uint8)(0x03 | (~(dip << 1) & 0xFC));
    // Port A and bits 16 and 17 are fed as 1. The default setting 15 gives port B 0xE3 with small
    // firmware and an input word of 0x3E3FF; with large firmware port B is 0xE7, as switch 2 then
    // reads as off.
    mPIA.SetInput(mPIAInput, 0x300FF | (uint32)portB << 8);
}

// ---- the PIA: RAM page, ROM half, serial handshake --------------------------------------------

void QVBlackBoxEmulator::OnPIAOutput(void* data, uint32 output) {
    static_cast<QVBlackBoxEmulator*>(data)->PIAOutputChanged(output);
}

void QVBlackBoxEmulator::PIAOutputChanged(uint32 output) {
    const uint32 changed = output ^ mPIAOutput;
    mPIAOutput = output;
    // Bits 0-7 are port A and bit 9 is port B bit 1, which selects the upper 32 KB.
    if (changed & 0x02FF) {
        // The RAM size setting takes effect here, at the next page change.
        mb64K = mRAMSizeKB == 64;
        mRAMPageMask = mRAMSizeKB == 8 ? 31 : 127;
        // With 64 KB, output 0x0285 gives 5 + 128 = page 133, since port A bit 7 is masked off.
        // With 8 KB, a port A value of 0x45 wraps to page 5.
        const uint8 page = (uint8)((output & mRAMPageMask) + (mb64K && (output & 0x0200) ? 128 : 0));
        if (page != mRAMPage) {
            mRAMPage = page;
            UpdateRAMWindow();
        }
    }
    // Replaces the half and keeps the low bank last written to $D1C0.
    if (changed & 0x0400)
        SetROMBank((uint8)((mROMBank & 0x0F) | ((output & 0x0400) ? blackbox_impl::kROMHalf : 0)));
    if (changed & 0x30000) {
        mbRTS = (output & 0x10000) != 0;
        mbDTR = (output & 0x20000) != 0;
        SendTerminalState();
    }
}

// Called when the PIA changes the lines and again on attach, so a newly attached device learns
// levels that were set before it arrived.
void QVBlackBoxEmulator::SendTerminalState() {
    if (!mpSerial)
        return;
    QVDeviceSerialTerminalState terminal;
    terminal.mbDataTerminalReady = mbDTR;
    terminal.mbRequestToSend = mbRTS;
    mpSerial->SetTerminalState(terminal);
}

// ---- the VIA: SCSI and printer ------------------------------------------------------------------

void QVBlackBoxEmulator::OnVIAOutput(void* context, uint32 output) {
    static_cast<QVBlackBoxEmulator*>(context)->VIAOutputChanged(output);
}

void QVBlackBoxEmulator::VIAOutputChanged(uint32 output) {
    const bool strobe = (output & QVVIA6522Emulator::kOutputCB2) != 0;
    // Only the high to low step of CB2 prints, so holding the strobe low gives one byte. Port A
    // carries the character inverted, the same polarity the SCSI data lines use.
    if (mbPrinterStrobe && !strobe)
        PrintByte((uint8)~output);
    mbPrinterStrobe = strobe;

    // The data lines are low active: a port A bit at 0 asserts its line, and port A reads the
    // lines' levels back.
    uint32 lines = ~output & kQVSCSICtrl_Data;
    const uint8 portB = (uint8)(output >> 8);
    if (!(portB & blackbox_impl::kPBRST))
        lines |= kQVSCSICtrl_RST;
    if (!(portB & blackbox_impl::kPBSEL))
        lines |= kQVSCSICtrl_SEL;
    if (!(output & QVVIA6522Emulator::kOutputCA2))
        lines |= kQVSCSICtrl_ACK;
    // The second argument is the set of lines asserted, the mask all the lines this board drives.
    // A line in the mask but not in the set is therefore released.
    mSCSIBus.SetControl(blackbox_impl::kInitiator, lines,
                        kQVSCSICtrl_Data | kQVSCSICtrl_RST | kQVSCSICtrl_SEL | kQVSCSICtrl_ACK);
}

// The data bits go to port A as they are, while the control lines are inverted: a port B bit reads
// 0 when its line is asserted. Bits 2, 3 and 5 are fixed at 1 and bit 4 at 0. With BSY and REQ
// asserted and IO and CD released, port B reads 0x2F.
void QVBlackBoxEmulator::OnSCSIControlStateChanged(uint32 state) {
    mVIA.SetPortAInput((uint8)state, 0xFF);
    uint8 portB = 0x2C;
    if (!(state & kQVSCSICtrl_IO))
        portB |= 0x01;
    if (!(state & kQVSCSICtrl_CD))
        portB |= 0x02;
    if (!(state & kQVSCSICtrl_BSY))
        portB |= 0x40;
    if (!(state & kQVSCSICtrl_REQ))
        portB |= 0x80;
    mVIA.SetPortBInput(portB, 0xFF);
    // REQ comes last, so that when its edge raises an interrupt both ports already hold the new
    // bus state.
    mVIA.SetCA1Input(!(state & kQVSCSICtrl_REQ));
}

// ---- interrupts and buttons -------------------------------------------------------------------

void QVBlackBoxEmulator::UpdateStatusInterrupt(uint8 bit, bool active) {
    if (active)
        mStatus |= bit;
    else
        mStatus &= (uint8)~bit;
    // The line is the OR of both sources. If the ACIA clears its bit while the VIA's is still set,
    // the line stays asserted and the controller is not called.
    const bool asserted = (mStatus & (blackbox_impl::kStatusACIA | blackbox_impl::kStatusVIA)) != 0;
    if (asserted == mbIRQAsserted)
        return;
    mbIRQAsserted = asserted;
    if (!mpIRQ || !mIRQMask)
        return;
    if (asserted)
        mpIRQ->Assert(mIRQMask, true);
    else
        mpIRQ->Negate(mIRQMask, true);
}

void QVBlackBoxEmulator::ActivateButton(uint32 button, bool down) {
    // The release of the host's button is ignored, because the scheduled event ends the press
    // after a fixed time.
    if (button > 1 || !down)
        return;
    mStatus &= (uint8)~blackbox_impl::kStatusButtons[button];
    mVIA.SetCB1Input(false);
    if (mpScheduler)
        mpScheduler->SetEvent(kButtonCycles, this, button + 1, mpButtonEvents[button]);
}

void QVBlackBoxEmulator::OnScheduledEvent(uint32 id) {
    if (id < 1 || id > 2)
        return;
    const uint32 button = id - 1;
    // The event has fired and is no longer ours to cancel. The cleared pointer also tells the
    // other button's release that this one is up.
    mpButtonEvents[button] = nullptr;
    mStatus |= blackbox_impl::kStatusButtons[button];
    // The line stays low while the other button is still held.
    if (!mpButtonEvents[button ^ 1])
        mVIA.SetCB1Input(true);
}

// ---- the serial port ------------------------------------------------------------------------

void QVBlackBoxEmulator::OnSerialAttach() {
    if (mpSerial)
        return;
    mpSerial = mSerialBus.GetChildAsInterface<IQVDeviceSerial>();
    if (!mpSerial)
        return;
    mpSerial->SetOnStatusChange([this](const QVDeviceSerialStatus& status) { OnSerialStatus(status); });
    SendTerminalState();
    // The callback reports later changes, so the present status is fetched once here.
    OnSerialStatus(mpSerial->GetStatus());
}

void QVBlackBoxEmulator::OnSerialDetach() {
    // The callback captures this object, so it is removed while the pointer is still known.
    if (mpSerial)
        mpSerial->SetOnStatusChange(nullptr);
    mpSerial = nullptr;
    // With nothing attached, the three line bits in the status register read 0.
    mSerialLines = 0;
}

void QVBlackBoxEmulator::OnSerialStatus(const QVDeviceSerialStatus& status) {
    mSerialLines =
        (uint8)((status.mbDataSetReady ? 0x20 : 0) | (status.mbClearToSend ? 0x40 : 0) | (status.mbCarrierDetect ? 0x80 : 0));
}

// Takes at most one byte for each ready call, together with the baud rate it was sent at. If the
// device has nothing, the ACIA gets nothing.
void QVBlackBoxEmulator::OnACIAReceiveReady() {
    uint32 baudRate = 0;
    uint8 c = 0;
    if (mpSerial && mpSerial->Read(baudRate, c))
        mACIA.ReceiveByte(c, baudRate);
}

// ---- the printer port -----------------------------------------------------------------------

void QVBlackBoxEmulator::PrintByte(uint8 value) {
    // The attached printer is looked up for each byte, so there is no pointer to go stale when it
    // is detached.
    mPrintout.Print(value, mParallelBus.GetChildAsInterface<IQVPrinterOutput>(),
                    static_cast<IQVPrinterOutputManager*>(GetService(kQVServiceID_PrinterOutputManager)), L"BlackBox");
}

// ---- the floppy port ------------------------------------------------------------------------

void QVBlackBoxEmulator::OnFloppyAttach() { mpFloppy = mFloppyBus.GetChildAsInterface<IQVBlackBoxFloppyPort>(); }

// From here the floppy VIA's addresses read as unclaimed, and writes to them are dropped.
void QVBlackBoxEmulator::OnFloppyDetach() { mpFloppy = nullptr; }

// ---- the SCSI bus ---------------------------------------------------------------------------

IQVDeviceBus* QVBlackBoxEmulator::GetDeviceBusById(sint32 id) {
    switch (id) {
        case 0: return &mSerialBus;
        // This object is itself the SCSI bus, so the child methods below deal with disks alone.
        case 1: return this;
        case 2: return &mParallelBus;
        case 3: return &mFloppyBus;
        default: return nullptr;
    }
}

void QVBlackBoxEmulator::GetChildDevices(kqfastvector<IQVDevice*>& devices) { mDisks.GetDevices(devices); }

void QVBlackBoxEmulator::GetChildDevicePrefix(uint32 index, KQStringW& text) { text.sprintf(L"SCSI ID %u: ", index); }

void QVBlackBoxEmulator::AddChildDevice(IQVDevice* device) {
    // The block size in force now is handed over on attach; SetSettings() passes on later changes.
    mDisks.Add(device, mSCSIBus, this, 1, mb256Blocks ? 256 : 512, mpIndicators);
}

void QVBlackBoxEmulator::RemoveChildDevice(IQVDevice* device) { mDisks.Remove(device, mSCSIBus); }

// ---- save states ----------------------------------------------------------------------------

void QVBlackBoxEmulator::GetSnapshotStatus(QVSnapshotStatus& status) const { mSCSIBus.GetSnapshotStatus(status); }

kqrefptr<IQVObjectState> QVBlackBoxEmulator::SaveState(QVSnapshotContext&) const {
    kqrefptr<QVSaveStateBlackBox> s(new QVSaveStateBlackBox);
    s->mROMLowBank = mROMBank & 0x0F;
    IQVObjectState* pia = nullptr;
    mPIA.SaveState(&pia);
    s->mpPIA = static_cast<QVSaveStatePia*>(pia);
    // SaveState() returned a reference of its own, and mpPIA has taken another, so the first one
    // is given back.
    if (pia)
        pia->Release();
    s->mpSCSIBus = mSCSIBus.SaveState();
    s->mpRAM = new QVSaveStateMemoryBuffer;
    s->mpRAM->mpDirectPackagingPath = L"blackbox-ram.bin";
    // Only the configured size is written, for example 8192 bytes for 8 KB.
    s->mpRAM->GetWriteBuffer().assign(mRAM.get(), mRAMSizeKB * 1024u);
    return kqrefptr<IQVObjectState>(s.get());
}

void QVBlackBoxEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext& context) {
    // A null state loads as this default object: bank 0, no PIA or bus state, and cleared RAM.
    const QVSaveStateBlackBox empty;
    const QVSaveStateBlackBox* s = state ? QVCastObjectState<QVSaveStateBlackBox>(state) : &empty;
    SetROMBank((uint8)((mROMBank & blackbox_impl::kROMHalf) | (s->mROMLowBank & 0x0F)));
    mPIA.LoadState(s->mpPIA.get());
    mSCSIBus.LoadState(s->mpSCSIBus.get(), context);
    // Clearing first leaves zeros after a shorter saved image; one longer than 64 KB is cut off.
    memset(mRAM.get(), 0, kRAMSize);
    if (s->mpRAM) {
        const kqfastvector<uint8>& bytes = s->mpRAM->GetReadBuffer();
        memcpy(mRAM.get(), bytes.data(), std::min<size_t>(bytes.size(), kRAMSize));
    }
    // The outputs recomputed: RAM page, ROM half and the serial lines follow.
    mPIAOutput = ~mPIA.GetOutputState();
    mPIA.PostLoadState();
    // Has an effect only if PostLoadState() has not already reported the outputs through the
    // callback.
    PIAOutputChanged(mPIA.GetOutputState());
}

bool QVCreateDeviceBlackBoxEmulator(const QVPropertySet& settings, IQVDevice** device) {
    auto* dev = new QVBlackBoxEmulator;
    dev->SetSettings(settings);
    *device = dev;
    // The caller receives the device with one reference that it must release.
    dev->AddRef();
    return true;
}
