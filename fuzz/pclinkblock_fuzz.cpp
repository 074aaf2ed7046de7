// libFuzzer target for the PCLink server's parameter block names: path resolution and the
// 11-byte name fields.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over devices/host/pclinknames.cpp and base/{string,text,
// format,exception}.cpp) into build-fuzz/pclinkblock_fuzz.
// Run:
//   build-fuzz/pclinkblock_fuzz -max_total_time=600 -max_len=200 build-fuzz/pclinkblock_corpus
//
// Input: a current directory (up to the first NUL, resolved first from the root), then a block
// path (65 bytes at most) and an 11-byte name field. A resolved form is empty or a run of
// "\NAME.EXT" components of A-Z, 0-9 and '_' (at most 8 + 3, no empty component, no "." or
// ".."), so it never climbs above the root; a parsed name holds only those characters, '?'
// and space padding.
#include <devices/host/pclinknames.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

bool NameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

void CheckResolved(const KQStringA& r) {
    if (r.empty())
        return;
    Check(r[0] == '\\');
    size_t i = 0;
    while (i < r.size()) {
        size_t j = r.find('\\', (uint32)i + 1);
        if (j == KQStringA::npos)
            j = r.size();
        const std::string c(r.c_str() + i + 1, j - i - 1);
        Check(!c.empty() && c != "." && c != "..");
        const size_t dot = c.find('.');
        const std::string base = c.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : c.substr(dot + 1);
        Check(!base.empty() || !ext.empty());
        Check(base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos);
        for (char ch : base + ext)
            Check(NameChar(ch));
        i = j;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = (const uint8_t*)memchr(data, 0, size);
    const size_t curLen = nul ? (size_t)(nul - data) : size;
    KQStringA current, resolved;
    if (QVPCLinkResolvePathStatic(data, curLen, KQStringA(), current) != 1)
        current.clear();
    CheckResolved(current);
    const uint8_t* rest = nul ? nul + 1 : data + size;
    size_t restLen = (size_t)(data + size - rest);
    const size_t pathLen = restLen < 65 ? restLen : 65;
    const uint8 status = QVPCLinkResolvePathStatic(rest, pathLen, current, resolved);
    Check(status == 1 || status == 150 || status == 165);
    if (status == 1)
        CheckResolved(resolved);

    if (restLen >= pathLen + 11) {
        QVPCLinkFileName n;
        if (n.ParseFromNet(rest + pathLen)) {
            for (uint8 c : n.mName)
                Check(NameChar((char)c) || c == '?' || c == ' ');
            KQStringW native;
            n.AppendNative(native);
            Check(native.find(L'/') == KQStringW::npos);
        }
    }
    return 0;
}
