// libFuzzer target for the symbol file readers: the detection by content and extension over
// every reader (ELF with DWARF, MADS/xasm listings, our own format, CC65 debug information and
// label lists, address labels, the kernel listing), then the store's lookups, and our own
// format written and read back.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over debugger/symbols.cpp and debugger/symfile*.cpp and the clang-built base library) into
// build-fuzz/symbolfile_fuzz, seeded with the tests' fixtures. Run:
//   build-fuzz/symbolfile_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/symbolfile_corpus
//
// The input's first byte picks the file's extension, the rest is the file. Any input must load
// or raise a KQException without a fault; what loads must answer lookups, and what we write of
// it must read back as the same symbols.
#include <debugger/symbols.h>
#include <debugger/symfile.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/text.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

const wchar_t* const kNames[] = {L"x.lbl", L"x.LAB", L"x.lst", L"x", L"x.sym", L"x.dbg", L"x.elf", L"dir.lbl/x"};

const std::string& SavePath() {
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/qv_symbolfile_fuzz_XXXXXX";
        Check(mkdtemp(tmpl) != nullptr);
        path = std::string(tmpl) + "/saved.sym";
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const wchar_t* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    KQMemoryStream stream(data + 1, (uint32)(size - 1));
    IQVSymbolStore* raw = nullptr;
    try {
        QVLoadSymbols(name, stream, &raw);
    } catch (const KQException&) {
        Check(raw == nullptr);
        return 0;
    }
    Check(raw != nullptr);
    kqrefptr<IQVSymbolStore> store(raw);
    raw->Release();

    // Reading the symbols by index before and after a lookup sorts them.
    const uint32 count = store->GetSymbolCount();
    for (uint32 i = 0; i < count && i < 64; ++i) {
        QVSymbolInfo info{};
        store->GetSymbol(i, info);
        Check(info.mpName != nullptr);
        QVSymbol sym{};
        if (store->LookupSymbol(info.mOffset, info.mFlags, sym))
            Check(sym.mOffset <= info.mOffset);
        store->LookupSymbol(info.mpName);
    }
    for (uint16 id = 1; id <= 8 && store->GetFileName(id); ++id) {
        kqfastvector<QVSourceLineInfo> lines;
        store->GetLines(id, lines);
        // A stored name finds itself, unless it is empty (which matches nothing).
        int quality = 0;
        Check(store->GetFileId(store->GetFileName(id), &quality) == (*store->GetFileName(id) ? id : 0));
        for (size_t i = 0; i < lines.size() && i < 16; ++i) {
            QVSourceLineInfo found{};
            Check(store->GetLineForOffset(lines[i].mOffset, false, found));
            Check(found.mOffset == lines[i].mOffset);
            uint32 offset = 0;
            Check(store->GetOffsetForLine(lines[i], offset));
        }
    }
    for (uint32 i = 0; i < store->GetDirectiveCount() && i < 16; ++i) {
        QVSymbolDirectiveInfo d{};
        store->GetDirective(i, d);
        Check(d.mpArguments != nullptr);
    }

    // Written and read back: the symbols with a flag, each name up to its first blank.
    if (count > 2000)
        return 0;
    const KQStringW path = KQTextU8ToW(KQStringSpanA(SavePath().c_str()));
    QVSaveSymbols(path.c_str(), store.get());
    IQVSymbolStore* again = nullptr;
    QVLoadSymbols(path.c_str(), &again);
    kqrefptr<IQVSymbolStore> back(again);
    again->Release();
    uint32 written = 0;
    for (uint32 i = 0; i < count; ++i) {
        QVSymbolInfo info{};
        store->GetSymbol(i, info);
        const size_t len = strcspn(info.mpName, " \t\r\n");
        if (!(info.mFlags & kQVSymbolAny) || !len || info.mpName[0] == ';')
            continue;
        Check(written < back->GetSymbolCount());
        QVSymbolInfo read{};
        back->GetSymbol(written++, read);
        const size_t readLen = strcspn(info.mpName, " \t\r\n;");
        Check(read.mFlags == (info.mFlags & kQVSymbolAny) && read.mLength == info.mLength &&
              read.mOffset == store->GetDefaultBase() + info.mOffset && strlen(read.mpName) == readLen &&
              !memcmp(read.mpName, info.mpName, readLen));
    }
    Check(written == back->GetSymbolCount());
    return 0;
}
