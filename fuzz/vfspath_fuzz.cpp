// libFuzzer target for the VFS path syntax: parsing, decoding, encoding, building, resolving,
// splitting and extracting paths.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over base/{vfspath,vfs,filereplace,gzip,inflate,crc,
// cpufeatures,ziparchive,stream,file,path,date,exception,format,string,text,vector,allocator,
// memory}.cpp) into build-fuzz/vfspath_fuzz.
// Run:
//   build-fuzz/vfspath_fuzz -max_total_time=600 -max_len=4096 build-fuzz/vfspath_corpus
//
// The input is UTF-8 text (malformed sequences and surrogates become U+FFFD). Any text must
// parse, decode, resolve and extract without a fault and without unbounded recursion. No
// decoded component holds a NUL (a host path would end there). Encoding then decoding gives
// the text back, unless it holds a NUL; a zip path built from two components parses back to
// them.
#include <base/text.h>
#include <base/vfspath.h>

#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

bool HasNul(const KQStringW& s) {
    for (wchar_t c : s)
        if (!c)
            return true;
    return false;
}

bool Same(const KQStringW& a, const KQStringW& b) {
    return a.size() == b.size() && (a.empty() || !wmemcmp(a.data(), b.data(), a.size()));
}

KQStringW NoBackslash(KQStringW s) {
    for (wchar_t& c : s)
        if (c == L'\\')
            c = L'/';
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KQStringW text = KQTextU8ToW(KQStringSpanA((const char*)data, size));
    // The codec keeps encoded surrogates, which the path decoder refuses by design; the round
    // trip below covers code points only.
    for (wchar_t& c : text)
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
    // Paths are C strings: drop embedded NULs.
    KQStringW path;
    for (wchar_t c : text)
        if (c)
            path += c;

    KQStringW outer, inner;
    if (QVParseVFSPath(path.c_str(), outer, inner))
        Check(!HasNul(outer) && !HasNul(inner));

    KQStringW decoded;
    if (QVDecodeVFSPath(decoded, path))
        Check(!HasNul(decoded));

    // Round trip: without surrogates nothing is joined; a NUL never decodes.
    KQStringW encoded;
    QVEncodeVFSPath(encoded, text, false);
    KQStringW back;
    const bool roundTrip = QVDecodeVFSPath(back, encoded);
    Check(roundTrip == (!text.empty() && !HasNul(text)));
    if (roundTrip)
        Check(Same(back, text));

    // Split the text in two components and build a container path from them.
    const uint32 half = path.size() / 2;
    const KQStringW a(path.subspan(0, half)), b(path.subspan(half));
    if (!a.empty() && !b.empty()) {
        const KQStringW zip = QVMakeVFSPath(kQVVFSProtocol_Zip, a.c_str(), b.c_str());
        KQStringW zo, zi;
        Check(QVParseVFSPath(zip.c_str(), zo, zi) == kQVVFSProtocol_Zip);
        Check(Same(zo, NoBackslash(a)) && Same(zi, NoBackslash(b)));
    }

    QVMakeVFSPath(a.c_str(), b.c_str());
    QVMakeVFSPath(b.c_str(), path.c_str());
    const wchar_t* split = QVVFSSplitPathFile(path.c_str());
    Check(split >= path.c_str() && split <= path.c_str() + path.size());
    KQStringW file;
    if (QVVFSExtractFilePath(path.c_str(), &file))
        Check(!HasNul(file));
    QVVFSIsFilePath(path.c_str());
    return 0;
}
