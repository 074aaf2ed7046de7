// The settings file reader: any text loads without fault, and from the second write on the
// file is a fixed point (reading it and writing again changes nothing). The first write may
// still lose values: those a "[User\]" header put at a root, which the writer names "[User]"
// and the reader, by design, does not read back.
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string gDir;

const std::string& Dir() {
    if (gDir.empty()) {
        char tmpl[] = "/tmp/qv_settingsfile_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        gDir = tmpl;
    }
    return gDir;
}

KQStringW Wide(const std::string& path) {
    return KQTextU8ToW(KQStringSpanA(path.c_str()));
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f))
        abort();
}

std::string ReadBytes(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        abort();
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// Loads the file at from into a fresh store and writes the store to the file at to.
void LoadAndSave(const std::string& from, const std::string& to) {
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    QVUILoadRegistry(Wide(from).c_str());
    QVUISaveRegistry(Wide(to).c_str());
    KQSetRegistryProvider(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string input = Dir() + "/input.ini";
    const std::string first = Dir() + "/first.ini";
    const std::string second = Dir() + "/second.ini";
    const std::string third = Dir() + "/third.ini";
    WriteBytes(input, data, size);
    LoadAndSave(input, first);
    LoadAndSave(first, second);
    LoadAndSave(second, third);
    if (ReadBytes(second) != ReadBytes(third))
        abort();
    return 0;
}
