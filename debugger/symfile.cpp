#include <debugger/symfile.h>
#include <debugger/symbols.h>
#include <debugger/symfiletext.h>

#include <base/filereplace.h>
#include <base/path.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/textstream.h>
#include <base/vfs.h>

#include <cstdlib>
#include <cstring>

namespace symfile {

using namespace qvsymfiletext;

constexpr char kSignature[] = "Quelvan symbol file";


// A hexadecimal number as strtoul reads it (leading white space, a sign and "0x" allowed),
// kept to 32 bits; null when there is no digit.
const char* ParseHex(const char* p, uint32& value) {
    char* end = nullptr;
    const unsigned long v = strtoul(p, &end, 16);
    if (end == p)
        return nullptr;
    value = (uint32)v;
    return end;
}

// One symbol line of the "[symbols]" section; false on any fault.
bool ParseSymbolLine(QVSymbolStore& store, const char* p) {
    uint32 flags = 0;
    for (; *p && !IsBlank(*p); ++p) {
        if (*p == 'r')
            flags |= kQVSymbolRead;
        else if (*p == 'w')
            flags |= kQVSymbolWrite;
        else if (*p == 'x')
            flags |= kQVSymbolExecute;
    }
    if (!*p || !flags)
        return false;

    uint32 address = 0, length = 0;
    p = ParseHex(SkipBlanks(p), address);
    if (!p || *p != ',')
        return false;
    p = ParseHex(p + 1, length);
    if (!p)
        return false;

    const char* name = SkipBlanks(p);
    const char* nameEnd = name;
    while (*nameEnd && !IsBlank(*nameEnd) && *nameEnd != ';')
        ++nameEnd;
    if (nameEnd == name)
        return false;
    const char* rest = SkipBlanks(nameEnd);
    if (*rest && *rest != ';')
        return false;

    store.AddSymbol(address, KQStringA(name, (size_t)(nameEnd - name)).c_str(), length, flags);
    return true;
}

// Reads up to n bytes however the stream splits them.
sint32 ReadUpTo(IKQRandomAccessStream& stream, void* dst, sint32 n) {
    sint32 total = 0;
    while (total < n) {
        const sint32 got = stream.ReadData((char*)dst + total, n - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

}  // namespace symfile

QVSymbolFileParsingException::QVSymbolFileParsingException(int line)
    : KQException("Symbol file parsing failed at line %d.", line) {}

// ---------------------------------------------------------------------------------------------
// Loading

void QVLoadSymbols(QVSymbolStore& store, KQTextStream& text) {
    store.Init(0, 0x10000);
    bool inSymbols = false;
    int lineNo = 1;
    while (const char* line = text.GetNextLine()) {
        ++lineNo;
        const char* p = symfile::SkipBlanks(line);
        if (!*p || *p == ';')
            continue;
        if (*p == '[') {
            const char* close = strchr(p + 1, ']');
            if (!close)
                throw QVSymbolFileParsingException(lineNo);
            inSymbols = close - (p + 1) == 7 && !strncmp(p + 1, "symbols", 7);
            continue;
        }
        if (inSymbols && !symfile::ParseSymbolLine(store, p))
            throw QVSymbolFileParsingException(lineNo);
    }
}

void QVLoadSymbols(QVSymbolStore& store, const wchar_t* path, IKQRandomAccessStream& stream) {
    uint8 magic[4];
    if (symfile::ReadUpTo(stream, magic, 4) == 4 && !memcmp(magic, "\x7F" "ELF", 4)) {
        QVLoadSymbolsFromELF(store, stream);
        return;
    }

    {
        stream.Seek(0);
        KQTextStream text(&stream);
        if (const char* first = text.GetNextLine()) {
            if (symfile::StartsWith(first, "mads ") || symfile::StartsWith(first, "xasm ")) {
                QVLoadSymbolsFromMADSListing(store, text);
                return;
            }
            if (symfile::StartsWith(first, symfile::kSignature)) {
                QVLoadSymbols(store, text);
                return;
            }
            if (symfile::StartsWith(first, "ca65 "))
                throw KQException("CA65 listings are not supported.");
            if (symfile::StartsWith(first, "version\tmajor=2,minor=")) {
                QVLoadSymbolsFromCC65DbgFile(store, text);
                return;
            }
        }
    }

    stream.Seek(0);
    KQTextStream text(&stream);
    const KQStringSpanW ext(path ? KQFileSplitExt(path) : L"");
    if (!ext.comparei(L".lbl"))
        QVLoadSymbolsFromCC65Labels(store, text);
    else if (!ext.comparei(L".lab"))
        QVLoadSymbolsFromLabels(store, text);
    else
        QVLoadSymbolsFromKernelListing(store, text);
}

void QVLoadSymbols(const wchar_t* path, IKQRandomAccessStream& stream, IQVSymbolStore** out) {
    kqrefptr<QVSymbolStore> store(new QVSymbolStore);
    QVLoadSymbols(*store, path, stream);
    *out = store.release();
}

void QVLoadSymbols(const wchar_t* path, IQVSymbolStore** out) {
    QVVFSFileView* rawView = nullptr;
    QVVFSOpenFileView(path, false, &rawView);
    kqrefptr<QVVFSFileView> view(rawView);
    rawView->Release();
    QVLoadSymbols(path, view->GetStream(), out);
}

// ---------------------------------------------------------------------------------------------
// Saving

void QVSaveSymbols(const wchar_t* path, IQVSymbolStore* store) {
    KQSafeReplaceFile(path, [store](KQFileStream& file) {
        KQTextOutputStream out(&file);
        out.PutLine(symfile::kSignature);
        out.PutLine();
        out.PutLine("[symbols]");

        const uint32 base = store->GetDefaultBase();
        const uint32 count = store->GetSymbolCount();
        for (uint32 i = 0; i < count; ++i) {
            QVSymbolInfo sym;
            store->GetSymbol(i, sym);
            // The reader takes a name up to its first blank or ';' and refuses a line without
            // a flag or a name: what it would not read back is not written.
            const char* name = sym.mpName ? sym.mpName : "";
            const size_t len = strcspn(name, " \t\r\n");
            if (!(sym.mFlags & kQVSymbolAny) || !len || name[0] == ';')
                continue;
            // The name goes out apart: a formatted piece is cut at 3,071 bytes.
            out.Format("%s%s%s %04x,%x ", sym.mFlags & kQVSymbolRead ? "r" : "", sym.mFlags & kQVSymbolWrite ? "w" : "",
                       sym.mFlags & kQVSymbolExecute ? "x" : "", base + sym.mOffset, sym.mLength);
            out.Write(name, (int)len);
            out.PutLine();
        }
        out.Flush();
    });
}
