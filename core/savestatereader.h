// The reader of zip-packaged save states, installed once at start-up by the save-state
// framework (QVInitSaveStateDeserializer) and called by the media loader, which sits above
// it: given an opened archive and the name of the root member, the reader returns the root
// record with one reference, or null when its type is unknown.
#pragma once

#include <base/function.h>

class IQVSerializable;
class KQZipArchive;

using QVSaveState2ReaderFn = kqfunction<void(KQZipArchive& zip, const wchar_t* rootName, IQVSerializable** root)>;

// Replaces the installed reader; an empty function removes it. Emulation thread only.
void QVSetSaveState2Reader(QVSaveState2ReaderFn reader);

// Reads through the installed reader; throws KQException "Save states are not supported."
// when none is installed.
void QVCallSaveState2Reader(KQZipArchive& zip, const wchar_t* rootName, IQVSerializable** root);
