// Typing host text into the emulated keyboard: the text is folded to what the Atari keyboard
// has, line breaks become Return, and keys can be named in braces ("{return}", "{+help}",
// "{^up}"). Every key goes into the first POKEY's key queue at once; the queue paces them.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <vector>

// The key codes (POKEY KBCODE: bits 0-5 key, bit 6 Shift, bit 7 Control) that the text types.
void QVUITranslatePasteText(const wchar_t* text, size_t length, std::vector<uint8>& codes);

// Types length characters of text into the simulator's first POKEY.
void QVUIPasteTextDirect(const wchar_t* text, size_t length);
// Types the host clipboard's text, when it holds some.
void QVUIPasteText();

