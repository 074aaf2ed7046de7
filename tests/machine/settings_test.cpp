// Settings profiles: tag strings, the stock profiles, which profile supplies a category, the
// switch order, the machine's non-volatile memory callbacks and the category exchanges' rules.
#include "simtesthelpers.h"

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <chips/video/colorparams.h>
#include <machine/settings.h>
#include <machine/settingscategories.h>
#include <machine/settingsfrontend.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace settings_test {

// Returns the raw IEEE bit pattern of a float. The settings keep floats as integers holding these
// bits, so a test can store NAN, infinity or an out-of-range number through setInt. memcpy does
// this without the undefined behaviour of a pointer cast.
uint32 Bits(float v) {
    uint32 b;
    memcpy(&b, &v, 4);
    return b;
}

// Gives each test its own in-memory registry and, on demand, a machine bound to the settings. The
// front-end settings, the current profile and the default profile ids outlive a test, so they are
// put back by hand.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        // These resets come after the new store is attached, so whatever they read or write goes
        // there. Profile 0 is loaded with category mask 0, which makes it current without asking
        // for any category.
        QVGetFrontEndSettings() = QVFrontEndSettings();
        QVSettingsLoadProfile(0, 0);
        for (uint32 i = 0; i < kQVDefaultProfileCount; ++i)
            QVSetDefaultProfileId((QVDefaultProfile)i, 0);
        QVSettingsSetSimulator(nullptr);
    }
    void TearDown() override {
        // The settings let go of the simulator before mpMachine destroys it, and the registry lets
        // go of the store before the fixture's members are destroyed.
        QVSettingsSetSimulator(nullptr);
        QVSettingsLoadProfile(0, 0);
        mpMachine.reset();
        KQSetRegistryProvider(nullptr);
    }

    // Builds the machine on the first call and returns the same one afterwards. Tests that never
    // call it run the exchanges with no simulator bound. mRom is declared before mpMachine, so the
    // image is destroyed after the machine.
    QVSimulator& Machine() {
        if (!mpMachine) {
            mRom = SimTestRom("display");
            mpMachine = std::make_unique<QVHeadlessMachine>(SimTestConfig(mRom));
            QVSettingsSetSimulator(&mpMachine->Sim());
        }
        return mpMachine->Sim();
    }

    // Opens the key that holds a profile's values. The id is written as eight upper-case hex
    // digits, so 7 gives Profiles\00000007, the spelling the subkey checks below rely on.
    static KQRegistryAppKey ProfileKey(uint32 id) {
        char path[32];
        snprintf(path, sizeof path, "Profiles\\%08X", id);
        return KQRegistryAppKey(path, true, false);
    }

    // Looks for a direct subkey by exact, case-sensitive name. An empty path means the application
    // key itself, which has its own constructor, hence the optional that is filled in one of two
    // ways.
    static bool HasSubkey(const char* path, const char* name) {
        std::optional<KQRegistryAppKey> key;
        if (*path)
            key.emplace(path, false, false);
        else
            key.emplace();
        KQRegistryKeyIterator it(*key);
        while (const char* sub = it.Next()) {
            if (!strcmp(sub, name))
                return true;
        }
        return false;
    }

    std::optional<KQRegistryProviderMemory> mStore;
    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

TEST_F(SettingsTest, TagStrings) {
    struct Case {
        const wchar_t* mpText;
        uint32 mMask;
    };
    // Names are matched exactly: case counts and blanks are not trimmed, so " firmware" after a
    // comma is unknown and only hardware's 0x1 remains. Unknown names are skipped without spoiling
    // the rest: sound 0x4000 and boot 0x8000 still add up to 0xC000.
    const Case read[] = {
        {L"hardware,firmware", 0x3},   {L"hardware, firmware", 0x1}, {L"Hardware", 0},
        {L"all", 0xFFFFFFFF},          {L"", 0},                     {L"sound,,nope,boot", 0xC000},
        {L"devicenvram", 0x10000},     {L"ALL", 0},
    };
    for (const Case& c : read)
        EXPECT_EQ(QVSettingsCategoryMaskFromTagString(c.mpText), c.mMask) << KQTextWToU8(c.mpText, -1).c_str();

    EXPECT_EQ(QVSettingsCategoryMaskToTagString(0x3), KQStringW(L"hardware,firmware"));
    EXPECT_EQ(QVSettingsCategoryMaskToTagString(0xFFFFFFFF), KQStringW(L"all"));
    EXPECT_EQ(QVSettingsCategoryMaskToTagString(0), KQStringW(L""));
    // 0x1637 has eight bits set, and eight names come out.
    EXPECT_EQ(QVSettingsCategoryMaskToTagString(0x1637),
              KQStringW(L"hardware,firmware,acceleration,devices,startupconfig,inputMaps,input,mountedimages"));
    // Seventeen bits are written out, and read back as "all"; bits above 16 are dropped.
    const KQStringW seventeen = QVSettingsCategoryMaskToTagString(0x1FFFF);
    EXPECT_NE(seventeen, KQStringW(L"all"));
    EXPECT_EQ(QVSettingsCategoryMaskFromTagString(seventeen.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(QVSettingsCategoryMaskToTagString(0x20001), KQStringW(L"hardware"));
}

// The first call creates five profiles and records that it did; the second finds the record and
// returns false. The arrays below share one index, the QVDefaultProfile value, so a new stock
// profile needs an entry in each.
TEST_F(SettingsTest, StockProfilesAreCreatedOnce) {
    EXPECT_TRUE(QVLoadDefaultProfiles());
    const uint32 ids[] = {0x6AC4B1FF, 0x3341EC7C, 0x3976D689, 0x27F76A16, 0x43A2A6AC};
    const wchar_t* names[] = {L"400/800 Computer", L"1200XL Computer", L"XL/XE Computer", L"XEGS Console",
                              L"5200 Console"};
    const int modes[] = {0, 4, 1, 3, 2};
    kqfastvector<uint32> found;
    // The enumeration gives the ids in ascending order, not in the order of the defaults, and
    // leaves out the global profile 0.
    QVSettingsProfileEnum(found);
    EXPECT_EQ(std::vector<uint32>(found.begin(), found.end()),
              std::vector<uint32>({0x27F76A16, 0x3341EC7C, 0x3976D689, 0x43A2A6AC, 0x6AC4B1FF}));
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_EQ(QVGetDefaultProfileId((QVDefaultProfile)i), ids[i]);
        EXPECT_EQ(QVSettingsProfileGetName(ids[i]), KQStringW(names[i]));
        EXPECT_TRUE(QVSettingsProfileGetVisible(ids[i]));
        // The 5200 profile, index 4, owns eight categories, while the others own just hardware and
        // firmware. The saved mask equals the owned one, so a stock profile supplies its
        // categories itself from the start.
        const uint32 mask = i == 4 ? 0x1637 : 0x3;
        EXPECT_EQ(QVSettingsProfileGetCategoryMask(ids[i]), mask);
        EXPECT_EQ(QVSettingsProfileGetSavedCategoryMask(ids[i]), mask);
        EXPECT_EQ(ProfileKey(ids[i]).getInt("Hardware mode", -1), modes[i]);
    }
    KQRegistryAppKey profiles("Profiles", false, false);
    EXPECT_TRUE(profiles.getBool("Defaults inited", false));
    // The registry holds signed ints, so ids are cast back before comparing; an id above
    // 0x7FFFFFFF would otherwise read as negative. The XL/XE profile is the one made current.
    EXPECT_EQ((uint32)profiles.getInt("Current profile", 0), 0x3976D689u);
    EXPECT_EQ((uint32)KQRegistryAppKey("Profiles\\Defaults", false, false).getInt("5200", 0), 0x43A2A6ACu);
    EXPECT_FALSE(QVLoadDefaultProfiles());

    // Deleting the XL default makes its parent the default in memory only.
    QVSettingsProfileDelete(0x3976D689);
    EXPECT_EQ(QVGetDefaultProfileId(kQVDefaultProfile_XL), 0u);
    EXPECT_EQ((uint32)KQRegistryAppKey("Profiles\\Defaults", false, false).getInt("XL", 0), 0x3976D689u);
    EXPECT_FALSE(QVSettingsIsValidProfile(0x3976D689));
    // The search by name ignores case, and a deleted profile's name is no longer found.
    EXPECT_EQ(QVSettingsFindProfileByName(L"5200 CONSOLE"), 0x43A2A6ACu);
    EXPECT_EQ(QVSettingsFindProfileByName(L"XL/XE Computer"), kQVSettingsNoProfile);
    EXPECT_EQ(QVSettingsFindProfileByName(L""), 0u);
}

// The lookup starts at the loaded profile and goes up the parents until one both owns the category
// and has saved it; the global profile is the last resort. The volumes 0.25, 0.5 and 0.75 tell
// which profile answered, and being exact in binary they can be compared with EXPECT_EQ.
TEST_F(SettingsTest, CategoryComesFromTheNearestProfileThatSavedIt) {
    const uint32 parent = 0x100, child = 0x200;
    QVSettingsProfileSetParent(child, parent);
    QVSettingsProfileSetCategoryMask(parent, kQVSettingsCategory_Sound);
    QVSettingsProfileSetSavedCategoryMask(parent, kQVSettingsCategory_Sound);
    QVSettingsProfileSetCategoryMask(child, kQVSettingsCategory_Sound);
    {
        // The global profile gets a value of its own, so a search that skipped the parent would
        // show up as 0.75.
        KQRegistryAppKey parentKey = ProfileKey(parent);
        KQRegistryAppKey globalKey = ProfileKey(0);
        QVSettingsSetFloat(parentKey, "Audio: Volume", 0.25f);
        QVSettingsSetFloat(globalKey, "Audio: Volume", 0.75f);
    }

    // The child owns "sound" but never saved it: the parent supplies it.
    QVSettingsLoadProfile(child, kQVSettingsCategory_Sound);
    EXPECT_EQ(QVGetFrontEndSettings().mVolume, 0.25f);

    QVGetFrontEndSettings().mVolume = 0.5f;
    // Saving writes to the current profile because it owns the category, and marks it as saved
    // there. From now on the child supplies sound itself, and the parent keeps its 0.25.
    QVSaveSettings(kQVSettingsCategory_Sound);
    EXPECT_EQ(QVSettingsProfileGetSavedCategoryMask(child), kQVSettingsCategory_Sound);
    EXPECT_EQ(QVSettingsGetFloat(ProfileKey(child), "Audio: Volume", 0), 0.5f);
    EXPECT_EQ(QVSettingsGetFloat(ProfileKey(parent), "Audio: Volume", 0), 0.25f);

    // Nothing is saved in the temporary profile mode.
    QVSettingsSetTemporaryProfileMode(true);
    // The volume is changed before the save, so a write that slipped through would turn the
    // child's 0.5 into 0.125.
    QVGetFrontEndSettings().mVolume = 0.125f;
    QVSaveSettings(kQVSettingsCategory_Sound);
    EXPECT_EQ(QVSettingsGetFloat(ProfileKey(child), "Audio: Volume", 0), 0.5f);
    // Neither SetUp nor TearDown calls this setter, so a test that turns the mode on has to turn
    // it off.
    QVSettingsSetTemporaryProfileMode(false);

    // A chain that loops back to itself ends at the global profile.
    QVSettingsProfileSetParent(parent, child);
    // With both masks cleared neither profile can supply sound, so the search would go from child
    // to parent and back forever if it did not notice the loop.
    QVSettingsProfileSetCategoryMask(child, 0);
    QVSettingsProfileSetCategoryMask(parent, 0);
    QVSettingsLoadProfile(child, kQVSettingsCategory_Sound);
    EXPECT_EQ(QVGetFrontEndSettings().mVolume, 0.75f);
}

// The saved mask stays within the owned mask. Owning 0x3 cuts the saved 0x5 down to 0x1, and
// owning 0xFF later does not bring 0x4 back, so a category that is dropped and taken up again
// counts as never saved.
TEST_F(SettingsTest, NarrowingTheCategoriesNarrowsTheSavedOnes) {
    const uint32 id = 0x1234;
    QVSettingsProfileSetCategoryMask(id, 0x7);
    QVSettingsProfileSetSavedCategoryMask(id, 0x5);
    QVSettingsProfileSetCategoryMask(id, 0x3);
    EXPECT_EQ(QVSettingsProfileGetSavedCategoryMask(id), 0x1u);
    QVSettingsProfileSetCategoryMask(id, 0xFF);
    EXPECT_EQ(QVSettingsProfileGetSavedCategoryMask(id), 0x1u);
    // The global profile owns every category, which is what lets it end any search, and its name
    // cannot be changed.
    EXPECT_EQ(QVSettingsProfileGetCategoryMask(0), 0xFFFFFFFFu);
    QVSettingsProfileSetName(0, L"x");
    EXPECT_EQ(QVSettingsProfileGetName(0), KQStringW(L"Default"));
}

TEST_F(SettingsTest, GeneratedIdsAreFresh) {
    for (int i = 0; i < 20; ++i) {
        const uint32 id = QVSettingsGenerateProfileId();
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, 0xFFFFFFFFu);
        EXPECT_FALSE(QVSettingsIsValidProfile(id));
        // Setting a name is enough to make the profile exist, so each later round also checks that
        // the generator avoids the ids already taken.
        QVSettingsProfileSetName(id, L"p");
        EXPECT_TRUE(QVSettingsIsValidProfile(id));
    }
}

// A switch saves the old profile, loads the new one, cold-resets the machine and stores the new
// current id. The callbacks write the first steps to a log, and the cold start id and the registry
// show the others.
TEST_F(SettingsTest, SwitchSavesLoadsResetsThenRemembers) {
    QVSimulator& sim = Machine();
    std::vector<std::string> events;
    const QVSettingsCallback save = [&](uint32 id, QVSettingsCategory mask, KQRegistryKey&) {
        events.push_back("save " + std::to_string(id) + " " + std::to_string(mask));
    };
    const QVSettingsCallback load = [&](uint32 id, QVSettingsCategory, KQRegistryKey&) {
        // The stored id is read while the load is running. It still has the default of -1 in the
        // first switch, which proves that the new id is written only after loading.
        const int current = KQRegistryAppKey("Profiles", false, false).getInt("Current profile", -1);
        events.push_back("load " + std::to_string(id) + " current " + std::to_string(current));
    };
    // Callbacks are registered by address and these capture locals, so they must be unregistered
    // before the test returns.
    QVSettingsRegisterSaveCallback(&save);
    QVSettingsRegisterLoadCallback(&load);

    const uint32 coldStart = sim.GetColdStartId();
    // Profile 0 is already current, so the switch does nothing: no save, no load and no reset.
    QVSettingsSwitchProfile(0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sim.GetColdStartId(), coldStart);

    QVSettingsProfileSetCategoryMask(7, kQVSettingsCategory_Sound | kQVSettingsCategory_DeviceNVRAM);
    QVSettingsSwitchProfile(7);
    // Profile 0 saves all 32 bits, 4294967295. Profile 7 has saved nothing yet, so even the
    // categories it owns are loaded from profile 0.
    EXPECT_EQ(events, std::vector<std::string>({"save 0 4294967295", "load 0 current -1"}));
    EXPECT_NE(sim.GetColdStartId(), coldStart);
    EXPECT_EQ(KQRegistryAppKey("Profiles", false, false).getInt("Current profile", -1), 7);
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), 7u);

    // The profile saves "sound" on the way out and the simulator's non-volatile memory goes
    // to the subkey of the supplying profile, or of the application key for the global one.
    events.clear();
    QVSettingsSwitchProfile(0);
    ASSERT_EQ(events.size(), 3u);
    // Each category is saved to the profile that owns it. Profile 7 gets sound and device NVRAM,
    // 0x4000 + 0x10000 = 81920, and the global profile gets the remaining bits, 4294967295 - 81920
    // = 4294885375. The third event is the load.
    EXPECT_EQ(events[0], "save 7 81920");
    EXPECT_EQ(events[1], "save 0 4294885375");
    EXPECT_TRUE(HasSubkey("Profiles\\00000007", "Nonvolatile RAM"));
    EXPECT_TRUE(HasSubkey("", "Nonvolatile RAM"));
    EXPECT_FALSE(HasSubkey("Profiles\\00000000", "Nonvolatile RAM"));
    QVSettingsUnregisterSaveCallback(&save);
    QVSettingsUnregisterLoadCallback(&load);
    QVSettingsUnregisterLoadCallback(&load);  // not registered any more: ignored
}

TEST_F(SettingsTest, HardwareValuesAndTheirFallbacks) {
    QVSimulator& sim = Machine();
    struct Case {
        int mHardware;
        int mPAL, mSECAM, mMixed;
        QVVideoStandard mStandard;
        QVMemoryMode mMemory;
    };
    // PAL, SECAM and mixed flags combine into one standard: mixed with PAL gives NTSC50, mixed
    // alone gives PAL60, and no flag at all gives NTSC.
    const Case cases[] = {
        {1, 0, 1, 0, kQVVideoStandard_SECAM, kQVMemoryMode_320K},
        {0, 1, 0, 1, kQVVideoStandard_NTSC50, kQVMemoryMode_48K},
        {2, 1, 0, 0, kQVVideoStandard_PAL, kQVMemoryMode_16K},
        {1, 0, 0, 1, kQVVideoStandard_PAL60, kQVMemoryMode_320K},
        {1, 0, 0, 0, kQVVideoStandard_NTSC, kQVMemoryMode_320K},
    };
    for (const Case& c : cases) {
        KQRegistryAppKey key = ProfileKey(0x77);
        // Without a stored memory mode the default follows the hardware mode, 48K for 0, 320K for
        // 1 and 16K for 2. The flags are written in each round because the key is reused.
        key.removeValue("Memory mode");
        key.setInt("Hardware mode", c.mHardware);
        key.setInt("PAL mode", c.mPAL);
        key.setInt("SECAM mode", c.mSECAM);
        key.setInt("Mixed video mode", c.mMixed);
        QVSettingsExchangeHardware(false, key);
        EXPECT_EQ(sim.GetHardwareMode(), (QVHardwareMode)c.mHardware);
        EXPECT_EQ(sim.GetVideoStandard(), c.mStandard) << c.mHardware;
        EXPECT_EQ(sim.GetMemoryMode(), c.mMemory) << c.mHardware;
    }
    KQRegistryAppKey key = ProfileKey(0x77);
    key.setInt("CPU: Chip type", 2);
    key.setInt("CPU: Clock multiplier", 4);
    // The defect mode's name is read without regard to case. An unknown name, as below, selects
    // kNone and does not keep the kType2 set before.
    key.setString("GTIA: Defect mode", "TYPE2");
    QVSettingsExchangeHardware(false, key);
    EXPECT_EQ(sim.GetCPUMode(), QVCPUMode::k65C816);
    EXPECT_EQ(sim.GetCPUSubCycles(), 4u);
    EXPECT_EQ(sim.GetGTIA().GetDefectMode(), QVGTIADefectMode::kType2);
    key.setString("GTIA: Defect mode", "type9");
    QVSettingsExchangeHardware(false, key);
    EXPECT_EQ(sim.GetGTIA().GetDefectMode(), QVGTIADefectMode::kNone);
}

// The headless machine of the tests has the chips the program's settings give when they hold
// nothing: reading an empty hardware category changes none of them.
TEST_F(SettingsTest, HeadlessMachineHasTheChipsOfEmptySettings) {
    QVSimulator& sim = Machine();
    // make_tuple copies the values, so built keeps the state from before the exchange while a
    // second call reads the chips again.
    const auto chips = [&] {
        return std::make_tuple(sim.GetGTIA().GetDefectMode(), sim.GetGTIA().IsCTIAMode(),
                               sim.GetCPU().AreIllegalInsnsEnabled(), sim.GetCPU().IsNMIBlockingEnabled(),
                               sim.IsShadowROMEnabled(), sim.IsShadowCartridgeEnabled(), sim.IsDualPokeysEnabled(),
                               sim.IsFloatingIoBusEnabled());
    };
    const auto built = chips();
    KQRegistryAppKey key = ProfileKey(0x79);
    QVSettingsExchangeHardware(false, key);
    EXPECT_EQ(chips(), built);
    EXPECT_EQ(sim.GetGTIA().GetDefectMode(), QVGTIADefectMode::kNone);
}

TEST_F(SettingsTest, KernelFallsBackToItsTypeThenToThePlaceholder) {
    QVSimulator& sim = Machine();
    KQRegistryAppKey key = ProfileKey(0x78);
    // No image can be read from this path, so the stored type chooses the kernel instead, which
    // gives id 1.
    key.setString("Kernel path", L"/gone/os.rom");
    key.setString("Kernel type", "kernel1200xl");
    QVSettingsExchangeFirmware(false, key);
    EXPECT_EQ(sim.GetKernelId(), 1u);
    key.setString("Kernel path", L"");
    QVSettingsExchangeFirmware(false, key);
    EXPECT_EQ(sim.GetKernelId(), 0u);
}

// A mask value says which bits of its partner were really stored; the others take their defaults.
// For the reset flags, 6 & 2 gives 2, the stored 4 is ignored as uncovered, and the default adds
// 1, making 3. For the storage types bit 2 is stored as clear, which leaves 5.
TEST_F(SettingsTest, MaskedValuesTakeTheirDefaultsForUncoveredBits) {
    KQRegistryAppKey key = ProfileKey(0x79);
    key.setInt("Unload on boot types", 0);
    key.setInt("Unload on boot mask", 2);
    key.setInt("Auto-reset flags", 6);
    key.setInt("Auto-reset flag mask", 2);
    QVSettingsExchangeBoot(false, key);
    QVSettingsExchangeEnvironment(false, key);
    EXPECT_EQ(QVUIGetBootUnloadStorageMask(), 5u);
    EXPECT_EQ(QVUIGetResetFlags(), 3u);
    EXPECT_TRUE(QVGetFrontEndSettings().mbRandomizeLaunchDelay);
}

TEST_F(SettingsTest, FloatsAndRangesFallBack) {
    QVSimulator& sim = Machine();
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    KQRegistryAppKey key = ProfileKey(0x7A);
    struct Case {
        float mStored;
        float mVolume;
    };
    // Volume must lie in 0 to 1, with 1 included. Anything else, NAN too, gives 0.5. A good value
    // passes through as raw bits, so even 0.3f compares equal.
    for (const Case& c : {Case{1.5f, 0.5f}, Case{NAN, 0.5f}, Case{-0.1f, 0.5f}, Case{0.3f, 0.3f}, Case{1.0f, 1.0f}}) {
        key.setInt("Audio: Volume", (int)Bits(c.mStored));
        QVSettingsExchangeSound(false, key);
        EXPECT_EQ(fe.mVolume, c.mVolume) << c.mStored;
    }
    // Bad values are treated in three ways in this category. An infinite zoom keeps the current
    // value, set to 2 here to make that visible; scanline intensity and bloom radius go back to
    // their defaults; the SDR and HDR intensities are clamped, 0.5 to 1 and 20000 to 10000.
    fe.mDisplayZoom = 2.0f;
    key.setInt("Display: Zoom", (int)Bits(INFINITY));
    key.setInt("Scanline intensity", 150);
    key.setInt("ScreenFX: Bloom V2.1 radius", 0);
    key.setString("ScreenFX: SDR intensity", "0.5");
    key.setString("ScreenFX: HDR intensity", "20000");
    QVSettingsExchangeView(false, key);
    EXPECT_EQ(fe.mDisplayZoom, 2.0f);
    const QVArtifactingParams& a = sim.GetGTIA().GetArtifactingParams();
    EXPECT_EQ(a.mScanlineIntensity, QVArtifactingParams::GetDefault().mScanlineIntensity);
    EXPECT_EQ(a.mBloomRadius, QVArtifactingParams::GetDefault().mBloomRadius);
    EXPECT_EQ(a.mSDRIntensity, 1.0f);
    EXPECT_EQ(a.mHDRIntensity, 10000.0f);

    // Mode 12 is refused and the drive keeps its 4, while 11 is accepted. The single stored value
    // goes to more than one drive, as index 14 shows.
    fe.mDiskEmulationMode[3] = 4;
    key.setInt("Disk: Emulation mode", 12);
    QVSettingsExchangeDevices(false, key);
    EXPECT_EQ(fe.mDiskEmulationMode[3], 4);
    key.setInt("Disk: Emulation mode", 11);
    QVSettingsExchangeDevices(false, key);
    EXPECT_EQ(fe.mDiskEmulationMode[14], 11);

    fe.mCustomKeyMap.push_back(0x1234);
    // The layout is a row of 32-bit little-endian entries. Six bytes are not a whole number of
    // them, so the old map stays; eight bytes give the two entries 1 and 2, which replace the old
    // one.
    const char six[6] = {1, 2, 3, 4, 5, 6};
    key.setBinary("Keyboard: Custom Layout", six, 6);
    QVSettingsExchangeInput(false, key);
    ASSERT_EQ(fe.mCustomKeyMap.size(), 1u);
    const char eight[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    key.setBinary("Keyboard: Custom Layout", eight, 8);
    QVSettingsExchangeInput(false, key);
    EXPECT_EQ(std::vector<uint32>(fe.mCustomKeyMap.begin(), fe.mCustomKeyMap.end()), std::vector<uint32>({1, 2}));
}

TEST_F(SettingsTest, ColorSetsWithPresetsAndPALQuirks) {
    KQRegistryAppKey key = ProfileKey(0x7B);
    // A PAL-quirks set comes back with the same hue start to three decimals.
    QVNamedColorParams pal = QVGetDefaultColorSettings().mPALParams;
    // The tag is cleared because a known preset tag would win over the numbers being tested.
    pal.mPresetTag.clear();
    pal.use_pal_quirks = true;
    pal.hue_start = -12.345f;
    pal.hue_range = 19.75f;
    pal.saturation = 0.123f;
    SaveColorParams(key, pal);
    // With PAL quirks the stored hue start is shifted and rounded: -12.345 + 33 - 19.75 *
    // 0.13333334 is about 18.02167, stored as 18.022. Loading undoes the shift and gives about
    // -12.3447, hence the tolerance below. Saturation is not rounded and comes back exactly.
    EXPECT_NEAR(QVSettingsGetFloat(key, "Hue Start", 0), std::round((-12.345f + 33.0f - 19.75f * 0.13333334f) * 1000) / 1000,
                1e-4);
    // Loading starts from the NTSC set, so matching values must have come from the key.
    QVNamedColorParams back = QVGetDefaultColorSettings().mNTSCParams;
    LoadColorParams(key, back);
    EXPECT_NEAR(back.hue_start, -12.345f, 0.0011f);
    EXPECT_EQ(back.saturation, 0.123f);
    EXPECT_TRUE(back.use_pal_quirks);
    EXPECT_TRUE(back.mPresetTag.empty());

    // A known preset tag ignores every stored number.
    const QVNamedColorParams ntsc = QVGetDefaultColorSettings().mNTSCParams;
    key.setString("Preset Tag", QVGetColorPresetTagByIndex(0));
    LoadColorParams(key, back);
    EXPECT_TRUE(((const QVColorParams&)back).IsSimilar(QVGetColorPresetByIndex(0)));
    EXPECT_EQ(back.mPresetTag, KQStringA(QVGetColorPresetTagByIndex(0)));

    // Without a tag value, numbers like a preset's get its tag.
    KQRegistryAppKey untagged = ProfileKey(0x7C);
    // The assignment through the base class copies just the color numbers and does not touch the
    // tag.
    QVNamedColorParams preset;
    (QVColorParams&)preset = QVGetColorPresetByIndex(1);
    SaveColorParams(untagged, preset);
    untagged.removeValue("Preset Tag");
    LoadColorParams(untagged, back);
    EXPECT_EQ(back.mPresetTag, KQStringA(QVGetColorPresetTagByIndex(1)));
    // An empty tag stays empty.
    untagged.setString("Preset Tag", "");
    LoadColorParams(untagged, back);
    EXPECT_TRUE(back.mPresetTag.empty());

    // A hue start of -1e10 (or not finite) leaves the set as it was.
    untagged.setInt("Hue Start", (int)Bits(-1e10f));
    // The odd saturation is there to reveal a partial load: had anything been read past the hue
    // start, kept would hold 9.
    untagged.setInt("Saturation", (int)Bits(9.0f));
    QVNamedColorParams kept = ntsc;
    LoadColorParams(untagged, kept);
    EXPECT_EQ(kept.saturation, ntsc.saturation);
}

}  // namespace settings_test
