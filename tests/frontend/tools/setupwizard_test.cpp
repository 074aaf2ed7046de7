// The setup wizard's state and services over a machine with the program's services: the page
// order of each kind of machine and interface, finishing (the ROM reload and cold reset only
// after "Next >" on a changed machine), the mode switch, the folder choosers' hand-over, the
// wizard's firmware scan over images python forges onto the known table, and the port-1 maps.
#include "setupwizardtest.h"

#include <base/text.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <machine/firmware.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace setupwizard_test {

namespace fs = std::filesystem;

class SetupWizardTest : public setupwizardtest::SetupWizardFixture {
protected:
    // An image of the known record's size whose CRC-32 python forces onto the record's.
    void Forge(size_t knownIndex, const std::string& path) {
        const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(knownIndex);
        ASSERT_NE(known, nullptr);
        char crc[16];
        snprintf(crc, sizeof crc, "0x%08X", known->mCRC32);
        const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import firmware_images as f; "
                                   "d = bytearray(range(256)) * (int(sys.argv[2]) // 256); "
                                   "f.force_crc(d, int(sys.argv[3], 16)); open(sys.argv[4], 'wb').write(bytes(d))";
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"" + script + "\" " + QVTestSourceDir(__FILE__) +
                                   "/../../machine " + std::to_string(known->mSize) + " " + crc + " '" + path + "'"),
                  0);
    }
    // The first known record of the size whose CRC no earlier record shares.
    static size_t FindKnown(uint32 size, bool withRole) {
        for (size_t i = 0; const QVKnownFirmware* k = QVFirmwareGetKnownByIndex(i); ++i) {
            bool first = true;
            for (size_t j = 0; j < i; ++j)
                first = first && !(QVFirmwareGetKnownByIndex(j)->mCRC32 == k->mCRC32 &&
                                   QVFirmwareGetKnownByIndex(j)->mSize == k->mSize);
            if (first && k->mSize == size && (k->mRole != kQVSpecificFirmwareType_None) == withRole)
                return i;
        }
        return (size_t)-1;
    }
    bool Registered(const std::string& path) {
        QVFirmwareInfo info;
        return Sim().GetFirmwareManager()->GetFirmwareInfo(
            QVGetFirmwareIdFromPath(KQTextU8ToW(path.c_str(), -1).c_str()), info);
    }
};

// Every page from the welcome to the finish, forward by "Next >" and back by "< Prev".
TEST_F(SetupWizardTest, PageOrderFollowsTheMachineTheModeAndTheDisplay) {
    struct Case {
        const char* mpLabel;
        bool mbGaming;
        bool mbBackend;
        bool mbScreenFX;
        bool mb5200;
        std::vector<int> mPages;
    };
    const Case cases[] = {
        {"computer, effects", false, true, true, false, {0, 1, 2, 5, 6, 10, 11, 20, 21, 30, 35, 40}},
        {"computer, back end without effects", false, true, false, false, {0, 1, 2, 5, 10, 11, 20, 21, 30, 35, 40}},
        {"computer, no back end", false, false, true, false, {0, 1, 2, 5, 10, 11, 20, 21, 30, 35, 40}},
        {"computer, Gaming Mode", true, true, true, false, {0, 1, 2, 5, 10, 11, 20, 21, 30, 35, 40}},
        {"5200, effects", false, true, true, true, {0, 1, 2, 5, 6, 10, 11, 20, 30, 35, 41}},
        {"5200, Gaming Mode", true, true, true, true, {0, 1, 2, 5, 10, 11, 20, 30, 35, 41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpLabel);
        QVUISetMode(c.mbGaming ? kQVUIMode_Gaming : kQVUIMode_Desktop);
        mBackend.mbScreenFX = c.mbScreenFX;
        QVUISetDisplayBackend(c.mbBackend ? &mBackend : nullptr);
        Sim().SetHardwareMode(c.mb5200 ? kQVHardwareMode_5200 : kQVHardwareMode_800XL);
        std::vector<int> forward{0};
        for (int page = Wiz_GetNextPage(0); page >= 0 && forward.size() < 20; page = Wiz_GetNextPage(page))
            forward.push_back(page);
        EXPECT_EQ(forward, c.mPages);
        std::vector<int> back{c.mPages.back()};
        for (int page = Wiz_GetPrevPage(back.back()); page >= 0 && back.size() < 20; page = Wiz_GetPrevPage(page))
            back.insert(back.begin(), page);
        EXPECT_EQ(back, c.mPages);
    }
    // Pages outside the table: back to the welcome, on to nowhere.
    for (int page : {3, 4, 7, 19, 29, 42, 99, -5}) {
        EXPECT_EQ(Wiz_GetPrevPage(page), 0) << page;
        EXPECT_EQ(Wiz_GetNextPage(page), -1) << page;
    }
    EXPECT_EQ(Wiz_GetPrevPage(0), -1);
}

// The reload and cold reset need both "Next >" and a changed machine; every finish saves the
// mode, resets the state and clears the window flag.
TEST_F(SetupWizardTest, FinishResetsOnlyAfterNextOnAChangedMachine) {
    const struct {
        bool mbNext;
        bool mbChanged;
        int mResets;
    } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mbNext << c.mbChanged);
        mColdResets = 0;
        mState.showSetupWizard = true;
        g_mobileState.screen = 8;
        g_setupWiz.currentPage = 21;
        g_setupWiz.nextPressed = c.mbNext;
        g_setupWiz.machineChanged = c.mbChanged;
        g_setupWiz.port1MapSeeded = true;
        g_setupWiz.scanRecognized = 3;
        g_setupWiz.scanAlreadyPresent = 1;
        g_setupWiz.scanMessage = "Firmware images recognized: 3 (1 already present)";
        {
            std::lock_guard<std::mutex> lock(g_setupWiz.pendingMutex);
            g_setupWiz.pendingLibraryFolder = "/kept";
        }
        Wiz_Finish(Sim(), mState, nullptr);
        EXPECT_EQ(mColdResets, c.mResets);
        EXPECT_FALSE(mState.showSetupWizard);
        EXPECT_EQ(g_mobileState.screen, 0);
        EXPECT_EQ(g_setupWiz.currentPage, 0);
        EXPECT_FALSE(g_setupWiz.nextPressed || g_setupWiz.machineChanged || g_setupWiz.port1MapSeeded);
        EXPECT_EQ(g_setupWiz.scanRecognized + g_setupWiz.scanAlreadyPresent, 0);
        EXPECT_TRUE(g_setupWiz.scanMessage.empty());
        std::lock_guard<std::mutex> lock(g_setupWiz.pendingMutex);
        EXPECT_EQ(g_setupWiz.pendingLibraryFolder, "/kept");
        g_setupWiz.pendingLibraryFolder.clear();
    }

    // In Gaming Mode the wizard ends on the game browser with the machine paused; the mode is
    // what the settings keep.
    QVUISetMode(kQVUIMode_Gaming);
    Sim().Resume();
    mState.showSetupWizard = true;
    Wiz_Finish(Sim(), mState, nullptr);
    EXPECT_EQ(g_mobileState.screen, 7);
    EXPECT_TRUE(Sim().IsPaused());
    EXPECT_EQ(KQRegistryAppKey("UI", false, false).getInt("Mode", -1), 1);
}

TEST_F(SetupWizardTest, OpenAndModeSwitch) {
    Wiz_Open(mState);
    EXPECT_TRUE(mState.showSetupWizard);
    EXPECT_EQ(g_mobileState.screen, 0);
    g_setupWiz.currentPage = 1;
    // The same mode again changes nothing.
    Sim().Resume();
    Wiz_ApplyMode(kQVUIMode_Desktop, nullptr);
    EXPECT_FALSE(Sim().IsPaused());
    EXPECT_EQ(g_mobileState.screen, 0);
    // Gaming Mode continues the same run on its wizard screen, paused; the mode is not saved yet.
    Wiz_ApplyMode(kQVUIMode_Gaming, nullptr);
    EXPECT_EQ(QVUIGetMode(), kQVUIMode_Gaming);
    EXPECT_EQ(g_mobileState.screen, 8);
    EXPECT_TRUE(Sim().IsPaused());
    EXPECT_EQ(g_setupWiz.currentPage, 1);
    EXPECT_EQ(KQRegistryAppKey("UI", false, false).getInt("Mode", -1), -1);
    g_mobileState.screen = 0;
    mState.showSetupWizard = false;
    Wiz_Open(mState);
    EXPECT_EQ(g_mobileState.screen, 8);
}

// A game library standing in for the real one: what the wizard hands it.
class RecordingLibrary final : public IQVWizGameLibrary {
public:
    std::vector<QVWizLibrarySource> mSources;
    int mSaves = 0;
    int mScans = 0;
    std::vector<QVWizLibrarySource> GetSources() const override { return mSources; }
    void SetSources(const std::vector<QVWizLibrarySource>& s) override { mSources = s; }
    void SaveSettingsToRegistry() override { ++mSaves; }
    void StartScan() override { ++mScans; }
    bool IsScanRunning() const override { return false; }
    bool IsScanFinished() const override { return false; }
    void ConsumeScanResults() override {}
    uint32 GetScanGamesFound() const override { return 0; }
    uint32 GetGameCount() const override { return 0; }
};
RecordingLibrary* g_library = nullptr;

// A cancelled chooser leaves nothing; a picked folder is taken over by the next pump, once.
TEST_F(SetupWizardTest, PickedFoldersReachThePumpOnce) {
    const char* const none[] = {nullptr};
    FirmwareScanCallback(nullptr, nullptr, 0);
    LibFolderCallback(nullptr, none, 0);
    Wiz_PumpAsync();
    EXPECT_TRUE(g_setupWiz.scanMessage.empty());

    RecordingLibrary library;
    g_library = &library;
    QVWizSetGameLibraryHooks({nullptr, [] { return (IQVWizGameLibrary*)g_library; }});
    const std::string games = mDir / "games é";
    const char* const picked[] = {games.c_str(), "/second", nullptr};
    LibFolderCallback(nullptr, picked, 0);
    Wiz_PumpAsync();
    ASSERT_EQ(library.mSources.size(), 1u);
    EXPECT_EQ(library.mSources[0].mPath, KQTextU8ToW(games.c_str(), -1));
    EXPECT_FALSE(library.mSources[0].mbArchive || library.mSources[0].mbFile);
    EXPECT_EQ(library.mSaves, 1);
    EXPECT_EQ(library.mScans, 1);
    Wiz_PumpAsync();
    EXPECT_EQ(library.mScans, 1);
    // The same folder picked again stays one source.
    LibFolderCallback(nullptr, picked, 0);
    Wiz_PumpAsync();
    EXPECT_EQ(library.mSources.size(), 1u);
    EXPECT_EQ(library.mScans, 1);

    // Without a library the folder is dropped.
    QVWizSetGameLibraryHooks({});
    LibFolderCallback(nullptr, picked, 0);
    Wiz_PumpAsync();
    std::lock_guard<std::mutex> lock(g_setupWiz.pendingMutex);
    EXPECT_TRUE(g_setupWiz.pendingLibraryFolder.empty());
    g_library = nullptr;
}

// The program's own library behind the wizard: a picked folder becomes its source and is saved,
// the scan it starts finds the folder's two games, and a library created again reads the source
// back from the settings.
TEST_F(SetupWizardTest, PickedLibraryFolderReachesTheProgramsLibrary) {
    QVWizSetGameLibraryHooks(QVWizProgramGameLibraryHooks());
    const std::string games = mDir / "games";
    fs::create_directories(games);
    std::string atr(16 + 720 * 128, '\0');
    const uint32 paragraphs = 720 * 128 / 16;
    atr[0] = '\x96', atr[1] = '\x02', atr[2] = (char)(paragraphs & 0xFF), atr[3] = (char)(paragraphs >> 8);
    atr[4] = (char)128;
    for (const char* name : {"/Alpha.atr", "/Beta.atr"})
        std::ofstream(games + name, std::ios::binary) << atr;
    std::ofstream(games + "/notes.txt") << "not a game";

    const char* const picked[] = {games.c_str(), nullptr};
    LibFolderCallback(nullptr, picked, 0);
    Wiz_PumpAsync();
    QVGameLibrary* lib = GetGameLibrary();
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(lib->GetSources().size(), 1u);
    EXPECT_EQ(lib->GetSources()[0].path, KQTextU8ToW(games.c_str(), -1));

    IQVWizGameLibrary* wiz = QVWizGetGameLibrary();
    ASSERT_NE(wiz, nullptr);
    EXPECT_TRUE(wiz->IsScanRunning());
    for (int i = 0; i < 2000 && !wiz->IsScanFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(wiz->IsScanFinished());
    EXPECT_EQ(wiz->GetScanGamesFound(), 2u);
    EXPECT_EQ(wiz->GetGameCount(), 0u);
    wiz->ConsumeScanResults();
    EXPECT_EQ(wiz->GetGameCount(), 2u);
    EXPECT_FALSE(wiz->IsScanFinished() || wiz->IsScanRunning());

    GameBrowser_Shutdown();
    GameBrowser_Init();
    ASSERT_NE(GetGameLibrary(), nullptr);
    ASSERT_EQ(GetGameLibrary()->GetSources().size(), 1u);
    EXPECT_EQ(GetGameLibrary()->GetSources()[0].path, KQTextU8ToW(games.c_str(), -1));
    GameBrowser_Shutdown();
}

// Two known images (one registered before), a role taken when free, a file without a dot, a
// size the detection never reads and a folder that cannot be listed.
TEST_F(SetupWizardTest, FirmwareScanCountsAndRegistersExactMatches) {
    const size_t withRole = FindKnown(8192, true);
    const size_t plain = FindKnown(16384, false);
    ASSERT_NE(withRole, (size_t)-1);
    ASSERT_NE(plain, (size_t)-1);
    const std::string folder = mDir / "roms";
    fs::create_directories(folder + "/sub");
    Forge(withRole, folder + "/basic.rom");
    Forge(plain, folder + "/os.BIN");
    Forge(plain, folder + "/nodot");
    Forge(plain, folder + "/sub/deeper.rom");
    std::ofstream(folder + "/odd.rom", std::ios::binary) << std::string(3072, 'x');
    {
        QVFirmwareInfo info;
        info.mPath = KQTextU8ToW((folder + "/os.BIN").c_str(), -1);
        info.mId = QVGetFirmwareIdFromPath(info.mPath.c_str());
        info.mName = L"Registered before";
        info.mType = kQVFirmwareType_KernelXL;
        Sim().GetFirmwareManager()->AddFirmware(info);
    }
    const QVSpecificFirmwareType role = QVFirmwareGetKnownByIndex(withRole)->mRole;
    ASSERT_EQ(Sim().GetFirmwareManager()->GetSpecificFirmware(role), 0u);

    const char* const picked[] = {folder.c_str(), nullptr};
    FirmwareScanCallback(nullptr, picked, 0);
    Wiz_PumpAsync();
    EXPECT_EQ(g_setupWiz.scanMessage, KQStringA("Firmware images recognized: 2 (1 already present)"));
    EXPECT_EQ(g_setupWiz.scanRecognized, 2);
    EXPECT_EQ(g_setupWiz.scanAlreadyPresent, 1);
    EXPECT_TRUE(g_setupWiz.machineChanged);
    EXPECT_TRUE(Registered(folder + "/basic.rom"));
    EXPECT_FALSE(Registered(folder + "/nodot"));
    EXPECT_FALSE(Registered(folder + "/sub/deeper.rom"));
    EXPECT_FALSE(Registered(folder + "/odd.rom"));
    EXPECT_EQ(Sim().GetFirmwareManager()->GetSpecificFirmware(role),
              QVGetFirmwareIdFromPath(KQTextU8ToW((folder + "/basic.rom").c_str(), -1).c_str()));
    QVFirmwareInfo kept;
    ASSERT_TRUE(Sim().GetFirmwareManager()->GetFirmwareInfo(
        QVGetFirmwareIdFromPath(KQTextU8ToW((folder + "/os.BIN").c_str(), -1).c_str()), kept));
    EXPECT_EQ(kept.mName, KQStringW(L"Registered before"));

    // All of them known now: still a changed machine.
    g_setupWiz.machineChanged = false;
    QVUIDoFirmwareScan(folder.c_str());
    EXPECT_EQ(g_setupWiz.scanMessage, KQStringA("Firmware images recognized: 2 (2 already present)"));
    EXPECT_TRUE(g_setupWiz.machineChanged);

    g_setupWiz.machineChanged = false;
    QVUIDoFirmwareScan((mDir / "missing").c_str());
    EXPECT_EQ(g_setupWiz.scanMessage, KQStringA("Firmware images recognized: 0 (0 already present)"));
    EXPECT_FALSE(g_setupWiz.machineChanged);
}

TEST_F(SetupWizardTest, PortOneMapsAreGatheredSortedAndSeeded) {
    constexpr uint32 kJoy = kQVInputControllerType_Joystick;
    constexpr uint32 k5200 = kQVInputControllerType_5200Controller;
    RemoveAllMaps();
    QVInputMap* numpad = AddMap(L"numpad -> Joystick (port 1)", kJoy, 0);
    QVInputMap* arrowsOnly = AddMap(L"Arrow keys -> paddle", kJoy, 0);
    QVInputMap* arrows = AddMap(L"Arrow Keys -> Joystick (port 1)", kJoy, 0);
    QVInputMap* port2 = AddMap(L"Arrow Keys -> Joystick (port 2)", kJoy, 1, true);
    QVInputMap* rel5200 = AddMap(L"Keyboard -> 5200 Controller (relative; port 1)", k5200, 0);
    QVInputMap* abs5200 = AddMap(L"Keyboard -> 5200 Controller (absolute; port 1)", k5200, 0);

    std::vector<WizPortMapEntry> list;
    Wiz_GatherPortMaps(Input(), 0, list);
    std::vector<std::string> names;
    for (const WizPortMapEntry& e : list)
        names.push_back(e.name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"Arrow Keys -> Joystick (port 1)", "Arrow keys -> paddle",
                                               "Keyboard -> 5200 Controller (absolute; port 1)",
                                               "Keyboard -> 5200 Controller (relative; port 1)",
                                               "numpad -> Joystick (port 1)"}));

    Wiz_SeedDefaultPort1Map(Input(), list);
    for (const WizPortMapEntry& e : list) {
        EXPECT_EQ(e.active, e.map == arrows) << e.name.c_str();
        EXPECT_EQ(Input().IsInputMapEnabled(e.map), e.map == arrows) << e.name.c_str();
    }
    EXPECT_TRUE(Input().IsInputMapEnabled(port2));

    // One active already: nothing changes.
    Wiz_ActivatePortMap(Input(), list, numpad);
    Wiz_GatherPortMaps(Input(), 0, list);
    Wiz_SeedDefaultPort1Map(Input(), list);
    EXPECT_TRUE(Input().IsInputMapEnabled(numpad));
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));

    // The 5200: the absolute controller map first, else any 5200 controller map.
    Sim().SetHardwareMode(kQVHardwareMode_5200);
    Wiz_ActivatePortMap(Input(), list, nullptr);
    Wiz_GatherPortMaps(Input(), 0, list);
    for (const WizPortMapEntry& e : list)
        EXPECT_FALSE(e.active);
    Wiz_SeedDefaultPort1Map(Input(), list);
    EXPECT_TRUE(Input().IsInputMapEnabled(abs5200));
    EXPECT_FALSE(Input().IsInputMapEnabled(rel5200));
    EXPECT_FALSE(Input().IsInputMapEnabled(arrows));

    Input().RemoveInputMap(abs5200);
    Wiz_ActivatePortMap(Input(), list, nullptr);
    Wiz_GatherPortMaps(Input(), 0, list);
    Wiz_SeedDefaultPort1Map(Input(), list);
    EXPECT_TRUE(Input().IsInputMapEnabled(rel5200));

    // A computer without an arrow-keys joystick map takes the first map naming the arrows.
    Sim().SetHardwareMode(kQVHardwareMode_800XL);
    Input().RemoveInputMap(arrows);
    Wiz_ActivatePortMap(Input(), list, nullptr);
    Wiz_GatherPortMaps(Input(), 0, list);
    Wiz_SeedDefaultPort1Map(Input(), list);
    EXPECT_TRUE(Input().IsInputMapEnabled(arrowsOnly));
    EXPECT_FALSE(Input().IsInputMapEnabled(numpad));
}

}  // namespace setupwizard_test
