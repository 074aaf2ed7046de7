/*
 * Drives the Devices page, its configuration windows, the VHD creation dialog and the Advanced
 * Configuration list through headless ImGui frames. Each frame records where labelled items were
 * drawn, the fixture's helpers place the mouse or keys by those rectangles, and the next frames
 * let the interface react. The tests then look at the device tree, the page's scratch values, the
 * saved settings or the files written. File dialogs go to a fake backend that holds each request
 * until the test answers it. Some results are also compared with Python scripts and qemu-img, so
 * those tests need both tools. Much of the interface state lives outside the fixture, so setup and
 * teardown have to reset it between tests.
 */
#include "../uitestsupport.h"

#include <frontend/ui/devices/advancedconfig.h>
#include <frontend/ui/devices/devbrowse.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/devices/devharddisk.h>
#include <frontend/ui/devices/devicespage.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>

#include <base/registry.h>
#include <base/text.h>
#include <core/configvar.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/devicexcmds.h>
#include <core/propertyset.h>
#include <devices/port/portdevices.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/vhdimage.h>
#include <frontend/commands/uiqueue.h>
#include <frontend/shell/filedialogbackend.h>
#include <machine/machinedevices.h>
#include <machine/settings.h>
#include <machine/settingscategories.h>
#include <machine/simulator.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace devices_test {

// Rectangles by item label, stored as x0, y0, x1, y1 in the x, y, z, w members.
// DevicesPageTest::Frame() empties the map before it draws, so after a frame a label is present
// just when that frame drew it, and count() serves as a visibility check. A label drawn twice in
// one frame keeps the later rectangle.
std::map<std::string, ImVec4> g_rects;
void Record(const char* label, float x0, float y0, float x1, float y1) { g_rects[label] = ImVec4(x0, y0, x1, y1); }

// Dialogs that wait for the test to answer them.
struct FakeDialogs final : IQVFileDialogBackend {
    // One request together with the callback that would deliver its result. Holding both lets a
    // test look at the request first and choose when, and in which window state, the answer
    // arrives.
    struct Shown {
        QVFileDialogRequest mRequest;
        QVFileDialogCompletion mCompletion;
    };
    // Not owned: it points at the fixture's mDialogs, so the backend must be taken out before the
    // fixture's members are destroyed. TearDown() does that.
    std::vector<Shown>* mpShown;
    explicit FakeDialogs(std::vector<Shown>* shown) : mpShown(shown) {}
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        mpShown->push_back({request, std::move(completion)});
    }
};

// Reads the whole file unchanged, including its final newline. A file that cannot be opened gives
// an empty string rather than an error.
std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drops the command's exit status, so a command that fails shows up only through its output.
// Callers therefore compare the text or check that it is not empty.
std::string RunOutput(const std::string& command) {
    std::string out;
    QVTestRunCommand(command, &out);
    return out;
}

// A device on the hard-disk page that keeps its settings exactly as the page wrote them.
class KeptSettingsDevice final : public QVDevice {
public:
    // Used by the factory, which has no definition to pass. mpDef stays null and GetDeviceInfo()
    // then reports kKeptDiskDefinition.
    KeptSettingsDevice() = default;
    KeptSettingsDevice(const QVDeviceDefinition* def, const QVPropertySet& settings) : mpDef(def), mSettings(settings) {}
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override { settings = mSettings; }
    // Returning true reports the settings as taken in place, the opposite of TestHub. The page
    // tests rely on this: they keep a pointer to the device and read mSettings from that same
    // object after OK.
    bool SetSettings(const QVPropertySet& settings) override {
        mSettings = settings;
        return true;
    }
    // Not owned. The definition must outlive the device, which is why the tests keep theirs in
    // containers or arrays declared before the device.
    const QVDeviceDefinition* mpDef = nullptr;
    QVPropertySet mSettings;
};
bool CreateKeptSettingsDevice(const QVPropertySet& settings, IQVDevice** device) {
    auto* d = new KeptSettingsDevice;
    d->mSettings = settings;
    // The reference taken here belongs to the caller, who receives a raw pointer and has to
    // release it.
    d->AddRef();
    *device = d;
    return true;
}
// The device tag is "testdisk" but the configuration tag is "harddisk", and the page is looked up
// by the latter. That gives the real hard-disk page a device behind it that changes nothing in
// what the page writes.
const QVDeviceDefinition kKeptDiskDefinition = {"testdisk", "harddisk", L"Test disk", CreateKeptSettingsDevice, 0};
// Defined outside the class because it needs kKeptDiskDefinition, which needs the factory, which
// in turn needs the complete class.
void KeptSettingsDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = mpDef ? mpDef : &kKeptDiskDefinition; }

// A device with one bus that takes any device; it refuses new settings in place, so that a
// reconfiguration replaces it (and drops what hangs below it).
class TestHub final : public QVDevice {
public:
    // The second argument is the device type the single bus accepts. It is what makes the nesting
    // outer hub, inner hub, test disk possible, with the bus at index 0 on either level.
    explicit TestHub(const QVDeviceDefinition* def, const char* takes) : mpDef(def) {
        mParent.Init(IQVDevice::kTypeID, takes, L"Hub bus", "hubbus", this);
    }
    // The parent interface belongs to the member mParent and is not a base of this class, so the
    // pointer has to come from that member. The cast to IQVDeviceParent* before it turns into
    // void* matters: callers cast the void* straight back to that type and would get a wrong
    // address if another base pointer were returned.
    void* AsInterface(uint32 id) override {
        return id == IQVDeviceParent::kTypeID ? static_cast<IQVDeviceParent*>(&mParent) : QVDevice::AsInterface(id);
    }
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = mpDef; }
    bool SetSettings(const QVPropertySet&) override { return false; }
    void Shutdown() override { mParent.Shutdown(); }

private:
    const QVDeviceDefinition* mpDef;
    QVDeviceParentSingleChild mParent;
};
// Two hubs: the outer one (0) takes the inner one (1), which takes the test disk.
template<int Level>
bool CreateTestHub(const QVPropertySet&, IQVDevice** device);
// The factories are declared ahead of this table because table and factories refer to each other:
// each entry names its factory, and the factory hands the address of its own entry to the hub.
const QVDeviceDefinition kHubDefinitions[2] = {
    {"testhubouter", "testhubouter", L"Outer hub", CreateTestHub<0>, 0},
    {"testhubinner", "testhubinner", L"Inner hub", CreateTestHub<1>, 0},
};
// Level selects both the definition and the accepted child. Level 0 uses entry 0 and takes
// "testhubinner"; level 1 uses entry 1 and takes "testdisk". The settings passed in are ignored,
// since a hub has none to keep.
template<int Level>
bool CreateTestHub(const QVPropertySet&, IQVDevice** device) {
    (*device = new TestHub(&kHubDefinitions[Level], Level == 0 ? "testhubinner" : "testdisk"))->AddRef();
    return true;
}

// Lists the property names in the order the set enumerates them, each followed by a space, so an
// expected value ends in a space too. The callback captures nothing and reaches the string through
// the context pointer.
std::string Keys(const QVPropertySet& props) {
    std::string s;
    props.EnumProperties(
        [](const char* name, const QVPropertyValue&, void* context) { *static_cast<std::string*>(context) += std::string(name) + " "; },
        &s);
    return s;
}

// The System Configuration window over a simulator, opened on the Devices page; items are
// clicked by label.
class DevicesPageTest : public ::testing::Test {
protected:
    // Tall enough for the longest page (the modem's).
    HeadlessUI mUI{1.0f, 1280, 1080};
    QVSimulator mSim;
    QVUIState mState;
    // Requests not answered yet, oldest first. The fake backend appends to it and Answer() takes
    // from the front.
    std::vector<FakeDialogs::Shown> mDialogs;
    QVTestTempDir mDir{"qvdevices"};

    // The item recorder and the fake dialogs have to be in place before the closing Frame(), which
    // gives the first rectangles a test can click. The selected row is reset explicitly because it
    // is kept outside the fixture and could still hold an index from an earlier test.
    void SetUp() override {
        QVBindStorageDeviceFactories();
        mSim.Init();
        QVRegisterDevices(*mSim.GetDeviceManager());
        QVUIRegisterSystemConfigWindow();
        QVUISetDeviceItemRecorder(Record);
        QVUISetFileDialogBackend(std::make_unique<FakeDialogs>(&mDialogs));
        QVUIDevicesSelectedIndex() = -1;
        mState.showSystemConfig = true;
        mState.systemConfigCategory = kQVSysConfig_Devices;
        Frame();
    }
    // The configuration window, the VHD dialog state, the queue, the recorder and the dialog
    // backend all outlive a test, so each is reset here. The window is closed and the queue
    // emptied while the simulator and its devices still exist; shutting the simulator down first
    // would leave them referring to devices that are gone.
    void TearDown() override {
        DevConfigCloseWindow();
        QVUIGetCreateVHDState() = CreateVHDState();
        QVUIGetQueue().Clear();
        QVUISetDeviceItemRecorder(nullptr);
        QVUISetFileDialogBackend(nullptr);
        mSim.Shutdown();
    }

    QVDeviceManager& Manager() { return *mSim.GetDeviceManager(); }
    // The open page's working values before OK. The slots are shared by the pages and mean
    // something different on each: mFlag[0] is read-only on the hard-disk page but accepting
    // connections on the modem page.
    QVDeviceConfigScratch& Scratch() { return QVUIGetDeviceConfigState().mScratch; }

    // Draws one frame and then runs queued work until the queue reports nothing left. That work
    // comes after drawing, so what it changes is in the device tree at once but in g_rects only
    // after another frame. Many helpers end with an extra frame for this reason.
    void Frame() {
        g_rects.clear();
        QVUIRenderFrame(&mSim, nullptr, mState);
        while (QVUIGetQueue().Run()) {
        }
    }
    // Sets the mouse position and nothing else; ImGui notices it in the next frame. fx is the
    // fraction of the item's width: 0.5 is the middle, 0.05 lies near the left edge. A missing
    // label fails the test but returns from this helper alone, so the caller goes on with the
    // mouse where it was.
    void MoveTo(const char* label, float fx = 0.5f) {
        ASSERT_TRUE(g_rects.count(label)) << label;
        const ImVec4 r = g_rects[label];
        ImGui::GetIO().MousePos = ImVec2(r.x + (r.z - r.x) * fx, (r.y + r.w) * 0.5f);
    }
    // A window that appeared in the last frame is placed in the next one: settle first.
    void Click(const char* label, bool twice = false) {
        Frame();
        Frame();
        MoveTo(label);
        ImGuiIO& io = ImGui::GetIO();
        // A frame with the mouse over the item and the button still up, so the item is hovered
        // before the press arrives.
        Frame();
        // Press and release get a frame each, because ImGui finds clicks by comparing the button
        // between frames. For a double click the pair runs twice at the same position.
        for (int n = 0; n < (twice ? 2 : 1); ++n) {
            io.MouseDown[0] = true;
            Frame();
            io.MouseDown[0] = false;
            Frame();
        }
        // Draws the outcome, so the labels a click brings up or takes away are already right in
        // g_rects when the caller checks them.
        Frame();
    }
    // Unlike Click(), this does not settle first, so the label must have been drawn in the latest
    // frame. Two frames follow the release: the popup appears in one and has its final place in
    // the next.
    void RightClick(const char* label) {
        MoveTo(label);
        ImGuiIO& io = ImGui::GetIO();
        Frame();
        io.MouseDown[1] = true;
        Frame();
        io.MouseDown[1] = false;
        Frame();
        Frame();
    }
    // Clicks the first and last labels; submenus between open by hovering.
    void Choose(std::initializer_list<const char*> path) {
        // For {"Add Device...", "PBI devices", "MIO"} the size is 3: index 0 is clicked to open
        // the menu, index 1 is hovered for two frames until its submenu is drawn, and index 2 is
        // clicked.
        const char* const* labels = path.begin();
        for (size_t i = 0; i < path.size(); ++i) {
            if (i == 0 || i + 1 == path.size()) {
                Click(labels[i]);
            } else {
                MoveTo(labels[i]);
                Frame();
                Frame();
            }
        }
    }
    // Holds the key for one frame and releases it for the next, so that ImGui sees a fresh press.
    // Ctrl goes up together with the key, otherwise it would still be held for the characters
    // Type() sends afterwards.
    void Key(int key, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeysDown[key] = true;
        Frame();
        io.KeysDown[key] = false;
        io.KeyCtrl = false;
        Frame();
    }
    // Clicks into the text part of a field, replaces its text and presses Return.
    void Type(const char* label, const char* text) {
        MoveTo(label, 0.05f);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        Frame();
        Key(ImGuiKey_A, true);
        Key(ImGuiKey_Backspace);
        // Each character gets its own frame. The bytes are sent as separate characters, so the
        // text has to be ASCII. With an empty text the loop does nothing and Return commits the
        // cleared field, which is how a test empties a property.
        for (const char* p = text; *p; ++p) {
            io.AddInputCharacter((unsigned)*p);
            Frame();
        }
        Key(ImGuiKey_Enter);
    }
    // Answers the oldest open dialog.
    void Answer(bool ok, std::vector<std::string> paths) {
        ASSERT_FALSE(mDialogs.empty());
        // The entry is moved out and erased before its completion runs. A completion that opened
        // another dialog would append to mDialogs, and a reference into the vector could then
        // dangle.
        FakeDialogs::Shown shown = std::move(mDialogs.front());
        mDialogs.erase(mDialogs.begin());
        shown.mCompletion(ok, paths, -1);
    }
    // Writes the tree as "tag@depth:bus " per row, with a trailing space. A device at the top
    // level has bus -1, so an adapter with a disk on its first bus reads "xelcf@0:-1
    // hdvhdimage@1:0 ". An empty list gives an empty string.
    std::string Tree() {
        std::string s;
        for (const DevEntry& row : QVUIBuildDeviceTree(Manager()))
            s += row.mTag + "@" + std::to_string(row.mDepth) + ":" + std::to_string(row.mBusId) + " ";
        return s;
    }
    // With a null device the manager serializes the whole list, so the text is a JSON array, "[]"
    // when no devices are left.
    std::string Saved() {
        KQStringW text;
        Manager().SerializeDevice(nullptr, text, true, true);
        return KQTextWToU8(text.c_str(), -1).c_str();
    }
};

// Python's sort with ASCII folding gives the same menu orders, and the extended commands sort
// with the same rule.
TEST(DevicesMenu, SortsLabelsLikeAFoldedByteSort) {
    QVTestTempDir dir("qvdevsort");
    int count = 0;
    const DevAddCategory* categories = QVUIGetDeviceCategories(count);
    ASSERT_EQ(count, 13);
    std::string input, ours;
    // The input holds each category in table order and the expected text holds it sorted, with an
    // empty line closing each block, so both sides sort the categories separately.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < categories[i].mCount; ++j)
            input += std::string(categories[i].mpEntries[j].mpLabel) + "\n";
        for (const DevAddEntry* e : QVUISortedDeviceCategory(categories[i]))
            ours += std::string(e->mpLabel) + "\n";
        input += "\n";
        ours += "\n";
    }
    // "Copy" and "copy" are equal once case is folded, so their order depends on the sort being
    // stable. Python's sort is, and std::stable_sort matches it; std::sort could swap the two.
    std::vector<std::string> commands = {"Rescan Dynamic Disk", "Paste", "Copy For Command Line", "Explore Disk",
                                         "Copy (With Children)", "Mount VHD disk image in Windows", "Copy", "copy"};
    for (const std::string& c : commands)
        input += c + "\n";
    std::stable_sort(commands.begin(), commands.end(),
                     [](const std::string& a, const std::string& b) { return QVUIDeviceLabelLess(a.c_str(), b.c_str()); });
    for (const std::string& c : commands)
        ours += c + "\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script reads it.
    std::ofstream(dir / "labels.txt") << input;
    const std::string python =
        RunOutput(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/data/sort_labels.py " + (dir / "labels.txt"));
    // Python joins blocks with one empty line and ends without a newline.
    std::string expected = ours;
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    // An empty result means the script did not run properly, as RunOutput() gives no status.
    // Stopping here tells that apart from a real difference in sorting.
    ASSERT_FALSE(python.empty());
    EXPECT_EQ(python, expected);

    // The documented consequences in the SIO bus submenu.
    std::vector<std::string> sio;
    for (const DevAddEntry* e : QVUISortedDeviceCategory(categories[8]))
        sio.push_back(e->mpLabel);
    EXPECT_EQ(sio.front(), "1020 Color Printer");
    auto at = [&](const char* label) { return std::find(sio.begin(), sio.end(), label) - sio.begin(); };
    // Labels compare by character and not as numbers: "820" follows "1030" because '8' is greater
    // than '1'.
    EXPECT_GT(at("820 40-Column Printer"), at("1030 Modem (full emulation)"));
    // The fourth character decides: the space in "SIO Type 4" is 0x20 and the '2' in "SIO2SD" is
    // 0x32, so the label with the space comes first.
    EXPECT_GT(at("SIO2SD"), at("SIO Type 4 Poll Test Device"));
    // "File writer" stands in two categories.
    int writers = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < categories[i].mCount; ++j)
            writers += !strcmp(categories[i].mpEntries[j].mpTag, "parfilewriter");
    EXPECT_EQ(writers, 2);
}

// Pins down how a tag finds its page. The match is case-sensitive, so "Harddisk" falls back to the
// generic page. "diskdrivex" still gets the full disk-drive page while the shorter "diskdriv" does
// not, and "diskdrive815" has a page of its own that must win over that shared one.
TEST(DevicesRegistry, PagesByConfigurationTag) {
    const std::pair<const char*, const char*> cases[] = {
        {"harddisk", "RenderHardDiskConfig"},        {"diskdrive815", "Render815Config"},
        {"diskdrive1050", "RenderDiskDriveFullConfig"}, {"diskdrivex", "RenderDiskDriveFullConfig"},
        {"diskdriv", "RenderGenericConfig"},         {"mio", "RenderGenericConfig"},
        {"videogenerator", "RenderGenericConfig"},   {"1400xl", "RenderModemConfig"},
        {"hdvirtsdfs", "RenderHDVirtFATConfig"},     {"Harddisk", "RenderGenericConfig"},
        {"parfilewriter", "RenderParFileWriterConfig"},
    };
    for (auto [tag, page] : cases)
        EXPECT_STREQ(QVUIDeviceConfigPageName(tag), page) << tag;
}

TEST(CreateVHD, AutoGeometryFollowsTheVHDRule) {
    // size in sectors -> heads, sectors per track
    const std::tuple<int, int, int> cases[] = {
        {16384, 4, 17},      {100000, 6, 17},       {300000, 16, 31},       {1000000, 16, 63},
        {66059279, 16, 63},  {66059280, 16, 255},   {2147483646, 16, 255},  {2048, 4, 17},
    };
    for (auto [sectors, heads, spt] : cases) {
        CreateVHDState s;
        s.mSizeSectors = sectors;
        CreateVHDUpdateGeometry(s);
        EXPECT_EQ(s.mHeads, heads) << sectors;
        EXPECT_EQ(s.mSectorsPerTrack, spt) << sectors;
    }
}

TEST(CreateVHD, ExtensionAddedOnlyToANameWithoutDot) {
    // A dot counts only in the last path component, so "/tmp/a.b/disk" still gets the extension.
    // The two long names test the 1024-byte buffer: 7 + 1012 + 4 is 1023 characters plus the
    // terminator and just fits, while one character more leaves no room and the path stays as it
    // is.
    const std::pair<std::string, std::string> cases[] = {
        {"disk", "disk.vhd"},
        {"/tmp/a.b/disk", "/tmp/a.b/disk.vhd"},
        {"/tmp/disk.img", "/tmp/disk.img"},
        {"/tmp/DISK.VHD", "/tmp/DISK.VHD"},
        {"/tmp/x/" + std::string(1012, 'n'), "/tmp/x/" + std::string(1012, 'n') + ".vhd"},  // 1023 bytes
        {"/tmp/x/" + std::string(1013, 'n'), "/tmp/x/" + std::string(1013, 'n')},
    };
    for (const auto& [in, out] : cases) {
        char path[1024] = {};
        // Copies the terminator as well, hence the + 1.
        memcpy(path, in.c_str(), in.size() + 1);
        CreateVHDCompletePath(path);
        EXPECT_EQ(std::string(path), out) << in.size();
    }
}

// Follows one device through its whole life on the page: added without a window, selected, and
// removed by the button in its row. Removing the selected row must also put the selection back to
// -1, or the index would point past the end of the list.
TEST_F(DevicesPageTest, EmptyListAndImmediateAddAndRowRemoval) {
    ASSERT_TRUE(g_rects.count("Add Device..."));
    EXPECT_EQ(Tree(), "");
    // Nothing selected: Remove does nothing.
    Click("Remove");
    Choose({"Add Device...", "Cartridge devices", "R-Time 8"});
    // No configuration tag and no bus that takes it: added at once, without a window.
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    EXPECT_EQ(Tree(), "rtime8@0:-1 ");
    EXPECT_TRUE(g_rects.count("R-Time 8"));
    Click("R-Time 8");
    EXPECT_EQ(QVUIDevicesSelectedIndex(), 0);
    // A double click on a row without a page only selects it.
    Click("R-Time 8", true);
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    Click("Remove##row0");
    EXPECT_EQ(Tree(), "");
    EXPECT_EQ(QVUIDevicesSelectedIndex(), -1);
    EXPECT_EQ(Saved(), "[]");
}

// Walks the generic page through one property of each kind it edits: a string, an unsigned number
// and a flag. They are given to the device directly first, since the page is tested here as an
// editor of existing keys.
TEST_F(DevicesPageTest, GenericEditorAddsEditsAndRemovesAProperty) {
    Choose({"Add Device...", "PBI devices", "MIO"});
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    EXPECT_EQ(QVUIGetDeviceConfigState().mDisplayName, "MIO");
    EXPECT_EQ(Tree(), "");  // not before OK
    Click("OK");
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    ASSERT_EQ(Tree(), "mio@0:-1 ");

    IQVDevice* mio = QVUIBuildDeviceTree(Manager())[0].mpDevice;
    QVPropertySet props;
    props.SetString("name", L"drive");
    props.SetUint32("count", 3);
    props.SetBool("on", false);
    Manager().ReconfigureDevice(*mio, props);
    Frame();
    Click("MIO", true);  // double click opens the window
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    Click("on");
    // The property is unsigned 32-bit, so -5 wraps to 4294967296 - 5 = 4294967291. The property
    // must also keep its type instead of becoming a signed one.
    Type("count", "-5");
    // An emptied string field removes the key altogether; it does not store an empty string.
    Type("name", "");
    Click("OK");
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    // The device is looked up again because a reconfiguration may replace the object, and the
    // earlier pointer could then be stale.
    mio = QVUIBuildDeviceTree(Manager())[0].mpDevice;
    QVPropertySet now;
    mio->GetSettings(now);
    EXPECT_EQ(now.GetProperty("name"), nullptr);
    ASSERT_NE(now.GetProperty("count"), nullptr);
    EXPECT_EQ(now.GetProperty("count")->mType, kQVPropertyType_Uint32);
    EXPECT_EQ(now.GetUint32("count", 0), 4294967291u);
    EXPECT_TRUE(now.GetBool("on", false));
    EXPECT_EQ(Saved(), R"([{"tag":"mio","params":{"count":4294967291,"on":true}}])");
}

// The window lets go of its device (or of the parent that is to take a new one) before that
// device goes, whether it goes itself or with a device it hangs below: removed on the page, its
// parent replaced by a reconfiguration, or the whole tree reloaded from the settings. Pressing
// OK where it was then applies nothing; a window left open would reconfigure a freed device,
// which AddressSanitizer stops.
TEST_F(DevicesPageTest, WindowClosesBeforeItsDeviceOrAParentGoes) {
    Manager().AddDeviceDefinition(&kKeptDiskDefinition);
    Manager().AddDeviceDefinition(&kHubDefinitions[0]);
    Manager().AddDeviceDefinition(&kHubDefinitions[1]);
    // An in-memory store keeps the profile keys written below out of any real settings. It is a
    // local object, so the provider has to be reset before the test ends.
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    QVSettingsSetSimulator(&mSim);
    struct Case {
        const char* mpName;
        bool mbAdding;  // a disk about to be added to the inner hub, rather than one being edited
        // The event that takes the device or its parent away. It runs while the configuration
        // window is open.
        std::function<void()> mGo;
    };
    const Case cases[] = {
        {"outer hub removed on the page", false, [&] { Click("Remove##row0"); }},
        {"inner hub reconfigured", false,
         [&] { Manager().ReconfigureDevice(*Manager().GetDeviceByTag("testhubinner", 0, false, false), {}); }},
        {"settings reload the tree", false,
         [&] {
             // Stores an empty device list in the profile and then loads it, which drops the whole
             // tree by the settings path rather than by the page.
             KQRegistryAppKey key("Profiles\\0000007D", true, false);
             key.setString("Devices", "[]");
             QVSettingsExchangeDevices(false, key);
         }},
        {"outer hub removed while adding", true, [&] { Click("Remove##row0"); }},
        {"settings reload while adding", true,
         [&] {
             KQRegistryAppKey key("Profiles\\0000007D", true, false);
             key.setString("Devices", "[]");
             QVSettingsExchangeDevices(false, key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Manager().RemoveAllDevices(false);
        // Builds the chain from the top down. The last argument is true for devices that are then
        // hung on a parent's bus, and false for the outer hub, which stays at the top level.
        IQVDevice* outer = Manager().AddDevice("testhubouter", {}, false);
        IQVDevice* inner = Manager().AddDevice("testhubinner", {}, true);
        ASSERT_TRUE(outer && inner);
        static_cast<IQVDeviceParent*>(outer->AsInterface(IQVDeviceParent::kTypeID))->GetDeviceBusById(0)->AddChildDevice(inner);
        if (c.mbAdding) {
            QVUIBeginAddDevice(&Manager(), "testdisk");
        } else {
            QVPropertySet disk;
            disk.SetString("path", L"/kept.img");
            IQVDevice* d = Manager().AddDevice("testdisk", disk, true);
            static_cast<IQVDeviceParent*>(inner->AsInterface(IQVDeviceParent::kTypeID))->GetDeviceBusById(0)->AddChildDevice(d);
            QVUIOpenDeviceConfig(d, &Manager());
        }
        ASSERT_EQ(Tree(), c.mbAdding ? "testhubouter@0:-1 testhubinner@1:0 " : "testhubouter@0:-1 testhubinner@1:0 testdisk@2:0 ");
        Frame();
        Frame();
        ASSERT_TRUE(QVUIIsDeviceConfigOpen());
        ASSERT_TRUE(g_rects.count("OK"));
        // Copied before the event, because the next Frame() clears the map and a closed window no
        // longer records its button.
        const ImVec4 ok = g_rects["OK"];

        c.mGo();
        Frame();
        EXPECT_FALSE(QVUIIsDeviceConfigOpen());
        // Click("OK") cannot be used here, as the label is gone. The mouse goes to where the
        // button was, so a window that had wrongly stayed open would receive the press and act on
        // its freed device.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((ok.x + ok.z) * 0.5f, (ok.y + ok.w) * 0.5f);
        Frame();
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        Frame();
        EXPECT_FALSE(QVUIIsDeviceConfigOpen());
        // Had the press on OK gone through, the pending add would have created a disk. The editing
        // cases have nothing to look up here.
        if (c.mbAdding) {
            EXPECT_EQ(Manager().GetDeviceByTag("testdisk", 0, false, false), nullptr);
        }
    }
    // Both pointers refer to objects that end with the test or the fixture, so they are cleared
    // while those objects still exist.
    QVSettingsSetSimulator(nullptr);
    KQSetRegistryProvider(nullptr);
}

TEST_F(DevicesPageTest, EscapeAndCancelApplyNothing) {
    Choose({"Add Device...", "PBI devices", "MIO"});
    Click("OK");
    IQVDevice* mio = QVUIBuildDeviceTree(Manager())[0].mpDevice;
    QVPropertySet props;
    props.SetBool("on", false);
    Manager().ReconfigureDevice(*mio, props);
    Frame();
    // The same change is made three times and dropped each time in another way: the Cancel button,
    // the Escape key, and the call that closes the window for a given device.
    for (int way = 0; way < 3; ++way) {
        RightClick("MIO");
        Click("Settings...##ctx");
        ASSERT_TRUE(QVUIIsDeviceConfigOpen()) << way;
        Click("on");
        if (way == 0)
            Click("Cancel");
        else if (way == 1)
            Key(ImGuiKey_Escape);
        else
            QVUICloseDeviceConfigFor(mio);
        EXPECT_FALSE(QVUIIsDeviceConfigOpen()) << way;
    }
    QVPropertySet now;
    QVUIBuildDeviceTree(Manager())[0].mpDevice->GetSettings(now);
    // The fallback is true, so the check fails if the key was changed and also if it went missing.
    EXPECT_FALSE(now.GetBool("on", true));
}

// The VBXE board from the list: its page, then the board in the machine drawing GTIA's lines
// until its row is removed.
TEST_F(DevicesPageTest, VBXEBoardAddedFromTheList) {
    // The fixture binds the storage factories alone, so this board's factory has to be bound
    // before the menu entry can create it.
    QVBindPortDeviceFactories();
    Choose({"Add Device...", "Internal devices", "VideoBoard XE (VBXE)"});
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    Click("OK");
    EXPECT_EQ(Tree(), "vbxe@0:-1 ");
    IQVDevice* board = QVUIBuildDeviceTree(Manager())[0].mpDevice;
    KQStringW blurb;
    board->GetSettingsBlurb(blurb);
    // The page was confirmed unchanged, so the text shows its defaults: version 126 is written as
    // FX1.26.
    EXPECT_EQ(blurb, KQStringW(L"FX1.26 at $D600"));
    auto* core = static_cast<IQVVBXECore*>(board->AsInterface(IQVVBXECore::kTypeID));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(mSim.GetGTIA().GetVBXE(), core->GetGTIARenderer());
    // Needed next to the comparison above it, which would also hold if both sides were null.
    EXPECT_NE(mSim.GetGTIA().GetVBXE(), nullptr);
    Click("Remove##row0");
    EXPECT_EQ(Tree(), "");
    EXPECT_EQ(mSim.GetGTIA().GetVBXE(), nullptr);
}

// Takes a disk from nothing to a working image: add the adapter, create a VHD from inside the
// disk's page, let the result fill that page, and confirm. The disk ends up below the adapter
// without being told to, because the adapter offers a bus that takes it.
TEST_F(DevicesPageTest, HardDiskCreatedAndPluggedIntoTheAdapterBus) {
    Choose({"Add Device...", "Internal devices", "XEL-CF CompactFlash Adapter"});
    ASSERT_EQ(Tree(), "xelcf@0:-1 ");
    Choose({"Add Device...", "Hard disks", "Hard disk"});
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    // A new disk starts read-only on a spinning platter.
    EXPECT_TRUE(Scratch().mFlag[0]);
    EXPECT_EQ(Scratch().mChoice[0], 1);

    Click("Create VHD Image...");
    CreateVHDState& c = QVUIGetCreateVHDState();
    ASSERT_TRUE(c.mbOpen);
    EXPECT_EQ(c.mSizeSectors, 16384);
    EXPECT_EQ(c.mType, 1);
    Click("browseVHDPath");
    ASSERT_EQ(mDialogs.size(), 1u);
    EXPECT_TRUE(mDialogs[0].mRequest.mbSave);
    ASSERT_EQ(mDialogs[0].mRequest.mNames.size(), 1u);
    EXPECT_EQ(mDialogs[0].mRequest.mNames[0], "Virtual hard disk image");
    Answer(true, {mDir / "disk"});
    Frame();
    EXPECT_EQ(std::string(c.mPath), mDir / "disk");
    // The path had no extension, so creation adds ".vhd" to it first. The completed path is the
    // one that later reaches the disk's page.
    Click("Create OK");
    EXPECT_EQ(std::string(c.mPath), mDir / "disk.vhd");
    Click("VHD Created OK");
    EXPECT_FALSE(c.mbOpen);
    EXPECT_EQ(std::string(Scratch().mPath), mDir / "disk.vhd");
    EXPECT_EQ(Scratch().mInt[0], 17);  // 16384 / 945
    EXPECT_EQ(Scratch().mInt[1], 15);
    EXPECT_EQ(Scratch().mInt[2], 63);
    // The exact sector count is kept beside the geometry. 17 x 15 x 63 is only 16065, so working
    // the size out from the geometry would lose 319 sectors.
    EXPECT_EQ(Scratch().mCount, 16384u);

    // The box starts ticked, so this click clears it, and the saved settings then contain
    // write_enabled as true.
    Click("Read only");
    Click("Solid-state (fast)");
    Click("OK");
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    // The hard-disk kind opens a ".vhd" path as a VHD image device.
    EXPECT_EQ(Tree(), "xelcf@0:-1 hdvhdimage@1:0 ");
    const std::string saved = Saved();
    EXPECT_NE(saved.find("\"path\":\"" + (mDir / "disk.vhd") + "\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"write_enabled\":true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"solid_state\":true"), std::string::npos) << saved;

    // qemu reads the file as a dynamic VHD of 8 MB; the footer holds the geometry 4/17.
    const std::string info = RunOutput("qemu-img info --output=json '" + (mDir / "disk.vhd") + "'");
    EXPECT_NE(info.find("\"format\": \"vpc\""), std::string::npos) << info;
    // qemu sizes the disk by its CHS geometry: 240 x 4 x 17 sectors.
    EXPECT_NE(info.find("\"virtual-size\": 8355840"), std::string::npos) << info;
    // qemu reads every block of it (its check does not cover this format).
    EXPECT_EQ(QVTestRunCommand("qemu-img convert -f vpc -O raw '" + (mDir / "disk.vhd") + "' '" + (mDir / "disk.raw") +
                               "' 2>&1"),
              0);
    EXPECT_EQ(std::filesystem::file_size(mDir / "disk.raw"), 8355840u);
    // The footer keeps the full size, 16384 x 512 = 8388608 bytes, while its geometry covers 240 x
    // 4 x 17 = 16320 sectors. That explains the 64 sectors, or 32768 bytes, by which the converted
    // image is smaller.
    EXPECT_EQ(RunOutput(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/data/vhd_footer.py '" +
                  (mDir / "disk.vhd") + "'"),
              "type=3 size=8388608 chs=240/4/17\n");

    // Removing the adapter closes nothing that is not open and takes the tree along.
    Click("Remove##row0");
    EXPECT_EQ(Tree(), "");
}

TEST_F(DevicesPageTest, HardDiskPageProbesVHDAndRefusesBadInput) {
    {
        // The image is flushed, shut down and released within this block, so the page later opens
        // a finished file. The upper-case extension checks that the page recognizes a VHD whatever
        // the letter case.
        kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
        image->InitNew(KQTextU8ToW((mDir / "big.VHD").c_str(), -1).c_str(), 16, 63, 1000000, true, nullptr);
        image->Flush();
        image->Shutdown();
    }
    // The test disk takes the place of a real one, so the keys read back are exactly those the
    // page wrote.
    Manager().AddDeviceDefinition(&kKeptDiskDefinition);
    QVUIBeginAddDevice(&Manager(), "testdisk");
    Frame();
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    // OK with an empty path is refused.
    Click("OK");
    EXPECT_TRUE(QVUIIsDeviceConfigOpen());

    Click("browseHD");
    ASSERT_EQ(mDialogs.size(), 1u);
    EXPECT_FALSE(mDialogs[0].mRequest.mbSave);
    EXPECT_EQ(mDialogs[0].mRequest.mNames, (std::vector<std::string>{"Hard disk images", "All files"}));
    // Two paths are returned although the page asked for one; the first is used and the second
    // ignored.
    Answer(true, {mDir / "big.VHD", mDir / "other.vhd"});
    Frame();
    EXPECT_EQ(std::string(Scratch().mPath), mDir / "big.VHD");
    // 1000000 sectors divided by 15 x 63 = 945 gives 1058 whole cylinders, and divided by 2048
    // gives 488 whole megabytes. The sector count itself stays exact.
    EXPECT_EQ(Scratch().mInt[0], 1058);
    EXPECT_EQ(Scratch().mInt[3], 488);
    EXPECT_EQ(Scratch().mCount, 1000000u);

    // A geometry whose sector count passes 32 bits shows size 0 and is refused.
    Type("Cylinders", "16777216");
    Type("Heads", "16");
    Type("Sectors/track", "255");
    EXPECT_EQ(Scratch().mInt[0], 16777216);
    // 16777216 x 16 x 255 is 68451041280, far beyond 32 bits. Cut to 32 bits it would be
    // 4026531840 and look like a valid size, so the page has to show 0 instead.
    EXPECT_EQ(Scratch().mCount, 0u);
    EXPECT_EQ(Scratch().mInt[3], 0);
    Click("OK");
    EXPECT_TRUE(QVUIIsDeviceConfigOpen());
    // A zero in the geometry writes only the path and the two flags.
    Type("Heads", "0");
    Click("OK");
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    ASSERT_EQ(Tree(), "testdisk@0:-1 ");
    IQVDevice* disk = QVUIBuildDeviceTree(Manager())[0].mpDevice;
    QVPropertySet props;
    disk->GetSettings(props);
    EXPECT_EQ(Keys(props), "path solid_state write_enabled ");
    EXPECT_EQ(WToU8(props.GetString("path", L"")), mDir / "big.VHD");

    // Opened again: no geometry and no sector count show size 0; a whole geometry writes its
    // sector count too.
    Click("Test disk", true);
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    EXPECT_EQ(Scratch().mCount, 0u);
    EXPECT_TRUE(Scratch().mFlag[0]);
    Type("Cylinders", "1058");
    Type("Heads", "15");
    Type("Sectors/track", "63");
    Click("OK");
    disk = QVUIBuildDeviceTree(Manager())[0].mpDevice;
    disk->GetSettings(props);
    EXPECT_EQ(Keys(props), "cylinders heads path sectors sectors_per_track solid_state write_enabled ");
    // 1058 x 15 x 63 = 999810. The count now comes from the typed geometry, so it is lower than
    // the 1000000 sectors the image itself holds.
    EXPECT_EQ(props.GetUint32("sectors", 0), 999810u);
    Manager().RemoveDevice(disk);
}

// Size in megabytes, size in sectors and geometry are three views of one value, and a change to
// either size must update the rest. After that the error paths run in the order of the checks:
// first the image path, then the parent path, then the creation itself.
TEST_F(DevicesPageTest, CreateDialogKeepsSizesInStepAndReportsErrors) {
    Choose({"Add Device...", "Hard disks", "Hard disk"});
    Click("Create VHD Image...");
    CreateVHDState& c = QVUIGetCreateVHDState();
    Type("Size (MB)", "5000");
    // The size is limited to 4095 MB, and the sector count follows the limited value: 4095 x 2048
    // = 8386560.
    EXPECT_EQ(c.mSizeMB, 4095);
    EXPECT_EQ(c.mSizeSectors, 8386560);
    EXPECT_EQ(c.mHeads, 16);
    EXPECT_EQ(c.mSectorsPerTrack, 63);
    Type("Size (sectors)", "100");
    // Less than a megabyte is raised to 2048 sectors, which is 1 MB.
    EXPECT_EQ(c.mSizeSectors, 2048);
    EXPECT_EQ(c.mSizeMB, 1);
    EXPECT_EQ(c.mHeads, 4);
    EXPECT_EQ(c.mSectorsPerTrack, 17);

    Click("Create OK");
    EXPECT_STREQ(c.mMessage, "Please specify a path for the VHD image.");
    Click("VHD Error OK");
    Click("Differencing disk image");
    snprintf(c.mPath, sizeof c.mPath, "%s", (mDir / "child").c_str());
    Click("Create OK");
    EXPECT_STREQ(c.mMessage, "Parent path is needed for a differencing disk image.");
    Click("VHD Error OK");
    snprintf(c.mParentPath, sizeof c.mParentPath, "%s", (mDir / "missing.vhd").c_str());
    Click("Create OK");
    // rfind with position 0 tests for a prefix, so the reason that follows may differ between
    // systems. A failed creation leaves the dialog open for another try.
    EXPECT_EQ(std::string(c.mMessage).rfind("VHD creation failed: ", 0), 0u) << c.mMessage;
    EXPECT_TRUE(c.mbOpen);
}

TEST_F(DevicesPageTest, BrowseResultsGoOnlyToTheWindowThatAskedAndAreCut) {
    Choose({"Add Device...", "Hard disks", "Hard disk"});
    Click("browseHD");
    // Two dialogs are now waiting, one for each of the answers below.
    Click("browseHD");
    // Cancelled and failed dialogs change nothing.
    Answer(true, {});
    Answer(false, {});
    Frame();
    EXPECT_STREQ(Scratch().mPath, "");
    // A long path is cut to the field's size less one.
    Click("browseHD");
    Answer(true, {std::string(2000, 'p')});
    Frame();
    EXPECT_EQ(std::string(Scratch().mPath), std::string(1023, 'p'));
    // A dialog still open when the window closes and opens for another device puts nothing
    // into the new window's field.
    Click("browseHD");
    // Closes the window while its dialog is still pending. The next page uses the same scratch
    // field, so a late answer matched by field alone would land in the wrong device.
    Click("Cancel");
    Choose({"Add Device...", "Hard disks", "Hard disk"});
    Answer(true, {mDir / "late.vhd"});
    Frame();
    EXPECT_STREQ(Scratch().mPath, "");
}

// The folder dialog runs zenity with --directory and no start folder; only the first path is
// used.
TEST(DevicesBrowse, FolderDialogThroughZenity) {
    QVTestTempDir dir("qvdevzenity");
    const std::string script = dir / "zenity";
    // Stands in for zenity: it saves its arguments for the check at the end and prints two paths,
    // one per line.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << (dir / "args") << "'\nprintf '/first/dir\\n/second\\n'\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    QVUISetFileDialogBackend(QVCreateZenityFileDialogBackend(script.c_str()));
    // Deliberately small. "/first/dir" has ten characters, so seven of them and the terminator
    // fit, leaving "/first/".
    char buffer[8] = {};
    DevBrowseForFolder(buffer, sizeof buffer);
    // The answer arrives from outside this loop and reaches the buffer through
    // DevBrowseApplyPending(), so the test polls for it. It gives up after 500 x 10 ms, about five
    // seconds.
    for (int i = 0; i < 500 && !buffer[0]; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DevBrowseApplyPending();
    }
    QVUISetFileDialogBackend(nullptr);
    EXPECT_STREQ(buffer, "/first/");
    EXPECT_EQ(Text(dir / "args"), "--file-selection --directory\n");
}

// The row menu: "Settings..." only with a page, the extended commands after "Remove" in folded
// order, and "Remove" taking the row away.
TEST_F(DevicesPageTest, RowMenuListsCommandsInOrder) {
    // The fixture does not register the extended commands, so without this call the row menu would
    // lack the copy entries checked below.
    QVRegisterDeviceXCmds(Manager());
    Choose({"Add Device...", "Cartridge devices", "R-Time 8"});
    ASSERT_EQ(Tree(), "rtime8@0:-1 ");
    RightClick("R-Time 8");
    EXPECT_EQ(QVUIDevicesSelectedIndex(), 0);
    EXPECT_FALSE(g_rects.count("Settings...##ctx"));
    // ("Paste" only shows with device text on the clipboard.)
    const char* order[] = {"Remove##ctx", "Copy", "Copy (With Children)", "Copy For Command Line"};
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        // Both labels must be present before their positions are compared, since indexing the map
        // with a missing one would insert an empty rectangle at 0.
        ASSERT_TRUE(g_rects.count(order[i]) && g_rects.count(order[i + 1])) << order[i];
        EXPECT_LT(g_rects[order[i]].y, g_rects[order[i + 1]].y) << order[i];
    }
    EXPECT_FALSE(g_rects.count("Mount VHD disk image in Windows"));
    Click("Remove##ctx");
    EXPECT_EQ(Tree(), "");
    EXPECT_EQ(QVUIDevicesSelectedIndex(), -1);
}

// A window opened from another page ("Configure H:..." on Acceleration) is drawn there too.
TEST_F(DevicesPageTest, ConfigurationWindowDrawsOverOtherPages) {
    Choose({"Add Device...", "HLE devices", "Host device (H:)"});
    ASSERT_TRUE(QVUIIsDeviceConfigOpen());
    Click("Cancel");
    ASSERT_EQ(Tree(), "");
    // Added through the manager, so no window opens by itself and the one drawn below can come
    // only from the explicit call.
    IQVDevice* host = Manager().AddDevice("hostfs", QVPropertySet(), false);
    ASSERT_NE(host, nullptr);
    mState.systemConfigCategory = kQVSysConfig_Acceleration;
    QVUIOpenDeviceConfig(host, &Manager());
    Frame();
    Click("Read only");
    Click("OK");
    EXPECT_FALSE(QVUIIsDeviceConfigOpen());
    EXPECT_EQ(Saved(), R"([{"tag":"hostfs","params":{"encodelfn":true,"longfilenames":false,"readonly":false}}])");
}

// Settings in -> page loaded and confirmed unchanged -> settings out ("refused": the page keeps
// the window open and the device keeps its settings).
struct PageCase {
    // Serves as both the device tag and the configuration tag of the definition made for the case,
    // so it alone selects the page.
    const char* mConfigTag;
    const char* mIn;
    const char* mOut;
};

// Inputs and outputs use the command-line form of a property set, where "$" starts a hexadecimal
// number and flags are written as 1 or 0. An empty input shows the defaults a page writes. The
// others show how it treats bad values: a Happy 810 rate of 100 is raised to 200 and 350.5 is
// rounded to 351, an 815 id of 5 drops to 4 because drives come in pairs, and an unknown network
// mode becomes "full". Expected keys are in sorted order.
const PageCase kPageCases[] = {
    // Drives.
    {"diskdrive1050", "", "id=0"},
    {"diskdrive1050", "id=5", "id=0"},
    {"diskdrivehappy810", "", "autospeedrate=266,id=0"},
    {"diskdrivehappy810", "autospeed=1,autospeedrate=350.5,id=3", "autospeed=1,autospeedrate=351,id=3"},
    {"diskdrivehappy810", "autospeedrate=100", "autospeedrate=200,id=0"},
    {"diskdrive815", "id=5", "id=4"},
    {"diskdrive815", "accurate_invert=true,id=9", "accurate_invert=1,id=0"},
    {"diskdriveatr8000", "", "drivetype0=1,drivetype1=0,drivetype2=0,drivetype3=0,signal1=rts,signal2=cts"},
    {"diskdriveatr8000", "drivetype0=7,drivetype2=2,signal1=dtr,signal2=srts",
     "drivetype0=0,drivetype1=0,drivetype2=2,drivetype3=0,signal1=dtr,signal2=srts"},
    {"diskdrivepercom", "id=9", "drivetype0=1,drivetype1=0,drivetype2=0,drivetype3=0,id=0"},
    {"diskdrivepercom", "id=7,drivetype3=1", "drivetype0=1,drivetype1=0,drivetype2=0,drivetype3=1,id=7"},
    {"diskdrivepercomat", "ddcapable=false", "ddcapable=0,drivetype0=1,drivetype1=0,drivetype2=0,drivetype3=0,use1795=0"},
    {"diskdrivepercomat", "ddcapable=false,use1795=true",
     "ddcapable=1,drivetype0=1,drivetype1=0,drivetype2=0,drivetype3=0,use1795=1"},
    {"diskdrivepercomatspd", "use1795=1", "drivetype0=1,drivetype1=0,drivetype2=0,drivetype3=0,use1795=1"},
    {"diskdriveamdc", "", "drive2=0,extdrive0=0,extdrive1=0,switches=64"},
    {"diskdriveamdc", "switches=$1F3,drive2=1,extdrive1=2,extdrive0=3", "drive2=1,extdrive0=0,extdrive1=2,switches=499"},
    {"karinmaxidrive", "sw3=7,drivetype1=9,drivetype2=9",
     "drivetype1=1,drivetype2=0,hwversion=0,sw1=0,sw2=0,sw3=7,sw4=0"},
    {"blackboxfloppy", "driveslot2=15,drivetype1=threeinch720K,drivemapping3=percom,drivemapping0=odd",
     "drivemapping0=xf551,drivemapping1=xf551,drivemapping2=xf551,drivemapping3=percom,driveslot0=0,driveslot1=0,"
     "driveslot2=0,driveslot3=0,drivetype0=fiveinch180K,drivetype1=threeinch720K,drivetype2=fiveinch180K,"
     "drivetype3=fiveinch180K"},
    // Storage, upgrades, video and sound.
    {"covox", "base=$D600,size=128", "base=54784,channels=4,size=64"},
    {"covox", "base=$D400,channels=1", "base=54784,channels=1,size=256"},
    {"covox", "base=$D280", "base=53888,channels=4,size=128"},
    {"soundboard", "", "base=53952,version=120"},
    {"soundboard", "base=$D700,version=200", "base=55040,version=200"},
    {"vbxe", "", "version=126"},
    {"vbxe", "alt_page=1,shared_mem=1,version=5", "alt_page=1,shared_mem=1,version=126"},
    {"xep80", "port=0", "port=4"},
    {"xep80", "", "port=2"},
    {"computereyes", "", "brightness=50"},
    {"computereyes", "brightness=70", "brightness=70"},
    {"videostillimage", "", ""},
    {"videostillimage", "path=/tmp/a.png", "path=/tmp/a.png"},
    {"blackbox", "", "blksize=512,dipsw=15,ramsize=8"},
    {"blackbox", "blksize=1024,ramsize=33,dipsw=255", "blksize=512,dipsw=255,ramsize=8"},
    {"blackbox", "blksize=256,ramsize=64", "blksize=256,dipsw=15,ramsize=64"},
    {"side3", "version=12", "led_enable=1,recovery=0,version=14"},
    {"side3", "led_enable=0", "led_enable=0,recovery=0,version=10"},
    {"kmkjzide", "", "enablesdx=1,id=0"},
    {"kmkjzide", "enablesdx=0,id=8", "id=0"},
    {"kmkjzide2", "", "enablesdx=1,id=0,nvramguard=1,revision=d"},
    {"kmkjzide2", "revision=x,writeprotect=1,id=7,enablesdx=0", "enablesdx=0,id=7,nvramguard=1,revision=d,writeprotect=1"},
    {"kmkjzide2", "revision=s,nvramguard=0", "enablesdx=1,id=0,nvramguard=0,revision=s"},
    {"myide2", "cpldver=5", "cpldver=2"},
    {"myide2", "cpldver=1", ""},
    {"corvus", "altports=1", "altports=1"},
    {"veronica", "", ""},
    {"veronica", "version1=1", "version1=1"},
    {"hdvirtfat16", "path=/tmp", "path=/tmp"},
    {"hdvirtsdfs", "", "refused"},
    // Serial, modems and network serial.
    {"modem", "", "check_rate=0,connect_rate=9600,ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=1,unthrottled=0"},
    {"modem", "connect_rate=250,port=23,termtype=xterm,emulevel=2,netmode=odd",
     "check_rate=0,connect_rate=300,emulevel=2,ipv6=1,netmode=full,outbound=1,port=23,telnet=1,telnetlf=1,termtype=xterm,"
     "unthrottled=0"},
    {"modem", "connect_rate=20000,termtype=vt100,netmode=minimal,outbound=0,dialaddr=bbs",
     "check_rate=0,connect_rate=38400,dialaddr=bbs,ipv6=1,netmode=minimal,outbound=0,telnet=1,telnetlf=1,termtype=vt100,"
     "unthrottled=0"},
    {"modem", "connect_rate=500000,emulevel=3", "check_rate=0,connect_rate=9600,ipv6=1,netmode=full,outbound=1,telnet=1,"
                                               "telnetlf=1,unthrottled=0"},
    {"1030", "emulevel=1", "emulevel=1,ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=1,unthrottled=0"},
    {"835", "emulevel=1,connect_rate=300", "ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=1,unthrottled=0"},
    {"1400xl", "netmode=none", "ipv6=1,netmode=none,outbound=1,telnet=1,telnetlf=1,unthrottled=0"},
    {"1030full", "emulevel=2,unthrottled=1", "emulevel=2,ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=1"},
    {"835full", "emulevel=2", "ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=1"},
    {"sx212", "", "connect_rate=1200,emulevel=0,ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=1,unthrottled=0"},
    {"sx212", "connect_rate=300,emulevel=1,telnetlf=0",
     "connect_rate=300,emulevel=2,ipv6=1,netmode=full,outbound=1,telnet=1,telnetlf=0,unthrottled=0"},
    {"pocketmodem", "port=70000", "ipv6=1,outbound=1,telnet=1,telnetlf=1"},
    {"850", "emulevel=3,unthrottled=1", "unthrottled=1"},
    {"850", "emulevel=2,baudex=1", "baudex=1,emulevel=2"},
    {"850full", "serbaud1=9,serbaud2=1,serbaud3=15,serbaud4=16", "serbaud1=0,serbaud2=1,serbaud3=15,serbaud4=0"},
    {"netserial", "", "baud_rate=31250,port=9000"},
    {"netserial", "listen=1,connect_addr=host", "baud_rate=31250,connect_addr=host,listen=1,port=9000"},
    {"netserial", "port=0", "refused"},
    {"netserial", "baud_rate=2000000", "refused"},
    {"pipeserial", "", "baud_rate=9600,pipe_name=QuelvanSerial"},
    {"pipeserial", "baud_rate=0,pipe_name=p", "pipe_name=p"},
    {"multiplexer", "", "device_id=-1,port=6522"},
    {"multiplexer", "device_id=8,allow_external=1", "allow_external=1,device_id=-1,port=6522"},
    {"multiplexer", "device_id=3,host_address=h,port=0", "device_id=3,host_address=h"},
    // Host, network and printers.
    {"pclink", "", ""},
    {"pclink", "path=/p,write=1,set_timestamps=0", "path=/p,write=1"},
    {"hostfs", "", "encodelfn=1,longfilenames=0"},
    {"hostfs", "readonly=0,longfilenames=1,path2=/b,fakedisk=1,lowercase=1",
     "encodelfn=1,fakedisk=1,longfilenames=1,path2=/b,readonly=0"},
    {"hostfs", "encodelfn=0,readonly=1", "encodelfn=0,longfilenames=0"},
    {"custom", "path=/d.qvdevice,hotreload=0,allowunsafe=1", "allowunsafe=1,path=/d.qvdevice"},
    {"parfilewriter", "text_mode=1", "text_mode=1"},
    {"printer", "translation_mode=raw", "translation_mode=raw"},
    {"printer", "translation_mode=x", "translation_mode=default"},
    {"820", "sound=1", "sound=1"},
    {"1029", "graphics=1,accurate_timing=1", "accurate_timing=1,graphics=1"},
    {"1020", "", "pencolor0=0,pencolor1=1,pencolor2=2,pencolor3=3"},
    {"1020", "pencolor1=9,pencolor3=0", "pencolor0=0,pencolor1=1,pencolor2=2,pencolor3=0"},
    {"dragoncart", "", "access=nat,netaddr=3232235520,netmask=4294967040"},
    {"dragoncart", "netmask=$FF00FF00", "refused"},
    {"dragoncart", "netaddr=0,netmask=0,access=none", "access=none,netaddr=0,netmask=0"},
    {"dragoncart", "tunaddr=$0A000001",
     "access=nat,netaddr=3232235520,netmask=4294967040,tunaddr=167772161,tunsrcport=0,tuntgtport=4789"},
    {"dragoncart", "tunaddr=$0A000001,tunsrcport=5000,tuntgtport=6000,fwaddr=$C0A80002,fwport=80",
     "access=nat,fwaddr=3232235522,fwport=80,netaddr=3232235520,netmask=4294967040,tunaddr=167772161,tunsrcport=5000,"
     "tuntgtport=6000"},
    {"dragoncart", "access=hostonly,fwaddr=$C0A80002,fwport=80", "access=hostonly,netaddr=3232235520,netmask=4294967040"},
    {"dragoncart", "fwaddr=$C0A80002,fwport=80,fwbindaddr=$7F000001",
     "access=nat,fwaddr=3232235522,fwbindaddr=2130706433,fwport=80,netaddr=3232235520,netmask=4294967040"},
};

TEST_F(DevicesPageTest, EveryPageLoadsAndSavesItsKeys) {
    // A deque, because adding at its end does not move the elements already there, and each device
    // keeps a pointer to its definition. A vector could reallocate and leave such a pointer
    // dangling.
    std::deque<QVDeviceDefinition> definitions;
    for (const PageCase& c : kPageCases) {
        SCOPED_TRACE(std::string(c.mConfigTag) + " <- " + c.mIn);
        // No factory is needed: the test creates the device itself, and the device takes its new
        // settings in place.
        definitions.push_back({c.mConfigTag, c.mConfigTag, L"Test device", nullptr, 0});
        QVPropertySet in;
        in.ParseFromCommandLineString(KQTextU8ToW(c.mIn, -1).c_str());
        kqrefptr<KeptSettingsDevice> device(new KeptSettingsDevice(&definitions.back(), in));
        Manager().AddDevice(device.get(), false);
        QVUIOpenDeviceConfig(device.get(), &Manager());
        Frame();
        Click("OK");
        const std::string out = KQTextWToU8(device->mSettings.ToCommandLineString().c_str(), -1).c_str();
        if (!strcmp(c.mOut, "refused")) {
            EXPECT_TRUE(QVUIIsDeviceConfigOpen());
            // A refusal must leave the device as it was, not half written. The window is then
            // cancelled, since the next case has to start with none open.
            EXPECT_EQ(out, KQTextWToU8(in.ToCommandLineString().c_str(), -1).c_str());
            Click("Cancel");
        } else {
            EXPECT_EQ(out, c.mOut);
        }
        EXPECT_FALSE(QVUIIsDeviceConfigOpen());
        Manager().RemoveDevice(device.get());
    }
}

// The pages' controls act on the keys they name.
TEST_F(DevicesPageTest, PageControlsChangeTheirKeys) {
    const QVDeviceDefinition defs[] = {
        {"modem", "modem", L"Modem", nullptr, 0},
        {"diskdrive815", "diskdrive815", L"815", nullptr, 0},
        {"820", "820", L"820", nullptr, 0},
        {"hostfs", "hostfs", L"Host", nullptr, 0},
    };
    // Opens the page for one definition with the given settings, performs the clicks and returns
    // what OK wrote. The reference held here keeps the device alive after the manager removes it,
    // so its settings can still be read for the result.
    auto run = [&](int def, const char* in, const std::function<void()>& act) {
        QVPropertySet props;
        props.ParseFromCommandLineString(KQTextU8ToW(in, -1).c_str());
        kqrefptr<KeptSettingsDevice> device(new KeptSettingsDevice(&defs[def], props));
        Manager().AddDevice(device.get(), false);
        QVUIOpenDeviceConfig(device.get(), &Manager());
        Frame();
        act();
        Click("OK");
        Manager().RemoveDevice(device.get());
        return std::string(KQTextWToU8(device->mSettings.ToCommandLineString().c_str(), -1).c_str());
    };
    // A new modem: not accepting, "9000" in the listen-port field; unticking outbound still writes
    // the dial address; "(custom)" with no text writes no terminal type.
    EXPECT_EQ(run(0, "dialaddr=bbs",
                  [&] {
                      EXPECT_FALSE(Scratch().mFlag[0]);
                      EXPECT_STREQ(Scratch().mText3, "9000");
                      Click("Terminal type");
                      Click("(custom)");
                      Click("Allow outbound");
                  }),
              "check_rate=0,connect_rate=9600,dialaddr=bbs,ipv6=1,netmode=full,outbound=0,telnet=1,telnetlf=1,"
              "unthrottled=0");
    EXPECT_EQ(run(0, "",
                  [&] {
                      Click("Accept connections");
                      Click("Connection speed");
                      Click("4800");
                  }),
              "check_rate=0,connect_rate=4800,ipv6=1,netmode=full,outbound=1,port=9000,telnet=1,telnetlf=1,"
              "unthrottled=0");
    EXPECT_EQ(run(1, "",
                  [&] {
                      // The id counts from zero and names the first drive of the pair, so drives 7
                      // and 8 are saved as 6.
                      Click("Drive pair");
                      Click("Drives 7-8 (D7-D8:)");
                  }),
              "id=6");
    // Sound stays greyed until both boxes above it are ticked.
    EXPECT_EQ(run(2, "",
                  [&] {
                      // This first click must have no effect. If the greyed box took it, the last
                      // click would untick it again and sound=1 would be missing from the result.
                      Click("Enable sound");
                      Click("Enable graphical output");
                      Click("Enable accurate timing");
                      Click("Enable sound");
                  }),
              "accurate_timing=1,graphics=1,sound=1");
    // Read only: unticked writes false, ticked again removes the key.
    EXPECT_EQ(run(3, "", [&] { Click("Read only"); }), "encodelfn=1,longfilenames=0,readonly=0");
    EXPECT_EQ(run(3, "readonly=0", [&] { Click("Read only"); }), "encodelfn=1,longfilenames=0");
}

// Runs the same address and mask pairs through the page's validation and through a Python model.
// The pairs include addresses with host bits set, masks with gaps, numbers above 255, trailing
// characters and missing parts, also with both fields wrong at once.
TEST(DevicesDragonCart, ValidationAgreesWithPythonIpaddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.0.0", "255.255.255.0"}, {"10.0.0.1", "255.0.0.0"},     {"0.0.0.0", "0.0.0.0"},
        {"1.2.3.4", "255.0.255.0"},       {"1.2.3.256", "255.255.0.0"},  {"1.2.3.4x", "255.255.255.255"},
        {"1.2.3", "255.255.255.0"},       {"1.2.3.4", "255.255.255.254"}, {"10.0.0.0", "255.255.255.128"},
        {"10.0.0.128", "255.255.255.128"}, {"a.b.c.d", "1.2.3"},          {"172.16.0.0", "255.240.0.0"},
        {"172.16.0.0", "0.255.255.255"},  {"255.255.255.255", "255.255.255.255"}, {"8.8.8.8", "128.0.0.0"},
    };
    QVTestTempDir dir("qvdevdragon");
    std::string input, ours;
    for (auto [address, mask] : cases) {
        input += std::string(address) + " " + mask + "\n";
        std::string line;
        // Several problems for one pair are joined with "|". A valid pair leaves an empty line, so
        // line numbers stay in step with the input.
        for (const char* problem : DevDragonCartProblems(address, mask))
            line += (line.empty() ? "" : "|") + std::string(problem);
        ours += line + "\n";
    }
    std::ofstream(dir / "pairs.txt") << input;
    EXPECT_EQ(RunOutput(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/data/dragoncart_model.py " +
                        (dir / "pairs.txt")),
              ours);
}

// Variables made for these tests, each with a known default. The shared "zz_adv" prefix lets the
// filter pick them out, and the one in capitals is there to check sorting and case folding.
QVConfigVarInt32 g_advInt("zz_adv.int", 5);
QVConfigVarBool g_advBool("zz_adv.bool", false);
QVConfigVarRGBColor g_advColour("zz_adv.colour", 0x102030);
QVConfigVarInt32 g_advUpper("ZZ_adv.upper", 1);

// The Advanced Configuration window in the same whole frames.
class AdvancedConfigTest : public DevicesPageTest {
protected:
    // The base setup comes first because it provides the simulator and the recorder. The System
    // Configuration window is then hidden, so the recorded labels are those of the advanced list.
    void SetUp() override {
        DevicesPageTest::SetUp();
        QVUIRegisterAdvancedConfigWindow();
        // Only this test's variables, so that all of them fit in the visible rows.
        SetFilter("zz_adv");
        mState.showSystemConfig = false;
        mState.showAdvancedConfig = true;
        Frame();
    }
    // The variables and the edit state are global, so changed values and an open editor would
    // carry over into the next test. The base teardown runs last because it shuts the simulator
    // down.
    void TearDown() override {
        for (QVConfigVar* var : {(QVConfigVar*)&g_advInt, (QVConfigVar*)&g_advBool, (QVConfigVar*)&g_advColour,
                                 (QVConfigVar*)&g_advUpper})
            var->Unset();
        QVUIGetAdvancedEditState() = QVUIAdvancedEditState();
        QVUIGetAdvancedFilter()[0] = 0;
        QVUISetWindowRenderer(24, [](QVSimulator*, QVUIState& state) { state.showAdvancedConfig = false; });
        DevicesPageTest::TearDown();
    }
    static void SetFilter(const char* text) { snprintf(QVUIGetAdvancedFilter(), 128, "%s", text); }
    // Opens the key without creating it, so asking has no side effect. A value type of 0 means
    // there is no such value.
    static bool Stored(const char* name) {
        KQRegistryAppKey key("Config Vars", false, false);
        return key.getValueType(name) != 0;
    }
};

// Covers a stored value that no variable claims: it must still be listed, sorted among the known
// ones, and be removable from the list and the registry.
TEST_F(AdvancedConfigTest, ListsSortedFilteredAndUnknownValues) {
    {
        // The value is written straight to the registry and the key closed before the variables
        // are loaded, which is when a name without a variable is picked up.
        KQRegistryAppKey key("Config Vars", true, false);
        key.setInt("zz_adv.stray", 3);
    }
    QVLoadConfigVars();
    Frame();
    ASSERT_TRUE(g_rects.count("zz_adv.stray"));
    // Byte order: upper case first; the stray value among the variables.
    EXPECT_LT(g_rects["ZZ_adv.upper"].y, g_rects["zz_adv.bool"].y);
    EXPECT_LT(g_rects["zz_adv.int"].y, g_rects["zz_adv.stray"].y);
    EXPECT_LT(g_rects["zz_adv.colour"].y, g_rects["zz_adv.int"].y);

    // The filter ignores case and matches part of a name: this text finds "zz_adv.int" but neither
    // the flag nor "ZZ_adv.upper".
    SetFilter("ZZ_ADV.IN");
    Frame();
    EXPECT_TRUE(g_rects.count("zz_adv.int"));
    EXPECT_FALSE(g_rects.count("zz_adv.bool"));
    EXPECT_FALSE(g_rects.count("ZZ_adv.upper"));
    SetFilter("zz_adv");
    Frame();

    RightClick("zz_adv.stray");
    Click("Unset");
    EXPECT_FALSE(g_rects.count("zz_adv.stray"));
    EXPECT_FALSE(Stored("zz_adv.stray"));
}

TEST_F(AdvancedConfigTest, EditsIntegerAndBoolAndResets) {
    Click("zz_adv.int", true);
    ASSERT_TRUE(QVUIGetAdvancedEditState().mbActive);
    EXPECT_STREQ(QVUIGetAdvancedEditState().mText, "5");
    // A rejected text keeps the editor open and the value.
    Type("##editval", "abc");
    EXPECT_TRUE(QVUIGetAdvancedEditState().mbActive);
    EXPECT_EQ((int)g_advInt, 5);
    Type("##editval", "42");
    EXPECT_FALSE(QVUIGetAdvancedEditState().mbActive);
    EXPECT_EQ((int)g_advInt, 42);
    // An override is tracked by this flag and by the stored value, not by comparing with the
    // default, so a reset has to clear both.
    EXPECT_TRUE(g_advInt.mbSet);
    EXPECT_TRUE(Stored("zz_adv.int"));

    RightClick("zz_adv.int");
    Click("Reset to Default");
    EXPECT_EQ((int)g_advInt, 5);
    EXPECT_FALSE(g_advInt.mbSet);
    EXPECT_FALSE(Stored("zz_adv.int"));

    Click("zz_adv.bool", true);
    ASSERT_TRUE(QVUIGetAdvancedEditState().mbActive);
    // A flag has no text to confirm: one click changes the value, stores the override and closes
    // the editor.
    Click("##editbool");
    EXPECT_TRUE((bool)g_advBool);
    EXPECT_FALSE(QVUIGetAdvancedEditState().mbActive);
    EXPECT_TRUE(g_advBool.mbSet);
}

// Opens the colour from the row menu instead of by double click, and leaves it with Escape. That
// has to close the window and end the edit together, with the colour left at its default; an edit
// still marked active would reappear when the window is next opened.
TEST_F(AdvancedConfigTest, ColourEditStartsFromItsValueAndEscapeCloses) {
    RightClick("zz_adv.colour");
    Click("Edit");
    ASSERT_TRUE(QVUIGetAdvancedEditState().mbActive);
    EXPECT_EQ(QVUIGetAdvancedEditState().mpVar, &g_advColour);
    EXPECT_STREQ(QVUIGetAdvancedEditState().mText, "#102030");
    EXPECT_TRUE(g_rects.count("##editcolor"));
    Key(ImGuiKey_Escape);
    EXPECT_FALSE(mState.showAdvancedConfig);
    EXPECT_FALSE(QVUIGetAdvancedEditState().mbActive);
    EXPECT_EQ((unsigned)g_advColour, 0x102030u);
}

}  // namespace devices_test
