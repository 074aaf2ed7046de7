// The online-play settings session on a headless machine with a settings store in memory and a
// settings directory of its own: the lock file, the internal profile, the canonical settings
// read back from the machine, the roll-back of a session whose firmware is missing, and crash
// recovery from lock files that python writes, and the scrub of the session image at the end.

#include "coordinatortestsupport.h"
#include "../media/mediatesthelpers.h"

#include <netplay/netplaycache.h>
#include <netplay/netplaylog.h>
#include <netplay/netplayprofile.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <chips/video/gtia.h>
#include <devices/cartridge/cartridgeport.h>
#include <media/cart/cartridgeimage.h>
#include <media/cassetteimage.h>
#include <media/disk/diskimage.h>
#include <media/imageload.h>
#include <media/machinemedia.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/simtesthelpers.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>
#include <sio/siomanager.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace QVNetplayProfile;

namespace netplayprofile_scrub {

// Drives, cartridge slots and a cassette deck, for the session image's scrub.
class MediaFactory final : public QVCartridgeServiceFactory {
public:
    // These are the program's real services, so a machine built while this factory is installed
    // can mount disks, cartridges and tapes. The factory has to outlive that machine.
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

}  // namespace netplayprofile_scrub

namespace {

// The screen state that the session code reads and writes through the hook. The hook's lambdas
// capture nothing, so the state is global and SetUp resets it for each test.
uint32 g_screen = 0;
bool g_loaded = false;

// A test gets an empty settings store in memory, a temporary settings directory and, if it asks
// through Machine, a headless machine tied to the settings code. The current profile, the registry
// provider and the screen hook belong to the whole process, so SetUp sets them and TearDown puts
// them back in a fixed order.
class NetplayProfileTest : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_CONFIG_HOME");
        mHadOld = old != nullptr;
        if (old)
            mOld = old;
        std::string home = mDir / "";
        home.pop_back();
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        QVResetConfigDirCache();
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        // The provider is a plain pointer into mStore, so it can be set only once the store exists
        // and must be taken away before the fixture is destroyed.
        KQSetRegistryProvider(&*mStore);
        // Loading profile 0 from the empty store keeps the current profile of an earlier test from
        // carrying over.
        QVSettingsLoadProfile(0, 0);
        QVSettingsSetSimulator(nullptr);
        g_screen = 0;
        g_loaded = true;
        GamingModeHook hook;
        hook.get = [](uint32& s, bool& l) {
            s = g_screen;
            l = g_loaded;
        };
        hook.set = [](uint32 s, bool l) {
            g_screen = s;
            g_loaded = l;
        };
        SetGamingModeHook(hook);
    }
    void TearDown() override {
        // The session ends first, while the machine, the store and the directory it restores into
        // still exist. Without a session this does nothing.
        EndSession();
        SetGamingModeHook({});
        // The settings code lets go of the machine before the global profile is loaded and before
        // the machine is destroyed, so neither step works on a machine that is going away.
        QVSettingsSetSimulator(nullptr);
        QVSettingsLoadProfile(0, 0);
        mMachine.reset();
        // mStore is destroyed with the fixture after TearDown, so the provider must not point to
        // it any longer.
        KQSetRegistryProvider(nullptr);
        if (mHadOld)
            setenv("XDG_CONFIG_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    QVSimulator& Machine() {
        // The machine is built at the first call, so a test has time to install a service factory
        // before it, and the lock file test runs without a machine.
        if (!mMachine) {
            kqfastvector<uint8> image;
            EXPECT_TRUE(QVLoadKernelResource(174, image));
            // The kernel bytes stay in a member declared before the machine, so they outlive it,
            // and a test can alter a copy of them.
            mKernel.assign(image.begin(), image.end());
            mMachine = std::make_unique<QVHeadlessMachine>(SimTestConfig(mKernel));
            // From here on a profile switch changes the settings of this machine.
            QVSettingsSetSimulator(&mMachine->Sim());
        }
        return mMachine->Sim();
    }
    // This reads the stored value and not the settings code's own idea of the current profile. -1
    // means that nothing is stored.
    static int CurrentProfileSetting() { return KQRegistryAppKey("Profiles", false, false).getInt("Current profile", -1); }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // The text is pasted into a script as a python bytes expression, so \\n in the C++ source
    // becomes \n for python, which turns it into a newline. The ASSERTs need a void function, and
    // they leave only this helper, not the test that called it.
    void WriteLock(const std::string& pythonExpr) {
        const std::string script = mDir / "write.py";
        FILE* f = fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "import sys\nopen(sys.argv[1], 'wb').write(%s)\n", pythonExpr.c_str());
        fclose(f);
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + script + "' '" + LockFilePath() + "'"), 0);
    }

    QVTestTempDir mDir;
    std::string mOld;
    bool mHadOld = false;
    std::optional<KQRegistryProviderMemory> mStore;
    std::vector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
};

TEST_F(NetplayProfileTest, SessionRunsOnTheCanonicalInternalProfileAndReturns) {
    QVSimulator& sim = Machine();
    // A profile with an id of its own makes a true return distinguishable from a fall back to the
    // global profile, 0.
    const uint32 user = QVSettingsGenerateProfileId();
    QVSettingsProfileSetName(user, L"Mine");
    QVSettingsSwitchProfile(user);
    ASSERT_EQ(QVSettingsGetCurrentProfileId(), user);
    // Settings that would make two machines differ.
    sim.SetDualPokeysEnabled(true);
    // These are the opposite of what the session must set: fast boot and shadow ROM are off here
    // and must be on, the delay is 15 and must be 0. A setting that the session left out would
    // show up below.
    sim.SetFastBootEnabled(false);
    sim.SetShadowROMEnabled(false);
    sim.SetPowerOnDelay(15);
    sim.GetCPU().SetStopOnBRK(true);
    sim.SetCIOPatchEnabled('H', true);
    g_screen = 3;

    // The firmware CRCs keep their defaults and the session still starts, so naming firmware is
    // optional.
    PerGameOverrides o;
    o.hardwareMode = kQVHardwareMode_800XL;
    o.memoryMode = kQVMemoryMode_64K;
    o.videoStandard = kQVVideoStandard_PAL;
    o.basicEnabled = false;
    ASSERT_TRUE(BeginSession(o));
    EXPECT_TRUE(IsActive());
    // The lock is compared byte for byte. It names the profile to go back to, not the session's
    // own, as eight hex digits: 0xABCD would read 0000ABCD.
    EXPECT_EQ(QVTestReadFile(LockFilePath()), ([&] {
                  char t[64];
                  snprintf(t, sizeof t, "v1\nprofile=%08X\ncanonical=1\n", user);
                  return std::vector<uint8>(t, t + strlen(t));
              })());
    EXPECT_FALSE(Exists(LockFilePath() + ".tmp"));
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), kNetplayProfileId);
    // The stored value names the internal profile while the session runs. A crash would leave it
    // like that, which is why the lock file keeps the user's id.
    EXPECT_EQ((uint32)CurrentProfileSetting(), kNetplayProfileId);
    EXPECT_TRUE(QVSettingsGetTemporaryProfileMode());
    EXPECT_EQ(QVSettingsProfileGetCategoryMask(kNetplayProfileId), 0x1903Fu);
    EXPECT_EQ(QVSettingsProfileGetSavedCategoryMask(kNetplayProfileId), 0x1903Fu);
    EXPECT_EQ(QVSettingsProfileGetParent(kNetplayProfileId), 0u);
    EXPECT_FALSE(QVSettingsProfileGetVisible(kNetplayProfileId));
    EXPECT_EQ(QVSettingsProfileGetName(kNetplayProfileId), KQStringW(L"Online Play (internal)"));
    // With the seed locked to one constant, two machines draw the same random numbers. After the
    // session it reads 0 again.
    EXPECT_EQ(sim.GetLockedRandomSeed(), kNetplayMasterSeed);

    // The canonical table, read back from the machine.
    EXPECT_EQ(sim.GetHardwareMode(), kQVHardwareMode_800XL);
    EXPECT_EQ(sim.GetMemoryMode(), kQVMemoryMode_64K);
    EXPECT_EQ(sim.GetVideoStandard(), kQVVideoStandard_PAL);
    // The values up to here came from the overrides; BASIC is the other one, further down. The
    // rest is the same for every session whatever the user had set.
    EXPECT_EQ(sim.GetAxlonMemoryMode(), 0);
    EXPECT_FALSE(sim.GetAxlonAliasingEnabled());
    EXPECT_EQ(sim.GetHighMemoryBanks(), 0);
    EXPECT_FALSE(sim.IsMapRAMEnabled());
    EXPECT_FALSE(sim.IsUltimate1MBEnabled());
    EXPECT_FALSE(sim.IsFloatingIoBusEnabled());
    EXPECT_FALSE(sim.IsPreserveExtendedMemoryEnabled());
    EXPECT_EQ(sim.GetMemoryClearMode(), kQVMemoryClearMode_Zero);
    EXPECT_TRUE(sim.IsShadowROMEnabled());
    EXPECT_FALSE(sim.IsShadowCartridgeEnabled());
    EXPECT_EQ(sim.GetCPUMode(), QVCPUMode::k6502);
    EXPECT_EQ(sim.GetCPUSubCycles(), 1u);
    EXPECT_FALSE(sim.GetCPU().IsNMIBlockingEnabled());
    EXPECT_TRUE(sim.GetCPU().AreIllegalInsnsEnabled());
    EXPECT_FALSE(sim.GetCPU().GetStopOnBRK());
    EXPECT_EQ(sim.GetGTIA().GetDefectMode(), QVGTIADefectMode::kNone);
    EXPECT_FALSE(sim.IsDualPokeysEnabled());
    EXPECT_TRUE(sim.IsCassetteSIOPatchEnabled());
    EXPECT_TRUE(sim.IsCassetteAutoBootEnabled());
    EXPECT_FALSE(sim.IsCassetteAutoBasicBootEnabled());
    EXPECT_TRUE(sim.IsCassetteAutoRewindEnabled());
    EXPECT_FALSE(sim.IsCassetteRandomizedStartEnabled());
    // These three settings are reached through the concrete emulator class. A machine without such
    // a deck gives null here, and the checks are skipped.
    if (auto* tape = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette())) {
        EXPECT_EQ(tape->GetTurboMode(), QVCassetteTurboMode::None);
        EXPECT_EQ(tape->GetPolarityMode(), QVCassettePolarityMode::Normal);
        EXPECT_FALSE(tape->IsVBIAvoidanceEnabled());
    }
    EXPECT_FALSE(sim.IsFPPatchEnabled());
    EXPECT_TRUE(sim.IsFastBootEnabled());
    EXPECT_TRUE(sim.IsDiskSIOPatchEnabled());
    EXPECT_TRUE(sim.IsDiskSIOOverrideDetectEnabled());
    EXPECT_FALSE(sim.GetDiskBurstTransfersEnabled());
    EXPECT_FALSE(sim.GetDeviceCIOBurstTransfersEnabled());
    EXPECT_FALSE(sim.GetDeviceSIOBurstTransfersEnabled());
    // The H patch was switched on before the session, so at least that one had to be changed.
    for (char d : {'H', 'P', 'R', 'T'})
        EXPECT_FALSE(sim.GetCIOPatchEnabled(d)) << d;
    EXPECT_FALSE(sim.GetDeviceSIOPatchEnabled());
    EXPECT_TRUE(sim.IsSIOPatchEnabled());
    EXPECT_FALSE(sim.IsSIOPBIPatchEnabled());
    EXPECT_FALSE(sim.IsCIOPBIPatchEnabled());
    // Fifteen drive units are asked for, and those without an interface are passed over.
    for (int i = 0; i < 15; ++i) {
        if (IQVDiskInterface* di = sim.GetDiskInterface(i)) {
            EXPECT_FALSE(di->IsAccurateSectorTimingEnabled()) << i;
        }
    }
    EXPECT_EQ(sim.GetHLEProgramLoadMode(), kQVHLEProgramLoadMode_Default);
    EXPECT_FALSE(sim.IsRandomFillEXEEnabled());
    EXPECT_FALSE(sim.IsBASICEnabled());
    EXPECT_TRUE(sim.IsKeyboardPresent());
    EXPECT_FALSE(sim.IsForcedSelfTest());
    EXPECT_FALSE(sim.GetCartridgeSwitch());
    EXPECT_EQ(sim.GetPowerOnDelay(), 0);

    // A refused second start must leave the running session as it is, or the end below could not
    // find its way back to the user's profile.
    EXPECT_FALSE(BeginSession(o));  // already active
    EndSession();
    EXPECT_FALSE(IsActive());
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), user);
    EXPECT_EQ((uint32)CurrentProfileSetting(), user);
    EXPECT_FALSE(QVSettingsGetTemporaryProfileMode());
    // The seed lock must not outlast the session, or the user's own games would go on drawing the
    // same random numbers.
    EXPECT_EQ(sim.GetLockedRandomSeed(), 0u);
    EXPECT_FALSE(Exists(LockFilePath()));
    EXPECT_EQ(g_screen, kGamingScreenGameBrowser);  // whatever was shown before
    EXPECT_FALSE(g_loaded);
    // The user's own settings come back with the profile.
    EXPECT_TRUE(sim.IsDualPokeysEnabled());
    EXPECT_FALSE(sim.IsFastBootEnabled());
    EndSession();  // harmless without a session
}

TEST_F(NetplayProfileTest, MissingFirmwareRollsEverythingBack) {
    QVSimulator& sim = Machine();
    const uint32 user = QVSettingsGenerateProfileId();
    QVSettingsSwitchProfile(user);
    sim.SetDualPokeysEnabled(true);
    // The machine has run for a while, so the roll-back has a live state to put back and not a
    // fresh one.
    ASSERT_TRUE(mMachine->RunFrames(20));
    // A failed start must leave both values alone, unlike a normal end, which shows the game
    // browser and clears the loaded flag.
    g_screen = 5;
    g_loaded = true;
    PerGameOverrides o;
    o.hardwareMode = kQVHardwareMode_800XL;
    o.memoryMode = kQVMemoryMode_64K;
    // No installed image has this CRC, so the start fails at the search for firmware. The checks
    // below cover what had to be undone: the profile, temporary mode, the lock file and the
    // machine's settings.
    o.kernelCrc32 = 0xDEADBEEF;
    EXPECT_FALSE(BeginSession(o));
    EXPECT_FALSE(IsActive());
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), user);
    EXPECT_FALSE(QVSettingsGetTemporaryProfileMode());
    EXPECT_FALSE(Exists(LockFilePath()));
    EXPECT_TRUE(sim.IsDualPokeysEnabled());
    EXPECT_EQ(g_screen, 5u);
    EXPECT_TRUE(g_loaded);
    EXPECT_TRUE(mMachine->RunFrames(5));  // the machine runs on
}

TEST_F(NetplayProfileTest, FirmwareIsChosenByItsCrc) {
    QVSimulator& sim = Machine();
    std::vector<uint8> own = mKernel;  // not the built-in image, which has a CRC of its own
    // Inverting one byte is sure to change the CRC-32, so only the image added below can match it.
    own[0x100] ^= 0xFF;
    const uint32 crc = QVNetplay::NetplayCRC32(own.data(), own.size());
    const uint64 id = mMachine->Firmware().AddImage("kernel", kQVFirmwareType_KernelXL, own.data(), own.size());
    PerGameOverrides o;
    o.hardwareMode = kQVHardwareMode_800XL;
    o.memoryMode = kQVMemoryMode_64K;
    o.kernelCrc32 = crc;
    ASSERT_TRUE(BeginSession(o));
    // The id is the one AddImage returned, so the image was found by its contents.
    EXPECT_EQ(sim.GetKernelId(), id);
    EndSession();
    // The BASIC filter admits no OS image of that CRC.
    o.kernelCrc32 = 0;
    // The kernel is no longer asked for by CRC, so it cannot be the cause of the refusal. The
    // wanted CRC is installed, but as a kernel, and the search for BASIC must not accept it.
    o.basicEnabled = true;
    o.basicCrc32 = crc;
    EXPECT_FALSE(BeginSession(o));
}

TEST_F(NetplayProfileTest, AnInternalProfileCurrentAtTheStartRecordsTheGlobalOne) {
    Machine();
    QVSettingsProfileSetName(kNetplayProfileId, L"Renamed");
    // The internal profile is already current when the session starts. If its own id went into the
    // lock, recovery would lead back to the session profile, so 0 is recorded instead.
    QVSettingsLoadProfile(kNetplayProfileId, 0);
    PerGameOverrides o;
    o.hardwareMode = kQVHardwareMode_800XL;
    o.memoryMode = kQVMemoryMode_64K;
    ASSERT_TRUE(BeginSession(o));
    // The default name is given only to a profile that does not exist yet; one that is already
    // there keeps its name.
    EXPECT_EQ(QVSettingsProfileGetName(kNetplayProfileId), KQStringW(L"Renamed"));  // not renamed
    const std::vector<uint8> lock = QVTestReadFile(LockFilePath());
    EXPECT_EQ(std::string(lock.begin(), lock.end()), "v1\nprofile=00000000\ncanonical=1\n");
    EndSession();
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), 0u);
}

// The image a session registered goes, when it ends, from every drive that holds it (whatever
// the case of its path), from the cartridge slot and from the cassette deck, after the user's
// profile has mounted its own images again; the scrub is saved in that profile, and other
// images stay. Each session registers one of the user's images.
TEST_F(NetplayProfileTest, EndSessionScrubsTheSessionImageFromDrivesCartridgeAndTape) {
    netplayprofile_scrub::MediaFactory factory;
    // This has to come before the first call of Machine, which builds the simulator with the
    // services of the factory installed at that time.
    QVSetSimulatorServiceFactory(&factory);
    QVBindCassetteImageLoader();
    QVSimulator& sim = Machine();
    // The capital in "Game.atr" gives the later comparison a path whose letters can differ in
    // case.
    const std::string disk = mDir / "Game.atr", other = mDir / "other.atr", cart = mDir / "game.rom",
                      tape = mDir / "game.cas";
    for (const std::string& path : {disk, other}) {
        // A 16-byte header and 720 sectors of 128 bytes. The size in the header is 0x1680 = 5760
        // units of 16 bytes, which is 92160, the same as 720 * 128.
        std::vector<uint8> atr(16 + 720 * 128);
        const uint8 header[] = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};  // 5760 paragraphs, 128-byte sectors
        std::copy(std::begin(header), std::end(header), atr.begin());
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(atr.data(), 1, atr.size(), f);
        fclose(f);
    }
    {
        std::vector<uint8> rom(8192, 0xFF);
        FILE* f = fopen(cart.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(rom.data(), 1, rom.size(), f);
        fclose(f);
        IQVCassetteImage* raw = nullptr;
        QVCreateNewCassetteImage(&raw);
        // The smart pointer takes a reference of its own before the one from the creation is given
        // back. In the other order the image would be gone before it is saved.
        kqrefptr<IQVCassetteImage> image(raw);
        raw->Release();
        QVSaveCassetteImageCAS(QVTestW(tape).c_str(), image.get());
    }
    auto wide = [](const std::string& t) { return QVTestW(t); };
    const uint32 user = QVSettingsGenerateProfileId();
    // The profile is switched before anything is mounted, so the images belong to the user's
    // profile and come back with it after a session.
    QVSettingsSwitchProfile(user);
    // The same disk sits in drives 0, 2 and 14, with another one between them, so the scrub must
    // go on after its first hit, pass over drive 1 and reach the last of the fifteen units.
    for (const auto& [drive, path] : std::vector<std::pair<int, std::string>>{{0, disk}, {1, other}, {2, disk}, {14, disk}}) {
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Disk;
        context.mLoadIndex = drive;
        ASSERT_TRUE(sim.Load(wide(path).c_str(), kQVMediaWriteMode_ReadOnly, &context)) << path;
        ASSERT_TRUE(sim.GetDiskInterface(drive)->IsDiskLoaded()) << drive;
        ASSERT_TRUE(sim.GetDiskEmulator(drive)->IsEnabled()) << drive;
    }
    ASSERT_TRUE(sim.LoadCartridge(0, wide(cart).c_str(), (QVCartLoadContext*)nullptr));
    {
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Tape;
        ASSERT_TRUE(sim.Load(wide(tape).c_str(), kQVMediaWriteMode_ReadOnly, &context));
    }
    // One letter each for drives 0, 1, 2 and 14, the cartridge and the tape, with a dash for what
    // is gone. A drive counts only if it has a disk and its emulator is on. "-D--CT" means that
    // only the other disk, the cartridge and the tape are left.
    auto mounted = [&] {
        std::string m;
        for (int d : {0, 1, 2, 14})
            m += sim.GetDiskInterface(d)->IsDiskLoaded() && sim.GetDiskEmulator(d)->IsEnabled() ? 'D' : '-';
        m += sim.IsCartridgeAttached(0) ? 'C' : '-';
        m += sim.GetCassette()->IsLoaded() ? 'T' : '-';
        return m;
    };
    ASSERT_EQ(mounted(), "DDDDCT");

    PerGameOverrides o;
    o.hardwareMode = kQVHardwareMode_800XL;
    o.memoryMode = kQVMemoryMode_64K;
    struct Case {
        std::string registered;
        const char* after;
        // Entries that a case does not use are null, and the loop skips them.
        const char* logs[3];
    };
    std::string upper = disk;
    // The last eight characters are the file name, so "Game.atr" becomes "gAME.ATR", with the case
    // of each letter reversed and the folder untouched.
    upper.replace(upper.size() - 8, 8, "gAME.ATR");
    // The cases build on one another: what one session scrubbed stays gone in the next, so their
    // order matters and the strings only lose letters.
    const Case cases[] = {
        {upper, "-D--CT",
         {"scrubbed session image from disk slot 0\n", "scrubbed session image from disk slot 2\n",
          "scrubbed session image from disk slot 14\n"}},
        {cart, "-D---T", {"scrubbed session image from cartridge slot 0\n"}},
        {tape, "-D----", {"scrubbed session image from cassette\n"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(BeginSession(o));
        // The capture starts after the session has begun, so it holds only what is logged from the
        // registration on.
        QVNetplayTest::LogCapture log;
        RegisterSessionImage(wide(c.registered).c_str());
        EndSession();
        EXPECT_EQ(mounted(), c.after) << c.registered;
        size_t expected = 0;
        for (const char* text : c.logs) {
            if (text) {
                // The texts end with the newline, so the whole slot number is compared.
                EXPECT_EQ(log.Count(std::string("netplay-profile: ") + text), 1u) << text;
                ++expected;
            }
        }
        // The shorter text counts every scrub line, so an extra one, for drive 1 say, would be
        // noticed: three are due in the first case and one in each of the others.
        EXPECT_EQ(log.Count("netplay-profile: scrubbed session image"), expected) << c.registered;
        // The user's profile keeps what is left.
        QVSettingsLoadProfile(user, kQVSettingsCategory_MountedImages);
        // If the scrub had changed only the machine, loading the mounted images would bring the
        // disk back, and the first case would read "DDDDCT" again.
        EXPECT_EQ(mounted(), c.after) << c.registered;
    }
    // The factory is a local variable and is gone before TearDown runs, so the machine that uses
    // its services is destroyed here first.
    mMachine.reset();
    QVSetCassetteImageLoader({});
    QVSetSimulatorServiceFactory(nullptr);
}

TEST_F(NetplayProfileTest, RecoversFromLockFilesPythonWrote) {
    char internal[16];
    snprintf(internal, sizeof internal, "%08X", kNetplayProfileId);
    struct Case {
        std::string content;  // a python bytes expression
        bool restored;
        // The profile expected in the store after a recovery; it is not used when the lock is
        // refused.
        int profile;
    };
    // "profile= 0x1F2E" and its newline are 16 bytes, so 230 + 16 + 9 = 255 is still read, and one
    // more byte makes the file too long. A space and 0x before the digits are allowed. A lock
    // naming the internal profile leads to 0, so recovery does not end in the profile it removes.
    const Case cases[] = {
        {"b'v1\\nprofile=0000ABCD\\ncanonical=1\\n'", true, 0xABCD},
        {"b'x' * 230 + b'profile= 0x1F2E\\n' + b'y' * 9", true, 0x1F2E},       // 255 bytes, "profile=" anywhere
        {"b'x' * 231 + b'profile= 0x1F2E\\n' + b'y' * 9", false, -1},          // 256 bytes
        {"b'v1\\nprofile=\\ncanonical=1\\n'", true, 0},                       // no digits: the global profile
        {"b'v1\\nprofile=\\r\\nbeef\\n'", true, 0},                          // not read from the next line
        {"b'profile=" + std::string(internal) + "\\n'", true, 0},              // the internal id
        {"b'v1\\ncanonical=1\\n'", false, -1},
        {"b''", false, -1},
    };
    for (const Case& c : cases) {
        // 0x777 appears in no lock file, so finding it afterwards proves that a refused recovery
        // left the stored profile alone.
        KQRegistryAppKey("Profiles", true, false).setInt("Current profile", 0x777);
        // Naming the internal profile makes it exist, as after a crash, so the check below can see
        // whether it was deleted.
        QVSettingsProfileSetName(kNetplayProfileId, L"Online Play (internal)");
        WriteLock(c.content);
        std::vector<uint8> written = QVTestReadFile(LockFilePath());
        // The search is in the python expression, where the repeat count tells the two length
        // cases apart. The size is checked because a file of another length would not test the
        // limit.
        if (c.content.find("231") != std::string::npos) {
            ASSERT_EQ(written.size(), 256u);
        }
        if (c.content.find("230") != std::string::npos) {
            ASSERT_EQ(written.size(), 255u);
        }
        EXPECT_EQ(RecoverFromCrash(), c.restored) << c.content;
        EXPECT_EQ(CurrentProfileSetting(), c.restored ? c.profile : 0x777) << c.content;
        // A lock that was used is removed together with the internal profile; a refused one stays,
        // and so does the profile.
        EXPECT_EQ(Exists(LockFilePath()), !c.restored) << c.content;
        EXPECT_EQ(QVSettingsIsValidProfile(kNetplayProfileId), !c.restored) << c.content;
        // A refused lock is still there and must not reach the next case. After a recovery there
        // is nothing to remove, and the failed call does no harm.
        unlink(LockFilePath().c_str());
    }
    EXPECT_FALSE(RecoverFromCrash());  // no lock file
    // The last case's file has been removed, so the directory can take its name. Something does
    // exist at the path, so recovery has to look at its type as well.
    mkdir(LockFilePath().c_str(), 0700);  // not a regular file
    EXPECT_FALSE(RecoverFromCrash());
    rmdir(LockFilePath().c_str());
}

}  // namespace
