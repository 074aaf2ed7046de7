// The 850 interface module as the bus, the CIO hook and the printer see it: the boot poll and
// the D1: boot substitute, the port commands and their frames, the printer port's records, the
// host-side R: calls, concurrent mode on the raw bus, the levels and the settings.
#include "serialtest.h"

#include <core/devicedefinitions.h>
#include <core/firmwareimages.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <devices/serial/interface850.h>
#include <devices/serial/rverter.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace interface850_test {

using serialtest::Peripheral;
using serialtest::RecordingManager;
using serialtest::RunTicks;

// Collects the raw bytes the device prints. Because WantUnicode() is false and WriteUnicode()
// drops its input, a test sees output only if it comes through WriteRaw().
class Printout final : public kqrefcounted<IQVPrinterOutput> {
public:
    void* AsInterface(uint32 id) override { return id == kTypeID ? static_cast<IQVPrinterOutput*>(this) : nullptr; }
    bool WantUnicode() const override { return false; }
    void WriteRaw(const uint8* data, size_t length) override { mBytes.insert(mBytes.end(), data, data + length); }
    void WriteUnicode(const wchar_t*, size_t) override {}
    std::vector<uint8> mBytes;
};

// Each print-out gets two references, one for the device that asked and one kept here until the
// destructor. The bytes can therefore still be read after the device has let go. mpOutput is just
// the newest entry of mOutputs, and mNames shows how often and under which name an output was
// made.
class PrintoutManager final : public IQVPrinterOutputManager {
public:
    IQVPrinterOutput* CreatePrinterOutput(const wchar_t* name) override {
        mNames.push_back(name);
        mpOutput = new Printout;
        mpOutput->AddRef();  // the caller's
        mpOutput->AddRef();  // the test's
        mOutputs.emplace_back(mpOutput);
        return mpOutput;
    }
    ~PrintoutManager() {
        for (Printout* p : mOutputs)
            p->Release();
    }
    std::vector<std::wstring> mNames;
    std::vector<Printout*> mOutputs;
    Printout* mpOutput = nullptr;
};

// Stands in for the CIO side. A non-null mpDevice means the host-side R: is registered, which is
// how the level tests tell it from the downloaded handler. Setting mbBreak acts as a held BREAK
// key.
class CIOManager final : public IQVDeviceCIOManager {
public:
    void AddCIODevice(IQVDeviceCIO* d) override { mpDevice = d; }
    // The pointer is cleared only for the device that is registered, so a stray removal can't hide
    // another registration.
    void RemoveCIODevice(IQVDeviceCIO* d) override {
        if (mpDevice == d)
            mpDevice = nullptr;
    }
    void NotifyCIODevicesChanged(IQVDeviceCIO*) override {}
    uint32 ReadFilename(uint8* buf, size_t, uint16) override {
        buf[0] = 0;
        return 0;
    }
    void ReadMemory(void*, uint16, uint16) override {}
    void WriteMemory(uint16, const void*, uint16) override {}
    uint8 ReadByte(uint16) override { return 0; }
    void WriteByte(uint16, uint8) override {}
    bool IsBreakActive() override { return mbBreak; }
    IQVDeviceCIO* mpDevice = nullptr;
    bool mbBreak = false;
};

// A device that plugs into a serial port with the peripheral as its endpoint.
class Plug final : public QVDevice {
public:
    explicit Plug(Peripheral* p) : mpPeripheral(p) {}
    ~Plug() override = default;
    // The plug is the child on the bus, but the serial interface it hands out is the peripheral
    // itself. That is why a port's GetSerialDevice() can be compared with the peripheral and not
    // with the plug.
    void* AsInterface(uint32 id) override {
        if (id == IQVDeviceSerial::kTypeID)
            return static_cast<IQVDeviceSerial*>(mpPeripheral.get());
        return QVDevice::AsInterface(id);
    }
    void GetDeviceInfo(QVDeviceInfo&) override {}
    kqrefptr<Peripheral> mpPeripheral;
};

// The value-initialisation zeroes every field not set here. mbStandardRate has to be true, since
// the device declines frames at another rate; a test of that case clears it afterwards.
QVDeviceSIOCommand Cmd(uint8 device, uint8 command, uint8 aux1 = 0, uint8 aux2 = 0) {
    QVDeviceSIOCommand c{};
    c.mDevice = device;
    c.mCommand = command;
    c.mAUX[0] = aux1;
    c.mAUX[1] = aux2;
    c.mbStandardRate = true;
    return c;
}

// Wires one device to recording fakes. The device is given pointers to the members of this struct,
// so the destructor shuts it down and releases it in its body, before the language destroys those
// members.
struct Bench {
    explicit Bench(uint32 level, bool unthrottled = false) {
        mManager.mServices[kQVServiceID_PrinterOutputManager] = static_cast<IQVPrinterOutputManager*>(&mPrintouts);
        QVPropertySet props;
        // Level 0 is requested by leaving the property out, so each Bench(0) also exercises the
        // default level.
        if (level)
            props.SetUint32("emulevel", level);
        if (unthrottled)
            props.SetBool("unthrottled", true);
        IQVDevice* raw = nullptr;
        // The factory hands over a reference together with the pointer; the destructor's Release()
        // gives it back.
        EXPECT_TRUE(QVCreateDevice850(props, &raw));
        mpDevice = static_cast<QVRS232Emulator*>(raw);
        // Settings go in before the SIO and CIO managers, so the level is already known when the
        // device meets them. The cold reset at the end starts the boot countdowns that the poll
        // tests count from.
        mpDevice->SetManager(&mManager);
        mpDevice->SetSettings(props);
        mpDevice->InitFirmware(&mFirmware);
        mpDevice->InitScheduling(&mScheduler, nullptr);
        mpDevice->InitSIO(&mSIO);
        mpDevice->InitCIO(&mCIO);
        mpDevice->Init();
        mpDevice->ColdReset();
        mpPeripheral = new Peripheral;
        mpPeripheral->AddRef();
    }
    ~Bench() {
        mpDevice->Shutdown();
        mpDevice->Release();
        mpPeripheral->Release();
    }

    // Clearing the log first means Steps() describes this one command, even after a loop of many
    // sends.
    QVSIOCommandReply Send(const QVDeviceSIOCommand& cmd) {
        mSIO.mLog.clear();
        return mpDevice->OnSerialBeginCommand(cmd);
    }
    // The same port has three numbers: R1: is index 0 here, device 0x50 on the bus and unit 1 in
    // the CIO calls. Device 0x51 is therefore Port(1).
    QVRS232Channel850& Port(int i) { return *mpDevice->GetChannel(i); }
    // Connects the peripheral directly, bypassing the serial device bus, which has a test of its
    // own.
    void AttachToR1() { Port(0).SetSerialDevice(mpPeripheral); }
    const std::vector<uint8>& Sent() const { return mSIO.mpInterface->mSent; }

    QVScheduler mScheduler;
    QVFirmwareManager mFirmware;
    RecordingManager mSIO;
    CIOManager mCIO;
    PrintoutManager mPrintouts;
    serialtest::DeviceManager mManager;
    QVRS232Emulator* mpDevice;
    Peripheral* mpPeripheral;
};

constexpr auto kDeclined = QVSIOCommandReply::Declined;
constexpr auto kAccepted = QVSIOCommandReply::Accepted;
constexpr auto kAckComplete = QVSIOCommandReply::AckAndComplete;
constexpr auto kNak = QVSIOCommandReply::NakAndEnd;

TEST(Interface850, BootPollAnsweredOnTheTwentySixthTry) {
    Bench b(2);
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(b.Send(Cmd(0x50, '?')), kDeclined) << i;
    // Any other command restarts the count.
    b.Send(Cmd(0x50, 'A', 0));
    // Without the restart, the first poll of this loop would be the twenty-sixth in all and would
    // be accepted, so the loop would fail at i = 0.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(b.Send(Cmd(0x50, '?')), kDeclined) << i;
    ASSERT_EQ(b.Send(Cmd(0x50, '?')), kAccepted);
    EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack complete send 12 end");
    std::vector<uint8> block = {0x50, 0x01, 0x21, 0x40, 0x00, 0x05, 0x08, 0x00};
    std::vector<uint8> sent = b.Sent();
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(std::vector<uint8>(sent.begin(), sent.begin() + 8), block);
    // The length is stored low byte first, and the shift binds tighter than the OR: 0x80 | 0x01 <<
    // 8 is 384.
    EXPECT_EQ(sent[8] | sent[9] << 8, 384);  // the relocator's length
    EXPECT_EQ(sent[10], 0);
    EXPECT_EQ(sent[11], 0);
    ASSERT_EQ(b.Send(Cmd(0x50, '!')), kAccepted);
    EXPECT_EQ(b.Sent(), std::vector<uint8>(kQVFirmware850Relocator, kQVFirmware850Relocator + 384));
    ASSERT_EQ(b.Send(Cmd(0x50, '&')), kAccepted);
    EXPECT_EQ(b.Sent(), std::vector<uint8>(kQVFirmware850Handler, kQVFirmware850Handler + 2048));
    EXPECT_EQ(b.mpDevice->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);

    // Answered once until the next cold reset, even after other commands.
    b.Send(Cmd(0x50, 'A', 0));
    // Thirty tries are more than the twenty-six a fresh countdown needs, so a countdown wrongly
    // restarted by the 'A' would show up here.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(b.Send(Cmd(0x50, '?')), kDeclined);
    b.mpDevice->ColdReset();
    for (int i = 0; i < 25; ++i)
        b.Send(Cmd(0x50, '?'));
    EXPECT_EQ(b.Send(Cmd(0x50, '?')), kAccepted);

    // A frame at another rate is never handled.
    QVDeviceSIOCommand fast = Cmd(0x50, 'A');
    fast.mbStandardRate = false;
    EXPECT_EQ(b.Send(fast), kDeclined);
}

TEST(Interface850, MissingFirmwareSendsEmptyImages) {
    Bench b(2);
    // Takes the firmware away from a device that is already running; the later InitFirmware() with
    // the manager brings the images back without a new device.
    b.mpDevice->InitFirmware(nullptr);
    EXPECT_EQ(b.mpDevice->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
    for (int i = 0; i < 26; ++i)
        b.Send(Cmd(0x50, '?'));
    // The poll is still answered on the twenty-sixth try, only with a relocator length of zero.
    EXPECT_EQ(b.Sent()[8] | b.Sent()[9] << 8, 0);
    ASSERT_EQ(b.Send(Cmd(0x50, '&')), kAccepted);
    // A missing image doesn't turn the request into a refusal: the command is acknowledged and
    // completed with a data frame of 0 bytes.
    EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack complete send 0 end");
    b.mpDevice->InitFirmware(&b.mFirmware);
    EXPECT_EQ(b.mpDevice->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    EXPECT_FALSE(b.mpDevice->ReloadFirmware());  // unchanged
}

TEST(Interface850, DiskBootSubstitute) {
    Bench b(2);
    // This read doesn't count towards the countdown. If it did, the last 'S' of the loop below
    // would be the twenty-sixth try and would be accepted.
    EXPECT_EQ(b.Send(Cmd(0x31, 'R', 1, 0)), kDeclined);  // before the countdown ran out
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(b.Send(Cmd(0x31, 'S')), kDeclined) << i;
    ASSERT_EQ(b.Send(Cmd(0x31, 'S')), kAccepted);
    EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x00, 0xFF, 0xFE, 0x00}));
    // The status request is answered once; from then on only sector reads get a reply.
    EXPECT_EQ(b.Send(Cmd(0x31, 'S')), kDeclined);

    // Sectors count from 1 and hold 128 bytes each, so three of them cover the 384-byte relocator
    // exactly. Sector 3 starts at offset (3 - 1) * 128 = 256.
    for (uint32 sector : {1u, 2u, 3u}) {
        ASSERT_EQ(b.Send(Cmd(0x31, 'R', (uint8)sector, 0)), kAccepted);
        EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack complete send 128 end");
        const uint8* slice = kQVFirmware850Relocator + (sector - 1) * 128;
        EXPECT_EQ(b.Sent(), std::vector<uint8>(slice, slice + 128)) << sector;
    }
    // Once the substitute is active, a sector out of range gets a NAK and is not declined. The
    // second request is sector 257, 1 | 1 << 8: a device that ignored the high byte would serve it
    // as sector 1. The third checks that 0 is refused too.
    EXPECT_EQ(b.Send(Cmd(0x31, 'R', 4, 0)), kNak);
    EXPECT_EQ(b.Send(Cmd(0x31, 'R', 1, 1)), kNak);
    EXPECT_EQ(b.Send(Cmd(0x31, 'R', 0, 0)), kNak);

    // The XL's handler poll before the boot leaves the substitute on.
    b.mpDevice->ColdReset();
    b.Send(Cmd(0x4F, '@'));
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(b.Send(Cmd(0x31, 'S')), kDeclined) << i;
    EXPECT_EQ(b.Send(Cmd(0x31, 'S')), kAccepted);

    // A command to another device turns the substitute off until the next cold reset.
    b.mpDevice->ColdReset();
    b.Send(Cmd(0x32, 'S'));
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(b.Send(Cmd(0x31, 'S')), kDeclined);
    // Only at Full.
    Bench minimal(1);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(minimal.Send(Cmd(0x31, 'S')), kDeclined);
}

// For 'W', AUX1 is the number of bytes to write: 65 exceeds the 64-byte frame and is refused,
// while 0 completes at once without asking for a data frame.
TEST(Interface850, PortCommands) {
    struct Case {
        uint8 mConfig;  // the port's rate byte, set first with 'B'
        uint8 mCommand, mAUX1;
        QVSIOCommandReply mReply;
        std::vector<uint8> mSent;
        uint8 mErrors;
    } const cases[] = {
        {0x0E, 'X', 0, kAccepted, {0x56, 0xA0, 0x00, 0xA0, 0x56, 0xA0, 0x00, 0xA0, 0x78}, 0},
        {0x1A, 'X', 0, kNak, {}, 0x01},                                                       // 7 bits at 1200
        {0x18, 'X', 4, kAccepted, {0xA0, 0xA0, 0x0B, 0xA0, 0xA0, 0xA0, 0x0B, 0xA0, 0x78}, 0},  // 7 bits at 300
        {0x00, 'W', 65, kNak, {}, 0},
        {0x00, 'W', 0, kAckComplete, {}, 0},
        {0x00, 'A', 0xC0, kAckComplete, {}, 0},
        {0x00, 'Z', 0, kNak, {}, 0},
    };
    for (const Case& c : cases) {
        // Every case has a new device, so neither the rate byte nor the error flags carry over
        // from the case before.
        Bench b(2);
        ASSERT_EQ(b.Send(Cmd(0x51, 'B', c.mConfig)), kAckComplete);
        EXPECT_EQ(b.Send(Cmd(0x51, c.mCommand, c.mAUX1)), c.mReply) << c.mCommand;
        // An empty mSent means no reply data is expected; the refused and the immediately
        // completed commands end up here.
        if (!c.mSent.empty()) {
            EXPECT_EQ(b.Sent(), c.mSent) << c.mCommand;
            EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack complete send 9 end");
        }
        EXPECT_EQ(b.Port(1).GetErrorFlags(), c.mErrors) << c.mCommand;
    }
}

TEST(Interface850, BlockWriteQueuesTheCountedBytes) {
    Bench b(2);
    b.AttachToR1();
    ASSERT_EQ(b.Send(Cmd(0x50, 'W', 3)), kAccepted);
    // The 0 is the transfer id the test must pass back to OnSerialReceiveComplete(). The frame is
    // 64 bytes long whatever the count is, so the 'z' filler shows whether more than the 3 counted
    // bytes are taken.
    EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack receive 0 64 complete end");
    std::vector<uint8> frame(64, 'z');
    frame[0] = 'a';
    frame[1] = 'b';
    frame[2] = 'c';
    b.mpDevice->OnSerialReceiveComplete(0, frame.data(), 64, false);  // a failed checksum
    EXPECT_EQ(b.Port(0).GetTransmitCount(), 0u);
    b.mpDevice->OnSerialReceiveComplete(0, frame.data(), 64, true);
    EXPECT_EQ(b.Port(0).GetTransmitCount(), 3u);
    // Polling by hand moves the queue to the peripheral without running the scheduler; the loop
    // ends when the queue is empty.
    while (b.Port(0).GetTransmitCount())
        b.Port(0).PollDevice(false);
    EXPECT_EQ(b.mpPeripheral->mWritten, (std::vector<uint8>{'a', 'b', 'c'}));

    // Status: 0 and the line byte.
    b.mpPeripheral->SetLines(true, false, true);
    ASSERT_EQ(b.Send(Cmd(0x50, 'S')), kAccepted);
    EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x00, 0x88}));  // both lines just came on
    // Nothing changed on the lines between the two requests, so the first read itself recorded
    // their state. Each line that is on then adds a second bit: 0x88 | 0x44 is 0xCC.
    b.Send(Cmd(0x50, 'S'));
    EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x00, 0xCC}));
}

TEST(Interface850, LevelsDecideWhatIsAnswered) {
    {
        Bench b(1);
        for (int i = 0; i < 26; ++i)
            b.Send(Cmd(0x50, '?'));
        EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack complete send 12 end");
        ASSERT_EQ(b.Send(Cmd(0x50, '!')), kAccepted);
        // At this level '!' returns a seven-byte stub in place of the 384-byte relocator, and the
        // request for the handler is declined.
        EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x00, 0x01, 0x00, 0x05, 0x06, 0x05, 0x60}));
        EXPECT_EQ(b.Send(Cmd(0x50, 'B', 0x0E)), kDeclined);
        EXPECT_EQ(b.Send(Cmd(0x50, '&')), kDeclined);
        EXPECT_TRUE(b.mCIO.mpDevice);  // R: on the host side
    }
    {
        Bench b(0);
        EXPECT_EQ(b.Send(Cmd(0x40, 'S')), kAccepted);
        EXPECT_EQ(b.Send(Cmd(0x50, '!')), kDeclined);
        EXPECT_EQ(b.Send(Cmd(0x50, 'B')), kDeclined);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(b.Send(Cmd(0x50, '?')), kDeclined);
        EXPECT_TRUE(b.mCIO.mpDevice);
    }
    {
        Bench b(2);
        EXPECT_FALSE(b.mCIO.mpDevice);  // R: comes from the downloaded handler
        EXPECT_EQ(b.Send(Cmd(0x40, 'S')), kAccepted);
        QVPropertySet none;
        // Empty settings mean level 0, applied to a running device: R: has to be registered with
        // the CIO manager on the spot, and taken back when the level returns to 2.
        b.mpDevice->SetSettings(none);
        EXPECT_TRUE(b.mCIO.mpDevice);
        // The module has left the bus: the printer port is silent as well.
        EXPECT_EQ(b.mpDevice->OnSerialBeginCommand(Cmd(0x40, 'S')), kDeclined);
        QVPropertySet full;
        full.SetUint32("emulevel", 2);
        b.mpDevice->SetSettings(full);
        EXPECT_FALSE(b.mCIO.mpDevice);
        // One registration came from the set-up and the second from the return to Full, so
        // changing the level really leaves and rejoins the bus.
        EXPECT_EQ(b.mSIO.mAdded, 2);
        EXPECT_EQ(b.Send(Cmd(0x40, 'S')), kAccepted);
    }
}

TEST(Interface850, PrinterRecords) {
    Bench b(0);
    // Builds a full 40-byte record padded with spaces. '|' stands for the end-of-line byte 0x9B,
    // which keeps the step strings readable.
    const auto record = [](const std::string& text) {
        std::vector<uint8> r(40, ' ');
        for (size_t i = 0; i < text.size() && i < 40; ++i)
            r[i] = text[i] == '|' ? 0x9B : (uint8)text[i];
        return r;
    };
    ASSERT_EQ(b.Send(Cmd(0x40, 'W', 'N')), kAccepted);
    EXPECT_EQ(b.mSIO.Steps(), "begin rate 95 1019 ack receive 80 40 complete end");

    // The steps depend on their order, because the printer remembers whether a line is open. Text
    // after the end of line is dropped, and 0x9B becomes a carriage return. Forty 'A's without an
    // end of line leave the line open, so the next "|" adds only "\r", whereas after an ended line
    // it prints " \r". A record with a failed checksum prints nothing.
    struct Step {
        std::string mRecord;
        bool mbOK;
        std::string mPrinted;
    } const steps[] = {
        {"HELLO|xyz", true, "HELLO\r"},
        {"|", true, " \r"},  // an empty line after an ended one
        {std::string(40, 'A'), true, std::string(40, 'A')},
        {"|", true, "\r"},  // the end of the 40-column line
        {"LOST|", false, ""},
        {"X|", true, "X\r"},
    };
    std::string printed;
    for (const Step& s : steps) {
        const std::vector<uint8> r = record(s.mRecord);
        // 80 is the transfer id from the accepted 'W' above, which separates printer records from
        // the port writes that use 0. The records are delivered directly, without a new command
        // for each.
        b.mpDevice->OnSerialReceiveComplete(80, r.data(), 40, s.mbOK);
        printed += s.mPrinted;
        ASSERT_TRUE(b.mPrintouts.mpOutput);
        EXPECT_EQ(std::string(b.mPrintouts.mpOutput->mBytes.begin(), b.mPrintouts.mpOutput->mBytes.end()), printed)
            << s.mRecord;
    }
    // All the records went to a single print-out; a new one is not made per line.
    ASSERT_EQ(b.mPrintouts.mNames.size(), 1u);
    EXPECT_EQ(b.mPrintouts.mNames[0], L"850 Interface Module");

    // Sideways lines are refused and show in the next status.
    EXPECT_EQ(b.Send(Cmd(0x40, 'W', 'S')), kNak);
    // Bit 0 of the first byte is the refusal, and reading the status does not clear it. The second
    // byte is the AUX1 of the status request before: 0 here, then 0x12 on the next one. Devices
    // 0x40 and 0x41 share this state, and a cold reset clears it, so the 0x34 sent below is never
    // returned.
    ASSERT_EQ(b.Send(Cmd(0x41, 'S', 0x12)), kAccepted);
    EXPECT_EQ(b.mSIO.Steps(), "rate 95 1019 handle 4");
    EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x81, 0x00, 0x1E, 0x00}));
    b.Send(Cmd(0x40, 'S', 0x34));
    EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x81, 0x12, 0x1E, 0x00}));
    b.mpDevice->ColdReset();
    b.Send(Cmd(0x40, 'S', 0));
    EXPECT_EQ(b.Sent(), (std::vector<uint8>{0x80, 0x00, 0x1E, 0x00}));

    // A printer on the parallel port takes the lines in place of the print-out.
    Printout* attached = new Printout;
    // Holds the plug, and through it the print-out, for the rest of the test; the raw pointer
    // stays usable for the check at the end.
    kqrefptr<IQVDevice> printerDevice;
    class PrinterPlug final : public QVDevice {
    public:
        explicit PrinterPlug(Printout* p) : mpOut(p) {}
        void* AsInterface(uint32 id) override {
            return id == IQVPrinterOutput::kTypeID ? static_cast<IQVPrinterOutput*>(mpOut) : QVDevice::AsInterface(id);
        }
        void GetDeviceInfo(QVDeviceInfo&) override {}
        kqrefptr<Printout> mpOut;
    };
    printerDevice = new PrinterPlug(attached);
    b.mpDevice->GetDeviceBusById(1)->AddChildDevice(printerDevice.get());
    const std::vector<uint8> r = record("Q|");
    b.mpDevice->OnSerialReceiveComplete(80, r.data(), 40, true);
    EXPECT_EQ(attached->mBytes, (std::vector<uint8>{'Q', 0x0D}));
    // Locals are destroyed in reverse order, so the plug's reference goes before the bench does.
    // Taking the plug off the bus first keeps the device from shutting down with it still
    // attached.
    b.mpDevice->GetDeviceBusById(1)->RemoveChildDevice(printerDevice.get());
}

TEST(Interface850, HostSideRCalls) {
    Bench b(0);
    b.AttachToR1();
    IQVDeviceCIO& cio = *b.mpDevice;
    uint8 status[4];
    uint8 aux[6] = {};
    uint32 actual = 0;
    // The units on both sides of the valid range, and one far beyond it, fail with 130 in open,
    // status and special calls alike, before any port is touched.
    for (uint8 unit : {0, 5, 9}) {
        EXPECT_EQ(cio.OnCIOOpen(1, unit, 13, 0, nullptr), 130);
        EXPECT_EQ(cio.OnCIOGetStatus(1, unit, status), 130);
        EXPECT_EQ(cio.OnCIOSpecial(1, unit, 36, 0, 0, aux), 130);
    }
    ASSERT_EQ(cio.OnCIOOpen(1, 1, 13, 0, nullptr), 1);

    // XIO: commands outside 32-40 and the odd ones are not implemented; aux1 goes back to
    // the open mode.
    for (uint8 cmd : {31, 33, 35, 37, 39, 41})
        EXPECT_EQ(cio.OnCIOSpecial(1, 1, cmd, 0, 0, aux), 146) << (int)cmd;
    aux[0] = 0x0E;  // 9600 baud
    aux[1] = 0;
    EXPECT_EQ(cio.OnCIOSpecial(1, 1, 36, 0, 0, aux), 1);
    // The aux bytes are both input and output: the call replaces aux[0] with the mode given to the
    // open, 13. That is why aux[0] is set again before each call that needs a value.
    EXPECT_EQ(aux[0], 13);
    EXPECT_EQ(b.Port(0).GetBaudRate(), 9600u);
    aux[0] = 0x20;
    EXPECT_EQ(cio.OnCIOSpecial(1, 1, 38, 0, 0, aux), 1);
    aux[0] = 0x0E;
    aux[1] = 4;  // DSR monitored and off: the call succeeds, error bit 2 shows
    EXPECT_EQ(cio.OnCIOSpecial(1, 1, 36, 0, 0, aux), 1);
    EXPECT_EQ(cio.OnCIOSpecial(1, 1, 40, 0, 0, aux), 1);
    EXPECT_EQ(b.Port(0).GetErrorFlags(), 0x04);

    // Get: -1 on an empty ring, then the bytes; 128 on BREAK.
    uint8 buf[4];
    EXPECT_EQ(cio.OnCIOGetBytes(1, 1, buf, 2, actual), -1);
    EXPECT_EQ(actual, 0u);
    b.mpPeripheral->Receive({'h', 'i', '!'});
    // Far longer than needed: a character at 9600 baud takes about 1864 cycles, so the three
    // arrive in under 6000.
    RunTicks(b.mScheduler, 300000);
    EXPECT_EQ(cio.OnCIOGetBytes(1, 1, buf, 2, actual), 1);
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(buf[0], 'h');
    EXPECT_EQ(buf[1], 'i');
    // A result of -1 can come with data. The '!' left from the three bytes is delivered and
    // counted, then the ring is empty, so a caller must move on by actual before it tries again.
    EXPECT_EQ(cio.OnCIOGetBytes(1, 1, buf, 2, actual), -1);
    EXPECT_EQ(actual, 1u);
    b.mCIO.mbBreak = true;
    EXPECT_EQ(cio.OnCIOGetBytes(1, 1, buf, 1, actual), 128);
    EXPECT_EQ(cio.OnCIOPutBytes(1, 1, buf, 1, actual), 128);
    EXPECT_EQ(cio.OnCIOGetBytes(1, 7, buf, 1, actual), 128);  // BREAK comes before the unit
    b.mCIO.mbBreak = false;
    // The ring is empty at this point, yet a request for zero bytes succeeds at once and does not
    // wait.
    EXPECT_EQ(cio.OnCIOGetBytes(1, 1, buf, 0, actual), 1);

    // Put: -1 at the first refused byte; close waits until everything went out.
    std::vector<uint8> text(40, 'T');
    // The queue takes 32 bytes, so 8 of the 40 are refused and the caller would have to offer them
    // again. The peripheral later sees exactly 32.
    EXPECT_EQ(cio.OnCIOPutBytes(1, 1, text.data(), 40, actual), -1);
    EXPECT_EQ(actual, 32u);
    EXPECT_EQ(cio.OnCIOClose(1, 1), -1);
    cio.OnCIOGetStatus(1, 1, status);
    EXPECT_EQ(status[3], 32);
    // Ten bit times at 9600 baud are about 1864 cycles; 33 of them drain the 32 queued bytes with
    // one to spare, after which the close can succeed and stop the polling.
    RunTicks(b.mScheduler, 1864 * 33);
    EXPECT_EQ(b.mpPeripheral->mWritten.size(), 32u);
    EXPECT_EQ(cio.OnCIOClose(1, 1), 1);
    EXPECT_FALSE(b.Port(0).IsPolling());
}

TEST(Interface850, ConcurrentModeOnTheRawBus) {
    Bench b(2);
    b.AttachToR1();
    ASSERT_EQ(b.Send(Cmd(0x50, 'B', 0x0E)), kAckComplete);
    ASSERT_EQ(b.Send(Cmd(0x50, 'X', 0)), kAccepted);
    EXPECT_EQ(b.mpDevice->GetActiveConcurrentChannel(), 0);
    // The device takes over the raw bus while a port is concurrent. The cast yields the pointer to
    // that base class, which is what the manager was given.
    EXPECT_EQ(b.mSIO.mpRaw, static_cast<IQVDeviceRawSIO*>(b.mpDevice));

    // From the computer: bytes go to the port untranslated, paced at its bit time.
    b.mpDevice->OnReceiveByte(0x9B, false, 186);
    EXPECT_EQ(b.Port(0).GetPacingPeriod(), 1860u);
    b.mpDevice->OnReceiveByte('k', false, 0);  // no bit time: the pacing stays
    EXPECT_EQ(b.Port(0).GetPacingPeriod(), 1860u);
    // Allows one character time at the rate set by 'B', 1864 cycles, and one at the new pacing of
    // 1860, enough for both bytes.
    RunTicks(b.mScheduler, 1864 + 1860);
    EXPECT_EQ(b.mpPeripheral->mWritten, (std::vector<uint8>{0x9B, 'k'}));

    // To the computer at (pacing + 5) / 10 cycles per bit.
    b.mpPeripheral->Receive({'r'});
    RunTicks(b.mScheduler, 1860);
    EXPECT_EQ(b.mSIO.mRawSent, std::vector<uint8>{'r'});
    // In whole numbers (1860 + 5) / 10 is 186, the same bit time the computer used.
    EXPECT_EQ(b.mSIO.mRawBitTimes, std::vector<uint32>{186});

    // A command frame ends concurrent mode.
    b.mpDevice->OnCommandStateChanged(true);
    EXPECT_EQ(b.mpDevice->GetActiveConcurrentChannel(), -1);
    EXPECT_FALSE(b.Port(0).IsConcurrentMode());
    EXPECT_EQ(b.mSIO.mpRaw, nullptr);

    // A monitored line that is off refuses the mode.
    ASSERT_EQ(b.Send(Cmd(0x50, 'B', 0x0E, 4)), kAckComplete);
    // The 'B' that turns monitoring on succeeds even with the line off; the refusal comes only
    // when the mode is started. The host-side R: calls differ: there the start returns success and
    // only the error flag tells.
    EXPECT_EQ(b.Send(Cmd(0x50, 'X', 0)), kNak);
    EXPECT_EQ(b.Port(0).GetErrorFlags(), 0x04);
}

TEST(Interface850, SerialBusGivesThePeripheralToR1) {
    Bench b(2);
    b.mpPeripheral->mStatus = {true, true, true, false, false};
    kqrefptr<Plug> plug(new Plug(b.mpPeripheral));
    kqrefptr<Plug> second(new Plug(new Peripheral));
    IQVDeviceBus* bus = b.mpDevice->GetDeviceBusById(0);
    ASSERT_TRUE(bus);
    EXPECT_EQ(b.mpDevice->GetDeviceBusById(2), nullptr);
    EXPECT_EQ(b.mpDevice->GetDeviceBusIdByIndex(1), 1);
    EXPECT_EQ(b.mpDevice->GetDeviceBusIdByIndex(2), -1);
    bus->AddChildDevice(plug.get());
    // The first device on the bus gets R1:. The second is not passed on to R2:, and it doesn't
    // move up to R1: when the first is removed.
    bus->AddChildDevice(second.get());
    EXPECT_EQ(b.Port(0).GetSerialDevice(), b.mpPeripheral);
    EXPECT_EQ(b.Port(1).GetSerialDevice(), nullptr);
    // A device that is plugged in with its lines already on counts as steady: both bits of all
    // three lines are set at once, with no "just came on" reading like the 0x88 above.
    EXPECT_EQ(b.Port(0).GetControlStatus(), 0xFC);
    bus->RemoveChildDevice(plug.get());
    EXPECT_EQ(b.Port(0).GetSerialDevice(), nullptr);
    EXPECT_EQ(b.Port(0).GetControlStatus(), 0);
}

// Level 3 lies outside the known levels and falls back to the default, so it isn't written. The
// expected text follows the key order of the reading loop, not the order in which the settings
// were given.
TEST(Interface850, SettingsWrittenOnlyWhenNotDefault) {
    struct Case {
        std::vector<std::pair<const char*, uint32>> mIn;
        std::string mOut;
    } const cases[] = {
        {{}, ""},
        {{{"emulevel", 3}, {"unthrottled", 1}}, "unthrottled"},
        {{{"emulevel", 2}, {"baudex", 1}}, "baudex emulevel=2"},
        {{{"emulevel", 1}}, "emulevel=1"},
    };
    for (const Case& c : cases) {
        QVPropertySet in;
        for (const auto& [key, value] : c.mIn) {
            // The level is stored as a number and the other keys as booleans, so each must be set
            // with its own type.
            if (!strcmp(key, "emulevel"))
                in.SetUint32(key, value);
            else
                in.SetBool(key, value != 0);
        }
        IQVDevice* raw = nullptr;
        ASSERT_TRUE(QVCreateDevice850(in, &raw));
        kqrefptr<IQVDevice> device;
        // The smart pointer takes its reference before the factory's is released; the other way
        // round the count would reach zero and the device would be gone.
        device = raw;
        raw->Release();
        device->SetSettings(in);
        QVPropertySet out;
        device->GetSettings(out);
        std::string got;
        for (const char* key : {"baudex", "unthrottled", "emulevel"}) {
            if (!out.GetProperty(key))
                continue;
            got += (got.empty() ? "" : " ") + std::string(key);
            // The fallback of 99 matches no expected text, so a level stored under another type
            // would make the comparison fail.
            if (!strcmp(key, "emulevel"))
                got += "=" + std::to_string(out.GetUint32(key, 99));
        }
        EXPECT_EQ(got, c.mOut);
    }
}

// The factories are bound into the shared table of built-in definitions, so each tag is unbound
// again at the end of its turn.
TEST(SerialInterfaceDevices, BoundToTheirRowsAndNoRawSIOAnswer) {
    QVBindSerialInterfaceFactories();
    for (const char* tag : {"850", "rverter", "sioserial"}) {
        const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition(tag);
        ASSERT_TRUE(def && def->mpFactory) << tag;
        IQVDevice* raw = nullptr;
        ASSERT_TRUE(def->mpFactory(QVPropertySet(), &raw));
        kqrefptr<IQVDevice> device;
        device = raw;
        raw->Release();
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        // Compares pointers: the device must report the very row it was created from, not a copy
        // of it.
        EXPECT_EQ(info.mpDef, def) << tag;
        // Nested under a serial port by a configuration file, none may pass for an endpoint.
        EXPECT_EQ(device->AsInterface(kQVDeviceIID_RawSIO), nullptr) << tag;
        EXPECT_TRUE(device->AsInterface(kQVDeviceIID_SIO)) << tag;
        EXPECT_TRUE(device->AsInterface(kQVDeviceIID_Parent)) << tag;
        QVBindDeviceFactory(tag, nullptr);
    }
}

}  // namespace interface850_test
