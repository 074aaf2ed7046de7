// The folders the file dialogs remember: one path per dialog key (four characters packed into
// 32 bits, 'load' = 0x6C6F6164), kept in memory, loaded from the settings key "Saved filespecs"
// at start-up and written back there when the program saves its state. Every operation is safe
// from any thread.
#pragma once

#include <base/string.h>

// Loads every string value of "Saved filespecs"; the value name is the key in hexadecimal (a
// name that is not hexadecimal loads under key 0). Other keys' entries stay.
void KQLoadFilespecSystemData();
// Writes one value per entry ("%08x" of the key's low 32 bits); values of other keys stay.
void KQSaveFilespecSystemData();
// Empties the store and removes every value of "Saved filespecs".
void KQClearFilespecSystemData();
void KQInitFilespecSystem();

// Paths are kept whole.
void KQSetLastLoadSavePath(long key, const wchar_t* path);
// Empty when the key has no path.
KQStringW KQGetLastLoadSavePath(long key);
// Replaces the file-name part of the key's path.
void KQSetLastLoadSaveFileName(long key, const wchar_t* name);
