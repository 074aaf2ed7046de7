// The machine configuration section of hosted games: the hardware and video position tables with
// their out-of-range rules, the firmware choice lists over a memory firmware store (labels, the
// 383-byte bound, built once and rebuilt on request), the combo's "not installed" preview, and
// the section drawn in headless frames: desktop combos, the 5200's greyed controls, and Gaming
// Mode's card pickers (open, Escape, the pad's cancel button, a chosen row).
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/machineconfigsection.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/uimain.h>

#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/headlessmachine.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace machineconfigsection_test {

using namespace QVNetplayUI;

TEST(NetplayMachineSection, PositionsMapToValuesAndOutOfRangeShowsTheDefaults) {
    const sint32 hw[] = {0, 1, 4, 5, 6, 3, 2};
    const char* const hwNames[] = {"Atari 800",    "Atari 800XL", "Atari 1200XL", "Atari 130XE",
                                   "Atari 1400XL", "Atari XEGS",  "Atari 5200"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(kHWVals[i], hw[i]) << i;
        EXPECT_STREQ(kHWLabels[i], hwNames[i]) << i;
        EXPECT_EQ(HardwareChoicePosition(hw[i]), i) << i;
    }
    const uint32 vs[] = {0, 1, 2, 4, 3};
    const char* const vsNames[] = {"NTSC", "PAL", "SECAM", "NTSC50", "PAL60"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kVSVals[i], vs[i]) << i;
        EXPECT_STREQ(kVSLabels[i], vsNames[i]) << i;
        EXPECT_EQ(VideoChoicePosition(vs[i]), i) << i;
    }
    for (sint32 v : {-1, 7, 100})
        EXPECT_EQ(HardwareChoicePosition(v), 1) << v;  // 800XL
    for (uint32 v : {5u, 99u, 0xFFFFFFFFu})
        EXPECT_EQ(VideoChoicePosition(v), 0) << v;  // NTSC
}

TEST(NetplayMachineSection, FirmwareLabelsNameTheFileAndStayWithin383Bytes) {
    EXPECT_EQ(FirmwareChoiceLabel("Quelvan OS", "", 0x0000ABCD), "Quelvan OS (internal) [0000ABCD]");
    EXPECT_EQ(FirmwareChoiceLabel("XL OS", "/roms/xl.rom", 0xCBF43926), "XL OS (xl.rom) [CBF43926]");
    EXPECT_EQ(FirmwareChoiceLabel("XL OS", "C:\\roms\\xl.rom", 1), "XL OS (xl.rom) [00000001]");
    EXPECT_EQ(FirmwareChoiceLabel("XL OS", "xl.rom", 1), "XL OS (xl.rom) [00000001]");
    std::string name;
    while (name.size() < 500)
        name += "\xC3\xA9";
    const std::string cut = FirmwareChoiceLabel("x" + name, "/a.rom", 1);
    EXPECT_LE(cut.size(), 383u);
    EXPECT_GE(cut.size(), 382u);
    EXPECT_NE((uint8)cut.back(), 0xC3u);  // whole characters
}

TEST(NetplayMachineSection, ComboPreviewNamesAMissingCRC) {
    const std::vector<FirmwareChoice> choices = {{0, 0, "(None)"}, {7, 0x352441C2, "BASIC C (b.rom) [352441C2]"}};
    EXPECT_EQ(FirmwareChoiceIndex(choices, 0x352441C2), 1);
    EXPECT_EQ(FirmwareComboPreview(choices, 0x352441C2), "BASIC C (b.rom) [352441C2]");
    EXPECT_EQ(FirmwareChoiceIndex(choices, 0), 0);
    EXPECT_EQ(FirmwareChoiceIndex(choices, 0xDEADBEEF), -1);
    EXPECT_EQ(FirmwareComboPreview(choices, 0xDEADBEEF), "(not installed: [DEADBEEF])");
}

// A simulator whose firmware manager answers from a memory store.
class FirmwareStoreTest : public netplaysession_test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ClearFirmwareCRCCacheForTests();
        ResetMachineConfigSectionForTests();
        mSim = std::make_unique<QVSimulator>();
        mSim->Init();
        mSim->GetFirmwareManager()->SetStore(&mStore);
        QVSettingsSetSimulator(mSim.get());
    }
    void TearDown() override {
        QVSettingsSetSimulator(nullptr);
        mSim->Shutdown();
        mSim.reset();
        ClearFirmwareCRCCacheForTests();
        ResetMachineConfigSectionForTests();
        QVUISetMode(kQVUIMode_Desktop);
        SessionTest::TearDown();
    }
    // The registered (non-built-in) choices of a list.
    static std::vector<std::string> UserLabels(const std::vector<FirmwareChoice>& list) {
        std::vector<std::string> labels;
        for (const FirmwareChoice& c : list)
            if (c.id >> 63)
                labels.push_back(c.label);
        return labels;
    }

    // A frame that draws the section alone in a window; the mouse as given.
    void SectionFrame(MachineConfig& c, bool down = false, int key = ImGuiKey_COUNT) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = down;
        for (bool& k : io.KeysDown)
            k = false;
        if (key != ImGuiKey_COUNT)
            io.KeysDown[key] = true;
        netplaysession_test::ItemRects().clear();
        netplaysession_test::LabelRects().clear();
        ImGui::NewFrame();
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("section", nullptr, ImGuiWindowFlags_NoSavedSettings);
        RenderMachineConfigSection(c);
        ImGui::End();
        ImGui::EndFrame();
    }
    void Tap(MachineConfig& c, const char* label) {
        ASSERT_TRUE(HasItem(label)) << label;
        ImGui::GetIO().MousePos = netplaysession_test::LabelRects()[label].GetCenter();
        SectionFrame(c);
        SectionFrame(c, true);
        SectionFrame(c);
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        SectionFrame(c);
    }

    QVMemoryFirmwareStore mStore;
    std::unique_ptr<QVSimulator> mSim;
};

TEST_F(FirmwareStoreTest, ListsOfferOSAndBASICImagesWithTheirCRCsAndAreRebuiltOnlyOnRequest) {
    mStore.AddImage("Check OS", kQVFirmwareType_KernelXL, "123456789", 9, L"/roms/xl.rom");  // CRC CBF43926
    mStore.AddImage("Check BASIC", kQVFirmwareType_Basic, "abc", 3, L"/roms/basic.rom");    // CRC 352441C2
    mStore.AddImage("Pocket OS", kQVFirmwareType_Kernel5200, "a", 1);                       // CRC E8B7BE43
    mStore.AddImage("A game", kQVFirmwareType_Game, "xyz", 3, L"/roms/game.rom");
    EXPECT_FALSE(MachineConfigFirmwareListLoaded());
    EnsureMachineConfigFirmwareList();
    ASSERT_TRUE(MachineConfigFirmwareListLoaded());

    const std::vector<FirmwareChoice>& os = KernelFirmwareChoices();
    const std::vector<FirmwareChoice>& basic = BasicFirmwareChoices();
    ASSERT_FALSE(os.empty());
    ASSERT_FALSE(basic.empty());
    EXPECT_EQ(os[0].label, "(Quelvan default for hardware)");
    EXPECT_EQ(os[0].id, 0u);
    EXPECT_EQ(os[0].crc, 0u);
    EXPECT_EQ(basic[0].label, "(None)");
    // The ids are the names' hashes; the store lists them in id order.
    std::vector<std::string> osLabels = UserLabels(os);
    std::sort(osLabels.begin(), osLabels.end());
    EXPECT_EQ(osLabels, (std::vector<std::string>{"Check OS (xl.rom) [CBF43926]", "Pocket OS (internal) [E8B7BE43]"}));
    EXPECT_EQ(UserLabels(basic), (std::vector<std::string>{"Check BASIC (basic.rom) [352441C2]"}));
    // The built-in images are offered by their own names.
    size_t builtIn = 0;
    for (const std::vector<FirmwareChoice>* list : {&os, &basic}) {
        for (const FirmwareChoice& c : *list) {
            if (c.id == 0 || (c.id >> 63))
                continue;
            ++builtIn;
            char tail[16];
            snprintf(tail, sizeof tail, " [%08X]", c.crc);
            EXPECT_NE(c.label.find(std::string(" (internal)") + tail), std::string::npos) << c.label;
        }
    }
    EXPECT_GT(builtIn, 0u);

    // Built once: an image added later waits for a refresh.
    mStore.AddImage("Later BASIC", kQVFirmwareType_Basic, "b", 1);
    MachineConfig c;
    SectionFrame(c);
    EXPECT_EQ(UserLabels(BasicFirmwareChoices()).size(), 1u);
    ReloadMachineConfigFirmwareList();
    EXPECT_EQ(UserLabels(BasicFirmwareChoices()).size(), 2u);
}

TEST_F(FirmwareStoreTest, WithoutAMachineOnlyTheDefaultEntriesAreListed) {
    QVSettingsSetSimulator(nullptr);
    ReloadMachineConfigFirmwareList();
    EXPECT_TRUE(MachineConfigFirmwareListLoaded());
    ASSERT_EQ(KernelFirmwareChoices().size(), 1u);
    ASSERT_EQ(BasicFirmwareChoices().size(), 1u);
    EXPECT_EQ(BasicFirmwareChoices()[0].label, "(None)");
}

TEST_F(FirmwareStoreTest, DesktopCombosStoreTheChosenValues) {
    const uint64 basicId = mStore.AddImage("Check BASIC", kQVFirmwareType_Basic, "abc", 3, L"/roms/basic.rom");
    (void)basicId;
    MachineConfig c;
    c.basicCRC = 0xDEADBEEF;
    SectionFrame(c);
    SectionFrame(c);
    Tap(c, "Hardware");
    Tap(c, "Atari XEGS");
    EXPECT_EQ(c.hardwareMode, 3);
    Tap(c, "Video standard");
    Tap(c, "NTSC50");
    EXPECT_EQ(c.videoStandard, 4u);
    Tap(c, "BASIC");
    EXPECT_TRUE(HasItem("(None)"));
    Tap(c, "Check BASIC (basic.rom) [352441C2]");
    EXPECT_EQ(c.basicCRC, 0x352441C2u);
    EXPECT_EQ(c.memoryMode, 4u);  // no control edits the memory
}

TEST_F(FirmwareStoreTest, The5200GreysVideoAndBASICButKeepsTheirValues) {
    for (bool gaming : {false, true}) {
        SCOPED_TRACE(gaming);
        QVUISetMode(gaming ? kQVUIMode_Gaming : kQVUIMode_Desktop);
        MachineConfig c;
        c.hardwareMode = 2;
        c.videoStandard = 1;
        c.basicEnabled = true;
        SectionFrame(c);
        SectionFrame(c);
        Tap(c, "BASIC enabled");
        EXPECT_TRUE(c.basicEnabled);
        Tap(c, gaming ? "Video standard:  PAL" : "Video standard");
        EXPECT_FALSE(HasItem("NTSC50"));  // no list opened
        EXPECT_EQ(OpenMachineConfigPicker(), 0);
        EXPECT_EQ(c.videoStandard, 1u);
        // Off the 5200 both work again.
        c.hardwareMode = 1;
        SectionFrame(c);
        Tap(c, "BASIC enabled");
        EXPECT_FALSE(c.basicEnabled);
    }
}

TEST_F(FirmwareStoreTest, GamingCardsOpenModalPickersThatEscapeAndThePadCloseUnchanged) {
    QVUISetMode(kQVUIMode_Gaming);
    MachineConfig c;
    c.hardwareMode = 99;  // shown as the 800XL
    c.kernelCRC = 0x12345678;  // not installed: the default entry's label
    SectionFrame(c);
    SectionFrame(c);
    EXPECT_TRUE(HasItem("Firmware: OS kernel:  (Quelvan default for hardware)"));
    Tap(c, "Hardware:  Atari 800XL");
    EXPECT_EQ(OpenMachineConfigPicker(), (int)kMCPickerHardware);
    ImGuiWindow* popup = ImGui::FindWindowByName("Hardware");
    ASSERT_TRUE(popup && popup->Active);
    EXPECT_TRUE(popup->Flags & ImGuiWindowFlags_Modal);
    const float dp = Dp(1);
    EXPECT_NEAR(popup->Size.x, std::min(520 * dp, 1280 * 0.9f), 1.0f);  // whole pixels
    EXPECT_NEAR(popup->Size.y, std::min(620 * dp, 720 * 0.9f), 1.0f);
    EXPECT_TRUE(HasItem("Atari 1400XL"));
    SectionFrame(c, false, ImGuiKey_Escape);
    SectionFrame(c);
    EXPECT_EQ(OpenMachineConfigPicker(), 0);
    EXPECT_FALSE(HasItem("Atari 1400XL"));
    EXPECT_EQ(c.hardwareMode, 99);

    // The next tap opens it again; the pad's right face button closes it too.
    Tap(c, "Hardware:  Atari 800XL");
    EXPECT_EQ(OpenMachineConfigPicker(), (int)kMCPickerHardware);
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 1;
    SectionFrame(c);
    ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] = 0;
    SectionFrame(c);
    EXPECT_EQ(OpenMachineConfigPicker(), 0);
    EXPECT_EQ(c.hardwareMode, 99);

    // A row chooses and closes.
    Tap(c, "Hardware:  Atari 800XL");
    Tap(c, "Atari XEGS");
    EXPECT_EQ(c.hardwareMode, 3);
    EXPECT_EQ(OpenMachineConfigPicker(), 0);
    Tap(c, "Video standard:  NTSC");
    Tap(c, "PAL60");
    EXPECT_EQ(c.videoStandard, 3u);
    Tap(c, "Video standard:  PAL60");
    Tap(c, "Cancel");
    EXPECT_EQ(OpenMachineConfigPicker(), 0);
    EXPECT_EQ(c.videoStandard, 3u);
}

TEST_F(FirmwareStoreTest, CopyTakesTheEmulatorsMachineAndRefreshListsNewFirmware) {
    mSim->SetHardwareMode((QVHardwareMode)3);  // XEGS
    mSim->SetMemoryMode((QVMemoryMode)2);      // 64K
    mSim->SetVideoStandard((QVVideoStandard)1);
    for (bool gaming : {false, true}) {
        SCOPED_TRACE(gaming);
        QVUISetMode(gaming ? kQVUIMode_Gaming : kQVUIMode_Desktop);
        ResetMachineConfigSectionForTests();
        MachineConfig c;
        SectionFrame(c);
        SectionFrame(c);
        Tap(c, "Copy from current emulator");
        EXPECT_EQ(c.hardwareMode, 3);
        EXPECT_EQ(c.memoryMode, 2u);
        EXPECT_EQ(c.videoStandard, 1u);
        EXPECT_EQ(c.kernelCRC, ComputeFirmwareCRC32(mSim->GetKernelId()));
        const size_t before = BasicFirmwareChoices().size();
        mStore.AddImage(gaming ? "Later BASIC 2" : "Later BASIC 1", kQVFirmwareType_Basic, gaming ? "b" : "c", 1);
        Tap(c, "Refresh firmware list");
        EXPECT_EQ(BasicFirmwareChoices().size(), before + 1);
    }
}

// The Add Game window's machine: the emulator's with the hosting defaults (BASIC off), taken on
// the first visit only; later visits show the last one edited.
TEST_F(FirmwareStoreTest, AddGameSeedsItsMachineOnceFromTheEmulator) {
    ResetAddOfferForTests();
    mSim->SetHardwareMode((QVHardwareMode)5);  // 130XE
    mSim->SetBASICEnabled(true);
    Navigate(Screen::MyHostedGames);
    Navigate(Screen::AddOffer);
    Frames(2);
    ASSERT_TRUE(GetAddOfferForm().seeded);
    EXPECT_EQ(GetAddOfferForm().config.hardwareMode, 5);
    EXPECT_FALSE(GetAddOfferForm().config.basicEnabled);
    EXPECT_TRUE(MachineConfigFirmwareListLoaded());
    GetAddOfferForm().config.videoStandard = 2;
    Back();
    mSim->SetHardwareMode((QVHardwareMode)0);
    Navigate(Screen::AddOffer);
    Frames(2);
    EXPECT_EQ(GetAddOfferForm().config.hardwareMode, 5);
    EXPECT_EQ(GetAddOfferForm().config.videoStandard, 2u);
    ResetAddOfferForTests();
}

}  // namespace machineconfigsection_test
