// Shared by the symbol file tests: whether a tool of the build's configuration is missing, hex
// text, and a symbol file loaded through the entry the debugger uses.
#pragma once

#include <debugger/symbols.h>
#include <debugger/symfile.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <base/text.h>

#include <cstdio>
#include <string>

// A tool path from CMake's find_program: empty or "...-NOTFOUND" when it is not installed.
inline bool QVTestToolMissing(const char* tool) {
    return !*tool || std::string(tool).find("NOTFOUND") != std::string::npos;
}

inline std::string QVTestHex(uint32 v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// The store read from the file, or the error the loading raised (then no store).
struct QVTestLoadedSymbols {
    kqrefptr<IQVSymbolStore> mpStore;
    std::string mError;
};

inline QVTestLoadedSymbols QVTestLoadSymbolFile(const std::string& path) {
    QVTestLoadedSymbols out;
    IQVSymbolStore* raw = nullptr;
    try {
        QVLoadSymbols(KQTextU8ToW(KQStringSpanA(path.c_str())).c_str(), &raw);
        out.mpStore = raw;
        raw->Release();
    } catch (const KQException& e) {
        out.mError = e.c_str();
    }
    return out;
}
