/*
 * Builds the application's menus as data, without drawing them, and checks titles, order, check
 * marks, enabled states and what the actions do. Most tests run over a headless machine with its
 * settings in memory: a builder fills a QVUIMenu from the present state, an item is found by its
 * path of titles, and its action runs through QVUIRunMenuAction. A built menu is a snapshot, so a
 * test builds again to see a changed mark, while some actions read the state anew when they run.
 * The debugger, the dialog and display back ends, the settings provider and g_QVUIState are
 * process-wide, so fixtures and tests take down what they set up, and the order of this matters.
 */
#include "../uitestsupport.h"
#include "../uiscreentoolbackend.h"
#include "../../debugger/debuggeruitest.h"

#include <frontend/app/appservices.h>
#include <frontend/ui/menus/uimenubuilders.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <filesystem>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <support/testfiles.h>
#include <base/text.h>
#include <chips/video/gtia.h>
#include <debugger/debugger.h>
#include <frontend/commands/uicommands.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/debugger/verifierdialog.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/shell/filedialogbackend.h>
#include <frontend/ui/uideferred.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <machine/verifier.h>
#include <media/cart/cartridgeimage.h>
#include <sio/cassette/cassette.h>

#include <support/osmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

#include <string>
#include <vector>

namespace uimenumodel_test {

// The titles of a menu's items, separators as "-".
std::vector<std::string> Titles(const QVUIMenu& menu) {
    std::vector<std::string> titles;
    for (const QVUIMenuItem& item : menu.GetItems())
        titles.push_back(item.mKind == QVUIMenuItem::Kind::Separator ? "-" : item.mTitle);
    return titles;
}

// Runs the item at a path of titles as a click would, but without looking at mbEnabled.
// ASSERT_TRUE returns only from this helper, so after a missing item the calling test goes on.
void Choose(const QVUIMenu& menu, std::initializer_list<const char*> path) {
    const QVUIMenuItem* item = menu.Find(path);
    // The last title of the path names the item in a failure, so the path must not be empty.
    ASSERT_TRUE(item && item->mAction) << *(path.end() - 1);
    QVUIRunMenuAction(item->mAction);
}

// Titles hold at most 279 bytes and no broken UTF-8 character. After 278 letters the two bytes of
// the accented character would end at 280, so it is dropped whole; after 277 they end at 279 and
// it stays.
TEST(UIMenuModel, TitlesAreCutAtACharacterBoundary) {
    EXPECT_EQ(QVUIMenuCutTitle(std::string(300, 'a')), std::string(279, 'a'));
    // A two-byte character across the limit goes whole.
    EXPECT_EQ(QVUIMenuCutTitle(std::string(278, 'a') + "\xC3\xA9" + "b"), std::string(278, 'a'));
    // One that ends on the limit stays.
    EXPECT_EQ(QVUIMenuCutTitle(std::string(277, 'a') + "\xC3\xA9" + "b"), std::string(277, 'a') + "\xC3\xA9");
    EXPECT_EQ(QVUIMenuFormatTitle("%d. %s", 3, "x.atr"), "3. x.atr");

    QVUIMenu menu;
    // AddSubmenu returns the new submenu, so the chain builds Outer, Inner and Leaf inside one
    // another. The two flags of AddItem are checked, then enabled.
    menu.AddSubmenu("Outer").AddSubmenu("Inner").AddItem("Leaf", nullptr, true, false, [] {});
    menu.AddSeparator();
    const QVUIMenuItem* leaf = menu.Find({"Outer", "Inner", "Leaf"});
    ASSERT_TRUE(leaf);
    EXPECT_TRUE(leaf->mbChecked);
    EXPECT_FALSE(leaf->mbEnabled);
    // Each title is looked for one level below the last, and only there: Leaf is no direct child
    // of Outer, and Inner is none of the top level.
    EXPECT_EQ(menu.Find({"Outer", "Leaf"}), nullptr);
    EXPECT_EQ(menu.Find({"Inner"}), nullptr);
}

// Slash and backslash both end the folder part on every system, and a path that ends in a
// separator has an empty name.
TEST(UIMenuModel, FileNames) {
    const char* const cases[][2] = {
        {"/games/a/Star Raiders.atr", "Star Raiders.atr"},
        {"C:\\games\\Joust.xex", "Joust.xex"},
        {"/games/", ""},
        {"plain.cas", "plain.cas"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUIMenuFileName(c[0]), c[1]) << c[0];
}

// A machine with the built-in OS and the program's services, its settings in memory.
class MenuModelTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    std::optional<KQRegistryProviderMemory> mStore;
    std::unique_ptr<QVHeadlessMachine> mMachine;

    void SetUp() override {
        // The provider is taken off before the store is replaced, and the new, empty store is in
        // place before the machine is made, so nothing is read from or written to a store left by
        // another test.
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        mMachine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
        ASSERT_TRUE(mMachine);
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        QVSettingsSetSimulator(&Sim());
        QVUISetMenuContext(nullptr, nullptr);
        // Actions write to the global UI state, so each test starts from its defaults.
        g_QVUIState = QVUIState();
    }
    void TearDown() override {
        // The panes an opening of the debugger made go with their settings saved, before the
        // machine and the settings store.
        QVUIDebuggerShutdown();
        // The settings code loses its pointer to the simulator before the machine is destroyed,
        // and the store stays the provider until the machine is gone.
        QVSettingsSetSimulator(nullptr);
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
        KQSetRegistryProvider(nullptr);
        g_QVUIState = QVUIState();
    }
    QVSimulator& Sim() { return mMachine->Sim(); }
    // Fills a new menu from the state at this moment. The result does not follow later changes, so
    // a test calls this again before it looks at marks that should have changed.
    static QVUIMenu Build(QVUIMenuBuilder builder) {
        QVUIMenu menu;
        builder(menu);
        return menu;
    }
};

// Compares the whole list of titles, so an item that is added, moved or renamed has to be changed
// here too. The states are those of a machine with nothing attached.
TEST_F(MenuModelTest, FileMenuItemsInOrder) {
    const QVUIMenu file = Build(BuildFileMenu);
    const std::vector<std::string> expected = {
        "Boot Image...", "Open Image...", "Recently Booted", "-", "Disk Drives...", "Attach Disk", "Detach Disk",
        "Cassette", "-", "Load State...", "Save State...", "Quick Load State", "Quick Save State", "-",
        "Attach Special Cartridge", "Secondary Cartridge", "Attach Cartridge...", "Detach Cartridge",
        "Save Firmware", "-", "Exit"};
    EXPECT_EQ(Titles(file), expected);
    // No list, no tape, no cartridge, no quick state.
    EXPECT_FALSE(file.Find({"Recently Booted"})->mbEnabled);
    // With no recent images the submenu is there but has no items, not even "Clear List".
    EXPECT_TRUE(file.Find({"Recently Booted"})->mpSubmenu->GetItems().empty());
    EXPECT_FALSE(file.Find({"Cassette", "Unload"})->mbEnabled);
    EXPECT_FALSE(file.Find({"Cassette", "Save..."})->mbEnabled);
    EXPECT_FALSE(file.Find({"Detach Cartridge"})->mbEnabled);
    EXPECT_FALSE(file.Find({"Save Firmware", "Save Ultimate1MB Flash..."})->mbEnabled);
    // Compared with the actual quick-save state and not with a fixed value, because that state is
    // process-wide and does not belong to the fixture.
    EXPECT_EQ(QVUIHasQuickSaveState(), file.Find({"Quick Load State"})->mbEnabled);
    EXPECT_TRUE(file.Find({"Attach Disk", "Drive 8..."}));
    EXPECT_FALSE(file.Find({"Detach Disk", "Drive 1"})->mbEnabled);

    const std::vector<std::string> special = Titles(*file.Find({"Attach Special Cartridge"})->mpSubmenu);
    // Nineteen entries, a separator and BASIC make 21; the checks below take samples and fix the
    // end of the list.
    ASSERT_EQ(special.size(), 21u);
    EXPECT_EQ(special[0], "SuperCharger3D");
    EXPECT_EQ(special[5], "Empty 128K J(Atari)Cart");
    EXPECT_EQ(special[18], "Empty The!Cart 128MB flash cartridge");
    EXPECT_EQ(special[19], "-");
    EXPECT_EQ(special[20], "BASIC");

    Choose(file, {"Exit"});
    EXPECT_TRUE(g_QVUIState.showExitConfirm);
    Choose(file, {"Disk Drives..."});
    EXPECT_TRUE(g_QVUIState.showDiskManager);
}

TEST_F(MenuModelTest, RecentlyBootedKeepsGapsAndClearRemovesOnlyTheOrder) {
    {
        KQRegistryAppKey key("MRU List", true, false);
        // A stands in the order but gets no path. The numbers count places in the order, so C is
        // 1, A would be 2 and is left out, and B is 3.
        key.setString("Order", L"CAB");
        key.setString("C", L"/games/one.atr");
        key.setString("B", L"D:\\old\\three.xex");
    }
    const QVUIMenu file = Build(BuildFileMenu);
    const QVUIMenuItem* recent = file.Find({"Recently Booted"});
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->mbEnabled);
    const std::vector<std::string> expected = {"1. one.atr", "3. three.xex", "-", "Clear List"};
    EXPECT_EQ(Titles(*recent->mpSubmenu), expected);

    Choose(file, {"Recently Booted", "Clear List"});
    KQRegistryAppKey key("MRU List", false, false);
    KQStringW value;
    // The slots keep their paths, as C shows. Without an order none of them is listed, which is
    // enough to disable the item.
    EXPECT_FALSE(key.getString("Order", value));
    EXPECT_TRUE(key.getString("C", value));
    EXPECT_FALSE(Build(BuildFileMenu).Find({"Recently Booted"})->mbEnabled);
}

TEST_F(MenuModelTest, ALoadedTapeEnablesItsItems) {
    auto* deck = dynamic_cast<QVCassetteEmulator*>(Sim().GetCassette());
    ASSERT_TRUE(deck);
    const QVUIMenu before = Build(BuildFileMenu);
    // New Tape puts a tape into the deck, so no tape file is needed.
    Choose(before, {"Cassette", "New Tape"});
    ASSERT_TRUE(deck->IsLoaded());
    const QVUIMenu file = Build(BuildFileMenu);
    for (const char* item : {"Unload", "Save...", "Export Audio Tape..."})
        EXPECT_TRUE(file.Find({"Cassette", item})->mbEnabled) << item;
    // Taken from the menu built with the tape in, where Unload has just been seen enabled.
    Choose(file, {"Cassette", "Unload"});
    EXPECT_FALSE(deck->IsLoaded());
}

TEST_F(MenuModelTest, SpecialCartridgesAndDetachOnA5200) {
    Choose(Build(BuildFileMenu), {"Attach Special Cartridge", "Empty 128K J(Atari)Cart"});
    ASSERT_TRUE(Sim().IsCartridgeAttached(0));
    ASSERT_TRUE(Sim().GetCartridgeSlot(0));
    // The mode shows that the chosen entry was attached, and not just some cartridge.
    EXPECT_EQ(Sim().GetCartridgeSlot(0)->GetMode(), 102u);
    const QVUIMenu file = Build(BuildFileMenu);
    EXPECT_TRUE(file.Find({"Detach Cartridge"})->mbEnabled);
    EXPECT_TRUE(file.Find({"Save Firmware", "Save Cartridge..."})->mbEnabled);
    Choose(file, {"Detach Cartridge"});
    EXPECT_FALSE(Sim().IsCartridgeAttached(0));

    // On a 5200 the slot gets the default cartridge back.
    Sim().SetHardwareMode(kQVHardwareMode_5200);
    Sim().ColdReset();
    Choose(Build(BuildFileMenu), {"Attach Special Cartridge", "Empty DCart"});
    Choose(Build(BuildFileMenu), {"Detach Cartridge"});
    EXPECT_TRUE(Sim().IsCartridgeAttached(0));
    // A cartridge would also be attached if the detach had done nothing, so its mode must no
    // longer be 106, the one the empty DCart is expected to have.
    EXPECT_NE(Sim().GetCartridgeSlot(0)->GetMode(), 106u);
}

TEST_F(MenuModelTest, DetachAllCoversFifteenDrives) {
    IQVDiskEmulator* last = Sim().GetDiskEmulator(14);
    ASSERT_TRUE(last);
    // Index 14 is the fifteenth drive. It is switched on first, so finding it off afterwards shows
    // that "All" went that far.
    last->SetEnabled(true);
    Choose(Build(BuildFileMenu), {"Detach Disk", "All"});
    EXPECT_FALSE(last->IsEnabled());
}

// The items are worded "Disable", so a mark means that the switch is off. With P/M collisions on
// and playfield collisions off, only the second item is checked.
TEST_F(MenuModelTest, CheatChecksAreTheInverseOfTheCollisionSwitches) {
    QVGTIAEmulator& gtia = Sim().GetGTIA();
    gtia.SetPMCollisionsEnabled(true);
    gtia.SetPFCollisionsEnabled(false);
    const QVUIMenu cheat = Build(BuildCheatMenu);
    const std::vector<std::string> expected = {"Cheater...", "-", "Disable P/M Collisions",
                                               "Disable Playfield Collisions"};
    EXPECT_EQ(Titles(cheat), expected);
    EXPECT_FALSE(cheat.Find({"Disable P/M Collisions"})->mbChecked);
    EXPECT_TRUE(cheat.Find({"Disable Playfield Collisions"})->mbChecked);
    // A toggle reads the switch when it runs.
    gtia.SetPMCollisionsEnabled(false);
    // The menu was built with P/M collisions on, and they are off now. An action that used the
    // state of the build would switch them off once more; one that reads the switch turns them on.
    Choose(cheat, {"Disable P/M Collisions"});
    EXPECT_TRUE(gtia.ArePMCollisionsEnabled());
    Choose(cheat, {"Disable Playfield Collisions"});
    EXPECT_TRUE(gtia.ArePFCollisionsEnabled());
    Choose(cheat, {"Cheater..."});
    EXPECT_TRUE(g_QVUIState.showCheater);
}

TEST_F(MenuModelTest, PortMenusListTheirMapsByName) {
    auto* manager = dynamic_cast<QVInputManager*>(Sim().GetInputManager());
    ASSERT_TRUE(manager);
    // Maps the manager already has would show up in the port menus, so the lists are made to hold
    // just the four added here.
    manager->RemoveAllInputMaps();
    // Keeps the maps at known indexes for the checks below: 0 is "Keys", 1 and 2 are "joy", 3 is
    // "other".
    std::vector<kqrefptr<QVInputMap>> maps;
    // Port 1: "Keys", "joy" and a second "joy"; port 2: "other".
    for (const auto& [name, unit] : {std::pair{L"Keys", 0u}, {L"joy", 0u}, {L"joy", 0u}, {L"other", 1u}}) {
        kqrefptr<QVInputMap> map(new QVInputMap);
        map->SetName(name);
        // The controller's unit decides which port menu lists the map: unit 0 is Port 1 and unit 1
        // is Port 2.
        map->AddController(kQVInputControllerType_Joystick, unit);
        manager->AddInputMap(map);
        maps.push_back(map);
    }
    manager->ActivateInputMap(maps[3], true);
    const QVUIMenu input = Build(BuildInputMenu);
    // Sorted without regard to case, so "joy" comes before "Keys"; by character code the capital K
    // would be first. Maps of equal name are each listed.
    const std::vector<std::string> port1 = {"None", "joy", "joy", "Keys"};
    EXPECT_EQ(Titles(*input.Find({"Port 1"})->mpSubmenu), port1);
    // "None" is checked while no map of that port is active, so the active map of Port 2 has no
    // effect on Port 1.
    EXPECT_TRUE(input.Find({"Port 1", "None"})->mbChecked);
    EXPECT_FALSE(input.Find({"Port 2", "None"})->mbChecked);
    EXPECT_TRUE(input.Find({"Port 2", "other"})->mbChecked);
    EXPECT_TRUE(input.Find({"Port 4"}));

    // Both maps named so become active; a map of another port stays as it was.
    Choose(input, {"Port 1", "joy"});
    EXPECT_TRUE(manager->IsInputMapEnabled(maps[1]));
    EXPECT_TRUE(manager->IsInputMapEnabled(maps[2]));
    EXPECT_FALSE(manager->IsInputMapEnabled(maps[0]));
    EXPECT_TRUE(manager->IsInputMapEnabled(maps[3]));
    const QVUIMenu again = Build(BuildInputMenu);
    EXPECT_FALSE(again.Find({"Port 1", "None"})->mbChecked);
    // Choosing a name turns the port's other maps off, so the names of one port work like radio
    // items.
    Choose(again, {"Port 1", "Keys"});
    EXPECT_TRUE(manager->IsInputMapEnabled(maps[0]));
    EXPECT_FALSE(manager->IsInputMapEnabled(maps[1]));
    Choose(again, {"Port 1", "None"});
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(manager->IsInputMapEnabled(maps[i])) << i;
    // "None" on Port 1 switches off that port's maps only.
    EXPECT_TRUE(manager->IsInputMapEnabled(maps[3]));
    manager->RemoveAllInputMaps();
}

// Entry i of one list belongs to entry i of the other, so a test can look at a request and answer
// it later by calling its completion.
struct CapturedDialogs {
    std::vector<QVFileDialogRequest> mRequests;
    std::vector<QVFileDialogCompletion> mCompletions;
};

// Takes the place of the native file dialog. Show stores the request and returns at once, so the
// test decides when and how it is answered. The UI owns the back end, so the record lives outside
// it and has to outlive it.
class CapturingDialogBackend : public IQVFileDialogBackend {
public:
    explicit CapturingDialogBackend(CapturedDialogs& out) : mOut(out) {}
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        mOut.mRequests.push_back(request);
        mOut.mCompletions.push_back(std::move(completion));
    }

private:
    CapturedDialogs& mOut;
};

// The two tools that turn a chosen file into another ask for the output, then queue both.
TEST_F(MenuModelTest, ConvertersAskForTheirOutputFile) {
    RecordingUIMachine machine;
    QVUISetMachine(&machine);
    CapturedDialogs dialogs;
    QVUISetFileDialogBackend(std::make_unique<CapturingDialogBackend>(dialogs));
    const QVUIMenu tools = Build(BuildToolsMenu);
    QVTestTempDir dir("qvmenutools");
    ASSERT_TRUE(dir.ok());
    const std::string report = dir / "report.wav";
    struct Case {
        const char* mpItem;
        const char* mpInput;
        std::string mOutput;
        const char* mpLog;
    };
    const Case cases[] = {
        {"Convert SAP to EXE...", "/in/tune.sap", "/out/tune.xex", "sap(/in/tune.sap,/out/tune.xex)"},
        {"Analyze tape decoding...", "/in/tape.wav", report, "analyze(/in/tape.wav)"},
    };
    // Each case goes through two dialogs. The answer to the first is only noted;
    // QVUIProcessMenuToolDialogs then opens the second, whose answer queues the job that
    // QVUIPollDeferredActions hands to the machine.
    for (const Case& c : cases) {
        // Emptied for each case, so the counts of 1 and 2 and the indexes 0 and 1 hold every time.
        dialogs = CapturedDialogs();
        machine.mLog.clear();
        Choose(tools, {c.mpItem});
        ASSERT_EQ(dialogs.mRequests.size(), 1u) << c.mpItem;
        EXPECT_FALSE(dialogs.mRequests[0].mbSave);
        dialogs.mCompletions[0](true, {c.mpInput}, 0);
        // Polling here shows that nothing is queued while only the input file is known.
        QVUIPollDeferredActions();
        EXPECT_TRUE(machine.mLog.empty()) << c.mpItem;
        QVUIProcessMenuToolDialogs();
        ASSERT_EQ(dialogs.mRequests.size(), 2u) << c.mpItem;
        EXPECT_TRUE(dialogs.mRequests[1].mbSave);
        dialogs.mCompletions[1](true, {c.mOutput}, 0);
        QVUIPollDeferredActions();
        ASSERT_FALSE(machine.mLog.empty()) << c.mpItem;
        EXPECT_EQ(machine.mLog[0], c.mpLog);
    }
    // A cancelled output dialog queues nothing.
    dialogs = CapturedDialogs();
    machine.mLog.clear();
    Choose(tools, {"Convert SAP to EXE..."});
    dialogs.mCompletions[0](true, {"/in/tune.sap"}, 0);
    QVUIProcessMenuToolDialogs();
    ASSERT_EQ(dialogs.mCompletions.size(), 2u);
    // A cancel arrives with the same first argument as a choice; the empty list of paths is what
    // marks it.
    dialogs.mCompletions[1](true, {}, -1);
    QVUIPollDeferredActions();
    EXPECT_TRUE(machine.mLog.empty());
    // Takes the capturing back end out before the record it refers to goes out of scope.
    QVUISetFileDialogBackend(nullptr);
    QVUISetMachine(nullptr);
    QVUIGetToolResult() = QVUIToolResult();
}

// Follows the Debug menu through a closed, an open and again a closed debugger, then opens the
// verifier's window and leaves it by a mouse click.
TEST_F(MenuModelTest, DebugOptionsAndTheVerifier) {
    IQVDebugger* debugger = QVGetDebugger();
    ASSERT_TRUE(debugger);
    // The expectations are relative to the value found, whatever it is, and that value is put back
    // afterwards.
    const bool breakAtRun = debugger->IsBreakOnEXERunAddrEnabled();
    const QVUIMenu debug = Build(BuildDebugMenu);
    const QVUIMenuItem* item = debug.Find({"Options", "Break at EXE Run Address"});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->mbChecked, breakAtRun);
    EXPECT_TRUE(item->mbEnabled);
    Choose(debug, {"Options", "Break at EXE Run Address"});
    EXPECT_EQ(debugger->IsBreakOnEXERunAddrEnabled(), !breakAtRun);
    EXPECT_EQ(Build(BuildDebugMenu).Find({"Options", "Break at EXE Run Address"})->mbChecked, !breakAtRun);
    debugger->SetBreakOnEXERunAddrEnabled(breakAtRun);

    // With the debugger closed only "Enable Debugger" of its own items is enabled; it opens
    // the debugger, which enables run and steps, and closes it again.
    EXPECT_TRUE(debug.Find({"Enable Debugger"})->mbEnabled);
    EXPECT_FALSE(debug.Find({"Enable Debugger"})->mbChecked);
    for (const char* title : {"Run/Break", "Break", "Step Into", "Toggle Breakpoint", "New Breakpoint..."})
        EXPECT_FALSE(debug.Find({title})->mbEnabled) << title;
    EXPECT_FALSE(debug.Find({"Window"})->mbEnabled);
    // The same item opens and closes the debugger; its action does not depend on the mark it was
    // built with.
    Choose(debug, {"Enable Debugger"});
    ASSERT_TRUE(QVUIDebuggerIsOpen());
    EXPECT_TRUE(debugger->IsEnabled());
    const QVUIMenu open = Build(BuildDebugMenu);
    EXPECT_TRUE(open.Find({"Enable Debugger"})->mbChecked);
    for (const char* title : {"Run/Break", "Step Into", "Step Over", "Step Out", "Toggle Breakpoint", "New Breakpoint..."})
        EXPECT_TRUE(open.Find({title})->mbEnabled) << title;
    // Break only makes sense while the machine runs, so it is compared with the running state and
    // not with a fixed value.
    EXPECT_EQ(open.Find({"Break"})->mbEnabled, debugger->IsRunning());
    EXPECT_TRUE(open.Find({"Window"})->mbEnabled);
    // The Window menu's pane items follow the open debugger's panes: the console is shown, and
    // no pane has the focus before a frame is drawn.
    const QVUIMenu window = Build(BuildWindowMenu);
    ASSERT_TRUE(QVUIDebuggerHasVisiblePanes());
    EXPECT_TRUE(window.Find({"Next Pane"})->mbEnabled);
    EXPECT_TRUE(window.Find({"Previous Pane"})->mbEnabled);
    // Close and Undock act on the pane with the focus, while Next Pane and Previous Pane only need
    // a visible one.
    EXPECT_EQ(window.Find({"Close"})->mbEnabled, QVUIDebuggerGetFocusedPaneId() != 0);
    EXPECT_EQ(window.Find({"Undock"})->mbEnabled, QVUIDebuggerGetFocusedPaneId() != 0);
    // Targets and Debug Display open their panes; New Breakpoint... the breakpoints pane and the
    // dialog for a new one.
    Choose(open, {"Window", "Targets"});
    ASSERT_TRUE(QVUIDebuggerGetPane(12));
    // No frame has been drawn since the choice, so the focus is still only a request on the pane.
    EXPECT_TRUE(QVUIDebuggerGetPane(12)->mbVisible && QVUIDebuggerGetPane(12)->mbFocusRequested);
    Choose(open, {"Window", "Debug Display"});
    ASSERT_TRUE(QVUIDebuggerGetPane(10));
    EXPECT_TRUE(QVUIDebuggerGetPane(10)->mbVisible && QVUIDebuggerGetPane(10)->mbFocusRequested);
    // New Breakpoint... runs its command (tests/frontend/app/appcommands_test.cpp).
    EXPECT_EQ(open.Find({"New Breakpoint..."})->mCommand, "Debug.NewBreakpoint");
    Choose(open, {"Enable Debugger"});
    EXPECT_FALSE(QVUIDebuggerIsOpen());
    EXPECT_FALSE(debugger->IsEnabled());
    EXPECT_FALSE(debug.Find({"Verifier..."})->mbChecked);
    Sim().SetVerifierEnabled(true);
    // Set before the window opens, which has to take over these same flags, as the comparison with
    // 0x208 below shows.
    Sim().GetVerifier()->SetFlags(0x208);
    EXPECT_TRUE(Build(BuildDebugMenu).Find({"Verifier..."})->mbChecked);
    // The item opens the window on the verifier's checks.
    EXPECT_FALSE(QVUIIsVerifierDialogOpen());
    Choose(debug, {"Verifier..."});
    EXPECT_TRUE(QVUIIsVerifierDialogOpen());
    EXPECT_EQ(QVUIGetVerifierDialogFlags(), 0x208u);
    {
        // The finder exists before the first frame, so it can learn where that frame draws the
        // button.
        ImGuiItemFinder items;
        QVUIState state;
        mUI.Frame(state);
        ImVec2 at;
        ASSERT_TRUE(items.Centre("Cancel", at));
        ImGuiIO& io = ImGui::GetIO();
        // Moving, pressing and releasing each get a frame of their own, because ImGui takes a
        // click from the change of the button between frames.
        io.MousePos = at;
        mUI.Frame(state);
        io.MouseDown[0] = true;
        mUI.Frame(state);
        io.MouseDown[0] = false;
        mUI.Frame(state);
    }
    EXPECT_FALSE(QVUIIsVerifierDialogOpen());
    Sim().SetVerifierEnabled(false);
}

// Each item without its service is disabled and says why on hover.
void ExpectUnavailable(const QVUIMenu& menu, std::initializer_list<const char*> path, const char* reason) {
    const QVUIMenuItem* item = menu.Find(path);
    ASSERT_TRUE(item) << *(path.end() - 1);
    EXPECT_FALSE(item->mbEnabled) << item->mTitle;
    EXPECT_EQ(item->mTooltip, reason) << item->mTitle;
}

// The Window item is disabled, but its submenu is still filled, and the panes in it give the same
// reason as the item itself.
TEST_F(MenuModelTest, DebugWindowListsThePanesDisabledWithoutTheDebugger) {
    const QVUIMenu debug = Build(BuildDebugMenu);
    constexpr char kNoDebugger[] = "Enable the debugger first (Debug › Enable Debugger).";
    ExpectUnavailable(debug, {"Window"}, kNoDebugger);
    const QVUIMenu& window = *debug.Find({"Window"})->mpSubmenu;
    const std::vector<std::string> panes = {"Console", "Registers", "Disassembly", "Call Stack", "History",
                                            "Memory",  "Watch",     "Breakpoints", "Targets",    "Debug Display"};
    EXPECT_EQ(Titles(window), panes);
    const std::vector<std::string> memory = {"Memory 1", "Memory 2", "Memory 3", "Memory 4"};
    const std::vector<std::string> watch = {"Watch 1", "Watch 2", "Watch 3", "Watch 4"};
    EXPECT_EQ(Titles(*window.Find({"Memory"})->mpSubmenu), memory);
    EXPECT_EQ(Titles(*window.Find({"Watch"})->mpSubmenu), watch);
    // Memory and Watch are left out, as they lead to submenus of their own; one numbered pane of
    // each is checked below.
    for (const char* pane :
         {"Console", "Registers", "Disassembly", "Call Stack", "History", "Breakpoints", "Targets", "Debug Display"})
        ExpectUnavailable(window, {pane}, kNoDebugger);
    ExpectUnavailable(window, {"Memory", "Memory 4"}, kNoDebugger);
    ExpectUnavailable(window, {"Watch", "Watch 1"}, kNoDebugger);
    ExpectUnavailable(debug, {"New Breakpoint..."}, kNoDebugger);
}

TEST_F(MenuModelTest, SourceFileListOpensItsDialogWhileTheDebuggerIsOpen) {
    // The debugger and the console services are set up here by hand, and the end of the test takes
    // them down in the opposite order.
    QVInitDebugger(Sim());
    QVUIDebuggerInstallConsoleServices(&Sim());
    ExpectUnavailable(Build(BuildDebugMenu), {"Source File List..."}, "Enable the debugger first (Debug › Enable Debugger).");
    QVUIDebuggerOpen();
    const QVUIMenu debug = Build(BuildDebugMenu);
    const QVUIMenuItem* item = debug.Find({"Source File List..."});
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->mbEnabled);
    EXPECT_FALSE(QVUIDebuggerIsSourceListDialogOpen());
    item->mAction();
    EXPECT_TRUE(QVUIDebuggerIsSourceListDialogOpen());
    QVUIDebuggerClose();
    // The fixture's TearDown makes this call again, so it has to bear being called twice.
    QVUIDebuggerShutdown();
    // The dialog was left open, so its state must go with the debugger's windows and not wait for
    // the next opening.
    EXPECT_FALSE(QVUIDebuggerIsSourceListDialogOpen());
    QVUIDebuggerInstallConsoleServices(nullptr);
    QVShutdownDebugger();
}

// The file chosen in Open Source File's dialog opens in a source pane at the next frame.
TEST_F(MenuModelTest, OpenSourceFileOpensTheChosenFileInASourcePane) {
    QVInitDebugger(Sim());
    QVUIDebuggerInstallConsoleServices(&Sim());
    ExpectUnavailable(Build(BuildDebugMenu), {"Open Source File..."}, "Enable the debugger first (Debug › Enable Debugger).");
    QVUIDebuggerOpen();
    CapturedDialogs dialogs;
    QVUISetFileDialogBackend(std::make_unique<CapturingDialogBackend>(dialogs));
    QVTestTempDir dir("qvmenusource");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "main.s";
    // The temporary stream closes the file at the end of the statement, before it is chosen in the
    // dialog.
    std::ofstream(path) << "        lda #1\n";

    Choose(Build(BuildDebugMenu), {"Open Source File..."});
    ASSERT_EQ(dialogs.mRequests.size(), 1u);
    EXPECT_FALSE(dialogs.mRequests[0].mbSave);
    // The dialog gives the path as UTF-8, while source panes are looked up by a wide string.
    const KQStringW wide = KQTextU8ToW(KQStringSpanA(path.data(), path.size()));
    // Looked up before the answer too, so the pane found later cannot be one that was already
    // there.
    EXPECT_FALSE(QVImGuiFindSourcePane(wide.c_str()));
    dialogs.mCompletions[0](true, {path}, 0);
    // The answer only leaves the path behind; this call, made outside the dialog's callback, opens
    // the pane.
    QVUIProcessDeferredMenuDialogs(nullptr);
    EXPECT_TRUE(QVImGuiFindSourcePane(wide.c_str()));

    QVUISetFileDialogBackend(nullptr);
    QVUIDebuggerClose();
    QVUIDebuggerShutdown();
    QVUIDebuggerInstallConsoleServices(nullptr);
    QVShutdownDebugger();
}

// Profile › Profile View and Performance Analyzer... open the trace viewer, with the debugger
// closed too.
TEST_F(MenuModelTest, ProfileViewAndThePerformanceAnalyzerOpenTheTraceViewer) {
    QVInitDebugger(Sim());
    QVUIDebuggerInstallConsoleServices(&Sim());
    EXPECT_FALSE(QVUIDebuggerGetPane(kQVPaneId_TraceViewer));
    Choose(Build(BuildDebugMenu), {"Profile", "Profile View"});
    EXPECT_TRUE(QVUIDebuggerGetPane(kQVPaneId_TraceViewer));
    // The viewer is taken down between the halves, so the second item has to open it by itself.
    QVUIDebuggerShutdown();
    EXPECT_FALSE(QVUIDebuggerGetPane(kQVPaneId_TraceViewer));
    Choose(Build(BuildDebugMenu), {"Performance Analyzer..."});
    EXPECT_TRUE(QVUIDebuggerGetPane(kQVPaneId_TraceViewer));
    QVUIDebuggerShutdown();
    QVUIDebuggerInstallConsoleServices(nullptr);
    QVShutdownDebugger();
}

TEST_F(MenuModelTest, OnlineItemsHUDEmoticonsAndPreferences) {
    const QVUIMenu online = Build(BuildOnlineMenu);
    // "Stop Hosting" joins only while a session is active.
    const std::vector<std::string> expected = {"Browse Hosted Games...", "Host Games...", "-", "Show Session HUD",
                                               "Show Emoticons", "Preferences..."};
    EXPECT_EQ(Titles(online), expected);
    // A reference to the state shared by all netplay screens, so changes made by the actions are
    // seen at once.
    QVNetplayUI::State& st = QVNetplayUI::GetState();
    // Without a nickname both ask for one first; with one they open their windows.
    st.nickname.clear();
    // With neither a nickname nor the anonymous choice there is no name to appear under, so the
    // nickname screen comes first.
    st.anonymous = false;
    Choose(online, {"Browse Hosted Games..."});
    EXPECT_EQ(st.screen, QVNetplayUI::Screen::Nickname);
    // Going back to no screen after each choice keeps the next check from passing on a screen that
    // was left open.
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    st.nickname = "Ann";
    // Cleared first, so that finding it set shows that opening the browser asks for a new list.
    st.refreshRequested = false;
    Choose(online, {"Browse Hosted Games..."});
    EXPECT_EQ(st.screen, QVNetplayUI::Screen::Browser);
    EXPECT_TRUE(st.refreshRequested);
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    Choose(online, {"Host Games..."});
    EXPECT_EQ(st.screen, QVNetplayUI::Screen::MyHostedGames);
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
    st.nickname.clear();
    const bool hud = st.showSessionHUD;
    EXPECT_EQ(online.Find({"Show Session HUD"})->mbChecked, hud);
    Choose(online, {"Show Session HUD"});
    EXPECT_EQ(st.showSessionHUD, !hud);
    // The default given is the old value, so an entry that was never stored would read as hud and
    // fail. Only a stored change passes.
    EXPECT_EQ(KQRegistryAppKey("Netplay", false, false).getBool("ShowSessionHUD", hud), !hud);
    // Puts back the shared state by hand; the stored value goes away with the in-memory settings.
    st.showSessionHUD = hud;

    const bool send = QVEmoteNetplay::GetSendEnabled();
    EXPECT_EQ(online.Find({"Show Emoticons"})->mbChecked, send);
    Choose(online, {"Show Emoticons"});
    EXPECT_EQ(QVEmoteNetplay::GetSendEnabled(), !send);
    // The switch belongs to the emote code and not to the fixture, so the value found is set
    // again.
    QVEmoteNetplay::SetSendEnabled(send);

    Choose(online, {"Preferences..."});
    EXPECT_EQ(st.screen, QVNetplayUI::Screen::Prefs);
    // Opening the preferences from the menu also asks for the focus on the nickname field.
    EXPECT_TRUE(QVNetplayUI::ConsumeFocusRequest(QVNetplayUI::kFocusPrefsNickname));
    QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
}

// Logs each value passed to SetFullscreen, so setting the same value twice can be told from a
// toggle; g_fullscreen alone would only show the last one.
std::vector<bool> g_fullscreenSets;
bool g_fullscreen = false;
bool GetFullscreen() { return g_fullscreen; }
void SetFullscreen(bool on) {
    g_fullscreen = on;
    g_fullscreenSets.push_back(on);
}

// The View menu over a back end with screen effects.
class ViewMenuTest : public MenuModelTest {
protected:
    ScreenToolBackend mBackend;
    void SetUp() override {
        // The base fixture is set up first and taken down last, so the back end and the fullscreen
        // handlers are off before the machine goes.
        MenuModelTest::SetUp();
        QVUISetDisplayBackend(&mBackend);
        QVSetFullscreenHandlers(GetFullscreen, SetFullscreen);
    }
    void TearDown() override {
        QVSetFullscreenHandlers(nullptr, nullptr);
        QVUISetDisplayBackend(nullptr);
        MenuModelTest::TearDown();
    }
    // The titles of the checked items of a submenu.
    static std::vector<std::string> Checked(const QVUIMenu& menu, std::initializer_list<const char*> path) {
        // Looks only at the direct items of the submenu; a nested one, such as Vertical Override,
        // needs its own path. The path has to lead to an item that has a submenu.
        std::vector<std::string> checked;
        for (const QVUIMenuItem& item : menu.Find(path)->mpSubmenu->GetItems())
            if (item.mbChecked)
                checked.push_back(item.mTitle);
        return checked;
    }
};

TEST_F(ViewMenuTest, ItemsInOrderAndTheirGroups) {
    // The numbers of the filter modes do not follow the menu's order: 4 is checked as "Sharp
    // Bilinear", the third mode listed.
    QVUISetDisplayFilterMode(4);
    Sim().GetGTIA().SetOverscanMode(QVGTIAEmulator::OverscanMode::kWidescreen);
    Sim().GetGTIA().SetVerticalOverscanMode(QVGTIAEmulator::VerticalOverscanMode::kExtended);
    const QVUIMenu view = Build(BuildViewMenu);
    const std::vector<std::string> expected = {
        "Full Screen", "-", "Filter Mode", "Filter Sharpness", "Video Frame", "Overscan Mode", "-",
        "Vertical Sync", "Show FPS", "Video Outputs", "-", "Adjust Colors...", "Screen Effects",
        "Customize HUD...", "Calibrate...", "-", "Display", "Printer Output", "-", "Copy Frame to Clipboard",
        "Copy Frame to Clipboard (True Aspect)", "Save Frame...", "Save Frame (True Aspect)...", "Text Selection",
        "-", "Game Library", "Switch to Gaming Mode"};
    EXPECT_EQ(Titles(view), expected);
    const std::vector<std::string> filter = {"Next Mode", "-", "Point", "Bilinear", "Sharp Bilinear", "Bicubic",
                                             "Default (Any Suitable)"};
    EXPECT_EQ(Titles(*view.Find({"Filter Mode"})->mpSubmenu), filter);
    EXPECT_EQ(Checked(view, {"Filter Mode"}), std::vector<std::string>{"Sharp Bilinear"});
    EXPECT_EQ(Checked(view, {"Overscan Mode"}), std::vector<std::string>{"Widescreen"});
    EXPECT_EQ(Checked(view, {"Overscan Mode", "Vertical Override"}), std::vector<std::string>{"Extended"});
    const std::vector<std::string> frame = {"Fit to Window", "Preserve Aspect Ratio",
                                            "Preserve Aspect Ratio (fixed multiples only)", "Square Pixels",
                                            "Square Pixels (fixed multiples only)", "-", "Pan/Zoom Tool",
                                            "Reset Pan and Zoom", "Reset Panning", "Reset Zoom"};
    EXPECT_EQ(Titles(*view.Find({"Video Frame"})->mpSubmenu), frame);
    // Without a second output "Next Output" is absent, not disabled.
    const std::vector<std::string> outputs = {"1 Computer Output", "Auto-Switch Video Output"};
    EXPECT_EQ(Titles(*view.Find({"Video Outputs"})->mpSubmenu), outputs);
    const std::vector<std::string> text = {"Copy Text", "Copy Escaped Text", "Copy Hex", "Copy Unicode",
                                           "Paste Text", "-", "Select All", "Deselect"};
    EXPECT_EQ(Titles(*view.Find({"Text Selection"})->mpSubmenu), text);
    // Nothing is selected on the screen, so there is nothing to copy, while Select All needs no
    // selection.
    EXPECT_FALSE(view.Find({"Text Selection", "Copy Hex"})->mbEnabled);
    EXPECT_TRUE(view.Find({"Text Selection", "Select All"})->mbEnabled);

    ExpectUnavailable(view, {"Display"}, "Enable the debugger first (Debug › Enable Debugger).");
    ExpectUnavailable(view, {"Printer Output"}, "Enable the debugger first (Debug › Enable Debugger).");
    ExpectUnavailable(view, {"Copy Frame to Clipboard (True Aspect)"},
                      "Copying at the true aspect ratio is not available yet.");
    // Switching to Gaming Mode stores the mode at once (into a settings folder of the test's own)
    // and turns on the navigation of its style.
    {
        QVTestTempDir dir;
        const char* old = getenv("XDG_CONFIG_HOME");
        // The value is copied because setenv may make the pointer from getenv invalid. After this,
        // old only tells whether the variable was set at all.
        const std::string kept = old ? old : "";
        setenv("XDG_CONFIG_HOME", (dir / "").c_str(), 1);
        // The settings folder is cached, so the cache has to be dropped after each change of the
        // variable. Otherwise the file would go to the folder found before.
        QVResetConfigDirCache();
        EXPECT_TRUE(view.Find({"Switch to Gaming Mode"})->mbEnabled);
        Choose(view, {"Switch to Gaming Mode"});
        EXPECT_TRUE(QVUIIsGamingMode());
        EXPECT_EQ(KQRegistryAppKey("UI", false, false).getInt("Mode", 0), 1);
        EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
        EXPECT_TRUE(std::filesystem::exists(dir / "quelvan/settings.ini"));
        // The mode and the style that came with it are put back, since the other tests expect the
        // desktop's.
        QVUISetMode(kQVUIMode_Desktop);
        QVUIApplyModeStyle(1.0f);
        if (old)
            setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    // Radio items set their value; "Next Mode" reads the mode when it runs.
    Choose(view, {"Overscan Mode", "Extended"});
    EXPECT_EQ(Sim().GetGTIA().GetOverscanMode(), QVGTIAEmulator::OverscanMode::kExtended);
    Choose(view, {"Overscan Mode", "Vertical Override", "Off"});
    EXPECT_EQ(Sim().GetGTIA().GetVerticalOverscanMode(), QVGTIAEmulator::VerticalOverscanMode::kDerived);
    QVUISetDisplayFilterMode(3);
    // After mode 3 the cycle starts again at 0 and does not go on to 4, the number of "Sharp
    // Bilinear".
    Choose(view, {"Filter Mode", "Next Mode"});
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 0);
    Choose(view, {"Filter Sharpness", "Sharper"});
    EXPECT_EQ(QVUIGetViewFilterSharpness(), 2);
    Choose(view, {"Calibrate..."});
    EXPECT_TRUE(g_QVUIState.showCalibration);
    Choose(view, {"Game Library"});
    EXPECT_TRUE(g_QVUIState.showGameLibrary);

    // A back end without screen effects has no such submenu.
    mBackend.mbScreenFX = false;
    EXPECT_FALSE(Build(BuildViewMenu).Find({"Screen Effects"}));
}

// Both clicks of one build set the state captured when it was built; the next build reads it again.
TEST_F(ViewMenuTest, FullScreenUsesTheStateOfItsBuild) {
    // The flag and the log are globals that keep their values between tests, so both are set to a
    // known start.
    g_fullscreen = false;
    g_fullscreenSets.clear();
    const QVUIMenu view = Build(BuildViewMenu);
    EXPECT_FALSE(view.Find({"Full Screen"})->mbChecked);
    Choose(view, {"Full Screen"});
    // The menu was built out of full screen, so its action asks for true both times. A toggle that
    // read the state when it ran would log true, then false.
    Choose(view, {"Full Screen"});
    EXPECT_EQ(g_fullscreenSets, (std::vector<bool>{true, true}));
    const QVUIMenu again = Build(BuildViewMenu);
    EXPECT_TRUE(again.Find({"Full Screen"})->mbChecked);
    Choose(again, {"Full Screen"});
    EXPECT_FALSE(g_fullscreen);
}

TEST_F(ViewMenuTest, ScreenEffectsFollowTheLoadedPreset) {
    // Opening View with a preset loaded makes it the mode, before its submenu is looked at.
    g_QVUIState.screenEffectsMode = 1;
    mBackend.mPreset = "/packs/crt.slangp";
    const QVUIMenu view = Build(BuildViewMenu);
    // Building the menu is not without effects: it replaced the mode 1 set above, because the back
    // end has a preset loaded.
    EXPECT_EQ(g_QVUIState.screenEffectsMode, 2);
    const std::vector<std::string> effects = {"(None)", "Basic", "-", "Preset", "-", "Shader Parameters...",
                                              "Shader Setup..."};
    EXPECT_EQ(Titles(*view.Find({"Screen Effects"})->mpSubmenu), effects);
    EXPECT_EQ(view.Find({"Screen Effects", "Preset"})->mKind, QVUIMenuItem::Kind::Custom);
    // With a preset as the mode, neither "(None)" nor "Basic" may be marked.
    EXPECT_TRUE(Checked(view, {"Screen Effects"}).empty());
    // The same item opens one of two windows: the preset's parameters here, and the screen effects
    // window once Basic is chosen.
    Choose(view, {"Screen Effects", "Shader Parameters..."});
    EXPECT_TRUE(g_QVUIState.showShaderParameters);

    Choose(view, {"Screen Effects", "(None)"});
    EXPECT_EQ(g_QVUIState.screenEffectsMode, 0);
    // The preset has to be unloaded as well; if it stayed in the back end, the next build would
    // make it the mode again.
    EXPECT_FALSE(mBackend.HasShaderPreset());
    const QVUIMenu none = Build(BuildViewMenu);
    EXPECT_EQ(Checked(none, {"Screen Effects"}), std::vector<std::string>{"(None)"});
    ExpectUnavailable(none, {"Screen Effects", "Shader Parameters..."}, "Select Basic or a Preset first.");

    Choose(none, {"Screen Effects", "Basic"});
    const QVUIMenu basic = Build(BuildViewMenu);
    EXPECT_TRUE(basic.Find({"Screen Effects", "Shader Parameters..."})->mbEnabled);
    Choose(basic, {"Screen Effects", "Shader Parameters..."});
    EXPECT_TRUE(g_QVUIState.showScreenEffects);
    Choose(basic, {"Screen Effects", "Shader Setup..."});
    EXPECT_TRUE(g_QVUIState.showShaderSetupHelp);
}

// Counts the runs of the command registered below, whose handler is a plain function and so needs
// a global to report to.
int g_homeRuns = 0;
void TestHome() { ++g_homeRuns; }

TEST_F(MenuModelTest, ToolsWindowAndHelp) {
    const std::vector<std::string> tools = {
        "Disk Explorer...", "Convert SAP to EXE...", "Export ROM set...", "Analyze tape decoding...", "-",
        "First Time Setup...", "-", "Keyboard Shortcuts...", "Compatibility Database...",
        "Advanced Configuration..."};
    EXPECT_EQ(Titles(Build(BuildToolsMenu)), tools);

    const QVUIMenu window = Build(BuildWindowMenu);
    // Each size is a multiple of 336 x 240; 3x, for example, is 1008 x 720.
    const std::vector<std::string> sizes = {"1x (336x240)", "2x (672x480)", "3x (1008x720)", "4x (1344x960)"};
    EXPECT_EQ(Titles(*window.Find({"Adjust Window Size"})->mpSubmenu), sizes);
    // The debugger has no panes here, so nothing can be closed, undocked or stepped to.
    for (const char* pane : {"Close", "Undock", "Next Pane", "Previous Pane"})
        EXPECT_FALSE(window.Find({pane})->mbEnabled) << pane;

    const QVUIMenu help = Build(BuildHelpMenu);
    const std::vector<std::string> titles = {"Contents",           "About", "Change Log", "Command-Line Help",
                                             "Export Debugger Help...", "Check For Updates", "Quelvan Home..."};
    EXPECT_EQ(Titles(help), titles);
    EXPECT_TRUE(help.Find({"Contents"})->mbEnabled);
    EXPECT_FALSE(help.Find({"Check For Updates"})->mbEnabled);
    Choose(help, {"Contents"});
    EXPECT_TRUE(g_QVUIState.showHelpContents);
    Choose(help, {"Command-Line Help"});
    EXPECT_TRUE(g_QVUIState.showCommandLineHelp);

    // Static, so the table stays in existence after the test, whether the manager copies the
    // entries or keeps pointing to them.
    static const QVUICommand kHome[] = {{"Help.Online", TestHome, false, nullptr, nullptr, nullptr}};
    QVUIGetCommandManager()->RegisterCommands(kHome, 1);
    g_homeRuns = 0;
    // The item runs the registered "Help.Online" command and no code of its own, which is what the
    // count shows.
    Choose(Build(BuildHelpMenu), {"Quelvan Home..."});
    EXPECT_EQ(g_homeRuns, 1);
}

TEST_F(MenuModelTest, RecordStartsAreEnabledWhileNothingRecords) {
    const QVUIMenu record = Build(BuildRecordMenu);
    const std::vector<std::string> expected = {"Record Raw Audio...", "Record Audio...", "Record Video...",
                                               "Record SAP Type R...", "Record VGM...", "-", "Stop Recording",
                                               "Pause/Resume Recording"};
    EXPECT_EQ(Titles(record), expected);
    // With nothing being recorded every kind of recording can be started, and there is nothing to
    // stop or pause.
    for (const char* start : {"Record Raw Audio...", "Record Audio...", "Record Video...", "Record SAP Type R...",
                              "Record VGM..."})
        EXPECT_TRUE(record.Find({start})->mbEnabled) << start;
    EXPECT_FALSE(record.Find({"Record Video..."})->mbChecked);
    EXPECT_FALSE(record.Find({"Stop Recording"})->mbEnabled);
    EXPECT_FALSE(record.Find({"Pause/Resume Recording"})->mbEnabled);
}

// A failing loader is reported, not thrown through the menu.
TEST_F(MenuModelTest, ActionErrorsAreReported) {
    // The result is shared, so one left by an earlier failure could pass the check; it is emptied
    // first.
    QVUIGetToolResult() = QVUIToolResult();
    // Choose goes through this same call, so an exception thrown by an action in the other tests
    // shows up there as a missing effect and not as an exception.
    QVUIRunMenuAction([] { throw KQException("cannot load"); });
    EXPECT_TRUE(QVUIGetToolResult().mbShow);
    // The exception's text is searched for, not compared as a whole, so the report may put other
    // words around it.
    EXPECT_NE(QVUIGetToolResult().mMessage.find("cannot load"), std::string::npos);
}

}  // namespace uimenumodel_test
