/*
 * Follows one printer print-out at a time, text or graphical, and shows it in an ImGui window.
 * Callbacks from the output manager and the followed print-out keep the choice and the dirty flags
 * current; Render acts on them once a frame, rebuilding the list and then either appending new
 * text or drawing the page. The view is a centre in page millimetres plus a zoom step, and
 * mbRedraw marks its picture as stale. Attaching detaches first, which resets mSelected, so
 * callers set the selection afterwards. A chosen save path travels from the dialog's callback to a
 * later frame through one mutex-guarded request.
 */
#include <frontend/debugger/printerpane.h>

#include <base/text.h>
#include <core/printeroutputs.h>
#include <debugger/defaulttarget.h>
#include <frontend/debugger/printout/printoutexport.h>
#include <frontend/debugger/printout/printoutrender.h>
#include <frontend/debugger/printout/printoutsvg.h>
#include <frontend/display/displaybackend.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uimain.h>
#include <machine/simulator.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace printerpane {

// One save request for the process: the dialog's callback may run on a worker thread.
struct PendingSave {
    // Guards the three fields below, which the dialog's callback and the frame both touch.
    std::mutex mMutex;
    // Set when a path has arrived and cleared by the frame that takes it; mPath counts only while
    // this is set.
    bool mbPending = false;
    std::string mPath;
    int mRequest = kQVPrinterSave_PNG96;
};

// A function-local static is built on first use, and C++ makes that safe even if two threads get
// here together.
PendingSave& Pending() {
    static PendingSave pending;
    return pending;
}

// Four characters packed into one number, the first in the highest byte.
constexpr long kDialogKey = (long)'p' << 24 | (long)'r' << 16 | (long)'n' << 8 | 't';

IDisplayBackend* Backend() { return QVUIGetDisplayBackend(); }

}  // namespace printerpane

// Step 5 gives 2 x 3.78 = 7.56 pixels per mm, step -10 a quarter of the base scale and step 25
// thirty-two times it.
float QVPrinterPaneScaleAtStep(float step) { return std::exp2(step / 5.0f) * kQVPrinterPanePixelsPerMM; }

void QVPrinterPaneDrawHeadMarker(uint32* pixels, uint32 width, uint32 height, int f) {
    // The sum is done in 64 bits because height + 10 could wrap in 32.
    if (f < -10 || (int64)f >= (int64)height + 10)
        return;
    for (int k = -5; k <= 5; ++k) {
        const int64 row = (int64)f + k;
        if (row < 0 || row >= (int64)height)
            continue;
        uint32* p = pixels + (size_t)row * width;
        // The mark is a triangle: 6 pixels on the head row, 1 on the rows five away. With f = 2,
        // rows -3 to -1 are skipped and row 0 (k = -2) gets 4 pixels. A view narrower than that
        // limits the run so it can't spill into the next row.
        const uint32 n = std::min<uint32>(6 - (uint32)std::abs(k), width);
        std::fill(p, p + n, kPrinterSurroundColour);
    }
}

// The click's distance from the middle of the view, turned into mm, is added to the centre. With
// centre 50 mm, view top 100, height 200 and 0.25 mm per pixel, a click at 300 is 100 pixels below
// the middle, so the result is 75 mm.
float QVPrinterPanePrintPosition(float viewCentreY, float clickY, float viewTop, float viewHeight, float mmPerPixel) {
    const float y = viewCentreY + (clickY - viewTop - viewHeight * 0.5f) * mmPerPixel;
    return y > 0 ? y : 0.0f;
}

void QVPrinterPaneSetSaveRequest(int request) {
    printerpane::PendingSave& s = printerpane::Pending();
    std::lock_guard lock(s.mMutex);
    s.mRequest = request;
}

// A null list or a null first entry means no file was chosen, and the stored request stays as it
// was. Only the first path is used, and it is copied into the request; a second answer before a
// frame takes the first one replaces it.
void QVPrinterPaneSaveFileCallback(void*, const char* const* files, int) {
    if (!files || !files[0])
        return;
    printerpane::PendingSave& s = printerpane::Pending();
    std::lock_guard lock(s.mMutex);
    s.mPath = files[0];
    s.mbPending = true;
}

QVImGuiPrinterOutputPaneImpl::QVImGuiPrinterOutputPaneImpl()
    : QVImGuiDebuggerPane(kQVPaneId_PrinterOutput, "Printer Output") {
    // Without a simulator mpManager stays null; the list is then empty and no callbacks are
    // registered.
    if (QVSimulator* sim = QVDebuggerGetMainSimulator())
        mpManager = sim->GetPrinterOutputManager();
    mOnTextAdded = [this](QVPrinterOutput&) {
        mbListDirty = true;
        // New text is followed only when the pane shows nothing, so it doesn't displace what the
        // user is looking at.
        if (!mpText && !mpGraphical)
            AttachToAnyOutput();
    };
    mOnTextRemoving = [this](QVPrinterOutput& output) {
        if (&output == mpText) {
            // Drops the raw pointer and the callback before looking for another print-out to
            // follow.
            DetachFromOutput();
            AttachToAnyOutput();
        }
        // Set after attaching, because AttachToAnyOutput rebuilds the list and clears the flag;
        // the next Render must read the manager's lists once more.
        mbListDirty = true;
    };
    mOnGraphicalAdded = [this](QVPrinterGraphicalOutput&) {
        mbListDirty = true;
        // A graphical print-out takes over from a text one, but not from another graphical one.
        if (!mpGraphical)
            AttachToAnyOutput();
    };
    mOnGraphicalRemoving = [this](QVPrinterGraphicalOutput& output) {
        if (&output == mpGraphical) {
            DetachFromOutput();
            AttachToAnyOutput();
        }
        mbListDirty = true;
    };
    if (mpManager) {
        // The manager is given the addresses of these members, so the destructor has to remove the
        // very same addresses.
        mpManager->mOnAddedOutput.Add(&mOnTextAdded);
        mpManager->mOnRemovingOutput.Add(&mOnTextRemoving);
        mpManager->mOnAddedGraphicalOutput.Add(&mOnGraphicalAdded);
        mpManager->mOnRemovingGraphicalOutput.Add(&mOnGraphicalRemoving);
    }
    AttachToAnyOutput();
}

QVImGuiPrinterOutputPaneImpl::~QVImGuiPrinterOutputPaneImpl() {
    // The callbacks set on a followed print-out capture this pane, so they must go before its
    // members do.
    DetachFromOutput();
    mTexture.Destroy();
    if (mpManager) {
        mpManager->mOnAddedOutput.Remove(&mOnTextAdded);
        mpManager->mOnRemovingOutput.Remove(&mOnTextRemoving);
        mpManager->mOnAddedGraphicalOutput.Remove(&mOnGraphicalAdded);
        mpManager->mOnRemovingGraphicalOutput.Remove(&mOnGraphicalRemoving);
    }
}

// Rebuilds the combined list, text entries first. mIndex counts within the manager's text or
// graphical list, not within mOutputs: with two text print-outs and one graphical, entry 2 has
// mIndex 0.
void QVImGuiPrinterOutputPaneImpl::RefreshOutputList() {
    mbListDirty = false;
    mOutputs.clear();
    if (!mpManager)
        return;
    for (uint32 i = 0; i < mpManager->GetOutputCount(); ++i)
        mOutputs.push_back({KQTextWToU8(mpManager->GetOutput(i)->GetName(), -1), false, (int32)i});
    for (uint32 i = 0; i < mpManager->GetGraphicalOutputCount(); ++i) {
        KQStringA label = KQTextWToU8(mpManager->GetGraphicalOutput(i)->GetName(), -1);
        label += " (graphical)";
        mOutputs.push_back({std::move(label), true, (int32)i});
    }
    // The selection names the print-out followed, wherever the rebuild put it.
    mSelected = -1;
    for (size_t i = 0; i < mOutputs.size(); ++i) {
        const OutputInfo& e = mOutputs[i];
        // Matching by pointer keeps the selection right when indices shift; if the followed
        // print-out is no longer listed, mSelected stays -1.
        const bool followed = e.mbGraphical ? mpGraphical && mpManager->GetGraphicalOutput((uint32)e.mIndex) == mpGraphical
                                            : mpText && mpManager->GetOutput((uint32)e.mIndex) == mpText;
        if (followed)
            mSelected = (int32)i;
    }
}

// Picks the first graphical entry, or the first text entry when there is no graphical one. With an
// empty list it returns and leaves the current state alone.
void QVImGuiPrinterOutputPaneImpl::AttachToAnyOutput() {
    RefreshOutputList();
    int32 pick = -1;
    for (size_t i = 0; i < mOutputs.size() && pick < 0; ++i)
        if (mOutputs[i].mbGraphical)
            pick = (int32)i;
    for (size_t i = 0; i < mOutputs.size() && pick < 0; ++i)
        if (!mOutputs[i].mbGraphical)
            pick = (int32)i;
    if (pick < 0)
        return;
    if (mOutputs[(size_t)pick].mbGraphical)
        AttachToGraphicalOutput(mOutputs[(size_t)pick].mIndex);
    else
        AttachToTextOutput(mOutputs[(size_t)pick].mIndex);
    // Must come after the attach call, whose detach step set mSelected to -1.
    mSelected = pick;
}

void QVImGuiPrinterOutputPaneImpl::AttachToTextOutput(int index) {
    // Detaching comes before the index check, so a bad index leaves the pane following nothing.
    DetachFromOutput();
    if (!mpManager || index < 0 || (uint32)index >= mpManager->GetOutputCount())
        return;
    mpText = mpManager->GetOutput((uint32)index);
    // Starting from zero makes the UpdateTextBuffer call below take in all the text printed before
    // the pane attached.
    mConsumed = 0;
    mText.clear();
    // The text is polled each frame; the callback only lets the print-out mark itself changed.
    mOnTextChange = [] {};
    mpText->SetOnInvalidation(mOnTextChange);
    UpdateTextBuffer();
}

void QVImGuiPrinterOutputPaneImpl::AttachToGraphicalOutput(int index) {
    DetachFromOutput();
    if (!mpManager || index < 0 || (uint32)index >= mpManager->GetGraphicalOutputCount())
        return;
    mpGraphical = mpManager->GetGraphicalOutput((uint32)index);
    const QVPrinterGraphicsSpec& spec = mpGraphical->GetGraphicsSpec();
    // The page geometry is copied once here, and ResetView below needs the width and margin, so it
    // has to run after these lines.
    mPageWidth = spec.mPageWidth;
    mVerticalMargin = spec.mVerticalMargin;
    mDotRadius = spec.mDotRadius;
    // The callbacks only record that something changed; the rendering waits for the next frame, so
    // many changes in between cost one redraw.
    mOnGraphicalChange = [this] { mbRedraw = true; };
    mpGraphical->SetOnInvalidation(mOnGraphicalChange);
    mpGraphical->SetOnVerticalMove([this](float y) {
        mHeadY = y;
        mbRedraw = true;
    });
    ResetView();
    // The move callback reports later moves only, so the starting position is read directly.
    mHeadY = (float)mpGraphical->GetVerticalPos();
}

// Empties the callbacks before forgetting the pointers, so the print-out can't call into a pane
// that no longer follows it. Does no harm when nothing is followed.
void QVImGuiPrinterOutputPaneImpl::DetachFromOutput() {
    if (mpText)
        mpText->SetOnInvalidation({});
    if (mpGraphical) {
        mpGraphical->SetOnInvalidation({});
        mpGraphical->SetOnVerticalMove({});
    }
    mpText = nullptr;
    mpGraphical = nullptr;
    mSelected = -1;
    mbDragging = false;
}

void QVImGuiPrinterOutputPaneImpl::UpdateTextBuffer() {
    if (!mpText)
        return;
    const size_t length = mpText->GetLength();
    // mConsumed counts the print-out's wide characters, not bytes of mText. With 100 taken and a
    // length of 120, just the last 20 are converted and appended, which keeps a long print-out
    // cheap to poll.
    if (length > mConsumed) {
        mText += KQTextWToU8(mpText->GetTextPointer(mConsumed), (int)(length - mConsumed)).c_str();
        mConsumed = length;
        mbScrollToEnd = true;
    }
    mpText->Revalidate();
}

void QVImGuiPrinterOutputPaneImpl::ResetView() {
    mZoomStep = 0;
    mPixelsPerMM = kQVPrinterPanePixelsPerMM;
    mMMPerPixel = 1.0f / kQVPrinterPanePixelsPerMM;
    // mViewX and mViewY are the page point, in mm, at the middle of the view: here half way across
    // the paper, with the end of the top margin at mid-height.
    mViewX = mPageWidth * 0.5f;
    mViewY = mVerticalMargin;
    mbRedraw = true;
}

// Keeps the step, the scale and its inverse in agreement. It doesn't clamp, so callers limit the
// step first, and it leaves the centre alone, so on its own it zooms about the middle of the view.
void QVImGuiPrinterOutputPaneImpl::SetZoom(float step) {
    mZoomStep = step;
    mPixelsPerMM = QVPrinterPaneScaleAtStep(step);
    mMMPerPixel = 1.0f / mPixelsPerMM;
    mbRedraw = true;
}

void QVImGuiPrinterOutputPaneImpl::ClearOutput() {
    if (mpText) {
        mpText->Clear();
        mText.clear();
        // Reset together with the text; a stale count would make UpdateTextBuffer skip the start
        // of whatever is printed next.
        mConsumed = 0;
    } else if (mpGraphical) {
        mpGraphical->Clear();
        mViewY = 0;
        mbRedraw = true;
    }
}

void QVImGuiPrinterOutputPaneImpl::UpdateGraphicalTexture(uint32 width, uint32 height) {
    if (!width || !height || !mpGraphical)
        return;
    mFrameBuffer.resize((size_t)width * height);
    // RenderGraphicalOutput compares these with the current size to notice a resized window.
    mViewW = width;
    mViewH = height;
    PrinterViewTransform t;
    // The renderer wants the page point at the top left, which is the centre minus half the view.
    // At step 0 an 800 pixel wide view reaches 400 x 0.2646 = 105.8 mm to the left of mViewX.
    t.mOriginX = mViewX - (float)width * 0.5f * mMMPerPixel;
    t.mOriginY = mViewY - (float)height * 0.5f * mMMPerPixel;
    t.mPixelsPerMM = mPixelsPerMM;
    t.mMMPerPixel = mMMPerPixel;
    RenderPrinterOutput(*mpGraphical, t, mFrameBuffer.data(), width, height, mDotRadius, mPageWidth);
    ++mRenderCount;
    bool all = false;
    KQRect<float> changed;
    // Takes the changed area from the print-out but ignores it, since the whole view has just been
    // rendered.
    mpGraphical->ExtractInvalidationRect(all, changed);
    // The head's row in the view: with the head at 50 mm, the origin at 20 mm and 3.78 pixels per
    // mm it is row 113. It stays a double until the range test passes, because converting a value
    // too large for int is undefined.
    const double f = std::trunc(((double)mHeadY - t.mOriginY) * mPixelsPerMM);
    if (f >= -10 && f < (double)height + 10)
        QVPrinterPaneDrawHeadMarker(mFrameBuffer.data(), width, height, (int)f);

    if (!printerpane::Backend()) {
        // Frames built without a back end draw nothing; the picture is still kept.
        mbRedraw = false;
        return;
    }
    // A failed texture leaves redraw set: the next frame tries again.
    if (!mTexture.Upload(mFrameBuffer.data(), (int)width, (int)height, (int)width, (int)height, true, true))
        return;
    mbRedraw = false;
}

// Takes a waiting path and writes the followed page to it. While a text print-out is shown the
// request is left waiting.
void QVImGuiPrinterOutputPaneImpl::ProcessPendingSave() {
    if (!mpGraphical)
        return;
    std::string path;
    int request = 0;
    {
        printerpane::PendingSave& s = printerpane::Pending();
        // The lock covers just the copying, so a dialog callback isn't held up while the page is
        // rendered and written.
        std::lock_guard lock(s.mMutex);
        if (!s.mbPending)
            return;
        // Cleared before the save runs, so a failed save is reported once and not tried again
        // every frame.
        s.mbPending = false;
        path = s.mPath;
        request = s.mRequest;
    }
    bool ok = true;
    std::vector<uint32> pixels;
    int w = 0, h = 0;
    switch (request) {
        case kQVPrinterSave_PNG96:
        case kQVPrinterSave_PNG300:
            // Renders the page at the chosen resolution, independent of the zoom and position on
            // screen. An empty result writes no file and reports no error.
            RenderPrinterPage(*mpGraphical, request == kQVPrinterSave_PNG96 ? 96.0f : 300.0f, mDotRadius, mPageWidth,
                              pixels, w, h);
            if (w > 0 && h > 0)
                ok = SaveFramebufferAsPNG(pixels.data(), w, h, path.c_str());
            break;
        case kQVPrinterSave_PDF: {
            RenderPrinterPage(*mpGraphical, 300.0f, mDotRadius, mPageWidth, pixels, w, h);
            if (w > 0 && h > 0) {
                const KQRect<float> b = mpGraphical->GetDocumentBounds();
                float pageW = b.right - b.left, pageH = b.bottom - b.top;
                // Written as a negated comparison so that NaN also ends up at 10 mm. A document
                // 210 mm wide and 4 mm high gets a 210 x 10 mm page.
                if (!(pageW > 10))
                    pageW = 10;
                if (!(pageH > 10))
                    pageH = 10;
                ok = SaveFramebufferAsPDF(pixels.data(), w, h, pageW, pageH, path.c_str());
            }
            break;
        }
        case kQVPrinterSave_SVG: ok = SavePrinterOutputAsSVG(*mpGraphical, path.c_str()); break;
        default: return;
    }
    if (!ok)
        fprintf(stderr, "[UI] ERROR: Printer output save failed: %s\n", path.c_str());
}

void QVImGuiPrinterOutputPaneImpl::RenderContextMenu(float viewTop, float viewHeight) {
    if (!ImGui::BeginPopupContextWindow("PrinterGfxContext"))
        return;
    if (ImGui::MenuItem("Clear"))
        ClearOutput();
    if (ImGui::BeginMenu("Save As")) {
        // Static, because the dialog is handed a pointer to an entry's filter and may still be
        // open after this function returns.
        static const struct {
            const char* mpLabel;
            int mRequest;
            QVUIDialogFileFilter mFilter;
        } kItems[] = {
            {"PNG Image (96 DPI)", kQVPrinterSave_PNG96, {"PNG Image (*.png)", "png"}},
            {"PNG Image (300 DPI)", kQVPrinterSave_PNG300, {"PNG Image (*.png)", "png"}},
            {"PDF Document", kQVPrinterSave_PDF, {"PDF Document (*.pdf)", "pdf"}},
            {"SVG 1.1 Document", kQVPrinterSave_SVG, {"SVG Document (*.svg)", "svg"}},
        };
        for (const auto& item : kItems) {
            if (ImGui::MenuItem(item.mpLabel)) {
                // The kind is stored before the dialog opens, so it is in place however soon the
                // callback runs.
                QVPrinterPaneSetSaveRequest(item.mRequest);
                IDisplayBackend* backend = printerpane::Backend();
                QVUIShowSaveFileDialog(printerpane::kDialogKey, QVPrinterPaneSaveFileCallback, nullptr,
                                       backend ? backend->GetWindow() : nullptr, &item.mFilter, 1, nullptr);
            }
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Reset View"))
        ResetView();
    if (ImGui::MenuItem("Set Print Position")) {
        // The click is the one that opened the menu.
        const float y = QVPrinterPanePrintPosition(mViewY, ImGui::GetIO().MouseClickedPos[1].y, viewTop, viewHeight,
                                                   mMMPerPixel);
        if (mpGraphical)
            mpGraphical->SetVerticalPos(y);
        mHeadY = y;
        // The menu runs ahead of the redraw check in the same frame, so the mark moves at once.
        mbRedraw = true;
    }
    ImGui::EndPopup();
}

void QVImGuiPrinterOutputPaneImpl::RenderGraphicalOutput() {
    if (!mpGraphical)
        return;
    ProcessPendingSave();
    if (!mpGraphical)
        return;
    ImGuiIO& io = ImGui::GetIO();
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
    // Losing focus ends a drag, so the page doesn't jump when the pane is used again.
    if (mbDragging && !focused)
        mbDragging = false;

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Whole pixels and at least 1, since UpdateGraphicalTexture refuses a zero size.
    const uint32 viewW = (uint32)std::max(1.0f, std::trunc(avail.x));
    const uint32 viewH = (uint32)std::max(1.0f, std::trunc(avail.y));
    const ImVec2 viewPos = ImGui::GetCursorScreenPos();
    mViewScreenX = viewPos.x;
    mViewScreenY = viewPos.y;

    // The menu is a window of its own: the view's place is taken before it opens. (Measuring from
    // the window's bottom edge would put the head a window padding above the click.)
    RenderContextMenu(viewPos.y, (float)viewH);

    if (hovered && io.MouseWheel != 0.0f) {
        const float step = std::clamp(mZoomStep + io.MouseWheel, kQVPrinterPaneMinZoom, kQVPrinterPaneMaxZoom);
        if (step != mZoomStep) {
            // Saved before SetZoom overwrites it; both scales are needed to keep the page point
            // under the cursor still. For a cursor 100 pixels right of the middle, going from step
            // 0 to 5 changes its offset from 26.46 to 13.23 mm, so the centre moves right by 13.23
            // mm.
            const float oldMM = mMMPerPixel;
            SetZoom(step);
            const float dx = io.MousePos.x - viewPos.x - (float)viewW * 0.5f;
            const float dy = io.MousePos.y - viewPos.y - (float)viewH * 0.5f;
            mViewX += dx * oldMM - dx * mMMPerPixel;
            mViewY += dy * oldMM - dy * mMMPerPixel;
        }
    }

    // A click on the selector or the button is theirs, not the start of a drag.
    if (hovered && ImGui::IsMouseClicked(0) && !io.KeyCtrl && !ImGui::IsAnyItemActive()) {
        mbDragging = true;
        mDragX = io.MousePos.x;
        mDragY = io.MousePos.y;
    }
    // Hovering is required to start a drag but not to continue it, so the cursor may leave the
    // view. The centre moves against the mouse, which makes the paper follow it.
    if (mbDragging) {
        if (ImGui::IsMouseDown(0)) {
            const float dx = io.MousePos.x - mDragX, dy = io.MousePos.y - mDragY;
            if (dx != 0 || dy != 0) {
                mViewX -= dx * mMMPerPixel;
                mViewY -= dy * mMMPerPixel;
                mDragX = io.MousePos.x;
                mDragY = io.MousePos.y;
                mbRedraw = true;
            }
        } else {
            mbDragging = false;
        }
    }

    if (focused && !io.WantTextInput) {
        // 100 screen pixels, or 1 with Ctrl, converted to mm so that a key press moves the picture
        // equally far at any zoom.
        const float step = (io.KeyCtrl ? 1.0f : 100.0f) * mMMPerPixel;
        auto pressed = [](int key) { return ImGui::IsKeyPressed(key, true); };
        const float oldX = mViewX, oldY = mViewY;
        if (pressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow)))
            mViewX -= step;
        if (pressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow)))
            mViewX += step;
        if (pressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)))
            mViewY -= step;
        if (pressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)))
            mViewY += step;
        if (pressed(ImGui::GetKeyIndex(ImGuiKey_PageUp)))
            mViewY -= (float)viewH * mMMPerPixel;
        if (pressed(ImGui::GetKeyIndex(ImGuiKey_PageDown)))
            mViewY += (float)viewH * mMMPerPixel;
        if (mViewX != oldX || mViewY != oldY)
            mbRedraw = true;
        // SDL scancodes are used directly as ImGui key indices here, while the arrow and page keys
        // are looked up. Zooming by key keeps the middle of the view in place.
        if (pressed(SDL_SCANCODE_KP_PLUS) || (io.KeyCtrl && pressed(SDL_SCANCODE_EQUALS)))
            SetZoom(std::min(mZoomStep + 1, kQVPrinterPaneMaxZoom));
        if (pressed(SDL_SCANCODE_KP_MINUS) || (io.KeyCtrl && pressed(SDL_SCANCODE_MINUS)))
            SetZoom(std::max(mZoomStep - 1, kQVPrinterPaneMinZoom));
    }

    // Comes after all input handling, so the picture already includes this frame's pan and zoom.
    if (mbRedraw || viewW != mViewW || viewH != mViewH)
        UpdateGraphicalTexture(viewW, viewH);

    // The far texture corner is the view's share of the texture, which is 1 when the sizes match.
    if (const uintptr_t texture = mTexture.GetImTextureID(); texture && mTexture.GetWidth() > 0)
        ImGui::Image((ImTextureID)texture, ImVec2((float)viewW, (float)viewH), ImVec2(0, 0),
                     ImVec2((float)viewW / (float)mTexture.GetWidth(), (float)viewH / (float)mTexture.GetHeight()));
}

bool QVImGuiPrinterOutputPaneImpl::Render() {
    bool open = true;
    if (!BeginPane(open, 0, 500, 300))
        return EndPane(open);

    // Done before the combo box, which relies on mSelected and the labels matching the manager's
    // lists.
    if (mbListDirty)
        RefreshOutputList();

    const bool valid = mSelected >= 0 && (size_t)mSelected < mOutputs.size();
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##output", valid ? mOutputs[(size_t)mSelected].mLabel.c_str() : "(none)")) {
        for (size_t i = 0; i < mOutputs.size(); ++i) {
            const bool selected = (int32)i == mSelected;
            if (ImGui::Selectable(mOutputs[i].mLabel.c_str(), selected) && !selected) {
                const OutputInfo entry = mOutputs[i];
                if (entry.mbGraphical)
                    AttachToGraphicalOutput(entry.mIndex);
                else
                    AttachToTextOutput(entry.mIndex);
                // Attaching reset the selection; i is the place in the combined list, unlike
                // entry.mIndex.
                mSelected = (int32)i;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Clear"))
        ClearOutput();
    ImGui::Separator();

    // Tested afresh because the combo box above may have changed the selection.
    if (mSelected >= 0 && (size_t)mSelected < mOutputs.size() && mOutputs[(size_t)mSelected].mbGraphical) {
        RenderGraphicalOutput();
    } else if (mpText) {
        UpdateTextBuffer();
        ImGui::BeginChild("PrinterText", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::TextUnformatted(mText.data(), mText.data() + mText.size());
        // Scrolls once after new text, with the cursor already past its last line, so the user can
        // scroll back until more is printed.
        if (mbScrollToEnd) {
            ImGui::SetScrollHereY(1.0f);
            mbScrollToEnd = false;
        }
        ImGui::EndChild();
    } else {
        ImGui::TextDisabled("(no printer output available)");
    }
    HandleEscapeToConsole();
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreatePrinterOutputPane() { return new QVImGuiPrinterOutputPaneImpl; }
