// The routing devices of the serial ports: the loopback plug, the splitter, the parallel-to-
// serial adapter and the file writer, alone and plugged into the MIO board of a whole 800XL
// (its 6551 serial port and its printer port), driven through the board's registers.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceserial.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/mio.h>
#include <devices/serial/filewriter.h>
#include <devices/serial/serialdevices.h>
#include <devices/serial/serialroutes.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace serialroutes_test {

// A serial peripheral that keeps what it is sent and offers what the test queues.
class ScriptedSerial final : public QVDeviceT<IQVDeviceSerial> {
public:
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDef; }
    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()> fn) override { mOnReadReady = std::move(fn); }
    // Uses the other overload with a copy of the rate, so the caller's value is not changed, and
    // this path never reports a framing error.
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override {
        uint32 rate = baudRate;
        framingError = false;
        return Read(rate, c);
    }
    // Gives the queued bytes first in, first out, at a fixed 1200 baud. With nothing queued it
    // returns false and leaves both outputs alone.
    bool Read(uint32& baudRate, uint8& c) override {
        if (mOffered.empty())
            return false;
        c = mOffered.front();
        baudRate = 1200;
        mOffered.erase(mOffered.begin());
        return true;
    }
    void Write(uint32 baudRate, uint8 c) override {
        mWritten.push_back(c);
        mRates.push_back(baudRate);
    }
    void FlushBuffers() override { ++mFlushes; }

    // Replaces what is left of an earlier offer and calls the listener once for the whole batch,
    // before returning. A listener that reads everything in the callback has thus emptied mOffered
    // by the time Offer ends.
    void Offer(std::vector<uint8> bytes) {
        mOffered = std::move(bytes);
        if (mOnReadReady)
            mOnReadReady();
    }

    kqfunction<void()> mOnReadReady;
    std::vector<uint8> mOffered, mWritten;
    std::vector<uint32> mRates;
    int mFlushes = 0;
    static inline const QVDeviceDefinition kDef{"testserial", nullptr, L"Test serial", nullptr, 0};
};

std::vector<uint8> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

class SerialRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVBindCartridgeDeviceFactories();
        QVBindSerialDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVRegisterDevices(Devices());
        Sim().ColdReset();
        ASSERT_TRUE(mpMachine->RunCycles(1000));
    }
    void TearDown() override {
        // The machine is destroyed before the factories are unbound, and the unbinding keeps these
        // bindings from carrying over to the next test.
        mpMachine.reset();
        for (const char* tag : {"mio", "loopback", "serialsplitter", "par2ser", "parfilewriter"})
            QVBindDeviceFactory(tag, nullptr);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVDeviceManager& Devices() { return *Sim().GetDeviceManager(); }
    template<class T>
    T* Add(const char* tag, const QVPropertySet& settings = QVPropertySet()) {
        IQVDevice* device = Devices().AddDevice(tag, settings, false);
        EXPECT_NE(device, nullptr) << tag;
        // Null when the device was not made or is not a T, so callers check the result before
        // using it.
        return dynamic_cast<T*>(device);
    }
    // Lets the machine run the callbacks its devices queued.
    void Settle() { ASSERT_TRUE(mpMachine->RunCycles(200)); }
    // Goes through the CPU's view of memory, so an access reaches the device registers with the
    // same side effects as one made by a program.
    uint8 Read(uint16 a) { return Sim().GetMemoryManager()->CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(a, v); }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVTestTempDir mDir{"qvserial"};
};

TEST_F(SerialRoutesTest, LoopbackHoldsOneByteAnnouncedOnceAndChecksRates) {
    QVLoopbackDevice* loop = Add<QVLoopbackDevice>("loopback");
    ASSERT_NE(loop, nullptr);
    int ready = 0;
    loop->SetOnReadReady([&] { ++ready; });

    // Two writes before a read: the second byte, one notification.
    loop->Write(31250, 'A');
    // The second write replaces the held byte before the first notice has run, so the pending
    // notice serves for both.
    loop->Write(31250, 'B');
    Settle();
    EXPECT_EQ(ready, 1);
    struct Case {
        uint32 mWriteRate, mReadRate;
        uint8 mExpected;
        bool mbFramingError;
    };
    // The limit is 5 % of the written rate, inclusive: at 20000 it is 1000, so 19000 and 21000
    // pass while 18999 and 21001 give a framing error and 0x55 in place of the byte.
    const Case cases[] = {
        {31250, 19200, 0x55, true},  // 39 % off
        {31250, 29700, 'B', false},  // 4.96 % off
        {31250, 29600, 0x55, true},  // 5.28 % off
        {20000, 21000, 'B', false},  // exactly 5 % of the byte's rate
        {20000, 21001, 0x55, true},
        {20000, 19000, 'B', false},
        {20000, 18999, 0x55, true},
        {0, 19200, 'B', false},      // no rate: never checked
        {9600, 0, 'B', false},
    };
    for (const Case& c : cases) {
        loop->Write(c.mWriteRate, 'B');
        uint8 byte = 0;
        // Starts as the opposite of the expected value, so a Read that does not set it fails.
        bool framing = !c.mbFramingError;
        ASSERT_TRUE(loop->Read(c.mReadRate, byte, framing));
        EXPECT_EQ(byte, c.mExpected) << c.mWriteRate << " " << c.mReadRate;
        EXPECT_EQ(framing, c.mbFramingError) << c.mWriteRate << " " << c.mReadRate;
        EXPECT_FALSE(loop->Read(c.mReadRate, byte, framing));
        EXPECT_FALSE(framing);
    }
    uint32 rate = 7;
    uint8 byte = 9;
    loop->Write(2400, 'C');
    ASSERT_TRUE(loop->Read(rate, byte));
    EXPECT_EQ(rate, 2400u);
    EXPECT_EQ(byte, 'C');
    EXPECT_FALSE(loop->Read(rate, byte));
    EXPECT_EQ(rate, 2400u);

    // Flushing and a cold reset drop the held byte.
    loop->Write(0, 'D');
    loop->FlushBuffers();
    EXPECT_FALSE(loop->Read(rate, byte));
    loop->Write(0, 'E');
    loop->ColdReset();
    EXPECT_FALSE(loop->Read(rate, byte));
    Settle();
    // The writes in the loop ran with no machine cycles between them, so their notices can merge;
    // a lower bound is all that is checked.
    EXPECT_GT(ready, 1);

    // A byte written just before removal announces nothing afterwards.
    const int before = ready;
    loop->Write(0, 'F');
    // The notice for F is still queued when the device goes; removal has to cancel it, or it would
    // run in Settle.
    Devices().RemoveDevice(loop);
    Settle();
    EXPECT_EQ(ready, before);
}

TEST_F(SerialRoutesTest, SplitterReadsOneChildAndWritesTheOther) {
    QVDeviceSerialSplitter* splitter = Add<QVDeviceSerialSplitter>("serialsplitter");
    ASSERT_NE(splitter, nullptr);
    IQVDeviceParent* parent = splitter;
    EXPECT_EQ(parent->GetDeviceBusIdByIndex(0), 0);
    EXPECT_EQ(parent->GetDeviceBusIdByIndex(1), 1);
    // Bus 0 is the input and bus 1 the output; an index past them gives -1 and an id past them
    // gives null.
    EXPECT_EQ(parent->GetDeviceBusIdByIndex(2), -1);
    EXPECT_EQ(parent->GetDeviceBusById(2), nullptr);
    EXPECT_STREQ(parent->GetDeviceBusById(0)->GetBusTag(), "serial_in");
    EXPECT_STREQ(parent->GetDeviceBusById(1)->GetBusName(), L"Serial port out");
    EXPECT_STREQ(parent->GetDeviceBusById(1)->GetSupportedType(0), "serial");

    int ready = 0;
    splitter->SetOnReadReady([&] { ++ready; });
    uint8 byte = 0;
    uint32 rate = 0;
    bool framing = true;
    EXPECT_FALSE(splitter->Read(rate, byte));
    EXPECT_FALSE(splitter->Read(300, byte, framing));
    EXPECT_FALSE(framing);
    splitter->Write(300, 'x');  // nowhere to go

    // The test holds references of its own, so both children can still be examined after the
    // splitter is removed.
    kqrefptr<ScriptedSerial> in(new ScriptedSerial), out(new ScriptedSerial);
    parent->GetDeviceBusById(0)->AddChildDevice(in.get());
    // Bytes already waiting in a newly attached input would otherwise go unnoticed. Attaching the
    // output makes no such call.
    EXPECT_EQ(ready, 1);  // attaching the input says so at once
    parent->GetDeviceBusById(1)->AddChildDevice(out.get());
    EXPECT_EQ(ready, 1);

    in->Offer({'h', 'i'});
    EXPECT_EQ(ready, 2);
    ASSERT_TRUE(splitter->Read(rate, byte));
    EXPECT_EQ(byte, 'h');
    EXPECT_EQ(rate, 1200u);
    ASSERT_TRUE(splitter->Read(300, byte, framing));
    EXPECT_EQ(byte, 'i');

    // What the output child produces is drained and never read back.
    out->Offer({'n', 'o'});
    // The splitter reads the output child dry inside the callback, so the bytes are gone when
    // Offer returns.
    EXPECT_TRUE(out->mOffered.empty());
    EXPECT_FALSE(splitter->Read(rate, byte));
    EXPECT_EQ(ready, 2);

    splitter->Write(9600, 'o');
    EXPECT_EQ(out->mWritten, std::vector<uint8>{'o'});
    EXPECT_EQ(out->mRates, std::vector<uint32>{9600});
    EXPECT_TRUE(in->mWritten.empty());
    splitter->FlushBuffers();
    EXPECT_EQ(in->mFlushes, 1);
    EXPECT_EQ(out->mFlushes, 1);

    // Removal must unplug both children and clear their callbacks, since the children live on and
    // would otherwise call a splitter that is gone.
    Devices().RemoveDevice(splitter);
    EXPECT_EQ(in->GetParent(), nullptr);
    EXPECT_EQ(out->GetParent(), nullptr);
    EXPECT_FALSE(in->mOnReadReady);
    EXPECT_FALSE(out->mOnReadReady);
}

TEST_F(SerialRoutesTest, ParallelToSerialSendsEachPrintedByteUnpaced) {
    QVDeviceParallelToSerial* adapter = Add<QVDeviceParallelToSerial>("par2ser");
    ASSERT_NE(adapter, nullptr);
    const uint8 text[] = {'P', 0x9B, 0x00, 0xFF};
    adapter->WriteRaw(text, sizeof text);  // no child: dropped
    kqrefptr<ScriptedSerial> serial(new ScriptedSerial);
    static_cast<IQVDeviceParent*>(adapter)->GetDeviceBusById(0)->AddChildDevice(serial.get());
    ASSERT_NE(serial->GetParent(), nullptr);
    adapter->WriteRaw(text, sizeof text);
    EXPECT_EQ(serial->mWritten, std::vector<uint8>(std::begin(text), std::end(text)));
    // A rate of 0 stands for no rate; a receiver such as the loopback plug then skips its rate
    // check.
    EXPECT_EQ(serial->mRates, std::vector<uint32>(4, 0));
    EXPECT_FALSE(adapter->WantUnicode());
    Devices().RemoveDevice(adapter);
    EXPECT_EQ(serial->GetParent(), nullptr);
}

TEST_F(SerialRoutesTest, FileWriterAppendsAndConvertsOnlyPrintedText) {
    const std::string path = mDir / "out.txt";
    {
        std::ofstream f(path, std::ios::binary);
        f << "old\n";
    }
    QVPropertySet settings;
    const std::wstring wpath(path.begin(), path.end());
    settings.SetString("path", wpath.c_str());
    settings.SetBool("text_mode", true);
    QVDeviceFileWriter* writer = Add<QVDeviceFileWriter>("parfilewriter", settings);
    ASSERT_NE(writer, nullptr);
    KQStringW blurb;
    writer->GetSettingsBlurb(blurb);
    EXPECT_EQ(std::wstring(blurb.c_str()), wpath + L"; text");

    // The remembered CR lasts across calls; $9B leaves it alone; serial bytes pass as they are.
    const std::vector<std::vector<uint8>> calls = {{'A', 0x0D}, {0x0A, 'B', 0x9B}, {0x0A, 0x0D, 0x0D}, {0x9B, 0x0A}};
    // The first call writes A and a line end and remembers the CR, so the LF opening the second is
    // swallowed; B and $9B follow. The third call's LF has no CR before it and makes a line end,
    // and its two CRs make two more. In the last call $9B makes one and the LF is swallowed, as
    // the CR is still remembered.
    for (const std::vector<uint8>& call : calls)
        writer->WriteRaw(call.data(), call.size());
    writer->Write(300, 0x0D);
    writer->Write(300, 0x9B);
    const std::string expected = std::string("old\n") + "A\r\n" + "B\r\n" + "\r\n" + "\r\n\r\n" + "\r\n" + "\r\x9b";
    // The file is read while the writer still has it open, so each write must have reached it by
    // the time its call returned.
    EXPECT_EQ(ReadFile(path), std::vector<uint8>(expected.begin(), expected.end()));

    // Binary mode: everything as given, large blocks too, and nothing left buffered.
    QVPropertySet binary;
    binary.SetString("path", wpath.c_str());
    // text_mode is left out and so falls back to off; what the file already holds must survive the
    // change of settings.
    ASSERT_TRUE(writer->SetSettings(binary));
    std::vector<uint8> block(1000);
    // Multiplying by 7, an odd number, runs through all 256 byte values, so 0x0D, 0x0A and 0x9B
    // are among those that must pass unchanged.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (uint8)(i * 7);
    writer->WriteRaw(block.data(), 3);
    writer->WriteRaw(block.data() + 3, block.size() - 3);
    std::vector<uint8> all(expected.begin(), expected.end());
    all.insert(all.end(), block.begin(), block.end());
    EXPECT_EQ(ReadFile(path), all);
    QVPropertySet stored;
    writer->GetSettings(stored);
    // The default of true is not the expected value, so a setting that was never stored fails
    // here.
    EXPECT_FALSE(stored.GetBool("text_mode", true));
    EXPECT_STREQ(stored.GetString("path", L""), wpath.c_str());
    writer->GetSettingsBlurb(blurb);
    EXPECT_EQ(std::wstring(blurb.c_str()), wpath + L"; binary");
}

TEST_F(SerialRoutesTest, FileWriterReportsAFailedOpenAndRetriesOnColdReset) {
    const std::string folder = mDir / "later";
    const std::string path = folder + "/out.bin";
    QVPropertySet settings;
    const std::wstring wpath(path.begin(), path.end());
    settings.SetString("path", wpath.c_str());
    QVDeviceFileWriter* writer = Add<QVDeviceFileWriter>("parfilewriter", settings);
    ASSERT_NE(writer, nullptr);
    KQStringW error;
    // The folder does not exist yet, so the open fails, but the device is still made and reports
    // the failure as its error 0.
    ASSERT_TRUE(writer->GetErrorStatus(0, error));
    EXPECT_NE(std::wstring(error.c_str()).find(L"Cannot open file '" + wpath + L"'"), std::wstring::npos)
        << KQTextWToU8(error.c_str(), -1).c_str();
    EXPECT_FALSE(writer->GetErrorStatus(1, error));
    const uint8 lost[] = {'x'};
    // Written with no file open, so this byte is lost; the last check, which finds just the two
    // later bytes, shows it was not held back.
    writer->WriteRaw(lost, 1);

    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    Sim().ColdReset();
    EXPECT_FALSE(writer->GetErrorStatus(0, error));
    const uint8 kept[] = {'o', 'k'};
    writer->WriteRaw(kept, 2);
    EXPECT_EQ(ReadFile(path), (std::vector<uint8>{'o', 'k'}));
}

// The MIO's ACIA sends into a loopback plug and reads its own bytes back, and through a splitter
// into a file writer (unconverted); the printer port prints through the file writer into a
// file and through the adapter into the plug.
TEST_F(SerialRoutesTest, OnTheMIOBoardsPortsAProgramHearsItselfAndPrintsToAFile) {
    IQVDevice* mioDevice = Devices().AddDevice("mio", QVPropertySet(), false);
    ASSERT_NE(mioDevice, nullptr);
    auto* mio = dynamic_cast<QVMIOEmulator*>(mioDevice);
    ASSERT_NE(mio, nullptr);
    Sim().ColdReset();
    ASSERT_TRUE(mpMachine->RunCycles(1000));

    QVLoopbackDevice* loop = Add<QVLoopbackDevice>("loopback");
    ASSERT_NE(loop, nullptr);
    mio->GetDeviceBusById(0)->AddChildDevice(loop);
    ASSERT_EQ(loop->GetParent(), static_cast<IQVDeviceParent*>(mio));
    Write(0xD1C3, 0x1E);  // 9,600 baud, 8 data bits, 1 stop bit
    Write(0xD1C2, 0x0B);  // DTR on, no interrupts
    for (uint8 c : {(uint8)'L', (uint8)0xA5}) {
        Write(0xD1C0, c);
        bool received = false;
        // Up to 20,000 cycles, against about 1,864 for a 10-bit character at 9,600 baud, so the
        // byte has ample time to go out and come back.
        for (int i = 0; i < 200 && !received; ++i) {
            ASSERT_TRUE(mpMachine->RunCycles(100));
            // Bit 3 of the 6551's status says a received byte is waiting; reading the data
            // register below clears it, so the next pass starts with it off.
            received = (Read(0xD1C1) & 0x08) != 0;
        }
        ASSERT_TRUE(received) << (int)c;
        EXPECT_EQ(Read(0xD1C0), c);
    }

    // Through a splitter whose output is the file writer's serial side: no conversion.
    const std::string serialPath = mDir / "serial.bin";
    const std::wstring wserial(serialPath.begin(), serialPath.end());
    QVPropertySet serialSettings;
    serialSettings.SetString("path", wserial.c_str());
    serialSettings.SetBool("text_mode", true);
    QVDeviceFileWriter* serialFile = Add<QVDeviceFileWriter>("parfilewriter", serialSettings);
    QVDeviceSerialSplitter* splitter = Add<QVDeviceSerialSplitter>("serialsplitter");
    ASSERT_TRUE(serialFile && splitter);
    mio->GetDeviceBusById(0)->RemoveChildDevice(loop);
    static_cast<IQVDeviceParent*>(splitter)->GetDeviceBusById(1)->AddChildDevice(serialFile);
    mio->GetDeviceBusById(0)->AddChildDevice(splitter);
    ASSERT_EQ(splitter->GetParent(), static_cast<IQVDeviceParent*>(mio));
    for (uint8 c : {(uint8)'S', (uint8)0x0D, (uint8)0x9B}) {
        Write(0xD1C0, c);
        // Longer than one character time, so each byte is gone before the next is written.
        ASSERT_TRUE(mpMachine->RunCycles(3000));
    }
    // Text mode is on, yet 0x0D and 0x9B come out as they went in: conversion applies to printed
    // bytes, not to the serial side.
    EXPECT_EQ(ReadFile(serialPath), (std::vector<uint8>{'S', 0x0D, 0x9B}));
    mio->GetDeviceBusById(0)->RemoveChildDevice(splitter);

    // The printer port: strobed bytes through the file writer in text mode, compared with the
    // line-end rules worked out by an independent model.
    const std::string path = mDir / "printed.txt";
    const std::wstring wpath(path.begin(), path.end());
    QVPropertySet settings;
    settings.SetString("path", wpath.c_str());
    settings.SetBool("text_mode", true);
    QVDeviceFileWriter* writer = Add<QVDeviceFileWriter>("parfilewriter", settings);
    ASSERT_NE(writer, nullptr);
    mio->GetDeviceBusById(2)->AddChildDevice(writer);
    ASSERT_EQ(writer->GetParent(), static_cast<IQVDeviceParent*>(mio));
    const std::vector<uint8> printed = {'1', 0x9B, '2', 0x0D, 0x0A, 0x0A, '3', 0x0D, 0x0D, 0x9B, '4', 0x0A, 0x0D};
    for (uint8 c : printed) {
        Write(0xD1E1, c);
        // The two writes take the strobe bit, 0x40, low and then high, which hands over the byte
        // set up at 0xD1E1.
        Write(0xD1E2, 0x00);
        Write(0xD1E2, 0x40);
    }
    std::string hex;
    for (uint8 c : printed) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    std::string model;
    // The inserted text is hex digits alone, so it needs no quoting in the shell. In the model cr
    // means that the last CR can still swallow one LF, and $9B does not touch it. For 2 CR LF LF
    // the first LF is swallowed and the second makes a line end, giving two in all.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import sys,re; d=bytes.fromhex('" + hex +
                                   "'); o=b''; cr=False\n"
                                   "for c in d:\n"
                                   "    if c==13: o+=b'\\r\\n'; cr=True\n"
                                   "    elif c==10 and cr: cr=False\n"
                                   "    elif c in (10,155): o+=b'\\r\\n'\n"
                                   "    else: o+=bytes([c]); cr=False\n"
                                   "print(o.hex())\"",
                               &model),
              0);
    while (!model.empty() && (model.back() == '\n' || model.back() == '\r'))
        model.pop_back();
    std::string written;
    for (uint8 c : ReadFile(path)) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        written += two;
    }
    EXPECT_EQ(written, model);
    mio->GetDeviceBusById(2)->RemoveChildDevice(writer);

    // Through the adapter the printed bytes reach the plug on its serial port.
    QVDeviceParallelToSerial* adapter = Add<QVDeviceParallelToSerial>("par2ser");
    ASSERT_NE(adapter, nullptr);
    // The plug was taken off the board's serial port earlier, so it is free to be plugged in here.
    static_cast<IQVDeviceParent*>(adapter)->GetDeviceBusById(0)->AddChildDevice(loop);
    mio->GetDeviceBusById(2)->AddChildDevice(adapter);
    Write(0xD1E1, 'Z');
    Write(0xD1E2, 0x00);
    Write(0xD1E2, 0x40);
    uint32 rate = 1;
    uint8 byte = 0;
    // No cycles are run first: the byte reaches the plug within the register writes. The rate
    // starts at 1, so reading 0 shows that it was stored.
    ASSERT_TRUE(loop->Read(rate, byte));
    EXPECT_EQ(byte, 'Z');
    EXPECT_EQ(rate, 0u);
}

}  // namespace serialroutes_test
