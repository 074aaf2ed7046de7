// What happens when the emulated program stops the CPU: by the error-mode option the debugger
// opens, the machine pauses, it cold-resets, or it pauses and the "Program Error" dialog offers
// configuration remedies and the choices Debug, Warm Reset, Restart and Pause.
#pragma once

#include <base/event.h>
#include <base/types.h>

class IQVDebugger;
class QVSimulator;

// The debugger's open event; true asks the debugger to open.
struct QVDebuggerOpenEvent {
    bool mbOpenDebugger = true;
};

class QVEmuErrorHandlerSDL2 {
public:
    // Init subscribes the handler to the debugger's open event, which the debugger raises when
    // the machine stops (an opcode the CPU does not execute, a KIL/JAM, a BRK that stops, a
    // breakpoint) while its console is closed: unless the error mode is "Break into the
    // debugger", the handler keeps the debugger closed.
    void Init(QVSimulator* sim);
    void Shutdown();
    void OnDebuggerOpen(QVDebuggerOpenEvent* event);
    bool IsActive() const { return mbActive; }

private:
    void OnOpenEvent(IQVDebugger* debugger, bool* open);

    QVSimulator* mpSimulator = nullptr;
    bool mbActive = false;
    KQDelegate mOpenDelegate;
};

QVEmuErrorHandlerSDL2& QVGetEmuErrorHandler();
// Called by the program after the simulator and the debugger exist.
void QVInitEmuErrorHandlerSDL2(QVSimulator* sim);
void QVShutdownEmuErrorHandlerSDL2();

void QVUIRenderEmuErrorDialog(QVSimulator* sim);
bool QVUIIsEmuErrorDialogOpen();

enum QVEmuErrorRemedy : uint32 {
    kQVEmuErrorRemedy_Hardware,
    kQVEmuErrorRemedy_Firmware,
    kQVEmuErrorRemedy_Memory,
    kQVEmuErrorRemedy_Video,
    kQVEmuErrorRemedy_BASIC,
    kQVEmuErrorRemedy_CPU,
    kQVEmuErrorRemedy_Debugging,
    kQVEmuErrorRemedy_Disk,
    kQVEmuErrorRemedy_Count
};

// The dialog's remedies: ticked and applicable, and the label of each.
struct QVEmuErrorDialogState {
    bool mbShown = false;
    bool mbNeedsOpening = false;
    bool mbDebuggerRequested = false;
    bool mbChecked[kQVEmuErrorRemedy_Count] = {};
    bool mbApplicable[kQVEmuErrorRemedy_Count] = {};
    uint8 mTargetVideoStandard = 0;
};
QVEmuErrorDialogState& QVGetEmuErrorDialogState();
const char* QVEmuErrorRemedyLabel(uint32 remedy);
// Applies every remedy that is ticked and applicable.
void ApplyChanges(QVSimulator* sim);
