/*
 * Emulates a device that puts a serial port, a printer port and a SCSI bus behind one I/O page,
 * with banked RAM and ROM windows beside it. Accesses at $D1C0-$D1DF go to the serial chip, and
 * those from $D1E0 up reach four registers that drive SCSI lines, page the windows and strobe the
 * printer. SCSI line changes come back through a monitor callback that refreshes the status bytes,
 * and the handshake reply follows from a scheduler event. The serial chip and printer share one
 * interrupt line. The Init calls hand in the machine's services, which Shutdown releases or
 * clears.
 */
#include <devices/cartridge/mio.h>

#include <base/hash.h>
#include <base/string.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/deviceserial.h>
#include <core/logchannel.h>
#include <core/printeroutput.h>
#include <core/serializer.h>
#include <devices/storage/scsidisk.h>
#include <machine/firmwaremanager.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>


namespace mio_impl {

// Higher than the window layers' priority. Accesses that the I/O handlers decline are passed on to
// the layers below.
constexpr int kIOPriority = 52;
constexpr int kWindowPriority = 48;
constexpr uint32 kInitiator = 0;

// The lowest of control bits 2-5 picks the bank.
constexpr uint8 kBankMap[16] = {0xFF, 0, 1, 0, 2, 0, 0, 0, 3, 0, 1, 0, 2, 0, 0, 0};

// $D1E2 status bits: set while the line is released.
constexpr uint8 kStatusCD = 0x01;
constexpr uint8 kStatusMSG = 0x02;
constexpr uint8 kStatusIO = 0x04;
constexpr uint8 kStatusBSY = 0x20;
constexpr uint8 kStatusREQ = 0x80;
constexpr uint8 kStatusLineMask = kStatusCD | kStatusMSG | kStatusIO | kStatusBSY | kStatusREQ;

// $D1E3 bits.
constexpr uint8 kIRQPrinter = 0x08;
constexpr uint8 kIRQAsserted = 0x10;

}  // namespace mio_impl

// The string keys identify the fields in stored states, so renaming one breaks loading of older
// states. The RAM page here is just the low eight bits; the upper four travel in mControl1.
template<class T>
void QVSaveStateMIO::Exchange(T& rw) {
    rw.Transfer("arch_data_out", &mDataOut);
    rw.Transfer("arch_ram_page", &mRAMPage);
    rw.Transfer("arch_control_1", &mControl1);
    rw.Transfer("arch_control_2", &mControl2);
    rw.Transfer("acia_state", &mpACIA);
    rw.Transfer("ram", &mpRAM);
}

// The template body lives in this source file, so both directions are instantiated here for use
// from other sources.
template void QVSaveStateMIO::Exchange(QVSerializer&);
template void QVSaveStateMIO::Exchange(QVDeserializer&);

QVMIOEmulator::QVMIOEmulator() : mROM(new uint8[kROMSize]), mRAM(new uint8[kRAMSize]) {
    memset(mROM.get(), 0xFF, kROMSize);
    memset(mRAM.get(), 0, kRAMSize);
}

QVMIOEmulator::~QVMIOEmulator() { Shutdown(); }

void QVMIOEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("mio"); }

void QVMIOEmulator::Init() {
    // The bus indexes 0 and 2 match GetDeviceBusById; index 1 is the SCSI bus, which this object
    // serves itself.
    mSerialBus.Init(this, 0, IQVDeviceSerial::kTypeID, "serial", L"Serial Port", "serport");
    mSerialBus.SetOnAttach([this] { OnSerialAttach(); });
    mSerialBus.SetOnDetach([this] { OnSerialDetach(); });
    mParallelBus.Init(this, 2, IQVPrinterOutput::kTypeID, "parallel", L"Parallel Printer Port", "parport");
    mParallelBus.SetOnAttach([this] { mPrintout.Release(); });

    mACIA.SetInterruptFn([this](bool asserted) { OnACIAInterrupt(asserted); });
    mACIA.SetReceiveReadyFn([this] { OnACIAReceiveReady(); });
    mACIA.SetTransmitFn([this](uint8 value, uint32 baudRate) { OnACIATransmit(value, baudRate); });
    mACIA.SetControlFn([this](bool rts, bool dtr) { OnACIAControl(rts, dtr); });
    mSCSIBus.SetBusMonitor(this);
}

// Also run by the destructor. The null checks let a second call skip the interrupt, scheduler and
// layer cleanup that is already done.
void QVMIOEmulator::Shutdown() {
    mPrintout.Release();
    mSerialBus.Shutdown();
    mParallelBus.Shutdown();
    // Detached first, so line changes during the bus's shutdown don't call back into this object.
    mSCSIBus.SetBusMonitor(nullptr);
    mSCSIBus.Shutdown();
    mACIA.Shutdown();
    mDisks.Clear();
    if (mpIRQ && mIRQMask) {
        mpIRQ->FreeIRQ(mIRQMask);
        mIRQMask = 0;
    }
    mpIRQ = nullptr;
    // The pending event refers to this object, so it has to go before the scheduler pointer is
    // dropped.
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    mpScheduler = mpSlowScheduler = nullptr;
    if (mpMemory) {
        for (QVMemoryLayer** layer : {&mpIOLayer, &mpRAMLayer, &mpROMLayer})
            mpMemory->DeleteLayerPtr(layer);
        mpMemory = nullptr;
    }
    mpFirmware = nullptr;
    mpIndicators = nullptr;
}

void QVMIOEmulator::ColdReset() {
    // UpdateSCSIStatus later rewrites just the five line bits (mask $A7). The rest keep the values
    // set here: bits 3 and 4 set, bit 6 clear.
    mSCSIStatus = 0xBF;
    mIRQStatus = 0x07;
    memset(mRAM.get(), 0, kRAMSize);
    WarmReset();
}

void QVMIOEmulator::WarmReset() {
    mDataIn = mDataOut = 0xFF;
    // Asserts RST and releases every other line this initiator drives. RST then stays asserted
    // until a read of $D1E2 releases it.
    mSCSIBus.SetControl(mio_impl::kInitiator, kQVSCSICtrl_RST, kQVSCSICtrl_All);
    mbSEL = false;
    mbPrinterIRQEnabled = false;
    mROMBank = kROMWindowOff;
    if (mpROMLayer && mpMemory)
        mpMemory->EnableLayer(mpROMLayer, false);
    mRAMPage = 0;
    mbRAMWindow = false;
    UpdateRAMWindow();
    // Starts high, so a first control write with the strobe bit set is not a rising edge and
    // prints nothing.
    mbStrobe = true;
    mACIA.Reset();
    mIRQStatus = 0x07;
    // The three modem bits start at 0 and are filled in from an attached serial device; without
    // one they stay 0.
    mIRQStatus &= ~7;
    if (mpSerial) {
        const QVDeviceSerialStatus s = mpSerial->GetStatus();
        mIRQStatus |= (s.mbCarrierDetect ? 1 : 0) | (s.mbDataSetReady ? 2 : 0) | (s.mbClearToSend ? 4 : 0);
    }
    mbACIAInterrupt = false;
    SetIRQ(false);
    // Brings the status bytes and mSCSIState back in step with the bus, so the next change is
    // compared with the real line state.
    UpdateSCSIStatus(mSCSIBus.GetBusState());
}

// ---- services -------------------------------------------------------------------------------

void QVMIOEmulator::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    QVMemoryManager& mm = *memory;
    QVMemoryHandlerTable t;
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = this;
    t.BindDebugReadHandler<&QVMIOEmulator::OnDebugRead>();
    t.BindReadHandler<&QVMIOEmulator::OnRead>();
    t.BindWriteHandler<&QVMIOEmulator::OnWrite>();
    mpIOLayer = mm.CreateLayer(mio_impl::kIOPriority, t, 0xD1, 1);
    mm.SetLayerName(mpIOLayer, "MIO I/O");
    mm.EnableLayer(mpIOLayer, true);

    mpRAMLayer = mm.CreateLayer(mio_impl::kWindowPriority, mRAM.get(), 0xD6, 1, false);
    mm.SetLayerName(mpRAMLayer, "MIO RAM");
    mpROMLayer = mm.CreateLayer(mio_impl::kWindowPriority, mROM.get(), 0xD8, 8, true);
    mm.SetLayerName(mpROMLayer, "MIO ROM");
    mm.EnableLayer(mpROMLayer, mROMBank != kROMWindowOff);
    UpdateRAMWindow();
}

// Index 0 gives $D100-$D1FF and index 1 gives $D600-$D6FF, with an exclusive end. Returning false
// tells the caller there are no more ranges.
bool QVMIOEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index > 1)
        return false;
    start = index ? 0xD600 : 0xD100;
    end = start + 0x100;
    return true;
}

void QVMIOEmulator::InitFirmware(QVFirmwareManager* firmware) {
    mpFirmware = firmware;
    ReloadFirmware();
}

// Returns whether the ROM contents changed, not whether loading worked; that result is in
// mbFirmwareUsable. The bytes are replaced in place, so a ROM layer that points into mROM stays
// valid.
bool QVMIOEmulator::ReloadFirmware() {
    const KQHash128Value before = KQHash128(mROM.get(), kROMSize);
    // Twice the ROM size and prefilled with $FF, so that either half can hold the firmware. With
    // no firmware at all, the ROM ends up filled with $FF.
    std::vector<uint8> image(kROMSize * 2, 0xFF);
    mbFirmwareUsable = false;
    if (mpFirmware) {
        if (const uint64 id = mpFirmware->GetCompatibleFirmware(QVGetFirmwareTypeFromName("mio"))) {
            const uint8 fill = 0xFF;
            bool usable = false;
            mbFirmwareUsable =
                mpFirmware->LoadFirmware(id, image.data(), 0, (uint32)image.size(), nullptr, nullptr, nullptr, &fill,
                                         &usable) &&
                usable;
        }
    }
    // Images that keep the firmware in their second half leave the first uniform.
    const bool firstUniform =
        std::all_of(image.begin(), image.begin() + kROMSize, [&](uint8 b) { return b == image[0]; });
    memcpy(mROM.get(), image.data() + (firstUniform ? kROMSize : 0), kROMSize);
    return !(KQHash128(mROM.get(), kROMSize) == before);
}

void QVMIOEmulator::InitIRQSource(QVIRQController* irq) {
    mpIRQ = irq;
    mIRQMask = irq->AllocateIRQ();
}

void QVMIOEmulator::InitScheduling(QVScheduler* fast, QVScheduler* slow) {
    mpScheduler = fast;
    mpSlowScheduler = slow;
    mSCSIBus.Init(fast);
    mACIA.Init(fast, slow);
}

void QVMIOEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

// ---- registers ------------------------------------------------------------------------------

sint32 QVMIOEmulator::OnDebugRead(uint32 address) {
    if (address < 0xD1C0)
        return -1;
    if (address < 0xD1E0)
        return mACIA.DebugReadByte((uint8)address);
    switch (address & 3) {
        case 1: return mDataIn;
        case 2: return mSCSIStatus;
        case 3: return mIRQStatus;
        default: return -1;
    }
}

sint32 QVMIOEmulator::OnRead(uint32 address) {
    if (address < 0xD1C0)
        return -1;
    if (address < 0xD1E0)
        return mACIA.ReadByte((uint8)address);
    // The four registers repeat every four bytes up to $D1FF.
    switch (address & 3) {
        case 0:
            SetSCSILine(kQVSCSICtrl_RST, true);
            return -1;
        case 1: {
            // Saved before ACK goes out, because the target may answer by changing the bus, and
            // the monitor callback then overwrites mDataIn. The status read below saves its value
            // for the same reason.
            const uint8 value = mDataIn;
            SetSCSILine(kQVSCSICtrl_ACK, true);
            return value;
        }
        case 2: {
            const uint8 value = mSCSIStatus;
            SetSCSILine(kQVSCSICtrl_RST, false);
            return value;
        }
        default: return mIRQStatus;
    }
}

bool QVMIOEmulator::OnWrite(uint32 address, uint8 value) {
    if (address < 0xD1C0)
        return false;
    if (address < 0xD1E0) {
        mACIA.WriteByte((uint8)address, value);
        return false;
    }
    switch (address & 3) {
        case 0:
            mRAMPage = (mRAMPage & 0xF00) | value;
            UpdateRAMWindow();
            break;
        case 1:
            mDataOut = value;
            // Status bits are active low, so a clear bit means the target is asserting REQ. A set
            // I/O bit means the transfer runs towards the target, and only then is the data
            // driven; otherwise the write just acknowledges.
            if (!(mSCSIStatus & mio_impl::kStatusREQ)) {
                // Data and ACK change together: a target latches the byte on ACK.
                if (mSCSIStatus & mio_impl::kStatusIO)
                    mSCSIBus.SetControl(mio_impl::kInitiator, kQVSCSICtrl_ACK | value,
                                        kQVSCSICtrl_ACK | kQVSCSICtrl_Data);
                else
                    SetSCSILine(kQVSCSICtrl_ACK, true);
            } else if (mSCSIStatus & mio_impl::kStatusIO) {
                SetDataLines(true);
            }
            break;
        case 2: WriteControl1(value); break;
        default: WriteControl2(value); break;
    }
    return true;
}

void QVMIOEmulator::WriteControl1(uint8 value) {
    // Supplies bits 8-11 of the RAM page and keeps the low byte from $D1E0. With low byte $45,
    // writing $23 selects page $345, RAM offset $34500, and turns the window on.
    mRAMPage = (mRAMPage & 0xFF) | (uint32)(value & 0x0F) << 8;
    if (mbSEL != ((value & 0x10) != 0)) {
        mbSEL = !mbSEL;
        SetSCSILine(kQVSCSICtrl_SEL, mbSEL);
    }
    mbRAMWindow = (value & 0x20) != 0;
    UpdateRAMWindow();

    const bool strobe = (value & 0x40) != 0;
    // Printing happens on the rising edge, using the byte last written to $D1E1, so software must
    // write the data before raising the strobe.
    if (strobe && !mbStrobe)
        PrintByte(mDataOut);
    mbStrobe = strobe;

    const bool printerIRQ = (value & 0x80) != 0;
    if (printerIRQ != mbPrinterIRQEnabled) {
        mbPrinterIRQEnabled = printerIRQ;
        // Enabling the printer interrupt raises it at once, as if the printer were always ready.
        // Disabling it drops the shared line only if the serial chip isn't holding it.
        if (printerIRQ) {
            mIRQStatus |= mio_impl::kIRQPrinter | mio_impl::kIRQAsserted;
            SetIRQ(true);
        } else {
            mIRQStatus &= ~mio_impl::kIRQPrinter;
            if (!mbACIAInterrupt) {
                mIRQStatus &= ~mio_impl::kIRQAsserted;
                SetIRQ(false);
            }
        }
    }
}

void QVMIOEmulator::WriteControl2(uint8 value) {
    // The bank is recorded before the check for a memory layer, so InitMemMap can use it later.
    // Writing $10 gives index 4 and bank 2, at ROM offset $1000.
    mROMBank = (value & 0x3C) ? mio_impl::kBankMap[(value >> 2) & 15] : kROMWindowOff;
    if (!mpMemory || !mpROMLayer)
        return;
    if (mROMBank == kROMWindowOff) {
        mpMemory->EnableLayer(mpROMLayer, false);
    } else {
        mpMemory->SetLayerMemory(mpROMLayer, mROM.get() + (uint32)mROMBank * 0x800);
        mpMemory->EnableLayer(mpROMLayer, true);
    }
}

void QVMIOEmulator::UpdateRAMWindow() {
    if (!mpMemory || !mpRAMLayer)
        return;
    // The page number has 12 bits, so the last window starts at $FFF00 and mRAM has to cover a
    // full 1M.
    mpMemory->SetLayerMemory(mpRAMLayer, mRAM.get() + mRAMPage * 0x100);
    mpMemory->EnableLayer(mpRAMLayer, mbRAMWindow);
}

// ---- SCSI -----------------------------------------------------------------------------------

void QVMIOEmulator::SetSCSILine(uint32 line, bool asserted) {
    // The last argument is the mask of lines to change, so the other lines this initiator drives
    // keep their state.
    mSCSIBus.SetControl(mio_impl::kInitiator, asserted ? line : 0, line);
}

void QVMIOEmulator::SetDataLines(bool drive) {
    mSCSIBus.SetControl(mio_impl::kInitiator, drive ? mDataOut : 0, kQVSCSICtrl_Data);
}

void QVMIOEmulator::UpdateSCSIStatus(uint32 state) {
    uint8 lines = 0;
    if (!(state & kQVSCSICtrl_CD))
        lines |= mio_impl::kStatusCD;
    if (!(state & kQVSCSICtrl_MSG))
        lines |= mio_impl::kStatusMSG;
    if (!(state & kQVSCSICtrl_IO))
        lines |= mio_impl::kStatusIO;
    if (!(state & kQVSCSICtrl_BSY))
        lines |= mio_impl::kStatusBSY;
    if (!(state & kQVSCSICtrl_REQ))
        lines |= mio_impl::kStatusREQ;
    mSCSIStatus = (uint8)((mSCSIStatus & ~mio_impl::kStatusLineMask) | lines);
    mDataIn = (uint8)~state;
    mSCSIState = state;
}

// Must compare against mSCSIState before UpdateSCSIStatus replaces it, or no change would ever be
// seen.
void QVMIOEmulator::OnSCSIControlStateChanged(uint32 state) {
    const uint32 changed = state ^ mSCSIState;
    const bool reqReleased = (mSCSIState & kQVSCSICtrl_REQ) && !(state & kQVSCSICtrl_REQ);
    if (((changed & kQVSCSICtrl_IO) || reqReleased) && mpScheduler)
        mpScheduler->SetEvent(1, this, 1, mpEvent);
    UpdateSCSIStatus(state);
}

void QVMIOEmulator::OnScheduledEvent(uint32) {
    // The event has fired, so the handle is cleared first to keep Shutdown from cancelling a stale
    // one.
    mpEvent = nullptr;
    // Uses the line state at this moment, not that at scheduling time. Dropping ACK once REQ is
    // released completes the handshake for one byte and lets the target request the next.
    SetDataLines(!(mSCSIState & kQVSCSICtrl_IO));
    if (!(mSCSIState & kQVSCSICtrl_REQ))
        SetSCSILine(kQVSCSICtrl_ACK, false);
}

IQVDeviceBus* QVMIOEmulator::GetDeviceBusById(sint32 id) {
    switch (id) {
        case 0: return &mSerialBus;
        case 1: return this;
        case 2: return &mParallelBus;
        default: return nullptr;
    }
}

void QVMIOEmulator::GetChildDevices(kqfastvector<IQVDevice*>& devices) { mDisks.GetDevices(devices); }

void QVMIOEmulator::GetChildDevicePrefix(uint32 index, KQStringW& text) { text.sprintf(L"SCSI ID %u: ", index); }

void QVMIOEmulator::AddChildDevice(IQVDevice* device) { mDisks.Add(device, mSCSIBus, this, 1, 256, mpIndicators); }

void QVMIOEmulator::RemoveChildDevice(IQVDevice* device) { mDisks.Remove(device, mSCSIBus); }

// ---- interrupts -----------------------------------------------------------------------------

void QVMIOEmulator::SetIRQ(bool asserted) {
    mbIRQAsserted = asserted;
    if (!mpIRQ || !mIRQMask)
        return;
    if (asserted)
        mpIRQ->Assert(mIRQMask, true);
    else
        mpIRQ->Negate(mIRQMask, true);
}

void QVMIOEmulator::OnACIAInterrupt(bool asserted) {
    // Recorded even when the printer holds the line, because WriteControl1 needs it to decide
    // whether the line can drop once the printer interrupt is disabled.
    mbACIAInterrupt = asserted;
    // A pending printer interrupt holds the line and the bit.
    if (mIRQStatus & mio_impl::kIRQPrinter)
        return;
    if (asserted)
        mIRQStatus |= mio_impl::kIRQAsserted;
    else
        mIRQStatus &= ~mio_impl::kIRQAsserted;
    SetIRQ(asserted);
}

// ---- serial port ----------------------------------------------------------------------------

void QVMIOEmulator::OnSerialAttach() {
    if (mpSerial)
        return;
    mpSerial = mSerialBus.GetChildAsInterface<IQVDeviceSerial>();
    if (!mpSerial)
        return;
    // The new device is given the last RTS and DTR levels the serial chip set, and then its status
    // is read once, since the callback reports only later changes.
    mpSerial->SetOnStatusChange([this](const QVDeviceSerialStatus& status) { OnSerialStatus(status); });
    QVDeviceSerialTerminalState terminal;
    terminal.mbDataTerminalReady = mbLastDTR;
    terminal.mbRequestToSend = mbLastRTS;
    mpSerial->SetTerminalState(terminal);
    OnSerialStatus(mpSerial->GetStatus());
}

void QVMIOEmulator::OnSerialDetach() {
    // The callback captures this object, so it is removed before the pointer is dropped.
    if (mpSerial)
        mpSerial->SetOnStatusChange(nullptr);
    mpSerial = nullptr;
}

void QVMIOEmulator::OnSerialStatus(const QVDeviceSerialStatus& status) {
    // Bits 0-2 follow carrier detect, data set ready and clear to send: carrier and clear to send
    // alone give 5. The interrupt bits are preserved.
    mIRQStatus = (uint8)((mIRQStatus & ~7) | (status.mbCarrierDetect ? 1 : 0) | (status.mbDataSetReady ? 2 : 0) |
                         (status.mbClearToSend ? 4 : 0));
}

// The serial chip pulls input: each time it reports being ready, at most one byte is read from the
// device and passed on.
void QVMIOEmulator::OnACIAReceiveReady() {
    uint32 baudRate = 0;
    uint8 c = 0;
    if (mpSerial && mpSerial->Read(baudRate, c))
        mACIA.ReceiveByte(c, baudRate);
}

void QVMIOEmulator::OnACIATransmit(uint8 value, uint32 baudRate) {
    if (mpSerial)
        mpSerial->Write(baudRate, value);
}

void QVMIOEmulator::OnACIAControl(bool rts, bool dtr) {
    if (rts == mbLastRTS && dtr == mbLastDTR)
        return;
    // Remembered even with nothing attached, so OnSerialAttach can pass the levels to a device
    // plugged in later.
    mbLastRTS = rts;
    mbLastDTR = dtr;
    if (mpSerial) {
        QVDeviceSerialTerminalState terminal;
        terminal.mbDataTerminalReady = dtr;
        terminal.mbRequestToSend = rts;
        mpSerial->SetTerminalState(terminal);
    }
}

// ---- printer --------------------------------------------------------------------------------

void QVMIOEmulator::PrintByte(uint8 value) {
    // The attached output is looked up for each byte, so plugging in or removing a printer takes
    // effect at the next byte.
    mPrintout.Print(value, mParallelBus.GetChildAsInterface<IQVPrinterOutput>(),
                    static_cast<IQVPrinterOutputManager*>(GetService(kQVServiceID_PrinterOutputManager)), L"MIO");
}

// ---- save states ----------------------------------------------------------------------------

void QVMIOEmulator::GetSnapshotStatus(QVSnapshotStatus& status) const { mSCSIBus.GetSnapshotStatus(status); }

kqrefptr<IQVObjectState> QVMIOEmulator::SaveState(QVSnapshotContext&) const {
    kqrefptr<QVSaveStateMIO> s(new QVSaveStateMIO);
    s->mDataOut = mDataOut;
    s->mRAMPage = (uint8)mRAMPage;
    // Rebuilds the register from the live state so that WriteControl1 can replay it on load. With
    // strobe high, the RAM window on and page $345, this gives $63.
    s->mControl1 = (uint8)((mbPrinterIRQEnabled ? 0x80 : 0) | (mbStrobe ? 0x40 : 0) | (mbRAMWindow ? 0x20 : 0) |
                           (mbSEL ? 0x10 : 0) | ((mRAMPage >> 8) & 0x0F));
    // Inverse of the bank decoding in WriteControl2: bank 0 becomes $04, bank 3 becomes $20, and a
    // closed window becomes 0.
    s->mControl2 = mROMBank == kROMWindowOff ? 0 : (uint8)(4 << mROMBank);
    s->mpACIA = mACIA.SaveState();
    s->mpRAM = new QVSaveStateMemoryBuffer;
    s->mpRAM->mpDirectPackagingPath = L"mio-ram.bin";
    s->mpRAM->GetWriteBuffer().assign(mRAM.get(), kRAMSize);
    return kqrefptr<IQVObjectState>(s.get());
}

void QVMIOEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    // A null state loads the defaults of a freshly constructed state object.
    const QVSaveStateMIO empty;
    const QVSaveStateMIO* s = state ? QVCastObjectState<QVSaveStateMIO>(state) : &empty;
    // Restored ahead of the control registers, so the data lines carry the saved byte before SEL
    // can change.
    mDataOut = s->mDataOut;
    if (mSCSIStatus & mio_impl::kStatusIO)
        SetDataLines(true);
    // The strobe is high first, so replaying the control register prints nothing.
    mbStrobe = true;
    WriteControl1(s->mControl1);
    WriteControl2(s->mControl2);
    // WriteControl1 has restored the upper four page bits but kept the old low byte, so the low
    // byte is replaced here and the window is mapped again.
    mRAMPage = (mRAMPage & 0xF00) | s->mRAMPage;
    UpdateRAMWindow();
    mACIA.LoadState(s->mpACIA.get());
    // A shorter saved buffer leaves the rest of RAM at $FF, and a longer one is cut off at
    // kRAMSize.
    memset(mRAM.get(), 0xFF, kRAMSize);
    if (s->mpRAM) {
        const kqfastvector<uint8>& bytes = s->mpRAM->GetReadBuffer();
        memcpy(mRAM.get(), bytes.data(), std::min<size_t>(bytes.size(), kRAMSize));
    }
}

// The caller receives the device with one reference already added and has to release it.
bool QVCreateDeviceMIO(const QVPropertySet&, IQVDevice** device) {
    *device = new QVMIOEmulator;
    (*device)->AddRef();
    return true;
}
