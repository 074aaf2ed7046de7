// Symbol files: loading with the format told by content and extension, and the program's own
// text format, which is also written.
//
// Detection: a file that starts 7F 'E' 'L' 'F' is ELF with DWARF (symfileelf.h); otherwise the
// first line names the assembler listings of MADS or xasm ("mads ", "xasm "), our own format
// ("Quelvan symbol file"), an assembler listing we cannot read ("ca65 ") or a CC65 debug
// information file ("version\tmajor=2,minor="); failing that the extension picks the CC65
// label list (".lbl") or the address labels (".lab"), and anything else goes to the kernel
// listing reader, which skips what it cannot use.
//
// Our own format, 8-bit text:
//
//   Quelvan symbol file
//
//   [symbols]
//   rwx 2000,10 START ; a comment
//
// Only lines inside the section named exactly "symbols" hold symbols: a flags word (r read,
// w write, x execute; at least one), the absolute address and the length in hexadecimal
// (0: unlimited), and the name, which cannot hold blanks or ';'. Symbol files come from
// outside: every reader stops at its first fault or skips what it cannot read.
#pragma once

#include <base/exception.h>
#include <base/types.h>

class IKQRandomAccessStream;
class KQTextStream;
class IQVSymbolStore;
class QVSymbolStore;

// "Symbol file parsing failed at line %d." (the signature is line 1).
class QVSymbolFileParsingException : public KQException {
public:
    explicit QVSymbolFileParsingException(int line);
};

// Opens the path through the virtual file system and reads it into a new store, handed out
// with one reference. Any failure releases the store and propagates.
void QVLoadSymbols(const wchar_t* path, IQVSymbolStore** store);
// The same over a stream the caller opened; the path serves for its extension only.
void QVLoadSymbols(const wchar_t* path, IKQRandomAccessStream& stream, IQVSymbolStore** store);
// The detection itself, into the caller's store.
void QVLoadSymbols(QVSymbolStore& store, const wchar_t* path, IKQRandomAccessStream& stream);
// Our own format, the reader placed after the signature line.
void QVLoadSymbols(QVSymbolStore& store, KQTextStream& text);

// Writes the store's symbols in our own format, replacing the file whole: a failed save
// leaves the old file as it was and raises. Symbols without any flag, which no lookup finds
// and the reader would refuse, are left out; a name is written up to its first blank.
void QVSaveSymbols(const wchar_t* path, IQVSymbolStore* store);

// The readers the detection picks. The listing reader starts after the assembler's banner
// line, the debug information reader after its version line; the others read every line.
void QVLoadSymbolsFromMADSListing(QVSymbolStore& store, KQTextStream& text);
void QVLoadSymbolsFromCC65Labels(QVSymbolStore& store, KQTextStream& text);
void QVLoadSymbolsFromLabels(QVSymbolStore& store, KQTextStream& text);
void QVLoadSymbolsFromKernelListing(QVSymbolStore& store, KQTextStream& text);
void QVLoadSymbolsFromCC65DbgFile(QVSymbolStore& store, KQTextStream& text);
void QVLoadSymbolsFromELF(QVSymbolStore& store, IKQRandomAccessStream& stream);
