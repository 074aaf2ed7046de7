// libFuzzer target for the game library's cache reader and the naming, grouping and art rules
// run on the names it produces.
//
// Build with fuzz/build.sh into build-fuzz/gamelibrarycache_fuzz, seeded by
// build-fuzz/gamelibrarycache_corpus (cache files the library writes and hand-made ones). Run:
//   build-fuzz/gamelibrarycache_fuzz -max_total_time=600 -max_len=16384 build-fuzz/gamelibrarycache_corpus
//
// Any input must read or be rejected without a fault. From what it reads: every variant path
// goes through the naming functions, one-file games built from the variants are grouped,
// disambiguated and sorted, and art is matched with every art and variant path as a picture;
// grouping keeps every distinct path of a group, and art comes only from the pictures given.
#include <frontend/gamelibrary/gamelibrary.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "gamelibrarycache_fuzz: %s\n", what);
        abort();
    }
}

std::wstring Wide(const KQStringW& s) { return std::wstring(s.c_str(), s.size()); }

// A one-file game as a folder scan builds it from a path.
GameEntry OneFile(const GameVariant& from) {
    const std::wstring path = Wide(from.path);
    const size_t slash = path.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    const std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
    GameEntry game;
    game.canonicalName = ExtractCanonicalName(KQStringW(stem.c_str(), stem.size()));
    game.displayName = CleanDisplayName(game.canonicalName);
    if (slash != std::wstring::npos)
        game.folder = KQStringW(path.c_str(), slash);
    GameVariant v = from;
    v.label = BuildVariantLabel(KQStringW(stem.c_str(), stem.size()), game.canonicalName, ext.c_str());
    game.variants.push_back(v);
    return game;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<GameEntry> games;
    std::vector<CachedSourceInfo> sources;
    uint64 lastScanTime = 0;
    if (!QVGameLibrary::ParseCacheText((const char*)data, size, games, sources, lastScanTime))
        return 0;

    std::vector<GameEntry> files;
    std::vector<KQStringW> images;
    std::set<std::wstring> pictures;
    for (const GameEntry& g : games) {
        CleanDisplayName(g.displayName);
        ExtractCanonicalName(g.displayName);
        if (!g.artPath.empty()) {
            images.push_back(g.artPath);
            pictures.insert(Wide(g.artPath));
        }
        for (const GameVariant& v : g.variants) {
            if (files.size() >= 4096)  // bounds the work per input
                break;
            files.push_back(OneFile(v));
            images.push_back(v.path);
            pictures.insert(Wide(v.path));
        }
    }

    std::set<std::wstring> paths;
    for (const GameEntry& g : files)
        paths.insert(Wide(g.variants[0].path));
    QVGameLibrary::GroupVariants(files);
    size_t variants = 0;
    for (const GameEntry& g : files) {
        Check(!g.variants.empty(), "a grouped game without variants");
        variants += g.variants.size();
    }
    std::set<std::wstring> after;
    for (const GameEntry& g : files) {
        for (const GameVariant& v : g.variants)
            after.insert(Wide(v.path));
    }
    Check(after == paths, "grouping lost or invented a path");
    Check(variants == paths.size(), "a path twice after grouping");

    QVGameLibrary::DisambiguateNames(files);
    for (const bool crossFolder : {false, true}) {
        std::vector<GameEntry> copy = files;
        QVGameLibrary lib;
        GameLibrarySettings s;
        s.CrossFolderArt = crossFolder;
        lib.SetSettings(s);
        lib.MatchArt(copy, images);
        for (const GameEntry& g : copy)
            Check(g.artPath.empty() || pictures.count(Wide(g.artPath)), "art from outside the pictures");
        QVGameLibrary::SortEntries(copy);
        for (size_t i = 1; i < copy.size(); ++i)
            Check(!GameNameLess(copy[i].displayName, copy[i - 1].displayName), "list out of order");
    }
    return 0;
}
