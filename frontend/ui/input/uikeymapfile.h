// Keyboard map files ("Quelvan keyboard map", extension "qvkmap"): the custom key map as UTF-8
// JSON, ".type" "keymap" and a "mappings" array of bindings ("scancode" with "char", or "vk"
// and "modifiers"). Reading skips bindings that are only out of range and refuses the whole file
// for anything malformed; writing sorts the bindings and replaces the file whole.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

// Files larger than this are not read.
inline constexpr uint64 kQVKeyMapFileMaxSize = 0x1000000;

// Converts a file's text to key-map entries, sorted ascending without exact duplicates. False
// (and out untouched) when the text is not a keyboard map or a binding is malformed.
bool QVKeyMapFileParse(const void* data, size_t length, kqfastvector<uint32>& out);
// The file's text: indented JSON with CR LF line ends and a final line end.
KQStringA QVKeyMapFileFormat(const kqfastvector<uint32>& entries);

// Reading and writing files. Both throw KQException with a message for the user on failure
// (cannot open, too large, not a keyboard map, cannot write); a failed write leaves the
// previous file as it was.
void QVKeyMapFileRead(const wchar_t* path, kqfastvector<uint32>& out);
void QVKeyMapFileWrite(const wchar_t* path, const kqfastvector<uint32>& entries);
