// The "Help — Contents" window: a toolbar (back, forward, home, find in topic, next match), the
// contents tree, a splitter and the current topic. It keeps a history of 32 visited topics,
// resolves links (topics, anchors, blocks of the topic, outside addresses) and scrolls to
// anchors, blocks and find matches. Closing it keeps topic, history and find text. Main thread
// only; the UI shell draws it while QVUIState::showHelpContents is set, outside Gaming Mode.
#pragma once

struct QVUIState;

void QVUIRenderHelpContents(QVUIState& state);
// Asks for a topic ("index.html" when null or unknown) to be shown from the next frame, with the
// anchor (none when null) scrolled to; it does not open the window.
void QVUIShowHelpTopic(const char* file, const char* anchor);
// Back to the state before the first frame; the picture textures are freed.
void QVUIHelpShutdown();

namespace qvuihelp {
// For tests: the topic shown (-1 for none), the history and its position.
int GetCurrentTopic();
int GetHistorySize();
int GetHistoryIndex();
int GetPendingScrollBlock();
}  // namespace qvuihelp
