/*
 * Follows configuration variables through assignment, text parsing, unsetting, loading and reset,
 * with an in-memory registry as the settings store. Four variables at namespace scope live for the
 * whole run, so the fixture installs a new store and resets them before each test. The tests look
 * at four things that can move independently: the variable's value, its mbSet flag, the stored
 * registry value and the callback counts. Some helpers write to the registry directly, so that it
 * and the variables disagree until the next load.
 */
#include <core/configvar.h>

#include <base/registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace configvar_test {

// SharedCallback serves both the Boolean and the float, so the counter can show whether a load
// that changes both runs it once or twice.
int gSharedCalls = 0;
int gIntCalls = 0;
void SharedCallback() { ++gSharedCalls; }
void IntCallback() { ++gIntCalls; }

QVConfigVarBool gTestBool("test.cv.bool", false, SharedCallback);
QVConfigVarInt32 gTestInt("test.cv.int", 32, IntCallback);
QVConfigVarFloat gTestFloat("test.cv.float", 0.25f, SharedCallback);
QVConfigVarRGBColor gTestColor("test.cv.color", 0x123456);

// Keep this in declaration order, because the listing test compares it with the order
// QVGetConfigVars reports.
QVConfigVar* const kTestVars[] = {&gTestBool, &gTestInt, &gTestFloat, &gTestColor};

// Each test starts with a fresh settings store and every test variable unset at its default.
class ConfigVar : public ::testing::Test {
protected:
    // The provider goes in first so that the key change and the reset act on mStore. The old
    // default key is remembered because it is process-wide state.
    void SetUp() override {
        KQSetRegistryProvider(&mStore);
        mOldAppKey = KQRegistryAppKey::getDefaultKey();
        KQRegistryAppKey::setDefaultKey("QuelvanSDL");
        ResetVars();
    }

    // The counters are cleared last, since resetting a variable that differs from its default runs
    // its callback.
    static void ResetVars() {
        QVResetConfigVars();
        gSharedCalls = gIntCalls = 0;
    }

    void TearDown() override {
        KQRegistryAppKey::setDefaultKey(mOldAppKey.c_str());
        // mStore is destroyed after TearDown, so the registry must let go of the pointer here.
        KQSetRegistryProvider(nullptr);
    }

    static int StoredType(const char* name) {
        return KQRegistryAppKey("Config Vars", false, false).getValueType(name);
    }
    static int Stored(const char* name) {
        // The fallback is a number no test stores, so a lost value can't pass for a real one.
        return KQRegistryAppKey("Config Vars", false, false).getInt(name, -12345);
    }
    // Writes past the variable object: its value, flag and callback stay untouched until
    // QVLoadConfigVars runs.
    static void Store(const char* name, int value) {
        KQRegistryAppKey("Config Vars", true, false).setInt(name, value);
    }
    static void Forget(const char* name) {
        KQRegistryAppKey("Config Vars", true, false).removeValue(name);
    }

    // Copies the names out, so a result stays usable after a later call changes the list.
    static std::vector<std::string> Undefined() {
        const KQStringA* names;
        size_t count;
        QVGetUndefinedConfigVars(names, count);
        std::vector<std::string> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(names[i].c_str());
        return out;
    }

    KQRegistryProviderMemory mStore;
    std::string mOldAppKey;
};

TEST_F(ConfigVar, DeclaredVariablesAreListedInOrder) {
    QVConfigVar** vars;
    size_t count;
    QVGetConfigVars(vars, count);
    std::vector<QVConfigVar*> ours;
    for (size_t i = 0; i < count; ++i) {
        for (QVConfigVar* v : kTestVars)
            if (vars[i] == v)
                ours.push_back(v);
    }
    EXPECT_EQ(ours, std::vector<QVConfigVar*>(std::begin(kTestVars), std::end(kTestVars)));
    EXPECT_EQ(gTestBool.GetVarType(), kQVConfigVarType_Bool);
    EXPECT_EQ(gTestInt.GetVarType(), kQVConfigVarType_Int32);
    EXPECT_EQ(gTestFloat.GetVarType(), kQVConfigVarType_Float);
    EXPECT_EQ(gTestColor.GetVarType(), kQVConfigVarType_RGBColor);
    EXPECT_EQ((int)gTestInt, 32);
}

TEST_F(ConfigVar, AssignmentRule) {
    // The default assigned to an unset variable: set and stored, no callback.
    gTestInt = 32;
    EXPECT_TRUE(gTestInt.mbSet);
    EXPECT_EQ(Stored("test.cv.int"), 32);
    EXPECT_EQ(gIntCalls, 0);

    // The same value again on a set variable: nothing is stored.
    Forget("test.cv.int");
    gTestInt = 32;
    // Forget removed the record while the variable stayed set, so a type of 0 shows that the
    // repeated assignment wrote nothing.
    EXPECT_EQ(StoredType("test.cv.int"), 0);

    // A new value: stored, callback once.
    gTestInt = -5;
    EXPECT_EQ((int)gTestInt, -5);
    EXPECT_EQ(Stored("test.cv.int"), -5);
    EXPECT_EQ(gIntCalls, 1);

    // Floats are stored as their bit pattern; NaN never equals itself, so it always counts.
    gTestFloat = 1.5f;
    // 1.5f is 0x3FC00000, which is 1069547520 as an integer.
    EXPECT_EQ(Stored("test.cv.float"), 1069547520);
    EXPECT_EQ(gSharedCalls, 1);
    gTestFloat = NAN;
    gTestFloat = NAN;
    EXPECT_EQ(gSharedCalls, 3);

    gTestBool = true;
    EXPECT_EQ(Stored("test.cv.bool"), 1);
    gTestColor = 0xFFFFFFu;
    EXPECT_EQ(Stored("test.cv.color"), 0xFFFFFF);
}

TEST_F(ConfigVar, FromStringAcceptsOnlyItsTextForm) {
    struct Case {
        QVConfigVar* var;
        const char* text;
        const char* result;  // ToString afterwards; null: rejected
    };
    // Numbers may have white space around them; Booleans and colors may not. 2147483648 is one
    // above the Int32 range and 1e50 lies beyond the largest float. A three-digit color doubles
    // each digit, so #F80 becomes #FF8800; four or seven digits are refused.
    const Case cases[] = {
        {&gTestBool, "TRUE", "true"},
        {&gTestBool, "FaLsE", "false"},
        {&gTestBool, "1", "true"},
        {&gTestBool, "0", "false"},
        {&gTestBool, "yes", nullptr},
        {&gTestBool, "true ", nullptr},
        {&gTestBool, " true", nullptr},
        {&gTestBool, "", nullptr},
        {&gTestBool, "10", nullptr},
        {&gTestInt, "12 ", "12"},
        {&gTestInt, " -7\t\n", "-7"},
        {&gTestInt, "+8", "8"},
        {&gTestInt, "-2147483648", "-2147483648"},
        {&gTestInt, "12x", nullptr},
        {&gTestInt, "1 2", nullptr},
        {&gTestInt, "0x10", nullptr},
        {&gTestInt, "2147483648", nullptr},
        {&gTestInt, "99999999999999999999", nullptr},
        {&gTestInt, "+", nullptr},
        {&gTestInt, " ", nullptr},
        {&gTestInt, "", nullptr},
        {&gTestFloat, "1.5", "1.5"},
        {&gTestFloat, " 2e3 ", "2000"},
        {&gTestFloat, "-0.125", "-0.125"},
        {&gTestFloat, "inf", nullptr},
        {&gTestFloat, "nan", nullptr},
        {&gTestFloat, "1e50", nullptr},
        {&gTestFloat, "1.5x", nullptr},
        {&gTestFloat, "", nullptr},
        {&gTestColor, "#abc", "#AABBCC"},
        {&gTestColor, "#F80", "#FF8800"},
        {&gTestColor, "#12ab3F", "#12AB3F"},
        {&gTestColor, "#000000", "#000000"},
        {&gTestColor, "#abcd", nullptr},
        {&gTestColor, "#ABCDEF0", nullptr},
        {&gTestColor, "abc", nullptr},
        {&gTestColor, "#", nullptr},
        {&gTestColor, "# abc", nullptr},
        {&gTestColor, "#0x1", nullptr},
        {&gTestColor, "#-12", nullptr},
        {&gTestColor, "#12345g", nullptr},
        {&gTestColor, "#abc ", nullptr},
    };
    for (const Case& c : cases) {
        // Starting each case unset matters for the rejected ones: a flag or stored value left by
        // an earlier accepted case would look like a write.
        ResetVars();
        const KQStringA before = c.var->ToString();
        EXPECT_EQ(c.var->FromString(c.text), c.result != nullptr) << c.var->mpName << " '" << c.text << "'";
        if (c.result) {
            EXPECT_STREQ(c.var->ToString().c_str(), c.result) << c.text;
            EXPECT_TRUE(c.var->mbSet) << c.text;
            EXPECT_NE(StoredType(c.var->mpName), 0) << c.text;
        } else {
            EXPECT_STREQ(c.var->ToString().c_str(), before.c_str()) << c.text;
            EXPECT_FALSE(c.var->mbSet) << c.text;
            EXPECT_EQ(StoredType(c.var->mpName), 0) << c.text;
        }
    }
    EXPECT_EQ((unsigned int)gTestColor, 0x123456u);
    ASSERT_TRUE(gTestColor.FromString("#abc"));
    EXPECT_EQ((unsigned int)gTestColor, 0xAABBCCu);
    EXPECT_EQ(Stored("test.cv.color"), 0xAABBCC);
}

TEST_F(ConfigVar, Unset) {
    gTestInt = 7;
    // The assignment of 7 ran the callback too; clearing the counter leaves just the call from
    // Unset.
    gIntCalls = 0;
    gTestInt.Unset();
    EXPECT_FALSE(gTestInt.mbSet);
    EXPECT_EQ((int)gTestInt, 32);
    EXPECT_EQ(StoredType("test.cv.int"), 0);
    EXPECT_EQ(gIntCalls, 1);

    // Set at the default: the stored value goes, the callback does not run.
    gTestInt = 32;
    gTestInt.Unset();
    EXPECT_EQ(StoredType("test.cv.int"), 0);
    EXPECT_EQ(gIntCalls, 1);
}

TEST_F(ConfigVar, LoadCallsEachCallbackOnceAndKeepsUnclaimedNames) {
    Store("test.cv.bool", 5);
    Store("test.cv.float", 1069547520);  // 1.5
    Store("test.cv.int", 32);            // the current value: no change
    Store("foo.bar", 1);
    {
        KQRegistryAppKey key("Config Vars", true, false);
        key.setString("test.cv.color", L"#FFFFFF");  // not an integer: keeps the current value
    }

    QVLoadConfigVars();
    // A stored Boolean counts as true when non-zero, here 5, and the 5 is still in the store after
    // loading.
    EXPECT_TRUE((bool)gTestBool);
    EXPECT_EQ((float)gTestFloat, 1.5f);
    EXPECT_EQ((int)gTestInt, 32);
    EXPECT_EQ((unsigned int)gTestColor, 0x123456u);
    // Having a stored value is enough to mark a variable set, even where the value is unchanged
    // (the integer) or of the wrong type (the color).
    for (QVConfigVar* v : kTestVars)
        EXPECT_TRUE(v->mbSet) << v->mpName;
    // Two variables changed but they share one callback, which runs once for the load.
    EXPECT_EQ(gSharedCalls, 1);
    EXPECT_EQ(gIntCalls, 0);
    // Loading stores nothing back.
    EXPECT_EQ(Stored("test.cv.bool"), 5);

    const std::vector<std::string> undefined = Undefined();
    ASSERT_FALSE(undefined.empty());
    EXPECT_EQ(undefined.back(), "foo.bar");
    const size_t count = undefined.size();

    QVUnsetUndefinedConfigVar("FOO.BAR");  // the name must match exactly
    EXPECT_EQ(Undefined().size(), count);
    EXPECT_EQ(StoredType("foo.bar"), 1);
    QVUnsetUndefinedConfigVar("foo.bar");
    EXPECT_EQ(Undefined().size(), count - 1);
    EXPECT_EQ(StoredType("foo.bar"), 0);
}

TEST_F(ConfigVar, LoadIgnoresNonFiniteFloatsAndUnmatchedVariables) {
    Store("test.cv.float", 0x7FC00000);  // NaN
    Store("test.cv.int", 9);
    QVLoadConfigVars();
    EXPECT_EQ((float)gTestFloat, 0.25f);
    // The NaN is dropped, yet the variable counts as set because a stored value exists.
    EXPECT_TRUE(gTestFloat.mbSet);
    EXPECT_EQ((int)gTestInt, 9);
    EXPECT_EQ(gIntCalls, 1);
    EXPECT_EQ(gSharedCalls, 0);
    EXPECT_FALSE(gTestBool.mbSet);
    EXPECT_FALSE(gTestColor.mbSet);

    // With no stored values, nothing happens.
    QVResetConfigVars();
    gTestInt.mbSet = false;
    QVLoadConfigVars();
    EXPECT_FALSE(gTestInt.mbSet);
}

TEST_F(ConfigVar, ResetReturnsEveryVariableToItsDefault) {
    Store("foo.bar", 1);
    Store("test.cv.color", 0xABCDEF);
    QVLoadConfigVars();
    ASSERT_EQ(Undefined(), std::vector<std::string>{"foo.bar"});
    gTestInt = 5;
    gTestBool = true;
    gTestFloat = 0.25f;  // the default, set explicitly
    // Loading and assigning ran callbacks already; from here the counts belong to the reset.
    gSharedCalls = gIntCalls = 0;

    QVResetConfigVars();
    EXPECT_EQ((int)gTestInt, 32);
    EXPECT_FALSE((bool)gTestBool);
    EXPECT_EQ((float)gTestFloat, 0.25f);
    EXPECT_EQ((unsigned int)gTestColor, 0x123456u);
    for (QVConfigVar* v : kTestVars)
        EXPECT_FALSE(v->mbSet) << v->mpName;
    // Callbacks run for the values that changed: the integer's and the Boolean's.
    EXPECT_EQ(gIntCalls, 1);
    EXPECT_EQ(gSharedCalls, 1);

    // The stored values, claimed or not, are gone with their key, and so is the list of
    // unclaimed names.
    EXPECT_TRUE(Undefined().empty());
    KQRegistryAppKey app;
    // Listing the subkeys of the application key shows that "Config Vars" itself is gone, not just
    // emptied.
    KQRegistryKeyIterator it(app);
    EXPECT_EQ(it.Next(), nullptr);

    // A reset variable takes its next assignment as a change to store.
    gTestInt = 32;
    EXPECT_TRUE(gTestInt.mbSet);
    EXPECT_EQ(Stored("test.cv.int"), 32);
}

}  // namespace configvar_test
