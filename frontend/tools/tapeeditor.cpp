/*
 * Draws and runs the tape editor window on one static state object that lives from frame to frame.
 * A frame first carries out a file request left by a dialog, then matches the state to the deck's
 * current tape, applies a waiting go-to request, and draws the menus, toolbar, tape strip, status
 * line and prompts. Edits go through the tape editor object, which is rebuilt when the deck
 * changes and loses its history when the image does. The strip works in pixels of the whole tape
 * at the current zoom, with the scroll position at its centre. Actions that would drop a modified
 * tape pass through a confirmation first.
 */
#include "tapeeditor.h"

#include "tapeeditorcapture.h"
#include "tapeeditordecode.h"
#include "tapeeditoredit.h"
#include "tapeeditorview.h"

#include <base/exception.h>
#include <base/filereplace.h>
#include <frontend/ui/tapeeditorrequest.h>
#include <base/registry.h>
#include <base/text.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/simulator.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The editor as the view that takes go-to requests: the position waits for the editor's frame.
class GoToTarget final : public IQVUITapeEditorView {
public:
    // A later request replaces one that has not been applied yet. A pixelsPerSample of 0 or less
    // keeps the current zoom; see GoToLocation.
    void GoToSample(uint32 sample, float pixelsPerSample) override {
        mbPending = true;
        mSample = sample;
        mPixelsPerSample = pixelsPerSample;
    }
    bool mbPending = false;
    uint32 mSample = 0;
    float mPixelsPerSample = 0;
};

GoToTarget g_goToTarget;

}  // namespace

// The zoom is a power of two: pixels per sample are 2^zoom. Below zero the result is rounded to
// the nearest pixel by shifting one bit less, adding 1 and halving. At zoom -12, sample 6144 lies
// at 1.5 pixels: 6144 >> 11 is 3, and (3 + 1) >> 1 is 2.
int64 QVTapeEditorSampleToPixel(uint32 sample, sint32 zoom) {
    if (zoom < 0)
        return ((((int64)sample) >> (-zoom - 1)) + 1) >> 1;
    return (int64)sample << zoom;
}

// Gives the first sample of a pixel, so it does not undo the rounding above: pixel 2 at zoom -12
// is sample 8192. Negative pixels, which occur left of the tape's start, become sample 0.
uint32 QVTapeEditorPixelToSample(int64 pixel, sint32 zoom) {
    const int64 s = zoom <= 0 ? pixel * ((int64)1 << -zoom) : pixel >> zoom;
    return (uint32)std::clamp<int64>(s, 0, 0x1FFFFFFF);
}

namespace {

// Widgets that record their rectangle under their label, for tests that click them.
bool MenuItem(const char* label, const char* shortcut = nullptr, bool selected = false, bool enabled = true) {
    const bool r = ImGui::MenuItem(label, shortcut, selected, enabled);
    QVUIRecordItemRect(label);
    return r;
}
bool BeginMenu(const char* label) {
    const bool r = ImGui::BeginMenu(label);
    QVUIRecordItemRect(label);
    return r;
}

// Exponents of two: -20 puts 1048576 samples in a pixel, the default -12 puts 4096, and 16 makes
// one sample 65536 pixels wide.
constexpr sint32 kMinZoom = -20;
constexpr sint32 kMaxZoom = 16;
constexpr sint32 kDefaultZoom = -12;
// The inverse of the ruler's rate of about 31960.22 samples per second, so that the status line
// and the ruler agree.
constexpr float kSecondsPerSample = 3.1288895e-5f;

// These values travel through the file dialogs as the callback's user pointer and come back in
// FileCallback.
enum FileAction : int { kFileAction_None, kFileAction_Open, kFileAction_SaveCAS, kFileAction_SaveWAV, kFileAction_Extract };
// Actions that would drop a modified tape: they ask first.
enum TapeAction : int { kTapeAction_None, kTapeAction_New, kTapeAction_Open, kTapeAction_Reload };
// The order is also that of the hints in RenderStatus, which takes kTool_Analyze as the highest
// index.
enum Tool : uint8 { kTool_Scroll, kTool_Select, kTool_Draw, kTool_Insert, kTool_Analyze };

// The words kept in the settings, indexed by mSignalDisplay. Changing one makes LoadSettings pass
// over a choice stored under the old word.
const char* const kSignalNames[3] = {"none", "waveform", "spectrogram"};

// What the editor keeps between frames. The drawing code reads and writes it directly; the file
// request at the end has a mutex of its own because the dialog callback fills it in.
struct TapeEditorWindow {
    QVCassetteEmulator* mpDeck = nullptr;
    std::unique_ptr<QVTapeEditor> mpEditor;
    // Held: a new image made after the shown one was freed could otherwise take its address
    // and pass for it (the view, the undo history and the analysis kept for another tape).
    kqrefptr<IQVCassetteImage> mpShownImage;
    QVTapeAnalysis mAnalysis;
    sint32 mZoom = kDefaultZoom;
    // The pixel of the tape shown at the strip's centre, at the current zoom. It runs from 0 to
    // mScrollLimit, so both ends of the tape can be brought to the middle, and it has to be
    // rescaled whenever the zoom changes.
    int64 mScroll = 0;
    int64 mScrollLimit = 0;
    // Wheel movement too small for a whole zoom step, carried over to later frames.
    float mWheelRemainder = 0;
    // The width of the strip when last drawn. EnsureSelectionVisible needs it when an edit runs
    // outside the strip's own drawing.
    float mViewWidth = 800.0f;
    uint8 mTool = kTool_Scroll;
    // The tool taken at the mouse press. It governs the drag to its end, so a right-button drag
    // can scroll without changing mTool.
    uint8 mDragTool = kTool_Scroll;
    bool mbDragging = false;
    float mLastMouseX = 0;
    bool mbDrawing = false;
    // The level being drawn: true for the upper line of the bit trace, false for the lower.
    bool mbDrawLevel = false;
    // Both ends of the drawn stretch, in samples. The current end may lie before the start when
    // the drag goes left.
    uint32 mDrawStart = 0;
    uint32 mDrawCurrent = 0;
    uint8 mSignalDisplay = 1;
    bool mbShowFrequencyGuidelines = false;
    bool mbStoreWaveformOnLoad = false;
    bool mbInitialized = false;
    bool mbWasOpen = false;
    // Above 0 while a reload runs: the new image keeps the view.
    int mReloadDepth = 0;
    // The action held back while the prompt about the unsaved tape is open.
    int mPendingAction = kTapeAction_None;
    // Menus and shortcuts set these two flags, and RenderPrompts opens the popups. ImGui needs
    // OpenPopup and the matching Begin call at the same level of its ID stack.
    bool mbDiscardPending = false;
    bool mbCASIncompatPending = false;

    // The deck as of this frame.
    uint32 mDeckPosition = 0;
    bool mbDeckPlaying = false;
    bool mbDeckRecording = false;
    std::unique_ptr<QVTapeSpectrogram> mpSpectrogram;
    uint32 mDensityPalette[257] = {};
    sint32 mDensityShift = 0;

    // The capture of the deck's own decoded bytes, registered with the deck while it has a tape.
    bool mbCaptureEnabled = false;
    QVTapeCapture mCapture;
    // Added to and removed from the deck's listeners by its address, so it must stay in place
    // while registered.
    QVCassetteEmulator::ByteDecodedFn mCaptureFn;
    // The deck that holds the listener now, or null when none does.
    QVCassetteEmulator* mpCaptureDeck = nullptr;

    // Guards mFileAction and mFilePath, the two fields that FileCallback writes.
    std::mutex mFileMutex;
    int mFileAction = kFileAction_None;
    std::string mFilePath;
};

// Created on first use and kept at one address to the end of the program, which the capture
// listener and the editor's callback rely on.
TapeEditorWindow& Window() {
    static TapeEditorWindow w;
    return w;
}

uint32 TapeLength(const TapeEditorWindow& w) { return w.mpEditor ? w.mpEditor->GetTapeLength() : 0; }

// Call this after a change of zoom or length, as it also pulls the scroll position back into
// range. With 1000000 samples at zoom -12 the limit is (999999 >> 12) + 1 = 245; an empty tape has
// limit 0.
void UpdateScrollLimit(TapeEditorWindow& w) {
    const uint32 len = TapeLength(w);
    if (!len)
        w.mScrollLimit = 0;
    else if (w.mZoom < 0)
        w.mScrollLimit = ((int64)(len - 1) >> -w.mZoom) + 1;
    else
        w.mScrollLimit = (int64)len << w.mZoom;
    w.mScroll = std::clamp<int64>(w.mScroll, 0, w.mScrollLimit);
}

// Zooms about the pointer: the tape position under x stays there, unless the final clamp moves the
// view. With scroll 1000 and the pointer 100 pixels right of the centre, one step in turns 1100
// into 2200 and the scroll into 2100.
void SetZoom(TapeEditorWindow& w, sint32 z, float x, float width) {
    z = std::clamp(z, kMinZoom, kMaxZoom);
    if (z == w.mZoom)
        return;
    const int64 c = (int64)x - ((int64)width >> 1);
    int64 d = w.mScroll + c;
    d = z > w.mZoom ? d << (z - w.mZoom) : d >> (w.mZoom - z);
    w.mScroll = d - c;
    w.mZoom = z;
    // Needs the new zoom in place, since the limit is counted in pixels at that zoom.
    UpdateScrollLimit(w);
    QVTapeDensityPalette(z, w.mDensityPalette, w.mDensityShift);
}

// Centres the sample and puts the caret there. The requested scale becomes a whole exponent by
// cutting towards zero: 0.3 pixels per sample has a logarithm of about -1.74, so the zoom becomes
// -1, which is 0.5 pixels per sample.
void GoToLocation(TapeEditorWindow& w, uint32 sample, float pixelsPerSample) {
    if (pixelsPerSample > 0) {
        const sint32 z = std::clamp((sint32)std::trunc(std::log2(pixelsPerSample)), kMinZoom, kMaxZoom);
        if (z != w.mZoom) {
            w.mZoom = z;
            UpdateScrollLimit(w);
        }
    }
    w.mScroll = std::clamp<int64>(QVTapeEditorSampleToPixel(sample, w.mZoom), 0, w.mScrollLimit);
    if (w.mpEditor)
        w.mpEditor->SetCaret(sample);
}

// Picks the sample boundary for a pointer position, for carets and selection ends. When zoomed in
// it takes the nearest boundary: at zoom 3, tape pixel 13 gives ((13 >> 2) + 1) >> 1 = 2, where
// ClientXToSample gives 1. With clampToLength false the result may lie beyond the end of the tape,
// which the Insert tool uses.
uint32 ClientXToSampleEdge(const TapeEditorWindow& w, float x, float width, bool clampToLength) {
    const int64 p = (int64)std::trunc(x - width * 0.5f) + w.mScroll;
    // Multiplies instead of shifting left because p is negative when the pointer is left of the
    // tape's start.
    int64 s = w.mZoom <= 0 ? p * ((int64)1 << -w.mZoom) : ((p >> (w.mZoom - 1)) + 1) >> 1;
    s = std::clamp<int64>(s, 0, clampToLength ? (int64)TapeLength(w) : 0x1FFFFFFF);
    return (uint32)s;
}

// Picks the sample under the pointer by rounding down, for the Draw tool. The upper bound is the
// tape length itself, so it can return the position just after the last sample.
uint32 ClientXToSample(const TapeEditorWindow& w, float x, float width) {
    const int64 p = (int64)std::trunc(x - width * 0.5f) + w.mScroll;
    const int64 s = w.mZoom <= 0 ? p * ((int64)1 << -w.mZoom) : p >> w.mZoom;
    return (uint32)std::clamp<int64>(s, 0, TapeLength(w));
}

// Gives x relative to the strip's left edge, which callers add themselves. It rounds down where
// SampleToClientX rounds to the nearest pixel: at zoom -12, sample 6144 is at tape pixel 1 here
// and 2 there.
float SampleEdgeToClientX(const TapeEditorWindow& w, uint32 s, float width) {
    const int64 e = w.mZoom <= 0 ? (int64)s >> -w.mZoom : (int64)s << w.mZoom;
    return (float)(e + (int64)(width * 0.5f) - w.mScroll);
}

float SampleToClientX(const TapeEditorWindow& w, uint32 s, float width) {
    return (float)(QVTapeEditorSampleToPixel(s, w.mZoom) + (int64)(width * 0.5f) - w.mScroll);
}

// The editor calls this back through mEnsureSelectionVisible. If part of the selection is already
// in view, the scroll position is left alone; otherwise the selection's middle is brought to the
// centre.
void EnsureSelectionVisible(TapeEditorWindow& w) {
    if (!w.mpEditor)
        return;
    const TapeSelection& sel = w.mpEditor->GetSelection();
    if (!sel.mbValid)
        return;
    const uint32 left = ClientXToSampleEdge(w, 0, w.mViewWidth, true);
    const uint32 right = ClientXToSampleEdge(w, w.mViewWidth, w.mViewWidth, true);
    if (sel.mEnd > left && sel.mStart < right)
        return;
    // Half the distance is added to the start, so the sum of two large positions cannot overflow.
    // For 100 to 103 the middle is 100 + (4 >> 1) = 102.
    const uint32 mid = sel.mStart + ((sel.mEnd - sel.mStart + 1) >> 1);
    const int64 p = w.mZoom < 0 ? (int64)mid >> -w.mZoom : (int64)mid << w.mZoom;
    w.mScroll = std::clamp<int64>(p, 0, w.mScrollLimit);
}

// The capture listens to the deck while it is on and the deck has a tape.
void UpdateCaptureListener(TapeEditorWindow& w) {
    QVCassetteEmulator* want = w.mbCaptureEnabled && w.mpDeck && w.mpDeck->GetImage() ? w.mpDeck : nullptr;
    // With nothing to change this returns at once, so it can run in every frame without adding the
    // listener twice.
    if (want == w.mpCaptureDeck)
        return;
    if (w.mpCaptureDeck)
        w.mpCaptureDeck->mByteDecoded.Remove(&w.mCaptureFn);
    if (want)
        want->mByteDecoded.Add(&w.mCaptureFn);
    w.mpCaptureDeck = want;
}

void SetCaptureEnabled(TapeEditorWindow& w, bool enable) {
    if (enable == w.mbCaptureEnabled)
        return;
    w.mbCaptureEnabled = enable;
    // The function object is built once, before the first registration. Switching the capture off
    // ends the listening but does not clear the bytes already in mCapture.
    if (!w.mCaptureFn) {
        w.mCaptureFn = [&w](uint32 start, uint32 end, uint8 value, bool framingError, uint32 halfBitCycles) {
            w.mCapture.OnByteDecoded(start, end, value, framingError, halfBitCycles);
        };
    }
    UpdateCaptureListener(w);
}

// The deck's image changed (a new, loaded or reloaded tape): the history belongs to the old
// one. A reload keeps the view where it was.
void FollowDeck(TapeEditorWindow& w, QVCassetteEmulator* deck, bool keepView) {
    if (deck != w.mpDeck) {
        // Another machine's deck: the old one may be gone, and its listener with it.
        w.mpCaptureDeck = nullptr;
        w.mpDeck = deck;
        w.mpEditor.reset();
        w.mpShownImage = nullptr;
        if (deck) {
            // The editor is bound to this deck, which is why another deck needs a new one.
            w.mpEditor = std::make_unique<QVTapeEditor>(*deck);
            w.mpEditor->mEnsureSelectionVisible = [] { EnsureSelectionVisible(Window()); };
        }
    }
    // Checked even when the deck is the same, since a tape may have been put in or taken out since
    // the last call.
    UpdateCaptureListener(w);
    if (!w.mpEditor)
        return;

    IQVCassetteImage* image = deck->GetImage();
    if (image != w.mpShownImage.get()) {
        // Takes the reference before the rest runs, so a later call with the same image skips this
        // branch and leaves the view and the history alone.
        w.mpShownImage = image;
        w.mpEditor->ClearUndoRedo();
        w.mAnalysis.mResults.Clear();
        w.mpEditor->SyncTapeLength();
        UpdateScrollLimit(w);
        if (!keepView) {
            w.mZoom = kDefaultZoom;
            UpdateScrollLimit(w);
            // Centres the view on the middle of the tape. At the default zoom a pixel holds 2^12
            // samples, so a shift by 13 gives half the tape in pixels: 2000000 samples give 244.
            w.mScroll = std::min<int64>((int64)(TapeLength(w) >> 13), w.mScrollLimit);
        }
    } else if (!w.mpEditor->IsModifying() && image && image->GetDataLength() != TapeLength(w)) {
        // Recorded into from outside the editor.
        w.mpEditor->ClearUndoRedo();
        w.mpEditor->SyncTapeLength();
        // Zoom and analysis stay as they were; the scroll position moves only if it lies beyond
        // the new limit.
        UpdateScrollLimit(w);
    }
}

// Runs when the window closes. Both key names must be spelled exactly as in LoadSettings, or the
// stored choices are not found.
void SaveSettings(const TapeEditorWindow& w) {
    KQRegistryAppKey key("Settings", true, false);
    key.setString("Tape Editor: Waveform Mode", kSignalNames[std::min<uint8>(w.mSignalDisplay, 2)]);
    key.setBool("Tape Editor: Show Frequency Guidelnes", w.mbShowFrequencyGuidelines);
}

// A missing or unknown mode name leaves the default, waveform. Missing guidelines read as off.
void LoadSettings(TapeEditorWindow& w) {
    KQRegistryAppKey key("Settings", false, false);
    KQStringA mode;
    if (key.getString("Tape Editor: Waveform Mode", mode)) {
        for (uint8 i = 0; i < 3; ++i) {
            if (!strcmp(mode.c_str(), kSignalNames[i]))
                w.mSignalDisplay = i;
        }
    }
    w.mbShowFrequencyGuidelines = key.getBool("Tape Editor: Show Frequency Guidelnes", false);
}

// Notes the answer and leaves the work to RunFileAction in the next frame the editor draws, so no
// tape is touched from inside the callback. A cancelled dialog leaves the request unset, and a
// second answer before that frame replaces the first.
void FileCallback(void* action, const char* const* files, int) {
    if (!files || !files[0] || !files[0][0])
        return;
    TapeEditorWindow& w = Window();
    std::lock_guard lock(w.mFileMutex);
    w.mFileAction = (int)(intptr_t)action;
    w.mFilePath = files[0];
}

// Reads the new tape before the deck lets go of the old one, so a file that fails to load
// leaves the mounted tape in place.
void LoadTape(TapeEditorWindow& w, QVCassetteEmulator& deck, const std::string& utf8Path) {
    const KQStringW path = KQTextU8ToW(utf8Path.c_str(), (int)utf8Path.size());
    QVCassetteLoadContext context;
    deck.GetLoadOptions(context);
    // Set after GetLoadOptions, so the editor's menu choice overrides whatever the deck supplied.
    context.mbStoreWaveform = w.mbStoreWaveformOnLoad;
    kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(path.c_str(), nullptr, context);
    deck.Unload();
    deck.Load(image.get(), path.c_str(), true);
    // Following the deck here is what lets a reload keep its view: the call made in each frame
    // passes false for keepView, but by then it finds the image already known and leaves zoom and
    // scroll alone.
    FollowDeck(w, &deck, w.mReloadDepth > 0);
}

// Needs a file to read again: a mounted image that the deck counts as persistent and whose path is
// not empty.
bool CanReload(const TapeEditorWindow& w) {
    return w.mpDeck && w.mpDeck->GetImage() && w.mpDeck->IsImagePersistent() && w.mpDeck->GetPath()[0];
}

// Reads the deck's file again, keeping the view.
void Reload(TapeEditorWindow& w) {
    if (!CanReload(w))
        return;
    // Copies the path out before LoadTape unloads the deck that supplied it.
    const std::wstring wpath = w.mpDeck->GetPath();
    const std::string path = KQTextWToU8(wpath.c_str(), (int)wpath.size()).c_str();
    // The destructor lowers the count even when loading throws. Without that, a failed reload
    // would make later opened tapes keep the old view too.
    struct Depth {
        int& mDepth;
        explicit Depth(int& d) : mDepth(d) { ++mDepth; }
        ~Depth() { --mDepth; }
    } depth(w.mReloadDepth);
    LoadTape(w, *w.mpDeck, path);
}

// Carries out the file choice made in a dialog. Failures are written to stderr and the frame goes
// on.
void RunFileAction(TapeEditorWindow& w, QVCassetteEmulator* deck) {
    int action;
    std::string path;
    {
        // The lock covers just the hand-over, so the dialog callback does not wait while a tape is
        // read or written. The request is cleared here, which also means it is dropped when there
        // is no deck.
        std::lock_guard lock(w.mFileMutex);
        action = w.mFileAction;
        path.swap(w.mFilePath);
        w.mFileAction = kFileAction_None;
    }
    if (action == kFileAction_None || !deck)
        return;

    try {
        if (action == kFileAction_Open) {
            LoadTape(w, *deck, path);
        } else if (action == kFileAction_Extract) {
            std::vector<uint8> data;
            if (w.mpEditor && w.mpEditor->GetImage() && w.mpEditor->GetSelection().mbValid) {
                const TapeSelection& sel = w.mpEditor->GetSelection();
                // The last argument is the turbo switch, as in MakeDecoder, so extraction reads
                // the FSK data even while the view shows turbo data.
                TapeExtractCFile(QVTapeDecoder(*deck, *deck->GetImage(), false), sel.mStart, sel.mEnd, data);
            }
            // Thrown before the file is opened for replacement, so a selection that yields nothing
            // leaves an existing file as it was.
            if (data.empty())
                throw KQException("There is no data to extract.");
            const KQStringW wpath = KQTextU8ToW(path.c_str(), (int)path.size());
            KQSafeReplaceFile(wpath.c_str(), [&](KQFileStream& stream) { stream.Write(data.data(), (sint32)data.size()); });
        } else if (IQVCassetteImage* image = deck->GetImage()) {
            const KQStringW wpath = KQTextU8ToW(path.c_str(), (int)path.size());
            // Written beside the file and put in place only when complete.
            KQSafeReplaceFile(wpath.c_str(), [&](KQFileStream& stream) {
                // Open and Extract were handled above, so what is not WAV here is CAS.
                if (action == kFileAction_SaveWAV)
                    QVSaveCassetteImageWAV(stream, image);
                else
                    QVSaveCassetteImageCAS(stream, image);
            });
            // Reached only if the write did not throw. After a failed save the tape keeps its old
            // path and its modified state, and the unsaved tape prompt still appears.
            deck->SetImagePersistent(wpath.c_str());
            deck->SetImageClean();
        }
    } catch (const KQException& e) {
        fprintf(stderr, "[TapeEditor] ERROR: File operation failed: %s\n", e.c_str());
    }
}

void OpenDialog(SDL_Window* parent) {
    // Static, so the filter list outlives this call; the answer arrives later, through the
    // callback.
    static const QVUIDialogFileFilter kFilters[] = {{"Cassette Images", "cas;wav;flac;ogg"}, {"All Files", "*"}};
    QVUIShowOpenFileDialog(QVUIDialogKey("cass"), FileCallback, (void*)(intptr_t)kFileAction_Open, parent, kFilters, 2, false, nullptr);
}

void ExtractDialog(SDL_Window* parent) {
    static const QVUIDialogFileFilter kFilters[] = {{"All Files", "*"}};
    QVUIShowSaveFileDialog(QVUIDialogKey("tapx"), FileCallback, (void*)(intptr_t)kFileAction_Extract, parent, kFilters, 1, nullptr);
}

void SaveDialog(SDL_Window* parent, bool wav) {
    static const QVUIDialogFileFilter kCAS[] = {{"Atari Cassette Image", "cas"}};
    static const QVUIDialogFileFilter kWAV[] = {{"Waveform Audio", "wav"}};
    if (wav)
        QVUIShowSaveFileDialog(QVUIDialogKey("casa"), FileCallback, (void*)(intptr_t)kFileAction_SaveWAV, parent, kWAV, 1, nullptr);
    else
        QVUIShowSaveFileDialog(QVUIDialogKey("cass"), FileCallback, (void*)(intptr_t)kFileAction_SaveCAS, parent, kCAS, 1, nullptr);
}

// Callers must first check that there is an editor and an image, as both are dereferenced here.
// The decoder follows the view's choice of FSK or turbo data.
QVTapeDecoder MakeDecoder(const TapeEditorWindow& w) {
    return QVTapeDecoder(*w.mpDeck, *w.mpDeck->GetImage(), w.mpEditor->mbShowTurboData);
}

void CopyDecodedData(const TapeEditorWindow& w) {
    if (!w.mpEditor || !w.mAnalysis.HasDecodedData())
        return;
    const TapeSelection& sel = w.mpEditor->GetSelection();
    const std::string text =
        TapeFormatDecodedData(w.mAnalysis.mResults, sel.mbValid ? sel.mStart : 0, sel.mbValid ? sel.mEnd : 0);
    // With nothing to copy, the clipboard keeps its former contents.
    if (!text.empty())
        SDL_SetClipboardText(text.c_str());
}

// Repeats the last analysis on the tape as it is now. The menu and the Z key both come here, with
// flip set by the second menu item or by Shift.
void ReAnalyze(TapeEditorWindow& w, bool flip) {
    if (!w.mpEditor || !w.mpEditor->GetImage())
        return;
    if (flip)
        w.mAnalysis.ReAnalyzeFlip(MakeDecoder(w));
    else
        w.mAnalysis.ReAnalyze(MakeDecoder(w));
}

// Does the action without asking. Exceptions are left to the callers, GuardedTapeAction and
// RenderPrompts, which both report them.
void PerformTapeAction(TapeEditorWindow& w, int action, SDL_Window* parent) {
    if (!w.mpDeck)
        return;
    switch (action) {
        case kTapeAction_New:
            w.mpDeck->LoadNew();
            // Follows at once, so the rest of this frame is drawn with the new image and its
            // length.
            FollowDeck(w, w.mpDeck, false);
            break;
        case kTapeAction_Open:
            // This only shows the dialog. The old tape stays mounted until RunFileAction has a
            // path and the new file has been read.
            OpenDialog(parent);
            break;
        case kTapeAction_Reload:
            Reload(w);
            break;
        default:
            break;
    }
}

// Both texts are used as fprintf formats with the exception's message, so each must keep exactly
// one %s.
constexpr const char* kReloadFailed = "[TapeEditor] ERROR: Reload failed: %s\n";
constexpr const char* kOperationFailed = "[TapeEditor] ERROR: Operation failed: %s\n";

// An action that would drop a modified tape asks first.
void GuardedTapeAction(TapeEditorWindow& w, int action, SDL_Window* parent, const char* failText) {
    if (w.mpDeck && w.mpDeck->IsDirty()) {
        // The action waits here until the prompt is answered; RenderPrompts runs it on OK and
        // drops it on Cancel.
        w.mPendingAction = action;
        w.mbDiscardPending = true;
        return;
    }
    try {
        PerformTapeAction(w, action, parent);
    } catch (const KQException& e) {
        fprintf(stderr, failText, e.c_str());
    }
}

void SaveAsCAS(TapeEditorWindow& w, SDL_Window* parent) {
    const IQVCassetteImage* image = w.mpEditor ? w.mpEditor->GetImage() : nullptr;
    // The warning comes before the file dialog, which RenderPrompts then opens if the user goes
    // on.
    if (image && image->HasCASIncompatibleStdBlocks())
        w.mbCASIncompatPending = true;
    else
        SaveDialog(parent, false);
}

// Reports a choice of Close through the close flag, so the caller can finish the ImGui window
// before shutting it.
void RenderMenus(TapeEditorWindow& w, SDL_Window* parent, bool& close) {
    // Stays valid through the actions below: they change the tape in the same deck, and FollowDeck
    // replaces the editor only for a different one.
    QVTapeEditor* ed = w.mpEditor.get();
    // Implies that ed is not null. The conditions below test it first, so the calls through ed are
    // skipped when there is no editor.
    const bool hasImage = ed && ed->GetImage();
    const bool hasRange = hasImage && !ed->GetSelection().IsEmpty();
    if (!ImGui::BeginMenuBar())
        return;

    if (BeginMenu("File")) {
        if (MenuItem("New", nullptr, false, w.mpDeck != nullptr))
            GuardedTapeAction(w, kTapeAction_New, parent, kOperationFailed);
        if (MenuItem("Open...", "Ctrl+O", false, w.mpDeck != nullptr))
            GuardedTapeAction(w, kTapeAction_Open, parent, kOperationFailed);
        if (MenuItem("Reload", "Ctrl+R", false, hasImage && CanReload(w)))
            GuardedTapeAction(w, kTapeAction_Reload, parent, kReloadFailed);
        if (MenuItem("Save As CAS...", nullptr, false, hasImage))
            SaveAsCAS(w, parent);
        if (MenuItem("Save As WAV...", nullptr, false, hasImage))
            SaveDialog(parent, true);
        ImGui::Separator();
        if (MenuItem("Close"))
            close = true;
        ImGui::EndMenu();
    }

    if (BeginMenu("Edit")) {
        if (MenuItem("Undo", "Ctrl+Z", false, hasImage && ed->CanUndo()))
            ed->Undo();
        if (MenuItem("Redo", "Ctrl+Y", false, hasImage && ed->CanRedo()))
            ed->Redo();
        ImGui::Separator();
        if (MenuItem("Select All", "Ctrl+A", false, hasImage))
            ed->SelectAll();
        if (MenuItem("Deselect", "Ctrl+Shift+A", false, hasImage))
            ed->DeselectAll();
        if (MenuItem("Cut", "Ctrl+X", false, hasRange))
            ed->Cut();
        if (MenuItem("Copy", "Ctrl+C", false, hasRange))
            ed->Copy();
        if (MenuItem("Copy Decoded Data", "Ctrl+Shift+C", false, w.mAnalysis.HasDecodedData()))
            CopyDecodedData(w);
        if (MenuItem("Paste", "Ctrl+V", false, hasImage && ed->HasClip()))
            ed->Paste();
        if (MenuItem("Delete", "Del", false, hasRange))
            ed->Delete();
        ImGui::Separator();
        // Block conversion is offered for a selection while the FSK data is shown, not the turbo
        // data.
        const bool fsk = hasRange && !ed->mbShowTurboData;
        if (MenuItem("Convert to Standard Block", nullptr, false, fsk))
            ed->ConvertToStdBlock();
        if (MenuItem("Convert to Raw Block", nullptr, false, fsk))
            ed->ConvertToRawBlock();
        if (MenuItem("Repeat Last Analysis", "Z", false, hasImage))
            ReAnalyze(w, false);
        if (MenuItem("Repeat Last Analysis (Flip Mode)", "Shift+Z", false, hasImage))
            ReAnalyze(w, true);
        ImGui::EndMenu();
    }

    if (BeginMenu("View")) {
        if (ed) {
            if (MenuItem("FSK Data", nullptr, !ed->mbShowTurboData))
                ed->mbShowTurboData = false;
            if (MenuItem("Turbo Data", nullptr, ed->mbShowTurboData))
                ed->mbShowTurboData = true;
        }
        ImGui::Separator();
        static const char* const kSignals[] = {"No Signal", "Waveform", "Spectrogram"};
        for (uint8 i = 0; i < 3; ++i) {
            if (MenuItem(kSignals[i], nullptr, w.mSignalDisplay == i))
                w.mSignalDisplay = i;
        }
        ImGui::Separator();
        // The item is enabled for the spectrogram alone, display 2, but the choice is kept while
        // another display is shown.
        if (MenuItem("Show Frequency Guidelines", nullptr, w.mbShowFrequencyGuidelines, w.mSignalDisplay == 2))
            w.mbShowFrequencyGuidelines = !w.mbShowFrequencyGuidelines;
        ImGui::EndMenu();
    }

    if (BeginMenu("Data")) {
        if (MenuItem("Extract C: File...", nullptr, false, hasRange))
            ExtractDialog(parent);
        ImGui::EndMenu();
    }

    if (BeginMenu("Options")) {
        if (MenuItem("Capture SIO Tape Decoding", nullptr, w.mbCaptureEnabled))
            SetCaptureEnabled(w, !w.mbCaptureEnabled);
        if (MenuItem("Store Waveform On Load", nullptr, w.mbStoreWaveformOnLoad))
            w.mbStoreWaveformOnLoad = !w.mbStoreWaveformOnLoad;
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

// A toolbar button, drawn as pressed while its tool is the current one.
bool ToolButton(const char* label, bool current) {
    // The flag is passed by value, so the push and the pop agree even though the caller changes
    // the tool after a press.
    if (current)
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool pressed = ImGui::Button(label);
    if (current)
        ImGui::PopStyleColor();
    QVUIRecordItemRect(label);
    return pressed;
}

void RenderToolbar(TapeEditorWindow& w) {
    // Label and tool are paired because the buttons are not in the order of the enum.
    static const struct {
        const char* mpLabel;
        uint8 mTool;
    } kTools[] = {{"Scroll", kTool_Scroll}, {"Draw", kTool_Draw}, {"Select", kTool_Select}, {"Insert", kTool_Insert}};
    for (const auto& t : kTools) {
        if (ToolButton(t.mpLabel, w.mTool == t.mTool))
            w.mTool = t.mTool;
        ImGui::SameLine();
    }
    static const char* const kAnalyze[] = {"Analyze (FSK sync)", "Analyze (FSK PLL)", "Analyze (T2000)"};
    // The button names the current decoder, using the same index order as the popup's list below.
    if (ToolButton(w.mAnalysis.mDecoder < 3 ? kAnalyze[w.mAnalysis.mDecoder] : "Analyze", w.mTool == kTool_Analyze))
        w.mTool = kTool_Analyze;
    ImGui::SameLine();
    if (ImGui::ArrowButton("##analyze_drop", ImGuiDir_Down))
        ImGui::OpenPopup("AnalyzePopup");
    QVUIRecordItemRect("##analyze_drop");
    if (ImGui::BeginPopup("AnalyzePopup")) {
        static const char* const kDecoders[] = {"FSK (using sync)", "FSK (using PLL)", "T2000"};
        for (uint8 i = 0; i < 3; ++i) {
            if (MenuItem(kDecoders[i])) {
                w.mAnalysis.mDecoder = i;
                // Choosing a decoder also makes Analyze the current tool, so the next drag uses
                // it.
                w.mTool = kTool_Analyze;
            }
        }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    QVTapeEditor* ed = w.mpEditor.get();
    const bool hasRange = ed && ed->GetImage() && !ed->GetSelection().IsEmpty();
    // The button is drawn without a selection too, but then a press does nothing. It is recorded
    // under a name of its own to keep it apart from the menu's "Delete".
    if (ImGui::Button("Delete") && hasRange)
        ed->Delete();
    QVUIRecordItemRect("Delete##toolbar");
    ImGui::SameLine();
    if (ImGui::Button("Filter"))
        ImGui::OpenPopup("FilterPopup");
    QVUIRecordItemRect("Filter");
    if (ImGui::BeginPopup("FilterPopup")) {
        // The items are enabled only when hasRange is true, which implies that ed is not null.
        if (MenuItem("FSK direct sample (~2000 baud)", nullptr, false, hasRange))
            ed->Filter(TapeFilterMode::FSKDirectSample2000Baud);
        if (MenuItem("FSK direct sample (~1000 baud)", nullptr, false, hasRange))
            ed->Filter(TapeFilterMode::FSKDirectSample1000Baud);
        ImGui::EndPopup();
    }
}

// Draws one row of decoded bytes for the samples s0 to s1. How much is shown depends on a byte's
// width: above 18 pixels its hex value, above 2 a filled box, and below that just the line at its
// start. Bit marks need more than 20 pixels.
void RenderDecodedRow(TapeEditorWindow& w, ImDrawList* dl, const TapeDecodedBlocks& r, float left, float top, float width,
                      uint32 s0, uint32 s1) {
    for (const TapeDecodedBlock& b : r.mBlocks) {
        if (b.mSampleEnd < s0 || b.mSampleStart > s1)
            continue;
        for (uint32 i = 0; i < b.mByteCount; ++i) {
            const TapeDecodedByte& byte = r.mBytes[b.mStartByte + i];
            // A byte ends where the next one starts, so a block needs one more entry in mBytes
            // after its last byte to mark the end.
            const uint32 next = r.mBytes[b.mStartByte + i + 1].mStartSample;
            if (next < s0 || byte.mStartSample > s1)
                continue;
            const float x1 = left + SampleEdgeToClientX(w, byte.mStartSample, width);
            const float x2 = left + SampleEdgeToClientX(w, next, width);
            const float bw = x2 - x1;
            // Bytes after the checksum position do not belong to the checked data and are drawn in
            // grey, even in a valid block.
            const bool past = i > b.mChecksumPos;
            const bool checksum = !past && i == b.mChecksumPos;
            const bool valid = !past && b.mbValid;
            dl->AddLine(ImVec2(x1, top), ImVec2(x1, top + 16), valid ? 0xFFC4FF80 : 0xFF707070);
            if (bw > 20) {
                for (uint32 k = 0; k < 10; ++k) {
                    const uint32 pos = byte.mStartSample + byte.mBitSampleOffsets[k];
                    if (pos >= next)
                        continue;
                    // Marks 1 to 8 are the data bits, lowest first. With suspicious bit 3 and
                    // value 1, byte 0x04 is marked because its bit 2 is set, while byte 0x00 is
                    // not.
                    const bool suspect = k >= 1 && k <= 8 && b.mSuspiciousBit == k &&
                                         ((byte.mData >> (k - 1)) & 1) == b.mSuspiciousBitValue;
                    const float x = left + SampleEdgeToClientX(w, pos, width);
                    dl->AddLine(ImVec2(x, top), ImVec2(x, top + 8), suspect ? 0xFFFF4499 : 0xFF606060);
                }
            }
            // The order decides: a byte with its flag set gets the first colour even in a valid
            // block, and the checksum has its own colour only when the block is not valid.
            const uint32 colour = (byte.mFlags & 1) ? 0 : valid ? 1 : checksum ? 2 : 3;
            if (bw > 18) {
                static const ImU32 kText[] = {0xFF4040FF, 0xFFE0FF80, 0xFFFF4499, 0xFFE0E0E0};
                char text[4];
                snprintf(text, sizeof text, "%02X", byte.mData);
                const float tw = ImGui::CalcTextSize("00").x;
                dl->AddText(ImVec2(x1 + (bw - tw) / 2, top), kText[colour], text);
            } else if (bw > 2) {
                static const ImU32 kBox[] = {0xFF6060DF, 0xFFC8DF80, 0xFFFF4499, 0xFF808080};
                dl->AddRectFilled(ImVec2(x1 + 1, top + 1), ImVec2(x2, top + 15), kBox[colour]);
            }
        }
        const float xe = left + SampleEdgeToClientX(w, b.mSampleEnd, width);
        dl->AddLine(ImVec2(xe, top), ImVec2(xe, top + 16), 0xFFC0C0C0);
    }
}

// The time ruler: ticks at least 100 pixels apart, labelled with the time at each.
void RenderRuler(const TapeEditorWindow& w, ImDrawList* dl, float left, float top, float bottom, float width, int64 F,
                 int64 R) {
    // The interval is in milliseconds and ipx is the same distance in pixels. At zoom -12 a
    // millisecond is about 0.0078 pixels, so an interval of 20000 would put the ticks about 156
    // pixels apart.
    const double pxPerMs = std::ldexp(1.0, w.mZoom) * 31960.223214285714 / 1000.0;
    const double interval = QVTapeRulerInterval(w.mZoom);
    const double ipx = interval * pxPerMs;
    // F and R are the tape pixels at the strip's edges. Positions come from k times the spacing,
    // not from a running sum, so rounding errors do not build up along the tape; no tick lies
    // before zero.
    for (int64 k = std::max<int64>((int64)std::floor(F / ipx), 0); k < (int64)std::ceil(R / ipx); ++k) {
        const float x = (float)std::llround(k * ipx) + (float)(int64)(width / 2) - (float)w.mScroll + left;
        dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), 0xFF404040);
        // The time of the tick's position, in whole milliseconds.
        const double samples = std::ldexp(k * ipx, -w.mZoom);
        const std::string label = QVTapeRulerLabel((uint64)std::llround(samples * 1000.0 / 31960.223), interval);
        dl->AddText(ImVec2(x + 4, top + 4), 0xFFEEEEEE, label.c_str());
    }
}

void RenderPlayHead(const TapeEditorWindow& w, ImDrawList* dl, float left, float top, float bottom, float width) {
    const float x = SampleToClientX(w, w.mDeckPosition, width) + left;
    // The margin lets the marker, 8 pixels to each side, slide out of view instead of vanishing at
    // the edge.
    if (x < left - 16 || x >= left + width + 16)
        return;
    // Recording is tested first, so it sets the colour even if the deck also reports playing.
    const ImU32 c = w.mbDeckRecording ? 0xFF0000FF : w.mbDeckPlaying ? 0xFFFF8040 : 0xFF808080;
    dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), c);
    dl->AddTriangleFilled(ImVec2(x - 8, bottom), ImVec2(x + 8, bottom), ImVec2(x, bottom - 14), c);
}

// Draws the tape and then handles the mouse on it, so an edit made here shows in the next frame.
// Layers are drawn from back to front: regions, ruler, play head, signal, bit trace, decoded
// bytes, selection and draw preview.
void RenderStrip(TapeEditorWindow& w, float height) {
    QVTapeEditor* ed = w.mpEditor.get();
    IQVCassetteImage* image = ed ? ed->GetImage() : nullptr;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 16.0f);
    w.mViewWidth = width;
    // Claims both mouse buttons for the strip, so a drag on it does not move the window.
    ImGui::InvisibleButton("##tapeview", ImVec2(width, height), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // An invisible button reports no label of its own to the item hooks that tests read.
    {
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), "Tape Strip", 0);
    }
    QVUIRecordItemRect("Tape Strip");
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = origin.x, top = origin.y, bottom = origin.y + height;
    dl->PushClipRect(origin, ImVec2(left + width, bottom), true);
    // Without a tape the strip stays empty.
    if (image)
        dl->AddRectFilled(origin, ImVec2(left + width, bottom), 0xFF000000);

    const uint32 length = TapeLength(w);
    // A signal display moves the bit trace down. In a strip 400 pixels high the trace runs from
    // 100 to 300 without one; with one the signal takes 50 to 150 and the trace 250 to 350.
    const bool signal = image && w.mSignalDisplay && image->GetWaveformLength();
    const float y1 = top + (signal ? 5 * height / 8 : height / 4);
    const float y0 = top + (signal ? 7 * height / 8 : 3 * height / 4);
    const float areaTop = top + height / 8, areaBottom = top + 3 * height / 8;
    const float decodedTop = y0 + 5;

    if (image && length) {
        const int64 F = w.mScroll - (int64)(width / 2), R = w.mScroll + (int64)(width / 2);
        const sint32 z = w.mZoom;
        // A column is one pixel holding 2^-z samples when zoomed out, or one sample 2^z pixels
        // wide when zoomed in. The range reaches a little past both edges. At zoom 3 with scroll
        // 1000 and width 800, F is 600 and R is 1400, so c0 is 599 >> 3 = 74 and c1 is 177 on a
        // long enough tape.
        const int64 c0 = z <= 0 ? std::max<int64>(F - 1, 0) : std::max<int64>((F - 1) >> z, 0);
        const int64 c1 = z <= 0 ? std::min<int64>(((int64)(length - 1) >> -z) + 1, R + 1)
                                : std::min<int64>(length, (R >> z) + 2);
        const uint32 perColumn = z <= 0 ? 1u << -z : 1;
        const float colWidth = z > 0 ? (float)(1 << z) : 1.0f;
        // The left side of the first column, which may lie outside the strip: in the example above
        // it is 400 + 592 - 1000, 8 pixels left of the edge.
        const float x0 = left + (float)((int64)(width / 2) + (z <= 0 ? c0 : c0 << z) - w.mScroll);
        const uint32 s0 = (uint32)(z <= 0 ? c0 << -z : c0);
        const int64 n = c1 - c0;
        const uint32 s1 = n > 0 ? s0 + (uint32)(n * perColumn) : s0;

        // Regions: blank, raw data, standard data.
        static const ImU32 kRegionColors[3] = {0xFF1D1D1D, 0xFF600000, 0xFF003A00};
        for (int64 i = 0; i < n;) {
            // A column takes the region of its middle sample. Neighbouring columns with their
            // middle in the same region are joined into one rectangle, and j starts at i + 1, so
            // the loop advances even if the region's length is 0.
            const uint32 mid = s0 + (uint32)(i * perColumn) + perColumn / 2;
            const QVCassetteRegionInfo info = image->GetRegionInfo(mid);
            const uint64 regionEnd = (uint64)info.mRegionStart + info.mRegionLength;
            int64 j = i + 1;
            while (j < n && s0 + (uint64)j * perColumn + perColumn / 2 < regionEnd)
                ++j;
            dl->AddRectFilled(ImVec2(x0 + i * colWidth, top), ImVec2(std::min(x0 + j * colWidth, left + width), bottom),
                              kRegionColors[std::min<uint32>(info.mRegionType, 2)]);
            i = j;
        }

        RenderRuler(w, dl, left, top, bottom, width, F, R);
        RenderPlayHead(w, dl, left, top, bottom, width);

        const bool turbo = ed->mbShowTurboData;
        if (n >= 2 && signal) {
            if (w.mSignalDisplay == 2 && w.mpSpectrogram && areaBottom - areaTop > 2) {
                // One 128-point spectrum per column, centred on its first sample.
                const uint32 rows = (uint32)(areaBottom - areaTop);
                std::vector<uint8> column(rows);
                const uint32* palette = w.mpSpectrogram->GetPalette();
                alignas(32) float samples[QVTapeSpectrogram::kPoints];
                for (int64 j = 0; j < n; ++j) {
                    // At the tape's start the window reaches back before sample 0. For sample 0,
                    // from is -64, so 64 zeros stay in front and 64 samples are read behind them.
                    const sint64 from = (sint64)s0 + j * perColumn - 64;
                    std::fill(std::begin(samples), std::end(samples), 0.0f);
                    const uint32 skip = from < 0 ? (uint32)-from : 0;
                    image->ReadWaveform(samples + skip, (uint32)std::max<sint64>(from, 0), 128 - skip, turbo);
                    w.mpSpectrogram->Column(samples, rows, areaBottom - areaTop, column.data());
                    const float x = x0 + j * colWidth;
                    // Runs of one colour as one rectangle.
                    for (uint32 y = 0; y < rows;) {
                        uint32 e = y + 1;
                        while (e < rows && column[e] == column[y])
                            ++e;
                        dl->AddRectFilled(ImVec2(x, areaTop + y), ImVec2(x + colWidth, areaTop + e), palette[column[y]]);
                        y = e;
                    }
                    // Guide lines at the two FSK tones, dashed in eight-column pieces.
                    if (w.mbShowFrequencyGuidelines && ((c0 + j + 4) & 8)) {
                        for (float f : {15.999998f / 26.666664f, 10.666666f / 26.666664f}) {
                            const float y = std::floor(areaTop + f * (areaBottom - areaTop));
                            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + colWidth, y + 1), 0xFF404040);
                        }
                    }
                }
            } else {
                const float mid = (areaTop + areaBottom) * 0.5f;
                dl->AddLine(ImVec2(left, mid), ImVec2(left + width, mid), 0xFF808080);
                // Maps +1 to the top of the signal area, 0 to its middle and -1 to its bottom.
                const auto level = [&](float v) { return areaBottom + (0.5f * v + 0.5f) * (areaTop - areaBottom); };
                if (z < 0) {
                    for (int64 j = 0; j < n; ++j) {
                        const uint32 s = s0 + (uint32)(j * perColumn);
                        // Reads one sample beyond the column, so neighbouring bars share a sample
                        // and a steep slope shows no gap. The extra pixel of height below keeps a
                        // flat signal visible.
                        const QVCassetteWaveformMinMax mm = image->ReadWaveformMinMax(s, perColumn + 1, turbo);
                        const float x = x0 + j;
                        dl->AddRectFilled(ImVec2(x, level(mm.mMax)), ImVec2(x + 1, level(mm.mMin) + 1), 0xFFFFFFFF);
                    }
                } else {
                    ImVec2 prev;
                    for (int64 j = 0; j < n; ++j) {
                        float v = 0;
                        image->ReadWaveform(&v, s0 + (uint32)j, 1, turbo);
                        const ImVec2 p(x0 + j * colWidth, level(v));
                        if (j)
                            dl->AddLine(prev, p, 0xFFFFFFFF);
                        prev = p;
                    }
                }
            }
        }

        // Bit trace.
        if (n > 0) {
            // Worked out here again because GoToLocation and FollowDeck change the zoom without
            // touching the palette.
            QVTapeDensityPalette(z, w.mDensityPalette, w.mDensityShift);
            const sint32 shift = w.mDensityShift;
            bool prev = false;
            for (int64 j = 0; j < n; ++j) {
                const uint32 s = s0 + (uint32)(j * perColumn);
                const float x = x0 + j * colWidth;
                // Zoomed out, a column shows densities: ones on the upper line, zeros on the lower
                // and transitions in between. A transition counts for both lines, and a stretch of
                // steady ones lights only the upper line.
                if (z < 0) {
                    const QVCassetteTransitionInfo t = image->GetTransitionInfo(s, perColumn, turbo);
                    const uint32 tr = t.mTransitions;
                    if (tr + t.mOnesAfterOne)
                        dl->AddRectFilled(ImVec2(x, y1), ImVec2(x + 1, y1 + 1), w.mDensityPalette[(tr + t.mOnesAfterOne) >> shift]);
                    if (tr && y0 - y1 > 2)
                        dl->AddRectFilled(ImVec2(x, y1 + 1), ImVec2(x + 1, y0), w.mDensityPalette[tr >> shift]);
                    if (tr + t.mZerosAfterZero)
                        dl->AddRectFilled(ImVec2(x, y0), ImVec2(x + 1, y0 + 1), w.mDensityPalette[(tr + t.mZerosAfterZero) >> shift]);
                } else {
                    const bool bit = image->GetBit(s, turbo);
                    // Draws the previous bit's level up to this column, then a vertical line if
                    // the bit changed, so the first column just sets prev.
                    if (j) {
                        dl->AddLine(ImVec2(x - colWidth, prev ? y1 : y0), ImVec2(x, prev ? y1 : y0), 0xFFE0E0E0);
                        if (bit != prev)
                            dl->AddLine(ImVec2(x, y1), ImVec2(x, y0), 0xFFE0E0E0);
                    }
                    prev = bit;
                }
            }
            // The analysis result takes the first row and the live capture the second, 20 pixels
            // lower, so both can be seen at once.
            RenderDecodedRow(w, dl, w.mAnalysis.mResults, left, decodedTop, width, s0, s1);
            RenderDecodedRow(w, dl, w.mCapture.GetResults(), left, decodedTop + 20, width, s0, s1);
        }
    } else if (image) {
        // A tape of length 0 still gets its ruler and play head.
        RenderRuler(w, dl, left, top, bottom, width, w.mScroll - (int64)(width / 2), w.mScroll + (int64)(width / 2));
        RenderPlayHead(w, dl, left, top, bottom, width);
    }

    // Selection and the draw preview.
    if (image && ed->GetSelection().mbValid) {
        const TapeSelection& sel = ed->GetSelection();
        const float xs = left + SampleEdgeToClientX(w, sel.mStart, width);
        const float xe = left + SampleEdgeToClientX(w, sel.mEnd, width);
        if (sel.mAnchor == sel.mCaret)
            dl->AddLine(ImVec2(xs, top), ImVec2(xs, bottom), 0xC0808080);
        else if (xs < xe)
            dl->AddRectFilled(ImVec2(xs, top), ImVec2(xe, bottom), 0x60FF8040);
    }
    if (image && w.mbDrawing) {
        const float xa = left + SampleToClientX(w, std::min(w.mDrawStart, w.mDrawCurrent), width);
        const float xb = left + SampleToClientX(w, std::max(w.mDrawStart, w.mDrawCurrent), width);
        const float y = w.mbDrawLevel ? y1 : y0;
        dl->AddRect(ImVec2(xa - 2, y - 2), ImVec2(xb + 2, y + 2), 0xFF0000FF);
    }
    dl->PopClipRect();

    // Input: none without a tape.
    if (!image) {
        // Ends a drag whose tape has gone, so it does not carry on with the next one.
        w.mbDragging = w.mbDrawing = false;
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const float mx = io.MousePos.x - left;
    if (hovered && io.MouseWheel != 0) {
        w.mWheelRemainder += io.MouseWheel;
        // Only whole steps change the zoom. The 0.01 makes up for inexact sums: a remainder of
        // 0.995 counts as one step and leaves -0.005.
        const int steps = (int)(w.mWheelRemainder > 0 ? std::trunc(w.mWheelRemainder + 0.01f)
                                                      : std::trunc(w.mWheelRemainder - 0.01f));
        w.mWheelRemainder -= (float)steps;
        SetZoom(w, w.mZoom + steps, mx, width);
    }
    if (!ed)
        return;
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        w.mbDragging = true;
        w.mLastMouseX = mx;
        w.mDragTool = w.mTool;
        switch (w.mTool) {
            case kTool_Insert:
            case kTool_Analyze:
                // The caret set here is the anchor that the drag extends from.
                ed->SetCaret(ClientXToSampleEdge(w, mx, width, true));
                break;
            case kTool_Draw:
                ed->ClearSelection();
                w.mbDrawing = true;
                // A press above the middle of the bit trace draws ones, below it zeros; the middle
                // is lower when a signal is shown. The level then holds for the whole drag.
                w.mbDrawLevel = io.MousePos.y - top < (signal ? 3 * height / 4 : height / 2);
                w.mDrawStart = w.mDrawCurrent = ClientXToSample(w, mx, width);
                break;
            case kTool_Select:
                // With Shift the old anchor stays and the other end moves to the pointer.
                if (io.KeyShift && ed->GetSelection().mbValid)
                    ed->SetSelection(ed->GetSelection().mAnchor, ClientXToSampleEdge(w, mx, width, true));
                else
                    ed->SetCaret(ClientXToSampleEdge(w, mx, width, true));
                break;
            default:
                break;
        }
    } else if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        w.mbDragging = true;
        w.mLastMouseX = mx;
        w.mDragTool = kTool_Scroll;
    }

    if (!w.mbDragging)
        return;
    // Hovering is not tested here, so a drag goes on when the pointer leaves the strip. The code
    // after this block runs once, when both buttons are up.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        switch (w.mDragTool) {
            case kTool_Scroll:
                // Subtracting makes the tape follow the pointer: dragging right brings earlier
                // tape into view.
                w.mScroll = std::clamp<int64>(w.mScroll - (int64)(mx - w.mLastMouseX), 0, w.mScrollLimit);
                w.mLastMouseX = mx;
                break;
            case kTool_Draw:
                w.mDrawCurrent = ClientXToSample(w, mx, width);
                break;
            case kTool_Insert: {
                const uint32 anchor = ed->GetSelection().mAnchor;
                // An insertion grows to the right of its anchor, and its end may lie beyond the
                // tape, so the length is not used as a bound.
                ed->SetSelection(anchor, std::max(ClientXToSampleEdge(w, mx, width, false), anchor));
                break;
            }
            // Select and Analyze both extend the selection, in either direction but within the
            // tape.
            default:
                ed->SetSelection(ed->GetSelection().mAnchor, ClientXToSampleEdge(w, mx, width, true));
                break;
        }
        return;
    }

    switch (w.mDragTool) {
        case kTool_Analyze: {
            const TapeSelection sel = ed->GetSelection();
            if (!sel.IsEmpty() && ed->GetImage())
                w.mAnalysis.Analyze(MakeDecoder(w), sel.mStart, sel.mEnd);
            // The range served just to mark what to decode, so it does not remain as a selection.
            ed->ClearSelection();
            break;
        }
        case kTool_Insert:
            ed->Insert();
            break;
        case kTool_Draw:
            if (w.mbDrawing && ed->GetImage()) {
                w.mbDrawing = false;
                // Puts the ends in order, since b - a is unsigned and would wrap after a drag to
                // the left.
                const uint32 a = std::min(w.mDrawStart, w.mDrawCurrent);
                const uint32 b = std::max(w.mDrawStart, w.mDrawCurrent);
                if (a < b)
                    ed->Draw(a, b - a, w.mbDrawLevel);
            }
            w.mbDrawing = false;
            break;
        default:
            break;
    }
    w.mbDragging = false;
}

// Shows the selection for the Select, Insert and Analyze tools and otherwise the current tool's
// hint. A selection of the first 31960 samples reads "Selected 1.000s in range 0.000s-1.000s |
// 31960 samples in 0-31960".
void RenderStatus(const TapeEditorWindow& w) {
    const QVTapeEditor* ed = w.mpEditor.get();
    static const char* const kHints[] = {
        "Scroll tool: left-drag to scroll to other parts of the tape",
        "Select tool: left-drag to select a region of bits",
        "Draw tool: left-click or drag to set or reset bits",
        "Insert tool: left-drag to the right to insert tape",
        "Analyze tool: left-drag over range to decode as standard bytes",
    };
    const uint8 tool = std::min<uint8>(w.mTool, kTool_Analyze);
    if (ed && tool != kTool_Scroll && tool != kTool_Draw && !ed->GetSelection().IsEmpty()) {
        const TapeSelection& sel = ed->GetSelection();
        const uint32 n = sel.mEnd - sel.mStart;
        char text[160];
        snprintf(text, sizeof text, "Selected %.3fs in range %.3fs-%.3fs | %u sample%s in %u-%u",
                 (double)((float)n * kSecondsPerSample), (double)((float)sel.mStart * kSecondsPerSample),
                 (double)((float)sel.mEnd * kSecondsPerSample), n, n == 1 ? "" : "s", sel.mStart, sel.mEnd);
        ImGui::TextUnformatted(text);
        QVUIRecordItemRect(text);
        return;
    }
    ImGui::TextUnformatted(kHints[tool]);
    QVUIRecordItemRect(kHints[tool]);
}

void RenderShortcuts(TapeEditorWindow& w, SDL_Window* parent) {
    // An open popup blocks the shortcuts, so keys pressed while a menu or prompt is open do not
    // edit the tape.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    QVTapeEditor* ed = w.mpEditor.get();
    const ImGuiIO& io = ImGui::GetIO();
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); };
    // Letters without a key of their own in ImGui's table: the back end's key index is the
    // scan code.
    const auto pressedLetter = [](SDL_Scancode code) { return ImGui::IsKeyPressed((int)code, true); };
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;
    if (ctrl && pressedLetter(SDL_SCANCODE_O))
        GuardedTapeAction(w, kTapeAction_Open, parent, kOperationFailed);
    if (ctrl && pressedLetter(SDL_SCANCODE_R) && ed && ed->GetImage() && CanReload(w))
        GuardedTapeAction(w, kTapeAction_Reload, parent, kReloadFailed);
    if (ctrl && shift && pressed(ImGuiKey_C))
        CopyDecodedData(w);
    if (!ed)
        return;
    // Shift is left out here because Ctrl+Shift+Z means Redo below.
    if (ctrl && !shift && pressed(ImGuiKey_Z))
        ed->Undo();
    if (ctrl && (pressed(ImGuiKey_Y) || (shift && pressed(ImGuiKey_Z))))
        ed->Redo();
    if (ctrl && pressed(ImGuiKey_A))
        shift ? ed->DeselectAll() : ed->SelectAll();
    if (ctrl && pressed(ImGuiKey_X))
        ed->Cut();
    if (ctrl && !shift && pressed(ImGuiKey_C))
        ed->Copy();
    if (ctrl && pressed(ImGuiKey_V))
        ed->Paste();
    if (pressed(ImGuiKey_Delete))
        ed->Delete();
    // Plain Z repeats the analysis, and Shift+Z does it in flip mode. Ctrl is excluded to keep
    // Undo and Redo apart from it.
    if (!ctrl && !alt && pressed(ImGuiKey_Z))
        ReAnalyze(w, shift);
}

void RenderPrompts(TapeEditorWindow& w, SDL_Window* parent) {
    if (w.mbDiscardPending) {
        // Cleared at once, so the popup is opened a single time and can be closed again by its
        // buttons.
        w.mbDiscardPending = false;
        ImGui::OpenPopup("Unsaved Tape##TapeDiscard");
    }
    if (w.mbCASIncompatPending) {
        w.mbCASIncompatPending = false;
        ImGui::OpenPopup("CAS Compatibility##CASIncompat");
    }
    const ImVec2 button(120, 0);
    if (ImGui::BeginPopupModal("Unsaved Tape##TapeDiscard", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("The current tape has not been saved. Continue anyway?");
        QVUIRecordItemRect("The current tape has not been saved. Continue anyway?");
        ImGui::Separator();
        const bool ok = ImGui::Button("OK", button);
        QVUIRecordItemRect("OK");
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel", button);
        QVUIRecordItemRect("Cancel");
        if (ok || cancel) {
            ImGui::CloseCurrentPopup();
            // The action is copied out and cleared before it runs, so neither Cancel nor a failure
            // leaves it waiting.
            const int action = w.mPendingAction;
            w.mPendingAction = kTapeAction_None;
            if (ok) {
                try {
                    // Called directly, as GuardedTapeAction would find the tape still modified and
                    // ask again.
                    PerformTapeAction(w, action, parent);
                } catch (const KQException& e) {
                    fprintf(stderr, kOperationFailed, e.c_str());
                }
            }
        }
        ImGui::EndPopup();
    }
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("CAS Compatibility##CASIncompat", nullptr, 0)) {
        ImGui::TextWrapped("The current tape image contains standard data blocks that have been trimmed or split. These "
                           "will be saved as FSK blocks instead, which will only work with programs that support raw "
                           "FSK pulse data. Save anyway?");
        ImGui::Separator();
        const bool save = ImGui::Button("Save", button);
        QVUIRecordItemRect("Save");
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel", button);
        QVUIRecordItemRect("Cancel");
        if (save || cancel)
            ImGui::CloseCurrentPopup();
        if (save)
            SaveDialog(parent, false);
        ImGui::EndPopup();
    }
}

}  // namespace

// Shows just the file name, cut at either kind of slash, with a star for a modified tape:
// "/tapes/a.cas" becomes "Tape Editor - *a.cas".
std::string QVTapeEditorTitle(const QVCassetteEmulator* deck) {
    if (!deck || !deck->GetImage())
        return "Tape Editor";
    std::string path = KQTextWToU8(deck->GetPath(), (int)wcslen(deck->GetPath())).c_str();
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        path = path.substr(slash + 1);
    return std::string("Tape Editor - ") + (deck->IsDirty() ? "*" : "") + (path.empty() ? "(new tape)" : path);
}

// Null until a frame has run with a deck. The object is destroyed when another deck is followed,
// so the pointer should not be kept.
QVTapeEditor* QVTapeEditorGetEditor() { return Window().mpEditor.get(); }
const TapeDecodedBlocks& QVTapeEditorGetCapture() { return Window().mCapture.GetResults(); }
bool QVTapeEditorIsCaptureEnabled() { return Window().mbCaptureEnabled; }
int64 QVTapeEditorGetScroll() { return Window().mScroll; }
sint32 QVTapeEditorGetDensityShift() { return Window().mDensityShift; }
const TapeDecodedBlocks& QVTapeEditorGetAnalysis() { return Window().mAnalysis.mResults; }
sint32 QVTapeEditorGetZoom() { return Window().mZoom; }

// Runs one frame of the editor. The file request and the deck are dealt with before anything is
// drawn, so the whole window shows one and the same tape.
void QVUIRenderTapeEditor(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    TapeEditorWindow& w = Window();
    // Done at the first frame, not at program start. From here on go-to requests reach the editor.
    if (!w.mbInitialized) {
        w.mbInitialized = true;
        w.mpSpectrogram = std::make_unique<QVTapeSpectrogram>();
        LoadSettings(w);
        QVUISetTapeEditorView(&g_goToTarget);
    }

    QVCassetteEmulator* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    RunFileAction(w, deck);
    FollowDeck(w, deck, false);
    if (deck && deck->GetImage()) {
        w.mDeckPosition = deck->GetSamplePosition();
        w.mbDeckPlaying = deck->IsPlaying();
        w.mbDeckRecording = deck->IsRecording();
    }

    // Comes after FollowDeck, which resets the zoom and scroll for a new image and would otherwise
    // undo the jump.
    if (g_goToTarget.mbPending) {
        g_goToTarget.mbPending = false;
        GoToLocation(w, g_goToTarget.mSample, g_goToTarget.mPixelsPerSample);
    }

    std::string title = QVTapeEditorTitle(deck);
    // ImGui takes the window's identity from the part after ###, so the window stays the same one
    // while its title changes.
    title += "###TapeEditor";

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(900, 500), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    bool open = true;
    const bool visible = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings);
    bool close = !open;
    if (visible) {
        RenderMenus(w, window, close);
        RenderToolbar(w);
        // Leaves one line at the bottom for the status text. In a very low window the strip is
        // left out.
        const float stripHeight = ImGui::GetContentRegionAvail().y - (ImGui::GetTextLineHeightWithSpacing() + 4);
        if (stripHeight > 10)
            RenderStrip(w, stripHeight);
        RenderStatus(w);
        RenderShortcuts(w, window);
        RenderPrompts(w, window);
    }
    ImGui::End();

    // The close box and the menu's Close both end here, after End. The capture is taken off the
    // deck, while the editor, its history and the view are kept for the next opening.
    if (close) {
        SaveSettings(w);
        SetCaptureEnabled(w, false);
        state.showTapeEditor = false;
    }
}
