// SAP music files to Atari executables: a built-in 6502 player program (patched with the
// file's addresses, speed and texts) followed by the file's own segments, or for type R by a
// compressed stream of POKEY register frames that the player decodes.
#pragma once

#include <base/exception.h>
#include <base/types.h>
#include <base/vector.h>

class QVInvalidSAPFileException : public KQException {
public:
    QVInvalidSAPFileException();
    using KQException::KQException;
};

class QVUnsupportedSAPFileException : public KQException {
public:
    using KQException::KQException;
};

// Appends the executable for the SAP file image to out. Failures are exceptions.
void QVConvertSAPToPlayer(const void* data, uint32 size, kqfastvector<uint8>& out);

// Reads srcPath (at most 16 MiB), converts it and writes dstPath; nothing is written when the
// conversion fails.
void QVConvertSAPToPlayer(const wchar_t* dstPath, const wchar_t* srcPath);
