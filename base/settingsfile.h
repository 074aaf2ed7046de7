// The settings file: where it lives, its text format, and the start-up load and the flush that
// move the whole settings store (base/registry.h) between memory and "settings.ini".
//
// The file is byte text with CR LF line ends: a comment line, then for every key that holds
// values (per-user tree first, then the shared tree, depth first in creation order) an empty
// line, a header "[User\A\B]" or "[Shared\A\B]" and one line per value:
//     "name" = 123            integer
//     "name" = "text"         string, C-style escapes, \uXXXX / \xX... for other code points
//     "name" = [0A 1B FF]     binary
// Lines that do not fit the grammar are skipped when reading.
#pragma once

#include <base/string.h>

class KQTextOutputStream;

// The settings directory: $XDG_CONFIG_HOME/quelvan, else $HOME/.config/quelvan, else
// /tmp/quelvan. Computed and created (with missing parents, mode 0700) on the first call.
KQStringA QVGetConfigDir();

// Forgets the cached settings directory and file path (and what the last load found), so
// that the next use reads the environment again. For tests.
void QVResetConfigDirCache();

// Reads "settings.ini" into the store and reports the outcome on standard error. Never throws.
// A file that cannot be used (not a regular file, unreadable, larger than 16 MiB, holding NUL
// bytes, failing part-way) is moved aside to "settings.ini.unusable" (then "-2", "-3", ...),
// whatever it put in the store is taken out again, and the program starts with the defaults;
// when it cannot be moved it is left alone and QVRegistryFlushToDisk does not overwrite it.
void QVRegistryLoadFromDisk();

// What the last load has to tell the user (a file that could not be used, and where it was
// kept), once; empty when there is nothing to say.
KQStringA QVRegistryTakeLoadNotice();

// Writes the store to "settings.ini" and reports the outcome on standard error. Never throws.
// The old file is replaced only once the new one is completely on disk.
void QVRegistryFlushToDisk();

// Reads the file at path into the store, adding and replacing values. Throws KQException when
// the file cannot be opened or read; values read before a failure stay. Keys nested deeper
// than 64 levels or with paths longer than 1 KiB are skipped with their values, and one line
// on standard error says how many.
void QVUILoadRegistry(const wchar_t* path);

// Writes the per-user and shared trees to the file at path through KQSafeReplaceFile (a new
// file gets mode 0600; a replaced one keeps its mode). Throws KQException when that fails;
// the old file then stays.
void QVUISaveRegistry(const wchar_t* path);

// Writes the file text of the key at path (empty: the root) below the per-user or shared
// root and of all keys below it, however deep. path is extended during the walk and restored
// afterwards.
void QVUISaveRegistryPath(KQTextOutputStream& out, KQStringA& path, bool shared);
