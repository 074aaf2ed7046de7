// Two overlays of the desktop frame: the question before quitting, which lists the modified
// items that would be lost, and the drop-target overlay shown while files are dragged over the
// window.
#pragma once

#include <string>

struct QVUIState;
class QVSimulator;

// While showExitConfirm is set.
void QVUIRenderExitConfirm(QVSimulator* sim, QVUIState& state);
// The message of the last exit question.
const std::string& QVUIGetExitMessage();

// The drag state that the main loop's event handling keeps (window coordinates).
struct QVUIDragState {
    bool mbActive = false;
    float mX = 0;
    float mY = 0;
};
QVUIDragState& QVUIGetDragState();

// Drop rectangles that the disk explorer and the firmware manager report (x0, y0, x1, y1);
// false while they have none.
using QVUIDropRectFn = bool (*)(float& x0, float& y0, float& x1, float& y1);
void QVUISetDropRectProviders(QVUIDropRectFn diskExplorer, QVUIDropRectFn firmwareManager);

// Every frame; draws only while a drag is in progress.
void QVUIRenderDragDropOverlay();

// Where the overlay draws: the target rectangle, its label and the label box's origin.
struct QVUIDropTarget {
    float mRect[4];
    const char* mpLabel;
    float mBoxX;
    float mBoxY;
};
QVUIDropTarget QVUIComputeDropTarget(float viewportX, float viewportY, float viewportW, float viewportH,
                                     float textW, float textH);
