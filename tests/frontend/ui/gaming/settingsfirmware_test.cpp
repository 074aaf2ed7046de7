// The firmware settings page in headless frames over the recording machine: the slots' images
// by the machine's defaults, the picker's rows, a choice reloading the firmware and
// cold-resetting in that order, the import button, and an online session changing nothing.
#include "gamingtestsupport.h"

#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/settingsfirmware.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace settingsfirmware_test {

using Strings = std::vector<std::string>;
using gamingtest::g_items;

// Draws the firmware page over a recording machine that holds four images, chosen so that the
// picker has something to show, to hide and to filter out by type.
class SettingsFirmwareTest : public gamingtest::GamingTest {
protected:
    SettingsFirmwareTest() : GamingTest(2000, "qvsettingsfw", "config") {}

    void SetUp() override {
        GamingTest::SetUp();
        // The browser's and the picker's state live outside the fixture, so they are reset here as
        // well as in TearDown; a picker left open would hide the slot rows.
        QVFileBrowser_ResetForTests();
        QVSettingsFirmware_ResetPicker();
        QVTouchResetKitState();
        gamingtest::RecordItems();
        mMobile.screen = kQVMobileScreen_Settings;
        auto add = [&](uint64 id, uint32 type, const wchar_t* name, bool visible) {
            QVFirmwareInfo f;
            f.mId = id;
            f.mType = (QVFirmwareType)type;
            f.mName = name;
            f.mPath = KQStringW(L"/roms/") + name;
            f.mbVisible = visible;
            mMachine->mFirmware.push_back(f);
        };
        // The ids need more than 32 bits on purpose: 0x200000008 cut to 32 bits would be 8, and
        // the expected log would no longer match.
        add(0x100000007ull, 3, L"My XL", true);
        add(0x200000008ull, 3, L"Other XL", true);
        add(0x300000009ull, 3, L"Hidden XL", false);
        add(0x40000000Aull, 7, L"BASIC C", true);
        mMachine->mDefaultFirmware[3] = 0x100000007ull;
        // An id without an image makes the OS-B row read "(unknown)", while slots with no default
        // set read "(internal)".
        mMachine->mDefaultFirmware[2] = 99;  // registered nowhere
    }
    void TearDown() override {
        QVSettingsFirmware_ResetPicker();
        QVFileBrowser_ResetForTests();
        GamingTest::TearDown();
    }
    // The page in a window of its own (its settings frame is drawn elsewhere).
    void Frame() {
        gamingtest::SettingsPageFrame(mUI, mState, mMobile, [this] { RenderSettingsPage_Firmware(mMobile); }, [] {});
    }
    void Show() {
        // Labels pile up across frames, so they are cleared first; otherwise the checks that a row
        // is absent would find it from an earlier page.
        g_items.clear();
        Frame();
        Frame();
    }
    // Draws the page again after the click, so g_items describes what the click led to. Rectangles
    // and labels from before it are gone.
    void Click(const std::string& label) {
        ASSERT_TRUE(g_items.count(label)) << label;
        ClickInRect(g_items[label], [this] { Frame(); });
        Show();
    }
    Strings TakeMachine() {
        Strings c;
        c.swap(mMachine->mLog);
        return c;
    }
};

TEST_F(SettingsFirmwareTest, SlotsPickerAndChoices) {
    Show();
    EXPECT_TRUE(g_items.count("ROM Directory: (not set)"));
    // A row's label joins the slot and its current image, so a test has to click the label that
    // matches the present choice.
    for (const char* row : {"OS-B (400/800) | (unknown)", "OS-A (400/800) | (internal)", "XL/XE Kernel | My XL",
                            "XEGS Kernel | (internal)", "5200 Kernel | (internal)", "Atari BASIC | (internal)"})
        EXPECT_TRUE(g_items.count(row)) << row;
    // Display order.
    EXPECT_LT(g_items["OS-B (400/800) | (unknown)"].y, g_items["OS-A (400/800) | (internal)"].y);
    EXPECT_LT(g_items["5200 Kernel | (internal)"].y, g_items["Atari BASIC | (internal)"].y);

    // The XL picker: the built-in row and the visible images of the type, the default marked.
    Click("XL/XE Kernel | My XL");
    // The picker's value is the firmware type it is open for, and 0 means closed.
    EXPECT_EQ(QVSettingsFirmware_GetPicker(), 3);
    EXPECT_TRUE(g_items.count("Built-in HLE (fallback)"));
    EXPECT_TRUE(g_items.count("My XL *"));
    EXPECT_TRUE(g_items.count("Other XL"));
    EXPECT_FALSE(g_items.count("Hidden XL"));
    EXPECT_FALSE(g_items.count("BASIC C"));
    Click("Other XL");
    // The order matters: the reload has to see the new default, and the reset has to start the
    // machine on the reloaded firmware. 8589934600 is 0x200000008, the id of "Other XL".
    EXPECT_EQ(TakeMachine(), (Strings{"setdefault(3,8589934600)", "loadroms", "coldreset"}));
    EXPECT_EQ(QVSettingsFirmware_GetPicker(), 0);
    EXPECT_TRUE(g_items.count("XL/XE Kernel | Other XL"));

    // The built-in kernel; "< Back" changes nothing.
    Click("XL/XE Kernel | Other XL");
    Click("Built-in HLE (fallback)");
    // The built-in kernel is stored as id 0, and it takes the same reload and reset as a real
    // image.
    EXPECT_EQ(TakeMachine(), (Strings{"setdefault(3,0)", "loadroms", "coldreset"}));
    EXPECT_TRUE(g_items.count("XL/XE Kernel | (internal)"));
    Click("XEGS Kernel | (internal)");
    // No default was set for this slot, so the built-in row carries the mark.
    EXPECT_TRUE(g_items.count("Built-in HLE (fallback) *"));
    Click("< Back");
    EXPECT_EQ(QVSettingsFirmware_GetPicker(), 0);
    EXPECT_TRUE(TakeMachine().empty());

    // The import button opens the file browser for a folder; its result shows here.
    Click("Select Firmware Folder");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_TRUE(QVFileBrowser_IsROMFolderMode());
    // The folder is made on disk before the browser jumps to it.
    std::filesystem::create_directories(mDir / "roms");
    JumpToDirectory((mDir / "roms").c_str());
    // Sets the count the machine reports for the import; it comes back in the status row as "2
    // ROMs found".
    mMachine->mFirmwareFound = 2;
    Show();
    Click("Use This Folder");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
    Show();
    EXPECT_TRUE(g_items.count("ROM Directory: " + (mDir / "roms")));
    EXPECT_TRUE(g_items.count("Status: 2 ROMs found"));
}

TEST_F(SettingsFirmwareTest, OnlineSessionChangesNothing) {
    // Set before the first frame, so the notice is there from the start. The rows are still drawn
    // and can be clicked, but the picker stays at 0, the screen does not change and the machine's
    // log stays empty.
    mMachine->mbNetplay = true;
    Show();
    EXPECT_TRUE(g_items.count("Firmware cannot be changed during an online session."));
    Click("XL/XE Kernel | My XL");
    EXPECT_EQ(QVSettingsFirmware_GetPicker(), 0);
    Click("Select Firmware Folder");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
    EXPECT_FALSE(QVFileBrowser_IsROMFolderMode());
    EXPECT_TRUE(TakeMachine().empty());
}

}  // namespace settingsfirmware_test
