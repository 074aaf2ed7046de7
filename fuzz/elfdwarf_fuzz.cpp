// libFuzzer target for the ELF and DWARF symbol reader: headers, sections, compile units,
// abbreviations, attribute forms and line programs, in either byte order.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over debugger/symbols.cpp and debugger/symfile*.cpp and the clang-built base library) into
// build-fuzz/elfdwarf_fuzz, seeded with the python ELF writer's files and a clang-built
// MSP430 program. Run:
//   build-fuzz/elfdwarf_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/elfdwarf_corpus
//
// The input is the file. Any input must load or raise one of the reader's exceptions (or the
// stream's, for offsets beyond the file) without a fault; what loads keeps the default range
// and answers lookups of its symbols and lines.
#include <debugger/symbols.h>
#include <debugger/symfile.h>
#include <debugger/symfileelf.h>

#include <base/exception.h>
#include <base/stream.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KQMemoryStream stream(data, (uint32)size);
    QVSymbolStore store;
    try {
        QVLoadSymbolsFromELF(store, stream);
    } catch (const KQException&) {
        // The reader's two exceptions and the stream's read error; what was added stays.
    }
    Check(store.GetDefaultBase() == 0 && store.GetDefaultSize() == 0x10000);
    for (uint32 i = 0; i < store.GetSymbolCount() && i < 64; ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        Check(info.mpName != nullptr && info.mFlags == kQVSymbolAny);
    }
    for (uint32 i = 0; i < store.GetSymbolCount() && i < 64; ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        QVSymbol sym{};
        Check(store.LookupSymbol(info.mOffset, kQVSymbolAny, sym));
        Check(sym.mOffset == info.mOffset);
    }
    for (uint16 id = 1; id <= 8 && store.GetFileName(id); ++id) {
        kqfastvector<QVSourceLineInfo> lines;
        store.GetLines(id, lines);
        for (size_t i = 0; i < lines.size() && i < 32; ++i) {
            QVSourceLineInfo found{};
            Check(store.GetLineForOffset(lines[i].mOffset, false, found) && found.mOffset == lines[i].mOffset);
        }
    }
    return 0;
}
