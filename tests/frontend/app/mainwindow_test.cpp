// The main window's full screen, placement and title, against a recording window system and an
// in-memory settings store.
#include <frontend/app/mainwindow.h>

#include <base/registry.h>
#include <cpu/cpu.h>
#include <frontend/ui/uihud.h>
#include <machine/options.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow_test {

// A window that does what it is told and logs it.
class FakePlatform final : public IQVMainWindowPlatform {
public:
    bool mbFullscreen = false;
    int mX = 100, mY = 50, mW = 1280, mH = 720;
    int mDisplay = 0;
    std::vector<Area> mAreas{{0, 0, 1920, 1050}};
    bool mbHaveMode = true;
    DisplayMode mClosest{1024, 768, 60};
    std::vector<std::string> mLog;
    std::string mTitle;
    int mTitleSets = 0;

    bool IsFullscreen(SDL_Window*) override { return mbFullscreen; }
    void GetPosition(SDL_Window*, int& x, int& y) override { x = mX, y = mY; }
    void GetSize(SDL_Window*, int& w, int& h) override { w = mW, h = mH; }
    void SetPosition(SDL_Window*, int x, int y) override {
        mX = x, mY = y;
        mLog.push_back("pos " + std::to_string(x) + "," + std::to_string(y));
    }
    void SetSize(SDL_Window*, int w, int h) override {
        mW = w, mH = h;
        mLog.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetTitle(SDL_Window*, const char* t) override {
        mTitle = t;
        ++mTitleSets;
    }
    int GetDisplayForWindow(SDL_Window*) override { return mDisplay; }
    std::vector<Area> GetUsableAreas() override { return mAreas; }
    bool GetClosestFullscreenMode(int, int w, int h, float hz, DisplayMode& mode) override {
        mLog.push_back("closest " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string((int)hz));
        if (!mbHaveMode)
            return false;
        mode = mClosest;
        return true;
    }
    void SetFullscreenMode(SDL_Window*, const DisplayMode* mode) override {
        mLog.push_back(mode ? "mode " + std::to_string(mode->mWidth) + "x" + std::to_string(mode->mHeight)
                            : std::string("mode desktop"));
    }
    void SetFullscreen(SDL_Window*, bool on) override {
        mbFullscreen = on;
        mLog.push_back(on ? "fullscreen on" : "fullscreen off");
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    FakePlatform mPlatform;
    QVSimulator mSim;
    std::optional<KQRegistryProviderMemory> mStore;
    QVOptions mSavedOptions;
    SDL_Window* mSavedWindow = nullptr;

    void SetUp() override {
        mSavedOptions = g_QVOptions;
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVSetMainWindowPlatform(&mPlatform);
        QVMainWindowResetState();
        mSim.Init();
        QVMainWindowAttachSimulator(&mSim);
        mSavedWindow = g_pWindow;
        g_pWindow = reinterpret_cast<SDL_Window*>(&mPlatform);  // never dereferenced by the fake
    }
    void TearDown() override {
        // A test that ends in full screen leaves no advice for the next one's frames.
        QVUIHideFullscreenNotification();
        g_pWindow = mSavedWindow;
        QVMainWindowAttachSimulator(nullptr);
        mSim.Shutdown();
        QVSetMainWindowPlatform(nullptr);
        KQSetRegistryProvider(nullptr);
        g_QVOptions = mSavedOptions;
    }
    void SetFullScreenOptions(bool borderless, int w, int h, int hz) {
        g_QVOptions.mbFullScreenBorderless = borderless;
        g_QVOptions.mFullScreenWidth = w;
        g_QVOptions.mFullScreenHeight = h;
        g_QVOptions.mFullScreenRefreshRate = hz;
    }
};

// Which display mode full screen takes: desktop when borderless or no size is set (a single
// zero dimension still asks for a mode), the closest mode otherwise, desktop when none fits.
TEST_F(MainWindowTest, FullscreenModeChoice) {
    struct Case {
        bool mbBorderless;
        int mW, mH, mHz;
        bool mbHaveMode;
        std::vector<std::string> mLog;
    } cases[] = {
        {true, 1024, 768, 60, true, {"mode desktop"}},
        {false, 0, 0, 0, true, {"mode desktop"}},
        {false, 0, 600, 0, true, {"closest 0x600@0", "mode 1024x768"}},
        {false, 800, 600, 50, true, {"closest 800x600@50", "mode 1024x768"}},
        {false, 800, 600, 50, false, {"closest 800x600@50", "mode desktop"}},
    };
    for (const Case& c : cases) {
        mPlatform.mLog.clear();
        mPlatform.mbHaveMode = c.mbHaveMode;
        SetFullScreenOptions(c.mbBorderless, c.mW, c.mH, c.mHz);
        testing::internal::CaptureStderr();
        QVApplyFullscreenMode(g_pWindow);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mPlatform.mLog, c.mLog) << c.mW << "x" << c.mH;
        EXPECT_EQ(err, c.mbHaveMode ? std::string()
                                    : "[Main] No matching fullscreen mode 800x600@50 Hz, falling back to borderless\n");
    }
    // Without a display nothing is chosen.
    mPlatform.mLog.clear();
    mPlatform.mDisplay = -1;
    SetFullScreenOptions(false, 800, 600, 0);
    QVApplyFullscreenMode(g_pWindow);
    EXPECT_TRUE(mPlatform.mLog.empty());
}

// Entering twice changes the window and starts the notice once; leaving needs no mode.
TEST_F(MainWindowTest, SetFullscreenActsOnlyOnAChange) {
    SetFullScreenOptions(true, 0, 0, 0);
    SDL_GetTicks64();
    SDL_Delay(3);
    const uint64 before = QVUIGetFullscreenNotificationTime();
    QVSetFullscreen(true);
    const uint64 shown = QVUIGetFullscreenNotificationTime();
    EXPECT_GT(shown, before);
    SDL_Delay(3);
    QVSetFullscreen(true);
    EXPECT_EQ(QVUIGetFullscreenNotificationTime(), shown);
    EXPECT_TRUE(QVUIGetFullscreen());
    QVSetFullscreen(false);
    EXPECT_FALSE(QVUIGetFullscreen());
    EXPECT_EQ(QVUIGetFullscreenNotificationTime(), 0u) << "the advice on leaving full screen goes with it";
    EXPECT_EQ(mPlatform.mLog, (std::vector<std::string>{"mode desktop", "fullscreen on", "fullscreen off"}));

    SDL_Window* window = g_pWindow;
    g_pWindow = nullptr;
    QVSetFullscreen(true);
    g_pWindow = window;
    EXPECT_FALSE(mPlatform.mbFullscreen);
}

// A run that ends in full screen keeps the last windowed placement; the next start puts the
// window there first and then enters full screen.
TEST_F(MainWindowTest, PlacementSurvivesARunEndingInFullscreen) {
    SetFullScreenOptions(true, 0, 0, 0);
    mPlatform.mX = 40, mPlatform.mY = 30, mPlatform.mW = 900, mPlatform.mH = 600;
    QVUpdateWindowedGeometry(g_pWindow);
    QVSetFullscreen(true);
    // Moves and resizes while full screen are not remembered.
    mPlatform.mX = 0, mPlatform.mY = 0, mPlatform.mW = 1920, mPlatform.mH = 1080;
    QVUpdateWindowedGeometry(g_pWindow);
    QVSaveWindowPlacement(g_pWindow);
    {
        KQRegistryAppKey key("Window Placement", false, false);
        EXPECT_TRUE(key.getBool("Fullscreen", false));
        EXPECT_EQ(key.getInt("X", -1), 40);
        EXPECT_EQ(key.getInt("Y", -1), 30);
        EXPECT_EQ(key.getInt("Width", -1), 900);
        EXPECT_EQ(key.getInt("Height", -1), 600);
    }

    FakePlatform next;
    QVSetMainWindowPlatform(&next);
    QVMainWindowResetState();
    QVRestoreWindowPlacement(g_pWindow);
    EXPECT_EQ(next.mLog, (std::vector<std::string>{"size 900x600", "pos 40,30", "mode desktop", "fullscreen on"}));
    // Saved again at once, the windowed placement is the restored one.
    QVSaveWindowPlacement(g_pWindow);
    KQRegistryAppKey key("Window Placement", false, false);
    EXPECT_EQ(key.getInt("Width", -1), 900);
    EXPECT_EQ(key.getInt("X", -1), 40);
}

// Without a saved size the window keeps its size and place, even when X and Y are there;
// without a saved position it is centred.
TEST_F(MainWindowTest, RestoreNeedsAPositiveSize) {
    {
        KQRegistryAppKey key("Window Placement", true, false);
        key.setInt("X", 5);
        key.setInt("Y", 6);
        key.setInt("Width", 0);
        key.setInt("Height", 500);
    }
    QVRestoreWindowPlacement(g_pWindow);
    EXPECT_TRUE(mPlatform.mLog.empty());
    {
        KQRegistryAppKey key("Window Placement", true, false);
        key.removeValue("X");
        key.removeValue("Y");
        key.setInt("Width", 640);
    }
    QVRestoreWindowPlacement(g_pWindow);
    EXPECT_EQ(mPlatform.mLog, (std::vector<std::string>{"size 640x500", "pos 805240832,805240832"}));
    // A windowed run that never moved saves its creation placement, and "Fullscreen" false.
    QVSaveWindowPlacement(g_pWindow);
    KQRegistryAppKey key("Window Placement", false, false);
    EXPECT_FALSE(key.getBool("Fullscreen", true));
    EXPECT_EQ(key.getInt("Width", -1), 640);
}

// Whatever the settings hold, the window is put within the usable area of a display: the one that
// held its centre, else its own; too large a size shrinks to the area and a position off it moves
// onto it; when no area can hold a window the window keeps the size it was created with.
TEST_F(MainWindowTest, RestoreKeepsTheWindowWithinAUsableArea) {
    using Area = IQVMainWindowPlatform::Area;
    const std::vector<Area> two = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
    constexpr int kMax = INT_MAX, kMin = INT_MIN;
    struct Case {
        std::vector<Area> areas;
        int display;
        int x, y, w, h;
        std::vector<std::string> log;
    } cases[] = {
        {two, 0, 40, 30, 900, 600, {"size 900x600", "pos 40,30"}},
        {two, 0, 2000, 100, 800, 600, {"size 800x600", "pos 2000,100"}},
        // Sizes a broken file had: each shrinks to the area it stands on.
        {two, 0, 0, 0, 16384, 16384, {"size 1920x1050", "pos 0,0"}},
        {two, 0, 0, 0, 32768, 720, {"size 1920x720", "pos 0,0"}},
        {two, 0, 1930, 0, 65535, 65535, {"size 1920x1050", "pos 0,0"}},
        {two, 1, kMax, kMax, kMax, kMax, {"size 1280x1024", "pos 1920,0"}},
        {two, 0, kMin, kMin, 1280, 720, {"size 1280x720", "pos 0,0"}},
        // Off every display: onto the window's own, whole.
        {two, 1, -5000, 9000, 1000, 800, {"size 1000x800", "pos 1920,224"}},
        {two, 0, 1900, 1000, 1280, 720, {"size 1280x720", "pos 640,330"}},
        {two, 0, 0, 0, 10, 10, {"size 64x64", "pos 0,0"}},
        // Nothing fits, or nothing is known: the window stays as it was created.
        {{{0, 0, 40, 30}}, 0, 0, 0, 640, 480, {}},
        {{}, 0, 0, 0, 640, 480, {}},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        platform.mAreas = c.areas;
        platform.mDisplay = c.display;
        QVSetMainWindowPlatform(&platform);
        QVMainWindowResetState();
        {
            KQRegistryAppKey key("Window Placement", true, false);
            key.setInt("X", c.x);
            key.setInt("Y", c.y);
            key.setInt("Width", c.w);
            key.setInt("Height", c.h);
        }
        testing::internal::CaptureStderr();
        QVRestoreWindowPlacement(g_pWindow);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(platform.mLog, c.log) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    QVSetMainWindowPlatform(&mPlatform);
}

TEST(MainWindowCaption, Composition) {
    const std::string base = "QuelvanSDL/Linux/x64 dev [prerelease]";
    struct Case {
        QVWindowCaptionInfo mInfo;
        const char* mpProfile;
        std::string mTitle;
    } cases[] = {
        {{1, 0, 2, false, false, false, true, 0, 1}, "Default", base + " [Default] - XL / NTSC / 64K / BASIC"},
        {{0, 1, 0, false, false, false, false, 0, 1}, "", base + " - 800 / PAL / 48K"},
        {{2, 4, 15, false, false, false, false, 0, 1}, "", base + " - 5200 / NTSC-50"},
        {{7, 5, -1, false, false, false, false, 0, 1}, "", base},
        {{6, 3, 14, true, true, true, false, 1, 1}, "X", base + " [X] - 1400XL / PAL-60 / 256K Rambo / U1MB / VBXE / Rapidus / 65C02"},
        {{5, 2, 12, false, false, false, false, 2, 1}, "", base + " - XE / SECAM / 320K Compy / 65C816"},
        {{5, 0, 6, false, false, false, false, 2, 8}, "", base + " - XE / NTSC / 1088K / 65C816 @ 14.3MHz"},
        {{3, 0, 7, false, false, false, false, 2, 2}, "", base + " - XEGS / NTSC / 16K / 65C816 @ 3.58MHz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVComposeWindowCaption(c.mInfo, c.mpProfile), c.mTitle);

    std::string s;
    AppendSegment(s, "");
    EXPECT_EQ(s, "");
    AppendSegment(s, "A");
    AppendSegment(s, "");
    AppendSegment(s, "B");
    EXPECT_EQ(s, "A /  / B");
}

// The title follows the simulator and is set again only when its configuration changes.
TEST_F(MainWindowTest, CaptionFollowsTheSimulator) {
    QVSimulator& sim = mSim;
    sim.SetHardwareMode(kQVHardwareMode_800XL);
    sim.SetMemoryMode(kQVMemoryMode_64K);
    sim.SetVideoStandard(kQVVideoStandard_NTSC);
    sim.SetBASICEnabled(false);
    QVUpdateWindowCaption();
    EXPECT_EQ(mPlatform.mTitleSets, 1);
    EXPECT_NE(mPlatform.mTitle.find(" - XL / NTSC / 64K"), std::string::npos) << mPlatform.mTitle;
    EXPECT_EQ(mPlatform.mTitle.find("BASIC"), std::string::npos);
    QVUpdateWindowCaption();
    EXPECT_EQ(mPlatform.mTitleSets, 1);

    sim.SetCPUMode(QVCPUMode::k65C816, 8);
    QVUpdateWindowCaption();
    EXPECT_EQ(mPlatform.mTitleSets, 2);
    EXPECT_NE(mPlatform.mTitle.find("/ 65C816 @ 14.3MHz"), std::string::npos) << mPlatform.mTitle;
}

TEST(MainWindowMobileHooks, FixedAnswers) {
    const QVAndroidSafeInsets insets = QVAndroid_GetSafeInsets();
    EXPECT_EQ(insets.mLeft + insets.mTop + insets.mRight + insets.mBottom, 0.0f);
    EXPECT_FALSE(QVAndroid_RequestStoragePermission());
    EXPECT_TRUE(QVAndroid_HasStoragePermission());
    EXPECT_TRUE(QVAndroid_GetPublicDownloadsDir().empty());
    EXPECT_FALSE(QVAndroid_OpenManageStorageSettings());
    EXPECT_TRUE(QVAndroid_GetStorageVolumes().empty());
}

}  // namespace mainwindow_test
