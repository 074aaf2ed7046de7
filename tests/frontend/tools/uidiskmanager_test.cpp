// The Disk drives window over a running machine: what each row shows, the write-mode and
// emulation-level combos, the discard question before an image is replaced or removed, the mount
// dialog's result applied on the main thread at the next frame, also while the window is closed,
// the window closed while an online-play game is engaged, and "Side..." with its popup over a
// game library scanned from images the test writes.
#include "diskwindowtest.h"

#include <core/configvar.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <machine/options.h>
#include <netplay/netplayglue.h>
#include <netplay/udptransport.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace uidiskmanager_test {

using diskwindowtest::DiskManagerTest;

TEST(DiskManagerTables, WriteModeEntryImageLabelAndEmulationLevel) {
    EXPECT_EQ(QVUIDiskWriteModeIndex(false, 7), 0);
    const int expected[8] = {1, 2, 1, 1, 1, 3, 1, 4};  // R/O VRWSafe R/O R/O R/O VRW R/O R/W
    for (int mode = 0; mode < 8; ++mode)
        EXPECT_EQ(QVUIDiskWriteModeIndex(true, mode), expected[mode]) << mode;

    EXPECT_EQ(QVUIDiskImageLabel(false, L"/a/b.atr"), "(empty)");
    EXPECT_EQ(QVUIDiskImageLabel(true, nullptr), "(loaded)");
    EXPECT_EQ(QVUIDiskImageLabel(true, L""), "(loaded)");
    EXPECT_EQ(QVUIDiskImageLabel(true, L"/games/side \u00e4.atr"), "side \xc3\xa4.atr");
    EXPECT_EQ(QVUIDiskImageLabel(true, L"plain.xfd"), "plain.xfd");

    const int levels[][2] = {{0, 0}, {10, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6},
                             {6, 7}, {7, 8}, {11, 9}, {8, 10}, {9, 11}, {12, 0}, {255, 0}};
    for (const auto& l : levels)
        EXPECT_EQ(QVUIDiskEmulationLevelIndex(l[0]), l[1]) << l[0];
}

TEST_F(DiskManagerTest, TabsShowEightAndSevenRowsWithTheImageNames) {
    const std::string atr = MakeATR("game one.atr");
    QVImageLoadContext context;
    context.mLoadType = kQVImageType_Disk;
    context.mLoadIndex = 2;
    ASSERT_TRUE(Sim().Load(KQTextU8ToW(atr.c_str(), -1).c_str(), kQVMediaWriteMode_ReadOnly, &context));
    Frame();
    for (int d = 1; d <= 15; ++d)
        EXPECT_EQ(Has("D" + std::to_string(d) + ": Eject"), d <= 8) << d;
    EXPECT_TRUE(Has("D1: image (empty)"));
    EXPECT_TRUE(Has("D3: image game one.atr"));
    EXPECT_TRUE(Has("D3: clean"));

    Click("Drives 9-15");
    for (int d = 1; d <= 15; ++d)
        EXPECT_EQ(Has("D" + std::to_string(d) + ": Eject"), d >= 9) << d;
    Click("Drives 1-8");
    EXPECT_TRUE(Has("D1: Eject"));
}

TEST_F(DiskManagerTest, WriteModeComboSwitchesDrivesAndModes) {
    // An empty slot: "Off" only switches the drive off; "R/O" switches it on with mode 0.
    Drive(0).SetEnabled(true);
    Choose({"D1: write mode", "R/W"});
    EXPECT_TRUE(Drive(0).IsEnabled());
    Drive(0).SetEnabled(false);
    Disk(0).SetWriteMode(kQVMediaWriteMode_ReadWrite);
    Choose({"D1: write mode", "R/O"});
    EXPECT_TRUE(Drive(0).IsEnabled());
    EXPECT_EQ(Disk(0).GetWriteMode(), kQVMediaWriteMode_ReadOnly);

    // With an image the combo shows its mode; each entry sets its own.
    const std::string atr = MakeATR("modes.atr");
    Disk(0).LoadDisk(KQTextU8ToW(atr.c_str(), -1).c_str());
    const struct {
        const char* mpLabel;
        int mMode;
    } modes[] = {{"VRWSafe", 1}, {"VRW", 5}, {"R/W", 7}, {"R/O", 0}};
    for (const auto& m : modes) {
        Choose({"D1: write mode", m.mpLabel});
        EXPECT_EQ((int)Disk(0).GetWriteMode(), m.mMode) << m.mpLabel;
        EXPECT_TRUE(Disk(0).IsDiskLoaded());
    }
    // "Off" on a clean image ejects it and switches the drive off without asking.
    Choose({"D1: write mode", "Off"});
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
    EXPECT_FALSE(Disk(0).IsDiskLoaded());
    EXPECT_FALSE(Drive(0).IsEnabled());
}

TEST_F(DiskManagerTest, DirtyImageAsksBeforeEjectOffAndMount) {
    MakeDirty(1);
    EXPECT_TRUE(Has("D2: dirty"));
    EXPECT_TRUE(Has("D1: clean"));
    for (const char* action : {"eject", "off", "mount"}) {
        SCOPED_TRACE(action);
        auto start = [&] {
            if (!strcmp(action, "eject"))
                Click("D2: Eject");
            else if (!strcmp(action, "off")) {
                Choose({"D2: write mode", "Off"});
            }
            else
                Click("D2: ...");
        };
        // The question opens with Cancel focused: Enter keeps the image.
        start();
        ASSERT_TRUE(QVUIIsConfirmDialogActive());
        EXPECT_EQ(QuestionTitle(), "Discard disk image");
        Press(ImGuiKey_Enter);
        EXPECT_FALSE(QVUIIsConfirmDialogActive());
        EXPECT_TRUE(Disk(1).IsDiskLoaded());
        EXPECT_TRUE(mRequests.empty());
    }
    // "Discard" (Tab to it, Enter) runs the action: the mount dialog opens for D2.
    Click("D2: ...");
    Press(ImGuiKey_Tab);
    Press(ImGuiKey_Enter);
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames, (std::vector<std::string>{"Disk Images", "All Files"}));
    // ... and ejecting after Discard empties the slot and switches the drive off.
    Drive(1).SetEnabled(true);
    Click("D2: Eject");
    Press(ImGuiKey_Tab);
    Press(ImGuiKey_Enter);
    EXPECT_FALSE(Disk(1).IsDiskLoaded());
    EXPECT_FALSE(Drive(1).IsEnabled());

    // A write-mode change does not ask.
    MakeDirty(1);
    Choose({"D2: write mode", "VRWSafe"});
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
    EXPECT_EQ((int)Disk(1).GetWriteMode(), 1);
}

TEST_F(DiskManagerTest, MountResultIsAppliedOnTheMainThreadAtTheNextFrame) {
    const std::string atr = MakeATR("mount.atr");
    const uint8 savedDefault = g_QVOptions.mDefaultWriteMode;
    g_QVOptions.mDefaultWriteMode = 5;
    Drive(3).SetEnabled(false);

    // Answered on another thread: nothing changes until the main thread's next frame, which
    // loads with the options' default write mode (the drive is off).
    Click("D4: ...");
    ASSERT_EQ(mCompletions.size(), 1u);
    std::thread([&] { mCompletions.back()(true, {atr}, 0); }).join();
    EXPECT_FALSE(Disk(3).IsDiskLoaded());
    testing::internal::CaptureStderr();
    Frame();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Disk(3).IsDiskLoaded());
    EXPECT_EQ((int)Disk(3).GetWriteMode(), 5);
    EXPECT_NE(log.find("[UI] Mounted D4: " + atr + "\n"), std::string::npos) << log;
    EXPECT_TRUE(Has("D4: image mount.atr"));

    // A drive that is on keeps the slot's mode; the result lands while the window is closed.
    Drive(4).SetEnabled(true);
    Disk(4).SetWriteMode(kQVMediaWriteMode_ReadWrite);
    Click("D5: ...");
    mState.showDiskManager = false;
    Frame();
    Answer(atr);
    Frame();
    EXPECT_TRUE(Disk(4).IsDiskLoaded());
    EXPECT_EQ(Disk(4).GetWriteMode(), kQVMediaWriteMode_ReadWrite);

    // A file that does not load names the path; the slot stays empty.
    mState.showDiskManager = true;
    Settle();
    Click("D6: ...");
    Answer(mDir / "missing.atr");
    testing::internal::CaptureStderr();
    Frame();
    log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Disk(5).IsDiskLoaded());
    EXPECT_NE(log.find("[UI] ERROR: Failed to mount D6: " + mDir / "missing.atr" + "\n"), std::string::npos) << log;
    g_QVOptions.mDefaultWriteMode = savedDefault;
}

TEST_F(DiskManagerTest, EmulationLevelSetsAllFifteenDrivesAndTheWindowCloses) {
    Choose({"Emulation level", "XF551"});
    for (int d = 0; d < 15; ++d)
        EXPECT_EQ(Drive(d).GetEmulationMode(), kQVDiskEmulationMode_XF551) << d;
    Choose({"Emulation level", "Generic + 57600 baud"});
    for (int d = 0; d < 15; ++d)
        EXPECT_EQ((int)Drive(d).GetEmulationMode(), 10) << d;

    Click("OK");
    EXPECT_FALSE(mState.showDiskManager);
    mState.showDiskManager = true;
    Settle();
    Click("D1: Eject");  // gives the window the focus
    Press(ImGuiKey_Escape);
    EXPECT_FALSE(mState.showDiskManager);
}

// While an online-play game is engaged (a join handshaking with a game hosted on loopback) the
// window closes at its next frame and opens again once the session has ended.
TEST_F(DiskManagerTest, ClosesWhileAnOnlineGameIsEngaged) {
    EXPECT_TRUE(Has("D1: Eject"));
    g_QVCVNetplayLoopbackOnly = true;
    QVNetplayGlue::Shutdown();
    ASSERT_TRUE(QVNetplayGlue::StartHost("disks", 0, "hoster", "Game", 0, 0, 0, 3, nullptr, QVNetplay::NetBootConfig{}));
    EXPECT_FALSE(QVNetplayGlue::IsSessionEngaged()) << "a host waiting for a joiner is not engaged yet";
    const std::string target = "127.0.0.1:" + std::to_string(QVNetplayGlue::HostBoundPort("disks"));
    ASSERT_TRUE(QVNetplayGlue::StartJoin(target.c_str(), "joiner", 0, 0, true, nullptr));
    ASSERT_TRUE(QVNetplayGlue::IsSessionEngaged());
    Frame();
    EXPECT_FALSE(mState.showDiskManager);
    mState.showDiskManager = true;
    Frame();
    EXPECT_FALSE(mState.showDiskManager);
    EXPECT_FALSE(Has("D1: Eject"));

    QVNetplayGlue::Shutdown();
    g_QVCVNetplayLoopbackOnly = false;
    mState.showDiskManager = true;
    Settle();
    EXPECT_TRUE(mState.showDiskManager);
    EXPECT_TRUE(Has("D1: Eject"));
}

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()).c_str(); }

// A game of two disks and one of a single disk in the library the window created: "Side..." shows
// only on a row holding a variant of the first (by its exact path), the popup lists the variants
// (by path without a label) and loads the chosen one with the slot's write mode; a modified
// image asks first, and Cancel in either place leaves the slot as it was.
TEST_F(DiskManagerTest, SideSwapsBetweenTheVariantsOfALibraryGame) {
    QVGameLibrary* library = GetGameLibrary();
    ASSERT_TRUE(library) << "the window creates the library";
    std::filesystem::create_directories(mDir / "games");
    const std::string disk1 = MakeATR("games/Quest - Disk 1.atr");
    const std::string disk2 = MakeATR("games/Quest - Disk 2.atr");
    const std::string solo = MakeATR("games/Solo.atr");
    // The same path but for the letter case of the folder: not a variant.
    std::filesystem::create_directories(mDir / "GAMES");
    const std::string other = MakeATR("GAMES/Quest - Disk 1.atr");
    library->SetSources({{KQTextU8ToW((mDir / "games").c_str(), -1), false, false}});
    library->StartScan();
    for (int i = 0; i < 2000 && !library->HasScanResults(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    library->ConsumeScanResults();
    ASSERT_EQ(library->GetGames().size(), 2u);
    GameEntry& quest = library->GetGames()[0].variants.size() == 2 ? library->GetGames()[0] : library->GetGames()[1];
    ASSERT_EQ(quest.variants.size(), 2u);
    ASSERT_EQ(U8(quest.displayName), "Quest");
    quest.variants[1].label.clear();
    const std::string first = U8(quest.variants[0].path), second = U8(quest.variants[1].path);
    const std::string firstLabel = U8(quest.variants[0].label);
    ASSERT_FALSE(firstLabel.empty());
    ASSERT_EQ((std::set<std::string>{first, second}), (std::set<std::string>{disk1, disk2}));
    ASSERT_EQ(other.size(), disk1.size());

    auto mount = [&](int drive, const std::string& path, QVMediaWriteMode mode) {
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Disk;
        context.mLoadIndex = drive;
        ASSERT_TRUE(Sim().Load(KQTextU8ToW(path.c_str(), -1).c_str(), mode, &context));
    };
    // "VRW", not the options' default write mode.
    const auto vrw = (QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat);
    ASSERT_NE((int)vrw, (int)g_QVOptions.mDefaultWriteMode);
    mount(0, first, vrw);
    mount(1, solo, kQVMediaWriteMode_ReadOnly);
    mount(3, other, kQVMediaWriteMode_ReadOnly);
    Frame();
    EXPECT_TRUE(Has("D1: Side..."));
    for (const char* row : {"D2: Side...", "D3: Side...", "D4: Side..."})
        EXPECT_FALSE(Has(row)) << row;
    auto path = [&](int drive) { return std::string(KQTextWToU8(Disk(drive).GetPath(), -1).c_str()); };

    // The popup names the drive and the game and lists both disks; the second by its path.
    Click("D1: Side...");
    ASSERT_EQ(QuestionTitle(), "Select Variant");
    EXPECT_TRUE(Has("D1:  Quest"));
    EXPECT_TRUE(Has(firstLabel));
    ASSERT_TRUE(Has(second));
    testing::internal::CaptureStderr();
    Click(second.c_str());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QuestionTitle(), "");
    EXPECT_EQ(path(0), second);
    EXPECT_EQ(Disk(0).GetWriteMode(), vrw);
    EXPECT_NE(log.find("[UI] Swapped D1: variant 1 (" + second + ")\n"), std::string::npos) << log;

    // Cancel closes the popup and loads nothing.
    Click("D1: Side...");
    ASSERT_EQ(QuestionTitle(), "Select Variant");
    Click("Cancel");
    EXPECT_EQ(QuestionTitle(), "");
    EXPECT_EQ(path(0), second);

    // Unsaved changes: the discard question first; Enter (Cancel focused) keeps the image, Tab and
    // Enter open the popup, and the chosen disk replaces the modified one.
    const uint8 sector[128] = {0x55};
    ASSERT_TRUE(Disk(0).GetDiskImage()->WriteVirtualSector(4, sector, 128));
    ASSERT_TRUE(Disk(0).IsDirty());
    Frame();
    Click("D1: Side...");
    ASSERT_EQ(QuestionTitle(), "Discard disk image");
    Press(ImGuiKey_Enter);
    EXPECT_EQ(QuestionTitle(), "");
    EXPECT_TRUE(Disk(0).IsDirty());
    EXPECT_EQ(path(0), second);
    Click("D1: Side...");
    Press(ImGuiKey_Tab);
    Press(ImGuiKey_Enter);
    ASSERT_EQ(QuestionTitle(), "Select Variant");
    Click(firstLabel.c_str());
    EXPECT_EQ(path(0), first);
    EXPECT_FALSE(Disk(0).IsDirty());
    EXPECT_EQ(Disk(0).GetWriteMode(), vrw);

    // A disk that no longer loads: the error on standard error, the popup closed all the same.
    std::filesystem::remove(second);
    Click("D1: Side...");
    testing::internal::CaptureStderr();
    Click(second.c_str());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QuestionTitle(), "");
    EXPECT_NE(log.find("[UI] ERROR: Variant swap on D1 failed: "), std::string::npos) << log;
    EXPECT_EQ(log.find("[UI] Swapped"), std::string::npos) << log;

    // The popup closes by itself once its game is gone from the list.
    Click("D1: Side...");
    ASSERT_EQ(QuestionTitle(), "Select Variant");
    library->GetGames().clear();
    Settle();
    EXPECT_EQ(QuestionTitle(), "");
    EXPECT_FALSE(Has("D1: Side..."));
}

}  // namespace uidiskmanager_test
