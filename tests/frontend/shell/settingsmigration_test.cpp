#include <support/testfiles.h>

#include <base/path.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <frontend/shell/settingsmigration.h>
#include <machine/settings.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace settingsmigration_test {

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }
KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), -1); }

class SettingsMigration : public ::testing::Test {
protected:
    void SetUp() override {
        // The portable file lies beside the test program, where every shard of it looks: one
        // test at a time across processes.
        mLock = open((U8(QVSettingsGetDefaultPortablePath()) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(mLock, 0);
        ASSERT_EQ(flock(mLock, LOCK_EX), 0);
        mOldAppKey = KQRegistryAppKey::getDefaultKey();
        KQRegistryAppKey::setDefaultKey("QuelvanSDL");
        Reset();
        mPortable = U8(QVSettingsGetDefaultPortablePath());
    }
    void TearDown() override {
        KQSetRegistryProvider(nullptr);
        Reset();
        KQRegistryAppKey::setDefaultKey(mOldAppKey.c_str());
        std::error_code ec;
        std::filesystem::remove(mPortable, ec);
        if (mLock >= 0)
            close(mLock);  // releases the lock
    }
    // The store keeps keys directly below a root: their contents go.
    static void Reset() {
        for (const char* name : {"QuelvanSDL", "SomethingElse"})
            KQRegistryKey(name, false, true).removeKeyRecursive("Settings");
        KQRegistryKey("QuelvanSDL", false, true).removeKeyRecursive("Saved filespecs");
        for (const char* name : {"Int", "Hex", "Text"})
            KQRegistryKey("QuelvanSDL", false, true).removeValue(name);
        KQRegistryKey("SomethingElse", false, true).removeValue("NotMine");
        KQRegistryKey("Machine", true, true).removeValue("Shared");
    }
    std::string Python(const std::string& args) {
        std::string out;
        QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/data/settingsini.py " + args, &out);
        return out;
    }

    int mLock = -1;
    std::string mOldAppKey;
    std::string mPortable;
    QVTestTempDir mDir;
};

// settings.ini -> portable file -> a store of its own -> back into the default store -> a new
// settings.ini: the program's values arrive unchanged, and only the program's.
TEST_F(SettingsMigration, RoundTripThroughThePortableFile) {
    const std::string original = mDir / "settings.ini", back = mDir / "settings2.ini";
    ASSERT_EQ(Python("make " + original), "");
    QVUILoadRegistry(W(original).c_str());

    QVUIMigrateSettingsToPortable();
    EXPECT_EQ(KQGetRegistryProvider(), KQGetDefaultRegistryProvider());
    EXPECT_EQ(Python("compare " + original + " " + mPortable + " alone"), "ok\n");
    // The default store is untouched by the migration.
    EXPECT_EQ(KQRegistryKey("SomethingElse", false, false).getInt("NotMine", 0), 1);

    KQRegistryProviderMemory portable;
    KQSetRegistryProvider(&portable);
    QVUILoadRegistry(W(mPortable).c_str());
    {
        KQRegistryAppKey app;
        app.setInt("Int", 99);  // changed while portable
        app.removeValue("Text");
    }
    QVUIMigrateSettingsToRegistry();
    KQSetRegistryProvider(nullptr);

    EXPECT_EQ(KQRegistryAppKey().getInt("Int", 0), 99);
    EXPECT_EQ(KQRegistryAppKey().getValueType("Text"), 0);  // replaced, not merged
    KQRegistryAppKey().setInt("Int", -5);
    KQRegistryAppKey().setString("Text", "plain");
    QVUISaveRegistry(W(back).c_str());
    EXPECT_EQ(Python("compare " + original + " " + back), "ok\n");
    // The other trees of the default store stayed.
    EXPECT_EQ(KQRegistryKey("SomethingElse", false, false).getInt("NotMine", 0), 1);
}

TEST_F(SettingsMigration, MigratingTheDefaultStoreOntoItselfKeepsEverything) {
    KQRegistryAppKey("Settings", true, false).setInt("Kept", 7);
    QVUIMigrateSettingsToRegistry();
    EXPECT_EQ(KQRegistryAppKey("Settings", false, false).getInt("Kept", 0), 7);

    // Only a scheduled migration runs; in portable mode it goes back into the default store.
    QVSettingsSetInPortableMode(true);
    QVUIMigrateSettings();
    EXPECT_FALSE(std::filesystem::exists(mPortable));
    QVSettingsScheduleMigration();
    QVUIMigrateSettings();
    EXPECT_FALSE(std::filesystem::exists(mPortable));
    EXPECT_EQ(KQRegistryAppKey("Settings", false, false).getInt("Kept", 0), 7);
    QVSettingsSetInPortableMode(false);
    QVUIMigrateSettings();
    EXPECT_TRUE(std::filesystem::exists(mPortable));
}

}  // namespace settingsmigration_test
