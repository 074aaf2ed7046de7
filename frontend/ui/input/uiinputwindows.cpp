#include <frontend/ui/input/uiinputwindows.h>

#include <frontend/ui/input/uiinputmappings.h>
#include <frontend/ui/input/uikeyboardcustomize.h>
#include <frontend/ui/input/uikeyboardshortcuts.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

namespace {
// Places in the shell's fixed window order.
constexpr int kInputWindowOrder_InputMappings = 9;
constexpr int kInputWindowOrder_KeyboardShortcuts = 21;
constexpr int kInputWindowOrder_KeyboardCustomize = 22;

void InputWindowInputMappings(QVSimulator* sim, QVUIState& state) {
    if (sim)
        QVUIRenderInputMappings(*sim, state);
    else
        state.showInputMappings = false;
}
void InputWindowKeyboardShortcuts(QVSimulator*, QVUIState& state) { QVUIRenderKeyboardShortcuts(state); }
void InputWindowKeyboardCustomize(QVSimulator*, QVUIState& state) { QVUIRenderKeyboardCustomize(state); }
}  // namespace

void QVUIInstallInputWindows() {
    QVUISetWindowRenderer(kInputWindowOrder_InputMappings, InputWindowInputMappings);
    QVUISetWindowRenderer(kInputWindowOrder_KeyboardShortcuts, InputWindowKeyboardShortcuts);
    QVUISetWindowRenderer(kInputWindowOrder_KeyboardCustomize, InputWindowKeyboardCustomize);
}
