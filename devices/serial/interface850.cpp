/*
 * Connects the emulated computer to serial channels and a printer port by three routes. Host-side
 * CIO calls work the channels directly at levels other than Full. SIO commands enter through
 * OnSerialBeginCommand and are sorted by OnCommand into printer, disk boot, poll and port
 * handling; a data frame they ask for arrives later in OnSerialReceiveComplete, matched by the id
 * given to ReceiveData. After port command 'X', raw bytes pass through OnReceiveByte and
 * OnChannelReceiveReady until the command line is next asserted. mLevel decides which commands are
 * answered, and two countdowns decide when polls and boot requests are.
 */
#include <devices/serial/ciostatus.h>
#include <devices/serial/interface850.h>

#include <core/devicedefinitions.h>
#include <core/logchannel.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <devices/serial/rverter.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>

#include <cstring>

QVLogChannel g_QVLC850(false, 0, "850", "850 interface SIO activity");
// The comma expression registers the channel during static initialisation. It has to stay below
// g_QVLC850, since objects in one source file are initialised in the order they are defined.
static const bool s850LogRegistered = (QVLogRegisterChannel(&g_QVLC850), true);

namespace {


constexpr uint32 kReplyCyclesPerBit = 95;
// Ten bits of 95 cycles take 950 cycles, so this spacing leaves 69 idle cycles after each byte.
constexpr uint32 kReplyCyclesPerByte = 1019;

// Shares the id space of ReceiveData with the channel indices, so it must stay at or above
// kChannelCount; OnSerialReceiveComplete tests for a channel first.
constexpr uint32 kPrinterRecordId = 80;
constexpr uint32 kPrinterRecordLength = 40;
constexpr uint32 kBlockWriteLength = 64;
constexpr uint8 kEOL = 0x9B;

constexpr uint64 kRelocatorFirmwareId = 10;
constexpr uint64 kHandlerFirmwareId = 11;

// At Minimal the relocator is a boot header for one sector at $0500 whose initialisation
// address $0506 holds RTS.
constexpr uint8 kMinimalRelocator[7] = {0x00, 0x01, 0x00, 0x05, 0x06, 0x05, 0x60};

}  // namespace

QVRS232Emulator::QVRS232Emulator() = default;

QVRS232Emulator::~QVRS232Emulator() { Shutdown(); }

void QVRS232Emulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("850"); }

// Settings at their defaults are left out; SetSettings reads a missing one back as that same
// default.
void QVRS232Emulator::GetSettings(QVPropertySet& settings) {
    if (mConfig.mbExtendedBaudRates)
        settings.SetBool("baudex", true);
    if (mConfig.mbDisableThrottling)
        settings.SetBool("unthrottled", true);
    if (mLevel != Level::None)
        settings.SetUint32("emulevel", (uint32)mLevel);
}

bool QVRS232Emulator::SetSettings(const QVPropertySet& settings) {
    mConfig.mbExtendedBaudRates = settings.GetBool("baudex", false);
    mConfig.mbDisableThrottling = settings.GetBool("unthrottled", false);
    uint32 level = settings.GetUint32("emulevel", 0);
    // A number above the last level falls back to None before it is cast to the enum.
    if (level > (uint32)Level::Full)
        level = 0;
    mConfig.mEmulationLevel = level;
    if ((Level)level != mLevel)
        ApplyLevel((Level)level);

    for (QVRS232Channel850* channel : mpChannels) {
        if (channel)
            channel->SetConfig(mConfig);
    }
    return true;
}

// Brings the registrations in line with a new level. While a manager is still null its part is
// skipped, and InitCIO later consults the recorded mLevel. The host-side R: device exists at
// levels other than Full, and mbCIORegistered keeps it from being added twice or removed when
// absent.
void QVRS232Emulator::ApplyLevel(Level level) {
    const Level old = mLevel;
    mLevel = level;

    if (mpSIOManager) {
        if (level == Level::None)
            mpSIOInterface = nullptr;
        else if (old == Level::None)
            mpSIOInterface = mpSIOManager->AddDevice(this);
        if (level != Level::Full)
            mpSIOManager->RemoveRawDevice(this);
    }

    if (mpCIOManager) {
        if (level == Level::Full && mbCIORegistered) {
            mpCIOManager->RemoveCIODevice(this);
            mbCIORegistered = false;
        } else if (level != Level::Full && !mbCIORegistered) {
            mpCIOManager->AddCIODevice(this);
            mbCIORegistered = true;
        }
    }
}

void QVRS232Emulator::Init() {
    for (int i = 0; i < kChannelCount; ++i) {
        if (!mpChannels[i]) {
            mpChannels[i] = new QVRS232Channel850;
            // The scheduler, indicator and manager pointers must be set by now, since this is the
            // one place where they are handed to the channels. Existing channels are kept, so a
            // second Init neither leaks nor replaces them.
            mpChannels[i]->Init(i, this, mpFastScheduler, mpSlowScheduler, mpIndicators, mpCIOManager, mpSIOManager);
            mpChannels[i]->SetConfig(mConfig);
        }
    }

    mSerialBus.Init(this, 0, IQVDeviceSerial::kTypeID, "serial", L"Serial Ports", "serial");
    mSerialBus.SetOnAttach([this] { OnSerialAttach(); });
    mSerialBus.SetOnDetach([this] { OnSerialDetach(); });
    mPrinterBus.Init(this, 1, IQVPrinterOutput::kTypeID, "parallel", L"Printer Port", "parallel");
    mPrinterBus.SetOnAttach([this] { ReleaseDefaultPrinter(); });
}

void QVRS232Emulator::Shutdown() {
    // The buses go first because their callbacks use the channels and the default printer, which
    // are torn down below.
    mSerialBus.Shutdown();
    mPrinterBus.Shutdown();
    ReleaseDefaultPrinter();

    if (mpCIOManager) {
        if (mbCIORegistered)
            mpCIOManager->RemoveCIODevice(this);
        mbCIORegistered = false;
        mpCIOManager = nullptr;
    }

    mpSIOInterface = nullptr;
    if (mpSIOManager) {
        mpSIOManager->RemoveRawDevice(this);
        mpSIOManager = nullptr;
    }

    for (QVRS232Channel850*& channel : mpChannels) {
        if (channel) {
            channel->Shutdown();
            delete channel;
            channel = nullptr;
        }
    }

    mpFastScheduler = nullptr;
    mpSlowScheduler = nullptr;
    mpIndicators = nullptr;
}

void QVRS232Emulator::ColdReset() {
    for (QVRS232Channel850* channel : mpChannels) {
        if (channel)
            channel->ColdReset();
    }
    mActiveConcurrentChannel = -1;
    if (mpSIOManager)
        mpSIOManager->RemoveRawDevice(this);
    // Rearming both counts lets the computer find the handler again after a cold start; OnCommand
    // can leave them at values that answer nothing more.
    mPollCountdown = kCountdownStart;
    mDiskBootCountdown = kCountdownStart;
    mPrinterError = 0;
    mPrevPrinterStatusAUX1 = 0;
    mbLineEnded = false;
}

void QVRS232Emulator::InitScheduling(QVScheduler* fast, QVScheduler* slow) {
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
}

void QVRS232Emulator::InitIndicators(void* indicators) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicators);
}

// ---- firmware -------------------------------------------------------------------------------

void QVRS232Emulator::InitFirmware(QVFirmwareManager* firmware) {
    mpFirmwareManager = firmware;
    ReloadFirmware();
}

// Loads both images and returns true when either one's bytes differ from before. A failed load
// leaves an empty image, and a longer one is cut to kMaxFirmwareSize. The status is OK only if
// both images loaded and were reported usable, though an unusable image is still stored.
bool QVRS232Emulator::ReloadFirmware() {
    bool changed = false;
    bool present = true;
    const auto load = [&](uint64 id, kqfastvector<uint8>& image) {
        kqfastvector<uint8> loaded;
        bool usable = false;
        const bool ok = mpFirmwareManager &&
                        mpFirmwareManager->LoadFirmware(id, nullptr, 0, 0, nullptr, nullptr, &loaded, nullptr, &usable);
        if (!ok)
            loaded.clear();
        if (loaded.size() > kMaxFirmwareSize)
            loaded.resize(kMaxFirmwareSize);
        // Comparing the sizes first means memcmp reads equal lengths, and an empty image never
        // reaches it.
        if (loaded.size() != image.size() || (!loaded.empty() && memcmp(loaded.data(), image.data(), loaded.size())))
            changed = true;
        image.swap(loaded);
        present = present && ok && usable;
    };
    load(kRelocatorFirmwareId, mRelocator);
    load(kHandlerFirmwareId, mHandler);
    mbFirmwarePresent = present;
    return changed;
}

QVDeviceFirmwareStatus QVRS232Emulator::GetFirmwareStatus() const {
    return mbFirmwarePresent ? kQVDeviceFirmwareStatus_OK : kQVDeviceFirmwareStatus_Missing;
}

// ---- buses ----------------------------------------------------------------------------------

IQVDeviceBus* QVRS232Emulator::GetDeviceBusById(sint32 id) {
    switch (id) {
        case 0:
            return &mSerialBus;
        case 1:
            return &mPrinterBus;
        default:
            return nullptr;
    }
}

sint32 QVRS232Emulator::GetDeviceBusIdByIndex(uint32 index) { return index < 2 ? (sint32)index : -1; }

// A device goes to the lowest channel that has none. When all channels are taken, it stays on the
// bus without being connected to one.
void QVRS232Emulator::OnSerialAttach() {
    IQVDeviceSerial* serial = mSerialBus.GetChildAsInterface<IQVDeviceSerial>();
    if (!serial)
        return;
    for (QVRS232Channel850* channel : mpChannels) {
        if (channel && !channel->GetSerialDevice()) {
            channel->SetSerialDevice(serial);
            break;
        }
    }
}

void QVRS232Emulator::OnSerialDetach() {
    // The device has to be reachable as the bus's child still, because comparing pointers is how
    // its channel is found. With no child, no channel is changed.
    IQVDeviceSerial* serial = mSerialBus.GetChildAsInterface<IQVDeviceSerial>();
    for (QVRS232Channel850* channel : mpChannels) {
        if (channel && serial && channel->GetSerialDevice() == serial)
            channel->SetSerialDevice(nullptr);
    }
}

// ---- host-side R: ---------------------------------------------------------------------------

void QVRS232Emulator::InitCIO(IQVDeviceCIOManager* manager) {
    mpCIOManager = manager;
    if (manager && mLevel != Level::Full) {
        manager->AddCIODevice(this);
        mbCIORegistered = true;
    }
}

void QVRS232Emulator::GetCIODevices(IQVDeviceCIODeviceList& list) const { list.AddDevice('R', kQVCIOUnitMaskAll); }

sint32 QVRS232Emulator::OnCIOOpen(int, uint8 unit, uint8 aux1, uint8 aux2, const uint8*) {
    QVRS232Channel850* port = GetCIOPort(unit);
    if (!port)
        return QVSerialCIO::kBadUnit;
    port->Open(aux1, aux2, false);
    return QVSerialCIO::kSuccess;
}

sint32 QVRS232Emulator::OnCIOClose(int, uint8 unit) {
    QVRS232Channel850* port = GetCIOPort(unit);
    if (!port)
        return QVSerialCIO::kBadUnit;
    // Closing has to wait for queued output: kNotDone makes the caller come back until the
    // transmit count is zero, and the port stays open meanwhile.
    if (port->GetTransmitCount())
        return QVSerialCIO::kNotDone;
    port->Close();
    return QVSerialCIO::kSuccess;
}

// Never waits inside the call. It stores what has arrived and reports the number in actual: with
// len 5 and two bytes waiting, actual is 2 and the result kNotDone. BREAK is tested before
// anything is read, so a break takes no byte from the port.
sint32 QVRS232Emulator::OnCIOGetBytes(int, uint8 unit, void* buf, uint32 len, uint32& actual) {
    actual = 0;
    if (mpCIOManager && mpCIOManager->IsBreakActive())
        return QVSerialCIO::kBreak;
    QVRS232Channel850* port = GetCIOPort(unit);
    if (!port)
        return QVSerialCIO::kBadUnit;
    uint8* dst = static_cast<uint8*>(buf);
    for (uint32 i = 0; i < len; ++i) {
        if (!port->GetByte(dst[i], false))
            return QVSerialCIO::kNotDone;
        ++actual;
    }
    return QVSerialCIO::kSuccess;
}

sint32 QVRS232Emulator::OnCIOPutBytes(int, uint8 unit, const void* buf, uint32 len, uint32& actual) {
    actual = 0;
    if (mpCIOManager && mpCIOManager->IsBreakActive())
        return QVSerialCIO::kBreak;
    QVRS232Channel850* port = GetCIOPort(unit);
    if (!port)
        return QVSerialCIO::kBadUnit;
    const uint8* src = static_cast<const uint8*>(buf);
    for (uint32 i = 0; i < len; ++i) {
        // A refused byte is not counted, so actual is also the index of the first byte still to be
        // sent.
        if (!port->PutByte(src[i]))
            return QVSerialCIO::kNotDone;
        ++actual;
    }
    return QVSerialCIO::kSuccess;
}

sint32 QVRS232Emulator::OnCIOGetStatus(int, uint8 unit, uint8 status[4]) {
    QVRS232Channel850* port = GetCIOPort(unit);
    if (!port)
        return QVSerialCIO::kBadUnit;
    port->GetStatus(status);
    return QVSerialCIO::kSuccess;
}

sint32 QVRS232Emulator::OnCIOSpecial(int, uint8 unit, uint8 command, uint16, uint16, uint8 aux[6]) {
    QVRS232Channel850* port = GetCIOPort(unit);
    if (!port)
        return QVSerialCIO::kBadUnit;
    // Lets through 32, 34, 36, 38 and 40, which is why the default case below can stand for 32
    // alone.
    if (command < 32 || command > 40 || (command & 1))
        return QVSerialCIO::kNotSupported;

    switch (command) {
        case 34:
            port->SetTerminalState(aux[0]);
            break;
        case 36:
            port->ReconfigureDataRate(aux[0], aux[1], false);
            break;
        case 38:
            port->ReconfigureTranslation(aux[0], aux[1]);
            break;
        case 40:
            // A monitored line that is off only shows as error bit 2.
            port->SetConcurrentMode();
            break;
        default:  // 32: output is flushed as it goes
            break;
    }
    // The accepted commands return the open mode in the same byte that carried their first
    // parameter, so this must follow the switch.
    aux[0] = port->GetOpenMode();
    return QVSerialCIO::kSuccess;
}

// ---- SIO ------------------------------------------------------------------------------------

void QVRS232Emulator::InitSIO(IQVDeviceSIOManager* manager) {
    // Registered whatever the level: the printer port answers at every level.
    mpSIOManager = manager;
    if (manager)
        mpSIOInterface = manager->AddDevice(this);
}

QVSIOCommandReply QVRS232Emulator::OnSerialAccelCommand(const QVDeviceSIORequest& request) {
    return OnSerialBeginCommand(request);
}

QVSIOCommandReply QVRS232Emulator::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    // The methods below use mpSIOInterface without testing it and rely on this check.
    if (!cmd.mbStandardRate || !mpSIOInterface)
        return QVSIOCommandReply::Declined;
    return OnCommand(cmd);
}

// Sends a complete answer in SIO order: acknowledge, complete, then the data frame. The transfer
// rate is set first so that it applies to what follows. Accepted tells the bus that the reply has
// been dealt with here, unlike AckAndComplete, which leaves the two responses to the bus.
QVSIOCommandReply QVRS232Emulator::SendReply(const void* data, uint32 len) {
    mpSIOInterface->BeginCommand();
    mpSIOInterface->SetTransferRate(kReplyCyclesPerBit, kReplyCyclesPerByte);
    mpSIOInterface->SendACK();
    mpSIOInterface->SendComplete();
    mpSIOInterface->SendData(data, len, true);
    mpSIOInterface->EndCommand();
    return QVSIOCommandReply::Accepted;
}

QVSIOCommandReply QVRS232Emulator::OnCommand(const QVDeviceSIOCommand& cmd) {
    const uint8 device = cmd.mDevice;
    const uint8 command = cmd.mCommand;

    // Polls count only in a row, since another command in between restarts the count. Once a poll
    // has been answered the count is -1, which this test leaves alone, so no later poll is
    // answered before a cold reset.
    if (command != '?' && mPollCountdown >= 0)
        mPollCountdown = kCountdownStart;

    // Printer commands are tried before the level test, so the level does not limit them here.
    // Commands the printer does not know continue below.
    if (device == 0x40 || device == 0x41) {
        const QVSIOCommandReply reply = OnPrinterCommand(cmd);
        if (reply != QVSIOCommandReply::UseSerialPath)
            return reply;
    }

    if (mLevel == Level::None)
        return QVSIOCommandReply::Declined;

    if (mLevel == Level::Full && device == 0x31) {
        if (command == 'R') {
            if (mDiskBootCountdown != 0)
                return QVSIOCommandReply::Declined;
            const uint32 sector = cmd.mAUX[0] + 256u * cmd.mAUX[1];
            if (sector < 1 || sector > 3)
                return QVSIOCommandReply::NakAndEnd;
            uint8 data[128] = {};
            const uint32 offset = (sector - 1) * 128;
            if (offset < mRelocator.size()) {
                // Sectors hold 128 bytes, and what lies past the end of the image stays zero. For
                // a 300-byte relocator, sector 3 starts at offset 256, copies the last 44 bytes
                // and leaves 84 zeros.
                const uint32 n = (uint32)mRelocator.size() - offset;
                memcpy(data, mRelocator.data() + offset, n < 128 ? n : 128);
            }
            return SendReply(data, 128);
        }
        if (command == 'S') {
            // The status request that brings the count to 0 is answered, and the sector reads
            // above are served only while it stays 0. From a count of 2, the first request leaves
            // 1 and is declined, the second is answered, and a third is declined because the count
            // is already 0.
            if (mDiskBootCountdown <= 0 || --mDiskBootCountdown)
                return QVSIOCommandReply::Declined;
            static constexpr uint8 kStatus[4] = {0x00, 0xFF, 0xFE, 0x00};
            return SendReply(kStatus, 4);
        }
    }

    // The computer has gone on to other devices; the XL's handler poll ($4F), which comes
    // before the disk boot, is not one of them.
    if (command != '?' && device != 0x31 && device != 0x4F)
        mDiskBootCountdown = -1;

    // Besides dropping commands for other devices, this keeps device - 0x50 within 0 to 3 where it
    // indexes mpChannels. Polls pass with any device number, but they return before that index is
    // used.
    if (command != '?' && (device < 0x50 || device > 0x53))
        return QVSIOCommandReply::Declined;

    g_QVLC850("Unit %d | Command %02x %02x %02x\n", device - 0x4F, command, cmd.mAUX[0], cmd.mAUX[1]);

    if (command == '?') {
        if (mPollCountdown <= 0 || --mPollCountdown)
            return QVSIOCommandReply::Declined;
        mPollCountdown = -1;
        const uint32 len = (uint32)mRelocator.size();
        // Laid out like the Atari OS device control block: device $50, unit 1, command $21 ('!'),
        // a status byte, the buffer address $0500 and, further on, the relocator's length with its
        // low byte first. A length of 300 ($012C) is sent as $2C, $01.
        const uint8 block[12] = {0x50, 0x01, 0x21, 0x40, 0x00, 0x05, 0x08, 0x00, (uint8)len, (uint8)(len >> 8), 0, 0};
        return SendReply(block, 12);
    }

    if (command == '!') {
        // The seven-byte relocator lets the boot succeed without installing anything. Port
        // commands are declined below at this level, which leaves the ports to the host-side R:
        // device.
        if (mLevel == Level::Minimal)
            return SendReply(kMinimalRelocator, sizeof kMinimalRelocator);
        return SendReply(mRelocator.data(), (uint32)mRelocator.size());
    }

    if (mLevel == Level::Minimal)
        return QVSIOCommandReply::Declined;

    QVRS232Channel850* port = mpChannels[device - 0x50];
    if (!port)
        return QVSIOCommandReply::NakAndEnd;
    return OnPortCommand(cmd, *port);
}

QVSIOCommandReply QVRS232Emulator::OnPrinterCommand(const QVDeviceSIOCommand& cmd) {
    if (cmd.mCommand == 'W') {
        if (cmd.mAUX[0] != 'N') {
            // Sideways and double-width lines are not printed.
            mPrinterError = 1;
            return QVSIOCommandReply::NakAndEnd;
        }
        mpSIOInterface->BeginCommand();
        mpSIOInterface->SetTransferRate(kReplyCyclesPerBit, kReplyCyclesPerByte);
        mpSIOInterface->SendACK();
        // The record is not available yet. It reaches PrintRecord through OnSerialReceiveComplete,
        // which recognises it by this id.
        mpSIOInterface->ReceiveData(kPrinterRecordId, kPrinterRecordLength, true);
        mpSIOInterface->SendComplete();
        mpSIOInterface->EndCommand();
        return QVSIOCommandReply::Accepted;
    }

    if (cmd.mCommand == 'S') {
        const uint8 status[4] = {(uint8)(0x80 | mPrinterError), mPrevPrinterStatusAUX1, 0x1E, 0x00};
        // Updated after the reply is built, so each status request reports the AUX1 of the one
        // before it; the first after a cold reset reports 0.
        mPrevPrinterStatusAUX1 = cmd.mAUX[0];
        mpSIOInterface->SetTransferRate(kReplyCyclesPerBit, kReplyCyclesPerByte);
        mpSIOInterface->HandleCommand(status, 4, true);
        return QVSIOCommandReply::Accepted;
    }

    return QVSIOCommandReply::UseSerialPath;
}

QVSIOCommandReply QVRS232Emulator::OnPortCommand(const QVDeviceSIOCommand& cmd, QVRS232Channel850& port) {
    const uint8 aux1 = cmd.mAUX[0];
    switch (cmd.mCommand) {
        case '&':
            return SendReply(mHandler.data(), (uint32)mHandler.size());

        case 'A':
            port.SetTerminalState(aux1);
            return QVSIOCommandReply::AckAndComplete;

        case 'B':
            port.ReconfigureDataRate(aux1, cmd.mAUX[1], true);
            return QVSIOCommandReply::AckAndComplete;

        case 'S': {
            uint8 errors, lines;
            port.ReadControlStatus(errors, lines);
            const uint8 status[2] = {0x00, lines};
            return SendReply(status, 2);
        }

        case 'W':
            if (aux1 > kBlockWriteLength)
                return QVSIOCommandReply::NakAndEnd;
            if (!aux1)
                return QVSIOCommandReply::AckAndComplete;
            // The frame is 64 bytes long whatever AUX1 says, so the useful length is kept for
            // OnSerialReceiveComplete. With AUX1 = 5, 64 bytes arrive and the first 5 are
            // transmitted. A length of zero was answered above without a data frame.
            mPendingWriteLength = aux1;
            mpSIOInterface->BeginCommand();
            mpSIOInterface->SetTransferRate(kReplyCyclesPerBit, kReplyCyclesPerByte);
            mpSIOInterface->SendACK();
            mpSIOInterface->ReceiveData((uint32)(cmd.mDevice - 0x50), kBlockWriteLength, true);
            mpSIOInterface->SendComplete();
            mpSIOInterface->EndCommand();
            return QVSIOCommandReply::Accepted;

        case 'X': {
            // Checked before the port is touched, so a format that cannot run concurrently leaves
            // the port's state as it was.
            if (!port.CheckSerialFormatConcurrentOK(aux1))
                return QVSIOCommandReply::NakAndEnd;
            port.Open(12, 0, true);
            port.ReconfigureTranslation(0x20, 0);  // no translation, no LF, no parity, errors cleared
            if (!port.SetConcurrentMode())
                return QVSIOCommandReply::NakAndEnd;
            // From here on this one port exchanges raw bytes with the computer.
            // OnCommandStateChanged undoes both steps when the next command begins.
            mActiveConcurrentChannel = (sint8)(cmd.mDevice - 0x50);
            if (mpSIOManager)
                mpSIOManager->AddRawDevice(this);

            // POKEY's joined 16-bit timers at 1.79 MHz for the port's rate.
            const uint32 d = (port.GetCharacterPeriod() + 10) / 20 - 7;
            // The timer toggles twice per bit and adds 7 cycles to its divisor, hence the division
            // by 20 for ten bits and the subtraction of 7. A character period of 59,659 cycles
            // gives 2983 - 7 = 2976 ($0BA0), so lo is $A0 and hi is $0B.
            const uint8 lo = (uint8)d, hi = (uint8)(d >> 8);
            const uint8 regs[9] = {lo, 0xA0, hi, 0xA0, lo, 0xA0, hi, 0xA0, 0x78};
            return SendReply(regs, 9);
        }

        default:
            return QVSIOCommandReply::NakAndEnd;
    }
}

void QVRS232Emulator::OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) {
    // A frame whose checksum failed was NAKed by the bus; what it holds is not the computer's.
    if (!checksumOK)
        return;
    const uint8* bytes = static_cast<const uint8*>(data);
    if (id < (uint32)kChannelCount) {
        QVRS232Channel850* port = mpChannels[id];
        if (port && mPendingWriteLength) {
            // The frame is padded to its fixed size, so only the length announced by 'W' is passed
            // on, and never more than arrived.
            const uint32 n = mPendingWriteLength < len ? mPendingWriteLength : len;
            for (uint32 i = 0; i < n; ++i)
                port->PutByte(bytes[i]);
        }
    } else if (id == kPrinterRecordId && len >= kPrinterRecordLength) {
        PrintRecord(bytes);
    }
}

// Turns one 40-byte record into printer bytes, with CR in place of the end-of-line byte and
// whatever follows it dropped. mbLineEnded remembers whether the previous record finished its
// line, since a longer line arrives as several records.
void QVRS232Emulator::PrintRecord(const uint8* record) {
    uint8 line[kPrinterRecordLength];
    uint32 n;
    if (record[0] == kEOL) {
        // The end of a line just printed as full 40-column parts, or an empty line.
        n = 0;
        // An 80-column line comes as two full records and then one that starts with the end of
        // line. The flag is false at that point, so a CR alone is sent. After a finished line the
        // same record means an empty line and gives a space and a CR.
        if (mbLineEnded)
            line[n++] = 0x20;
        line[n++] = 0x0D;
        mbLineEnded = true;
    } else {
        const void* eol = memchr(record + 1, kEOL, kPrinterRecordLength - 1);
        n = eol ? (uint32)(static_cast<const uint8*>(eol) - record) + 1 : kPrinterRecordLength;
        // With the end of line at index 5, n is 6: six bytes are copied and the last becomes CR.
        // Without one, n is 40, which just fills the buffer.
        memcpy(line, record, n);
        if (eol)
            line[n - 1] = 0x0D;
        mbLineEnded = eol != nullptr;
    }

    if (IQVPrinterOutput* out = GetPrinterOutput())
        out->WriteRaw(line, n);
}

// An attached printer takes precedence. Otherwise a default output is created when the first line
// is printed and kept until a printer is attached or the device shuts down. The result can be null
// when there is no output manager, and the line is then dropped.
IQVPrinterOutput* QVRS232Emulator::GetPrinterOutput() {
    if (IQVPrinterOutput* out = mPrinterBus.GetChildAsInterface<IQVPrinterOutput>())
        return out;
    if (!mpDefaultPrinter) {
        if (auto* manager = static_cast<IQVPrinterOutputManager*>(GetService(kQVServiceID_PrinterOutputManager)))
            mpDefaultPrinter = manager->CreatePrinterOutput(L"850 Interface Module");
    }
    return mpDefaultPrinter;
}

void QVRS232Emulator::ReleaseDefaultPrinter() {
    if (mpDefaultPrinter) {
        mpDefaultPrinter->Release();
        mpDefaultPrinter = nullptr;
    }
}

// ---- concurrent mode ------------------------------------------------------------------------

void QVRS232Emulator::OnCommandStateChanged(bool asserted) {
    // An asserted command line means the computer is addressing the bus again, so concurrent mode
    // ends on all channels. An active channel of -1 then makes both raw-byte methods below return
    // at once.
    if (!asserted)
        return;
    for (QVRS232Channel850* channel : mpChannels) {
        if (channel)
            channel->ExitConcurrentMode();
    }
    mActiveConcurrentChannel = -1;
    if (mpSIOManager)
        mpSIOManager->RemoveRawDevice(this);
}

void QVRS232Emulator::OnReceiveByte(uint8 c, bool, uint32 cyclesPerBit) {
    if (mActiveConcurrentChannel < 0)
        return;
    QVRS232Channel850* port = mpChannels[mActiveConcurrentChannel];
    if (!port)
        return;
    port->PutByte(c);
    // Ten bits per character: 186 cycles per bit are stored as a period of 1860. The rate the
    // computer sends at thus becomes the port's pacing.
    port->SetPacingPeriod(cyclesPerBit * 10);
}

void QVRS232Emulator::OnChannelReceiveReady(int index) {
    if (index != mActiveConcurrentChannel || !mpSIOManager)
        return;
    QVRS232Channel850* port = mpChannels[index];
    uint8 c;
    // Each call sends at most one byte. The period of ten bits is turned back into cycles per bit,
    // rounded to the nearest: 1864 becomes 186 and 1866 becomes 187.
    if (port && port->GetByte(c, true))
        mpSIOManager->SendRawByte(c, (port->GetPacingPeriod() + 5) / 10, false, false, true);
}

// ---- factories ------------------------------------------------------------------------------

bool QVCreateDevice850(const QVPropertySet&, IQVDevice** device) {
    auto* d = new QVRS232Emulator;
    // The caller receives this one reference and has to release it.
    d->AddRef();
    *device = d;
    return true;
}

void QVBindSerialInterfaceFactories() {
    // The tag matches the name GetDeviceInfo looks up for this device's definition.
    QVBindDeviceFactory("850", QVCreateDevice850);
    QVBindDeviceFactory("rverter", QVCreateDeviceRVerter);
    QVBindDeviceFactory("sioserial", QVCreateDeviceSIOSerialAdapter);
}
