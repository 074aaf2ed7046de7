/*
 * Runs the compatibility engine against a headless machine and a compiled database file on disk. A
 * test fills a QVCompatEDB, mostly through Title, and hands it to Engine, which compiles it,
 * writes the file and starts the engine with host callbacks; media are then mounted by setting
 * pointers in Engine::images before Check is called. The running engine, its options and the mute
 * entries in the registry live outside the Engine object. Its constructor and destructor therefore
 * set them up and clear them, and one Engine at a time should exist.
 */
#include "simtesthelpers.h"

#include <machine/compatedb.h>
#include <machine/compatengine.h>
#include <machine/options.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/text.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace compatengine_test {

// A media image with a file digest.
class DigestImage final : public kqrefcounted<IQVImage> {
public:
    // Different seeds give different digests: byte 0 is seed * 31, so seed 1 starts 31, 38, 45 and
    // seed 2 starts 62, 69, 76. Sums above 255 wrap, which does no harm because the bytes merely
    // have to differ between images.
    DigestImage(QVImageType type, uint8 seed) : mType(type) {
        for (int i = 0; i < 32; ++i)
            mDigest.mDigest[i] = (uint8)(seed * 31 + i * 7);
    }
    void* AsInterface(uint32) override { return nullptr; }
    QVImageType GetImageType() const override { return mType; }
    // Without a CRC the image can be recognized by its SHA-256 digest alone.
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return mDigest; }

    QVImageType mType;
    QVChecksumSHA256 mDigest;
};

QVCompatEDBAliasRule RuleFor(QVCompatRuleType type, const DigestImage& image) {
    QVCompatEDBAliasRule r{};
    r.mRuleType = type;
    memcpy(r.mValue, image.mDigest.mDigest, 32);
    return r;
}

void DefineTag(QVCompatEDB& edb, const char* key) {
    QVCompatEDBTag tag;
    tag.mKey = key;
    tag.mDisplayName = L"tag";
    edb.mTagDefs[tag.mKey] = tag;
}

// All rules go into one alias, so they have to match together. Each tag is defined on the way, and
// a key used by several titles, such as 50hz, just overwrites its own equal entry.
void Title(QVCompatEDB& edb, const wchar_t* name, std::vector<QVCompatEDBAliasRule> rules,
           std::vector<const char*> tags) {
    QVCompatEDBTitle& t = edb.mTitles.Create();
    t.mName = name;
    QVCompatEDBAlias alias;
    for (const auto& r : rules)
        alias.mRules.push_back(r);
    t.mAliases.push_back(alias);
    for (const char* tag : tags) {
        DefineTag(edb, tag);
        t.mTags.push_back(KQStringA(tag));
    }
}

KQStringW Wide(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

// A machine, an external database written from edb, and the engine bound to both.
struct Engine {
    explicit Engine(const QVCompatEDB& edb, QVCompatOptions options = {})
        : rom(SimTestRom("vbicount")), m(SimTestConfig(rom)) {
        EXPECT_TRUE(dir.ok());
        kqblock<char> image;
        QVCompileCompatEDB(image, edb);
        path = dir / "db.qvcpengine";
        std::ofstream(path, std::ios::binary).write(image.data(), (std::streamsize)image.size());
        QVCompatHost host;
        host.mpSimulator = &m.Sim();
        // The callbacks capture this and read the members at call time, so a test can swap images
        // or dynamicDisk between two checks without telling the engine. It also means the object
        // must stay where it was built until the engine is shut down.
        host.mGetImage = [this](QVCompatMediaSource s) { return images[s]; };
        host.mIsDynamicDisk = [this](IQVImage& image) { return &image == dynamicDisk; };
        host.mShowWarning = [this](KQGUIHandleType*, const wchar_t* text, const wchar_t* caption) {
            warnings.push_back(std::wstring(caption) + L": " + text);
        };
        host.mSaveOptions = [this](const QVCompatOptions& o) { saved.push_back(o.mbEnable); };
        options.mbEnableExternalDB = true;
        options.mExternalDBPath = Wide(path);
        QVCompatInit(host, options);
        resets = m.Sim().GetEventManager()->AddEventCallback(kQVSimEvent_ColdReset, [this] { ++coldResets; });
        // Mutes are kept in the registry and can outlive a test, so the subtree is removed here
        // and again in the destructor; a leftover mute would hide a title from the next check.
        KQRegistryAppKey("Settings", true, false).removeKeyRecursive("MutedCompatMessages");
    }
    ~Engine() {
        m.Sim().GetEventManager()->RemoveEventCallback(resets);
        KQRegistryAppKey("Settings", true, false).removeKeyRecursive("MutedCompatMessages");
        QVCompatShutdown();
    }
    std::vector<QVCompatKnownTag> Check() {
        kqfastvector<QVCompatKnownTag> tags;
        title = QVCompatCheck(tags);
        return std::vector<QVCompatKnownTag>(tags.begin(), tags.end());
    }

    QVTestTempDir dir;
    std::string path;
    // Members are constructed in the order declared, and m is built from rom, so rom has to stay
    // in front of it.
    std::vector<uint8> rom;
    QVHeadlessMachine m;
    IQVImage* images[kQVCompatMediaSourceCount] = {};
    std::vector<std::wstring> warnings;
    std::vector<bool> saved;
    const QVCompatDBTitle* title = nullptr;
    IQVImage* dynamicDisk = nullptr;
    int coldResets = 0;
    uint32 resets = 0;
};

TEST(CompatEngine, MuteKeyNames) {
    QVCompatEDB edb;
    Title(edb, L"The Lost Caverns of Ice (1983)", {}, {});
    Title(edb, L"\u00c9t\u00e9 - 2", {}, {});
    Engine e(edb);
    ASSERT_TRUE(QVCompatIsExtDatabaseLoaded());
    // The titles of the image, in order.
    const auto& h = *QVCompatGetExtDatabase().GetHeader();
    const auto* title = (const QVCompatDBTitle*)((const char*)&h.mTables[QVCompatDBHeader::kTable_Titles].mLink +
                                     h.mTables[QVCompatDBHeader::kTable_Titles].mLink);
    // FNV-1 of the name's bytes, computed here on its own.
    const auto fnv1 = [](const char* s) {
        uint32 h = 0x811C9DC5;
        // The multiplication comes before the xor; the other order is FNV-1a and gives different
        // values. The cast keeps bytes above 127, as in the UTF-8 name below, from being
        // sign-extended.
        for (; *s; ++s)
            h = (h * 16777619u) ^ (uint8)*s;
        return h;
    };
    char expected[64];
    // The readable part keeps ASCII letters and digits, here cut at 15 characters. The hash covers
    // the whole name, spaces and year included, so names that shorten to the same text can still
    // be told apart. In the second name just t and 2 are left.
    snprintf(expected, sizeof expected, "TheLostCavernso_%08X", fnv1("The Lost Caverns of Ice (1983)"));
    EXPECT_STREQ(QVCompatGetTitleMuteKeyName(title).c_str(), expected);
    snprintf(expected, sizeof expected, "t2_%08X", fnv1("\xc3\x89t\xc3\xa9 - 2"));
    EXPECT_STREQ(QVCompatGetTitleMuteKeyName(title + 1).c_str(), expected);

    EXPECT_FALSE(QVCompatIsTitleMuted(title));
    QVCompatSetTitleMuted(title, true);
    QVCompatSetTitleMuted(title, true);
    const KQStringA name = QVCompatGetTitleMuteKeyName(title);
    EXPECT_EQ(KQRegistryAppKey("Settings\\MutedCompatMessages", false, false).getInt(name.c_str(), -1), 1);
    EXPECT_TRUE(QVCompatIsTitleMuted(title));
    QVCompatSetTitleMuted(title, false);
    EXPECT_EQ(KQRegistryAppKey("Settings\\MutedCompatMessages", false, false).getValueType(name.c_str()), 0);
    // Bit 0 is the mute flag. Clearing it in 3 leaves 2, so the other bit survives; in the case
    // before, 1 became 0 and the value was removed altogether.
    KQRegistryAppKey("Settings\\MutedCompatMessages", true, false).setInt(name.c_str(), 3);
    QVCompatSetTitleMuted(title, false);
    EXPECT_EQ(KQRegistryAppKey("Settings\\MutedCompatMessages", false, false).getInt(name.c_str(), -1), 2);
    QVCompatSetTitleMuted(title + 1, true);
    QVCompatUnmuteAllTitles();
    EXPECT_FALSE(QVCompatIsTitleMuted(title + 1));

    // Checking off: everything reads as muted; switching it back saves the options once.
    QVCompatSetAllMuted(true);
    // The repeated call changes nothing and must not save again. Muting everything turns mbEnable
    // off, so the recorded saves are false and then true.
    QVCompatSetAllMuted(true);
    EXPECT_TRUE(QVCompatIsAllMuted());
    EXPECT_TRUE(QVCompatIsTitleMuted(title + 1));
    QVCompatSetAllMuted(false);
    EXPECT_EQ(e.saved, (std::vector<bool>{false, true}));
}

TEST(CompatEngine, FindsTitlesByTheMountedMedia) {
    DigestImage disk(kQVImageType_Disk, 1), cart(kQVImageType_Cartridge, 2), tape(kQVImageType_Tape, 3),
        exe(kQVImageType_Program, 4), basicProgram(kQVImageType_BasicProgram, 5), other(kQVImageType_Disk, 6);
    QVCompatEDB edb;
    // The order of the first two titles matters. Both match the disk digest, and this one is met
    // first, but its tags are never applicable, so the search has to go on to the second.
    Title(edb, L"Chip only", {RuleFor(kQVCompatRuleType_DiskFileSHA256, disk)}, {"ctia", "cart520032k"});
    Title(edb, L"Disk game", {RuleFor(kQVCompatRuleType_DiskFileSHA256, disk)}, {"50hz", "ctia"});
    Title(edb, L"Tape game", {RuleFor(kQVCompatRuleType_TapeFileSHA256, tape)}, {"basic"});
    Title(edb, L"Program", {RuleFor(kQVCompatRuleType_ExeFileSHA256, exe)}, {"60hz", "nobasic"});
    Title(edb, L"Cart", {RuleFor(kQVCompatRuleType_CartFileSHA256, cart)}, {"unknownkey", "50hz"});
    Engine e(edb);

    kqfastvector<QVCompatMarker> markers;
    QVCompatGetMarkersForImage(markers, &basicProgram);
    QVCompatGetMarkersForImage(markers, nullptr);
    EXPECT_TRUE(markers.empty());
    QVCompatGetMarkersForImage(markers, &tape);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].mRuleType, kQVCompatRuleType_TapeFileSHA256);

    // The first title has no applicable tag; the second is reported with its applicable one.
    e.images[kQVCompatMediaSource_Disk1] = &disk;
    EXPECT_EQ(e.Check(), std::vector<QVCompatKnownTag>{kQVCompatKnownTag_50Hz});
    ASSERT_NE(e.title, nullptr);
    EXPECT_STREQ(e.title->GetName(), "Disk game");
    const QVCompatMarker diskMarker = QVCompatMarker::FromSHA256(kQVCompatRuleType_DiskFileSHA256, disk.mDigest);
    kqfastvector<QVCompatKnownTag> all;
    // With false as the last argument the tags are not filtered by what the machine could change,
    // so the first match is returned with both its tags.
    EXPECT_STREQ(QVCompatFindTitle(&diskMarker, 1, all, false)->GetName(), "Chip only");
    EXPECT_EQ(std::vector<QVCompatKnownTag>(all.begin(), all.end()),
              (std::vector<QVCompatKnownTag>{kQVCompatKnownTag_CTIA, kQVCompatKnownTag_Cart520032K}));

    // A muted title is skipped for the next one.
    QVCompatSetTitleMuted(e.title, true);
    // With Disk game muted, Chip only is the one match left, and it has no applicable tag, so
    // nothing is reported.
    EXPECT_TRUE(e.Check().empty());
    EXPECT_EQ(e.title, nullptr);
    QVCompatUnmuteAllTitles();

    // A disk built from a folder yields no marker.
    e.dynamicDisk = &disk;
    markers.clear();
    QVCompatGetMarkersForImage(markers, &disk);
    EXPECT_TRUE(markers.empty());
    EXPECT_TRUE(e.Check().empty());
    e.dynamicDisk = nullptr;

    // The sources are tried in order.
    e.images[kQVCompatMediaSource_Cartridge1] = &cart;
    e.images[kQVCompatMediaSource_Tape] = &tape;
    // The comma operator runs Check first, so e.title is fresh when its name is read. Disk,
    // cartridge and tape all have a matching title now, and the disk wins. Once a disk without an
    // entry takes its place the cartridge is next, then the tape.
    EXPECT_STREQ((e.Check(), e.title->GetName()), "Disk game");
    e.images[kQVCompatMediaSource_Disk1] = &other;
    EXPECT_STREQ((e.Check(), e.title->GetName()), "Cart");
    e.images[kQVCompatMediaSource_Cartridge1] = nullptr;
    EXPECT_EQ(e.Check(), std::vector<QVCompatKnownTag>{kQVCompatKnownTag_Basic});
    e.images[kQVCompatMediaSource_Tape] = nullptr;
    e.images[kQVCompatMediaSource_Program] = &exe;
    EXPECT_TRUE(e.Check().empty());  // NTSC and no BASIC: nothing applies

    // With checking off nothing is found.
    QVCompatOptions off = QVCompatGetOptions();
    off.mbEnable = false;
    QVCompatUpdateOptions(off);
    e.images[kQVCompatMediaSource_Disk1] = &disk;
    EXPECT_TRUE(e.Check().empty());
    EXPECT_EQ(e.title, nullptr);
}

TEST(CompatEngine, ExternalDatabaseFiles) {
    QVCompatEDB edb;
    Title(edb, L"A", {}, {});
    Engine e(edb);
    ASSERT_TRUE(QVCompatIsExtDatabaseLoaded());
    // Kept for its header address: finding the same address later shows that a failed load left
    // the loaded image in place.
    const QVCompatDBView before = QVCompatGetExtDatabase();

    const std::string bad = e.dir / "bad.qvcpengine";
    std::ofstream(bad, std::ios::binary) << "not a database";
    try {
        QVCompatLoadExtDatabase(Wide(bad).c_str(), false);
        ADD_FAILURE();
    } catch (const KQException& ex) {
        EXPECT_EQ(std::string(ex.c_str()), "'" + bad + "' is not a valid compiled compatibility engine file.");
    }
    EXPECT_EQ(QVCompatGetExtDatabase().GetHeader(), before.GetHeader());
    EXPECT_EQ(QVCompatGetExtDatabasePath(), Wide(e.path));

    // 128 MiB is read and judged by validation; one byte more is refused by its size.
    const std::string big = e.dir / "big.qvcpengine";
    // The comma expression creates the file, and truncate then extends it with zeros to 128 * 1024
    // * 1024 bytes. That size is still allowed, so the refusal comes from the content and has a
    // different message from the size check below.
    ASSERT_EQ(truncate((std::ofstream(big), big.c_str()), 134217728), 0);
    try {
        QVCompatLoadExtDatabase(Wide(big).c_str(), true);
        ADD_FAILURE();
    } catch (const KQException& ex) {
        EXPECT_EQ(std::string(ex.c_str()), "'" + big + "' is not a valid compiled compatibility engine file.");
    }
    ASSERT_EQ(truncate(big.c_str(), 134217729), 0);
    try {
        QVCompatLoadExtDatabase(Wide(big).c_str(), false);
        ADD_FAILURE();
    } catch (const KQException& ex) {
        EXPECT_EQ(std::string(ex.c_str()), "Compatibility engine '" + big + "' is too big (134217729 bytes).");
    }

    // An options change to an invalid path is silent and keeps the database.
    QVCompatOptions o = QVCompatGetOptions();
    o.mExternalDBPath = Wide(bad);
    QVCompatUpdateOptions(o);
    EXPECT_EQ(QVCompatGetExtDatabase().GetHeader(), before.GetHeader());
    // The options now name the invalid file, yet the reload succeeds, because it goes back to the
    // file that was last loaded.
    QVCompatReloadExtDatabase();
    EXPECT_TRUE(QVCompatIsExtDatabaseLoaded());
    EXPECT_NE(QVCompatGetExtDatabase().GetHeader(), before.GetHeader());  // a new image of the same file
}

// Bound to the program options: a later change of them reaches the engine, and muting from the
// engine is written back into them.
TEST(CompatEngine, FollowsTheProgramOptions) {
    QVCompatEDB edb;
    Title(edb, L"A", {}, {});
    Engine e(edb);  // writes the database file; the engine is bound again below
    QVCompatShutdown();
    // The program options are global, so this copy is put back and saved at the end. The checks in
    // between are EXPECT, not ASSERT, so one that fails does not skip the restoring.
    const QVOptions saved = g_QVOptions;
    g_QVOptions.mbCompatEnable = true;
    g_QVOptions.mbCompatEnableExternalDB = false;
    g_QVOptions.mCompatExternalDBPath.clear();
    QVCompatHost host;
    host.mpSimulator = &e.m.Sim();
    QVCompatInitFromProgramOptions(host);
    EXPECT_FALSE(QVCompatIsExtDatabaseLoaded());

    // Taken before the change, because the callbacks receive the old values here and find the new
    // ones in g_QVOptions.
    const QVOptions previous = g_QVOptions;
    g_QVOptions.mbCompatEnableExternalDB = true;
    g_QVOptions.mCompatExternalDBPath = Wide(e.path);
    QVOptionsRunUpdateCallbacks(&previous);
    EXPECT_TRUE(QVCompatIsExtDatabaseLoaded());
    EXPECT_EQ(QVCompatGetExtDatabasePath(), Wide(e.path));

    QVCompatSetAllMuted(true);
    EXPECT_FALSE(g_QVOptions.mbCompatEnable);
    EXPECT_FALSE(g_QVOptions.mbDirty) << "written";
    QVCompatSetAllMuted(false);
    EXPECT_TRUE(g_QVOptions.mbCompatEnable);
    g_QVOptions = saved;
    QVOptionsSave();
}

TEST(CompatEngine, AdjustmentsAlwaysColdReset) {
    QVCompatEDB edb;
    Engine e(edb);
    QVSimulator& sim = e.m.Sim();
    const QVCompatKnownTag pal[] = {kQVCompatKnownTag_50Hz};
    EXPECT_TRUE(QVCompatIsTagApplicable(kQVCompatKnownTag_50Hz));
    EXPECT_FALSE(QVCompatIsTagApplicable(kQVCompatKnownTag_60Hz));
    QVCompatAdjust(nullptr, pal, 1);
    EXPECT_EQ(sim.GetVideoStandard(), kQVVideoStandard_PAL);
    EXPECT_EQ(e.coldResets, 1);

    // SECAM also runs at 50 Hz, so the tag has nothing to change and the standard stays. The reset
    // is made all the same, as it is below for an empty tag list.
    sim.SetVideoStandard(kQVVideoStandard_SECAM);
    EXPECT_FALSE(QVCompatIsTagApplicable(kQVCompatKnownTag_50Hz));
    QVCompatAdjust(nullptr, pal, 1);
    EXPECT_EQ(sim.GetVideoStandard(), kQVVideoStandard_SECAM);
    EXPECT_EQ(e.coldResets, 2);
    QVCompatAdjust(nullptr, nullptr, 0);
    EXPECT_EQ(e.coldResets, 3);

    // Both basic and nobasic: BASIC on wins.
    ASSERT_TRUE(QVHasInternalBASIC(sim.GetHardwareMode()));
    EXPECT_TRUE(QVCompatIsTagApplicable(kQVCompatKnownTag_Basic));
    const QVCompatKnownTag both[] = {kQVCompatKnownTag_NoBasic, kQVCompatKnownTag_Basic};
    QVCompatAdjust(nullptr, both, 2);
    EXPECT_TRUE(sim.IsBASICEnabled());
    EXPECT_FALSE(QVCompatIsTagApplicable(kQVCompatKnownTag_Basic));
    EXPECT_TRUE(QVCompatIsTagApplicable(kQVCompatKnownTag_NoBasic));

    // A kernel role without an image: the warning, the rest still applied and the reset made.
    const QVCompatKnownTag osb[] = {kQVCompatKnownTag_OSB, kQVCompatKnownTag_NoBasic, kQVCompatKnownTag_Undoc6502};
    // The 65C02 gives the third tag something to change, and the machine ends as a 6502. That and
    // BASIC being off show that the tags after the one without an image are still carried out.
    sim.SetCPUMode(QVCPUMode::k65C02, 1);
    EXPECT_TRUE(QVCompatIsTagApplicable(kQVCompatKnownTag_Undoc6502));
    QVCompatAdjust(nullptr, osb, 3);
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_EQ(e.warnings[0],
              L"Quelvan Warning: The ROM image required by this program could not be found. If you have it, "
              L"make sure it is set under \"Use For...\" in Firmware Images. (Rescan will do this "
              L"automatically for any images it finds.)");
    EXPECT_FALSE(sim.IsBASICEnabled());
    EXPECT_EQ(sim.GetCPUMode(), QVCPUMode::k6502);
    EXPECT_FALSE(QVCompatIsTagApplicable(kQVCompatKnownTag_Undoc6502));
    // One reset for each of the five QVCompatAdjust calls: PAL, SECAM, the empty list, both BASIC
    // tags and this last one.
    EXPECT_EQ(e.coldResets, 5);
    EXPECT_FALSE(QVCompatSwitchToSpecificBASIC(kQVSpecificFirmwareType_BasicRevC));

    // Tags that are never acted upon.
    for (QVCompatKnownTag tag : {kQVCompatKnownTag_None, kQVCompatKnownTag_NoCIODevices, kQVCompatKnownTag_CTIA,
                                 kQVCompatKnownTag_Cart52008K, kQVCompatKnownTag_Cart520032K, (QVCompatKnownTag)99})
        EXPECT_FALSE(QVCompatIsTagApplicable(tag)) << tag;
}

}  // namespace compatengine_test
