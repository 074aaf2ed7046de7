// The touch widget kit, driven headless frame by frame: each test draws one page window through
// the shell's frame hook, moves and presses the mouse between frames and reads back item
// rectangles, draw-list vertices and the window's scroll.
#include "../uitestsupport.h"

#include <frontend/ui/gaming/touchwidgets.h>
#include <machine/options.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Holds what the frame hook draws. The hook's lambda captures nothing and reaches the body through
// this function, so a test can swap the page without installing the hook again.
std::function<void()>& PageBody() {
    static std::function<void()> body;
    return body;
}

// Drives the kit through real frames: Page stores a window body, Frame draws it with the button up
// or down, and the helpers read back what ImGui kept of it. The page covers a corner of a much
// larger display, which leaves room to park the mouse away from it.
class TouchKit : public ::testing::Test {
protected:
    HeadlessUI mUI{1.0f, 1600, 1200};
    QVUIState mState;
    ImVec2 mPagePos{0, 0};
    ImVec2 mPageSize{400, 600};
    // When set, Page wraps its content in the drag scroll calls. Tests that open their own
    // scrolling windows or need plain presses turn it off.
    bool mbDragScroll = true;
    ImGuiWindowFlags mFlags = 0;
    uint8 mSavedTheme = g_QVOptions.mThemeMode;

    void SetUp() override {
        QVTouchResetKitState();
        g_QVOptions.mThemeMode = 2;
        QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState&) {
            if (PageBody())
                PageBody()();
        };
    }
    void TearDown() override {
        // Drops the hooks and the body together. The body refers to the fixture and usually to
        // locals of the test, which are gone by now, so no frame may be drawn with it any more.
        QVUIGetFrameHooks() = QVUIFrameHooks();
        PageBody() = nullptr;
        g_QVOptions.mThemeMode = mSavedTheme;
        ImGui::GetIO().FontGlobalScale = 1.0f;
        QVTouchResetKitState();
    }

    // Sets what the page window holds; it is drawn by every following frame.
    void Page(std::function<void()> content) {
        // The content is copied, but what it captures by reference must outlive every later frame.
        // Position, size, flags and the drag scroll switch are read through the fixture each time,
        // so a test may change them after calling Page.
        PageBody() = [this, content] {
            ImGui::SetNextWindowPos(mPagePos);
            ImGui::SetNextWindowSize(mPageSize);
            ImGui::Begin("touch page", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | mFlags);
            if (mbDragScroll)
                QVTouchDragScroll();
            // Has to run between the two drag scroll calls and inside the same Begin and End, as
            // those calls act on the current window.
            content();
            if (mbDragScroll)
                QVTouchEndDragScroll();
            ImGui::End();
        };
    }
    void Frame(bool down) {
        // Sets the left button for this frame. It keeps its state until the next call, also across
        // frames drawn directly through mUI.
        ImGui::GetIO().MouseDown[0] = down;
        mUI.Frame(mState);
    }
    void MoveTo(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    // Null until the page has been drawn once, so Scroll and Vertices need a Frame before them.
    ImGuiWindow* Window() { return ImGui::FindWindowByName("touch page"); }
    float Scroll() { return Window()->Scroll.y; }
    static float Dp() { return QVTouchDp(1.0f); }

    // The vertices the page drew in its last frame.
    std::vector<ImDrawVert> Vertices() {
        // A copy, because ImGui rebuilds the draw list in the next frame.
        const ImDrawList* dl = Window()->DrawList;
        return std::vector<ImDrawVert>(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
    }
    // The tolerance applies to x and y separately. The colour must match with its alpha, which
    // rules out the transparent fringe of anti-aliasing.
    static bool AnyVertexNear(const std::vector<ImDrawVert>& v, ImU32 col, float x, float y, float tolerance) {
        for (const ImDrawVert& d : v)
            if (d.col == col && std::fabs(d.pos.x - x) <= tolerance && std::fabs(d.pos.y - y) <= tolerance)
                return true;
        return false;
    }
    // A press at p, frames with the finger moved by (dx, dy) each, a release.
    void Drag(ImVec2 p, float dx, float dy, int steps) {
        // The first frame hovers, so the widget under the finger is known before the press.
        // Positions are counted from p and not from the step before. With steps at 0 this is a
        // plain tap: one frame each to hover, press and release.
        MoveTo(p.x, p.y);
        Frame(false);
        Frame(true);
        for (int i = 1; i <= steps; ++i) {
            MoveTo(p.x + dx * (float)i, p.y + dy * (float)i);
            Frame(true);
        }
        Frame(false);
    }
};

ImU32 U32(QVMobileColor c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// One palette entry with its expected colour in either theme. The member pointer lets a single
// loop check all rows and name the one that fails.
struct PaletteRow {
    const char* name;
    QVMobileColor QVMobilePalette::*member;
    QVMobileColor dark, light;
};

TEST_F(TouchKit, PalettesFollowTheThemeAsTabled) {
    // clang-format off
    const PaletteRow rows[] = {
        {"background", &QVMobilePalette::background, {22,25,35,255}, {238,242,248,255}},
        {"surface", &QVMobilePalette::surface, {34,40,56,235}, {255,255,255,255}},
        {"surfaceTop", &QVMobilePalette::surfaceTop, {46,54,74,235}, {252,253,255,255}},
        {"surfaceHover", &QVMobilePalette::surfaceHover, {50,65,100,235}, {220,232,248,255}},
        {"surfaceHoverTop", &QVMobilePalette::surfaceHoverTop, {66,86,130,235}, {236,244,255,255}},
        {"border", &QVMobilePalette::border, {255,255,255,16}, {20,30,60,32}},
        {"scrim", &QVMobilePalette::scrim, {0,0,0,160}, {18,24,36,110}},
        {"accent", &QVMobilePalette::accent, {64,140,230,255}, {28,98,196,255}},
        {"accentPressed", &QVMobilePalette::accentPressed, {44,114,200,255}, {18,78,168,255}},
        {"accentBorder", &QVMobilePalette::accentBorder, {64,140,230,140}, {28,98,196,140}},
        {"accentTop", &QVMobilePalette::accentTop, {86,160,248,255}, {52,128,226,255}},
        {"text", &QVMobilePalette::text, {232,236,244,255}, {24,32,48,255}},
        {"textMuted", &QVMobilePalette::textMuted, {170,182,206,255}, {88,100,124,255}},
        {"textOnAccent", &QVMobilePalette::textOnAccent, {255,255,255,255}, {255,255,255,255}},
        {"sectionText", &QVMobilePalette::sectionText, {120,180,240,255}, {22,82,172,255}},
        {"titleText", &QVMobilePalette::titleText, {110,180,255,255}, {22,82,172,255}},
        {"trackOff", &QVMobilePalette::trackOff, {60,66,84,255}, {194,202,218,255}},
        {"trackOn", &QVMobilePalette::trackOn, {64,140,230,255}, {28,98,196,255}},
        {"knob", &QVMobilePalette::knob, {240,242,248,255}, {255,255,255,255}},
        {"segment", &QVMobilePalette::segment, {45,52,70,255}, {226,232,242,255}},
        {"segmentActive", &QVMobilePalette::segmentActive, {66,78,108,255}, {208,222,244,255}},
        {"segmentSelected", &QVMobilePalette::segmentSelected, {64,140,230,255}, {28,98,196,255}},
        {"divider", &QVMobilePalette::divider, {255,255,255,22}, {20,30,60,38}},
        {"segmentFocus", &QVMobilePalette::segmentFocus, {110,180,255,200}, {28,98,196,200}},
        {"rowHighlight", &QVMobilePalette::rowHighlight, {255,255,255,22}, {20,60,140,20}},
        {"focusRing", &QVMobilePalette::focusRing, {110,180,255,200}, {28,98,196,200}},
        {"sheetBottom", &QVMobilePalette::sheetBottom, {26,32,46,250}, {252,253,255,252}},
        {"sheetTop", &QVMobilePalette::sheetTop, {40,48,68,250}, {255,255,255,252}},
        {"sheetBorder", &QVMobilePalette::sheetBorder, {70,130,210,255}, {28,98,196,255}},
        {"ghostHover", &QVMobilePalette::ghostHover, {255,255,255,24}, {20,60,140,28}},
        {"ghostPressed", &QVMobilePalette::ghostPressed, {255,255,255,44}, {20,60,140,52}},
        {"warning", &QVMobilePalette::warning, {255,186,64,255}, {184,108,10,255}},
        {"error", &QVMobilePalette::error, {240,92,92,255}, {186,42,42,255}},
        {"success", &QVMobilePalette::success, {110,208,130,255}, {40,132,68,255}},
    };
    // clang-format on
    for (const uint8 theme : {2, 1}) {
        // Mode 2 is the dark theme and mode 1 the light one. The palette is fetched again after
        // each change, so the test does not depend on an older reference following along.
        g_QVOptions.mThemeMode = theme;
        const QVMobilePalette& p = QVMobileGetPalette();
        EXPECT_EQ(p.isDark, theme == 2);
        for (const PaletteRow& row : rows) {
            const QVMobileColor want = theme == 2 ? row.dark : row.light;
            EXPECT_EQ(U32(p.*row.member), U32(want)) << row.name << " theme " << (int)theme;
        }
    }
}

TEST_F(TouchKit, DpFollowsTheFirstFontAndTheGlobalScaleWithinLimits) {
    ImGuiIO& io = ImGui::GetIO();
    // One dp is the first font's size divided by 16, times the global scale, so a 16 pixel font at
    // scale 1 gives one pixel per dp.
    const float font = io.Fonts->Fonts[0]->FontSize / 16.0f;
    // The last two rows lie far outside the limits: a scale of 0.01 is held at 0.5 and one of 1000
    // at 5.
    struct Case {
        float globalScale, dp;
    } cases[] = {{1.0f, font}, {1.5f, font * 1.5f}, {0.01f, 0.5f}, {1000.0f, 5.0f}};
    for (const Case& c : cases) {
        io.FontGlobalScale = c.globalScale;
        EXPECT_FLOAT_EQ(QVTouchDp(2.0f), 2 * c.dp) << c.globalScale;
        EXPECT_FLOAT_EQ(QVTouchContentScale(), c.dp);
    }
    io.FontGlobalScale = 1.0f;
    // No font loaded at all.
    const int fonts = io.Fonts->Fonts.Size;
    // Changes just the count, so the font entries survive. It is put back before anything else can
    // fail or draw a frame, as ImGui can't draw without a font. The expected 0.8125 is 13 / 16,
    // the result a 13 pixel font would give at scale 1.
    io.Fonts->Fonts.Size = 0;
    const float bare = QVTouchDp(1.0f);
    io.Fonts->Fonts.Size = fonts;
    EXPECT_FLOAT_EQ(bare, 0.8125f);
}

TEST_F(TouchKit, ButtonSizes) {
    const std::string longLabel(200, 'W');
    // A width of 0 fits the label, -1 fills the row and a positive size is taken as pixels.
    struct Case {
        const char* label;
        ImVec2 size;
        float width, height;  // < 0: not checked exactly
    };
    float avail = 0, dp = 0, okWidth = 0, lineH = 0;
    std::vector<ImRect> rects;
    const Case cases[] = {
        {longLabel.c_str(), ImVec2(0, 0), -1, -1},
        {"Wide", ImVec2(-1, 0), -1, -1},
        {"OK", ImVec2(0, 0), -1, -1},
        {"Fixed", ImVec2(120, 80), 120, 80},
    };
    // The measurements are taken inside the page because the free width and the text size depend
    // on the current window and font. They are cleared in each frame, so the list holds the four
    // buttons of the latest one.
    Page([&] {
        dp = Dp();
        avail = ImGui::GetContentRegionAvail().x;
        okWidth = ImGui::CalcTextSize("OK").x;
        lineH = ImGui::GetTextLineHeight();
        rects.clear();
        for (const Case& c : cases) {
            QVTouchButton(c.label, c.size);
            // The item rectangle belongs to the last item submitted, so it must be read before the
            // next button.
            rects.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
    });
    Frame(false);
    Frame(false);
    ASSERT_EQ(rects.size(), 4u);
    // 200 wide letters need far more than the row, so the button is cut to the free width instead
    // of running out of the page.
    EXPECT_LE(rects[0].GetWidth(), avail);
    EXPECT_FLOAT_EQ(rects[0].GetWidth(), avail);
    EXPECT_FLOAT_EQ(rects[1].GetWidth(), avail);
    // The height is the larger of 56 dp and the text line plus 20 dp. With the line as high as the
    // font, 16 dp, the second is 36 dp, so the next check can expect 56 dp exactly.
    EXPECT_FLOAT_EQ(rects[1].GetHeight(), std::max(56 * dp, lineH + 20 * dp));
    EXPECT_FLOAT_EQ(rects[1].GetHeight(), 56 * dp);
    // A fitted button is the label plus 32 dp.
    EXPECT_FLOAT_EQ(rects[2].GetWidth(), okWidth + 32 * dp);
    EXPECT_FLOAT_EQ(rects[3].GetWidth(), 120);
    EXPECT_FLOAT_EQ(rects[3].GetHeight(), 80);
}

TEST_F(TouchKit, DangerButtonColoursFollowTheTheme) {
    ImRect r;
    Page([&] {
        QVTouchButton("Delete", ImVec2(200, 60), kQVTouchButtonStyle_Danger);
        r = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    MoveTo(1500, 1100);  // away from the page
    for (const uint8 theme : {2, 1}) {
        g_QVOptions.mThemeMode = theme;
        Frame(false);
        // The rounded corner meets the straight edge one radius in from the side, so there is a
        // vertex to look for at that spot; the exact corner of the rectangle has none.
        const float radius = 10 * Dp();
        // The fill is a vertical gradient: the first colour is looked for on the top edge, the
        // second on the bottom edge.
        const ImU32 upper = theme == 2 ? IM_COL32(232, 92, 92, 255) : IM_COL32(214, 64, 64, 255);
        const ImU32 middle = theme == 2 ? IM_COL32(198, 70, 70, 255) : IM_COL32(186, 42, 42, 255);
        const std::vector<ImDrawVert> v = Vertices();
        EXPECT_TRUE(AnyVertexNear(v, upper, r.Min.x + radius, r.Min.y, 0.01f)) << (int)theme;
        EXPECT_TRUE(AnyVertexNear(v, middle, r.Min.x + radius, r.Max.y, 0.01f)) << (int)theme;
    }
}

TEST_F(TouchKit, ButtonTapsActivateButDragsBeyondTheSlopDoNot) {
    bool pressed = false;
    ImRect r;
    Page([&] {
        if (QVTouchButton("Play", ImVec2(-1, 0)))
            pressed = true;
        r = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // Makes the page taller than its window, so that a drag has something to scroll.
        ImGui::Dummy(ImVec2(10, 3000));
    });
    Frame(false);
    const float dp = Dp();
    // Over three steps the finger travels 0, 9, 15 and 120 dp. The limit between a tap and a drag
    // thus lies between 9 and 15 dp.
    struct Case {
        float dy;  // per step, 3 steps, upwards
        bool activates;
    } cases[] = {{0, true}, {-3 * dp, true}, {-5 * dp, false}, {-40 * dp, false}};
    for (const Case& c : cases) {
        pressed = false;
        // The drag of the row before may have scrolled the page. The frame after this applies the
        // new scroll and refreshes r, which the press below is aimed with.
        ImGui::SetScrollY(Window(), 0);
        Frame(false);
        // The press lands 2 pixels below the button's top edge, so even the 9 dp drag ends above
        // where that edge was, and still has to count as a tap.
        Drag(ImVec2(r.GetCenter().x, r.Min.y + 2), 0, c.dy, 3);
        EXPECT_EQ(pressed, c.activates) << c.dy;
    }
}

// A drag upwards at a steady speed on a tall page; after the release the page coasts with the
// drag's speed, which decays by e^(-1.3 dt) per frame (dt at most 0.05 s) and stops below 8 dp/s.
TEST_F(TouchKit, FlingCoastsAndDecaysAsTheClosedFormSays) {
    Page([&] { ImGui::Dummy(ImVec2(10, 100000)); });
    Frame(false);
    // The first frame time is below the cap of 0.05 s and the second above it, so the second run
    // must advance as if each frame took 0.05 s.
    for (const float coastFrameTime : {1.0f / 60, 0.1f}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::SetScrollY(Window(), 0);
        Frame(false);
        // Called before every drag in these tests that is meant to coast.
        QVTouchNotifyFingerEvent();
        const float step = 20;  // pixels per frame: 1200 pixels per second
        Drag(ImVec2(200, 500), 0, -step, 8);
        io.DeltaTime = coastFrameTime;
        // The speed at the release is 20 * 60 = 1200 pixels per second. For frames of 1/60 s, r is
        // about 0.9786, for capped ones about 0.9371. With dp at 1 the stop speed is 8, which
        // takes 232 and 78 frames to reach.
        const double v0 = step * 60.0, dt = std::min(0.05, (double)coastFrameTime);
        const double r = std::exp(-1.3 * dt), stop = 8 * Dp();
        // Tracked scroll at the release: the drag's 8 steps.
        double scroll = 8 * step, v = v0;
        // A scroll set in one frame shows in the window from the next one on.
        int frames = 0;
        // Checks the page first and then moves the model on by one frame. The position advances
        // with the speed from before the decay: from 160 to 180, then by about 19.57 at 60 frames
        // per second. Swapping the two steps would put the model behind the page.
        while (true) {
            Frame(false);
            // The window rounds its scroll to whole pixels, hence the floor and the one pixel of
            // slack. The small relative part allows for float error that grows with the distance.
            ASSERT_NEAR(Scroll(), std::floor(scroll), 1.0 + scroll * 1e-4) << frames << " frame time " << coastFrameTime;
            ++frames;
            scroll += v * dt;
            v *= r;
            if (v < stop)
                break;
            ASSERT_LT(frames, 2000);
        }
        Frame(false);
        const float rest = Scroll();
        EXPECT_NEAR(rest, std::floor(scroll), 1.0 + scroll * 1e-4);
        // The speed is below the limit now, so further frames must leave the page exactly where it
        // is.
        for (int i = 0; i < 5; ++i)
            Frame(false);
        EXPECT_EQ(Scroll(), rest) << "still moving after it fell below 8 dp/s";
        // It ran as long as the closed form says.
        EXPECT_EQ(frames, (int)std::ceil(std::log(stop / v0) / std::log(r))) << coastFrameTime;
    }
}

TEST_F(TouchKit, FlingStopsAtAnEndAndWhenSomeoneElseScrolls) {
    // A request to the page body: a value of 0 or more is applied once, in the next frame, and
    // then cleared. The page thereby scrolls itself after the kit's own scroll call of that frame.
    float setScroll = -1;
    Page([&] {
        if (setScroll >= 0) {
            ImGui::SetScrollY(setScroll);
            setScroll = -1;
        }
        ImGui::Dummy(ImVec2(10, 1500));
    });
    // ImGui works out the scroll range from the content size of the frame before, so ScrollMax
    // needs a second frame.
    Frame(false);
    Frame(false);
    const float maxScroll = Window()->ScrollMax.y;
    ASSERT_GT(maxScroll, 500);
    // Fast enough to run past the end: it stops there.
    QVTouchNotifyFingerEvent();
    // The drag covers 240 of roughly 900 pixels, so the coast has to do the rest to reach the end.
    Drag(ImVec2(200, 500), 0, -40, 6);
    for (int i = 0; i < 120; ++i)
        Frame(false);
    EXPECT_FLOAT_EQ(Scroll(), maxScroll);
    // Back at the top by a fling downwards, then another scroll takes over mid-fling.
    QVTouchNotifyFingerEvent();
    Drag(ImVec2(200, 100), 0, 30, 6);
    Frame(false);
    setScroll = 300;
    // The first of these frames requests the scroll, the second shows it.
    Frame(false);
    Frame(false);
    const float taken = Scroll();
    EXPECT_NEAR(taken, 300, 0.5f);
    // A fling that was still alive would move the page away from 300 in these frames.
    for (int i = 0; i < 10; ++i)
        Frame(false);
    EXPECT_EQ(Scroll(), taken);
}

TEST_F(TouchKit, TheTapThatStopsAFlingActivatesNothing) {
    bool pressed = false;
    ImRect r;
    Page([&] {
        ImGui::Dummy(ImVec2(10, 20000));
        if (QVTouchButton("Target", ImVec2(-1, 0)))
            pressed = true;
        r = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::Dummy(ImVec2(10, 20000));
    });
    Frame(false);
    Frame(false);
    // r was measured at scroll 0, so scrolling by this amount brings the button to 450 pixels
    // below the top of the display, where the coming drag and coast carry it upwards through the
    // visible page.
    const float start = r.Min.y - 450;
    ImGui::SetScrollY(Window(), start);
    Frame(false);
    QVTouchNotifyFingerEvent();
    Drag(ImVec2(200, 500), 0, -10, 6);  // 600 pixels per second
    Frame(false);
    Frame(false);
    // The button is on screen while the page coasts; tap it without moving.
    ASSERT_GT(Scroll(), start + 60);
    // The button must lie well within the 600 pixel page, or the tap below would miss it and the
    // test would pass for the wrong reason. The check above it makes sure that the page went
    // further than the 60 pixels of the drag and is really coasting.
    ASSERT_GT(r.Min.y, 20);
    ASSERT_LT(r.Max.y, 580);
    Drag(r.GetCenter(), 0, 0, 0);
    const float stopped = Scroll();
    // Two frames more, as a fling that went on would show up in the scroll by then.
    Frame(false);
    Frame(false);
    EXPECT_EQ(Scroll(), stopped) << "the tap did not stop the fling";
    EXPECT_FALSE(pressed);
    // A later tap on the still page activates as usual.
    Frame(false);
    const ImVec2 c = r.GetCenter();
    // Where the page came to rest depends on the coast, so the second tap is made only if the
    // button's centre is on the page. pressed is still false here, so a true value can come from
    // this tap alone.
    if (c.y > 0 && c.y < 580) {
        Drag(c, 0, 0, 0);
        EXPECT_TRUE(pressed);
    }
}

TEST_F(TouchKit, DragsThatStartOnTheScrollbarAreIgnored) {
    bool beyond = false;
    Page([&] {
        // Asked inside the page window, after the kit's scroll call, so it tells the state of this
        // window's drag in this frame.
        beyond = QVTouchIsDraggingBeyondSlop();
        ImGui::Dummy(ImVec2(10, 3000));
    });
    Frame(false);
    Frame(false);
    ImGuiWindow* w = Window();
    ASSERT_TRUE(w->ScrollbarY);
    // The scrollbar lies just right of the inner rectangle, so 2 pixels past its edge is on the
    // bar. The other row presses 30 pixels inside the content.
    const float barX = w->InnerRect.Max.x + 2;
    struct Case {
        float x;
        bool drags;
    } cases[] = {{barX, false}, {w->InnerRect.Max.x - 30, true}};
    for (const Case& c : cases) {
        MoveTo(c.x, 300);
        Frame(false);
        Frame(true);
        // Both rows move 80 pixels up, far beyond the slop, so the starting point is all that
        // differs.
        for (int i = 1; i <= 4; ++i) {
            MoveTo(c.x, 300 - 20.0f * (float)i);
            Frame(true);
        }
        Frame(true);
        EXPECT_EQ(beyond, c.drags) << c.x;
        Frame(false);
    }
}

// Each window with drag scroll takes a slot. The first window and 7 others fill the eight slots
// and its flag survives; with 8 others there are nine windows, and the first one's record is
// reused.
TEST_F(TouchKit, EightDragSlotsRecycleTheFirst) {
    bool firstBeyond = false;
    int others = 0;
    // The page window would otherwise take a slot itself and shift the count by one.
    mbDragScroll = false;
    Page([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("first", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
        QVTouchDragScroll();
        ImGui::Dummy(ImVec2(10, 3000));
        QVTouchEndDragScroll();
        ImGui::End();
        for (int i = 0; i < others; ++i) {
            const std::string name = "other " + std::to_string(i);
            ImGui::SetNextWindowPos(ImVec2(500 + 10.0f * (float)i, 500));
            ImGui::SetNextWindowSize(ImVec2(50, 50));
            ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
            QVTouchDragScroll();
            QVTouchEndDragScroll();
            ImGui::End();
        }
        // Begin with the same name returns to the first window, so its flag is read after all the
        // others have asked for their slots.
        ImGui::Begin("first");
        firstBeyond = QVTouchIsDraggingBeyondSlop();
        ImGui::End();
    });
    for (const int n : {7, 8}) {
        others = 0;
        Frame(false);
        // A drag beyond the slop in the first window; the flag stays set after the release.
        Drag(ImVec2(200, 300), 0, -30, 3);
        ASSERT_TRUE(firstBeyond);
        others = n;
        // Parks the mouse away from all windows with the button up, so the frame that follows
        // opens the other windows without starting a new drag.
        MoveTo(1590, 1190);
        Frame(false);
        EXPECT_EQ(firstBeyond, n == 7) << n << " other windows";
        others = 0;
        // Clears the slots and the flag, so the next round starts counting from none.
        QVTouchResetKitState();
    }
}

TEST_F(TouchKit, SliderRoundsHalvesAwayFromZero) {
    int value = 0;
    bool changed = false;
    ImRect touch;
    struct Range {
        int lo, hi;
    } range{-10, 0};
    Page([&] {
        changed = QVTouchSlider("Volume", &value, range.lo, range.hi);
        touch = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    // ImGui floors the pointer to whole pixels: dp at its lower limit, 0.5, and a page of 401
    // pixels put the track on whole pixels, 336 long.
    ImGui::GetIO().FontGlobalScale = 0.01f;
    mPageSize = ImVec2(401, 600);
    Frame(false);
    Frame(false);
    const float dp = Dp();
    ASSERT_EQ(dp, 0.5f);
    // The track is the touch rectangle less 12 dp at each end, 6 pixels here.
    const float left = touch.Min.x + 12 * dp, right = touch.Max.x - 12 * dp;
    ASSERT_EQ(right - left, 336.0f);
    // t is the place along the track, so the raw value is lo + t * (hi - lo): -10 + 0.25 * 10 =
    // -7.5, which goes to -8. At 336 pixels a quarter is exactly 84, so the halves are hit
    // precisely. The rows at -0.015 and 1.015 lie about 5 pixels beyond the track, still inside
    // the 6 pixel margin, so the press counts and the value is held at the end.
    struct Case {
        int lo, hi;
        float t;
        int want;
    } cases[] = {
        {-10, 0, 0.25f, -8},  // -7.5
        {-10, 0, 0.75f, -3},  // -2.5
        {0, 10, 0.25f, 3},    // 2.5
        {0, 10, 0.75f, 8},    // 7.5
        {0, 10, -0.015f, 0},  // left of the track
        {0, 10, 1.015f, 10},  // right of the track
        {0, 4, 0.5f, 2},
    };
    for (const Case& c : cases) {
        range = {c.lo, c.hi};
        // Lies outside the range, so a press that did nothing can't pass.
        value = c.hi + 5;  // different from every result
        MoveTo(left + (right - left) * c.t, touch.GetCenter().y);
        Frame(false);
        Frame(true);
        // The press may already change it; one held frame more must leave it alone.
        Frame(true);
        // Tells that the slider reports a change and not merely that it is held.
        EXPECT_FALSE(changed);
        Frame(false);
        EXPECT_EQ(value, c.want) << c.lo << ".." << c.hi << " at " << c.t;
    }
}

TEST_F(TouchKit, SliderDrawsNothingForAnEmptyRangeAndClampsTheKnob) {
    int value = 0, lo = 0, hi = 0;
    bool result = true, call = false;
    float cursorBefore = 0, cursorAfter = 0;
    ImRect touch;
    Page([&] {
        cursorBefore = ImGui::GetCursorPosY();
        // Left out at first, to count the vertices of the empty page. An empty range must then add
        // none and not move the cursor either.
        if (call)
            result = QVTouchSlider("Level", &value, lo, hi);
        cursorAfter = ImGui::GetCursorPosY();
        touch = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    MoveTo(1500, 1100);
    Frame(false);
    const size_t bare = Vertices().size();
    call = true;
    // Starting result as true makes the first false come from the call itself. The second bound
    // shows that it is the equality that counts, not the zero.
    for (const int equalBound : {0, 7}) {
        lo = hi = equalBound;
        Frame(false);
        EXPECT_FALSE(result);
        EXPECT_EQ(cursorAfter, cursorBefore);
        EXPECT_EQ(Vertices().size(), bare) << "drew a slider";
    }
    lo = 0;
    hi = 10;
    const ImU32 knob = U32(QVMobileGetPalette().knob);
    // Values outside the range put the knob at the nearest end: -50 at the left one, 99 at the
    // right one.
    struct Case {
        int value;
        float t;
    } cases[] = {{-50, 0}, {5, 0.5f}, {99, 1}};
    for (const Case& c : cases) {
        value = c.value;
        Frame(false);
        const float dp = Dp();
        const float left = touch.Min.x + 12 * dp, right = touch.Max.x - 12 * dp;
        // The knob is round, so the mean x of its vertices is its centre. This needs no knowledge
        // of its radius.
        double sum = 0;
        int n = 0;
        for (const ImDrawVert& v : Vertices())
            if (v.col == knob) {
                sum += v.pos.x;
                ++n;
            }
        ASSERT_GT(n, 0);
        EXPECT_NEAR(sum / n, left + (right - left) * c.t, 0.5) << c.value;
        // Clamping concerns the drawing alone; without a press the caller's value stays as it was,
        // even out of range.
        EXPECT_EQ(value, c.value) << "drawing changed the value";
    }
}

TEST_F(TouchKit, SegmentedRoundsOnlyTheOuterCorners) {
    const char* const items[] = {"One", "Two", "Three"};
    int value = 0, count = 1;
    ImRect last;
    float cursorBefore = 0, cursorAfter = 0;
    Page([&] {
        cursorBefore = ImGui::GetCursorPosY();
        QVTouchSegmented("Mode", &value, items, count);
        cursorAfter = ImGui::GetCursorPosY();
        last = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    MoveTo(1500, 1100);
    // An empty strip takes no room in the layout.
    count = 0;
    Frame(false);
    EXPECT_EQ(cursorAfter, cursorBefore);

    const QVMobilePalette& p = QVMobileGetPalette();
    // One segment: no fill vertex sits on any corner of the strip.
    count = 1;
    value = 0;
    Frame(false);
    std::vector<ImDrawVert> v = Vertices();
    const ImU32 selected = U32(p.segmentSelected);
    // With a single segment all four corners are outer ones, so each must be rounded off.
    for (const ImVec2 corner : {last.Min, last.Max, ImVec2(last.Min.x, last.Max.y), ImVec2(last.Max.x, last.Min.y)})
        EXPECT_FALSE(AnyVertexNear(v, selected, corner.x, corner.y, 1.0f)) << corner.x << "," << corner.y;
    // Three segments, the last selected: its inner corners are square, its outer ones rounded.
    count = 3;
    value = 2;
    Frame(false);
    v = Vertices();
    // Half a pixel is lost to anti-aliasing, so a square corner still has a vertex within 0.75. On
    // the rounded side none may come within a full pixel.
    EXPECT_TRUE(AnyVertexNear(v, selected, last.Min.x, last.Min.y, 0.75f));
    EXPECT_TRUE(AnyVertexNear(v, selected, last.Min.x, last.Max.y, 0.75f));
    EXPECT_FALSE(AnyVertexNear(v, selected, last.Max.x, last.Min.y, 1.0f));
    EXPECT_FALSE(AnyVertexNear(v, selected, last.Max.x, last.Max.y, 1.0f));
}

TEST_F(TouchKit, SegmentedAndTogglePresses) {
    const char* const items[] = {"A", "B", "C"};
    int value = 0;
    bool on = false;
    bool segChanged = false, toggled = false;
    ImRect toggle;
    mbDragScroll = false;
    Page([&] {
        // The call stands to the left of the || on purpose: the other way round, a flag that is
        // already set would skip the call and the widget would vanish from the page. The flags
        // collect over the frames of a tap, as a change is reported in one frame only.
        segChanged = QVTouchSegmented("Pick", &value, items, 3) || segChanged;
        toggled = QVTouchToggle("Sound", &on) || toggled;
        toggle = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    Frame(false);
    // The strip is split into three equal parts: the middle one is at the centre of the page.
    const float dp = Dp();
    // The strip runs from the window's 8 pixel padding plus 8 dp to the same distance from the
    // right edge.
    const float x0 = 8 + 8 * dp, x1 = 400 - 8 - 8 * dp;
    const float segY = 8 + 50 * dp;
    // The rows build on each other, since value carries over. 0.5 * 3 = 1.5 falls in segment 1,
    // 0.9 * 3 = 2.7 in segment 2 and 0.1 * 3 = 0.3 in segment 0. The second row taps the segment
    // that is already selected and must report no change.
    struct Case {
        float across;
        int want;
        bool changed;
    } cases[] = {{0.5f, 1, true}, {0.5f, 1, false}, {0.9f, 2, true}, {0.1f, 0, true}};
    for (const Case& c : cases) {
        segChanged = false;
        Drag(ImVec2(x0 + (x1 - x0) * c.across, segY), 0, 0, 0);
        EXPECT_EQ(value, c.want) << c.across;
        EXPECT_EQ(segChanged, c.changed) << c.across;
    }
    // Two taps, so the toggle is seen going on and off again, with a change reported each time.
    Drag(toggle.GetCenter(), 0, 0, 0);
    EXPECT_TRUE(toggled);
    EXPECT_TRUE(on);
    toggled = false;
    Drag(toggle.GetCenter(), 0, 0, 0);
    EXPECT_TRUE(toggled);
    EXPECT_FALSE(on);
}

// A field scrolls its window when it becomes active; the kit remembers 32 fields, so a field
// whose record was pushed out by 32 newer ones counts as newly active again.
TEST_F(TouchKit, ScrollAwareFieldsRememberThirtyTwo) {
    // One buffer for the target and one for each further field; index 32 is the highest in use.
    static char buffers[40][16];
    int extra = 0;
    ImRect field;
    Page([&] {
        ImGui::Dummy(ImVec2(10, 900));
        QVTouchInputTextScrollAware("##target", buffers[0], sizeof buffers[0]);
        field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        for (int i = 1; i <= extra; ++i) {
            // The further fields share one label, so the pushed number is what gives each its own
            // id and its own record.
            ImGui::PushID(i);
            QVTouchInputTextWithHintScrollAware("##more", "hint", buffers[i], sizeof buffers[i]);
            ImGui::PopID();
        }
        ImGui::Dummy(ImVec2(10, 2000));
    });
    Frame(false);
    // The field starts about 900 pixels down the page, so this scroll brings it into the 600 pixel
    // window, where it can be tapped.
    ImGui::SetScrollY(Window(), 600);
    Frame(false);
    Frame(false);
    ASSERT_GT(field.Min.y, 0);
    Drag(field.GetCenter(), 0, 0, 0);
    Frame(false);
    ASSERT_TRUE(ImGui::GetActiveID() != 0);
    // A quarter of the page's height from its top.
    EXPECT_NEAR(field.Min.y - mPagePos.y, 0.25f * mPageSize.y, 2.0f);
    // The target and 31 others make 32 records, which all fit. With 32 others there are 33, and
    // the target's is pushed out.
    struct Case {
        int others;
        bool scrollsAgain;
    } cases[] = {{31, false}, {32, true}};
    for (const Case& c : cases) {
        extra = c.others;
        Frame(false);
        // The field stays active all the while. From the top of the page, a scroll above 0 can
        // only come from the field bringing itself into view again.
        ImGui::SetScrollY(Window(), 0);
        Frame(false);
        Frame(false);
        Frame(false);
        EXPECT_EQ(Scroll() > 0, c.scrollsAgain) << c.others;
        // Puts the page back at the top and draws it without the extra fields, so the next row
        // starts from the same state.
        ImGui::SetScrollY(Window(), 0);
        extra = 0;
        Frame(false);
        Frame(false);
    }
}

TEST_F(TouchKit, ListItemHeightsAndScreenHeaderBack) {
    std::vector<float> heights;
    bool back = false;
    float below = 0, top = 0;
    Page([&] {
        heights.clear();
        top = ImGui::GetCursorPosY();
        back = QVTouchScreenHeader("Settings");
        below = ImGui::GetCursorPosY();
        // The three items are one with a subtitle, one without and one with both texts empty. The
        // last must still be a full 56 dp high, not shrink to nothing.
        QVTouchListItem("Title", "Subtitle", false, true);
        heights.push_back(ImGui::GetItemRectSize().y);
        QVTouchListItem("Plain");
        heights.push_back(ImGui::GetItemRectSize().y);
        QVTouchListItem("", "");
        heights.push_back(ImGui::GetItemRectSize().y);
    });
    Frame(false);
    const float dp = Dp();
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_FLOAT_EQ(heights[0], 76 * dp);
    EXPECT_FLOAT_EQ(heights[1], 56 * dp);
    EXPECT_FLOAT_EQ(heights[2], 56 * dp);
    // A lower bound, because the layout may add spacing below the header.
    EXPECT_GE(below - top, 52 * dp);
    EXPECT_FALSE(back);
    // Escape acts as the back button, and just for the frame of the key press: the next frame must
    // report false again.
    mUI.Frame(mState, ImGuiKey_Escape);
    EXPECT_TRUE(back);
    mUI.Frame(mState);
    EXPECT_FALSE(back);
}

TEST_F(TouchKit, SafeAreaAndKeyboard) {
    // In the second row the width is 1600 - 10 - 30 = 1560 and the height 1200 - 40 - 20 - 300 =
    // 840, so the keyboard takes its share from the bottom. A negative keyboard height counts as
    // 0. In the last row the insets add up to more than the display, and the size stops at 0 while
    // the origin still follows the left and top insets.
    struct Case {
        int top, bottom, left, right, ime;
        ImVec2 origin, size;
    } cases[] = {
        {0, 0, 0, 0, 0, {0, 0}, {1600, 1200}},
        {40, 20, 10, 30, 300, {10, 40}, {1560, 840}},
        {0, 0, 0, 0, -50, {0, 0}, {1600, 1200}},
        {900, 900, 1000, 1000, 0, {1000, 900}, {0, 0}},
    };
    // The safe area is measured from ImGui's display size, so a frame is drawn before asking for
    // it.
    Frame(false);
    for (const Case& c : cases) {
        QVTouchSetSafeAreaInsets(c.top, c.bottom, c.left, c.right);
        QVTouchSetImeHeight(c.ime);
        EXPECT_EQ(QVTouchGetImeHeight(), std::max(0, c.ime));
        const ImVec2 o = QVTouchSafeOrigin(), s = QVTouchSafeSize();
        EXPECT_EQ(o.x, c.origin.x);
        EXPECT_EQ(o.y, c.origin.y);
        EXPECT_EQ(s.x, c.size.x) << c.top;
        EXPECT_EQ(s.y, c.size.y) << c.top;
    }
}

}  // namespace
