// The printer output pane: which print-out it follows as the machine's print-outs come and go,
// the text it copies, the view's zoom, pan and keys, when the page is rendered again, the head
// mark, and saves handed over by the file dialog. Headless frames over the machine's own
// printer output manager.
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <core/printeroutputs.h>
#include <frontend/debugger/printerpane.h>
#include <frontend/debugger/printout/printoutrender.h>
#include <machine/simulator.h>

#include <support/testfiles.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

TEST(PrinterPaneHeadMarker, IsATriangleClippedToTheView) {
    // Rows of a 4 x 8 view: how many grey pixels each gets for a head row f.
    const struct {
        int mF;
        std::vector<int> mRows;
    } kCases[] = {
        {3, {3, 4, 4, 4, 4, 4, 3, 2}},     // the widest rows cut at 4 columns
        {0, {4, 4, 4, 3, 2, 1, 0, 0}},     // the top half above the view
        {-5, {1, 0, 0, 0, 0, 0, 0, 0}},    // only the lowest row of the mark
        {-10, {0, 0, 0, 0, 0, 0, 0, 0}},   // drawn, but wholly above
        {12, {0, 0, 0, 0, 0, 0, 0, 1}},    // below the view: its top row shows
        {17, {0, 0, 0, 0, 0, 0, 0, 0}},    // beyond 10 rows below: not drawn
        {-11, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        std::vector<uint32> px(4 * 8, 0xFFFFFFFF);
        QVPrinterPaneDrawHeadMarker(px.data(), 4, 8, c.mF);
        for (int y = 0; y < 8; ++y) {
            int grey = 0;
            for (int x = 0; x < 4; ++x) {
                const uint32 p = px[(size_t)y * 4 + (size_t)x];
                EXPECT_TRUE(p == 0xFF808080 || p == 0xFFFFFFFF);
                // Grey pixels start at the left edge.
                if (p == 0xFF808080) {
                    EXPECT_EQ(x, grey++) << "f=" << c.mF << " row " << y;
                }
            }
            EXPECT_EQ(grey, c.mRows[(size_t)y]) << "f=" << c.mF << " row " << y;
        }
    }
}

TEST(PrinterPaneGeometry, ScaleAndPrintPosition) {
    EXPECT_FLOAT_EQ(QVPrinterPaneScaleAtStep(0), 3.7795277f);
    EXPECT_FLOAT_EQ(QVPrinterPaneScaleAtStep(5), 2 * 3.7795277f);
    EXPECT_FLOAT_EQ(QVPrinterPaneScaleAtStep(-10), 0.25f * 3.7795277f);
    EXPECT_FLOAT_EQ(QVPrinterPaneScaleAtStep(2.5f), std::sqrt(2.0f) * 3.7795277f);
    // A 200-pixel view from y = 300 shows rows 300-499; its middle row is the centre.
    EXPECT_FLOAT_EQ(QVPrinterPanePrintPosition(50, 400, 300, 200, 0.5f), 50);
    EXPECT_FLOAT_EQ(QVPrinterPanePrintPosition(50, 450, 300, 200, 0.5f), 75);
    // Above the top of the paper: the head goes to 0.
    EXPECT_EQ(QVPrinterPanePrintPosition(10, 300, 300, 200, 0.5f), 0.0f);
}

class PrinterPaneTest : public DebuggerUITest {
protected:
    void SetUp() override {
        DebuggerUITest::SetUp();
        if (HasFatalFailure())
            return;
        mpManager = mMachine->Sim().GetPrinterOutputManager();
        ASSERT_TRUE(mpManager);
        mpUI = std::make_unique<HeadlessUI>(1.0f, 1280, 720);
        QVUIDebuggerOpen();
        // The console's command line takes the keys whenever the machine stops.
        QVUIDebuggerClosePaneById(kQVPaneId_Console);
    }
    void TearDown() override {
        QVUIDebuggerClose();
        QVUIDebuggerShutdown();
        for (auto& release : mHeld)
            release.second();
        mpUI.reset();
        DebuggerUITest::TearDown();
    }

    QVImGuiPrinterOutputPaneImpl* Pane() {
        return static_cast<QVImGuiPrinterOutputPaneImpl*>(QVUIDebuggerGetPane(kQVPaneId_PrinterOutput));
    }
    QVImGuiPrinterOutputPaneImpl& Open() {
        QVActivateUIPane(kQVPaneId_PrinterOutput, true, true, 0, 0);
        Frame();
        Frame();
        return *Pane();
    }
    void Frame(int key = ImGuiKey_COUNT) { mpUI->Frame(mState, key); }

    QVPrinterOutput* Text(const wchar_t* name) {
        auto* out = static_cast<QVPrinterOutput*>(mpManager->CreatePrinterOutput(name));
        mHeld.emplace_back(out, [out] { out->Release(); });
        return out;
    }
    QVPrinterGraphicalOutput* Graphical(const wchar_t* name) {
        QVPrinterGraphicalOutput* out = mpManager->CreateGraphicalOutput(name, QVPrinterGraphicsSpec::k1025);
        mHeld.emplace_back(out, [out] { out->Release(); });
        return out;
    }
    void Drop(const void* p) {
        for (auto it = mHeld.begin(); it != mHeld.end(); ++it) {
            if (it->first == p) {
                auto release = std::move(it->second);
                mHeld.erase(it);
                release();
                return;
            }
        }
        ADD_FAILURE() << "not held";
    }
    static std::vector<std::string> Labels(const QVImGuiPrinterOutputPaneImpl& pane) {
        std::vector<std::string> labels;
        for (const auto& e : pane.GetOutputList())
            labels.emplace_back(e.mLabel.c_str());
        return labels;
    }
    // The mouse over the view, dx, dy pixels from its top left.
    void MouseInView(const QVImGuiPrinterOutputPaneImpl& pane, float dx, float dy) {
        ImGui::GetIO().MousePos = ImVec2(pane.GetViewScreenX() + dx, pane.GetViewScreenY() + dy);
    }

    QVPrinterOutputManager* mpManager = nullptr;
    std::unique_ptr<HeadlessUI> mpUI;
    QVUIState mState;
    std::vector<std::pair<const void*, std::function<void()>>> mHeld;
};

TEST_F(PrinterPaneTest, FollowsPrintOutsAsTheyComeAndGoGraphicalFirst) {
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    EXPECT_TRUE(pane.GetOutputList().empty());
    EXPECT_EQ(pane.GetSelectedEntry(), -1);
    EXPECT_FALSE(pane.GetTextOutput() || pane.GetGraphicalOutput());

    QVPrinterOutput* a = Text(L"Printer (P:)");
    EXPECT_EQ(pane.GetTextOutput(), a);
    QVPrinterGraphicalOutput* g = Graphical(L"Plotter");
    // A graphical print-out wins over the text one followed.
    EXPECT_EQ(pane.GetGraphicalOutput(), g);
    EXPECT_EQ(pane.GetTextOutput(), nullptr);
    Frame();
    EXPECT_EQ(Labels(pane), (std::vector<std::string>{"Printer (P:)", "Plotter (graphical)"}));
    EXPECT_EQ(pane.GetSelectedEntry(), 1);

    // A text print-out while a graphical one is followed only changes the list; the selection
    // still names the graphical one after the rebuild, and the page stays shown.
    QVPrinterOutput* b = Text(L"MIO");
    EXPECT_EQ(pane.GetGraphicalOutput(), g);
    Frame();
    EXPECT_EQ(Labels(pane), (std::vector<std::string>{"Printer (P:)", "MIO", "Plotter (graphical)"}));
    EXPECT_EQ(pane.GetSelectedEntry(), 2);
    EXPECT_GT(pane.GetRenderCount(), 0u);

    QVPrinterGraphicalOutput* g2 = Graphical(L"Second");
    EXPECT_EQ(pane.GetGraphicalOutput(), g);
    Drop(g);
    EXPECT_EQ(pane.GetGraphicalOutput(), g2);
    Drop(g2);
    // No graphical print-out left: the first text one.
    EXPECT_EQ(pane.GetTextOutput(), a);
    Frame();
    EXPECT_EQ(pane.GetSelectedEntry(), 0);
    Drop(a);
    EXPECT_EQ(pane.GetTextOutput(), b);
    Frame();
    EXPECT_EQ(Labels(pane), (std::vector<std::string>{"MIO"}));
    EXPECT_EQ(pane.GetSelectedEntry(), 0);
    Drop(b);
    Frame();
    EXPECT_EQ(pane.GetSelectedEntry(), -1);
    EXPECT_TRUE(pane.GetOutputList().empty());
}

TEST_F(PrinterPaneTest, CopiesTextAsItIsPrinted) {
    QVPrinterOutput* out = Text(L"Printer (P:)");
    const uint8 first[] = {'H', 'I', 0x0D, 0x0A, 0xE9};
    out->WriteRaw(first, sizeof first);
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    EXPECT_EQ(pane.GetText(), "HI\n\xC3\xA9");
    const uint8 more[] = {'!', 0x0D};
    out->WriteRaw(more, sizeof more);
    Frame();
    EXPECT_EQ(pane.GetText(), "HI\n\xC3\xA9!\n");
    // A pane made later copies what was printed before it.
    QVUIDebuggerUnregisterPane(kQVPaneId_PrinterOutput);
    EXPECT_EQ(Open().GetText(), "HI\n\xC3\xA9!\n");
}

TEST_F(PrinterPaneTest, RendersTheViewOnlyWhenItChanges) {
    QVPrinterGraphicalOutput* g = Graphical(L"Page");
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    const QVPrinterGraphicsSpec& spec = QVPrinterGraphicsSpec::k1025;
    EXPECT_FLOAT_EQ(pane.GetViewCentreX(), spec.mPageWidth / 2);
    EXPECT_FLOAT_EQ(pane.GetViewCentreY(), spec.mVerticalMargin);
    const uint32 renders = pane.GetRenderCount();
    ASSERT_GT(renders, 0u);
    const uint32 w = pane.GetViewWidth(), h = pane.GetViewHeight();
    ASSERT_GT(w, 20u);
    ASSERT_GT(h, 20u);
    Frame();
    Frame();
    EXPECT_EQ(pane.GetRenderCount(), renders);

    // The head row at the view's centre carries the mark at the left edge.
    const std::vector<uint32>& px = pane.GetFrameBuffer();
    const float ppmm = 1.0f / pane.GetMMPerPixel();
    auto headRow = [&] {
        const float top = pane.GetViewCentreY() - (float)h * 0.5f * pane.GetMMPerPixel();
        return (int)std::trunc((pane.GetHeadPosition() - top) * ppmm);
    };
    int f = headRow();
    ASSERT_GE(f, 0);
    EXPECT_EQ(px[(size_t)f * w + 5], 0xFF808080);
    EXPECT_NE(px[(size_t)f * w + 6], 0xFF808080);

    // A printed column and a head move each render once.
    g->AddColumn(spec.mPageWidth / 2, 0x7F);
    Frame();
    Frame();
    EXPECT_EQ(pane.GetRenderCount(), renders + 1);
    g->SetVerticalPos(spec.mVerticalMargin + 5.0);
    EXPECT_FLOAT_EQ(pane.GetHeadPosition(), spec.mVerticalMargin + 5.0f);
    Frame();
    EXPECT_EQ(pane.GetRenderCount(), renders + 2);
    f = headRow();
    EXPECT_EQ(pane.GetFrameBuffer()[(size_t)f * w], 0xFF808080);

    // The view is the rasteriser's picture of the page under the transform.
    std::vector<uint32> want(pane.GetFrameBuffer().size());
    PrinterViewTransform t;
    t.mPixelsPerMM = ppmm;
    t.mMMPerPixel = pane.GetMMPerPixel();
    t.mOriginX = pane.GetViewCentreX() - (float)w * 0.5f * t.mMMPerPixel;
    t.mOriginY = pane.GetViewCentreY() - (float)h * 0.5f * t.mMMPerPixel;
    RenderPrinterOutput(*g, t, want.data(), w, h, spec.mDotRadius, spec.mPageWidth);
    QVPrinterPaneDrawHeadMarker(want.data(), w, h, f);
    EXPECT_EQ(pane.GetFrameBuffer(), want);
}

TEST_F(PrinterPaneTest, WheelZoomsAroundTheMouseWithinItsSteps) {
    Graphical(L"Page");
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    ImGuiIO& io = ImGui::GetIO();
    const float w = (float)pane.GetViewWidth(), h = (float)pane.GetViewHeight();
    const struct {
        float mWheel;
        float mWantStep;
    } kCases[] = {{0.5f, 0.5f}, {3.0f, 3.5f}, {100.0f, 25.0f}, {1.0f, 25.0f}, {-200.0f, -10.0f}, {-0.25f, -10.0f}};
    for (const auto& c : kCases) {
        // The page point under the mouse, a quarter of the view from its top left.
        const float mx = std::floor(w * 0.25f), my = std::floor(h * 0.25f);
        MouseInView(pane, mx, my);
        const float mm0 = pane.GetMMPerPixel();
        const float px0 = pane.GetViewCentreX() + (mx - w * 0.5f) * mm0;
        const float py0 = pane.GetViewCentreY() + (my - h * 0.5f) * mm0;
        io.MouseWheel = c.mWheel;
        Frame();
        io.MouseWheel = 0;
        EXPECT_FLOAT_EQ(pane.GetZoomStep(), c.mWantStep) << c.mWheel;
        const float mm1 = pane.GetMMPerPixel();
        EXPECT_FLOAT_EQ(mm1, 1.0f / QVPrinterPaneScaleAtStep(c.mWantStep));
        EXPECT_NEAR(pane.GetViewCentreX() + (mx - w * 0.5f) * mm1, px0, 1e-3f * std::max(1.0f, std::fabs(px0)));
        EXPECT_NEAR(pane.GetViewCentreY() + (my - h * 0.5f) * mm1, py0, 1e-3f * std::max(1.0f, std::fabs(py0)));
    }
}

TEST_F(PrinterPaneTest, DragAndKeysMoveTheView) {
    Graphical(L"Page");
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    ImGuiIO& io = ImGui::GetIO();
    const float mm = pane.GetMMPerPixel();
    float x = pane.GetViewCentreX(), y = pane.GetViewCentreY();

    MouseInView(pane, 100, 100);
    io.MouseDown[0] = true;
    Frame();
    MouseInView(pane, 130, 80);
    Frame();
    io.MouseDown[0] = false;
    Frame();
    EXPECT_FLOAT_EQ(pane.GetViewCentreX(), x - 30 * mm);
    EXPECT_FLOAT_EQ(pane.GetViewCentreY(), y + 20 * mm);
    // The button is up: moving no longer drags.
    MouseInView(pane, 10, 10);
    Frame();
    EXPECT_FLOAT_EQ(pane.GetViewCentreX(), x - 30 * mm);
    x = pane.GetViewCentreX();
    y = pane.GetViewCentreY();

    const float page = (float)pane.GetViewHeight() * mm;
    const struct {
        int mKey;
        bool mbCtrl;
        float mDx, mDy, mDStep;
    } kCases[] = {
        {ImGuiKey_RightArrow, false, 100 * mm, 0, 0}, {ImGuiKey_LeftArrow, true, -mm, 0, 0},
        {ImGuiKey_DownArrow, false, 0, 100 * mm, 0},  {ImGuiKey_UpArrow, true, 0, -mm, 0},
        {ImGuiKey_PageDown, false, 0, page, 0},       {ImGuiKey_PageUp, false, 0, -page, 0},
        {SDL_SCANCODE_KP_PLUS, false, 0, 0, 1},       {SDL_SCANCODE_MINUS, true, 0, 0, -1},
        {SDL_SCANCODE_EQUALS, true, 0, 0, 1},         {SDL_SCANCODE_KP_MINUS, false, 0, 0, -1},
        {SDL_SCANCODE_EQUALS, false, 0, 0, 0},  // = without Ctrl: nothing
    };
    for (const auto& c : kCases) {
        const float step = pane.GetZoomStep();
        io.KeyCtrl = c.mbCtrl;
        mpUI->Press(mState, c.mKey);
        io.KeyCtrl = false;
        EXPECT_NEAR(pane.GetViewCentreX(), x + c.mDx, 1e-4f) << c.mKey;
        EXPECT_NEAR(pane.GetViewCentreY(), y + c.mDy, 1e-4f) << c.mKey;
        EXPECT_FLOAT_EQ(pane.GetZoomStep(), step + c.mDStep) << c.mKey;
        x = pane.GetViewCentreX();
        y = pane.GetViewCentreY();
    }
}

TEST_F(PrinterPaneTest, TheContextMenuSetsTheHeadResetsTheViewAndClears) {
    QVPrinterGraphicalOutput* g = Graphical(L"Page");
    g->AddColumn(30, 0x7F);
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    ImGuiItemFinder items;
    ImGuiIO& io = ImGui::GetIO();
    const auto click = [&](int button) {
        io.MouseDown[button] = true;
        Frame();
        io.MouseDown[button] = false;
        Frame();
    };
    const auto menu = [&](float dy, const char* label) {
        MouseInView(pane, 50, dy);
        Frame();
        click(1);
        Frame();
        ImVec2 at;
        ASSERT_TRUE(items.Centre(label, at)) << label;
        io.MousePos = at;
        Frame();
        click(0);
    };
    // The view's top row lies above the paper at the start: the head goes to 0.
    ASSERT_LT(pane.GetViewCentreY() - (float)pane.GetViewHeight() * 0.5f * pane.GetMMPerPixel(), 0.0f);
    menu(0, "Set Print Position");
    EXPECT_EQ(pane.GetHeadPosition(), 0.0f);
    EXPECT_EQ(g->GetVerticalPos(), 0.0);
    // Lower down: the page row under the click.
    const float mm = pane.GetMMPerPixel(), h = (float)pane.GetViewHeight();
    const float want = pane.GetViewCentreY() + (h - 10 - h * 0.5f) * mm;
    menu(h - 10, "Set Print Position");
    EXPECT_NEAR(pane.GetHeadPosition(), want, 1.5f * mm);
    EXPECT_NEAR(g->GetVerticalPos(), want, 1.5f * mm);

    // Panned and zoomed (the keys go to the pane once it is clicked), then Reset View.
    MouseInView(pane, 50, 20);
    click(0);
    mpUI->Press(mState, ImGuiKey_RightArrow);
    mpUI->Press(mState, SDL_SCANCODE_KP_PLUS);
    ASSERT_NE(pane.GetZoomStep(), 0.0f);
    menu(20, "Reset View");
    EXPECT_EQ(pane.GetZoomStep(), 0.0f);
    EXPECT_FLOAT_EQ(pane.GetViewCentreX(), QVPrinterGraphicsSpec::k1025.mPageWidth / 2);
    EXPECT_FLOAT_EQ(pane.GetViewCentreY(), QVPrinterGraphicsSpec::k1025.mVerticalMargin);

    // Clear empties the page and moves the view to its top.
    menu(20, "Clear");
    EXPECT_EQ(g->GetDocumentBounds().right, 0.0f);
    EXPECT_EQ(pane.GetViewCentreY(), 0.0f);
}

TEST_F(PrinterPaneTest, SavesWaitForAGraphicalPageAndReportFailures) {
    QVTestTempDir dir;
    const std::string png = dir / "page.png", pdf = dir / "page.pdf", svg = dir / "page.svg";
    // A cancelled or failed dialog leaves nothing pending.
    const char* const none[] = {nullptr};
    QVPrinterPaneSaveFileCallback(nullptr, nullptr, -1);
    QVPrinterPaneSaveFileCallback(nullptr, none, 0);

    QVPrinterOutput* text = Text(L"Printer (P:)");
    QVImGuiPrinterOutputPaneImpl& pane = Open();
    ASSERT_EQ(pane.GetTextOutput(), text);
    QVPrinterPaneSetSaveRequest(kQVPrinterSave_PNG96);
    const char* const files[] = {png.c_str(), nullptr};
    QVPrinterPaneSaveFileCallback(nullptr, files, 0);
    Frame();
    EXPECT_TRUE(QVTestReadFile(png).empty());

    QVPrinterGraphicalOutput* g = Graphical(L"Page");
    g->AddColumn(20, 0x7F);
    Frame();
    const std::vector<uint8> bytes = QVTestReadFile(png);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "\x89PNG\r\n\x1A\n");

    const struct {
        int mRequest;
        std::string mPath;
        std::string mMagic;
    } kCases[] = {{kQVPrinterSave_PDF, pdf, "%PDF-"}, {kQVPrinterSave_SVG, svg, "<?xml"}};
    for (const auto& c : kCases) {
        QVPrinterPaneSetSaveRequest(c.mRequest);
        const char* const list[] = {c.mPath.c_str(), nullptr};
        QVPrinterPaneSaveFileCallback(nullptr, list, 0);
        Frame();
        const std::vector<uint8> got = QVTestReadFile(c.mPath);
        ASSERT_GE(got.size(), c.mMagic.size()) << c.mPath;
        EXPECT_EQ(std::string(got.begin(), got.begin() + (long)c.mMagic.size()), c.mMagic);
    }

    const std::string missing = dir / "no/such/folder/page.png";
    QVPrinterPaneSetSaveRequest(kQVPrinterSave_PNG300);
    const char* const bad[] = {missing.c_str(), nullptr};
    QVPrinterPaneSaveFileCallback(nullptr, bad, 0);
    testing::internal::CaptureStderr();
    Frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[UI] ERROR: Printer output save failed: " + missing + "\n");
    // Consumed: the next frame writes nothing again.
    testing::internal::CaptureStderr();
    Frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
