// The debug display pane: the texture's crop and padding, the null display's answers, and the
// pane on a ca65 kernel with its own display list (roms/dbgdisp.s: mode 2 and mode D lines)
// stopped in the debugger: its picture against the machine's own frame, the playfield override
// typed into its field against the frame of the machine pointed at the second screen, the
// address fields' rules, the palette combo and context menu, a new picture at each stop, and
// Escape to the console.
#include "kernelpanetest.h"

#include <debugger/debuggercore.h>
#include <frontend/debugger/debugdisplaypane.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace debugdisplaypane_test {

constexpr int kW = kQVDebugDisplayTextureWidth, kH = kQVDebugDisplayTextureHeight;

TEST(DebugDisplayPaneTexture, LargerImagesAreCroppedAndSmallerOnesSitOnBlack) {
    uint32 palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0x00010203u * (uint32)i;  // alpha 0: the texture forces it opaque
    const struct {
        int mW, mH;
    } kSizes[] = {{400, 260}, {100, 50}, {376, 240}, {0, 0}};
    for (const auto& size : kSizes) {
        const int pitch = size.mW + 7;
        std::vector<uint8> bytes((size_t)pitch * (size_t)std::max(size.mH, 1));
        for (int y = 0; y < size.mH; ++y)
            for (int x = 0; x < size.mW; ++x)
                bytes[(size_t)y * pitch + x] = (uint8)(x * 3 + y * 5);
        KQPixmap image{};
        image.data = size.mW ? bytes.data() : nullptr;
        image.width = size.mW;
        image.height = size.mH;
        image.pitch = pitch;
        image.format = kKQPixmapFormat_Pal8;
        std::vector<uint32> pixels((size_t)kW * kH, 0x12345678);
        QVDebugDisplayFillTexture(image, palette, pixels.data());
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32 want = x < size.mW && y < size.mH ? palette[(uint8)(x * 3 + y * 5)] | 0xFF000000u : 0xFF000000u;
                if (pixels[(size_t)y * kW + x] != want && ++wrong < 4)
                    ADD_FAILURE() << size.mW << "x" << size.mH << " at " << x << "," << y << ": " << std::hex
                                  << pixels[(size_t)y * kW + x] << " not " << want;
            }
        EXPECT_EQ(wrong, 0) << size.mW << "x" << size.mH;
    }
}

TEST(DebugDisplayPaneTexture, TheNullDisplayKeepsNothingAndReportsNothing) {
    QVNullVideoDisplay display;
    kqrefptr<KQVideoDisplayFrame> frame(new KQVideoDisplayFrame);
    display.PostBuffer(frame);
    // No reference kept (only the test's own), nothing pending or to hand back.
    EXPECT_EQ(frame->AddRef(), 2) << "the display took a reference";
    frame->Release();
    EXPECT_EQ(display.GetQueuedFrames(), 0);
    KQVideoDisplayFrame* back = frame.get();
    EXPECT_FALSE(display.RevokeBuffer(true, &back));
    EXPECT_FALSE(display.RevokeBuffer(false, &back));
    const KQVideoDisplayVSyncStatus status = display.GetVSyncStatus();
    EXPECT_EQ(status.mRefreshRate, -1.0f);
    EXPECT_EQ(status.mLag, -1.0f);
    EXPECT_FALSE(display.IsScreenFXPreferred());
    EXPECT_EQ(display.GetHDRAvailability(), 0);
    EXPECT_EQ(display.GetWCGAvailability(), 0);
    int calls = 0;
    display.SetFrameStatusCallback([&](int) { ++calls; });
    display.SetSourcePersistent(true, frame->mPixmap, true, nullptr, nullptr);
    display.FlushBuffers();
    EXPECT_EQ(calls, 0);
}

class DebugDisplayPaneTest : public KernelPaneTest {
protected:
    void SetUp() override {
        Start("dbgdisp");
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(RunAndStop(12));
        QVActivateUIPane(kQVPaneId_DebugDisplay, true, true, 0, 0);
        mpPane = dynamic_cast<QVImGuiDebugDisplayPaneImpl*>(QVUIDebuggerGetPane(kQVPaneId_DebugDisplay));
        ASSERT_TRUE(mpPane);
        Frame();
        Frame();
    }
    void TearDown() override {
        mpPane = nullptr;
        KernelPaneTest::TearDown();
    }

    // Clicks the field, replaces its text with the given one and presses Enter.
    void Enter(const ImGuiItemFinder& items, const char* field, const char* text) {
        Click(items, field);
        // Ctrl+A and Delete: the field may hold an earlier text.
        ImGui::GetIO().KeyCtrl = true;
        Frame(ImGuiKey_A);
        ImGui::GetIO().KeyCtrl = false;
        Frame();
        Frame(ImGuiKey_Delete);
        Frame();
        Type(text);
        Frame(ImGuiKey_Enter);
        Frame();
        Frame();
    }
    // Pixels of the pane's texture that differ from the machine's last frame over the frame's
    // area (image column 24 and row 8 at the frame's top left).
    int FrameMismatches(const char* what) {
        KQPixmap frame;
        if (!mMachine->GetLastFrame(frame)) {
            ADD_FAILURE() << "no frame";
            return -1;
        }
        EXPECT_EQ(frame.width, 336);
        EXPECT_EQ(frame.height, 224);
        const std::vector<uint32>& pixels = mpPane->GetPixels();
        if (pixels.size() != (size_t)kW * kH) {
            ADD_FAILURE() << "no texture pixels";
            return -1;
        }
        int mismatches = 0;
        for (int y = 0; y < frame.height; ++y) {
            const uint8* row = (const uint8*)frame.data + (ptrdiff_t)y * frame.pitch;
            for (int x = 0; x < frame.width; ++x) {
                const uint32 theirs =
                    frame.format == kKQPixmapFormat_Pal8 ? frame.palette[row[x]] : ((const uint32*)row)[x];
                const uint32 ours = pixels[(size_t)(y + 8) * kW + (x + 24)];
                if ((ours & 0xFFFFFF) != (theirs & 0xFFFFFF) && ++mismatches <= 3)
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << ours << " vs " << theirs;
            }
        }
        return mismatches;
    }

    QVImGuiDebugDisplayPaneImpl* mpPane = nullptr;
};

TEST_F(DebugDisplayPaneTest, PictureEqualsTheFrameAndThePlayfieldOverrideShowsTheSecondScreen) {
    ASSERT_FALSE(mpPane->IsDirty());
    EXPECT_EQ(FrameMismatches("live"), 0);
    // Without a display back end there is no texture, and the pane says so.
    EXPECT_FALSE(mpPane->HasTexture());
    const std::vector<uint32> live = mpPane->GetPixels();
    {
        // Mode 2 and mode D lines, both from the first screen: more than the background shows.
        int background = 0;
        for (uint32 p : live)
            background += (p & 0xFFFFFF) == (live[0] & 0xFFFFFF);
        EXPECT_LT(background, kW * kH * 3 / 4);
    }

    ImGuiItemFinder items;
    Frame();
    // The second list named in the DL field: stored, but the picture follows ANTIC's record of
    // the frame, so nothing changes.
    Enter(items, "##dl", "$0900");
    EXPECT_EQ(mpPane->GetRenderer().GetDLAddrOverride(), 0x0900);
    EXPECT_EQ(mpPane->GetPixels(), live);
    // The second screen in the PF field.
    Enter(items, "##pf", "$3000");
    EXPECT_EQ(mpPane->GetRenderer().GetPFAddrOverride(), 0x3000);
    const std::vector<uint32> second = mpPane->GetPixels();
    EXPECT_NE(second, live);

    // The machine itself pointed at the second screen: its frame equals the overridden picture.
    QVMemoryManager& mem = *mMachine->Sim().GetMemoryManager();
    mem.CPUWriteByte(0x0805, 0x30);
    ASSERT_TRUE(RunAndStop(2));
    Frame();
    Frame();
    EXPECT_EQ(FrameMismatches("override"), 0);
    EXPECT_EQ(mpPane->GetPixels(), second);
    // Enter in an emptied field returns to the live address: the list now reads $3000 too.
    Enter(items, "##pf", "");
    EXPECT_EQ(mpPane->GetRenderer().GetPFAddrOverride(), -1);
    EXPECT_EQ(mpPane->GetPixels(), second);
    mem.CPUWriteByte(0x0805, 0x20);
    ASSERT_TRUE(RunAndStop(2));
    Frame();
    EXPECT_EQ(mpPane->GetPixels(), live);
}

TEST_F(DebugDisplayPaneTest, AddressFieldsKeepTheOverrideOnAFailedExpression) {
    const struct {
        bool mbPlayfield;
        const char* mpText;
        sint32 mWant;
    } kCases[] = {
        {true, "$2140", 0x2140},  {true, "nosuchlabel", 0x2140}, {true, "$21+", 0x2140}, {true, "", -1},
        {false, "$0900+1", 0x0901}, {false, ")", 0x0901},          {false, "", -1},
    };
    for (const auto& c : kCases) {
        mpPane->ApplyAddressText(c.mbPlayfield, c.mpText);
        QVDebugDisplay& r = mpPane->GetRenderer();
        EXPECT_EQ(c.mbPlayfield ? r.GetPFAddrOverride() : r.GetDLAddrOverride(), c.mWant) << c.mpText;
    }
}

TEST_F(DebugDisplayPaneTest, EachStopAndForceUpdateDrawAgainAndComboAndMenuShareThePalette) {
    const uint32 before = mpPane->GetRebuildCount();
    Frame();
    EXPECT_EQ(mpPane->GetRebuildCount(), before) << "drawn again without a reason";
    ASSERT_TRUE(RunAndStop(1));
    EXPECT_TRUE(mpPane->IsDirty());
    Frame();
    EXPECT_EQ(mpPane->GetRebuildCount(), before + 1);

    ImGuiItemFinder items;
    Frame();
    ImGuiWindow* window = ImGui::FindWindowByName("Debug Display");
    ASSERT_TRUE(window);
    // A right click low in the window opens its context menu.
    const auto menu = [&] {
        ClickAt(ImVec2(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y - 20), 1);
        Frame();
    };
    // Force Update draws at once.
    menu();
    const uint32 n = mpPane->GetRebuildCount();
    Click(items, "Force Update");
    EXPECT_EQ(mpPane->GetRebuildCount(), n + 1);

    // The combo's "Analysis" and the menu's "Current Register Values" set the same mode.
    const std::vector<uint32> registers = mpPane->GetPixels();
    ImVec2 combo;
    ASSERT_TRUE(items.CentreOfId(ImHashStr("##pal", 0, window->ID), combo));
    ClickAt(combo);
    Frame();
    Click(items, "Analysis");
    EXPECT_EQ(mpPane->GetRenderer().GetPaletteMode(), 1);
    EXPECT_NE(mpPane->GetPixels(), registers);
    menu();
    Click(items, "Current Register Values");
    Frame();
    EXPECT_EQ(mpPane->GetRenderer().GetPaletteMode(), 0);
    EXPECT_EQ(mpPane->GetPixels(), registers);
}

TEST_F(DebugDisplayPaneTest, EscapeGoesToTheConsole) {
    ImGuiWindow* window = ImGui::FindWindowByName("Debug Display");
    ASSERT_TRUE(window);
    // A click on the picture's area gives the pane the focus; the console is closed.
    ClickAt(ImVec2(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y - 20));
    QVImGuiDebuggerPane* console = QVUIDebuggerGetPane(kQVPaneId_Console);
    ASSERT_TRUE(console);
    ASSERT_FALSE(console->mbVisible);
    Frame(ImGuiKey_Escape);
    Frame();
    EXPECT_TRUE(console->mbVisible);
    EXPECT_TRUE(console->mbFocusRequested || console->mbHasFocus);
}

}  // namespace debugdisplaypane_test
