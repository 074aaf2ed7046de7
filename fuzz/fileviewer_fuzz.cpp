// libFuzzer target for the disk explorer's file viewer: every mode over the same bytes.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over frontend/tools/fileviewformat.cpp and base/{string,
// text,format,exception}.cpp) into build-fuzz/fileviewer_fuzz.
// Run:
//   build-fuzz/fileviewer_fuzz -max_total_time=600 -max_len=4096 build-fuzz/fileviewer_corpus
//
// Input: the file's bytes. The formatter gets a copy of exactly that size on the heap, so a read
// past the data is caught by the address sanitizer. Checked: the text modes give valid UTF-8
// holding one character per byte other than $9B; the hex dump is 77 bytes per 16-byte line and
// 61 + n for a last line of n bytes; every view of a non-empty file is non-empty except a MAC/65 listing.
#include <frontend/tools/fileviewformat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

// Characters of a UTF-8 text; aborts on a malformed sequence.
size_t CountUTF8(const KQStringA& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) {
        const uint8 c = (uint8)s[i];
        const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        Check(len && i + len <= s.size());
        for (size_t k = 1; k < len; ++k)
            Check(((uint8)s[i + k] & 0xC0) == 0x80);
        i += len;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8[]> copy(new uint8[size ? size : 1]);
    if (size)
        memcpy(copy.get(), data, size);
    size_t ends = 0;
    for (size_t i = 0; i < size; ++i)
        ends += data[i] == 0x9B;

    KQStringA out;
    for (int mode = 0; mode <= 6; ++mode) {
        QVFormatFileView(out, copy.get(), size, mode);
        if (!size) {
            Check(out.empty());
            continue;
        }
        if (mode <= kQVFileViewText38) {
            size_t chars = CountUTF8(out), newlines = 0;
            for (char c : out)
                newlines += c == '\n';
            Check(chars - newlines == size - ends);
            Check(mode == kQVFileViewText38 ? newlines >= ends : newlines == ends);
        } else if (mode == kQVFileViewHex && size <= 0x1000000) {
            const size_t full = size / 16, rest = size % 16;
            Check(out.size() == full * 77 + (rest ? 61 + rest : 0));
        } else if (mode != kQVFileViewMAC65) {
            Check(!out.empty());
        }
    }
    return 0;
}
