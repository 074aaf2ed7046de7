// Requests to the tape editor from other windows: open its window, and move its view to a tape
// position at a zoom. A window fills g_tapeEditorRequest; the UI frame serves it: the window
// opens through QVUIRequestTapeEditor, and the position goes to the tape editor's view once one
// is registered (until then it stays pending).
#pragma once

#include <base/types.h>

struct QVUITapeEditorRequest {
    bool mbOpen = false;  // open the tape editor window
    bool mbGoTo = false;  // move its view to mSample
    uint32 mSample = 0;   // tape position, in samples
    float mPixelsPerSample = 1;
};
extern QVUITapeEditorRequest g_tapeEditorRequest;

// What the tape editor offers others: its view moved to a sample, at a zoom.
class IQVUITapeEditorView {
public:
    virtual void GoToSample(uint32 sample, float pixelsPerSample) = 0;

protected:
    ~IQVUITapeEditorView() = default;
};

// The view that takes go-to requests (null: none; requests wait).
void QVUISetTapeEditorView(IQVUITapeEditorView* view);
// Serves the request: called once a frame by the UI frame.
void QVUIServeTapeEditorRequest();
