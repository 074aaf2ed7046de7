#include <core/devicemanager.h>
#include <core/devicesio.h>
#include <core/propertyset.h>
#include <base/exception.h>
#include <base/registry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace devicemanager_test {

// Everything the fakes do lands here, in order.
struct EventLog {
    std::string NewName(const char* tag) { return tag + std::to_string(++mCounts[tag]); }
    void Add(const std::string& event) { mEvents.push_back(event); }

    std::vector<std::string> mEvents;
    std::map<std::string, int> mCounts;
    int mLive = 0;
};

EventLog* gLog = nullptr;

class ITestPort {
public:
    static constexpr uint32 kTypeID = QVDeviceInterfaceId("tprt");
    virtual int Port() = 0;

protected:
    ~ITestPort() = default;
};

struct FakeKind {
    QVDeviceDefinition mDef;
    uint32 mBuses;  // single-child buses taking ITestPort children
    bool mbSIO;     // answers 'qdsi'
    bool mbPort;    // answers ITestPort
};

bool MakeFake(const FakeKind& kind, const QVPropertySet& settings, IQVDevice** device);

// Each kind's factory makes a fake of that kind.
const FakeKind kBox{
    {"box", "box", L"Box", [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(kBox, s, d); }, 0},
    2, false, false};
// Recreated as a box: its configuration tag names another kind.
const FakeKind kOldBox{
    {"oldbox", "box", L"Old box", [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(kOldBox, s, d); }, 0},
    2, false, false};
const FakeKind kPort{
    {"port", "port", L"Port", [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(kPort, s, d); }, 0},
    0, false, true};
const FakeKind kSIO{
    {"sio", nullptr, L"SIO", [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(kSIO, s, d); }, 0},
    0, true, false};
const FakeKind kInternal{{"internal", nullptr, L"Internal",
                          [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(kInternal, s, d); },
                          QVDeviceDefinition::kFlag_Internal},
                         0, true, false};
const FakeKind kHidden{{"hidden", nullptr, L"Hidden",
                        [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(kHidden, s, d); },
                        QVDeviceDefinition::kFlag_Hidden},
                       0, true, false};

const char* const kBusTags[] = {"bus0", "bus1"};
const wchar_t* const kBusNames[] = {L"Bus 0", L"Bus 1"};

// Settings understood by every fake: mode (int), failinit (Init throws), recreate (refuses
// settings in place), nofactory (the factory makes nothing).
class FakeDevice final : public QVDeviceT<QVDeviceSIO, ITestPort, IQVDeviceParent> {
public:
    FakeDevice(const FakeKind& kind, const QVPropertySet& settings) : mKind(kind) {
        mName = gLog->NewName(kind.mDef.mpTag);
        mMode = settings.GetInt32("mode", 0);
        mbFailInit = settings.GetBool("failinit", false);
        for (uint32 i = 0; i < kind.mBuses; ++i) {
            mBuses[i].Init(this, i, ITestPort::kTypeID, "port", kBusNames[i], kBusTags[i]);
            mBuses[i].SetOnAttach([this, i] { Log("attach" + std::to_string(i)); });
            mBuses[i].SetOnDetach([this, i] { Log("detach" + std::to_string(i)); });
        }
        ++gLog->mLive;
        Log("new");
    }

    ~FakeDevice() override {
        Log("~");
        --gLog->mLive;
    }

    const std::string& Name() const { return mName; }
    sint32 Mode() const { return mMode; }
    int Queries(uint32 id) const { return mQueries.count(id) ? mQueries.at(id) : 0; }
    IQVDeviceBus* Bus(uint32 i) { return &mBuses[i]; }

    void* AsInterface(uint32 id) override {
        ++mQueries[id];
        if ((id == IQVDeviceSIO::kTypeID && !mKind.mbSIO) || (id == ITestPort::kTypeID && !mKind.mbPort) ||
            (id == IQVDeviceParent::kTypeID && !mKind.mBuses))
            return nullptr;
        return QVDeviceT::AsInterface(id);
    }

    void SetManager(IQVDeviceManager* manager) override {
        Log(manager ? "SetManager" : "SetManager(null)");
        QVDevice::SetManager(manager);
    }

    void SetParent(IQVDeviceParent* parent, sint32 busId) override {
        if (parent) {
            auto* owner = static_cast<FakeDevice*>(static_cast<IQVDevice*>(parent->AsInterface(IQVDevice::kTypeID)));
            Log("SetParent(" + owner->Name() + "/" + std::to_string(busId) + ")");
        } else {
            Log("SetParent(null)");
        }
        QVDevice::SetParent(parent, busId);
    }

    void GetDeviceInfo(QVDeviceInfo& info) override {
        Log("GetDeviceInfo");
        info.mpDef = &mKind.mDef;
    }

    void GetSettings(QVPropertySet& settings) override { settings.SetInt32("mode", mMode); }

    bool SetSettings(const QVPropertySet& settings) override {
        Log("SetSettings");
        if (settings.GetBool("recreate", false))
            return false;
        mMode = settings.GetInt32("mode", mMode);
        return true;
    }

    void Init() override {
        Log("Init");
        if (mbFailInit)
            throw KQException("%s cannot start", mName.c_str());
    }

    void Shutdown() override {
        // Whether the device still reaches its manager's services while it shuts down.
        Log(GetService(IQVDeviceStorageManager::kTypeID) ? "Shutdown" : "Shutdown(no manager)");
        for (uint32 i = 0; i < mKind.mBuses; ++i)
            mBuses[i].Shutdown();
    }

    void ColdReset() override { Log("ColdReset"); }
    void PeripheralColdReset() override { Log("PeripheralColdReset"); }
    void ComputerColdReset() override { Log("ComputerColdReset"); }

    void InitSIO(IQVDeviceSIOManager*) override {}
    int Port() override { return 1; }

    IQVDeviceBus* GetDeviceBusById(sint32 id) override {
        return id >= 0 && (uint32)id < mKind.mBuses ? &mBuses[id] : nullptr;
    }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index < mKind.mBuses ? (sint32)index : -1; }

private:
    void Log(const std::string& event) { gLog->Add(mName + ":" + event); }

    const FakeKind& mKind;
    std::string mName;
    sint32 mMode = 0;
    bool mbFailInit = false;
    std::map<uint32, int> mQueries;
    QVDeviceBusSingleChild mBuses[2];
};

bool MakeFake(const FakeKind& kind, const QVPropertySet& settings, IQVDevice** device) {
    if (settings.GetBool("nofactory", false))
        return false;
    *device = new FakeDevice(kind, settings);
    (*device)->AddRef();
    return true;
}

FakeDevice* Fake(IQVDevice* device) {
    return static_cast<FakeDevice*>(device);
}

std::string NameOf(IQVDevice* device) {
    return device ? Fake(device)->Name() : "null";
}

// Logs every notification as "added(<label>):<device>" and so on.
class RecordingListener final : public IQVDeviceChangeCallback {
public:
    explicit RecordingListener(std::string label) : mLabel(std::move(label)) {}

    void OnDeviceAdded(uint32 id, IQVDevice* device, void* iface) override { Log("added", id, device, iface); }
    void OnDeviceRemoving(uint32 id, IQVDevice* device, void* iface) override { Log("removing", id, device, iface); }
    void OnDeviceRemoved(uint32 id, IQVDevice* device, void* iface) override { Log("removed", id, device, iface); }

    kqfunction<void()> mOnCall;

private:
    void Log(const char* what, uint32 id, IQVDevice* device, void* iface) {
        // The interface handed over is the device's own answer for the id.
        EXPECT_EQ(iface, device->AsInterface(id));
        gLog->Add(std::string(what) + "(" + mLabel + "):" + NameOf(device));
        if (mOnCall)
            mOnCall();
    }

    std::string mLabel;
};

QVPropertySet Settings(std::initializer_list<const char*> flags, sint32 mode = 0) {
    QVPropertySet s;
    for (const char* flag : flags)
        s.SetBool(flag, true);
    if (mode)
        s.SetInt32("mode", mode);
    return s;
}

class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = &mLog;
        for (const FakeKind* kind : {&kBox, &kOldBox, &kPort, &kSIO, &kInternal, &kHidden})
            mManager.AddDeviceDefinition(&kind->mDef);
    }

    void TearDown() override {
        mManager.RemoveAllDevices(true);
        EXPECT_EQ(mLog.mLive, 0);
        gLog = nullptr;
    }

    // The listener notifications logged so far.
    std::vector<std::string> Told() const {
        std::vector<std::string> told;
        for (const std::string& e : mLog.mEvents) {
            if (e.starts_with("added(") || e.starts_with("removing(") || e.starts_with("removed("))
                told.push_back(e);
        }
        return told;
    }

    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (uint32 i = 0; i < mManager.GetDeviceCount(); ++i)
            names.push_back(NameOf(mManager.GetDeviceByIndex(i)));
        return names;
    }

    EventLog mLog;
    // Outlive the devices the manager still holds at TearDown.
    RecordingListener mA{"a"}, mB{"b"}, mC{"c"}, mPortListener{"port"};
    QVDeviceManager mManager;
};

// ---------------------------------------------------------------------------------------------
// Life cycle

TEST_F(DeviceManagerTest, LifeCycleOrder) {
    RecordingListener sioListener("sio");
    RecordingListener portListener("port");
    bool failInitFn = false;

    struct Case {
        const char* mpName;
        kqfunction<void(QVDeviceManager&)> mAction;
        std::vector<std::string> mExpected;
        bool mbFails = false;
    };

    const Case cases[] = {
        {"add a top-level device",
         [](QVDeviceManager& m) { m.AddDevice("sio", QVPropertySet(), false); },
         {"sio2:new", "sio2:SetSettings", "sio2:SetManager", "init:sio2", "sio2:GetDeviceInfo", "sio2:Init",
          "sio2:ColdReset", "sio2:PeripheralColdReset", "sio2:ComputerColdReset", "added(sio):sio2"}},
        {"remove a top-level device",
         [](QVDeviceManager& m) { m.RemoveDevice("sio"); },
         {"removing(sio):sio1", "sio1:Shutdown", "removed(sio):sio1", "sio1:SetManager(null)", "sio1:~"}},
        {"add a child and attach it",
         [](QVDeviceManager& m) {
             IQVDevice* port = m.AddDevice("port", QVPropertySet(), true);
             Fake(m.GetDeviceByTag("box", 0, false, false))->Bus(1)->AddChildDevice(port);
         },
         {"port2:new", "port2:SetSettings", "port2:SetManager", "init:port2", "port2:GetDeviceInfo", "port2:Init",
          "port2:ColdReset", "port2:PeripheralColdReset", "port2:ComputerColdReset", "added(port):port2",
          "port2:SetParent(box1/1)", "box1:attach1"}},
        {"remove a child: detached first",
         [](QVDeviceManager& m) { m.RemoveDevice("port"); },
         {"box1:detach0", "port1:SetParent(null)", "removing(port):port1", "port1:Shutdown", "removed(port):port1",
          "port1:SetManager(null)", "port1:~"}},
        {"remove a parent: its child is detached, not removed",
         [](QVDeviceManager& m) { m.RemoveDevice("box"); },
         {"box1:Shutdown", "box1:detach0", "port1:SetParent(null)", "box1:SetManager(null)", "box1:~"}},
        {"reconfigure a child that refuses: the replacement takes its bus",
         [](QVDeviceManager& m) {
             m.ReconfigureDevice(*m.GetDeviceByTag("port", 0, false, false), Settings({"recreate"}));
         },
         {"port1:SetSettings", "port1:GetDeviceInfo", "port2:new", "port2:SetSettings", "box1:detach0",
          "port1:SetParent(null)", "removing(port):port1", "port1:Shutdown", "removed(port):port1",
          "port1:SetManager(null)", "port1:~", "port2:SetManager", "init:port2", "port2:GetDeviceInfo", "port2:Init",
          "port2:ColdReset", "port2:PeripheralColdReset", "port2:ComputerColdReset", "added(port):port2",
          "port2:SetParent(box1/0)", "box1:attach0"}},
        {"Init throws: shut down while still managed, then let go",
         [](QVDeviceManager& m) { EXPECT_THROW(m.AddDevice("sio", Settings({"failinit"}), false), KQException); },
         {"sio2:new", "sio2:SetSettings", "sio2:SetManager", "init:sio2", "sio2:GetDeviceInfo", "sio2:Init",
          "sio2:Shutdown", "sio2:SetManager(null)", "sio2:~"},
         true},
        {"an init function throws",
         [&failInitFn](QVDeviceManager& m) {
             failInitFn = true;
             EXPECT_THROW(m.AddDevice("sio", QVPropertySet(), false), KQException);
         },
         {"sio2:new", "sio2:SetSettings", "sio2:SetManager", "init:sio2", "sio2:Shutdown", "sio2:SetManager(null)",
          "sio2:~"},
         true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);

        // A fresh manager holding sio1, and box1 with port1 on its bus 0; listeners for 'qdsi'
        // and for the port interface.
        EventLog log;
        gLog = &log;
        failInitFn = false;
        {
            QVDeviceManager manager;
            for (const FakeKind* kind : {&kBox, &kPort, &kSIO})
                manager.AddDeviceDefinition(&kind->mDef);
            manager.AddInitCallback([&failInitFn](IQVDevice& d) {
                gLog->Add("init:" + NameOf(&d));
                if (failInitFn)
                    throw KQException("init function failed");
            });

            manager.AddDevice("sio", QVPropertySet(), false);
            IQVDevice* box = manager.AddDevice("box", QVPropertySet(), false);
            IQVDevice* port = manager.AddDevice("port", QVPropertySet(), true);
            Fake(box)->Bus(0)->AddChildDevice(port);

            manager.AddDeviceChangeCallback(IQVDeviceSIO::kTypeID, &sioListener);
            manager.AddDeviceChangeCallback(ITestPort::kTypeID, &portListener);
            const uint32 count = manager.GetDeviceCount();
            const uint32 changes = manager.GetChangeCounter();

            log.mEvents.clear();
            c.mAction(manager);
            EXPECT_EQ(log.mEvents, c.mExpected);

            if (c.mbFails) {
                // A failed add leaves the manager as it was.
                EXPECT_EQ(manager.GetDeviceCount(), count);
                EXPECT_EQ(manager.GetChangeCounter(), changes);
            }

            manager.RemoveAllDevices(true);
        }
        EXPECT_EQ(log.mLive, 0);
    }
    gLog = &mLog;
}

TEST_F(DeviceManagerTest, FailedInitReachesTheCaller) {
    try {
        mManager.AddDevice("sio", Settings({"failinit"}), false);
        FAIL() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.what(), "sio1 cannot start");
    }
    EXPECT_EQ(mManager.GetDeviceCount(), 0u);
    EXPECT_TRUE(mManager.GetInterfaceList(0, false, false, false).empty());
}

TEST_F(DeviceManagerTest, AddingDeviceCreatedElsewhere) {
    IQVDevice* raw = nullptr;
    ASSERT_TRUE(kSIO.mDef.mpFactory(QVPropertySet(), &raw));
    kqrefptr<IQVDevice> mine(raw);
    raw->Release();

    mManager.AddDevice(mine.get(), false);
    EXPECT_EQ(mManager.GetDeviceByIndex(0), mine.get());

    // The caller's reference outlives the removal.
    mManager.RemoveDevice(mine.get());
    EXPECT_EQ(mLog.mLive, 1);
    EXPECT_EQ(mLog.mEvents.back(), "sio1:SetManager(null)");
    mine.reset();
    EXPECT_EQ(mLog.mLive, 0);
}

TEST_F(DeviceManagerTest, UnknownTagsAndFailingFactories) {
    EXPECT_EQ(mManager.AddDevice("nosuch", QVPropertySet(), false), nullptr);
    EXPECT_EQ(mManager.AddDevice("sio", Settings({"nofactory"}), false), nullptr);
    mManager.RemoveDevice("nosuch");
    kqrefptr<IQVDevice> stranger;
    {
        IQVDevice* raw = nullptr;
        kSIO.mDef.mpFactory(QVPropertySet(), &raw);
        stranger = raw;
        raw->Release();
    }
    mManager.RemoveDevice(stranger.get());
    EXPECT_EQ(mManager.GetDeviceCount(), 0u);
    EXPECT_EQ(mManager.GetChangeCounter(), 0u);
    EXPECT_EQ(std::count(mLog.mEvents.begin(), mLog.mEvents.end(), "sio1:Shutdown"), 0);
}

// ---------------------------------------------------------------------------------------------
// Listeners

TEST_F(DeviceManagerTest, ListenersByInterface) {
    mManager.AddDevice("box", QVPropertySet(), false);
    mManager.AddDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mA);

    // Not told about what was there before, nor about devices without the interface.
    mManager.AddDevice("port", QVPropertySet(), false);
    IQVDevice* dev = mManager.AddDevice("sio", QVPropertySet(), false);
    EXPECT_EQ(Told(), std::vector<std::string>{"added(a):sio1"});

    // Dropping the only listener drops the id: later adds are not asked for it.
    mManager.RemoveDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mA);
    mManager.RemoveDevice(dev);
    IQVDevice* dev2 = mManager.AddDevice("sio", QVPropertySet(), false);
    EXPECT_EQ(Fake(dev2)->Queries(IQVDeviceSIO::kTypeID), 0);
    EXPECT_EQ(Told(), std::vector<std::string>{"added(a):sio1"});
}

TEST_F(DeviceManagerTest, ListenerRemovalMovesTheLastIntoPlace) {
    for (RecordingListener* l : {&mA, &mB, &mC})
        mManager.AddDeviceChangeCallback(IQVDeviceSIO::kTypeID, l);
    mManager.RemoveDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mA);
    mManager.RemoveDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mA);  // not registered any more

    mManager.AddDevice("sio", QVPropertySet(), false);
    EXPECT_EQ(Told(), (std::vector<std::string>{"added(c):sio1", "added(b):sio1"}));
}

TEST_F(DeviceManagerTest, ListenersMayUnregisterWhileTold) {
    mManager.AddDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mA);
    mManager.AddDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mB);
    mManager.AddDeviceChangeCallback(ITestPort::kTypeID, &mPortListener);

    // a takes b and the port listener away before their turn.
    mA.mOnCall = [this] {
        mManager.RemoveDeviceChangeCallback(IQVDeviceSIO::kTypeID, &mB);
        mManager.RemoveDeviceChangeCallback(ITestPort::kTypeID, &mPortListener);
    };
    mManager.AddDevice("sio", QVPropertySet(), false);
    mManager.AddDevice("port", QVPropertySet(), false);
    EXPECT_EQ(Told(), std::vector<std::string>{"added(a):sio1"});
}

TEST_F(DeviceManagerTest, StatusListeners) {
    std::vector<std::string> seen;
    QVDeviceManager::StatusFn second;
    QVDeviceManager::StatusFn first = [&](IQVDevice& d) {
        seen.push_back("first:" + NameOf(&d));
        mManager.RemoveDeviceStatusCallback(&second);  // safe while the listeners run
    };
    second = [&](IQVDevice& d) { seen.push_back("second:" + NameOf(&d)); };
    mManager.AddDeviceStatusCallback(&first);
    mManager.AddDeviceStatusCallback(&second);

    IQVDevice* dev = mManager.AddDevice("sio", QVPropertySet(), false);
    static_cast<QVDevice*>(Fake(dev))->NotifyStatusChanged();
    mManager.RemoveDeviceStatusCallback(&first);
    mManager.NotifyDeviceStatusChanged(*dev);
    EXPECT_EQ(seen, std::vector<std::string>{"first:sio1"});
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST_F(DeviceManagerTest, LookupByTagIndexAndFilters) {
    mManager.AddDevice("internal", QVPropertySet(), false);
    mManager.AddDevice("sio", QVPropertySet(), false);
    mManager.AddDevice("hidden", QVPropertySet(), false);
    mManager.AddDevice("sio", QVPropertySet(), false);
    mManager.AddDevice("internal", QVPropertySet(), false);

    EXPECT_EQ(NameOf(mManager.GetDeviceByTag("sio", 1, false, false)), "sio2");
    EXPECT_EQ(mManager.GetDeviceByTag("sio", 2, false, false), nullptr);
    EXPECT_EQ(NameOf(mManager.GetDeviceByTag("internal", 1, false, false)), "internal2");
    EXPECT_EQ(mManager.GetDeviceByTag("internal", 0, false, true), nullptr);
    EXPECT_EQ(mManager.GetDeviceByTag("hidden", 0, true, false), nullptr);
    EXPECT_EQ(NameOf(mManager.GetDeviceByTag("hidden", 0, false, true)), "hidden1");
    EXPECT_EQ(mManager.GetDeviceByTag("SIO", 0, false, false), nullptr);  // tags compare exactly

    EXPECT_EQ(NameOf(mManager.GetDeviceByIndex(4)), "internal2");
    EXPECT_EQ(mManager.GetDeviceByIndex(5), nullptr);
    EXPECT_EQ(mManager.GetDeviceCount(), 5u);
    EXPECT_EQ(mManager.GetChangeCounter(), 5u);
}

TEST_F(DeviceManagerTest, DeviceAndInterfaceLists) {
    IQVDevice* box = mManager.AddDevice("box", QVPropertySet(), false);
    IQVDevice* port = mManager.AddDevice("port", QVPropertySet(), true);
    Fake(box)->Bus(0)->AddChildDevice(port);
    IQVDevice* internal = mManager.AddDevice("internal", QVPropertySet(), false);
    IQVDevice* hidden = mManager.AddDevice("hidden", QVPropertySet(), false);
    IQVDevice* sio = mManager.AddDevice("sio", QVPropertySet(), false);

    const auto names = [](QVDeviceRange r) {
        std::vector<std::string> v;
        for (IQVDevice* d : r)
            v.push_back(NameOf(d));
        return v;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(mManager.GetDevices(false, false, false)),
              (Names{"box1", "port1", "internal1", "hidden1", "sio1"}));
    EXPECT_EQ(names(mManager.GetDevices(true, false, false)), (Names{"box1", "internal1", "hidden1", "sio1"}));
    EXPECT_EQ(names(mManager.GetDevices(false, true, false)), (Names{"box1", "port1", "internal1", "sio1"}));
    EXPECT_EQ(names(mManager.GetDevices(false, false, true)), (Names{"box1", "port1", "hidden1", "sio1"}));
    EXPECT_EQ(names(mManager.GetDevices(true, true, true)), (Names{"box1", "sio1"}));

    const kqfastvector<void*>& sios = mManager.GetInterfaceList(IQVDeviceSIO::kTypeID, false, false, false);
    ASSERT_EQ(sios.size(), 3u);
    EXPECT_EQ(sios[0], internal->AsInterface(IQVDeviceSIO::kTypeID));
    EXPECT_EQ(sios[1], hidden->AsInterface(IQVDeviceSIO::kTypeID));
    EXPECT_EQ(sios[2], sio->AsInterface(IQVDeviceSIO::kTypeID));
    EXPECT_EQ(mManager.GetInterface(IQVDeviceSIO::kTypeID), internal->AsInterface(IQVDeviceSIO::kTypeID));
    EXPECT_EQ(mManager.GetInterface(QVDeviceInterfaceId("none")), nullptr);

    // Cached: the same object until the device set changes; each filter has its own list.
    const int queries = Fake(sio)->Queries(IQVDeviceSIO::kTypeID);
    EXPECT_EQ(&mManager.GetInterfaceList(IQVDeviceSIO::kTypeID, false, false, false), &sios);
    EXPECT_EQ(Fake(sio)->Queries(IQVDeviceSIO::kTypeID), queries);
    EXPECT_EQ(mManager.GetInterfaceList(IQVDeviceSIO::kTypeID, false, true, true).size(), 1u);
    EXPECT_EQ(mManager.GetInterfaceList(IQVDeviceSIO::kTypeID, false, false, false).size(), 3u);

    IQVDevice* sio2 = mManager.AddDevice("sio", QVPropertySet(), false);
    const kqfastvector<void*>& rebuilt = mManager.GetInterfaceList(IQVDeviceSIO::kTypeID, false, false, false);
    ASSERT_EQ(rebuilt.size(), 4u);
    EXPECT_EQ(rebuilt[3], sio2->AsInterface(IQVDeviceSIO::kTypeID));

    mManager.RemoveDevice(internal);
    EXPECT_EQ(mManager.GetInterfaceList(IQVDeviceSIO::kTypeID, false, false, false).size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Removing in bulk, toggling, orphans

TEST_F(DeviceManagerTest, RemoveAllDevices) {
    IQVDevice* box = mManager.AddDevice("box", QVPropertySet(), false);
    Fake(box)->Bus(0)->AddChildDevice(mManager.AddDevice("port", QVPropertySet(), true));
    mManager.AddDevice("internal", QVPropertySet(), false);
    mManager.AddDevice("hidden", QVPropertySet(), false);

    mManager.RemoveAllDevices(false);
    EXPECT_EQ(Order(), std::vector<std::string>{"internal1"});
    EXPECT_EQ(mLog.mLive, 1);

    mManager.RemoveAllDevices(true);
    EXPECT_EQ(mManager.GetDeviceCount(), 0u);
    EXPECT_EQ(mLog.mLive, 0);
}

TEST_F(DeviceManagerTest, ToggleDevice) {
    mManager.ToggleDevice("sio");
    EXPECT_EQ(Order(), std::vector<std::string>{"sio1"});
    mManager.ToggleDevice("sio");
    EXPECT_EQ(mManager.GetDeviceCount(), 0u);
    mManager.ToggleDevice("nosuch");
    EXPECT_EQ(mManager.GetDeviceCount(), 0u);
    EXPECT_EQ(mManager.GetChangeCounter(), 2u);
}

TEST_F(DeviceManagerTest, MarkAndSweep) {
    // box1 -> port1 (bus 0); box2 (child of box1 bus 1) -> port2; box3 top-level.
    IQVDevice* box1 = mManager.AddDevice("box", QVPropertySet(), false);
    IQVDevice* port1 = mManager.AddDevice("port", QVPropertySet(), true);
    Fake(box1)->Bus(0)->AddChildDevice(port1);
    IQVDevice* box2 = mManager.AddDevice("box", QVPropertySet(), true);
    IQVDevice* port2 = mManager.AddDevice("port", QVPropertySet(), true);
    Fake(box2)->Bus(0)->AddChildDevice(port2);
    mManager.AddDevice("box", QVPropertySet(), false);

    const auto sweep = [this](std::vector<IQVDevice*> excluded) {
        kqfastvector<IQVDevice*> out;
        mManager.MarkAndSweep(excluded.data(), excluded.size(), out);
        std::vector<std::string> names;
        for (IQVDevice* d : out)
            names.push_back(NameOf(d));
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;

    // box2 is a child that sits on no bus yet: an orphan, and so is what hangs below it.
    EXPECT_EQ(sweep({}), (Names{"box2", "port2"}));

    // Moved onto box1, port2 is reachable again; box2 (no bus takes a box) stays an orphan.
    Fake(box2)->Bus(0)->RemoveChildDevice(port2);
    Fake(box1)->Bus(1)->AddChildDevice(port2);
    EXPECT_EQ(sweep({}), (Names{"box2"}));

    // Excluding box1 cuts off what hangs below it; the excluded device is never listed.
    EXPECT_EQ(sweep({box1}), (Names{"box2", "port1", "port2"}));
    EXPECT_EQ(sweep({box1, port1}), (Names{"box2", "port2"}));

    // Removing a parent leaves its children as orphans in the list.
    mManager.RemoveDevice(box1);
    EXPECT_EQ(port1->GetParent(), nullptr);
    EXPECT_EQ(sweep({}), (Names{"box2", "port1", "port2"}));
}

// ---------------------------------------------------------------------------------------------
// Reconfiguring

class DeviceManagerReconfigureTest : public DeviceManagerTest {
protected:
    // sio1, oldbox1 (mode 1) holding port1 (mode 3) on bus 1, sio2.
    void SetUp() override {
        DeviceManagerTest::SetUp();
        mManager.AddDevice("sio", QVPropertySet(), false);
        mBox = mManager.AddDevice("oldbox", Settings({}, 1), false);
        mPort = mManager.AddDevice("port", Settings({}, 3), true);
        Fake(mBox)->Bus(1)->AddChildDevice(mPort);
        mManager.AddDevice("sio", QVPropertySet(), false);
    }

    IQVDevice* mBox = nullptr;
    IQVDevice* mPort = nullptr;
};

TEST_F(DeviceManagerReconfigureTest, AcceptedInPlace) {
    const uint32 changes = mManager.GetChangeCounter();
    mManager.ReconfigureDevice(*mPort, Settings({}, 7));
    EXPECT_EQ(mManager.GetDeviceByTag("port", 0, false, false), mPort);
    EXPECT_EQ(Fake(mPort)->Mode(), 7);
    EXPECT_EQ(mPort->GetParentBusId(), 1);
    EXPECT_EQ(mManager.GetChangeCounter(), changes + 1);
}

TEST_F(DeviceManagerReconfigureTest, RefusedChildIsRecreatedOnTheSameBus) {
    mManager.ReconfigureDevice(*mPort, Settings({"recreate"}, 4));

    IQVDevice* port = mManager.GetDeviceByTag("port", 0, false, false);
    EXPECT_EQ(NameOf(port), "port2");
    EXPECT_EQ(Fake(port)->Mode(), 4);
    EXPECT_EQ(port->GetParent(), mBox->AsInterface(IQVDeviceParent::kTypeID));
    EXPECT_EQ(port->GetParentBusId(), 1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"sio1", "oldbox1", "sio2", "port2"}));
    EXPECT_EQ(mLog.mLive, 4);
}

TEST_F(DeviceManagerReconfigureTest, RefusedParentIsRecreatedFromItsConfigurationTag) {
    mManager.ReconfigureDevice(*mBox, Settings({"recreate"}, 2));

    // A box (the configuration tag of oldbox) at the end of the top level, without children.
    EXPECT_EQ(Order(), (std::vector<std::string>{"sio1", "sio2", "box1"}));
    IQVDevice* box = mManager.GetDeviceByTag("box", 0, false, false);
    EXPECT_EQ(Fake(box)->Mode(), 2);
    EXPECT_EQ(box->GetParent(), nullptr);
    kqfastvector<IQVDevice*> children;
    Fake(box)->Bus(1)->GetChildDevices(children);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(mLog.mLive, 3);
}

TEST_F(DeviceManagerReconfigureTest, OrphansAreSweptToo) {
    IQVDevice* stray = mManager.AddDevice("port", QVPropertySet(), true);  // never attached
    (void)stray;
    mManager.ReconfigureDevice(*mPort, Settings({"recreate"}));
    EXPECT_EQ(Order(), (std::vector<std::string>{"sio1", "oldbox1", "sio2", "port3"}));
}

TEST_F(DeviceManagerReconfigureTest, ReplacementThatCannotBeMadeKeepsTheDevice) {
    const uint32 changes = mManager.GetChangeCounter();
    mManager.ReconfigureDevice(*mBox, Settings({"recreate", "nofactory"}));

    EXPECT_EQ(Order(), (std::vector<std::string>{"sio1", "oldbox1", "port1", "sio2"}));
    EXPECT_EQ(mPort->GetParent(), mBox->AsInterface(IQVDeviceParent::kTypeID));
    EXPECT_EQ(Fake(mBox)->Mode(), 1);
    EXPECT_EQ(mManager.GetChangeCounter(), changes);
    EXPECT_EQ(std::count(mLog.mEvents.begin(), mLog.mEvents.end(), "oldbox1:Shutdown"), 0);
}

TEST_F(DeviceManagerReconfigureTest, ReplacementThatFailsToStartRestoresTheOldKind) {
    IQVDevice* outer = mManager.AddDevice("box", QVPropertySet(), false);
    Fake(outer)->Bus(0)->AddChildDevice(mManager.AddDevice("port", QVPropertySet(), true));
    IQVDevice* inner = mManager.GetDeviceByTag("port", 1, false, false);

    // A child of the outer box with settings it refuses and a replacement whose Init throws.
    EXPECT_THROW(mManager.ReconfigureDevice(*inner, Settings({"recreate", "failinit"}, 9)), KQException);
    kqfastvector<IQVDevice*> onBus;
    Fake(outer)->Bus(0)->GetChildDevices(onBus);
    ASSERT_EQ(onBus.size(), 1u);
    IQVDevice* restored = onBus[0];
    EXPECT_EQ(NameOf(restored), "port4");  // port3 was the replacement that failed
    EXPECT_EQ(Fake(restored)->Mode(), 0);

    // A parent that fails is put back with its old settings and its children on their buses.
    EXPECT_THROW(mManager.ReconfigureDevice(*mBox, Settings({"recreate", "failinit"}, 5)), KQException);
    IQVDevice* back = mManager.GetDeviceByTag("oldbox", 0, false, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(NameOf(back), "oldbox2");
    EXPECT_EQ(Fake(back)->Mode(), 1);
    EXPECT_EQ(mPort->GetParent(), back->AsInterface(IQVDeviceParent::kTypeID));
    EXPECT_EQ(mPort->GetParentBusId(), 1);
    EXPECT_EQ(mManager.GetDeviceByTag("box", 1, false, false), nullptr);  // the failed box is gone
    kqfastvector<IQVDevice*> orphans;
    mManager.MarkAndSweep(nullptr, 0, orphans);
    EXPECT_TRUE(orphans.empty());
}

TEST_F(DeviceManagerReconfigureTest, KindWithoutConfigurationTagStays) {
    IQVDevice* sio = mManager.GetDeviceByTag("sio", 0, false, false);
    mManager.ReconfigureDevice(*sio, Settings({"recreate"}));
    EXPECT_EQ(mManager.GetDeviceByTag("sio", 0, false, false), sio);
    EXPECT_EQ(mManager.GetDeviceCount(), 4u);
}

// ---------------------------------------------------------------------------------------------
// Definitions, services, commands

TEST_F(DeviceManagerTest, DefinitionsAndConfigurers) {
    const QVDeviceDefinition duplicate{"sio", "other", L"Duplicate", nullptr, 0};
    mManager.AddDeviceDefinition(&duplicate);
    EXPECT_EQ(mManager.GetDeviceDefinition("sio"), &kSIO.mDef);
    EXPECT_EQ(mManager.GetDeviceDefinition("Sio"), nullptr);
    EXPECT_EQ(mManager.GetDeviceDefinitions().size(), 7u);

    const auto configure = [](void*, QVPropertySet&) { return true; };
    EXPECT_EQ(mManager.GetDeviceConfigureFn("box"), nullptr);
    mManager.AddDeviceConfigurer("box", configure);
    mManager.AddDeviceConfigurer("box", [](void*, QVPropertySet&) { return false; });
    EXPECT_EQ(mManager.GetDeviceConfigureFn("box"), +configure);
}

TEST_F(DeviceManagerTest, Services) {
    IQVDevice* dev = mManager.AddDevice("sio", QVPropertySet(), false);
    auto* base = static_cast<QVDevice*>(Fake(dev));

    // The manager's own store is there from the start.
    EXPECT_EQ(base->GetService(IQVDeviceStorageManager::kTypeID), static_cast<IQVDeviceStorageManager*>(&mManager));

    int a = 0, b = 0;
    mManager.RegisterService(42, &a);
    EXPECT_EQ(base->GetService(42), &a);
    mManager.RegisterService(42, &b);
    EXPECT_EQ(mManager.GetService(42), &b);
    mManager.UnregisterService(42);
    EXPECT_EQ(mManager.GetService(42), nullptr);
}

class FakeXCmd final : public IQVDeviceXCmd {
public:
    explicit FakeXCmd(sint32 busId) : mBusId(busId) {}

    int AddRef() override { return ++mRefs; }
    int Release() override { return --mRefs; }
    bool IsPostRefreshNeeded() const override { return false; }
    bool IsSupported(IQVDevice* device, sint32 busId) const override { return device && busId == mBusId; }
    QVDeviceXCmdInfo GetInfo() const override { return {}; }
    void Invoke(QVDeviceManager&, IQVDevice*, sint32) override {}

    int mRefs = 0;
    sint32 mBusId;
};

TEST_F(DeviceManagerTest, ExtendedCommands) {
    FakeXCmd onDevice(-1), onBus(0), alsoOnDevice(-1);
    {
        QVDeviceManager manager;
        for (FakeXCmd* cmd : {&onDevice, &onBus, &alsoOnDevice})
            manager.RegisterExtendedCommand(*cmd);
        EXPECT_EQ(onBus.mRefs, 1);

        kqrefptr<IQVDevice> dev;
        {
            IQVDevice* raw = nullptr;
            kSIO.mDef.mpFactory(QVPropertySet(), &raw);
            dev = raw;
            raw->Release();
        }
        const auto cmds = manager.GetExtendedCommandsForDevice(dev.get(), -1);
        ASSERT_EQ(cmds.size(), 2u);
        EXPECT_EQ(cmds[0].get(), &onDevice);
        EXPECT_EQ(cmds[1].get(), &alsoOnDevice);
        EXPECT_EQ(manager.GetExtendedCommandsForDevice(dev.get(), 0).size(), 1u);
        EXPECT_TRUE(manager.GetExtendedCommandsForDevice(nullptr, -1).empty());
    }
    EXPECT_EQ(onDevice.mRefs + onBus.mRefs + alsoOnDevice.mRefs, 0);
}

// ---------------------------------------------------------------------------------------------
// Non-volatile store

TEST_F(DeviceManagerTest, NonVolatileStore) {
    IQVDeviceStorageManager& store = mManager;
    const uint8 data[4] = {1, 2, 3, 4};
    store.SaveNVRAM("Clock", data, sizeof data);

    uint8 big[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(store.LoadNVRAM("CLOCK", big, sizeof big));
    EXPECT_EQ(std::vector<uint8>(big, big + 6), (std::vector<uint8>{1, 2, 3, 4, 9, 9}));
    uint8 small[2] = {};
    ASSERT_TRUE(store.LoadNVRAM("clock", small, sizeof small));
    EXPECT_EQ(std::vector<uint8>(small, small + 2), (std::vector<uint8>{1, 2}));
    sint32 value = 5;
    EXPECT_FALSE(store.LoadNVRAMInt("clock", value));
    EXPECT_FALSE(store.LoadNVRAM("other", big, sizeof big));

    // An integer under the same name replaces the blob.
    store.SaveNVRAMInt("CLOCK", -7);
    EXPECT_FALSE(store.LoadNVRAM("Clock", big, sizeof big));
    ASSERT_TRUE(store.LoadNVRAMInt("clock", value));
    EXPECT_EQ(value, -7);

    // A shorter blob replaces the contents entirely.
    store.SaveNVRAM("clock", data, 1);
    uint8 again[4] = {};
    ASSERT_TRUE(store.LoadNVRAM("clock", again, sizeof again));
    EXPECT_EQ(std::vector<uint8>(again, again + 4), (std::vector<uint8>{1, 0, 0, 0}));
}

TEST_F(DeviceManagerTest, VirtualStorageThroughTheManagerService) {
    mManager.SaveNVRAMInt("dial", 12);

    // A device that initialises its storage in Init from the service it finds.
    struct StoringDevice final : QVDevice {
        void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kSIO.mDef; }
        void Init() override {
            auto* store = static_cast<IQVDeviceStorageManager*>(GetService(IQVDeviceStorageManager::kTypeID));
            mStorage.Init(*store, [this](IQVDeviceStorageManager& m) { m.LoadNVRAMInt("dial", mDial); },
                          [this](IQVDeviceStorageManager& m) { m.SaveNVRAMInt("dial", mDial); });
        }
        void Shutdown() override { mStorage.Shutdown(); }

        QVDeviceVirtualStorage mStorage;
        sint32 mDial = 0;
    };

    kqrefptr<StoringDevice> dev(new StoringDevice);
    mManager.AddDevice(dev.get(), false);
    EXPECT_EQ(dev->mDial, 12);

    dev->mDial = 13;
    IQVDeviceStorage& storage = dev->mStorage;
    storage.SaveStorage(mManager);
    sint32 value = 0;
    ASSERT_TRUE(mManager.LoadNVRAMInt("dial", value));
    EXPECT_EQ(value, 13);

    mManager.RemoveDevice(dev.get());
}

TEST_F(DeviceManagerTest, NonVolatileSettings) {
    KQRegistryProviderMemory registry;
    KQSetRegistryProvider(&registry);

    // Records the calls and keeps one integer in the store.
    struct Storage final : IQVDeviceStorage {
        Storage(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}
        void LoadStorage(IQVDeviceStorageManager& m) override {
            mLog.push_back(mName + " load");
            m.LoadNVRAMInt("dial", mDial);
        }
        void SaveStorage(IQVDeviceStorageManager& m) override {
            mLog.push_back(mName + " save");
            m.SaveNVRAMInt("dial", mDial + 1);
        }
        std::vector<std::string>& mLog;
        std::string mName;
        sint32 mDial = 0;
    };
    std::vector<std::string> log;
    Storage a(log, "a"), b(log, "b");

    {
        KQRegistryKey key("Nonvolatile RAM", false, true);
        const char blob[3] = {1, 2, 3};
        key.setBinary("Flash", blob, 3);
        key.setInt("Dial", 42);
        key.setBinary("Empty", blob, 0);
        key.setString("Text", "x");

        mManager.SaveNVRAMInt("stale", 1);
        mManager.RegisterDeviceStorage(a);
        mManager.RegisterDeviceStorage(b);
        mManager.LoadSettings(key);
        EXPECT_EQ(log, (std::vector<std::string>{"a load", "b load"}));
        EXPECT_EQ(b.mDial, 42);

        sint32 value = 0;
        uint8 data[4] = {};
        EXPECT_FALSE(mManager.LoadNVRAMInt("stale", value));
        ASSERT_TRUE(mManager.LoadNVRAM("flash", data, sizeof data));
        EXPECT_EQ(std::vector<uint8>(data, data + 4), (std::vector<uint8>{1, 2, 3, 0}));
        EXPECT_FALSE(mManager.LoadNVRAM("Empty", data, sizeof data));
        EXPECT_FALSE(mManager.LoadNVRAMInt("Empty", value));
        EXPECT_FALSE(mManager.LoadNVRAM("Text", data, sizeof data));

        // Storages save into the store first; a blob that became an integer is written as one;
        // values the store does not hold stay in the key.
        mManager.SaveNVRAMInt("FLASH", 7);
        mManager.SaveNVRAM("New", blob, 2);
        log.clear();
        mManager.SaveSettings(key);
        EXPECT_EQ(log, (std::vector<std::string>{"a save", "b save"}));
        EXPECT_EQ(key.getValueType("Flash"), 1);
        EXPECT_EQ(key.getInt("Flash", 0), 7);
        EXPECT_EQ(key.getInt("Dial", 0), 43);
        EXPECT_EQ(key.getBinaryLength("New"), 2);
        EXPECT_EQ(key.getValueType("Text"), 2);
    }

    mManager.UnregisterDeviceStorage(a);
    mManager.UnregisterDeviceStorage(b);
    KQSetRegistryProvider(nullptr);
}

}  // namespace devicemanager_test
