/*
 * Drives the input mappings window and its map editor through headless frames and checks the
 * result in a real input manager. The fixture connects that manager to fake devices and an
 * in-memory registry, and a scripted capture object stands in for the game controller. Tests add
 * maps directly, open the window, click items by their recorded labels, then read the manager or
 * the editor's entries. The editor works on entries grouped by controller and flags, which are
 * written back to the map on OK. Closing matters: the window has to be rendered once with its flag
 * cleared before the UI goes away, so that the editor hands back its map and capture ends.
 */
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/input/lightpen.h>
#include <frontend/ui/input/uiinputmapeditor.h>
#include <frontend/ui/input/uiinputmappings.h>

#include "../../input/inputfakes.h"
#include "inputwindowtest.h"

#include <support/testfiles.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <gtest/gtest.h>
#include <machine/settingsfrontend.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace uiinputmappings_test {

using namespace inputfakes;

constexpr uint32 kJoy = kQVInputControllerType_Joystick;
constexpr uint32 kPaddle = kQVInputControllerType_Paddle;
constexpr uint32 kConsole = kQVInputControllerType_Console;

// Game controller capture as the joystick manager offers it, scripted.
struct FakeCapture final : public IQVUIJoystickCapture {
    // The mode last asked for. TearDown expects it to be off, so every test also checks that
    // capture was ended.
    bool mbOn = false;
    std::vector<bool> mModes;
    bool mbPending = false;
    uint32 mCode = 0;
    uint32 mAxis = 0;
    void SetCaptureMode(bool on) override {
        mbOn = on;
        mModes.push_back(on);
    }
    // Delivers one scripted input and clears the pending flag, so later polls report nothing until
    // a test sets it again. Direction code and axis code are returned together, and the editor
    // chooses between them.
    bool PollForCapture(int& unit, uint32& code, uint32& axisCode) override {
        if (!mbPending)
            return false;
        mbPending = false;
        unit = 0;
        code = mCode;
        axisCode = mAxis;
        return true;
    }
};

std::string U8(const wchar_t* s) { return KQTextWToU8(s, -1).c_str(); }

class InputMappingsTest : public ::testing::Test {
protected:
    // Static because the window renderer set in SetUp is a lambda without captures and has no
    // other way to reach the fixture's manager.
    static inline QVInputManager* sManager = nullptr;
    std::optional<KQRegistryProviderMemory> mStore;
    QVScheduler mFast, mSlow;
    FakePortManager mPorts;
    FakePokey mPokey;
    FakeChips mChips;
    QVLightPenPort mPen;
    QVInputManager mManager;
    FakeCapture mCapture;
    std::optional<InputWindowDriver> mUI;

    void SetUp() override {
        mStore.emplace();
        // Installed before the manager is initialised, so that registry access in these tests goes
        // to memory and not to the user's settings.
        KQSetRegistryProvider(&*mStore);
        KQRegistryAppKey::setDefaultKey("QuelvanTest");
        mPorts.mpLightPen = &mPen;
        mPen.Init(&mChips, &mChips);
        mManager.Init(&mFast, &mSlow, &mPokey, &mPorts, &mPen);
        sManager = &mManager;
        QVUIInputMapEditorSetJoystickCapture(&mCapture);
        mUI.emplace();
        // Set after the driver is built, because its constructor runs QVUIInstallInputWindows and
        // this renderer has to be the last one set for slot 9.
        QVUISetWindowRenderer(9, [](QVSimulator*, QVUIState& s) { QVUIRenderInputMappings(*sManager, s); });
    }
    void TearDown() override {
        // A test may end with the window open. The renderer is called directly with the flag
        // cleared, as the shell does not draw closed windows, and this has to happen while mUI
        // still exists.
        if (mUI->mState.showInputMappings) {
            mUI->mState.showInputMappings = false;
            QVUIRenderInputMappings(mManager, mUI->mState);
        }
        EXPECT_FALSE(mCapture.mbOn);
        // The UI goes first, while the capture object and the manager it may use are still in
        // place.
        mUI.reset();
        QVUIInputMapEditorSetJoystickCapture(nullptr);
        mManager.Shutdown();
        sManager = nullptr;
        KQSetRegistryProvider(nullptr);
    }
    // Adds a map to the manager and returns it without a reference of its own, so the pointer is
    // good only while the manager keeps the map. A test must not use it after deleting the map or
    // resetting all.
    QVInputMap* Map(const wchar_t* name, std::initializer_list<QVInputMap::Controller> controllers,
                    std::initializer_list<QVInputMap::Mapping> mappings, bool enable = true) {
        QVInputMap* m = new QVInputMap;
        m->AddRef();
        m->SetName(name);
        m->AddControllers(controllers.begin(), controllers.size());
        m->AddMappings(mappings.begin(), mappings.size());
        mManager.AddInputMap(m);
        mManager.ActivateInputMap(m, enable);
        m->Release();
        return m;
    }
    // The first frame creates the window, since ImGui ignores a position or size set by name for a
    // window it does not know. The next two frames draw it at its new place, so the recorded item
    // positions are current.
    void Open() {
        mUI->mState.showInputMappings = true;
        mUI->Frame();
        ImGui::SetWindowPos("Input Mappings", ImVec2(10, 10));
        ImGui::SetWindowSize("Input Mappings", ImVec2(900, 700));
        mUI->Frames(2);
    }
    // The maps' names in the manager's order.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (uint32 i = 0; i < mManager.GetInputMapCount(); ++i) {
            QVInputMap* m = nullptr;
            mManager.GetInputMapByIndex(i, &m);
            names.push_back(U8(m->GetName()));
            // GetInputMapByIndex hands out a reference, which has to be given back for each map.
            m->Release();
        }
        return names;
    }
    // Finds the nth map of that name, counting from 0, or null. The returned pointer is borrowed,
    // like that of Map.
    QVInputMap* Find(const std::string& name, int nth = 0) {
        for (uint32 i = 0; i < mManager.GetInputMapCount(); ++i) {
            QVInputMap* m = nullptr;
            mManager.GetInputMapByIndex(i, &m);
            m->Release();
            // nth is lowered only when the name matches. With nth = 1 the first match sees 1 and
            // goes on, the second sees 0 and is returned.
            if (U8(m->GetName()) == name && nth-- == 0)
                return m;
        }
        return nullptr;
    }
    bool WindowOpen(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        // ImGui keeps a window's record after it stops being drawn, so finding it is not enough.
        return w && w->Active;
    }
};

TEST_F(InputMappingsTest, WithoutMapsCloneEditAndDeleteDoNothingAndAddNamesByCount) {
    Open();
    for (const char* button : {"Clone", "Edit...", "Delete"})
        mUI->Click(button);
    EXPECT_EQ(mManager.GetInputMapCount(), 0u);
    EXPECT_EQ(QVUIInputMappingsGetSelection(), -1);
    EXPECT_FALSE(QVUIInputMapEditorIsOpen());

    Map(L"One", {}, {});
    Map(L"Input map 4", {}, {});
    // The disabled map counts too: three maps make the next name "Input map 4", although one is
    // already called that.
    Map(L"Three", {}, {}, false);
    mUI->Frame();
    mUI->Click("Add");
    // Index 1 asks for a second map of this name, so Add does not look for a free one.
    QVInputMap* added = Find("Input map 4", 1);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(mManager.IsInputMapEnabled(added));
    EXPECT_EQ(mManager.GetInputMapCount(), 4u);
}

TEST_F(InputMappingsTest, ControllersColumnAndCloneCopiesEverything) {
    // The source is disabled and has two controllers, a quick map flag and a fixed unit, so that a
    // field lost in cloning would show.
    QVInputMap* src = Map(L"Gamepad -> Joystick (port 1)", {{kJoy, 0}, {kPaddle, 1}},
                          {{0x2800, 0, 0}, {0x2000, 1, 0x800}}, false);
    src->SetQuickMap(true);
    src->SetSpecificInputUnit(2);
    Map(L"Console keys", {{kConsole, 0}}, {{0x70, 0, 0x200}});
    Open();
    // Units are shown from 1, so paddle unit 1 reads "P2", while the joystick at unit 0 has no
    // number here.
    EXPECT_TRUE(mUI->Has("ctrls|Gamepad -> Joystick (port 1)|Joystick, Paddle P2"));
    EXPECT_TRUE(mUI->Has("ctrls|Console keys|Console"));

    mUI->Click("row|Gamepad -> Joystick (port 1)");
    mUI->Click("Clone");
    QVInputMap* copy = Find("Gamepad -> Joystick (port 1) (copy)");
    ASSERT_NE(copy, nullptr);
    // A clone starts enabled even though its source is not. Cloning leaves the source's state
    // alone.
    EXPECT_TRUE(mManager.IsInputMapEnabled(copy));
    EXPECT_FALSE(mManager.IsInputMapEnabled(src));
    EXPECT_TRUE(copy->IsQuickMap());
    EXPECT_EQ(copy->GetSpecificInputUnit(), 2);
    kqfastvector<uint8> a, b;
    src->SaveToBytes(a);
    copy->SaveToBytes(b);
    // The records differ only in the name.
    QVInputMap probe;
    // Loads the copy's record into a scratch map, gives it the source's name and saves it again.
    // After that the two records must match byte for byte.
    ASSERT_TRUE(probe.LoadFromBytes(b.data(), b.size()));
    probe.SetName(src->GetName());
    probe.SaveToBytes(b);
    EXPECT_EQ(std::vector<uint8>(a.begin(), a.end()), std::vector<uint8>(b.begin(), b.end()));
}

TEST_F(InputMappingsTest, FlagsDeleteAndSelection) {
    QVInputMap* first = Map(L"A", {}, {}, false);
    Map(L"B", {}, {});
    Open();
    // The order is taken from the manager, not assumed to be that of creation, because the checks
    // below depend on which row comes first.
    const std::vector<std::string> order = Names();
    mUI->Click("en|A");
    EXPECT_TRUE(mManager.IsInputMapEnabled(first));
    mUI->Click("qm|A");
    EXPECT_TRUE(first->IsQuickMap());
    mUI->Click("row|" + order[1]);
    mUI->Click("Delete");
    EXPECT_EQ(Names(), std::vector<std::string>{order[0]});
    // With the last row deleted, the selection moves to the row that remains. When no row is left
    // it becomes -1.
    EXPECT_EQ(QVUIInputMappingsGetSelection(), 0);
    mUI->Click("Delete");
    EXPECT_EQ(mManager.GetInputMapCount(), 0u);
    EXPECT_EQ(QVUIInputMappingsGetSelection(), -1);
}

TEST_F(InputMappingsTest, F2RenamesOnlyTheSelectedRow) {
    Map(L"A", {}, {});
    Map(L"B", {}, {});
    Open();
    ImGuiIO& io = ImGui::GetIO();
    mUI->Click("row|A");
    mUI->Click("row|A");  // hover stays on A
    // A click leaves the mouse at the middle of the item, so this is a point over row A.
    const ImVec2 overA = io.MousePos;
    mUI->Click("row|B");
    mUI->Click("row|A");
    // A is selected but the mouse is elsewhere, so F2 must not open the name field.
    io.MousePos = ImVec2(overA.x, overA.y + 100);  // over neither row
    mUI->Frame({SDL_SCANCODE_F2});
    mUI->Frame();
    EXPECT_FALSE(mUI->Has("##name"));
    io.MousePos = overA;
    // One frame without keys lets the row see the mouse before F2 goes down.
    mUI->Frame();
    mUI->Frame({SDL_SCANCODE_F2});
    mUI->Frames(2);
    ASSERT_TRUE(mUI->Has("##name"));
    // The typed text has to replace the old name and not extend it, since the map must end up as
    // exactly "Zed".
    io.AddInputCharactersUTF8("Zed");
    mUI->Frame();
    mUI->Frame({ImGuiKey_Enter});
    mUI->Frame();
    EXPECT_NE(Find("Zed"), nullptr);
    EXPECT_EQ(Find("A"), nullptr);
    EXPECT_FALSE(mUI->Has("##name"));
}

TEST_F(InputMappingsTest, PresetsAndResetAll) {
    Open();
    mUI->Click("Presets...");
    mUI->Click("preset|Mouse -> ST Mouse (port 2)");
    QVInputMap* preset = Find("Mouse -> ST Mouse (port 2)");
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(mManager.IsInputMapEnabled(preset));
    EXPECT_FALSE(preset->IsQuickMap());
    mUI->Click("Reset All");
    mUI->Click("ConfirmReset|No");
    EXPECT_EQ(mManager.GetInputMapCount(), 1u);
    mUI->Click("Reset All");
    mUI->Click("ConfirmReset|Yes");
    // A second manager supplies the expected count, so the test need not know how many default
    // maps there are.
    QVInputManager defaults;
    defaults.ResetToDefaults();
    EXPECT_EQ(mManager.GetInputMapCount(), defaults.GetInputMapCount());
    // One map existed before the reset, so more than one shows that Yes took effect.
    EXPECT_GT(mManager.GetInputMapCount(), 1u);
    defaults.Shutdown();
}

TEST_F(InputMappingsTest, OKStoresTheKeyTheCategoriesAndTheFile) {
    QVTestTempDir dir;
    const char* old = getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string kept = old ? old : "";
    setenv("XDG_CONFIG_HOME", (dir / "").c_str(), 1);
    // The directory is cached, so the new variable has no effect until the cache is dropped.
    QVResetConfigDirCache();
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    const auto savedMaps = fe.mInputMapsExchange;
    const auto savedSelections = fe.mInputSelectionsExchange;
    int mapWrites = 0, selectionWrites = 0;
    // Adding the flag counts writes and ignores reads. The lambdas hold references to local
    // counters, so the saved functions must be put back before the test returns.
    fe.mInputMapsExchange = [&](KQRegistryKey&, bool write) { mapWrites += write; };
    fe.mInputSelectionsExchange = [&](KQRegistryKey&, bool write, uint32) { selectionWrites += write; };

    Map(L"Keep me", {{kJoy, 0}}, {{0x41, 0, 0}});
    Open();
    mUI->Click("OK");
    EXPECT_FALSE(mUI->mState.showInputMappings);
    {
        KQRegistryAppKey key("InputMaps", false, false);
        QVInputMap stored;
        EXPECT_TRUE(stored.Load(key, "Input map 0"));
        EXPECT_EQ(U8(stored.GetName()), "Keep me");
    }
    EXPECT_GE(mapWrites, 1);
    EXPECT_GE(selectionWrites, 1);
    // OK must also write the settings file, not only the registry held in memory.
    const std::vector<uint8> file = QVTestReadFile(dir / "quelvan/settings.ini");
    EXPECT_NE(std::string(file.begin(), file.end()).find("Keep me"), std::string::npos);

    fe.mInputMapsExchange = savedMaps;
    fe.mInputSelectionsExchange = savedSelections;
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Drops the temporary directory from the cache, or later tests would go on using a path that
    // is removed with dir.
    QVResetConfigDirCache();
}

// ---- the editor

TEST_F(InputMappingsTest, EditedMapIsInactiveUntilTheEditorCloses) {
    QVInputMap* active = Map(L"Active", {{kJoy, 0}}, {{0x41, 0, 0}});
    QVInputMap* inactive = Map(L"Inactive", {{kJoy, 1}}, {{0x42, 0, 0}}, false);
    Open();
    mUI->DoubleClick("row|Active");
    ASSERT_TRUE(QVUIInputMapEditorIsOpen());
    EXPECT_FALSE(mManager.IsInputMapEnabled(active));
    mUI->Click("Editor|Cancel");
    EXPECT_FALSE(QVUIInputMapEditorIsOpen());
    EXPECT_TRUE(mManager.IsInputMapEnabled(active));
    mUI->Click("row|Inactive");
    mUI->Click("Edit...");
    EXPECT_TRUE(QVUIInputMapEditorIsOpen());
    // Closing the editor restores the earlier state and does not simply enable the map: an
    // inactive map stays inactive even after OK.
    mUI->Click("Editor|OK");
    EXPECT_FALSE(mManager.IsInputMapEnabled(inactive));

    // Closing the window with Edit Mapping open gives the map back and ends capture mode.
    mUI->DoubleClick("row|Active");
    mUI->Click("ctrl|Joystick (port 1)");
    mUI->Click("Add Mapping");
    EXPECT_TRUE(WindowOpen("Edit Mapping"));
    EXPECT_TRUE(mCapture.mbOn);
    mUI->mState.showInputMappings = false;
    mUI->Frame();  // the shell draws no closed window
    QVUIRenderInputMappings(mManager, mUI->mState);
    EXPECT_FALSE(mCapture.mbOn);
    EXPECT_TRUE(mManager.IsInputMapEnabled(active));
    EXPECT_FALSE(QVUIInputMapEditorIsOpen());
}

TEST_F(InputMappingsTest, LoadGroupsByFlagsAndOKMergesThemAgain) {
    // Controllers 0 and 2 are the same joystick. Mappings are grouped by controller and flag bits,
    // so 0x41 and 0x43 share the "F1 on" entry although they use different controller indices.
    QVInputMap* map = Map(L"Flags", {{kJoy, 0}, {kPaddle, 3}, {kJoy, 0}},
                          {{0x41 | 0x50000, 0, 0x100}, {0x42, 0, 0x101}, {0x43 | 0x50000, 2, 0x102},
                           {QVInputCodeForUnit(0x2800, 2), 0, 0x000}},
                          false);
    LoadEditState(map);
    const std::vector<EditControllerInfo>& entries = QVUIInputMapEditorGetControllers();
    ASSERT_EQ(entries.size(), 2u);  // the paddle has no mappings
    EXPECT_EQ(QVUIInputMapEditorControllerLabel(entries[0]), "Joystick (port 1) (F1 on)");
    EXPECT_EQ(QVUIInputMapEditorControllerLabel(entries[1]), "Joystick (port 1)");
    EXPECT_EQ(entries[0].mappings.size(), 2u);
    EXPECT_EQ(entries[1].mappings.size(), 2u);
    EXPECT_EQ(entries[1].mappings[1].inputCode, 0x2800u);  // unit bits dropped
    // Entries with the same type and unit become one controller again. Mappings are written entry
    // by entry, so 0x43 moves ahead of 0x42 and its controller index changes from 2 to 0.
    QVUIInputMapEditorStore(*map);
    ASSERT_EQ(map->GetControllerCount(), 1u);
    ASSERT_EQ(map->GetMappingCount(), 4u);
    EXPECT_EQ(map->GetMapping(0).mInputCode, 0x41u | 0x50000);
    EXPECT_EQ(map->GetMapping(1).mInputCode, 0x43u | 0x50000);
    EXPECT_EQ(map->GetMapping(2).mInputCode, 0x42u);
    EXPECT_EQ(map->GetMapping(3).mInputCode, 0x2800u);
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(map->GetMapping(i).mControllerIndex, 0u);

    const EditControllerInfo labels[] = {
        {kJoy, 5, 0xA0000, {}},  {kPaddle, 3, 0, {}},   {kConsole, 2, 0x20000, {}},
        {17, 1, 0x10000, {}},    {99, 0, 0, {}},
    };
    // Joystick units from 4 up are MultiJoy ports, so 5 is #2. Paddle unit 3 is port 2, paddle B
    // (3 = 1 * 2 + 1). Bits 0x10000 and 0x20000 make F1 and F2 a condition, 0x40000 and 0x80000
    // demand them on: 0xA0000 is "F2 on", 0x20000 "F2 off".
    const char* const expected[] = {"Joystick (MultiJoy #2) (F2 on)", "Paddle B (port 2)", "Console (F2 off)",
                                    "PowerPad (port 2) (F1 off)", "Unknown"};
    for (size_t i = 0; i < std::size(labels); ++i)
        EXPECT_EQ(QVUIInputMapEditorControllerLabel(labels[i]), expected[i]);
}

TEST_F(InputMappingsTest, AddControllerWithDefaultsAndEditAConsoleEntry) {
    Map(L"Edit me", {{kConsole, 2}}, {{0x70, 0, 0x200}});
    Open();
    mUI->DoubleClick("row|Edit me");
    mUI->Click("Add Controller");
    mUI->Click("##ctrltype");
    mUI->Click("Paddle B (CX30)");
    mUI->Click("##port");
    mUI->Click("Port 2");
    mUI->Click("EditController|OK");
    // A reference to the editor's live list, so the checks after the second dialog see its
    // changes.
    const std::vector<EditControllerInfo>& entries = QVUIInputMapEditorGetControllers();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].type, kPaddle);
    // Port 2 and paddle B give 1 * 2 + 1 = 3.
    EXPECT_EQ(entries[1].unit, 3u);
    ASSERT_EQ(entries[1].mappings.size(), 6u);
    for (const EditMappingInfo& m : entries[1].mappings)
        EXPECT_EQ(m.inputCode, 0u);
    EXPECT_TRUE(mUI->Has("ctrl|Paddle B (port 2)"));

    mUI->DoubleClick("ctrl|Console");
    mUI->Click("EditController|OK");
    EXPECT_EQ(entries[0].type, kConsole);
    // The console has no unit, so OK turns the stored 2 into 0 and keeps the mapping.
    EXPECT_EQ(entries[0].unit, 0u);
    EXPECT_EQ(entries[0].mappings.size(), 1u);
}

TEST_F(InputMappingsTest, EditMappingTakesTheAxisOnlyForAnalogTargets) {
    Map(L"Paddles", {{kPaddle, 0}}, {{0, 0, 0x800}, {0, 0, 0x000}});
    Open();
    mUI->DoubleClick("row|Paddles");
    mUI->Frame();
    const std::vector<EditControllerInfo>& entries = QVUIInputMapEditorGetControllers();
    auto edit = [&](size_t j) {
        // The label is built from the mapping as it stands, because it names the input that an
        // earlier edit may have changed.
        mUI->DoubleClick("map|Paddle A (port 1)|" +
                         QVUIInputMapEditorMappingLabel(mManager, kPaddle, entries[0].mappings[j]));
        ASSERT_TRUE(WindowOpen("Edit Mapping"));
        mCapture.mbPending = true;
        mCapture.mCode = 0x2100;  // stick left
        mCapture.mAxis = 0x2000;
        // This frame polls the capture and puts the input into the dialog. OK then stores it.
        mUI->Frame();
        mUI->Click("EditMapping|OK");
    };
    edit(0);
    edit(1);
    // Target 0x800 is analog and takes the whole axis, 0x2000. Target 0x000 is a switch and takes
    // the direction, 0x2100.
    EXPECT_EQ(entries[0].mappings[0].inputCode, 0x2000u);
    EXPECT_EQ(entries[0].mappings[1].inputCode, 0x2100u);
    KQStringW name;
    mManager.GetNameForInputCode(0x2000, name);
    EXPECT_EQ(U8(name.c_str()), "Joy Axis 1H");
    EXPECT_FALSE(mCapture.mbOn);
}

TEST_F(InputMappingsTest, ToggleStoresNoSpeed) {
    // Packs the trigger mode at bit 16, the 7 at bit 20 and the 2 at bit 24 above target 0x100.
    // The label shows them as "Relative 7 >>2".
    const uint32 relative = kQVInputTriggerMode_Relative << 16 | 7 << 20 | 2 << 24 | 0x100;
    Map(L"Ramp", {{kJoy, 0}}, {{0x41, 0, relative}});
    Open();
    mUI->DoubleClick("row|Ramp");
    mUI->Frame();
    const std::vector<EditControllerInfo>& entries = QVUIInputMapEditorGetControllers();
    const std::string label = QVUIInputMapEditorMappingLabel(mManager, kJoy, entries[0].mappings[0]);
    EXPECT_NE(label.find(" (Relative 7 >>2)"), std::string::npos) << label;
    mUI->DoubleClick("map|Joystick (port 1)|" + label);
    mUI->Click("##mode");
    mUI->Click("mode|Toggle");
    mUI->Click("EditMapping|OK");
    // Toggle uses neither number, so the bits from 20 up must be 0 and not keep the old 7 and 2.
    EXPECT_EQ(entries[0].mappings[0].targetCode, (uint32)kQVInputTriggerMode_Toggle << 16 | 0x100);
}

TEST_F(InputMappingsTest, RebindKeysShiftOnReleaseEscapeAndShiftEscape) {
    Map(L"Four", {{kJoy, 0}}, {{0x41, 0, 0x100}, {0x42, 0, 0x101}, {0x43, 0, 0x102}, {0x44, 0, 0x103}});
    Open();
    mUI->DoubleClick("row|Four");
    mUI->Click("ctrl|Joystick (port 1)");
    mUI->Click("Rebind");
    EXPECT_TRUE(mCapture.mbOn);
    const std::vector<EditControllerInfo>& entries = QVUIInputMapEditorGetControllers();
    mUI->Frame({ImGuiKey_Escape});  // Escape alone binds Escape
    // Shift binds nothing while held, as it may be the start of Shift+Escape. It is bound on
    // release if no other key came.
    mUI->Frame({SDL_SCANCODE_LSHIFT});
    mUI->Frame();  // released: left Shift
    mUI->Frame({SDL_SCANCODE_Q});
    mUI->Frame();
    EXPECT_EQ(entries[0].mappings[0].inputCode, 0x1Bu);
    EXPECT_EQ(entries[0].mappings[1].inputCode, 0xA0u);
    EXPECT_EQ(entries[0].mappings[2].inputCode, 0x51u);
    EXPECT_TRUE(WindowOpen("Rebind Input"));
    // Shift+Escape ends rebinding. Neither key may be bound, not even Shift on its later release,
    // so the fourth mapping keeps 0x44.
    ImGui::GetIO().KeyShift = true;
    mUI->Frame({ImGuiKey_Escape, SDL_SCANCODE_LSHIFT});
    ImGui::GetIO().KeyShift = false;
    mUI->Frame();
    mUI->Frame();
    EXPECT_FALSE(WindowOpen("Rebind Input"));
    EXPECT_EQ(entries[0].mappings[3].inputCode, 0x44u);
    EXPECT_FALSE(mCapture.mbOn);
    // After the last mapping the window closes by itself.
    mUI->Click("map|Joystick (port 1)|" + QVUIInputMapEditorMappingLabel(mManager, kJoy, entries[0].mappings[3]));
    mUI->Click("Rebind");
    mUI->Frame({SDL_SCANCODE_Z});
    mUI->Frames(2);
    EXPECT_EQ(entries[0].mappings[3].inputCode, 0x5Au);
    EXPECT_FALSE(WindowOpen("Rebind Input"));
}

TEST_F(InputMappingsTest, AHighHostUnitIsKept) {
    QVInputMap* map = Map(L"Unit nine", {{kJoy, 0}}, {{0x2800, 0, 0}}, false);
    map->SetSpecificInputUnit(9);
    Open();
    mUI->DoubleClick("row|Unit nine");
    // The choice is one above the stored unit, so unit 9 is "Game controller 10".
    EXPECT_EQ(QVUIInputMapEditorGetGamepadUnit(), 10);
    mUI->Click("##gamepad");
    EXPECT_TRUE(mUI->Has("gamepad|Game controller 10"));
    EXPECT_TRUE(mUI->Has("gamepad|Game controller 7"));
    // Controller 8 is not offered but 10 is, so the list has an extra entry for the unit this map
    // already uses. Choosing it and pressing OK stores 10 - 1 = 9 again.
    EXPECT_FALSE(mUI->Has("gamepad|Game controller 8"));
    mUI->Click("gamepad|Game controller 10");
    mUI->Click("Editor|OK");
    EXPECT_EQ(map->GetSpecificInputUnit(), 9);
}

}  // namespace uiinputmappings_test
