// Functions and line tables from 32-bit ELF files with DWARF 5, as compilers for 6502-family
// targets write them: each named subprogram with a code range becomes a symbol, each line
// program row a source line running to the next row. Addresses are 16 bits throughout and are
// used as CPU addresses; units whose address size is not 2 (a 32-bit host's objects) are
// skipped. The first structural fault ends the load with one of the two exceptions below.
#pragma once

#include <base/exception.h>
#include <base/types.h>

class QVELFNotSupportedException : public KQException {
public:
    QVELFNotSupportedException();
};

class QVELFUnexpectedEndException : public KQException {
public:
    QVELFUnexpectedEndException();
};

// A cursor over bytes in memory in the file's byte order. Any read past the end raises
// QVELFUnexpectedEndException.
class QVELFStreamReader {
public:
    QVELFStreamReader(const uint8* begin, const uint8* end, bool bigEndian)
        : mpPos(begin), mpEnd(end), mbBigEndian(bigEndian) {}

    uint8 ReadU8();
    uint16 ReadU16();
    uint32 ReadU24();
    uint32 ReadU32();
    // Up to 32 bits; a value that needs more raises QVELFNotSupportedException.
    uint32 ReadULEB128();
    // Sign-extended when it ends within four bytes; a five-byte value is taken as it is.
    sint32 ReadSLEB128();
    // The NUL-terminated text at the cursor, which then moves past the NUL.
    const char* ReadString();
    void Skip(uint64 n);

    const uint8* Pos() const { return mpPos; }
    size_t Remaining() const { return (size_t)(mpEnd - mpPos); }
    bool AtEnd() const { return mpPos == mpEnd; }

private:
    uint32 ReadN(uint32 n);
    uint32 ReadLEB128(bool isSigned);

    const uint8* mpPos;
    const uint8* mpEnd;
    bool mbBigEndian;
};
