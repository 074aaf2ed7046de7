// Gaming Mode's disk drives in headless frames through Gaming Mode's dispatch: the cards over a
// recording machine with dirty, empty and pathless disks, the fifteen drives, mount through the
// file browser and back, eject, the drive type, the refusals during an online session and the
// back keys; "Side" over the real game library scanning a tree made by python, with the variant
// picker's choice mounted.
#include "gamingtestsupport.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobiledisks.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mobiledisks_test {

using gamingtest::g_items;

class MobileDisksTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    ScopedTestSettings mHome{mDir / "config"};
    ScopedUIMachine mMachine;
    HeadlessUI mUI{1.0f, 800, 1800};
    QVUIState mState;
    QVMobileUIState& mMobile = g_mobileState;

    void SetUp() override {
        QVUISetMode(kQVUIMode_Gaming);
        g_mobileState = QVMobileUIState();
        QVMobileUI_ResetForTests();
        QVMobileDisks_ResetForTests();
        QVFileBrowser_ResetForTests();
        QVTouchResetKitState();
        QVTouchClearToasts();
        GameBrowser_ResetForTests();
        gamingtest::MarkFirstRunDone();
        QVMobileUI_Init();
        gamingtest::RecordItems();
        mMobile.gameLoaded = true;
        mMobile.screen = kQVMobileScreen_DiskManager;
        ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
    }
    void TearDown() override {
        QVUISetRecordItemRecorder(nullptr);
        QVTouchSetInfoModalPresenter(nullptr);
        GameBrowser_Shutdown();
        GameBrowser_ResetForTests();
        QVFileBrowser_ResetForTests();
        QVTouchClearToasts();
        QVMobileUI_ResetForTests();
        g_mobileState = QVMobileUIState();
        QVUISetMode(kQVUIMode_Desktop);
    }

    void Frames() {
        g_items.clear();
        mUI.Frame(mState);
        mUI.Frame(mState);
    }
    void ClickAt(ImVec2 at) {
        mUI.Click(mState, at);
        Frames();
    }
    void Click(const std::string& label) {
        ASSERT_TRUE(g_items.count(label)) << label;
        const ImVec4 r = g_items[label];
        ClickAt(ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2));
    }
    // A segment of "Drive type" (0 Generic ... 4 Happy), from the last one's rectangle.
    void ClickDriveType(int index) {
        ASSERT_TRUE(g_items.count("Drive type: Happy"));
        const ImVec4 r = g_items["Drive type: Happy"];
        const float w = r.z - r.x;
        ClickAt(ImVec2(r.x - (float)(4 - index) * w + w / 2, (r.y + r.w) / 2));
    }
    // The colours drawn inside a rectangle of the disk manager's window.
    static std::vector<ImU32> Colours(const ImVec4& r) {
        std::vector<ImU32> found;
        ImGuiWindow* w = ImGui::FindWindowByName("##MobileDiskMgr");
        if (!w)
            return found;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.pos.x >= r.x && v.pos.x <= r.z && v.pos.y >= r.y && v.pos.y <= r.w)
                found.push_back(v.col);
        return found;
    }
    static bool Has(const std::vector<ImU32>& colours, QVMobileColor c) {
        return std::find(colours.begin(), colours.end(), QVMobileColorU32(c)) != colours.end();
    }
    static QVUIDiskSlot Slot(const wchar_t* path, bool dirty, QVMediaWriteMode mode = kQVMediaWriteMode_ReadWrite) {
        QVUIDiskSlot s;
        s.mbLoaded = true;
        s.mbDirty = dirty;
        s.mPath = path;
        s.mWriteMode = mode;
        return s;
    }
};

// Dirty, empty and pathless disks; four cards, fifteen after "Show drives D5:-D15:".
TEST_F(MobileDisksTest, CardsShowTheDrives) {
    mMachine->mDrives[0] = Slot(L"/games/Work Disk.atr", true);
    mMachine->mDrives[2] = Slot(L"", false);
    mMachine->mDrives[3] = Slot(L"Loose.atr", false);
    Frames();
    for (const char* name : {"D1: dirty", "D1: image Work Disk.atr", "D2: clean", "D2: image (empty)", "D3: clean",
                             "D3: image (loaded)", "D4: image Loose.atr", "Show drives D5:-D15:"})
        EXPECT_TRUE(g_items.count(name)) << name;
    EXPECT_FALSE(g_items.count("D5: clean"));
    const QVMobilePalette& pal = QVMobileGetPalette();
    EXPECT_TRUE(Has(Colours(g_items["D1: dirty"]), pal.warning));
    EXPECT_FALSE(Has(Colours(g_items["D3: clean"]), pal.warning));
    EXPECT_TRUE(Has(Colours(g_items["D3: clean"]), pal.textMuted));
    EXPECT_FALSE(Has(Colours(g_items["D4: clean"]), pal.textMuted));

    // "Eject" does nothing on an empty drive.
    Click("D2: Eject");
    EXPECT_TRUE(mMachine->mLog.empty());

    Click("Show drives D5:-D15:");
    EXPECT_TRUE(QVMobileDisks_IsShowingAllDrives());
    for (int d = 1; d <= 15; ++d)
        EXPECT_TRUE(g_items.count("D" + std::to_string(d) + ": Mount")) << d;
    EXPECT_FALSE(g_items.count("D16: Mount"));
    Click("Hide drives D5:-D15:");
    EXPECT_FALSE(g_items.count("D5: Mount"));
}

// Eject empties and switches off the drive; a failure is reported and the screen stays.
TEST_F(MobileDisksTest, Eject) {
    mMachine->mDrives[0] = Slot(L"/games/A.atr", false);
    mMachine->mDrives[1] = Slot(L"/games/B.atr", false);
    Frames();
    Click("D1: Eject");
    EXPECT_EQ(mMachine->mLog, std::vector<std::string>{"eject(0)"});
    EXPECT_TRUE(g_items.count("D1: image (empty)"));

    mMachine->mEjectError = "The drive is busy.";
    Click("D2: Eject");
    ASSERT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Eject Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "The drive is busy.");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
}

// The shown type follows D1:; a choice goes to all fifteen drives.
TEST_F(MobileDisksTest, DriveTypeForAllDrives) {
    const std::pair<unsigned, int> table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 4}, {4, 0},  {5, 0},
                                              {6, 0}, {7, 0}, {9, 0}, {10, 0}, {11, 0}, {200, 0}};
    for (auto [mode, index] : table)
        EXPECT_EQ(QVMobileDisks_DriveTypeIndex(mode), index) << mode;

    mMachine->mDrives[0].mEmulationMode = 4;  // XF551: shown as Generic
    Frames();
    ClickDriveType(0);
    EXPECT_TRUE(mMachine->mLog.empty());
    ClickDriveType(3);
    std::vector<std::string> want;
    for (int d = 0; d < 15; ++d)
        want.push_back("drivemode(" + std::to_string(d) + ",3)");
    EXPECT_EQ(mMachine->mLog, want);
    mMachine->mLog.clear();
    ClickDriveType(4);
    ASSERT_EQ(mMachine->mLog.size(), 15u);
    EXPECT_EQ(mMachine->mLog[14], "drivemode(14,8)");
}

// Mount opens the file browser for the drive; its Back returns with nothing mounted, a file
// tapped there is mounted and shown.
TEST_F(MobileDisksTest, MountThroughTheFileBrowser) {
    const std::string folder = mDir / "disks";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Game.atr") << "x";
    Frames();
    Click("D2: Mount");
    ASSERT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_EQ(QVFileBrowser_GetMountTarget(), 1);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
    EXPECT_TRUE(mMachine->mLog.empty());

    Frames();
    Click("D2: Mount");
    JumpToDirectory(folder.c_str());
    Frames();
    bool found = false;
    for (const auto& [name, rect] : g_items)
        if (name.find("Game.atr") != std::string::npos) {
            Click(name);
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
    ASSERT_FALSE(mMachine->mLog.empty());
    EXPECT_EQ(mMachine->mLog[0].rfind("mount(1," + folder + "/Game.atr,", 0), 0u) << mMachine->mLog[0];
    EXPECT_TRUE(g_items.count("D2: image Game.atr"));
}

// While an online session runs every change of a drive is refused and the drive stays as it is.
TEST_F(MobileDisksTest, RefusedDuringAnOnlineSession) {
    mMachine->mDrives[0] = Slot(L"/games/A.atr", false);
    mMachine->mbNetplay = true;
    Frames();
    for (const char* item : {"D1: Mount", "D1: Eject", "drive type"}) {
        SCOPED_TRACE(item);
        if (std::string(item) == "drive type")
            ClickDriveType(3);
        else
            Click(item);
        ASSERT_TRUE(QVMobileUI_IsInfoModalOpen());
        EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Online Session");
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
        Click("OK");
    }
    EXPECT_TRUE(mMachine->mLog.empty());
    EXPECT_TRUE(mMachine->mDrives[0].mbLoaded);
}

TEST_F(MobileDisksTest, BackToTheMenu) {
    for (int key : {(int)ImGuiKey_Escape, (int)ImGuiKey_Backspace, -1, -2}) {
        SCOPED_TRACE(key);
        mMobile.screen = kQVMobileScreen_DiskManager;
        Frames();
        if (key == -1) {
            Click("<##disks");
        } else if (key == -2) {
            ImGuiIO& io = ImGui::GetIO();
            io.NavInputs[ImGuiNavInput_Cancel] = 1.0f;
            mUI.Frame(mState);
            io.NavInputs[ImGuiNavInput_Cancel] = 0.0f;
        } else {
            mUI.Press(mState, key);
        }
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Menu);
    }
    // Not while the information modal is open: the key closes it.
    mMobile.screen = kQVMobileScreen_DiskManager;
    ShowInfoModal("Eject Failed", "x");
    Frames();
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
}

// "Side" for a disk of a library game with three disks (a tree python writes, scanned by the
// real library); the picker's choice is loaded into the drive in its write mode, without a
// notice or a recent-file entry; a failed load is reported.
TEST_F(MobileDisksTest, SideOfALibraryGame) {
    const std::string games = mDir / "games";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) +
                               " -c \"import os,sys\nroot=sys.argv[1]\nos.makedirs(root)\n"
                               "atr=bytes([0x96,2,0x80,0x16,0x80,0,0])+bytes(9)+bytes(720*128)\n"
                               "for n in ['Quest - Disk 1.atr','Quest - Disk 2.atr','Quest - Disk 3.atr','Solo.atr']:\n"
                               "    open(os.path.join(root,n),'wb').write(atr)\" '" +
                               games + "'"),
              0);
    GameBrowser_Init();
    QVGameLibrary* library = GetGameLibrary();
    ASSERT_TRUE(library);
    library->SetSources({GameSource{KQTextU8ToW(games.c_str(), -1), false, false}});
    library->StartScan();
    for (int i = 0; i < 2000 && (library->IsScanning() || library->HasScanResults()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        library->ConsumeScanResults();
    }
    ASSERT_FALSE(library->IsScanning());
    const std::wstring sideA = KQTextU8ToW((games + "/Quest - Disk 1.atr").c_str(), -1).c_str();
    const std::wstring solo = KQTextU8ToW((games + "/Solo.atr").c_str(), -1).c_str();
    const int entry = GameBrowser_FindEntryForPath(sideA.c_str());
    ASSERT_GE(entry, 0);
    ASSERT_EQ(GameBrowser_GetVariantCount(entry), 3);

    mMachine->mDrives[0] = Slot(sideA.c_str(), false, kQVMediaWriteMode_AllowWrite);
    mMachine->mDrives[1] = Slot(solo.c_str(), false);
    mMachine->mDrives[2] = Slot(L"/elsewhere/Quest - Disk 1.atr", false);
    Frames();
    EXPECT_TRUE(g_items.count("D1: Side"));
    EXPECT_FALSE(g_items.count("D2: Side"));
    EXPECT_FALSE(g_items.count("D3: Side"));

    Click("D1: Side");
    ASSERT_TRUE(GameBrowser_IsVariantPickerOpen());
    Frames();
    std::string third;
    for (const auto& [name, rect] : g_items)
        if (name.rfind("Disk 3", 0) == 0)
            third = name;
    ASSERT_FALSE(third.empty());
    Click(third);
    EXPECT_FALSE(GameBrowser_IsVariantPickerOpen());
    const std::string sideC = games + "/Quest - Disk 3.atr";
    const std::vector<std::string> want = {"mount(0," + sideC + "," + std::to_string((int)kQVMediaWriteMode_AllowWrite) +
                                           ")"};
    EXPECT_EQ(mMachine->mLog, want);
    EXPECT_TRUE(QVTouchGetToasts().empty());
    EXPECT_TRUE(g_items.count("D1: image Quest - Disk 3.atr"));
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);

    mMachine->mLog.clear();
    mMachine->mMountError = "Unsupported disk format.";
    Click("D1: Side");
    Frames();
    Click(third);
    ASSERT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Mount Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "Unsupported disk format.");
    EXPECT_TRUE(g_items.count("D1: image Quest - Disk 3.atr"));
}

}  // namespace mobiledisks_test
