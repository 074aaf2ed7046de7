// The debug link device: its answers and the order of its steps on a recording serial
// interface, its frames, and the whole machine with the built-in OS running a ca65 program
// that calls the OS's serial entry for device $7E, the device made from its "debug" definition.
#include <debugger/debugdevice.h>

#include <base/refcount.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <media/blobimage.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include "symfiletest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace debugdevice_test {

// The steps a device queues, as text.
class RecordingInterface final : public kqrefcounted<IQVDeviceSIOInterface> {
public:
    // The log belongs to the manager and is held by reference, so the manager has to outlive the
    // interface.
    explicit RecordingInterface(std::vector<std::string>& log) : mLog(log) {}

    uint32 GetAccelTimeSkew() const override { return 0; }
    uint64 GetCommandQueueTime() const override { return 0; }
    uint64 GetCommandFrameEndTime() const override { return 0; }
    uint64 GetCommandDeassertTime() const override { return 0; }
    bool IsActiveCommandAccelerated() const override { return true; }
    void SetCommandDeassertCheckEnabled(bool) override {}
    void SetCommandTruncationEnabled(bool) override {}
    void SetReceiveByteTimeout(uint64) override {}
    void SetReceiveFrameTimeout(uint64) override {}
    void BeginCommand() override { mLog.push_back("begin"); }
    // Logs the length and " sum" if a checksum is to follow, so four bytes with one read "send 4
    // sum". Only the latest data is kept.
    void SendData(const void* data, uint32 len, bool checksum) override {
        mLog.push_back("send " + std::to_string(len) + (checksum ? " sum" : ""));
        mSent.assign((const uint8*)data, (const uint8*)data + len);
    }
    void SendACK() override { mLog.push_back("ack"); }
    void SendNAK() override { mLog.push_back("nak"); }
    void SendComplete(bool delay) override { mLog.push_back(delay ? "complete" : "complete now"); }
    void SendError(bool) override { mLog.push_back("error"); }
    // Logs the request and delivers nothing; the tests hand frames to the device themselves
    // through OnSerialReceiveComplete.
    void ReceiveData(uint32 id, uint32 len, bool checksum) override {
        mLog.push_back("receive " + std::to_string(id) + " " + std::to_string(len) + (checksum ? " sum" : ""));
    }
    void SetTransferRate(uint32, uint32) override {}
    void SetSynchronousTransmit(bool) override {}
    void Delay(uint32) override {}
    void InsertFence(uint32) override {}
    void FlushQueue() override {}
    void EndCommand() override { mLog.push_back("end"); }
    // Would show up among the steps if the device passed a command back to the interface instead
    // of queuing its answer.
    void HandleCommand(const void*, uint32, bool) override { mLog.push_back("handle"); }
    void SaveActiveCommandState(IQVObjectState** state) const override { *state = nullptr; }
    void LoadActiveCommandState(const IQVObjectState*) override {}

    std::vector<std::string>& mLog;
    std::vector<uint8> mSent;
};

class RecordingManager final : public IQVDeviceSIOManager {
public:
    // Makes a new interface for each call and counts the calls. mpInterface points to the latest
    // one and is valid only as long as the device holds it.
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO*) override {
        ++mAdded;
        mpInterface = new RecordingInterface(mLog);
        return kqrefptr<IQVDeviceSIOInterface>(mpInterface);
    }
    uint32 GetHighSpeedIndex() const override { return 0; }
    uint32 GetCyclesPerBitRecv() const override { return 93; }
    uint32 GetRecvResetCounter() const override { return 0; }
    uint32 GetCyclesPerBitSend() const override { return 93; }
    uint32 GetCyclesPerBitBiClock() const override { return 0; }
    void AddRawDevice(IQVDeviceRawSIO*) override {}
    void RemoveRawDevice(IQVDeviceRawSIO*) override {}
    void SendRawByte(uint8, uint32, bool, bool, bool) override {}
    void SetRawInput(bool) override {}
    bool IsSIOCommandAsserted() const override { return false; }
    bool IsSIOMotorAsserted() const override { return false; }
    bool IsSIOReadyAsserted() const override { return true; }
    bool IsSIOForceBreakAsserted() const override { return false; }
    void SetSIOInterrupt(IQVDeviceRawSIO*, bool) override {}
    void SetSIOProceed(IQVDeviceRawSIO*, bool) override {}
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO*, bool) override {}
    void SetExternalClock(IQVDeviceRawSIO*, uint32, uint32) override {}

    std::vector<std::string> mLog;
    RecordingInterface* mpInterface = nullptr;
    int mAdded = 0;
};

// Turns each notification into one line of text, so that the order of different kinds of calls can
// be checked too.
class RecordingCallback final : public IQVDebugDeviceCallback {
public:
    void OnDebugLinkIdentify() override { mCalls.push_back("identify"); }
    void OnSDXSymbolStart() override { mCalls.push_back("symbols"); }
    void OnSDXSymbolAdd(uint32 address, const char* name) override {
        char buf[16];
        snprintf(buf, sizeof buf, "$%04X", address);
        mCalls.push_back(std::string("symbol ") + buf + " " + name);
    }
    void OnSDXSymbolEnd() override { mCalls.push_back("end"); }
    void OnSDXProcessStart(const char* name) override { mCalls.push_back(std::string("process ") + name); }

    std::vector<std::string> mCalls;
};

// Everything not named here is zero, the second AUX byte included.
QVDeviceSIORequest Request(uint8 device, uint8 command, uint8 aux1) {
    QVDeviceSIORequest r{};
    r.mDevice = device;
    r.mCommand = command;
    r.mAUX[0] = aux1;
    return r;
}

// A device between a recording manager and a recording debugger. InitSIO comes before Init because
// it is Init that asks the manager for an interface.
struct Bench {
    Bench() {
        mpDevice = new QVDebugDevice;
        mpDevice->AddRef();
        mpDevice->InitSIO(&mManager);
        mpDevice->Init();
        mpDevice->SetDebugger("Quelvan dev", mCallback);
    }
    // Runs before the members are destroyed, so the device lets go of the manager and the callback
    // while both still exist.
    ~Bench() {
        mpDevice->Shutdown();
        mpDevice->Release();
    }

    QVDebugDevice* mpDevice;
    RecordingManager mManager;
    RecordingCallback mCallback;
};

TEST(DebugLinkDevice, CommandsAnswersAndStepOrder) {
    // The reply says who answers. Accepted means the device has queued the steps itself;
    // AckAndComplete and NakAndEnd queue nothing and leave the answer to the caller; Declined
    // means the request is for another device. AUX1 is a length in which 0 stands for 256, but a
    // symbol frame is always 13 bytes, as the row with AUX1 = 9 shows.
    struct Case {
        uint8 mDevice, mCommand, mAUX1;
        QVSIOCommandReply mReply;
        const char* mpSteps;
        const char* mpCalls;
    } const cases[] = {
        {0x7E, 0x20, 4, QVSIOCommandReply::Accepted, "begin ack complete send 4 sum end", "identify"},
        {0x7E, 0x20, 0, QVSIOCommandReply::Accepted, "begin ack complete send 256 sum end", "identify"},
        {0x7E, 0x24, 0, QVSIOCommandReply::AckAndComplete, "", "symbols"},
        {0x7E, 0x25, 9, QVSIOCommandReply::Accepted, "begin ack receive 1 13 sum complete end", ""},
        {0x7E, 0x26, 0, QVSIOCommandReply::AckAndComplete, "", "end"},
        {0x7E, 0x27, 0, QVSIOCommandReply::Accepted, "begin ack receive 2 256 sum complete end", ""},
        {0x7E, 0x27, 20, QVSIOCommandReply::Accepted, "begin ack receive 2 20 sum complete end", ""},
        {0x7E, 0x21, 0, QVSIOCommandReply::NakAndEnd, "", ""},
        {0x7E, 0x28, 0, QVSIOCommandReply::NakAndEnd, "", ""},
        {0x7E, 0x52, 0, QVSIOCommandReply::NakAndEnd, "", ""},
        {0x7D, 0x20, 4, QVSIOCommandReply::Declined, "", ""},
        {0x31, 0x24, 0, QVSIOCommandReply::Declined, "", ""},
    };
    for (const Case& c : cases) {
        // A new device for each row, so both logs hold the steps of one command only.
        Bench b;
        const auto join = [](const std::vector<std::string>& v) {
            std::string s;
            for (const std::string& e : v)
                s += (s.empty() ? "" : " ") + e;
            return s;
        };
        EXPECT_EQ(b.mpDevice->OnSerialAccelCommand(Request(c.mDevice, c.mCommand, c.mAUX1)), c.mReply)
            << std::hex << (int)c.mDevice << " " << (int)c.mCommand;
        EXPECT_EQ(join(b.mManager.mLog), c.mpSteps) << std::hex << (int)c.mCommand;
        EXPECT_EQ(join(b.mCallback.mCalls), c.mpCalls) << std::hex << (int)c.mCommand;
    }
}

TEST(DebugLinkDevice, IdentifyFrames) {
    Bench b;
    b.mpDevice->OnSerialAccelCommand(Request(0x7E, 0x20, 4));
    // The first byte counts the name's characters that fit behind it: four bytes leave room for
    // three, "Que".
    EXPECT_EQ(b.mManager.mpInterface->mSent, (std::vector<uint8>{3, 'Q', 'u', 'e'}));
    b.mpDevice->OnSerialAccelCommand(Request(0x7E, 0x20, 1));
    // One byte holds only the count, which is then 0.
    EXPECT_EQ(b.mManager.mpInterface->mSent, std::vector<uint8>{0});
    b.mpDevice->OnSerialAccelCommand(Request(0x7E, 0x20, 0));
    // The whole name fits into 256 bytes: the count 11, the 11 characters, then spaces to the end.
    std::vector<uint8> expected(256, ' ');
    expected[0] = 11;
    memcpy(&expected[1], "Quelvan dev", 11);
    EXPECT_EQ(b.mManager.mpInterface->mSent, expected);
}

TEST(DebugLinkDevice, SymbolAndProcessFrames) {
    // In a symbol frame bytes 0 and 1 are ignored, the name is in bytes 2 to 9 and the address in
    // bytes 11 and 12, low byte first, so $45 $23 is $2345. The name ends at a zero, a blank or
    // another character that cannot be part of it; the X in byte 10 lies past its eight
    // characters. A process name keeps its blanks and ends at $9B or with the frame.
    struct Case {
        uint32 mId;
        std::vector<uint8> mFrame;
        const char* mpCall;  // "": none
    } const cases[] = {
        {1, {0, 0, 'M', 'A', 'I', 'N', 0, 0, 0, 0, 0, 0x00, 0x20}, "symbol $2000 MAIN"},
        {1, {9, 9, 'I', 'N', 'I', 'T', '_', 'A', 'L', 'L', 'X', 0x45, 0x23}, "symbol $2345 INIT_ALL"},
        {1, {0, 0, 'A', '.', 'B', ' ', 'C', 0, 0, 0, 0, 0xEF, 0xBE}, "symbol $BEEF A.B"},
        {1, {0, 0, ' ', 'A', 'B', 0, 0, 0, 0, 0, 0, 0x00, 0x30}, ""},  // no name
        {1, {0, 0, 0x7F, 'A', 0, 0, 0, 0, 0, 0, 0, 0x00, 0x30}, ""},   //
        {1, {0, 0, 'A', 'B'}, ""},                                     // short
        {2, {'H', 'E', 'L', 'L', 'O', ' ', '1', 0x9B, 'X'}, "process HELLO 1"},
        {2, {0x9B, 'X'}, "process "},
        {2, {'A', 'B'}, "process AB"},
        {3, {'A', 'B'}, ""},  // not a frame the device asked for
        {0, {0, 0, 'M', 'A', 'I', 'N', 0, 0, 0, 0, 0, 0x00, 0x20}, ""},
    };
    for (const Case& c : cases) {
        Bench b;
        // No command was sent before this, so the device tells the frames apart by the id alone: 1
        // is a symbol and 2 a process name, as in the receive steps above.
        b.mpDevice->OnSerialReceiveComplete(c.mId, c.mFrame.data(), (uint32)c.mFrame.size(), true);
        // A row without a call expects an empty list, not a list with one empty string.
        EXPECT_EQ(b.mCallback.mCalls, std::string(c.mpCall).empty() ? std::vector<std::string>{}
                                                                     : std::vector<std::string>{c.mpCall})
            << c.mpCall;
    }
}

TEST(DebugLinkDevice, InterfacesAndRegistration) {
    RecordingManager manager;
    IQVDevice* device = nullptr;
    ASSERT_TRUE(QVCreateDeviceDebug(QVPropertySet(), &device));
    kqrefptr<IQVDevice> hold(device);
    // Drops the reference the creating function returned; the smart pointer keeps its own, so the
    // device lives on to the end of the test.
    device->Release();
    auto* sio = static_cast<IQVDeviceSIO*>(device->AsInterface(kQVDeviceIID_SIO));
    auto* link = static_cast<IQVDebugDevice*>(device->AsInterface(0xD43E32B6));
    ASSERT_TRUE(sio && link);
    EXPECT_EQ(device->AsInterface(kQVDeviceIID_Device), static_cast<IQVDevice*>(device));
    // An interface the device does not have gives null.
    EXPECT_EQ(device->AsInterface(kQVDeviceIID_CIO), nullptr);
    // Without a debugger a request is answered but reported to no one.
    sio->InitSIO(&manager);
    device->Init();
    // Each Init asks the manager for an interface, so the count is 2 and the answers below go to
    // the second one.
    device->Init();
    EXPECT_EQ(manager.mAdded, 2);
    EXPECT_EQ(sio->OnSerialAccelCommand(Request(0x7E, 0x24, 0)), QVSIOCommandReply::AckAndComplete);
    EXPECT_EQ(sio->OnSerialAccelCommand(Request(0x7E, 0x20, 2)), QVSIOCommandReply::Accepted);
    // Without a debugger there is no name: the count is 0 and the rest is blank.
    EXPECT_EQ(manager.mpInterface->mSent, (std::vector<uint8>{0, ' '}));
    device->Shutdown();
    // After Shutdown the device declines even requests for its own number, $7E.
    EXPECT_EQ(sio->OnSerialAccelCommand(Request(0x7E, 0x20, 2)), QVSIOCommandReply::Declined);

    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    ASSERT_TRUE(info.mpDef);
    // The tag is the string by which AddDevice finds the device in the test on the whole machine.
    EXPECT_STREQ(info.mpDef->mpTag, "debug");
    EXPECT_STREQ(info.mpDef->mpConfigTag, "debug");
    EXPECT_STREQ(info.mpDef->mpName, L"Debug Link Device");
}

// ---------------------------------------------------------------------------------------------
// The whole machine

// Registered while it lives, since the simulator asks it for the program loader when a program
// is loaded.
class LinkMachineFactory final : public QVWithLoaderServices<IQVSimulatorServiceFactory> {
public:
    // The previous factory is saved in the initialiser, before the body installs this one; the
    // other way round it would save itself.
    LinkMachineFactory() : mpPrevious(&QVGetSimulatorServiceFactory()) { QVSetSimulatorServiceFactory(this); }
    // Puts the saved factory back, so nested factories have to be destroyed in reverse order.
    ~LinkMachineFactory() override { QVSetSimulatorServiceFactory(mpPrevious); }

    // Keeps a pointer to the bus while passing it to the simulator, because the test has to set
    // the debugger's device number on it.
    IQVSIOManager* CreateSIOManager() override {
        mpBus = new QVSIOManager;
        return mpBus;
    }
    QVSIOManager* mpBus = nullptr;

private:
    IQVSimulatorServiceFactory* mpPrevious;
};

bool Missing(const char* tool) { return QVTestToolMissing(tool); }

TEST(DebugLinkDevice, ProgramOnTheMachineTalksThroughTheOsSerialEntry) {
    if (Missing(QV_CL65))
        GTEST_SKIP() << "cl65 (package cc65) is not installed";
    QVTestTempDir dir("qvlink");
    ASSERT_TRUE(dir.ok());
    std::string out;
    // The source is copied first, so that the assembler's output lands in the temporary directory
    // and not in the source tree. Its messages are captured and shown if it fails.
    ASSERT_EQ(QVTestRunCommand("cd '" + dir / "" + "' && cp '" + QVTestSourceDir(__FILE__) +
                                   "/programs/debuglink.s' . && '" + QV_CL65 +
                                   "' -t atari -C atari-asm.cfg -o debuglink.xex debuglink.s 2>&1",
                               &out),
              0)
        << out;
    const std::vector<uint8> xex = QVTestReadFile(dir / "debuglink.xex");
    ASSERT_GT(xex.size(), 100u);

    // The configuration holds only a pointer into this buffer, so it is declared before the
    // machine and outlives it.
    kqfastvector<uint8> kernel;
    ASSERT_TRUE(QVLoadKernelResource(174, kernel));
    // Declared before the machine so that it is in place when the simulator asks for its services,
    // and is destroyed after it.
    LinkMachineFactory factory;
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    auto machine = std::make_unique<QVHeadlessMachine>(config);
    // Set only if the simulator asked this factory for its bus.
    ASSERT_TRUE(factory.mpBus);
    QVSimulator& sim = machine->Sim();

    // The device as a user adds it, by its definition's tag.
    QVBindDebugDeviceFactory();
    // The definition and its factory have to be known before AddDevice can make a device from the
    // tag.
    QVRegisterDevices(*sim.GetDeviceManager());
    IQVDevice* device = sim.GetDeviceManager()->AddDevice("debug", QVPropertySet(), false);
    ASSERT_TRUE(device);
    auto* link = static_cast<IQVDebugDevice*>(device->AsInterface(IQVDebugDevice::kTypeID));
    ASSERT_TRUE(link);
    RecordingCallback callback;
    link->SetDebugger("Quelvan dev", callback);
    // Tells the bus which device number belongs to the debugger's link; it is set back to 0 at the
    // end of the test.
    factory.mpBus->SetDebuggerDeviceId(QVDebugDevice::kDeviceId);

    IQVBlobImage* raw = nullptr;
    QVCreateBlobImage(kQVImageType_Program, xex.data(), (uint32)xex.size(), &raw);
    kqrefptr<IQVBlobImage> image(raw);
    // The smart pointer has taken its own reference, so the one from the creating call is given
    // up.
    raw->Release();
    ASSERT_TRUE(sim.Load(L"debuglink.xex", L"debuglink.xex", image.get(), kQVMediaWriteMode_ReadOnly, nullptr));
    // The loaded program starts with this reset.
    sim.ColdReset();
    // The program marks $0610 when its last call returned.
    for (int frame = 0; frame < 300 && machine->Peek(0x0610) != 0x5A; ++frame)
        machine->RunFrames(1);
    // The wait above ends at the marker or after 300 frames; this tells the two apart.
    ASSERT_EQ(machine->Peek(0x0610), 0x5A) << "the program did not finish";

    // The program identifies twice, once with a buffer of 4 bytes and once with 256; both are
    // checked below.
    EXPECT_EQ(callback.mCalls, (std::vector<std::string>{"identify", "identify", "symbols", "symbol $2000 MAIN",
                                                         "symbol $2345 INIT_ALL", "symbol $BEEF A.B", "end",
                                                         "process HELLO.COM"}));
    // Each call's status (Y): complete, and the NAK of an unknown command.
    std::vector<uint8> status;
    for (uint16 a = 0x0600; a < 0x060A; ++a)
        status.push_back(machine->Peek(a));
    // Eight calls succeed with status 1, one for each line reported above. The ninth is the
    // unknown command with $8B, and the byte after it was never written.
    EXPECT_EQ(status, (std::vector<uint8>{1, 1, 1, 1, 1, 1, 1, 1, 0x8B, 0}));
    // The identification frames in the program's buffers.
    EXPECT_EQ(machine->Peek(0x0620), 3);
    EXPECT_EQ(machine->Peek(0x0621), 'Q');
    EXPECT_EQ(machine->Peek(0x0623), 'e');
    EXPECT_EQ(machine->Peek(0x0624), 0xEE);  // past the four bytes asked for
    EXPECT_EQ(machine->Peek(0x0700), 11);
    std::string text;
    // Eleven characters, from $0701 to $070B, as many as the count at $0700 says.
    for (uint16 a = 0x0701; a < 0x070C; ++a)
        text.push_back((char)machine->Peek(a));
    EXPECT_EQ(text, "Quelvan dev");
    // The first and the last byte of the padding, which fills the 256-byte buffer up to $07FF.
    EXPECT_EQ(machine->Peek(0x070C), ' ');
    EXPECT_EQ(machine->Peek(0x07FF), ' ');

    // The bus lets go of the number before the device is removed, and the factory is unbound
    // because the binding would outlive this machine.
    factory.mpBus->SetDebuggerDeviceId(0);
    sim.GetDeviceManager()->RemoveDevice(device);
    QVBindDeviceFactory("debug", nullptr);
}

}  // namespace debugdevice_test
