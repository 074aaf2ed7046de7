// The input manager's presets and default set, the maps and selections in the settings (also
// through a settings file and a fresh registry), the names of input and target codes and the
// host input units.
#include "inputfakes.h"

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <machine/settingsfrontend.h>

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace inputpresets_test {

using namespace inputfakes;

// Gives each test a manager wired to fake hardware and an empty settings store in memory. Members
// are destroyed in reverse order, so the manager goes first, while the schedulers, fakes, pen and
// store it was set up with still exist.
class InputPresetsTest : public testing::Test {
protected:
    InputPresetsTest() {
        KQSetRegistryProvider(&mStore);
        // The port manager gets its light pen before the manager is initialised with both.
        mPorts.mpLightPen = &mPen;
        mPen.Init(&mChips, &mChips);
        mManager.Init(&mFast, &mSlow, &mPokey, &mPorts, &mPen);
    }
    ~InputPresetsTest() override {
        // Shutdown runs while the test's store is still the registry provider. The provider is
        // then cleared, because the store ends with the fixture and the global pointer would
        // outlive it.
        mManager.Shutdown();
        KQSetRegistryProvider(nullptr);
    }

    // name [enabled] [quick] per map, in name order.
    std::vector<std::string> Maps(QVInputManager& m) const {
        std::vector<std::string> out;
        for (uint32 i = 0; i < m.GetInputMapCount(); ++i) {
            QVInputMap* map = nullptr;
            // A successful call hands out a reference, which the Release at the end of the loop
            // body gives back.
            EXPECT_TRUE(m.GetInputMapByIndex(i, &map));
            std::string s;
            // Keeps the low byte of each character, which is enough for the ASCII names used here.
            for (const wchar_t* p = map->GetName(); *p; ++p)
                s += (char)*p;
            s += m.IsInputMapEnabled(map) ? " on" : "";
            s += map->IsQuickMap() ? " quick" : "";
            out.push_back(s);
            map->Release();
        }
        // Sorting makes the result independent of the manager's own order. It compares bytes, so
        // capitals come before small letters.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns the first map with exactly this name, or null. The caller gets no reference of its
    // own: the pointer is good while the manager holds the map, and must not be released.
    QVInputMap* Find(const wchar_t* name) {
        for (uint32 i = 0; i < mManager.GetInputMapCount(); ++i) {
            QVInputMap* map = nullptr;
            mManager.GetInputMapByIndex(i, &map);
            map->Release();
            if (!wcscmp(map->GetName(), name))
                return map;
        }
        return nullptr;
    }
    // Makes an empty named map and hands it to the manager. The local reference is dropped at the
    // end, so the returned pointer lives by the manager's reference and the caller must not
    // release it.
    QVInputMap* Add(const wchar_t* name) {
        QVInputMap* map = new QVInputMap;
        map->AddRef();
        map->SetName(name);
        mManager.AddInputMap(map);
        map->Release();
        return map;
    }

    KQRegistryProviderMemory mStore;
    QVScheduler mFast, mSlow;
    FakePortManager mPorts;
    FakePokey mPokey;
    FakeChips mChips;
    QVLightPenPort mPen;
    QVInputManager mManager;
};

TEST_F(InputPresetsTest, PresetsCarryTheirExactCodes) {
    // An assertion that ends the test, since the table below looks up definitions by index up to
    // 18 and dereferences them unchecked. Index 19 is the first one past the end and gives null.
    ASSERT_EQ(QVInputManager::GetPresetMapDefCount(), 19u);
    EXPECT_EQ(QVInputManager::GetPresetMapDef(19), nullptr);
    struct Case {
        uint32 preset, mapping, input, controller, target;
    };
    // The low 16 bits of a target code name the target and the upper half says how it is driven.
    // In 0x510000 the digit 1 is auto-fire and the 5 its speed; in 0x0A640102 the digits 6 and A
    // are the 6/10 and 0x0102 is left.
    const Case cases[] = {
        {2, 0, 0x25, 0, 0x0A640102},  // Left, relative 6/10
        {11, 3, 0x28, 0, 0x06440101},
        {12, 9, 0x2801, 0, 0x510000},  // auto-fire, speed 5
        {12, 13, 0x2807, 1, 0x200},    // Start on the console controller
        {15, 6, 0x2802, 0, 0x507},
        {16, 3, 0, 0, 0x00060002},  // "On-screen" held by an inverted identifier 0
        {18, 1, 0x27, 0, 0x00540103},
    };
    for (const Case& c : cases) {
        QVInputMap* map = nullptr;
        QVInputManager::InitPresetMap(*QVInputManager::GetPresetMapDef(c.preset), &map);
        // A reference into the map, so the map is released only after the three checks.
        const QVInputMap::Mapping& m = map->GetMapping(c.mapping);
        EXPECT_EQ(m.mInputCode, c.input) << c.preset;
        EXPECT_EQ(m.mControllerIndex, c.controller) << c.preset;
        EXPECT_EQ(m.mTargetCode, c.target) << c.preset;
        map->Release();
    }
    QVInputMap* map = nullptr;
    QVInputManager::InitPresetMap(*QVInputManager::GetPresetMapDef(9), &map);
    EXPECT_EQ(map->GetSpecificInputUnit(), 1);
    EXPECT_EQ(map->GetMappingCount(), 12u);
    map->Release();
    QVInputManager::InitPresetMap(*QVInputManager::GetPresetMapDef(0), &map);
    EXPECT_EQ(map->GetSpecificInputUnit(), -1);
    // InitPresetMap keeps the preset's quick flag, while GetPresetInputMapByIndex below returns
    // the same preset with the flag off.
    EXPECT_TRUE(map->IsQuickMap());
    map->Release();
    ASSERT_TRUE(QVInputManager::GetPresetInputMapByIndex(0, &map));
    EXPECT_FALSE(map->IsQuickMap());
    map->Release();
    EXPECT_FALSE(QVInputManager::GetPresetInputMapByIndex(19, &map));
}

TEST_F(InputPresetsTest, DefaultsFollowThe5200Mode) {
    KQRegistryKey key("Input maps", false, true);
    // The key holds no maps, so loading falls back to the 13 defaults for the computer and still
    // returns true.
    EXPECT_TRUE(mManager.LoadMaps(key));
    EXPECT_EQ(mManager.GetInputMapCount(), 13u);
    EXPECT_EQ(mManager.GetControllerCount(), 0u) << "all disabled";
    EXPECT_NE(Find(L"Xbox 360 Controller -> User interface control"), nullptr);
    EXPECT_EQ(Find(L"Mouse -> Light Gun (XG-1)"), nullptr);
    mManager.Set5200Mode(true);
    // The reset replaces the whole set, so the computer's 13 maps are gone and just the three 5200
    // ones remain.
    mManager.ResetToDefaults();
    EXPECT_EQ(Maps(mManager), (std::vector<std::string>{"Keyboard -> 5200 Controller (absolute; port 1) quick",
                                                         "Keyboard -> 5200 Controller (relative; port 1) quick",
                                                         "Xbox 360 Controller -> 5200 Controller (relative; port 1)"}));
    // No selection stored: the first quick 5200 map by name.
    KQRegistryKey input("Input", false, true);
    mManager.LoadSelections(input, kQVInputControllerType_5200Controller);
    // Of the two quick maps "absolute" sorts before "relative". The Xbox map is not quick and is
    // no candidate.
    EXPECT_TRUE(mManager.IsInputMapEnabled(Find(L"Keyboard -> 5200 Controller (absolute; port 1)")));
    EXPECT_EQ(mManager.GetControllerCount(), 1u);
}

// Entering the 5200 with the computer's maps (the command line's --hardware, the System menu):
// the default 5200 maps join them and the default one is active; a set that holds any 5200 map
// is left as it is.
TEST_F(InputPresetsTest, Entering5200WithoutItsMapsProvidesTheDefaults) {
    KQRegistryKey key("Input maps", false, true);
    EXPECT_TRUE(mManager.LoadMaps(key));
    KQRegistryKey input("Input", false, true);
    mManager.LoadSelections(input, kQVInputControllerType_None);
    mManager.Set5200Mode(true);
    // The 13 computer maps plus the three 5200 defaults.
    EXPECT_EQ(mManager.GetInputMapCount(), 16u);
    EXPECT_TRUE(mManager.IsInputMapEnabled(Find(L"Keyboard -> 5200 Controller (absolute; port 1)")));
    EXPECT_FALSE(mManager.IsInputMapEnabled(Find(L"Keyboard -> 5200 Controller (relative; port 1)")));
    EXPECT_EQ(mManager.GetControllerCount(), 1u);

    // Back to the computer and again to the 5200: nothing more is added.
    mManager.Set5200Mode(false);
    // Switched off while in computer mode, so that an automatic activation on the way back to the
    // 5200 would show as a controller count of 1.
    mManager.ActivateInputMap(Find(L"Keyboard -> 5200 Controller (absolute; port 1)"), false);
    mManager.Set5200Mode(true);
    EXPECT_EQ(mManager.GetInputMapCount(), 16u);
    EXPECT_EQ(mManager.GetControllerCount(), 0u) << "the user's choice stays";
}

TEST_F(InputPresetsTest, LoadingStopsAtTheFirstMissingIndex) {
    KQRegistryKey key("Input maps", false, true);
    // Index 1 is left out on purpose. Loading reads 0, finds nothing at 1 and stops, so "two" is
    // not seen; and as one map was found, the defaults are not added either.
    for (uint32 i : {0u, 2u}) {
        QVInputMap map;
        map.SetName(i ? L"two" : L"zero");
        map.Save(key, ("Input map " + std::to_string(i)).c_str());
    }
    mManager.LoadMaps(key);
    EXPECT_EQ(Maps(mManager), std::vector<std::string>{"zero"});
}

TEST_F(InputPresetsTest, SavingSortsByNameAndRemovesStaleValues) {
    KQRegistryKey key("Input maps", false, true);
    // Ten old values, twice as many as the maps saved below. Saving overwrites 0 to 4 and has to
    // remove 5 to 9. Index 10 is the gap at which the removal stops.
    for (uint32 i = 0; i < 10; ++i) {
        QVInputMap map;
        map.Save(key, ("Input map " + std::to_string(i)).c_str());
    }
    key.setBinary("Input map 11", "x", 1);  // beyond the gap: stays
    // Mixed case shows that the order ignores it: a plain comparison of character codes would put
    // Bravo and Echo before alpha.
    for (const wchar_t* name : {L"delta", L"Bravo", L"alpha", L"Echo", L"charlie"})
        Add(name);
    mManager.SaveMaps(key);
    const char* const expected[] = {"alpha", "Bravo", "charlie", "delta", "Echo"};
    for (uint32 i = 0; i < 5; ++i) {
        QVInputMap map;
        ASSERT_TRUE(map.Load(key, ("Input map " + std::to_string(i)).c_str()));
        std::string name;
        for (const wchar_t* p = map.GetName(); *p; ++p)
            name += (char)*p;
        EXPECT_EQ(name, expected[i]);
    }
    // A negative length means that the value does not exist. Index 10 was not written in the first
    // place.
    for (uint32 i = 5; i < 11; ++i)
        EXPECT_LT(key.getBinaryLength(("Input map " + std::to_string(i)).c_str()), 0) << i;
    EXPECT_EQ(key.getBinaryLength("Input map 11"), 1);
}

TEST_F(InputPresetsTest, SelectionsByName) {
    QVInputMap* b = Add(L"b");
    QVInputMap* a = Add(L"A");
    QVInputMap* c = Add(L"c");
    // A separate map with the same name as the one before, to show that a stored name selects
    // both.
    QVInputMap* c2 = Add(L"c");  // equal names share a selection
    mManager.ActivateInputMap(b, true);
    mManager.ActivateInputMap(a, true);
    c->SetQuickMap(true);
    a->SetQuickMap(true);
    KQRegistryKey key("Input", false, true);
    mManager.SaveSelections(key);
    KQStringW active, quick;
    ASSERT_TRUE(key.getString("Input: Active map names", active));
    ASSERT_TRUE(key.getString("Input: Quick map names", quick));
    // Names are joined by line feeds in name order, not in the order of activation, which was b
    // and then A.
    EXPECT_TRUE(active == L"A\nb");
    EXPECT_TRUE(quick == L"A\nc");

    // The order within the string does not matter and "none", which matches no map, is skipped. A
    // is missing from the list, so it is switched off although it was on.
    key.setString("Input: Active map names", L"c\nnone\nb");
    key.removeValue("Input: Quick map names");
    mManager.LoadSelections(key, kQVInputControllerType_Joystick);
    EXPECT_FALSE(mManager.IsInputMapEnabled(a));
    EXPECT_TRUE(mManager.IsInputMapEnabled(b));
    EXPECT_TRUE(mManager.IsInputMapEnabled(c));
    EXPECT_TRUE(mManager.IsInputMapEnabled(c2));
    EXPECT_TRUE(a->IsQuickMap()) << "quick flags change only when their value exists";
    // Now that the value exists it is the complete list: b gains the quick flag, and A and c lose
    // theirs.
    key.setString("Input: Quick map names", L"b");
    mManager.LoadSelections(key, kQVInputControllerType_None);
    EXPECT_FALSE(a->IsQuickMap());
    EXPECT_TRUE(b->IsQuickMap());
    EXPECT_FALSE(c->IsQuickMap());
}

TEST_F(InputPresetsTest, SettingsRoundTripThroughAFile) {
    // Installs the manager's handlers in the global front-end settings. The exchange calls below
    // go through these, with true to save and false to load.
    mManager.AttachSettings();
    KQRegistryKey maps("Profile\\Input maps", false, true);
    KQRegistryKey input("Profile", false, true);
    mManager.LoadMaps(maps);
    QVInputMap* pad = Find(L"Gamepad -> Joystick (port 1)");
    // Ends the test if the default map is absent, as the pointer is used right after.
    ASSERT_NE(pad, nullptr);
    mManager.ActivateInputMap(pad, true);
    pad->SetQuickMap(true);
    QVGetFrontEndSettings().mInputMapsExchange(maps, true);
    QVGetFrontEndSettings().mInputSelectionsExchange(input, true, 0);
    std::vector<uint8> bytes;
    for (uint32 i = 0; i < mManager.GetInputMapCount(); ++i) {
        kqfastvector<uint8> one;
        QVInputMap* map = nullptr;
        mManager.GetInputMapByIndex(i, &map);
        map->SaveToBytes(one);
        map->Release();
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    const std::vector<std::string> before = Maps(mManager);

    QVTestTempDir dir("qvinputmaps");
    const std::string file = dir / "settings.ini";
    const std::wstring path(file.begin(), file.end());
    // Writes the registry, which at this point is the fixture's store, to the file.
    QVUISaveRegistry(path.c_str());
    KQRegistryProviderMemory fresh;
    // The empty provider is put in place before the file is loaded and the new keys are opened, so
    // whatever the second manager reads can come only from the file.
    KQSetRegistryProvider(&fresh);
    QVUILoadRegistry(path.c_str());
    QVInputManager other;
    other.Init(&mFast, &mSlow, &mPokey, &mPorts, &mPen);
    // The exchange handlers are global, so attaching the second manager makes the calls below fill
    // it and not the first one.
    other.AttachSettings();
    KQRegistryKey maps2("Profile\\Input maps", false, false);
    KQRegistryKey input2("Profile", false, false);
    QVGetFrontEndSettings().mInputMapsExchange(maps2, false);
    QVGetFrontEndSettings().mInputSelectionsExchange(input2, false, 0);
    EXPECT_EQ(Maps(other), before);
    // Checks that the snapshot really holds an active quick map. Without this, two sets that both
    // lost the flags would compare equal.
    EXPECT_NE(std::find(before.begin(), before.end(), "Gamepad -> Joystick (port 1) on quick"), before.end());
    other.Shutdown();
    // Puts the fixture's store back before the local one is destroyed. The handlers are then
    // emptied, because they were installed by a manager that ends with this test.
    KQSetRegistryProvider(&mStore);
    QVGetFrontEndSettings().mInputMapsExchange = {};
    QVGetFrontEndSettings().mInputSelectionsExchange = {};
}

// Keeps the low byte of each character, so it suits ASCII text; the expected names can then be
// plain string literals.
std::string Narrow(const KQStringW& s) {
    std::string out;
    for (const wchar_t* p = s.c_str(); *p; ++p)
        out += (char)*p;
    return out;
}

TEST_F(InputPresetsTest, NamesOfInputAndTargetCodes) {
    // Numbers in names count from 1: 0x2805 is button 6 and 0x28FF button 256. Codes without a
    // name are printed in hex. The upper half is ignored, so 0x81002800 is named like 0x2800.
    const std::pair<uint32, const char*> inputs[] = {
        {0, "None"}, {0xA1, "Key: Right Shift"}, {0x1109, "Mouse HWheel"}, {0x2005, "Joy Axis 4V"},
        {0x210F, "Joy POV Down"}, {0x2805, "Joy Button 6"}, {0x28FF, "Joy Button 256"}, {0x3000, "Unknown 3000"},
        {0x1806, "Unknown 1806"}, {0x81002800, "Joy Button 1"}};
    KQStringW out;
    for (const auto& [code, name] : inputs) {
        mManager.GetNameForInputCode(code, out);
        EXPECT_EQ(Narrow(out), name) << std::hex << code;
    }
    // Prints the key code in hex and adds an "e" for an extended key, so the test sees exactly
    // what the manager passes.
    QVInputManager::SetKeyNameFormatter([](uint32 vk, bool ext, KQStringW& s) { s.sprintf(L"%x%s", vk, ext ? L"e" : L""); });
    // 0x10D arrives as key 0xD with the extended flag, hence "d" plus "e". For 0x26 the flag is
    // set without bit 0x100 in the code, and for 0x141 that bit is dropped and the key is a plain
    // 41.
    const std::pair<uint32, const char*> keys[] = {{0x41, "Key: 41"}, {0x26, "Key: 26e"}, {0x10D, "Key: de"},
                                                   {0x141, "Key: 41"}};
    for (const auto& [code, name] : keys) {
        mManager.GetNameForInputCode(code, out);
        EXPECT_EQ(Narrow(out), name) << std::hex << code;
    }
    // The formatter is static and would otherwise stay in force for later tests.
    QVInputManager::SetKeyNameFormatter(nullptr);

    struct Target {
        uint32 code, type;
        const char* name;
    };
    // The controller type selects the names, and a code without a special one falls back to a
    // general form counted from 1: 0x0001 on type 7 is "Button 2" and 0x0803 on type 2 is "Axis
    // 4". Codes outside those groups print as "Unknown" and hex. The last entry shows that the
    // upper half does not affect the name.
    const Target targets[] = {
        {0x0000, 7, "Gun trigger"}, {0x0001, 7, "Button 2"}, {0x0002, 18, "On-screen"}, {0x0600, 1, "Unknown 600"},
        {0x0901, 1, "Flag 2"}, {0x0800, 2, "Paddle knob (linear)"}, {0x0803, 2, "Axis 4"},
        {0x0801, 13, "Analog stick vert."}, {0x0802, 17, "Pointer touch size"}, {0x0103, 1, "Right"},
        {0x0207, 4, "Show Rewind Menu"}, {0x0208, 4, "Unknown 208"}, {0x040E, 5, "Reset"}, {0x050B, 4, "UI Right Shift"},
        {0x0300, 15, "Space Bar"}, {0x0010, 11, "Esc"}, {0x0011, 11, "Button 18"}, {0x0009, 15, "* Key"},
        {0x0004, 17, "Set touch 2+ shift"}, {0x0003, 9, "Raise stylus"}, {0x00010000, 1, "Button 1"}};
    for (const Target& t : targets) {
        QVInputManager::GetNameForTargetCode(t.code, (QVInputControllerType)t.type, out);
        EXPECT_EQ(Narrow(out), t.name) << std::hex << t.code << " " << t.type;
    }

    // The answer depends on code and type together: 0x0800 is analog for a paddle but not for a
    // joystick, and an unknown type gives false.
    EXPECT_TRUE(QVInputManager::IsAnalogTrigger(0x0800, kQVInputControllerType_Paddle));
    EXPECT_FALSE(QVInputManager::IsAnalogTrigger(0x0100, kQVInputControllerType_Paddle));
    EXPECT_TRUE(QVInputManager::IsAnalogTrigger(0x0103, kQVInputControllerType_LightGun));
    EXPECT_FALSE(QVInputManager::IsAnalogTrigger(0x0800, kQVInputControllerType_Joystick));
    EXPECT_FALSE(QVInputManager::IsAnalogTrigger(0x0800, (QVInputControllerType)19));
}

// Knows a single code. For others it returns false and leaves the name untouched, which tells the
// manager to use its own.
class NameSource final : public IQVInputUnitNameSource {
public:
    bool GetInputCodeName(uint32 id, KQStringW& name) const override {
        if (id != 0x2800)
            return false;
        name = L"A";
        return true;
    }
};

TEST_F(InputPresetsTest, InputUnitsTakeTheLowestFreeSlot) {
    NameSource source;
    // Zeroed, so that the identifiers differ in their first byte alone.
    QVInputUnitIdentifier id{};
    std::vector<sint32> slots;
    // One more than the 32 slots, so the last registration is refused with -1. Unit 1 alone gets a
    // name source.
    for (int i = 0; i < 33; ++i) {
        id.mBytes[0] = (uint8)i;
        slots.push_back(mManager.RegisterInputUnit(id, L"pad", i == 1 ? &source : nullptr));
    }
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[31], 31);
    EXPECT_EQ(slots[32], -1);
    KQStringW out;
    // The code carries no unit number, yet the name comes from the source of unit 1. Once that
    // unit is gone, the general name returns.
    mManager.GetNameForInputCode(0x2800, out);
    EXPECT_EQ(Narrow(out), "A");
    mManager.UnregisterInputUnit(1);
    mManager.UnregisterInputUnit(5);
    mManager.GetNameForInputCode(0x2800, out);
    EXPECT_EQ(Narrow(out), "Joy Button 1");
    EXPECT_EQ(mManager.GetInputUnitName(5), nullptr);
    // An index past the last slot gives null, the same as the empty slot 5.
    EXPECT_EQ(mManager.GetInputUnitName(32), nullptr);
    EXPECT_STREQ(mManager.GetInputUnitName(6), L"pad");
    id.mBytes[0] = 5;
    EXPECT_EQ(mManager.GetInputUnitIndexById(id), -1);
    id.mBytes[0] = 6;
    EXPECT_EQ(mManager.GetInputUnitIndexById(id), 6);
    // Slots 1 and 5 are free and the lower one is taken. The identifier is still registered in
    // slot 6, so a duplicate is accepted.
    EXPECT_EQ(mManager.RegisterInputUnit(id, L"again", nullptr), 1);
    EXPECT_EQ(mManager.GetInputUnitIndexById(id), 1) << "the lowest slot with the identifier";
}

}  // namespace inputpresets_test
