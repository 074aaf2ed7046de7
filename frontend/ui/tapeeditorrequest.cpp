#include <frontend/ui/tapeeditorrequest.h>

#include <frontend/ui/uimain.h>

QVUITapeEditorRequest g_tapeEditorRequest;

namespace {
IQVUITapeEditorView* s_pTapeEditorView = nullptr;
}

void QVUISetTapeEditorView(IQVUITapeEditorView* view) { s_pTapeEditorView = view; }

void QVUIServeTapeEditorRequest() {
    QVUITapeEditorRequest& r = g_tapeEditorRequest;
    if (r.mbOpen) {
        r.mbOpen = false;
        QVUIRequestTapeEditor();
    }
    if (r.mbGoTo && s_pTapeEditorView) {
        r.mbGoTo = false;
        s_pTapeEditorView->GoToSample(r.mSample, r.mPixelsPerSample);
    }
}
