// The Advanced Configuration window: every configuration variable and every stored value no
// variable claims, filtered, shown and edited in place. Drawn while showAdvancedConfig is set.
// Main thread only.
#pragma once

class QVConfigVar;
struct QVUIState;

void QVUIRenderAdvancedConfig(QVUIState& state);
// Makes the UI shell draw the window.
void QVUIRegisterAdvancedConfigWindow();

// The edit in progress (tests look at it).
struct QVUIAdvancedEditState {
    QVConfigVar* mpVar = nullptr;
    char mText[256] = {};
    bool mbBool = false;
    bool mbActive = false;
};
QVUIAdvancedEditState& QVUIGetAdvancedEditState();
// The filter text (128 bytes), kept while the window is closed.
char* QVUIGetAdvancedFilter();
