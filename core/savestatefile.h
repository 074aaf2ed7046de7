// Writing a save-state file: the snapshot as "savestate.json" and its summary as
// "savestateinfo.json" in one package.
//
// The package is written through KQSafeReplaceFile (base/filereplace.h): a save that fails
// (a record that throws, a full disk) leaves the previous file at that path untouched, and the
// temporary file is removed on any exception, which is then rethrown.
#pragma once

class IQVSerializable;

void QVWriteSaveStateFile(const wchar_t* path, IQVSerializable& snapshot, IQVSerializable& info);
