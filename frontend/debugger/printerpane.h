// The printer output pane: lists the machine's print-outs (text ones, then graphical ones),
// follows one of them, shows a text print-out as scrolling text and a graphical one as a
// zoomable, pannable picture of the page (printout/printoutrender.h), and saves a graphical page
// as PNG, PDF or SVG. It learns of print-outs through the printer output manager's lists and of
// changes through the followed print-out's callbacks; the view is rendered again only when one
// of them or the view itself changed.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/panetexture.h>

#include <string>
#include <vector>

class QVPrinterOutput;
class QVPrinterGraphicalOutput;
class QVPrinterOutputManager;

// The scale at a zoom step: five steps double it, step 0 is 96 DPI.
inline constexpr float kQVPrinterPanePixelsPerMM = 3.7795277f;
inline constexpr float kQVPrinterPaneMinZoom = -10.0f;
inline constexpr float kQVPrinterPaneMaxZoom = 25.0f;
float QVPrinterPaneScaleAtStep(float step);

// The print head's mark at the left edge of a width x height view whose head row is f: rows
// f - 5 to f + 5, 6 - |k| grey pixels on row f + k, clipped to the view; nothing when the head
// row is more than 10 rows outside it.
void QVPrinterPaneDrawHeadMarker(uint32* pixels, uint32 width, uint32 height, int f);

// Where "Set Print Position" puts the head: the page row under a click at screen y clickY in a
// view of viewHeight pixels whose top is at screen y viewTop, never above the top of the paper.
float QVPrinterPanePrintPosition(float viewCentreY, float clickY, float viewTop, float viewHeight, float mmPerPixel);

// Save requests: what the next save-file dialog's path is for.
enum QVPrinterSaveRequest : int {
    kQVPrinterSave_PNG96 = 0,
    kQVPrinterSave_PNG300 = 1,
    kQVPrinterSave_PDF = 2,
    kQVPrinterSave_SVG = 3,
};
// Sets the kind of the pending request (the Save As menu does, before its dialog opens).
void QVPrinterPaneSetSaveRequest(int request);
// The save-file dialog's answer; may run on any thread. The path waits for the next frame that
// shows a graphical print-out.
void QVPrinterPaneSaveFileCallback(void* userData, const char* const* files, int filter);

class QVImGuiPrinterOutputPaneImpl final : public QVImGuiDebuggerPane {
public:
    struct OutputInfo {
        KQStringA mLabel;
        bool mbGraphical;
        int32 mIndex;
    };

    QVImGuiPrinterOutputPaneImpl();
    ~QVImGuiPrinterOutputPaneImpl() override;

    bool Render() override;

    // What the pane shows.
    const std::vector<OutputInfo>& GetOutputList() const { return mOutputs; }
    int32 GetSelectedEntry() const { return mSelected; }
    QVPrinterOutput* GetTextOutput() const { return mpText; }
    QVPrinterGraphicalOutput* GetGraphicalOutput() const { return mpGraphical; }
    const std::string& GetText() const { return mText; }
    float GetZoomStep() const { return mZoomStep; }
    float GetMMPerPixel() const { return mMMPerPixel; }
    float GetViewCentreX() const { return mViewX; }
    float GetViewCentreY() const { return mViewY; }
    float GetHeadPosition() const { return mHeadY; }
    const std::vector<uint32>& GetFrameBuffer() const { return mFrameBuffer; }
    uint32 GetViewWidth() const { return mViewW; }
    uint32 GetViewHeight() const { return mViewH; }
    // The screen position of the view's top left in the last frame.
    float GetViewScreenX() const { return mViewScreenX; }
    float GetViewScreenY() const { return mViewScreenY; }
    // How many times the view was rendered.
    uint32 GetRenderCount() const { return mRenderCount; }

private:
    void RefreshOutputList();
    void AttachToAnyOutput();
    void AttachToTextOutput(int index);
    void AttachToGraphicalOutput(int index);
    void DetachFromOutput();
    void UpdateTextBuffer();
    void ResetView();
    void SetZoom(float step);
    void ClearOutput();
    void UpdateGraphicalTexture(uint32 width, uint32 height);
    void ProcessPendingSave();
    void RenderContextMenu(float viewTop, float viewHeight);
    void RenderGraphicalOutput();

    kqrefptr<QVPrinterOutputManager> mpManager;
    int32 mSelected = -1;
    QVPrinterOutput* mpText = nullptr;
    QVPrinterGraphicalOutput* mpGraphical = nullptr;
    size_t mConsumed = 0;
    std::string mText;
    bool mbScrollToEnd = false;
    float mViewX = 0, mViewY = 0;
    float mZoomStep = 0;
    float mPixelsPerMM = kQVPrinterPanePixelsPerMM;
    float mMMPerPixel = 1.0f / kQVPrinterPanePixelsPerMM;
    float mDotRadius = 0;
    float mPageWidth = 0;
    float mVerticalMargin = 0;
    float mHeadY = 0;
    bool mbDragging = false;
    float mDragX = 0, mDragY = 0;
    QVPaneTexture mTexture;
    std::vector<uint32> mFrameBuffer;
    uint32 mViewW = 0, mViewH = 0;
    float mViewScreenX = 0, mViewScreenY = 0;
    bool mbRedraw = true;
    uint32 mRenderCount = 0;
    kqfunction<void()> mOnGraphicalChange;
    kqfunction<void()> mOnTextChange;
    std::vector<OutputInfo> mOutputs;
    bool mbListDirty = true;
    kqfunction<void(QVPrinterOutput&)> mOnTextAdded;
    kqfunction<void(QVPrinterOutput&)> mOnTextRemoving;
    kqfunction<void(QVPrinterGraphicalOutput&)> mOnGraphicalAdded;
    kqfunction<void(QVPrinterGraphicalOutput&)> mOnGraphicalRemoving;
};

QVImGuiDebuggerPane* QVUIDebuggerCreatePrinterOutputPane();
