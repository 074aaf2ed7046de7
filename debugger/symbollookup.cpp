#include <debugger/symbollookup.h>

namespace symbollookup {
IQVDebuggerSymbolLookup* g_pSymbolLookup = nullptr;

bool Lookup(uint32 address, bool write, QVSymbol& symbol) {
    return g_pSymbolLookup && g_pSymbolLookup->LookupSymbol(address, write ? 2 : 5, symbol) && symbol.mpName;
}
}  // namespace symbollookup

IQVDebuggerSymbolLookup* QVGetDebuggerSymbolLookup() { return symbollookup::g_pSymbolLookup; }

void QVSetDebuggerSymbolLookup(IQVDebuggerSymbolLookup* lookup) { symbollookup::g_pSymbolLookup = lookup; }

const char* QVGetSymbolName(uint32 address, bool write) {
    QVSymbol symbol;
    return symbollookup::Lookup(address, write, symbol) && symbol.mOffset == address ? symbol.mpName : nullptr;
}

const char* QVGetSymbolNameOffset(uint32 address, bool write, sint32& offset) {
    QVSymbol symbol;
    if (!symbollookup::Lookup(address, write, symbol))
        return nullptr;
    offset = (sint32)(address - symbol.mOffset);
    return symbol.mpName;
}
