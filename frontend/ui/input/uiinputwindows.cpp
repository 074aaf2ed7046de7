/*
 * Hooks the input windows into the shell. QVUIInstallInputWindows registers a small adapter for
 * each window under its order number and puts InputAfterWindows into the after-windows hook, where
 * the on-screen keyboard is drawn. The adapters bridge the shell's common signature, with a
 * simulator that may be null, to what each window takes.
 */
#include <frontend/ui/input/uiinputwindows.h>

#include <frontend/ui/input/uiinputmappings.h>
#include <frontend/ui/input/uiinputsetup.h>
#include <frontend/ui/input/uikeyboardcustomize.h>
#include <frontend/ui/input/uikeyboardshortcuts.h>
#include <frontend/ui/input/uivirtualkeyboard.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

namespace {
// Places in the shell's fixed window order.
constexpr int kInputWindowOrder_InputMappings = 9;
constexpr int kInputWindowOrder_InputSetup = 10;
constexpr int kInputWindowOrder_LightPen = 27;
constexpr int kInputWindowOrder_KeyboardShortcuts = 21;
constexpr int kInputWindowOrder_KeyboardCustomize = 22;

// Without a simulator the show flag is cleared; left set, it would make the window pop up by
// itself once a simulator exists. The next two adapters do the same.
void InputWindowInputMappings(QVSimulator* sim, QVUIState& state) {
    if (sim)
        QVUIRenderInputMappings(*sim, state);
    else
        state.showInputMappings = false;
}
void InputWindowInputSetup(QVSimulator* sim, QVUIState& state) {
    if (sim)
        QVUIRenderInputSetup(*sim, state);
    else
        state.showInputSetup = false;
}
void InputWindowLightPen(QVSimulator* sim, QVUIState& state) {
    if (sim)
        QVUIRenderLightPenDialog(*sim, state);
    else
        state.showLightPen = false;
}
// This window and the next take no simulator, so they are drawn even when it is null.
void InputWindowKeyboardShortcuts(QVSimulator*, QVUIState& state) { QVUIRenderKeyboardShortcuts(state); }
void InputWindowKeyboardCustomize(QVSimulator*, QVUIState& state) { QVUIRenderKeyboardCustomize(state); }

// The on-screen keyboard is drawn after the windows, behind the shell's other after-windows
// work (the menus' hook, kept and called first).
void (*g_inputPreviousAfterWindows)(QVSimulator*, QVUIState&) = nullptr;
void InputAfterWindows(QVSimulator* sim, QVUIState& state) {
    if (g_inputPreviousAfterWindows)
        g_inputPreviousAfterWindows(sim, state);
    // A true result means that the keyboard is to be hidden.
    if (sim && QVUIRenderVirtualKeyboard(*sim, state.showVirtualKeyboard, state.virtualKeyboardMode))
        state.showVirtualKeyboard = false;
}
}  // namespace

void QVUIInstallInputWindows() {
    QVUIFrameHooks& hooks = QVUIGetFrameHooks();
    // Guards against a second install: saving InputAfterWindows as its own predecessor would make
    // it call itself without end.
    if (hooks.mpAfterWindows != InputAfterWindows) {
        g_inputPreviousAfterWindows = hooks.mpAfterWindows;
        hooks.mpAfterWindows = InputAfterWindows;
    }
    QVUISetWindowRenderer(kInputWindowOrder_InputMappings, InputWindowInputMappings);
    QVUISetWindowRenderer(kInputWindowOrder_InputSetup, InputWindowInputSetup);
    QVUISetWindowRenderer(kInputWindowOrder_LightPen, InputWindowLightPen);
    QVUISetWindowRenderer(kInputWindowOrder_KeyboardShortcuts, InputWindowKeyboardShortcuts);
    QVUISetWindowRenderer(kInputWindowOrder_KeyboardCustomize, InputWindowKeyboardCustomize);
}
