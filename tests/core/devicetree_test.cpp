// Device paths, the device-tree JSON, save-state nodes and the extended device commands, on
// a small set of fake device kinds: a box with two serial ports, modems that plug into them,
// drives with a saved state, a disk image device, an internal and a hidden kind.

#include <support/testpaths.h>
#include <core/deviceblock.h>
#include <core/devicemanager.h>
#include <core/devicesavestate.h>
#include <core/devicesnapshot.h>
#include <core/deviceuiservices.h>
#include <core/devicexcmd.h>
#include <core/devicexcmds.h>
#include <core/propertyset.h>
#include <core/savestatepackage.h>
#include <core/serializer.h>

#include <base/exception.h>
#include <base/json.h>
#include <base/stream.h>
#include <base/text.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace devicetree_test {

// Built from pointer and length, so the result keeps the full length of the UTF-8 text even if it
// holds a NUL.
std::string Narrow(const KQStringW& s) {
    const KQStringA u = KQTextWToU8(s);
    return std::string(u.c_str(), u.size());
}

// The inverse of Narrow: test literals are UTF-8, while the manager and the clipboard take wide
// text.
KQStringW Wide(const std::string& s) {
    return KQTextU8ToW(KQStringSpanA(s.c_str(), s.size()));
}

// ---------------------------------------------------------------------------------------------
// Fakes

class FakeState final : public QVSnapExchangeObject<FakeState, "DeviceTreeTestFakeState"> {
public:
    // One body serves both directions: the transfer object passed in decides whether the field is
    // written or read, so the key "value" cannot differ between saving and loading.
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("value", &value);
    }

    // Copied from and to FakeDevice::mState, which lets a test follow one number through a save
    // and a load.
    sint32 value = 0;
};

// One row of traits for a fake device. FakeDevice consults it at run time to decide which
// interfaces it admits to, so a new kind needs only a new constant and an entry in kKinds.
struct Kind {
    QVDeviceDefinition mDef;
    // At most 2: FakeDevice holds two bus objects, and kBusTags and kBusNames have two entries
    // each.
    uint32 mBuses;   // serial ports, each taking one serial device
    bool mbSerial;   // plugs into a serial port
    bool mbSnapshot;
    bool mbDisk;     // block device with direct access and rescanning
};

// Declared ahead of FakeDevice because the creation lambdas in the constants below call it, while
// its body needs the complete class.
bool MakeFake(const Kind& kind, const QVPropertySet& settings, IQVDevice** device);

// The lambda names the very constant it initialises. That works without a capture because the
// constant has static storage, and without a capture the lambda converts to a plain function
// pointer. L"Display " joined to a narrow literal gives a wide one, so tag "disk" gets the display
// name "Display disk".
#define FAKE_KIND(name, tag, flags, buses, serial, snapshot, disk)                                                   \
    const Kind name{                                                                                                 \
        {tag, tag, L"Display " tag, [](const QVPropertySet& s, IQVDevice** d) { return MakeFake(name, s, d); }, flags}, \
        buses, serial, snapshot, disk}

// Has ports but no snapshot interface, so it earns a save-state node only through its children.
FAKE_KIND(kSerBox, "serbox", 0, 2, false, false, false);
FAKE_KIND(kModem, "modem", 0, 0, true, true, false);
FAKE_KIND(kDrive, "drive", 0, 0, false, true, false);
// Like serbox but with a state of its own, for cases where parent and child are both asked.
FAKE_KIND(kSnapBox, "snapbox", 0, 2, false, true, false);
// Both a serial device and a disk, so it can sit on a port while the disk commands act on it.
FAKE_KIND(kDisk, "disk", 0, 0, true, false, true);
// A disk that has ports itself, needed to see what re-creating a disk does to the devices below
// it.
FAKE_KIND(kDiskBox, "diskbox", 0, 2, false, false, true);
// The dash in the tag checks that the path parser accepts more than letters and digits in a name.
FAKE_KIND(kDash, "my-dash", 0, 0, false, false, false);
// Internal kinds are written with a leading underscore, as "_internal", and reading updates the
// existing device instead of creating one.
FAKE_KIND(kInternal, "internal", QVDeviceDefinition::kFlag_Internal, 0, false, true, false);
FAKE_KIND(kHidden, "hidden", QVDeviceDefinition::kFlag_Hidden, 0, false, false, false);

// SetUp registers the address of each mDef, so the kinds must outlive every manager; as
// namespace-scope constants they do.
const Kind* const kKinds[] = {&kSerBox, &kModem, &kDrive, &kSnapBox, &kDisk, &kDiskBox, &kDash, &kInternal, &kHidden};

// Indexed by bus id, so the number in a tag is one higher than the id: id 0 is "serport1" and id 1
// is "serport2".
const char* const kBusTags[] = {"serport1", "serport2"};
const wchar_t* const kBusNames[] = {L"Serial port 1", L"Serial port 2"};

// A global because devices are created through a plain function pointer that carries no link to
// the fixture. It points at the fixture's mLog while a test runs and is null otherwise, so each
// use checks it first.
std::vector<std::string>* gLog = nullptr;

// Derives from every interface any kind needs, but holding a base is not the same as offering it:
// AsInterface hides those the kind does not claim. Code that asks through AsInterface therefore
// sees a modem as having no buses and a drive as no block device.
class FakeDevice final : public QVDevice,
                         public IQVDeviceParent,
                         public IQVDeviceSnapshot,
                         public IQVBlockDevice,
                         public IQVBlockDeviceDirectAccess,
                         public IQVBlockDeviceDynamic {
public:
    // The kind is kept by reference and the settings by value, so later changes to the caller's
    // property set do not reach the device.
    FakeDevice(const Kind& kind, const QVPropertySet& settings) : mKind(kind), mSettings(settings) {
        // Only the buses the kind has are initialised; the lookups below never hand out the
        // others. The loop index serves as the bus id.
        for (uint32 i = 0; i < kind.mBuses; ++i)
            mBuses[i].Init(this, i, kQVDeviceIID_Serial, "serial", kBusNames[i], kBusTags[i]);
    }

    const Kind& GetKind() const { return mKind; }
    sint32 mState = 0;

    // The settings as text, for comparing devices.
    std::string Settings() const { return Narrow(mSettings.ToCommandLineString()); }

    // Each case casts to the exact interface before the pointer turns into void*. With several
    // bases these addresses differ, and a caller casting the void* back would otherwise end up in
    // the wrong base.
    void* AsInterface(uint32 id) override {
        switch (id) {
            case IQVDevice::kTypeID:
                return static_cast<IQVDevice*>(this);
            case IQVDeviceParent::kTypeID:
                // A kind without ports is no parent at all, which is why "/modem/serport1" does
                // not parse.
                return mKind.mBuses ? static_cast<IQVDeviceParent*>(this) : nullptr;
            case kQVDeviceIID_Serial:
                // The serial interface is represented by the IQVDevice pointer. Null here is what
                // keeps a drive off a serial port.
                return mKind.mbSerial ? static_cast<IQVDevice*>(this) : nullptr;
            case IQVDeviceSnapshot::kTypeID:
                return mKind.mbSnapshot ? static_cast<IQVDeviceSnapshot*>(this) : nullptr;
            case IQVBlockDevice::kTypeID:
                return mKind.mbDisk ? static_cast<IQVBlockDevice*>(this) : nullptr;
            case IQVBlockDeviceDirectAccess::kTypeID:
                return mKind.mbDisk ? static_cast<IQVBlockDeviceDirectAccess*>(this) : nullptr;
            case IQVBlockDeviceDynamic::kTypeID:
                return mKind.mbDisk ? static_cast<IQVBlockDeviceDynamic*>(this) : nullptr;
            default:
                return nullptr;
        }
    }
    // This override and Release below serve every base that declares them and forward to QVDevice,
    // so references taken through different interfaces share one count.
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }

    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &mKind.mDef; }
    void GetSettings(QVPropertySet& settings) override { settings = mSettings; }
    // Replaces the whole set and does not merge. A test that wants to add one value must read the
    // settings, change them and set them again.
    bool SetSettings(const QVPropertySet& settings) override {
        mSettings = settings;
        return true;
    }
    // Runs over both bus objects, whatever number of buses the kind has.
    void Shutdown() override {
        for (auto& bus : mBuses)
            bus.Shutdown();
    }

    IQVDeviceBus* GetDeviceBusById(sint32 id) override {
        // The sign is tested before the cast, as -1 would otherwise become a huge unsigned number.
        // For a serbox, ids 0 and 1 give a bus, while -1 and 2 give null.
        return id >= 0 && (uint32)id < mKind.mBuses ? &mBuses[id] : nullptr;
    }
    // Ids equal indexes here; -1 tells the caller that the index is past the last bus.
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index < mKind.mBuses ? (sint32)index : -1; }

    void GetSnapshotStatus(QVSnapshotStatus& status) const override {
        // Only ever sets the flag and never clears it, because one status object is passed along
        // several devices and a later idle one must not undo what a busy one reported.
        if (mSettings.GetBool("busy", false))
            status.mbInProgress = true;
    }
    void LoadState(const IQVObjectState* state, QVSnapshotContext&) override {
        const FakeState* s = QVCastObjectState<FakeState>(state);
        // -1 stands for "reset": it is what a device gets when there is no state for it. Tests
        // save only values of 0 and above, so the two cannot be confused in the log.
        mState = s ? s->value : -1;
        if (gLog)
            gLog->push_back(std::string("load ") + mKind.mDef.mpTag + " " + std::to_string(mState));
    }
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext&) const override {
        kqrefptr<FakeState> s(new FakeState);
        // The state is a snapshot by value; changing mState afterwards does not alter a saved
        // tree.
        s->value = mState;
        return kqrefptr<IQVObjectState>(s.get());
    }

    // Missing means writable; the mount command passes this on, and the fake host logs it as " ro"
    // or " rw".
    bool IsReadOnly() const override { return mSettings.GetBool("readonly", false); }
    // The disk has no sectors and the transfers below do nothing: the commands under test need the
    // interfaces and the path, not the contents.
    uint32 GetSectorCount() const override { return 0; }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 0; }
    void Flush() override {}
    void ReadSectors(void*, uint32, uint32) override {}
    void WriteSectors(const void*, uint32, uint32) override {}
    KQStringW GetVHDDirectAccessPath() const override { return KQStringW(mSettings.GetString("path", L"")); }
    void RescanDynamicDisk() override {
        // Logged before the possible throw, so the entry exists for a failing rescan too.
        // GetParent tells whether the command had taken the disk off its bus at that moment.
        if (gLog)
            gLog->push_back(GetParent() ? "rescan attached" : "rescan detached");
        if (mSettings.GetBool("failrescan", false))
            throw KQException("rescan failed");
    }

private:
    // Refers to one of the namespace-scope constants, which outlive the devices.
    const Kind& mKind;
    QVPropertySet mSettings;
    // Sized for the largest kind; each bus holds a single child, so a second device offered to the
    // same port is left without a parent.
    QVDeviceBusSingleChild mBuses[2];
};

// The new device is handed over through the out parameter with one reference already taken, which
// the caller owns.
bool MakeFake(const Kind& kind, const QVPropertySet& settings, IQVDevice** device) {
    *device = new FakeDevice(kind, settings);
    (*device)->AddRef();
    return true;
}

// The unchecked downcast holds because every kind registered in SetUp creates its devices through
// MakeFake. Null stays null.
FakeDevice* Fake(IQVDevice* device) {
    return static_cast<FakeDevice*>(device);
}

// A clipboard and a host that record what the commands ask of them.
class FakeUIServices final : public IQVDeviceUIServices {
public:
    void CopyTextToClipboard(const wchar_t* text) override {
        // Null or empty text leaves the previous contents in place, so a test can tell that a
        // command wrote nothing.
        if (text && *text)
            mClipboard = text;
    }
    bool GetClipboardText(KQStringW& text) override {
        text = mClipboard;
        // An empty clipboard reports failure, which paste turns into its "Unable to paste" error.
        return !mClipboard.empty();
    }
    void ShowDiskExplorer(IQVBlockDevice&, const wchar_t* title) override { mExplorerTitle = Narrow(title); }
    bool CanMountVHDImage() override { return mbCanMount; }
    bool IsElevationRequiredForMountVHDImage() override { return false; }
    void TemporarilyMountVHDImage(const wchar_t* path, bool readOnly) override {
        // Recorded before the failure is raised, so a mount that throws still counts as attempted.
        mMounts.push_back(Narrow(path) + (readOnly ? " ro" : " rw"));
        if (mbFailMount)
            throw KQException("mount failed");
    }
    void RegisterDeviceConfigurers(QVDeviceManager&) override {}
    int ShowDialog(const QVDeviceUIDialog&) override { return 0; }
    void LaunchURL(const wchar_t*) override {}

    KQStringW mClipboard;
    std::string mExplorerTitle;
    std::vector<std::string> mMounts;
    // Checked by the mount command both when it is offered and when it is invoked; tests switch it
    // off in between.
    bool mbCanMount = true;
    bool mbFailMount = false;
};

class DeviceTreeTest : public testing::Test {
protected:
    // The log and the UI services are reached through globals, so they are pointed at this
    // fixture's members before a test creates its first device.
    void SetUp() override {
        for (const Kind* kind : kKinds)
            mManager.AddDeviceDefinition(&kind->mDef);
        gLog = &mLog;
        QVSetDeviceUIServices(&mUI);
    }

    // Devices go first, while the log and the UI object they may use are still reachable. Then
    // both globals are reset, since the members they point at die with the fixture. Passing true
    // also removes internal devices; with false they stay, as TreeSurvivesWriteAndRead relies on.
    void TearDown() override {
        mManager.RemoveAllDevices(true);
        gLog = nullptr;
        QVSetDeviceUIServices(nullptr);
    }

    // Parameters use the command-line form, such as "baud=300,name=x". Values parsed this way are
    // strings, which is why "rate=7" shows up in JSON as "7" in quotes.
    FakeDevice* Add(const char* tag, const std::string& params = "") {
        QVPropertySet settings;
        if (!params.empty())
            settings.ParseFromCommandLineString(Wide(params).c_str());
        return Fake(mManager.AddDevice(tag, settings, false));
    }

    // Registers the device with the manager as a child first and attaches it second. If the bus
    // does not accept it, it stays in the manager's list with no parent.
    FakeDevice* AddChild(FakeDevice* parent, uint32 bus, const char* tag, const std::string& params = "") {
        QVPropertySet settings;
        if (!params.empty())
            settings.ParseFromCommandLineString(Wide(params).c_str());
        IQVDevice* child = mManager.AddDevice(tag, settings, true);
        parent->GetDeviceBusById((sint32)bus)->AddChildDevice(child);
        return Fake(child);
    }

    // A null device asks for the top-level list, which comes out as an array; a single device
    // comes out as an object.
    std::string Json(IQVDevice* device, bool withChildren = true) {
        KQStringW text;
        mManager.SerializeDevice(device, text, true, withChildren);
        return Narrow(text);
    }

    // With neither parent nor bus the devices go to the top level. A parent alone lets the reader
    // pick the buses, and a bus picks that one.
    void Read(const std::string& json, IQVDeviceParent* parent = nullptr, IQVDeviceBus* bus = nullptr) {
        mManager.DeserializeDevices(parent, bus, Wide(json).c_str());
    }

    // Every device in list order as tag, settings and place ("-" for the top level).
    std::vector<std::string> Listing() {
        std::vector<std::string> out;
        for (uint32 i = 0; i < mManager.GetDeviceCount(); ++i) {
            IQVDevice* d = mManager.GetDeviceByIndex(i);
            // Unattached children also have no parent and show up as "-", just like top-level
            // devices. Numbering is visible only in the paths of attached ones, such as
            // "/serbox.1/serport1/modem".
            const std::string place = d->GetParent() ? std::string(mManager.GetPathForDevice(d).c_str()) : "-";
            out.push_back(std::string(Fake(d)->GetKind().mDef.mpTag) + "[" + Fake(d)->Settings() + "] " + place);
        }
        return out;
    }

    QVDeviceManager mManager;
    FakeUIServices mUI;
    std::vector<std::string> mLog;
};

// ---------------------------------------------------------------------------------------------
// Paths

TEST_F(DeviceTreeTest, PathsNameDevicesAndBusesAndReadBack) {
    // The order of creation gives the numbers: modem0 is "/modem" and modem1 is "/modem.1". The
    // modem on the serial port is not counted among the top-level ones, so "/modem.2" is invalid
    // further down although three modems exist.
    FakeDevice* modem0 = Add("modem");
    FakeDevice* box = Add("serbox");
    FakeDevice* modem1 = Add("modem");
    FakeDevice* onPort2 = AddChild(box, 1, "modem");
    FakeDevice* dash = Add("my-dash");
    FakeDevice* internal = Add("internal");

    // Each pair is checked both ways: the device must produce the path, and the path must lead
    // back to the same device with no bus set.
    const std::pair<IQVDevice*, const char*> cases[] = {
        {modem0, "/modem"},     {modem1, "/modem.1"},  {onPort2, "/serbox/serport2/modem"},
        {box, "/serbox"},       {dash, "/my-dash"},    {internal, "/internal"},
    };
    for (const auto& [device, path] : cases) {
        EXPECT_STREQ(mManager.GetPathForDevice(device).c_str(), path);
        const QVDeviceManager::PathLookupResult r = mManager.ParsePath(path);
        EXPECT_TRUE(r.mbValid) << path;
        EXPECT_EQ(r.mpDevice, device) << path;
        EXPECT_EQ(r.mpBus, nullptr) << path;
    }

    KQStringA shortPath;
    // With false the parent's own part is left off and the path begins at the bus.
    mManager.AppendPathForDevice(shortPath, onPort2, false);
    EXPECT_STREQ(shortPath.c_str(), "/serport2/modem");

    // A path may end at a bus. It is then valid with a null device, and parent, bus and index say
    // where it points; "serport2" has index 1.
    const QVDeviceManager::PathLookupResult bus = mManager.ParsePath("/serbox/serport2");
    EXPECT_TRUE(bus.mbValid);
    EXPECT_EQ(bus.mpDevice, nullptr);
    EXPECT_EQ(bus.mpParent, static_cast<IQVDeviceParent*>(box));
    EXPECT_EQ(bus.mpBus, box->GetDeviceBusById(1));
    EXPECT_EQ(bus.mBusIndex, 1u);

    // A number after a bus tag is accepted and ignored.
    EXPECT_EQ(mManager.ParsePath("/serbox/serport2.7/modem").mpDevice, onPort2);

    // Covers a missing leading slash, empty parts, a number past the last device, a number that is
    // missing, not numeric or beyond 32 bits, a bus on a device without buses, an unknown bus, a
    // device on an empty port and trailing characters. Besides being invalid, each must leave
    // device and bus null.
    for (const char* bad : {"modem", "", "/", "/modem.2", "/modem.", "/modem.x", "/modem/", "/modem/serport1",
                            "/serbox/", "/serbox/nobus", "/serbox/serport1/modem", "/serbox/serport2/", "/serbox//",
                            "/serbox/serport2/modem.1", "/serbox/serport2x!", "/modem.99999999999", "/hidden x"}) {
        const QVDeviceManager::PathLookupResult r = mManager.ParsePath(bad);
        EXPECT_FALSE(r.mbValid) << bad;
        EXPECT_EQ(r.mpDevice, nullptr) << bad;
        EXPECT_EQ(r.mpBus, nullptr) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing and reading JSON

TEST_F(DeviceTreeTest, WritesTheMemberTable) {
    FakeDevice* box = Add("serbox", "rate=7");
    QVPropertySet boxSettings;
    box->GetSettings(boxSettings);
    // Set as a property and not through Add, so that the quotes reach the JSON writer without
    // passing the command-line parser.
    boxSettings.SetString("name", L"a \"b\"");
    box->SetSettings(boxSettings);
    // One value of each property type. The unsigned one lies above the signed 32-bit maximum of
    // 2147483647, so writing it as signed would show. NaN has no JSON number and must come out as
    // null.
    QVPropertySet typed;
    typed.SetBool("flag", true);
    typed.SetInt32("int", -3);
    typed.SetUint32("uint", 4000000000u);
    typed.SetFloat("float", 0.5f);
    typed.SetDouble("nan", std::numeric_limits<double>::quiet_NaN());
    typed.SetString("text", L"\u00e9\"");
    FakeDevice* modem = AddChild(box, 1, "modem");
    modem->SetSettings(typed);
    Add("internal", "level=2");
    Add("hidden");
    Add("drive");

    // Members are written in name order, not in the order they were set: "name" precedes "rate",
    // although "rate" came first. Under "buses" the key is the bus index, and bus 0 is absent
    // because it is empty.
    EXPECT_EQ(Json(box),
              "{\"tag\":\"serbox\",\"params\":{\"name\":\"a \\\"b\\\"\",\"rate\":\"7\"},\"buses\":{\"1\":{\"children\":[{"
              "\"tag\":\"modem\",\"params\":{\"flag\":true,\"float\":0.5,\"int\":-3,\"nan\":null,\"text\":\"\u00e9\\\"\","
              "\"uint\":4000000000}}]}}}");
    EXPECT_EQ(Json(box, false), "{\"tag\":\"serbox\",\"params\":{\"name\":\"a \\\"b\\\"\",\"rate\":\"7\"}}");

    // The top-level list: hidden devices and children left out, internal ones marked.
    EXPECT_EQ(Json(nullptr, false),
              "[{\"tag\":\"serbox\",\"params\":{\"name\":\"a \\\"b\\\"\",\"rate\":\"7\"}},{\"tag\":\"_internal\","
              "\"params\":{\"level\":\"2\"}},{\"tag\":\"drive\"}]");

    // No "buses" once every bus is empty.
    box->GetDeviceBusById(1)->RemoveChildDevice(modem);
    EXPECT_EQ(Json(box), "{\"tag\":\"serbox\",\"params\":{\"name\":\"a \\\"b\\\"\",\"rate\":\"7\"}}");

    KQStringW props;
    QVDeviceManager::SerializeProps(typed, props);
    QVPropertySet back;
    QVDeviceManager::DeserializeProps(back, props.c_str());
    // JSON has one number type, so integers return as doubles; the typed getters convert them
    // back, and -3 and 4000000000 survive because a double holds both exactly.
    EXPECT_EQ(back.GetProperty("int")->mType, kQVPropertyType_Double);
    EXPECT_EQ(back.GetInt32("int", 0), -3);
    EXPECT_EQ(back.GetUint32("uint", 0), 4000000000u);
    EXPECT_TRUE(back.GetBool("flag", false));
    EXPECT_STREQ(back.GetString("text", L""), L"\u00e9\"");
    // The null written for NaN creates no property when read, so the entry is missing and not
    // zero.
    EXPECT_EQ(back.GetProperty("nan"), nullptr);
}

TEST_F(DeviceTreeTest, TreeSurvivesWriteAndRead) {
    FakeDevice* internal = Add("internal", "level=2");
    FakeDevice* box = Add("serbox", "name=one");
    AddChild(box, 0, "modem", "baud=300");
    FakeDevice* inner = AddChild(box, 1, "disk", "path=/tmp/a.vhd");
    (void)inner;
    Add("modem", "baud=1200");
    Add("hidden");

    const std::string saved = Json(nullptr);
    const std::vector<std::string> before = Listing();

    // Cleared on purpose: "level=2" can afterwards only have come from the saved text.
    internal->SetSettings(QVPropertySet());
    // Passing false spares internal devices, so exactly the one is left and must be matched by the
    // read instead of duplicated.
    mManager.RemoveAllDevices(false);
    ASSERT_EQ(mManager.GetDeviceCount(), 1u);
    Read(saved);

    // The internal device is not recreated but gets its settings back; the hidden one is gone.
    EXPECT_EQ(Json(nullptr), saved);
    EXPECT_EQ(mManager.GetDeviceByIndex(0), internal);
    EXPECT_EQ(internal->Settings(), "level=2");
    // The hidden device was added last and is therefore the last entry; the rest must return in
    // the same order and places.
    std::vector<std::string> expected = before;
    expected.pop_back();  // hidden
    EXPECT_EQ(Listing(), expected);
}

TEST_F(DeviceTreeTest, ReadsJsonWrittenByPython) {
    FakeDevice* internal = Add("internal");
    // Made by data/devicetree/make_fixture.py.
    std::ifstream in(std::filesystem::path(QVTestSourceDir(__FILE__)) / "data" / "devicetree" / "python_tree.json",
                     std::ios::binary);
    // An assert, since without the fixture every later comparison would fail for an unrelated
    // reason.
    ASSERT_TRUE(in) << "missing fixture";
    std::stringstream text;
    text << in.rdbuf();
    Read(text.str());

    // The internal device leads the list because it existed before the read. Whole numbers print
    // without a fraction, as in "rate=9600", even though they are read as doubles.
    EXPECT_EQ(Listing(), (std::vector<std::string>{
                             "internal[level=3] -",
                             "serbox[name=Z\u00fcrich \u2713,on=1,rate=9600,ratio=0.5] -",
                             "modem[baud=300] /serbox/serport2/modem",
                             "serbox[] -",
                             "modem[] /serbox.1/serport1/modem",
                             "modem[baud=1200] /serbox.1/serport2/modem",
                             "modem[baud=-2500] -",
                         }));
    EXPECT_EQ(internal->Settings(), "level=3");
}

TEST_F(DeviceTreeTest, ReadingSkipsWhatItCannotUse) {
    FakeDevice* internal = Add("internal", "level=1");
    FakeDevice* box = Add("serbox");
    IQVDeviceBus* port1 = box->GetDeviceBusById(0);

    // Each text must leave the list as it was: text that does not parse, a bare string, an array
    // whose entries lack a usable tag, and tags whose underscore does not match the kind.
    const char* const ignored[] = {
        "not json",
        "\"modem\"",
        "[1, \"x\", {\"tag\": 5}, {\"tag\": \"\"}, {\"params\": {}}, {\"tag\": \"nosuch\"}]",
        "{\"tag\": \"_modem\"}",     // only internal kinds carry the mark
        "{\"tag\": \"internal\"}",   // an internal kind without the mark
    };
    for (const char* json : ignored)
        Read(json);
    Read("{\"tag\": \"_internal\", \"params\": {\"level\": 9}}", nullptr, port1);  // not on a bus
    // Still the internal device and the box. The level of 9 must not have been applied either, so
    // the bus case is refused before any settings are set.
    EXPECT_EQ(mManager.GetDeviceCount(), 2u);
    EXPECT_EQ(internal->Settings(), "level=1");

    // Numbers come back as doubles that read as integers.
    Read("{\"tag\": \"modem\", \"params\": {\"baud\": 7, \"x\": [1], \"y\": {}, \"z\": null}}");
    QVPropertySet settings;
    mManager.GetDeviceByIndex(2)->GetSettings(settings);
    EXPECT_EQ(settings.GetProperty("baud")->mType, kQVPropertyType_Double);
    EXPECT_EQ(settings.GetInt32("baud", 0), 7);
    // The array, the object and the null among the parameters leave no entries; only the number is
    // kept.
    EXPECT_EQ(Fake(mManager.GetDeviceByIndex(2))->Settings(), "baud=7");

    // Bus members that are not plain numbers, or name no bus, are skipped.
    Read("{\"tag\": \"serbox\", \"buses\": {\"1x\": {\"children\": [{\"tag\": \"modem\"}]}, \"-1\": {\"children\": "
         "[{\"tag\": \"modem\"}]}, \"7\": {\"children\": [{\"tag\": \"modem\"}]}, \"1\": {\"children\": {}}, "
         "\"0\": {\"children\": [{\"tag\": \"modem\", \"params\": {\"n\": 1}}]}}}");
    // Three devices before, plus the new box and a single modem: of the five bus members only "0"
    // both names a bus and holds an array. The box is the second serbox, hence "/serbox.1" in the
    // path below.
    EXPECT_EQ(mManager.GetDeviceCount(), 5u);
    EXPECT_EQ(Fake(mManager.GetDeviceByIndex(4))->Settings(), "n=1");
    EXPECT_STREQ(mManager.GetPathForDevice(mManager.GetDeviceByIndex(4)).c_str(), "/serbox.1/serport1/modem");

    // A drive does not fit a serial port: it stays in the list without a parent, and the
    // children it lists are not created.
    Read("{\"tag\": \"drive\", \"children\": [{\"tag\": \"modem\"}]}", box, port1);
    EXPECT_EQ(mManager.GetDeviceCount(), 6u);
    EXPECT_EQ(mManager.GetDeviceByIndex(5)->GetParent(), nullptr);
    kqfastvector<IQVDevice*> orphans;
    // Only the drive is reported. The top-level devices have no parent either but do not count as
    // orphans, because they were never added as children.
    mManager.MarkAndSweep(nullptr, 0, orphans);
    EXPECT_EQ(orphans.size(), 1u);
}

TEST_F(DeviceTreeTest, ListOnParentFillsBusesInTurn) {
    FakeDevice* box = Add("serbox");
    // Given a parent but no bus, each device takes the next free port. Two ports serve three
    // modems, so the third is created but stays unattached.
    Read("[{\"tag\": \"modem\", \"params\": {\"n\": 1}}, {\"tag\": \"modem\", \"params\": {\"n\": 2}}, "
         "{\"tag\": \"modem\", \"params\": {\"n\": 3}}]",
         box);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"serbox[] -", "modem[n=1] /serbox/serport1/modem",
                                                   "modem[n=2] /serbox/serport2/modem", "modem[n=3] -"}));
}

// ---------------------------------------------------------------------------------------------
// Save-state nodes

// Writes records as plain values and reads them back, the way a save-state package would,
// so that both directions of every Exchange run.
struct GraphValue {
    // Selects which field below is meaningful; the others keep their defaults, so that the
    // member-wise comparison stays exact.
    enum Kind { kString, kInt, kRef, kArray } mKind;
    std::wstring mString;
    // Holds the number for kInt, and for kRef the record it refers to, counted from 1; 0 is a null
    // reference.
    sint64 mInt = 0;
    std::vector<GraphValue> mArray;
    // Compares nested arrays too, so comparing two graphs compares everything that was written.
    bool operator==(const GraphValue&) const = default;
};

struct GraphRecord {
    std::string mType;
    // A vector of pairs and not a map: the order of writing is kept and is part of the comparison.
    std::vector<std::pair<std::string, GraphValue>> mMembers;
    bool operator==(const GraphRecord&) const = default;
};

using Graph = std::deque<GraphRecord>;

// Turns an object tree into a flat list of records. Each object gets one number on first sight,
// and references store that number, so a shared object is written once.
class GraphOutput final : public IQVSerializationOutput {
public:
    Graph Write(IQVSerializable& root) {
        Number(&root);
        // The list grows while the loop runs, since serialising one object numbers those it refers
        // to. Hence the index and the repeated size check; an iterator would not survive the
        // growth. The result is breadth first: the manager is record 0, the root node record 1,
        // then the root's children.
        for (size_t i = 0; i < mObjects.size(); ++i) {
            mGraph.push_back({mObjects[i]->GetSerializationType().mpName, {}});
            mpRecord = &mGraph.back();
            QVSerializer s(*this);
            mObjects[i]->Serialize(s);
        }
        return mGraph;
    }

    // Nothing is stored yet; the name is held until the value arrives and Put combines the two.
    void CreateMember(const char* name) override { mName = name; }
    void OpenArray(bool) override {
        // Put runs while mpArray is still null, so the array itself becomes a member of the
        // record. Only then do later values get redirected into it, until CloseArray. No member is
        // added to the record meanwhile, so the pointer stays valid.
        Put({GraphValue::kArray, {}, 0, {}});
        mpArray = &mpRecord->mMembers.back().second.mArray;
    }
    void CloseArray() override { mpArray = nullptr; }
    void WriteStringW(KQStringSpanW s) override { Put({GraphValue::kString, std::wstring(s.data(), s.size()), 0, {}}); }
    void WriteInt64(sint64 v) override { Put({GraphValue::kInt, {}, v, {}}); }
    // Only the number goes into the record; the object's own contents follow when the loop in
    // Write reaches it.
    void WriteObject(IQVSerializable* obj) override { Put({GraphValue::kRef, {}, Number(obj), {}}); }
    // The classes under test use none of the calls that follow. A failure shows a new kind of
    // value at once, where silently dropping it would make the comparison meaningless.
    void OpenObject(const char*) override { ADD_FAILURE(); }
    void CloseObject() override { ADD_FAILURE(); }
    void WriteStringA(KQStringSpanA) override { ADD_FAILURE(); }
    void WriteBool(bool) override { ADD_FAILURE(); }
    void WriteUint64(uint64) override { ADD_FAILURE(); }
    void WriteDouble(double) override { ADD_FAILURE(); }
    void WriteNullInlineObject() override { ADD_FAILURE(); }
    void WriteBulkData(const void*, uint32) override { ADD_FAILURE(); }

private:
    void Put(GraphValue v) {
        if (mpArray)
            mpArray->push_back(std::move(v));
        else
            mpRecord->mMembers.emplace_back(mName, std::move(v));
    }

    // Gives an object its number by address, adding it if it is new. The first object gets 1,
    // leaving 0 for null.
    sint64 Number(IQVSerializable* obj) {
        if (!obj)
            return 0;
        for (size_t i = 0; i < mObjects.size(); ++i) {
            if (mObjects[i].get() == obj)
                return (sint64)i + 1;
        }
        mObjects.emplace_back(obj);
        return (sint64)mObjects.size();
    }

    Graph mGraph;
    GraphRecord* mpRecord = nullptr;
    std::vector<GraphValue>* mpArray = nullptr;
    std::string mName;
    // Holds references, so no object can be freed and its address reused for another while numbers
    // are being given out.
    std::vector<kqrefptr<IQVSerializable>> mObjects;
};

class GraphInput final : public IQVSerializationInput {
public:
    // The root record; the input keeps every record alive.
    IQVSerializable* Read(const Graph& graph) {
        // All objects are created before any is filled. References may point forward, as from the
        // root node at record 1 to a child at record 2, and must find an object there.
        for (const GraphRecord& r : graph)
            mObjects.push_back(QVSerializationCreateObject(*QVSerializationFindType(r.mType.c_str())));
        for (size_t i = 0; i < graph.size(); ++i) {
            mpRecord = &graph[i];
            QVDeserializer d(*this, 0);
            mObjects[i]->Deserialize(d);
        }
        // A borrowed pointer: it stays usable only as long as this input exists or the caller
        // takes a reference.
        return mObjects[0].get();
    }

    uint32 OpenArray(const char* name) override {
        const GraphValue* v = Find(name);
        // A member that is missing or no array reads as an array of zero elements.
        mpArray = v && v->mKind == GraphValue::kArray ? &v->mArray : nullptr;
        mIndex = 0;
        return mpArray ? (uint32)mpArray->size() : 0;
    }
    void Close() override { mpArray = nullptr; }
    bool ReadStringW(const char* name, KQStringW& s) override {
        const GraphValue* v = Find(name);
        if (!v || v->mKind != GraphValue::kString)
            return false;
        s = KQStringW(v->mString.c_str(), v->mString.size());
        return true;
    }
    bool ReadInt64(const char* name, sint64& n) override {
        const GraphValue* v = Find(name);
        // The output is set even on failure, so a missing number reads as 0 with a false result.
        n = v && v->mKind == GraphValue::kInt ? v->mInt : 0;
        return v && v->mKind == GraphValue::kInt;
    }
    bool ReadObject(const char* name, const QVSerializationTypeDef*, IQVSerializable*& out) override {
        const GraphValue* v = Find(name);
        if (!v || v->mKind != GraphValue::kRef)
            return false;
        // References count from 1, so 3 leads to mObjects[2]. A stored null succeeds with a null
        // pointer, unlike a missing member, which returns false and leaves the output untouched.
        out = v->mInt ? mObjects[(size_t)v->mInt - 1].get() : nullptr;
        return true;
    }
    // GraphOutput never stores values of these kinds, so there is nothing for them to find.
    bool OpenObject(const char*) override { return false; }
    bool ReadStringA(const char*, KQStringA&) override { return false; }
    bool ReadBool(const char*, bool&) override { return false; }
    bool ReadUint64(const char*, uint64&) override { return false; }
    bool ReadDouble(const char*, double&) override { return false; }
    bool ReadInlineObject(const char*, const QVSerializationTypeDef*, int, IQVSerializable*&) override { return false; }
    bool ReadFixedBulkData(void*, uint32) override { return false; }
    bool ReadVariableBulkData(kqfastvector<uint8>&) override { return false; }

private:
    const GraphValue* Find(const char* name) {
        // A null name asks for the next element of the open array and moves on by one; past the
        // end, or with no array open, the answer is null. A real name is looked up in the current
        // record and does not move the position.
        if (!name)
            return mpArray && mIndex < mpArray->size() ? &(*mpArray)[mIndex++] : nullptr;
        for (const auto& [n, v] : mpRecord->mMembers) {
            if (n == name)
                return &v;
        }
        return nullptr;
    }

    const GraphRecord* mpRecord = nullptr;
    const std::vector<GraphValue>* mpArray = nullptr;
    size_t mIndex = 0;
    std::vector<kqrefptr<IQVSerializable>> mObjects;
};

std::vector<std::string> MemberNames(const GraphRecord& r) {
    std::vector<std::string> names;
    for (const auto& m : r.mMembers)
        names.push_back(m.first);
    return names;
}

TEST_F(DeviceTreeTest, SaveStateNodesFollowTheTree) {
    FakeDevice* box = Add("serbox");             // no state of its own
    FakeDevice* modem = AddChild(box, 1, "modem");
    FakeDevice* drive0 = Add("drive");
    FakeDevice* drive1 = Add("drive");
    Add("my-dash");                              // neither state nor children: no node
    modem->mState = 10;
    drive0->mState = 20;
    drive1->mState = 21;

    const kqrefptr<QVSaveStateDeviceManager> state = mManager.SaveState();
    const QVSaveStateDeviceNode& root = *state->mpRootNode;
    EXPECT_TRUE(root.mTag.empty());
    EXPECT_FALSE(root.mpState);
    // The box counts because of its modem and the two drives because of their states; the dash
    // device gets no node.
    ASSERT_EQ(root.mChildDevices.size(), 3u);
    const QVSaveStateDeviceNode& boxNode = *root.mChildDevices[0];
    EXPECT_EQ(Narrow(boxNode.mTag), "serbox");
    EXPECT_FALSE(boxNode.mpState);
    ASSERT_EQ(boxNode.mChildDevices.size(), 1u);
    EXPECT_EQ(Narrow(boxNode.mChildDevices[0]->mBusTag), "serport2");
    EXPECT_TRUE(boxNode.mChildDevices[0]->mpState);

    // Written, read back and written again, the records are the same; a node without state
    // has no "state" member.
    const Graph written = GraphOutput().Write(*state);
    ASSERT_EQ(written[0].mType, "QVSaveStateDeviceManager");
    EXPECT_EQ(MemberNames(written[0]), (std::vector<std::string>{"root_node"}));
    EXPECT_EQ(MemberNames(written[1]), (std::vector<std::string>{"tag", "bus_tag", "child_devices"}));
    EXPECT_EQ(MemberNames(written[3]), (std::vector<std::string>{"tag", "state", "bus_tag", "child_devices"}));
    GraphInput input;
    IQVSerializable* read = input.Read(written);
    EXPECT_EQ(GraphOutput().Write(*read), written);

    // Loading hands each device its own state, children before their parents.
    modem->mState = drive0->mState = drive1->mState = 0;
    mLog.clear();
    mManager.LoadState(static_cast<IQVObjectState*>(read->AsInterface(IQVObjectState::kTypeID)));
    EXPECT_EQ(mLog, (std::vector<std::string>{"load modem 10", "load drive 20", "load drive 21"}));

    // Positions count: with the first drive gone the second takes the first node; a device
    // added since, or moved to another bus, matches nothing and is reset.
    mManager.RemoveDevice(drive0);
    box->GetDeviceBusById(1)->RemoveChildDevice(modem);
    box->GetDeviceBusById(0)->AddChildDevice(modem);
    Add("modem");
    mLog.clear();
    mManager.LoadState(state.get());
    // The modem now sits on serport1, but its node says serport2, so it gets -1. The remaining
    // drive held 21 and receives 20, the state of the first drive node. The new top-level modem
    // has no node and gets -1.
    EXPECT_EQ(mLog, (std::vector<std::string>{"load modem -1", "load drive 20", "load modem -1"}));

    // A null state resets every device.
    mLog.clear();
    mManager.LoadState(nullptr);
    // The two modems and the drive; the box has no snapshot interface and is not called.
    EXPECT_EQ(mLog.size(), 3u);
    EXPECT_EQ(drive1->mState, -1);
}

TEST_F(DeviceTreeTest, LoadingAForeignStateThrowsBeforeTouchingDevices) {
    Add("drive")->mState = 5;
    const kqrefptr<FakeState> foreign(new FakeState);
    // The first object has the wrong type, the second the right type but no root node; each has
    // its own exception. The empty log and the untouched 5 show that both checks come before any
    // device is loaded or reset.
    EXPECT_THROW(mManager.LoadState(foreign.get()), QVSerializationCastException);
    const kqrefptr<QVSaveStateDeviceManager> empty(new QVSaveStateDeviceManager);
    EXPECT_THROW(mManager.LoadState(empty.get()), QVInvalidSaveStateException);
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(Fake(mManager.GetDeviceByIndex(0))->mState, 5);
}

// Crafted documents whose nodes would hold themselves, directly or through their state, are
// refused while they are read, before a cycle of references forms (which nothing could free:
// the sanitizer build's leak check sees it). Nodes shared without a cycle are harmless.
TEST_F(DeviceTreeTest, NodeCyclesInASaveStateAreRefused) {
    const auto load = [](const std::string& objects) {
        // References in the JSON are positions in the "objects" array counted from 1. The manager
        // is 1 and names 2 as its root, so the nodes passed in are numbered 2, 3, 4 in order.
        const std::string json = "{\"objects\": [{\"_type\": \"QVSaveStateDeviceManager\", \"root_node\": 2}, " + objects + "]}";
        KQMemoryStream stream(json.data(), (uint32)json.size());
        std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
        IQVSerializable* root = nullptr;
        reader->Deserialize(stream, &root);
        // The reader hands the root over with a reference of its own. The smart pointer takes
        // another, so the first is given back here; otherwise the tree would never be freed.
        kqrefptr<IQVSerializable> held(root);
        if (root)
            root->Release();
        return held;
    };
    // The children are given as the text of a JSON list of numbers, so "3, 4" lists two nodes.
    // Without a state argument the member is left out entirely.
    const auto node = [](const char* tag, const char* children, const char* state = nullptr) {
        return std::string("{\"_type\": \"QVSaveStateDeviceNode\", \"tag\": \"") + tag + "\"" +
               (state ? std::string(", \"state\": ") + state : "") + ", \"child_devices\": [" + children + "]}";
    };

    // In the second case, for example, object 2 lists 3 as its child and object 3 lists 2, closing
    // the loop through the parent.
    const std::string cycles[] = {
        node("a", "2"),                                                // itself
        node("a", "3") + ", " + node("b", "2"),                        // its parent
        node("a", "3") + ", " + node("b", "4") + ", " + node("c", "2"),  // the root of its path
        node("a", "3") + ", " + node("b", "", "3"),                    // itself as its state
        node("a", "3") + ", " + node("b", "", "2"),                    // its parent as its state
        node("a", "", "1"),                                            // the manager as its state
    };
    for (const std::string& objects : cycles) {
        try {
            load(objects);
            // Reached only if loading did not throw; any exception type other than the expected
            // one escapes and fails the test as well.
            ADD_FAILURE() << "loaded " << objects;
        } catch (const QVInvalidSaveStateException&) {
        }
    }

    // A node listed by two parents forms no cycle.
    kqrefptr<IQVSerializable> shared = load(node("a", "3, 4") + ", " + node("b", "4") + ", " + node("c", ""));
    ASSERT_NE(shared, nullptr);
    const QVSaveStateDeviceNode& a = *static_cast<QVSaveStateDeviceManager*>(shared.get())->mpRootNode;
    ASSERT_EQ(a.mChildDevices.size(), 2u);
    EXPECT_EQ(a.mChildDevices[0]->mChildDevices[0].get(), a.mChildDevices[1].get());
}

TEST_F(DeviceTreeTest, SnapshotStatusAsksEveryDevice) {
    FakeDevice* box = Add("snapbox");
    // Only the child on the bus is busy, so the flag shows that the query goes below the top
    // level.
    AddChild(box, 0, "modem", "busy=1");
    QVSnapshotStatus status;
    mManager.GetSnapshotStatus(status);
    EXPECT_TRUE(status.mbInProgress);
    EXPECT_FALSE(status.mbInaccurate);
}

// ---------------------------------------------------------------------------------------------
// Extended commands

struct Selection {
    IQVDevice* mpDevice;
    sint32 mBusId;
};

class DeviceXCmdTest : public DeviceTreeTest {
protected:
    void SetUp() override {
        DeviceTreeTest::SetUp();
        // After the base set-up, because the commands are registered with a manager that already
        // knows the device kinds.
        QVRegisterDeviceXCmds(mManager);
    }

    // A bus id of -1 selects the device itself, and 0 or above one of its buses. The order of the
    // names is the order in which the commands are offered.
    std::vector<std::string> Offered(IQVDevice* device, sint32 busId) {
        std::vector<std::string> names;
        for (const kqrefptr<IQVDeviceXCmd>& cmd : mManager.GetExtendedCommandsForDevice(device, busId))
            names.push_back(Narrow(cmd->GetInfo().mDisplayName));
        return names;
    }

    // The command of that name, which must be offered for the selection.
    IQVDeviceXCmd& Cmd(const std::string& name, IQVDevice* device, sint32 busId = -1) {
        // The list is a temporary whose references go when the function returns, so the result is
        // usable only while the command is also held elsewhere.
        for (const kqrefptr<IQVDeviceXCmd>& cmd : mManager.GetExtendedCommandsForDevice(device, busId)) {
            if (Narrow(cmd->GetInfo().mDisplayName) == name)
                return *cmd;
        }
        throw std::runtime_error("no command " + name);
    }

    std::string ErrorOf(IQVDeviceXCmd& cmd, IQVDevice* device, sint32 busId) {
        try {
            // An empty result means the command succeeded. Only KQException is turned into text;
            // anything else escapes and fails the test.
            cmd.Invoke(mManager, device, busId);
        } catch (const KQException& e) {
            return e.c_str();
        }
        return "";
    }
};

TEST_F(DeviceXCmdTest, CommandsOfferedPerSelection) {
    FakeDevice* box = Add("serbox");
    FakeDevice* disk = Add("disk");
    // Paste is offered only when the clipboard text looks like devices, so it is filled before
    // asking.
    mUI.mClipboard = L"{\"tag\": \"modem\"}";

    EXPECT_EQ(Offered(nullptr, -1), (std::vector<std::string>{"Copy", "Copy (With Children)", "Paste"}));
    EXPECT_EQ(Offered(disk, -1),
              (std::vector<std::string>{"Mount VHD disk image in Windows", "Explore Disk", "Rescan Dynamic Disk", "Copy",
                                        "Copy (With Children)", "Copy For Command Line", "Paste"}));
    // On a bus the text copies are not offered, but paste is. The disk has no bus 0, which removes
    // paste in the next check.
    EXPECT_EQ(Offered(box, 0), (std::vector<std::string>{"Copy For Command Line", "Paste"}));
    EXPECT_EQ(Offered(disk, 0), (std::vector<std::string>{"Copy For Command Line"}));

    EXPECT_TRUE(QVGetDeviceXCmdPaste().IsPostRefreshNeeded());
    EXPECT_FALSE(QVGetDeviceXCmdCopyWithChildren().IsPostRefreshNeeded());
    EXPECT_EQ(Narrow(QVGetDeviceXCmdCopyWithChildren().GetInfo().mDisplayName), "Copy (With Children)");
}

TEST_F(DeviceXCmdTest, CopyForCommandLineWritesAShellWord) {
    // The text is one word for a POSIX shell after the switch the command line knows.
    FakeDevice* modem = Add("modem", "baud=300,name=it's here");
    Cmd("Copy For Command Line", modem, -1).Invoke(mManager, modem, -1);
    // Inside single quotes a shell cannot escape an apostrophe. So "it's" is written by closing
    // the quote, adding an escaped apostrophe and opening the quote again, which gives it'\''s.
    EXPECT_EQ(Narrow(mUI.mClipboard), "--adddevice 'modem,baud=300,name=it'\\''s here'");

    FakeDevice* drive = Add("drive");
    Cmd("Copy For Command Line", drive, -1).Invoke(mManager, drive, -1);
    // Without settings the tag stands alone, and with no special characters it is not quoted.
    EXPECT_EQ(Narrow(mUI.mClipboard), "--adddevice drive");

    FakeDevice* internal = Add("internal", "level=2");
    Cmd("Copy For Command Line", internal, -1).Invoke(mManager, internal, -1);
    // An internal device already exists and cannot be added, so its settings are applied with the
    // other switch.
    EXPECT_EQ(Narrow(mUI.mClipboard), "--setdevice internal,level=2");

    QVPropertySet bad;
    // Infinity cannot be written as a command-line value. The command must throw before it touches
    // the clipboard, which is why the text from the previous copy is checked again afterwards.
    bad.SetDouble("x", std::numeric_limits<double>::infinity());
    drive->SetSettings(bad);
    EXPECT_THROW(Cmd("Copy For Command Line", drive, -1).Invoke(mManager, drive, -1), KQException);
    EXPECT_EQ(Narrow(mUI.mClipboard), "--setdevice internal,level=2");
}

TEST_F(DeviceXCmdTest, PasteTakesWhatCopyWrites) {
    FakeDevice* box = Add("serbox", "name=b");
    AddChild(box, 1, "modem", "baud=300");
    Add("drive");
    IQVDeviceXCmd& paste = QVGetDeviceXCmdPaste();

    // The whole top-level list is an array, which paste takes back.
    Cmd("Copy", nullptr, -1).Invoke(mManager, nullptr, -1);
    EXPECT_EQ(Narrow(mUI.mClipboard), "[{\"tag\":\"serbox\",\"params\":{\"name\":\"b\"}},{\"tag\":\"drive\"}]");
    EXPECT_TRUE(paste.IsSupported(nullptr, -1));
    paste.Invoke(mManager, nullptr, -1);
    // "Copy" leaves out children, so pasting adds a box and a drive but no modem to the three
    // devices already there.
    EXPECT_EQ(mManager.GetDeviceCount(), 5u);

    QVGetDeviceXCmdCopyWithChildren().Invoke(mManager, box, -1);
    // Whitespace around the text, as editors and terminals add it, must not prevent a paste.
    mUI.mClipboard = L"\r\n\t " + mUI.mClipboard + L" \n\n";
    EXPECT_TRUE(paste.IsSupported(nullptr, -1));
    paste.Invoke(mManager, nullptr, -1);
    // The third top-level box, after the original and the one from the first paste, so its number
    // is 2. The child came along on the same port.
    EXPECT_EQ(Listing().back(), "modem[baud=300] /serbox.2/serport2/modem");

    // Empty text, text that starts neither an object nor an array, and an object and an array that
    // are not closed.
    for (const wchar_t* text : {L"", L"modem", L"{\"tag\": \"modem\"", L"[1, 2"}) {
        mUI.mClipboard = text;
        EXPECT_FALSE(paste.IsSupported(nullptr, -1)) << Narrow(text);
    }
    mUI.mClipboard.clear();
    EXPECT_EQ(ErrorOf(paste, nullptr, -1), "Unable to paste devices from clipboard.");
}

TEST_F(DeviceXCmdTest, PasteTargets) {
    FakeDevice* box = Add("serbox");
    FakeDevice* onPort1 = AddChild(box, 0, "modem");
    FakeDevice* drive = Add("drive");
    IQVDeviceXCmd& paste = QVGetDeviceXCmdPaste();
    mUI.mClipboard = L"{\"tag\": \"modem\", \"params\": {\"n\": 1}}";

    // A bus id on a device without buses is refused, and invoking the command anyway gives an
    // error and no device. A bus that does not exist on a real parent has its own message.
    EXPECT_FALSE(paste.IsSupported(drive, 0));
    EXPECT_EQ(ErrorOf(paste, drive, 0), "The currently selected device cannot support child devices.");
    EXPECT_EQ(ErrorOf(paste, box, 5), "Cannot find the target device bus.");

    // Beside a child: on that child's bus, which is full, so the device stays unattached.
    paste.Invoke(mManager, onPort1, -1);
    // The new device is last in the list; "-" shows that the full port did not take it.
    EXPECT_EQ(Listing().back(), "modem[n=1] -");
    EXPECT_EQ(mManager.GetDeviceByIndex(mManager.GetDeviceCount() - 1)->GetParent(), nullptr);

    paste.Invoke(mManager, box, 1);
    EXPECT_EQ(Listing().back(), "modem[n=1] /serbox/serport2/modem");

    paste.Invoke(mManager, drive, -1);  // beside a top-level device: the top level
    EXPECT_EQ(Listing().back(), "modem[n=1] -");
    EXPECT_EQ(mManager.GetDeviceByIndex(mManager.GetDeviceCount() - 1)->GetParent(), nullptr);
}

TEST_F(DeviceXCmdTest, DiskCommands) {
    FakeDevice* box = Add("serbox");
    FakeDevice* disk = AddChild(box, 1, "disk", "path=/img/a.vhd,readonly=1");
    Cmd("Explore Disk", disk, -1).Invoke(mManager, disk, -1);
    // The title is the display name of the kind, not its tag or path.
    EXPECT_EQ(mUI.mExplorerTitle, "Display disk");

    // Rescanning takes the disk off its bus and puts it back, also when the rescan fails.
    mLog.clear();
    Cmd("Rescan Dynamic Disk", disk, -1).Invoke(mManager, disk, -1);
    // Only one entry, and it says the disk had no parent while it was rescanned; the path in the
    // next check shows it was put back.
    EXPECT_EQ(mLog, (std::vector<std::string>{"rescan detached"}));
    EXPECT_STREQ(mManager.GetPathForDevice(disk).c_str(), "/serbox/serport2/disk");
    QVPropertySet failing;
    // Replaces the settings, so path and readonly are gone until they are set again for the mount
    // below.
    failing.SetBool("failrescan", true);
    disk->SetSettings(failing);
    EXPECT_EQ(ErrorOf(Cmd("Rescan Dynamic Disk", disk, -1), disk, -1), "rescan failed");
    EXPECT_STREQ(mManager.GetPathForDevice(disk).c_str(), "/serbox/serport2/disk");

    // Mounting re-creates the device from its saved text on the same bus.
    QVPropertySet vhd;
    vhd.SetString("path", L"/img/a.vhd");
    vhd.SetBool("readonly", true);
    disk->SetSettings(vhd);
    const std::vector<std::string> before = Listing();
    Cmd("Mount VHD disk image in Windows", disk, -1).Invoke(mManager, disk, -1);
    EXPECT_EQ(mUI.mMounts, (std::vector<std::string>{"/img/a.vhd ro"}));
    // The text of the list is compared because the device is a new object; the old pointer must
    // not be used from here on.
    EXPECT_EQ(Listing(), before);
    // Looked up by path to get the object that replaced the old one.
    IQVDevice* remade = mManager.ParsePath("/serbox/serport2/disk").mpDevice;
    ASSERT_NE(remade, nullptr);

    mUI.mbFailMount = true;
    // The device is taken down before mounting, so it must be re-created even when the mount
    // throws. It is a different object again, hence the second lookup below.
    EXPECT_EQ(ErrorOf(Cmd("Mount VHD disk image in Windows", remade, -1), remade, -1), "mount failed");
    EXPECT_EQ(Listing(), before);

    // Commands invoked on a device that no longer fits them refuse.
    remade = mManager.ParsePath("/serbox/serport2/disk").mpDevice;
    ASSERT_NE(remade, nullptr);
    // The command is fetched for the disk, which it fits, and then invoked on the box, which has
    // no block device interface.
    EXPECT_EQ(ErrorOf(Cmd("Mount VHD disk image in Windows", remade), box, -1),
              "This device cannot be mounted as a disk in Windows.");
    EXPECT_EQ(ErrorOf(Cmd("Rescan Dynamic Disk", remade), box, -1), "This device cannot be rescanned.");
}

// Where the host cannot mount an image (and without a front end) the command is not offered,
// and invoked anyway it refuses before taking the device down.
TEST_F(DeviceXCmdTest, MountIsOfferedOnlyWhereTheHostCanMount) {
    FakeDevice* box = Add("serbox");
    FakeDevice* disk = AddChild(box, 1, "disk", "path=/img/a.vhd");
    // Fetched while the host can still mount, as Cmd would throw once the command is no longer
    // offered.
    IQVDeviceXCmd& mount = Cmd("Mount VHD disk image in Windows", disk);

    mUI.mbCanMount = false;
    EXPECT_FALSE(mount.IsSupported(disk, -1));
    EXPECT_EQ(Offered(disk, -1).front(), "Explore Disk");
    const std::vector<std::string> before = Listing();
    EXPECT_EQ(ErrorOf(mount, disk, -1), "This device cannot be mounted as a disk in Windows.");
    EXPECT_EQ(Listing(), before);
    // The same object as before, so the refusal came before the device was removed and re-created.
    EXPECT_EQ(mManager.ParsePath("/serbox/serport2/disk").mpDevice, disk);
    EXPECT_TRUE(mUI.mMounts.empty());

    // No services at all must count the same as a host that cannot mount, without a null pointer
    // being followed.
    QVSetDeviceUIServices(nullptr);
    EXPECT_FALSE(mount.IsSupported(disk, -1));
    QVSetDeviceUIServices(&mUI);
    mUI.mbCanMount = true;
    EXPECT_TRUE(mount.IsSupported(disk, -1));
}

TEST_F(DeviceXCmdTest, MountingRecreatesChildrenOnce) {
    // A device left without a parent before the command is not the command's business.
    FakeDevice* box = Add("serbox");
    FakeDevice* orphan = AddChild(box, 0, "modem", "n=0");
    // The modem stays in the manager's list with no parent, just as children of a removed disk
    // might, so the command must tell the two apart.
    box->GetDeviceBusById(0)->RemoveChildDevice(orphan);

    FakeDevice* disk = Add("diskbox", "path=/img/b.vhd");
    AddChild(disk, 1, "modem", "n=1");
    Add("drive");
    Cmd("Mount VHD disk image in Windows", disk).Invoke(mManager, disk, -1);
    EXPECT_EQ(mUI.mMounts, (std::vector<std::string>{"/img/b.vhd rw"}));
    // The re-created disk moves behind the drive because it is added anew, and its modem follows
    // it once on the same port. The older parentless modem keeps its place and its n=0.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"serbox[] -", "modem[n=0] -", "drive[] -", "diskbox[path=/img/b.vhd] -",
                                                   "modem[n=1] /diskbox/serport2/modem"}));
}

}  // namespace devicetree_test
