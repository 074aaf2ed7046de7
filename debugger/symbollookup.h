// How the disassemblers and other formatters find names for addresses: through the lookup
// interface that the debugger registers. Without one registered no address has a name.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <debugger/symbols.h>

// A symbol found by address, with the module it comes from.
struct QVDebuggerSymbol {
    QVSymbol mSymbol;  // mOffset holds the symbol's address
    uint32 mModuleId;
};

struct QVDebuggerSourceFileInfo {
    KQStringW mSourcePath;  // as the symbol file names it
    KQStringW mModulePath;  // the symbol file
};

class IQVDebuggerSymbolLookup {
public:
    // The nearest symbol at or below the address whose flags meet the mask (1 read, 2 write,
    // 4 execute); fills the name and the symbol's address (mOffset). False when there is none.
    virtual bool LookupSymbol(uint32 address, uint32 accessMask, QVSymbol& symbol) = 0;
    // The address a name (or a number written as text) stands for; 0xFFFFFFFF when none.
    // allowGlobal accepts address-space prefixes; allowShortBase and allowNakedHex choose the
    // base of a bare number.
    virtual uint32 ResolveSymbol(const char* text, bool allowGlobal, bool allowShortBase, bool allowNakedHex) = 0;

    // Source lines and files. A lookup without modules knows none of them.
    // The source line at or below the address (above it with searchUp); the line's offset is
    // relative to the module's base.
    virtual bool LookupLine(uint32 /*address*/, bool /*searchUp*/, uint32& /*moduleId*/, QVSourceLineInfo&) {
        return false;
    }
    // The module and file id that best match the path.
    virtual bool LookupFile(const wchar_t*, uint32& /*moduleId*/, uint16& /*fileId*/) { return false; }
    virtual void GetLinesForFile(uint32, uint16, kqfastvector<QVSourceLineInfo>&) {}
    virtual bool GetSourceFilePath(uint32, uint16, QVDebuggerSourceFileInfo&) { return false; }

protected:
    ~IQVDebuggerSymbolLookup() = default;
};

IQVDebuggerSymbolLookup* QVGetDebuggerSymbolLookup();
// Not owned; null removes it.
void QVSetDebuggerSymbolLookup(IQVDebuggerSymbolLookup* lookup);

// The name of a symbol that starts exactly at the address, else null. A write look-up asks for
// write symbols (mask 2), any other for read or execute symbols (mask 5).
const char* QVGetSymbolName(uint32 address, bool write);
// The name of the symbol the look-up finds for the address (null when none), with offset set
// to address - symbol address.
const char* QVGetSymbolNameOffset(uint32 address, bool write, sint32& offset);
