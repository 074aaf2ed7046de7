#include <core/consoleoutput.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/deviceserial.h>
#include <core/devicesio.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <base/string.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace device_test {

const QVDeviceDefinition kPlainDef{"plain", nullptr, L"Plain", nullptr, 0};

int RefCount(IKQRefUnknown& obj) {
    obj.AddRef();
    return obj.Release();
}

// Overrides nothing but what every device must.
class PlainDevice final : public QVDevice {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
};

class FakeManager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override { return id == 7 ? &mService : nullptr; }
    void NotifyDeviceStatusChanged(IQVDevice& device) override { mNotified.push_back(&device); }

    int mService = 0;
    std::vector<IQVDevice*> mNotified;
};

TEST(DeviceTest, BaseDefaults) {
    kqrefptr<PlainDevice> dev(new PlainDevice);

    EXPECT_EQ(dev->AsInterface(IQVDevice::kTypeID), static_cast<IQVDevice*>(dev.get()));
    EXPECT_EQ(dev->AsInterface(IQVDeviceParent::kTypeID), nullptr);
    EXPECT_EQ(dev->GetParent(), nullptr);
    EXPECT_EQ(dev->GetParentBusId(), -1);
    EXPECT_TRUE(dev->SetSettings(QVPropertySet()));
    EXPECT_EQ(dev->GetComputerPowerOnDelay(), 0);
    EXPECT_FALSE(dev->IsSaveStateAgnostic());

    KQStringW text(L"keep");
    EXPECT_FALSE(dev->GetErrorStatus(0, text));
    dev->GetSettingsBlurb(text);
    EXPECT_TRUE(text == L"keep");

    QVPropertySet settings;
    dev->GetSettings(settings);
    EXPECT_EQ(settings.GetProperty("anything"), nullptr);

    QVDeviceInfo info;
    dev->GetDeviceInfo(info);
    EXPECT_EQ(info.mpDef, &kPlainDef);
}

TEST(DeviceTest, ServicesAndStatusGoThroughTheManager) {
    kqrefptr<PlainDevice> dev(new PlainDevice);

    // Without a manager both are harmless.
    EXPECT_EQ(dev->GetService(7), nullptr);
    dev->NotifyStatusChanged();

    FakeManager manager;
    dev->SetManager(&manager);
    EXPECT_EQ(dev->GetService(7), &manager.mService);
    EXPECT_EQ(dev->GetService(8), nullptr);
    dev->NotifyStatusChanged();
    ASSERT_EQ(manager.mNotified.size(), 1u);
    EXPECT_EQ(manager.mNotified[0], static_cast<IQVDevice*>(dev.get()));

    dev->SetManager(nullptr);
    EXPECT_EQ(dev->GetService(7), nullptr);
}

class ITestA {
public:
    static constexpr uint32 kTypeID = QVDeviceInterfaceId("tsta");
    virtual int A() = 0;

protected:
    ~ITestA() = default;
};

class ITestB {
public:
    static constexpr uint32 kTypeID = QVDeviceInterfaceId("tstb");
    virtual int B() = 0;

protected:
    ~ITestB() = default;
};

class TwoInterfaceDevice final : public QVDeviceT<ITestA, ITestB> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
    int A() override { return 1; }
    int B() override { return 2; }
};

TEST(DeviceTest, InterfaceIdsPackBigEndian) {
    EXPECT_EQ(QVDeviceInterfaceId("qdev"), 0x71646576u);
    EXPECT_EQ(IQVDevice::kTypeID, 0x71646576u);
    EXPECT_EQ(IQVDeviceParent::kTypeID, 0x71647074u);
    EXPECT_EQ(IQVDeviceSIO::kTypeID, 0x71647369u);
}

TEST(DeviceTest, TemplateAnswersListedInterfaces) {
    kqrefptr<TwoInterfaceDevice> dev(new TwoInterfaceDevice);

    void* a = dev->AsInterface(ITestA::kTypeID);
    void* b = dev->AsInterface(ITestB::kTypeID);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(static_cast<ITestA*>(a)->A(), 1);
    EXPECT_EQ(static_cast<ITestB*>(b)->B(), 2);
    EXPECT_EQ(dev->AsInterface(IQVDevice::kTypeID), static_cast<IQVDevice*>(dev.get()));
    EXPECT_EQ(dev->AsInterface(IQVDeviceSIO::kTypeID), nullptr);
}

// Handles one command itself and leaves the rest of the SIO defaults alone.
class SIODevice final : public QVDeviceT<ITestA, QVDeviceSIO> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
    int A() override { return 1; }
    void InitSIO(IQVDeviceSIOManager* manager) override { mpSIOManager = manager; }
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override {
        mCommands.push_back(cmd.mCommand);
        return cmd.mDevice == 0x31 ? QVSIOCommandReply::Accepted : QVSIOCommandReply::Declined;
    }

    IQVDeviceSIOManager* mpSIOManager = nullptr;
    std::vector<uint8> mCommands;
};

TEST(DeviceTest, SIOBaseForwardsAcceleratedRequestsToTheDevice) {
    kqrefptr<SIODevice> dev(new SIODevice);

    auto* sio = static_cast<IQVDeviceSIO*>(dev->AsInterface(IQVDeviceSIO::kTypeID));
    ASSERT_EQ(sio, static_cast<IQVDeviceSIO*>(dev.get()));

    QVDeviceSIORequest request{};
    request.mDevice = 0x31;
    request.mCommand = 0x52;
    EXPECT_EQ(sio->OnSerialAccelCommand(request), QVSIOCommandReply::Accepted);
    request.mDevice = 0x40;
    request.mCommand = 0x53;
    EXPECT_EQ(sio->OnSerialAccelCommand(request), QVSIOCommandReply::Declined);
    EXPECT_EQ(dev->mCommands, (std::vector<uint8>{0x52, 0x53}));

    // The notifications a plain SIO device ignores.
    sio->OnSerialAbortCommand();
    sio->OnSerialFence(3);
    sio->OnSerialReceiveComplete(1, nullptr, 0, true);
    EXPECT_EQ(dev->mCommands.size(), 2u);
}

// The capability interfaces made of core types, as the devices that implement them list them.
class CapableDevice final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceDiagnostics, IQVDeviceButtons, IQVDeviceRawSIO> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override {
        mpFast = fast;
        mpSlow = slow;
    }
    void DumpStatus(QVConsoleOutput& output) override { output("Buttons: %08X", GetSupportedButtons()); }
    uint32 GetSupportedButtons() const override { return 1u << 3; }
    bool IsButtonDepressed(uint32 button) const override { return button == 3 && mbSwitch; }
    void ActivateButton(uint32 button, bool down) override {
        if (button == 3)
            mbSwitch = down;
    }
    void OnCommandStateChanged(bool asserted) override { mLines.push_back(asserted ? "C+" : "C-"); }
    void OnMotorStateChanged(bool asserted) override { mLines.push_back(asserted ? "M+" : "M-"); }
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) override {
        mLines.push_back(std::to_string(c) + (command ? "c" : "d") + std::to_string(cyclesPerBit));
    }
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    QVScheduler* mpFast = nullptr;
    QVScheduler* mpSlow = nullptr;
    bool mbSwitch = false;
    std::vector<std::string> mLines;
};

// A serial endpoint; serial-port buses ask for 'qdsr' and talk to the answer as this.
class SerialDevice final : public QVDeviceT<IQVDeviceSerial> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) override { mOnStatus = fn; }
    void SetTerminalState(const QVDeviceSerialTerminalState& state) override {
        mStatus.mbCarrierDetect = state.mbDataTerminalReady;
        if (mOnStatus)
            mOnStatus(mStatus);
    }
    QVDeviceSerialStatus GetStatus() override { return mStatus; }
    void SetOnReadReady(kqfunction<void()>) override {}
    bool Read(uint32, uint8&, bool&) override { return false; }
    bool Read(uint32&, uint8&) override { return false; }
    void Write(uint32 baudRate, uint8 c) override { mWritten.push_back({baudRate, c}); }
    void FlushBuffers() override {}

    QVDeviceSerialStatus mStatus;
    kqfunction<void(const QVDeviceSerialStatus&)> mOnStatus;
    std::vector<std::pair<uint32, uint8>> mWritten;
};

class LineSink final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

TEST(DeviceTest, CoreCapabilityInterfaces) {
    EXPECT_EQ(IQVDeviceScheduling::kTypeID, 0x71647363u);
    EXPECT_EQ(IQVDeviceDiagnostics::kTypeID, 0x71646464u);
    EXPECT_EQ(IQVDeviceButtons::kTypeID, 0x71646274u);
    EXPECT_EQ(IQVDeviceRawSIO::kTypeID, 0x71647372u);
    EXPECT_EQ(IQVDeviceSerial::kTypeID, 0x71647372u);

    kqrefptr<CapableDevice> dev(new CapableDevice);
    QVScheduler fast, slow;
    static_cast<IQVDeviceScheduling*>(dev->AsInterface(IQVDeviceScheduling::kTypeID))->InitScheduling(&fast, &slow);
    EXPECT_EQ(dev->mpFast, &fast);
    EXPECT_EQ(dev->mpSlow, &slow);

    auto* buttons = static_cast<IQVDeviceButtons*>(dev->AsInterface(IQVDeviceButtons::kTypeID));
    buttons->ActivateButton(3, true);
    EXPECT_TRUE(buttons->IsButtonDepressed(3));
    LineSink sink;
    static_cast<IQVDeviceDiagnostics*>(dev->AsInterface(IQVDeviceDiagnostics::kTypeID))->DumpStatus(sink);
    EXPECT_EQ(sink.mLines, std::vector<std::string>{"Buttons: 00000008"});

    auto* raw = static_cast<IQVDeviceRawSIO*>(dev->AsInterface(IQVDeviceRawSIO::kTypeID));
    raw->OnMotorStateChanged(true);
    raw->OnCommandStateChanged(true);
    raw->OnReceiveByte(0x31, true, 94);
    EXPECT_EQ(dev->mLines, (std::vector<std::string>{"M+", "C+", "49c94"}));

    // A port's bus takes the serial endpoint and reaches it through the interface.
    struct Port final : QVDeviceT<IQVDeviceParent> {
        void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
        IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? &mBus : nullptr; }
        sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }
        QVDeviceBusSingleChild mBus;
    };
    kqrefptr<Port> port(new Port);
    port->mBus.Init(port.get(), 0, kQVDeviceIID_Serial, "serial", L"Serial port 1", "serport1");
    kqrefptr<SerialDevice> modem(new SerialDevice);
    port->mBus.AddChildDevice(modem.get());
    auto* endpoint = port->mBus.GetChildAsInterface<IQVDeviceSerial>();
    ASSERT_EQ(endpoint, static_cast<IQVDeviceSerial*>(modem.get()));
    bool carrier = false;
    endpoint->SetOnStatusChange([&carrier](const QVDeviceSerialStatus& status) { carrier = status.mbCarrierDetect; });
    endpoint->SetTerminalState({true, false});
    EXPECT_TRUE(carrier);
    endpoint->Write(300, 0x41);
    EXPECT_EQ(modem->mWritten, (std::vector<std::pair<uint32, uint8>>{{300, 0x41}}));
    endpoint->SetOnStatusChange({});
    port->mBus.Shutdown();
}

// ---------------------------------------------------------------------------------------------
// Single-child bus and parent

class ITestPort {
public:
    static constexpr uint32 kTypeID = QVDeviceInterfaceId("tprt");
    virtual int Port() = 0;

protected:
    ~ITestPort() = default;
};

class PortDevice final : public QVDeviceT<ITestPort> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
    int Port() override { return 5; }
};

// A device with one bus whose attach and detach functions record what they saw.
class HubDevice final : public QVDevice {
public:
    HubDevice() {
        mParent.Init(ITestPort::kTypeID, "port", L"Port", "port1", static_cast<IQVDevice*>(this));
        mParent.SetOnAttach([this] { Record("attach"); });
        mParent.SetOnDetach([this] { Record("detach"); });
    }

    void* AsInterface(uint32 id) override {
        return id == IQVDeviceParent::kTypeID ? static_cast<IQVDeviceParent*>(&mParent) : QVDevice::AsInterface(id);
    }
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
    void Shutdown() override { mParent.Shutdown(); }

    QVDeviceParentSingleChild mParent;
    std::vector<std::string> mEvents;

private:
    void Record(const std::string& what) {
        mEvents.push_back(mParent.GetChild()->GetParent() ? what + "(parent set)" : what);
    }
};

class DeviceBusTest : public ::testing::Test {
protected:
    IQVDeviceBus& Bus() { return *mHub->mParent.GetDeviceBusById(0); }

    kqrefptr<HubDevice> mHub{new HubDevice};
    kqrefptr<PortDevice> mPort{new PortDevice};
};

TEST_F(DeviceBusTest, ParentViewHasOneBus) {
    QVDeviceParentSingleChild& parent = mHub->mParent;
    EXPECT_EQ(parent.GetDeviceBusIdByIndex(0), 0);
    EXPECT_EQ(parent.GetDeviceBusIdByIndex(1), -1);
    EXPECT_EQ(parent.GetDeviceBusById(1), nullptr);
    EXPECT_EQ(parent.GetDeviceBusById(-1), nullptr);

    // A view of its owner.
    EXPECT_EQ(parent.AsInterface(IQVDevice::kTypeID), static_cast<IQVDevice*>(mHub.get()));
    EXPECT_EQ(parent.AsInterface(IQVDeviceParent::kTypeID), static_cast<IQVDeviceParent*>(&parent));

    EXPECT_STREQ(Bus().GetBusTag(), "port1");
    EXPECT_STREQ(Bus().GetBusName(), L"Port");
    EXPECT_STREQ(Bus().GetSupportedType(0), "port");
    EXPECT_EQ(Bus().GetSupportedType(1), nullptr);

    KQStringW prefix(L"p");
    Bus().GetChildDevicePrefix(0, prefix);
    EXPECT_TRUE(prefix == L"p");
}

TEST_F(DeviceBusTest, AttachAndDetach) {
    Bus().AddChildDevice(mPort.get());

    EXPECT_EQ(mHub->mParent.GetChild(), static_cast<IQVDevice*>(mPort.get()));
    ASSERT_NE(mHub->mParent.GetChildAsInterface<ITestPort>(), nullptr);
    EXPECT_EQ(mHub->mParent.GetChildAsInterface<ITestPort>()->Port(), 5);
    EXPECT_EQ(mPort->GetParent(), static_cast<IQVDeviceParent*>(&mHub->mParent));
    EXPECT_EQ(mPort->GetParentBusId(), 0);
    EXPECT_EQ(RefCount(*mPort), 2);

    kqfastvector<IQVDevice*> children;
    Bus().GetChildDevices(children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], static_cast<IQVDevice*>(mPort.get()));

    // Neither a stranger nor null is detached.
    kqrefptr<PortDevice> stranger(new PortDevice);
    Bus().RemoveChildDevice(stranger.get());
    Bus().RemoveChildDevice(nullptr);
    EXPECT_EQ(mHub->mParent.GetChild(), static_cast<IQVDevice*>(mPort.get()));

    // The owner still reaches the child while the detach function runs.
    Bus().RemoveChildDevice(mPort.get());
    EXPECT_EQ(mHub->mEvents, (std::vector<std::string>{"attach(parent set)", "detach(parent set)"}));
    EXPECT_EQ(mHub->mParent.GetChild(), nullptr);
    EXPECT_EQ(mHub->mParent.GetChildAsInterface<ITestPort>(), nullptr);
    EXPECT_EQ(mPort->GetParent(), nullptr);
    EXPECT_EQ(mPort->GetParentBusId(), 0);  // not back to -1
    EXPECT_EQ(RefCount(*mPort), 1);
}

TEST_F(DeviceBusTest, RefusesSecondChildAndWrongKind) {
    kqrefptr<PlainDevice> plain(new PlainDevice);
    Bus().AddChildDevice(plain.get());
    Bus().AddChildDevice(nullptr);
    EXPECT_EQ(mHub->mParent.GetChild(), nullptr);
    EXPECT_EQ(plain->GetParent(), nullptr);
    EXPECT_TRUE(mHub->mEvents.empty());

    Bus().AddChildDevice(mPort.get());
    kqrefptr<PortDevice> second(new PortDevice);
    Bus().AddChildDevice(second.get());
    EXPECT_EQ(mHub->mParent.GetChild(), static_cast<IQVDevice*>(mPort.get()));
    EXPECT_EQ(second->GetParent(), nullptr);
    EXPECT_EQ(second->GetParentBusId(), -1);
    EXPECT_EQ(RefCount(*second), 1);
    EXPECT_EQ(mHub->mEvents.size(), 1u);

    mHub->Shutdown();
}

TEST_F(DeviceBusTest, OwnerShutdownReleasesChild) {
    Bus().AddChildDevice(mPort.get());
    mHub->Shutdown();
    EXPECT_EQ(mHub->mParent.GetChild(), nullptr);
    EXPECT_EQ(mPort->GetParent(), nullptr);
    EXPECT_EQ(RefCount(*mPort), 1);
    EXPECT_EQ(mHub->mEvents.back(), "detach(parent set)");

    // A second shutdown has nothing left to do.
    mHub->Shutdown();
    EXPECT_EQ(mHub->mEvents.size(), 2u);
}

TEST(DeviceBusMultiTest, BusIdsReachTheChild) {
    // A four-port board: one bus per port, each telling its child its own bus id.
    struct Board final : QVDeviceT<IQVDeviceParent> {
        Board() {
            static const wchar_t* const kNames[] = {L"Serial port 1", L"Serial port 2", L"Serial port 3",
                                                    L"Serial port 4"};
            static const char* const kTags[] = {"serport1", "serport2", "serport3", "serport4"};
            for (uint32 i = 0; i < 4; ++i)
                mBuses[i].Init(this, i, ITestPort::kTypeID, "serial", kNames[i], kTags[i]);
        }
        void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPlainDef; }
        IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id >= 0 && id < 4 ? &mBuses[id] : nullptr; }
        sint32 GetDeviceBusIdByIndex(uint32 index) override { return index < 4 ? (sint32)index : -1; }
        void Shutdown() override {
            for (QVDeviceBusSingleChild& bus : mBuses)
                bus.Shutdown();
        }

        QVDeviceBusSingleChild mBuses[4];
    };

    kqrefptr<Board> board(new Board);
    kqrefptr<PortDevice> port(new PortDevice);
    board->GetDeviceBusById(2)->AddChildDevice(port.get());
    EXPECT_EQ(port->GetParent(), static_cast<IQVDeviceParent*>(board.get()));
    EXPECT_EQ(port->GetParentBusId(), 2);
    EXPECT_STREQ(board->GetDeviceBusById(2)->GetBusTag(), "serport3");
    EXPECT_EQ(board->mBuses[1].GetChild(), nullptr);
    board->Shutdown();
    EXPECT_EQ(port->GetParent(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Virtual storage

class RecordingStorageManager final : public IQVDeviceStorageManager {
public:
    bool LoadNVRAM(const char*, void*, size_t) override { return false; }
    bool LoadNVRAMInt(const char*, sint32& value) override {
        value = mValue;
        return true;
    }
    void SaveNVRAM(const char*, const void*, size_t) override {}
    void SaveNVRAMInt(const char*, sint32 value) override { mValue = value; }
    void RegisterDeviceStorage(IQVDeviceStorage& s) override { mStorages.push_back(&s); }
    void UnregisterDeviceStorage(IQVDeviceStorage& s) override { std::erase(mStorages, &s); }

    sint32 mValue = 0;
    std::vector<IQVDeviceStorage*> mStorages;
};

TEST(DeviceVirtualStorageTest, RegistersLoadsAndMoves) {
    RecordingStorageManager first;
    RecordingStorageManager second;
    first.mValue = 11;
    second.mValue = 22;

    std::vector<sint32> loaded;
    sint32 current = 99;
    {
        QVDeviceVirtualStorage storage;
        auto load = [&](IQVDeviceStorageManager& m) {
            sint32 v = 0;
            m.LoadNVRAMInt("value", v);
            loaded.push_back(v);
        };
        auto save = [&](IQVDeviceStorageManager& m) { m.SaveNVRAMInt("value", current); };

        // Loaded exactly once, during registration.
        storage.Init(first, load, save);
        EXPECT_EQ(loaded, std::vector<sint32>{11});
        EXPECT_EQ(first.mStorages, std::vector<IQVDeviceStorage*>{&storage});

        storage.SaveStorage(first);
        EXPECT_EQ(first.mValue, 99);

        // Moving to another manager leaves the first.
        storage.Init(second, load, save);
        EXPECT_TRUE(first.mStorages.empty());
        EXPECT_EQ(second.mStorages, std::vector<IQVDeviceStorage*>{&storage});
        EXPECT_EQ(loaded, (std::vector<sint32>{11, 22}));

        storage.Shutdown();
        EXPECT_TRUE(second.mStorages.empty());
        storage.Shutdown();

        storage.Init(first, load, save);
    }
    // Destruction unregisters too.
    EXPECT_TRUE(first.mStorages.empty());
}

}  // namespace device_test
