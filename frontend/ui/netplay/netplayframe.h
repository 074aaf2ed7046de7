// The online play layer of each UI frame: the desktop preferences while they are the screen shown,
// the in-session status display, and the emote overlay (received emotes taken first) and picker.
#pragma once

void QVNetplayUI_RenderSessionLayer(bool gaming);
