#include <frontend/ui/input/uiinputwindows.h>

#include <frontend/ui/input/uikeyboardshortcuts.h>
#include <frontend/ui/uimain.h>

namespace {
// Places in the shell's fixed window order.
constexpr int kInputWindowOrder_KeyboardShortcuts = 21;

void InputWindowKeyboardShortcuts(QVSimulator*, QVUIState& state) { QVUIRenderKeyboardShortcuts(state); }
}  // namespace

void QVUIInstallInputWindows() {
    QVUISetWindowRenderer(kInputWindowOrder_KeyboardShortcuts, InputWindowKeyboardShortcuts);
}
