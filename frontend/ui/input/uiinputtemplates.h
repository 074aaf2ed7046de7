// The "Create Input Map" window: builds a whole input map from an emulated controller template,
// a port, a host input source and (for controllers with analog functions) absolute or relative
// control, pairing the template's functions with the source's inputs by role.
#pragma once

#include <base/types.h>

class QVInputManager;
class QVInputMap;

inline constexpr int kQVInputTemplateCount = 17;
inline constexpr int kQVInputTemplateSourceCount = 4;
inline constexpr int kQVInputTemplate5200Controller = 15;

// A new map (one reference, the caller's) for template row, port 0-3, source row and analog
// mode (0 absolute, 1 relative).
QVInputMap* QVUIBuildTemplateInputMap(int templateRow, int port, int source, int analogMode);

// Opens the window with the 5200 controller or the joystick template, port 1, the first source
// and absolute control.
void QVUIOpenCreateInputMap(bool mode5200);
bool QVUICreateInputMapIsOpen();
void QVUICloseCreateInputMap();
// Draws the window while it is open; OK adds and activates the map.
void QVUIRenderCreateInputMap(QVInputManager& manager);
