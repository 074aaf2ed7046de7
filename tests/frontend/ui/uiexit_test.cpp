/*
 * Runs the exit question and the drop overlay without a real window. Setting showExitConfirm and
 * drawing one frame turns the request into a confirm dialog, which key presses then answer; a
 * confirmed exit shows both in exitConfirmed and as a quit event in the SDL queue. The overlay
 * test feeds pointer positions and two fixed rectangles to the target search and checks the chosen
 * label and its place.
 */
#include "uitestsupport.h"

#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uiexit.h>

#include <SDL.h>
#include <gtest/gtest.h>

namespace uiexit_test {

class ExitTest : public ::testing::Test {
protected:
    ScopedUIMachine mMachine;
    HeadlessUI mUI;
    QVUIState mState;

    void SetUp() override { SDL_InitSubSystem(SDL_INIT_EVENTS); }
    void TearDown() override {
        // Closes a question the test left open, as the message test does, before the next test
        // runs. The limit of four keeps a dialog that ignores Escape from hanging the run.
        for (int i = 0; i < 4 && QVUIIsConfirmDialogActive(); ++i)
            mUI.Press(mState, ImGuiKey_Escape);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    std::string Ask() {
        mState.showExitConfirm = true;
        mUI.Frame(mState);
        EXPECT_FALSE(mState.showExitConfirm);
        return QVUIGetExitMessage();
    }
    static bool QuitQueued() {
        // Peeking without a buffer counts the matching events and leaves them queued, so a test
        // that quits has to flush the event itself.
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    }
};

TEST_F(ExitTest, MessagesListTheModifiedItemsSorted) {
    EXPECT_EQ(Ask(), "Any unsaved work in emulation memory will be lost.\n\nAre you sure you want to exit?");
    mUI.Press(mState, ImGuiKey_Escape);

    // Eight ids go in out of order and give seven lines, memory first. The debugger's 0x100 is
    // listed apart from the same number in mDirty.
    mMachine->mDirty = {0x402, 0x201, 0x102, 0x300, 0x100, 0x200, 0x407, 0x500};
    mMachine->mbHasDebugger = true;
    mMachine->mDebuggerDirty = {0x100};
    EXPECT_EQ(Ask(),
              "The following modified items have not been saved:\n\n"
              "  Contents of emulation memory\n"
              "  Disk (D1:)\n"
              "  Disk (D3:)\n"
              "  Cartridge\n"
              "  Cartridge 2\n"
              "  Tape\n"
              "  Ultimate1MB firmware\n"
              "\n"
              "\n"
              "  Debugger: Custom Symbols\n"
              "\nAre you sure you want to exit?");
}

TEST_F(ExitTest, CancelRunsOnConfirmQuits) {
    Ask();
    mUI.Press(mState, ImGuiKey_Enter);  // Cancel is the default
    EXPECT_FALSE(mState.exitConfirmed);
    EXPECT_FALSE(QuitQueued());

    Ask();
    mUI.Press(mState, ImGuiKey_Tab);
    mUI.Press(mState, ImGuiKey_Enter);
    EXPECT_TRUE(mState.exitConfirmed);
    EXPECT_TRUE(QuitQueued());
    SDL_FlushEvent(SDL_QUIT);
}

TEST_F(ExitTest, ARequestWhileAQuestionShowsIsDropped) {
    QVUIShowConfirm("Other", "?", [] {}, false);
    mUI.Frame(mState);
    mState.showExitConfirm = true;
    mUI.Frame(mState);
    // The flag is cleared without queueing a second question, so one Escape leaves none active.
    EXPECT_FALSE(mState.showExitConfirm);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
}

bool g_explorerRect(float& x0, float& y0, float& x1, float& y1) {
    x0 = 100, y0 = 100, x1 = 200, y1 = 200;
    return true;
}
bool g_firmwareRect(float& x0, float& y0, float& x1, float& y1) {
    x0 = 150, y0 = 150, x1 = 300, y1 = 300;
    return true;
}

TEST(DropOverlay, TargetsAndLabelPlacement) {
    QVUISetDropRectProviders(g_explorerRect, g_firmwareRect);
    QVUIDragState& drag = QVUIGetDragState();
    struct Case {
        float x, y;
        const char* label;
        float boxX, boxY;
    } cases[] = {
        {100, 100, "Import to disk image", 116, 116},  // edge included
        {200, 200, "Import to disk image", 216, 216},
        {250, 250, "Add firmware", 266, 266},
        {300, 301, "Boot image", 316, 317},
        {630, 470, "Boot image", 630 - 70 - 20, 470 - 13 - 12},  // near the lower right corner
    };
    for (const Case& c : cases) {
        drag.mX = c.x;
        drag.mY = c.y;
        // The label measures 70 by 13. It sits 16 right of and below the pointer unless it would
        // overrun the window: 630 + 16 + 70 is 716, past 640, so x becomes 540. At (200, 200) both
        // rectangles match and the explorer wins.
        const QVUIDropTarget t = QVUIComputeDropTarget(0, 0, 640, 480, 70, 13);
        EXPECT_STREQ(t.mpLabel, c.label) << c.x;
        EXPECT_EQ(t.mBoxX, c.boxX) << c.x;
        EXPECT_EQ(t.mBoxY, c.boxY) << c.x;
    }
    QVUISetDropRectProviders(nullptr, nullptr);
}

}  // namespace uiexit_test
