// The tape editor window: the deck's mounted tape as a zoomable strip of samples, with the
// edits and decoders of tapeeditoredit.h and tapeeditordecode.h behind its menus, toolbar and
// mouse tools. It never holds a tape of its own: it shows and edits what the deck has mounted.
#pragma once

#include <base/types.h>

#include <string>

class QVCassetteEmulator;
class QVSimulator;
struct QVUIState;
struct SDL_Window;

// Other windows ask for the editor through g_tapeEditorRequest (frontend/ui/tapeeditorrequest.h):
// the shell's frame opens the window, and the editor, the view registered there, centres the
// requested sample at the requested zoom at its next frame.

void QVUIRenderTapeEditor(QVSimulator& sim, QVUIState& state, SDL_Window* window);

// "Tape Editor - " with "*" for a modified tape and the file name or "(new tape)"; "Tape
// Editor" without a tape.
std::string QVTapeEditorTitle(const QVCassetteEmulator* deck);

// The window's edit model (null before it first showed a deck), its analysis and its zoom.
class QVTapeEditor;
struct TapeDecodedBlocks;
QVTapeEditor* QVTapeEditorGetEditor();
const TapeDecodedBlocks& QVTapeEditorGetAnalysis();
sint32 QVTapeEditorGetZoom();
// The view's centre in zoomed pixels from the tape start.
int64 QVTapeEditorGetScroll();
// The shift from a column's sample count to the bit trace's gray ramp.
sint32 QVTapeEditorGetDensityShift();
// The bytes captured from the deck's decoder, and whether the capture listens.
const TapeDecodedBlocks& QVTapeEditorGetCapture();
bool QVTapeEditorIsCaptureEnabled();

// The view's conversions between samples and zoomed pixels (zoom: log2 of pixels per sample).
int64 QVTapeEditorSampleToPixel(uint32 sample, sint32 zoom);
uint32 QVTapeEditorPixelToSample(int64 pixel, sint32 zoom);
