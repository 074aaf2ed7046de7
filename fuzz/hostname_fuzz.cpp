// libFuzzer target for the host folder name codec: parsing machine names, encoding host names
// and merging wildcard renames.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over devices/host/hostname.cpp and base/{string,text,
// format,exception}.cpp) into build-fuzz/hostname_fuzz.
// Run:
//   build-fuzz/hostname_fuzz -max_total_time=600 -max_len=512 build-fuzz/hostname_corpus
//
// Input: a flag byte (allow empty, wildcards, path, lower case, long names, hash marks), then
// up to three NUL-separated texts: the machine name, a host name (UTF-8) and a rename pattern.
// A parsed path has no "." or ".." component, no leading or trailing separator, no '/', NUL
// or control byte; a short encoded name holds exactly one '.' and at most 8 + 3 characters of
// A-Z, 0-9 and '_'; a long one at most 64 characters from space to '{'.
#include <base/text.h>
#include <devices/host/hostname.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

void CheckParsed(const KQStringW& path) {
    Check(path.empty() || (path[0] != L'\\' && path.back() != L'\\'));
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', (uint32)start);
        if (end == KQStringW::npos)
            end = path.size();
        const KQStringW c = path.substr((uint32)start, (uint32)(end - start));
        Check(!c.empty() || path.empty());
        Check(c != L"." && c != L"..");
        for (wchar_t ch : c)
            Check(ch >= 0x20 && ch != L'/' && ch < 0x80);
        start = end + 1;
    }
}

bool IsShortChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const uint8_t flags = data[0];
    std::string rest((const char*)data + 1, size - 1);
    std::string parts[3];
    for (int i = 0, pos = 0; i < 3 && pos <= (int)rest.size(); ++i) {
        size_t nul = rest.find('\0', (size_t)pos);
        if (nul == std::string::npos)
            nul = rest.size();
        parts[i] = rest.substr((size_t)pos, nul - (size_t)pos);
        pos = (int)nul + 1;
    }
    const bool longNames = flags & 16;
    const bool marks = flags & 32;

    KQStringW path;
    if (QVHostDeviceParseFilename(parts[0].c_str(), flags & 1, flags & 2, flags & 4, flags & 8, longNames, path))
        CheckParsed(path);

    const KQStringW host = KQTextU8ToW(parts[1].c_str(), (int)parts[1].size());
    KQStringA shortName, longName;
    QVHostDeviceEncodeName(shortName, host.c_str(), marks, false);
    const char* dot = strchr(shortName.c_str(), '.');
    Check(dot && !strchr(dot + 1, '.'));
    const size_t base = (size_t)(dot - shortName.c_str());
    Check(base <= 8 && shortName.size() - base - 1 <= 3);
    for (char c : shortName)
        Check(c == '.' || IsShortChar(c));
    QVHostDeviceEncodeName(longName, host.c_str(), marks, true);
    Check(longName.size() <= 64);
    for (char c : longName)
        Check((uint8_t)c >= 0x20 && (uint8_t)c <= 0x7B);

    const KQStringW pattern = KQTextU8ToW(parts[2].c_str(), (int)parts[2].size());
    KQStringW merged;
    QVHostDeviceMergeWildPath(merged, host.c_str(), pattern.c_str());
    Check(merged.size() <= pattern.size() + 12);
    (void)QVHostDeviceIsDevice(host.c_str());
    return 0;
}
