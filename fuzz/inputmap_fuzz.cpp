// libFuzzer target for the input map's settings record.
//
// Build with fuzz/build.sh (build-fuzz/inputmap_fuzz, seeded with a few records in
// build-fuzz/inputmap_corpus). Run:
//   build-fuzz/inputmap_fuzz -max_total_time=600 -rss_limit_mb=2048 build-fuzz/inputmap_corpus
//
// The fuzz bytes become a binary settings value that QVInputMap::Load reads. A record that loads
// is saved again (always as version 2), and that record must load to the same map and save to
// the same bytes.
#include <frontend/input/inputmap.h>

#include <base/registry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "inputmap_fuzz: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    KQRegistryKey key("QuelvanSDL\\Input maps", false, true);
    key.setBinary("Input map 0", (const char*)data, (int)size);

    QVInputMap* map = new QVInputMap;
    map->AddRef();
    if (map->Load(key, "Input map 0")) {
        map->Save(key, "Input map 1");
        kqfastvector<uint8> first;
        map->SaveToBytes(first);
        Check(first.size() == (size_t)key.getBinaryLength("Input map 1"), "saved length");
        Check(first.size() % 4 == 0 && first[0] == 2, "saved version");

        QVInputMap* back = new QVInputMap;
        back->AddRef();
        Check(back->Load(key, "Input map 1"), "reload");
        kqfastvector<uint8> second;
        back->SaveToBytes(second);
        Check(first.size() == second.size() && !memcmp(first.data(), second.data(), first.size()), "round trip");
        Check(back->GetControllerCount() == map->GetControllerCount(), "controllers");
        Check(back->GetMappingCount() == map->GetMappingCount(), "mappings");
        for (int port = 0; port < 4; ++port)
            Check(back->UsesPhysicalPort(port) == map->UsesPhysicalPort(port), "ports");
        back->Release();
    }
    map->Release();
    return 0;
}
