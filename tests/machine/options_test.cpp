// Program options: defaults, the read rules of the values that fall back, saving only what
// changed, the suspension of saving and the update callbacks.
#include <base/registry.h>
#include <machine/options.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace options_test {

// Checks how program options travel between the global g_QVOptions and a registry held in memory,
// so the tests use a private store. A test puts values under "Settings", loads them and reads the
// global, or changes the global and inspects what a save left. The global outlives each test, so
// SetUp loads from an empty store to bring it back to defaults. Within one test the stored values
// pile up from load to load unless removed. The last test leaves the store aside and follows the
// update callbacks through a log of calls.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVOptionsLoad();
    }
    // Detaches the store before the fixture destroys mStore, so the registry is not left with a
    // dangling provider.
    void TearDown() override { KQSetRegistryProvider(nullptr); }

    // Loads the options after fn has written values under "Settings".
    template<class Fn>
    void LoadWith(Fn&& fn) {
        {
            // The inner scope closes the writing key before the load opens the settings again.
            KQRegistryAppKey key("Settings", true, false);
            fn(key);
        }
        QVOptionsLoad();
    }

    static int CountValues() {
        KQRegistryAppKey key("Settings", false, false);
        KQRegistryValueIterator it(key);
        int n = 0;
        while (it.Next())
            ++n;
        return n;
    }

    std::optional<KQRegistryProviderMemory> mStore;
};

TEST_F(OptionsTest, FreshStoreGivesTheDefaultsAndSavesNothing) {
    EXPECT_TRUE((const QVOptionsData&)g_QVOptions == QVOptionsData());
    EXPECT_TRUE(g_QVOptions.mbDisplayAccelScreenFX);
    EXPECT_EQ(g_QVOptions.mThemeScale, 100);
    EXPECT_EQ(g_QVOptions.mWindowOpacity, 1.0f);
    EXPECT_EQ(g_QVOptions.mDefaultWriteMode, 1);
    EXPECT_FALSE(g_QVOptions.mbDirty);
    QVOptionsSave();
    EXPECT_EQ(CountValues(), 0);

    // The dirty flag alone triggers a save, and the save writes the full set: 29 values here,
    // though none differs from its default.
    g_QVOptions.mbDirty = true;
    QVOptionsSave();
    EXPECT_EQ(CountValues(), 29);
    EXPECT_FALSE(g_QVOptions.mbDirty);
}

TEST_F(OptionsTest, ThemeModeFallsBackToTheDarkThemeFlag) {
    g_QVOptions.mThemeMode = 1;
    // Mode 7 is out of range, so the flag decides: 1 gives mode 2. The 1 set beforehand shows that
    // the result does not come from the old mode.
    LoadWith([](KQRegistryKey& k) {
        k.setInt("UI: Theme mode", 7);
        k.setInt("UI: Use dark theme", 1);
    });
    EXPECT_EQ(g_QVOptions.mThemeMode, 2);

    LoadWith([](KQRegistryKey& k) {
        // The flag is still stored from the previous load and has to go, or it would also decide
        // the out-of-range case below.
        k.removeValue("UI: Use dark theme");
        k.setInt("UI: Theme mode", 1);
    });
    EXPECT_EQ(g_QVOptions.mThemeMode, 1);
    // Without the flag an out-of-range mode keeps the mode in hand (the default after a load).
    LoadWith([](KQRegistryKey& k) { k.setInt("UI: Theme mode", 9); });
    EXPECT_EQ(g_QVOptions.mThemeMode, 0);
}

TEST_F(OptionsTest, ValuesOutsideTheirRangesFallBack) {
    struct Case {
        int mPercent;
        float mOpacity;
    };
    // Percentages below 20 or above 100 are pulled to the nearer end: 5 gives 0.2 and 250 gives
    // 1.0, while 55 passes through as 0.55.
    for (const Case& c : {Case{5, 0.2f}, Case{250, 1.0f}, Case{55, 0.55f}}) {
        LoadWith([&](KQRegistryKey& k) { k.setInt("UI: Window alpha percent", c.mPercent); });
        EXPECT_FLOAT_EQ(g_QVOptions.mWindowOpacity, c.mOpacity) << c.mPercent;
    }
    // 55.5 percent is stored as 56, so the save rounds; cutting off the fraction would give 55.
    g_QVOptions.mWindowOpacity = 0.555f;
    g_QVOptions.mbDirty = true;
    QVOptionsSave();
    EXPECT_EQ(KQRegistryAppKey("Settings", false, false).getInt("UI: Window alpha percent", 0), 56);

    // Error mode 4 and write mode 8 are each one past the largest value accepted below. The scale
    // fails by its type: the string "150" is not converted to a number, so the default 100 stays.
    LoadWith([](KQRegistryKey& k) {
        k.setInt("Simulator: Error mode", 4);
        k.setInt("Media: Default write mode", 8);
        k.setString("UI: Theme scale factor", "150");
    });
    EXPECT_EQ(g_QVOptions.mErrorMode, 0);
    EXPECT_EQ(g_QVOptions.mDefaultWriteMode, 1);
    EXPECT_EQ(g_QVOptions.mThemeScale, 100);
    LoadWith([](KQRegistryKey& k) {
        k.setInt("Simulator: Error mode", 3);
        k.setInt("Media: Default write mode", 7);
    });
    EXPECT_EQ(g_QVOptions.mErrorMode, 3);
    EXPECT_EQ(g_QVOptions.mDefaultWriteMode, 7);
}

TEST_F(OptionsTest, EfficiencyModeIsReadByNameIgnoringCase) {
    LoadWith([](KQRegistryKey& k) { k.setString("System: Efficiency mode", "PERFORMANCE"); });
    EXPECT_EQ(g_QVOptions.mEfficiencyMode, QVProcessEfficiencyMode::Performance);
    // An unknown name is the table's fallback, not the mode in hand.
    g_QVOptions.mEfficiencyMode = QVProcessEfficiencyMode::Efficiency;
    {
        // Reads through QVOptionsExchange directly, because QVOptionsLoad starts from the defaults
        // and would hide whether Default came from the name table or from the reset.
        KQRegistryAppKey key("Settings", true, false);
        key.setString("System: Efficiency mode", "turbo");
        QVOptionsExchange(key, false, g_QVOptions);
    }
    EXPECT_EQ(g_QVOptions.mEfficiencyMode, QVProcessEfficiencyMode::Default);
}

TEST_F(OptionsTest, EveryValueSurvivesAWriteAndARead) {
    QVOptions o;
    o.mbDisplayD3D9 = false;
    o.mbDisplay16Bit = true;
    o.mbSingleInstance = true;
    o.mThemeScale = 175;
    o.mThemeMode = 2;
    // A whole percentage, so the exact comparison at the end holds; 0.555 would come back as 0.56.
    o.mWindowOpacity = 0.75f;
    o.mErrorMode = 2;
    o.mFullScreenWidth = 1920;
    o.mFullScreenHeight = 1080;
    o.mFullScreenRefreshRate = 60;
    o.mSICFlashChip = "SST39SF040";
    o.mMaxflash8MbFlashChip = "BM29F040";
    o.mDefaultWriteMode = 5;
    o.mEfficiencyMode = QVProcessEfficiencyMode::Efficiency;
    o.mbCompatEnableExternalDB = true;
    o.mCompatExternalDBPath = L"/home/u/\u00e9t\u00e9.qvcompatdb";
    o.mbAccessibilityEnabled = true;
    {
        KQRegistryAppKey key("Settings", true, false);
        // The same function writes with true and reads with false. Writing from a local object
        // leaves the global untouched, so a match after the load must have come through the store.
        QVOptionsExchange(key, true, o);
    }
    QVOptionsLoad();
    EXPECT_TRUE((const QVOptionsData&)g_QVOptions == (const QVOptionsData&)o);
}

TEST_F(OptionsTest, ValuesAreWrittenInTheFixedOrderAndForm) {
    g_QVOptions.mbDirty = true;
    QVOptionsSave();
    std::vector<std::string> names;
    KQRegistryAppKey key("Settings", false, false);
    KQRegistryValueIterator it(key);
    while (const char* name = it.Next())
        names.push_back(name);
    // Compared as a sequence, so a renamed, added or moved value fails here. A new option also
    // changes the count of 29 expected in other tests.
    const std::vector<std::string> expected = {
        "Startup: Reuse program instance", "Display: Direct3D9", "Display: 3D", "Display: Use 16-bit surfaces",
        "Display: Accelerate screen FX", "Display: Use seamless custom refresh rate", "Simulator: Error mode",
        "Display: Full screen mode width", "Display: Full screen mode height",
        "Display: Full screen mode refresh rate", "Display: Borderless mode", "Flash: SIC! cartridge flash mode",
        "Flash: Ultimate1MB flash mode", "Flash: Maxflash 1Mb flash mode", "Flash: Maxflash 8Mb flash mode",
        "UI: Theme scale factor", "UI: Use dark theme", "UI: Theme mode", "UI: Window alpha percent",
        "UI: Pause during menus", "UI: Launch with automatic profile", "Media: Default write mode",
        "CompatDB: Enable", "CompatDB: Enable internal DB", "CompatDB: Enable external DB",
        "CompatDB: External DB path", "System: Force directory change polling", "System: Efficiency mode",
        "Accessibility: Enable"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(key.getValueType("Display: 3D"), 1);
    // The fallback of -1 differs from the expected number, so a missing value cannot pass.
    EXPECT_EQ(key.getInt("Display: 3D", -1), 1);
    EXPECT_EQ(key.getInt("UI: Window alpha percent", -1), 100);
    KQStringA mode;
    EXPECT_TRUE(key.getString("System: Efficiency mode", mode));
    EXPECT_EQ(mode, KQStringA("default"));
}

TEST_F(OptionsTest, OnlyTheLastResumeWrites) {
    QVOptionsSuspendSave();
    QVOptionsSuspendSave();
    g_QVOptions.mbPauseDuringMenu = true;
    g_QVOptions.mbDirty = true;
    QVOptionsSave();
    EXPECT_EQ(CountValues(), 0);
    // Suspensions nest: after two, the first resume writes nothing and the options stay dirty. The
    // second writes the held-back save without another call to QVOptionsSave.
    QVOptionsResumeSave();
    EXPECT_EQ(CountValues(), 0);
    EXPECT_TRUE(g_QVOptions.mbDirty);
    QVOptionsResumeSave();
    EXPECT_EQ(CountValues(), 29);
    EXPECT_FALSE(g_QVOptions.mbDirty);
    EXPECT_TRUE(KQRegistryAppKey("Settings", false, false).getBool("UI: Pause during menus", false));
}

// Global because the callbacks are plain functions and cannot capture a local log.
std::vector<std::string> g_OptionsCalls;

void RecordFirst(QVOptions&, const QVOptions* previous, void* data) {
    g_OptionsCalls.push_back(std::string("first:") + (previous ? "prev" : "null") + ":" + (const char*)data);
}
// A null previous also logs "same"; "changed" needs an earlier copy with a different theme scale.
void RecordSecond(QVOptions& current, const QVOptions* previous, void*) {
    g_OptionsCalls.push_back(std::string("second:") +
                             (previous && previous->mThemeScale != current.mThemeScale ? "changed" : "same"));
}

TEST_F(OptionsTest, CallbacksRunInRegistrationOrder) {
    g_OptionsCalls.clear();
    // Static, since the callbacks are not unregistered here and the pointer must stay valid after
    // the test returns.
    static char tag[] = "x";
    // With true the callback runs at once, with a null previous; with false it waits for the next
    // run, hence the single entry below.
    QVOptionsAddUpdateCallback(true, RecordFirst, tag);
    QVOptionsAddUpdateCallback(false, RecordSecond, nullptr);
    EXPECT_EQ(g_OptionsCalls, std::vector<std::string>({"first:null:x"}));

    // Copied before the change, so the second callback can compare 100 with 125. Assigning the
    // field calls nothing by itself; the callbacks run when asked.
    const QVOptions previous = g_QVOptions;
    g_QVOptions.mThemeScale = 125;
    QVOptionsRunUpdateCallbacks(&previous);
    EXPECT_EQ(g_OptionsCalls, std::vector<std::string>({"first:null:x", "first:prev:x", "second:changed"}));
}

}  // namespace options_test
