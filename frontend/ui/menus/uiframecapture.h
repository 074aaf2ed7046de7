// Per-frame pieces of the desktop shell: the presented picture copied to the clipboard or saved
// as a BMP file, the small status overlay in the lower right corner, and the main display's
// context menu with the screen text selection.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

class IDisplayBackend;
struct SDL_Surface;

// The framebuffer as last presented, in a new surface (the caller frees it), or null.
SDL_Surface* ReadFramebufferToSurface(IDisplayBackend* backend);
SDL_Surface* QVUIReadFramebuffer();

// Copies the frame that asked: its picture is read at its end, after the UI was drawn (what
// is presented), and handed to the clipboard at the start of the next frame.
void QVUIRequestCopyFrame();
// Frame end: a request reads the picture and becomes pending. Frame start: the pending copy
// goes to the clipboard.
void QVUIFrameEndCopyRequest();
void QVUIFrameStartCopyPending();

// The surface as a BMP file in memory; empty on failure.
std::vector<uint8> QVUIEncodeBMP(SDL_Surface* surface);
// Hands BMP bytes to the clipboard ("xclip" from PATH, which stays to serve them); false with
// the reason when that fails.
bool QVUICopyBMPToClipboard(const std::vector<uint8>& bmp, std::string& error);
// The clipboard program (tests name another; null restores "xclip").
void QVUISetClipboardImageProgram(const char* program);

// The save-frame file dialog's callback (any thread): the first path is saved by the next frame.
void QVUISaveFrameCallback(void* userData, const char* const* paths, int filter);
void QVUISetSaveFramePath(const char* path);
// After the UI was drawn: saves the frame when a path waits.
void QVUIFrameSaveFramePending();

// The status overlay's items, left to right.
struct QVUIStatusInputs {
    bool mbShowFPS = false;
    bool mbIndicators = false;
    bool mbRecording = false;
    bool mbRecordingPaused = false;
    bool mbPaused = false;
    float mMeasuredFPS = 0;
    float mImGuiFPS = 0;
    uint16 mDrivesLoaded = 0;  // bit n: drive n + 1 has a client and an image
    bool mbTape = false;
    bool mbTapeMoving = false;
    float mTapePosition = 0;  // seconds
};
struct QVUIStatusItem {
    char mText[24] = {};
    uint32 mColour = 0;  // ImGui packed colour; 0: the default text colour
};
void QVUIComposeStatusItems(const QVUIStatusInputs& in, std::vector<QVUIStatusItem>& items);
void QVUIRenderStatusOverlay();

// The emulated picture's rectangle in the window (the display layout sets it each frame);
// a width or height of 0 means none.
void QVUISetMainDisplayRect(float x, float y, float w, float h);
void QVUIRenderMainDisplayTextSelection();
