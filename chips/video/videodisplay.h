// The display interface and the frame records live with the core framework, which the display
// back ends share with the chips.
#pragma once

#include <core/videodisplay.h>
