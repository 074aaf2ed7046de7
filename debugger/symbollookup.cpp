#include <debugger/symbollookup.h>

namespace {
IQVDebuggerSymbolLookup* g_pSymbolLookup = nullptr;

bool Lookup(uint32 address, bool write, QVSymbol& symbol) {
    return g_pSymbolLookup && g_pSymbolLookup->LookupSymbol(address, write ? 2 : 5, symbol) && symbol.mpName;
}
}  // namespace

IQVDebuggerSymbolLookup* QVGetDebuggerSymbolLookup() { return g_pSymbolLookup; }

void QVSetDebuggerSymbolLookup(IQVDebuggerSymbolLookup* lookup) { g_pSymbolLookup = lookup; }

const char* QVGetSymbolName(uint32 address, bool write) {
    QVSymbol symbol;
    return Lookup(address, write, symbol) && symbol.mOffset == address ? symbol.mpName : nullptr;
}

const char* QVGetSymbolNameOffset(uint32 address, bool write, sint32& offset) {
    QVSymbol symbol;
    if (!Lookup(address, write, symbol))
        return nullptr;
    offset = (sint32)(address - symbol.mOffset);
    return symbol.mpName;
}
