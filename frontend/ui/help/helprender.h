// Draws one help topic with Dear ImGui inside the help window's topic pane, block by block:
// headings, word-wrapped styled paragraphs, lists, notes, indented sections, tables, definition
// lists, preformatted text, pictures, the topic's own contents and rules. While drawing it
// records where each block starts, highlights the paragraphs that hold the find text and
// reports the link clicked. Pictures are decoded once and kept as textures of the active display
// back end. Main thread only.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

struct ImVec4;

namespace QVHelp {

struct Topic;

struct RenderContext {
    // The content y at which each block starts, written while drawing (one per block).
    std::vector<float> mBlockPositions;
    // As typed; empty for no search. Paragraphs holding it (ignoring ASCII case) are highlighted.
    std::string mFindText;
    // The match stepped to (drawn with the stronger highlight), -1 for none.
    sint32 mCurrentMatchBlock = -1;
    // The paragraphs holding the find text, in drawing order, filled while drawing.
    std::vector<sint32> mMatchBlocks;
    // The target of the link clicked in this frame, empty when none.
    std::string mPendingLink;
};

void RenderTopic(const Topic& topic, RenderContext& context);

// The colour of links, of table header cells and of note titles in the current theme.
ImVec4 GetLinkColor();

// A picture of the help as a texture of the active display back end (0 when unavailable); its
// size goes to the optional pointers. Decoded once: failures are remembered too.
uint64 GetImageTexture(uint32 imageNumber, int* width, int* height);
// Deletes every picture texture and forgets them.
void ReleaseAllImageTextures();

}  // namespace QVHelp
