// libFuzzer target for the VFS path syntax: parsing, decoding, encoding, building, resolving,
// splitting and extracting paths.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets:
//   clang++ -std=c++20 -include compare -O1 -g -fsanitize=fuzzer,address,undefined \
//       -fno-sanitize-recover=undefined -I"$root" "$root/fuzz/vfspath_fuzz.cpp" \
//       base/{vfspath,vfs,gzip,inflate,crc,cpufeatures,ziparchive,stream,file,path,date,
//       exception,format,string,text,vector,allocator,memory}.cpp -o build-fuzz/vfspath_fuzz
// Run:
//   build-fuzz/vfspath_fuzz -max_total_time=600 -max_len=4096 build-fuzz/vfspath_corpus
//
// The input is UTF-8 text (malformed sequences and surrogates become U+FFFD). Any text must
// parse, decode, resolve and extract without a fault and without unbounded recursion. Encoding
// then decoding gives the text back; a zip path built from two components parses back to them.
#include <base/text.h>
#include <base/vfspath.h>

#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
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
    QVParseVFSPath(path.c_str(), outer, inner);

    KQStringW decoded;
    QVDecodeVFSPath(decoded, path);

    // Round trip: without surrogates nothing is joined.
    KQStringW encoded;
    QVEncodeVFSPath(encoded, text, false);
    KQStringW back;
    Check(QVDecodeVFSPath(back, encoded) == !text.empty());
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
    QVVFSExtractFilePath(path.c_str(), &file);
    QVVFSIsFilePath(path.c_str());
    return 0;
}
