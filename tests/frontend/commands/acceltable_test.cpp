/*
 * Checks how a key binding table is edited, copied, written to the registry and read back, and how
 * a key combination becomes display text. The fixture puts an in-memory store behind the registry
 * calls and gives its tests an open key and a small default table. Its tests change a live table
 * or plant raw values, call Save or Load against the defaults, then compare whole listings, so a
 * surplus value or a wrong order fails as well. The text test at the end needs neither fixture nor
 * store.
 */
#include <frontend/commands/acceltable.h>
#include <frontend/commands/uicommands.h>

#include <base/registry.h>
#include <base/text.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace acceltable_test {

// Modifier bits add up: 1 Ctrl, 2 Shift, 4 Alt, 8 extended key, 0x10 key release, so {'B', 4} is
// Alt+B. A stored value's name packs both numbers as (modifiers << 16) | key in eight hex digits:
// 0x42 with 4 gives "00040042".
const KQAccelTableEntry kDefaults[] = {
    {"File.BootImage", 0, {'B', 4}},
    {"Debug.StepInto", 0, {0x7A, 0}},
    {"Debug.StepOut", 0, {0x7A, 2}},
    {"System.PulseWarpOff", 0, {0x70, 0x10}},
};

using Values = std::vector<std::pair<std::string, std::string>>;
using Bindings = std::vector<std::string>;

class AccelTableTest : public ::testing::Test {
protected:
    std::optional<KQRegistryProviderMemory> mStore;
    std::optional<KQRegistryKey> mKey;
    KQAccelTableDefinition mDefaults;

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        mKey.emplace("Test\\Accel", false, true);
        mDefaults.AddRange(kDefaults, std::size(kDefaults));
    }
    void TearDown() override {
        // The key goes first, while the provider it was opened through is still installed.
        mKey.reset();
        KQSetRegistryProvider(nullptr);
    }

    // Every value of the key: name and string (or "#int").
    Values Stored() {
        Values v;
        KQRegistryValueIterator it(*mKey);
        while (const char* name = it.Next()) {
            KQStringA s;
            if (mKey->getValueType(name) == 2 && mKey->getString(name, s))
                v.push_back({name, s.c_str()});
            else
                v.push_back({name, "#int"});
        }
        return v;
    }

    // One string per entry in table order, as command@key/modifiers#id with key and modifiers in
    // hex.
    static Bindings List(const KQAccelTableDefinition& t) {
        Bindings b;
        for (size_t i = 0; i < t.GetSize(); ++i) {
            char buf[96];
            snprintf(buf, sizeof buf, "%s@%x/%x#%u", t[i].mpCommand, t[i].mAccel.mVirtKey, t[i].mAccel.mModifiers,
                     t[i].mCommandId);
            b.push_back(buf);
        }
        return b;
    }
};

// A value whose whole name is hex counts as a binding: "0004004f" is no difference from the
// defaults and goes, and so does "0000abcd" although it holds an int.
TEST_F(AccelTableTest, SavingDefaultsWritesNothingAndDropsStaleTags) {
    mKey->setString("0004004f", "Old.Binding");
    mKey->setString("1", "Short.Hex");
    mKey->setString("notatag", "Kept");
    mKey->setString("0000007ax", "Kept too");
    mKey->setInt("0000abcd", 5);
    KQAccelTableDefinition live(mDefaults);
    live.Save(*mKey, mDefaults);
    // "1" is deleted by its reformatted name "00000001", which does not exist.
    EXPECT_EQ(Stored(), (Values{{"1", "Short.Hex"}, {"notatag", "Kept"}, {"0000007ax", "Kept too"}}));
}

TEST_F(AccelTableTest, RemovalAndRebindingRoundTrip) {
    KQAccelTableDefinition live(mDefaults);
    live.RemoveAt(0);  // Alt+B removed
    live.RemoveAt(live.GetSize());  // ignored
    KQAccelTableEntry caseOnly{"debug.stepinto", 0, {0x7A, 0}};
    live.RemoveAt(0);
    live.Add(caseOnly);  // differs only in case: not a difference
    live.Add(KQAccelTableEntry{"Edit.Custom", 0, {'Q', 1}});
    live.Save(*mKey, mDefaults);
    // Ctrl+Q is new and stored under 0x51 with modifier 1. The removed default Alt+B becomes an
    // empty string, without which the next load would bring it back.
    EXPECT_EQ(Stored(), (Values{{"00010051", "Edit.Custom"}, {"00040042", ""}}));

    const KQAccelToCommandEntry commands[] = {{7, "EDIT.CUSTOM"}, {9, "Other"}};
    KQAccelTableDefinition loaded;
    loaded.Add(KQAccelTableEntry{"Gone", 0, {1, 0}});
    loaded.Load(*mKey, mDefaults, commands, 2);
    // Load discards "Gone", puts stored bindings before the remaining defaults, and finds id 7 for
    // "Edit.Custom" although the command list spells it in capitals. The empty Alt+B value yields
    // no entry.
    EXPECT_EQ(List(loaded), (Bindings{"Edit.Custom@51/1#7", "Debug.StepInto@7a/0#0", "Debug.StepOut@7a/2#0",
                                      "System.PulseWarpOff@70/10#0"}));
    loaded.Save(*mKey, mDefaults);
    EXPECT_EQ(Stored(), (Values{{"00010051", "Edit.Custom"}, {"00040042", ""}}));
}

TEST_F(AccelTableTest, LoadTakesOnlyHexNamedNonZeroStrings) {
    mKey->setString("0000007a", "First");
    // Fewer than eight digits are accepted: 0x1007a splits into modifiers 1 and key 0x7a.
    mKey->setString("1007a", "Ctrl.F11");
    mKey->setString("00000000", "Zero");
    mKey->setString("0000007az", "Trailing");
    mKey->setString("g7a", "NotHex");
    mKey->setInt("00000071", 3);
    mKey->setString("123456789", "NineDigits");
    KQAccelTableDefinition loaded;
    loaded.Load(*mKey, KQAccelTableDefinition(), nullptr, 0);
    EXPECT_EQ(List(loaded), (Bindings{"First@7a/0#0", "Ctrl.F11@7a/1#0"}));
}

// A stored binding on a default's accelerator replaces that default, so the next save keeps
// the user's binding instead of writing the default back.
TEST_F(AccelTableTest, StoredBindingReplacesTheDefaultOnItsKey) {
    mKey->setString("00040042", "System.Configure");
    KQAccelTableDefinition loaded;
    loaded.Load(*mKey, mDefaults, nullptr, 0);
    EXPECT_STREQ(loaded(KQUIAccelerator{'B', 4})->mpCommand, "System.Configure");
    EXPECT_EQ(loaded.GetSize(), std::size(kDefaults));
    loaded.Save(*mKey, mDefaults);
    EXPECT_EQ(Stored(), (Values{{"00040042", "System.Configure"}}));
    loaded.Load(*mKey, mDefaults, nullptr, 0);
    EXPECT_STREQ(loaded(KQUIAccelerator{'B', 4})->mpCommand, "System.Configure");
}

TEST_F(AccelTableTest, CopiesOwnTheirNames) {
    char name[] = "Mutable.Name";
    KQAccelTableDefinition a;
    a.Add(KQAccelTableEntry{name, 0, {'A', 0}});
    name[0] = 'X';
    KQAccelTableDefinition b(a);
    KQAccelTableDefinition c;
    c = b;
    // Self-assignment must not free the names before copying them.
    c = c;
    a.Clear();
    EXPECT_EQ(List(b), Bindings{"Mutable.Name@41/0#0"});
    EXPECT_EQ(List(c), Bindings{"Mutable.Name@41/0#0"});
    EXPECT_NE(b[0].mpCommand, c[0].mpCommand);
    // a is empty by now, so the swap moves b's entry into it; the lookups then show that modifiers
    // must match exactly.
    b.Swap(a);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(a(KQUIAccelerator{'A', 1}), nullptr);
    EXPECT_NE(a(KQUIAccelerator{'A', 0}), nullptr);
}

TEST(AcceleratorStringTest, NamesAndModifiers) {
    const struct {
        uint32 mVk, mMods;
        const char* mpText;
    } cases[] = {
        {0x03, 0x09, "Ctrl+0x03"},   {0x0D, 0x04, "Alt+Enter"},  {0x31, 0x06, "Alt+Shift+1"},
        {0x7A, 0x02, "Shift+F11"},   {0x70, 0x10, "F1"},         {0x87, 0x07, "Ctrl+Alt+Shift+F24"},
        {0x00, 0x07, ""},            {0x5A, 0, "Z"},             {0x30, 0, "0"},
        {0x08, 0, "Backspace"},      {0x09, 0, "Tab"},           {0x13, 0, "Pause"},
        {0x1B, 0, "Esc"},            {0x20, 0, "Space"},         {0x21, 0, "PgUp"},
        {0x22, 0, "PgDn"},           {0x23, 0, "End"},           {0x24, 0, "Home"},
        {0x25, 0, "Left"},           {0x26, 0, "Up"},            {0x27, 0, "Right"},
        {0x28, 0, "Down"},           {0x2D, 0, "Insert"},        {0x2E, 0, "Delete"},
        {0xBA, 0, ";"},              {0xBB, 0, "="},             {0xBC, 0, ","},
        {0xBD, 0, "-"},              {0xBE, 0, "."},             {0xBF, 0, "/"},
        {0x10D, 0x0C, "Alt+0x10D"},  {0x88, 0, "0x88"},          {0x6F, 0, "0x6F"},
    };
    // One string serves all cases, so leftover text shows up: key 0 with modifiers 7 must give an
    // empty string right after "Ctrl+Alt+Shift+F24". Bits 8 and 0x10 add nothing to the text.
    KQStringW out(L"stale");
    for (const auto& c : cases) {
        KQUIGetAcceleratorString(KQUIAccelerator{c.mVk, c.mMods}, out);
        EXPECT_STREQ(KQTextWToU8(out).c_str(), c.mpText) << std::hex << c.mVk << "/" << c.mMods;
    }
}

}  // namespace acceltable_test
