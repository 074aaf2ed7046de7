/*
 * Sorts file names into game, archive and picture types, keeps the sources and settings in step
 * with the registry, and prunes and orders the game list. The extension tests fold ASCII case
 * first and then compare with lower-case lists, so a new extension must be entered in lower case.
 * The constructor wires the boot hooks to this object's own scan methods, which is how
 * AddBootedGame reaches the background scan. SourceCovers decides which games survive
 * PurgeRemovedSourceEntries after the sources change. Neither setting the sources nor purging
 * writes anything to disk.
 */
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/registry.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwchar>

namespace gamelibrary {

const char* const kRegistryKey = "GameLibrary";

// The text after the last '.', lower-cased (ASCII), empty without a '.'.
std::wstring LowerExtension(const wchar_t* name) {
    if (!name)
        return {};
    // The search runs over the whole text, folders included: "a.b/game" gives "b/game", which
    // matches no list.
    const wchar_t* dot = wcsrchr(name, L'.');
    if (!dot)
        return {};
    std::wstring ext;
    // Characters from 128 up pass unchanged, because tolower is defined only for unsigned char
    // values and EOF.
    for (const wchar_t* p = dot + 1; *p; ++p)
        ext.push_back((unsigned)*p < 128 ? (wchar_t)tolower((int)*p) : *p);
    return ext;
}

bool OneOf(const std::wstring& ext, std::initializer_list<const wchar_t*> list) {
    return std::any_of(list.begin(), list.end(), [&](const wchar_t* e) { return ext == e; });
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace gamelibrary

bool IsSupportedGameExtension(const wchar_t* name) {
    using namespace gamelibrary;
    const std::wstring ext = LowerExtension(name);
    // The second list holds extensions that ClassifyExtension answers with Unknown, so true here
    // does not promise a variant: "x.zip" passes, yet GameFileType gives it no type.
    return !ext.empty() && (ClassifyExtension(ext.c_str()) != kGameVariant_Unknown ||
                            OneOf(ext, {L"atz", L"zip", L"gz", L"sap", L"vgm", L"vgz", L"arc"}));
}

bool IsArchiveExtension(const wchar_t* name) {
    return gamelibrary::OneOf(gamelibrary::LowerExtension(name), {L"zip", L"gz", L"atz", L"arc"});
}

bool IsSupportedImageExtension(const wchar_t* name) {
    return gamelibrary::OneOf(gamelibrary::LowerExtension(name), {L"png", L"jpg", L"jpeg", L"bmp", L"webp"});
}

// Null counts as empty and gives Unknown, and so does text that still has its dot: ".atr" is not
// "atr".
GameVariantType ClassifyExtension(const wchar_t* ext) {
    using namespace gamelibrary;
    std::wstring e;
    for (const wchar_t* p = ext ? ext : L""; *p; ++p)
        e.push_back((unsigned)*p < 128 ? (wchar_t)tolower((int)*p) : *p);
    if (OneOf(e, {L"atr", L"atx", L"xfd", L"dcm", L"pro"}))
        return kGameVariant_Disk;
    if (OneOf(e, {L"xex", L"obx", L"com", L"exe", L"bas"}))
        return kGameVariant_Executable;
    if (OneOf(e, {L"car", L"rom", L"bin", L"a52"}))
        return kGameVariant_Cartridge;
    if (OneOf(e, {L"cas", L"wav", L"flac", L"ogg"}))
        return kGameVariant_Cassette;
    return kGameVariant_Unknown;
}

// Only ASCII letters are folded, so two names that differ in the case of an accented letter stay
// different when pictures are matched.
std::wstring LowerWString(const KQStringW& s) {
    std::wstring out;
    out.reserve(s.size());
    for (wchar_t c : s)
        out.push_back((unsigned)c < 128 ? (wchar_t)tolower((int)c) : c);
    return out;
}

// Plain code order, not dictionary order: "Zoo" (90) comes before "apple" (97), and "Elite" before
// "Elite 2" by the length test at the end.
bool GameNameLess(const KQStringW& a, const KQStringW& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const sint32 x = (sint32)a[i];
        const sint32 y = (sint32)b[i];
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// Booting a file reaches the scan through these; the tests put stand-ins in their place.
QVGameLibrary::QVGameLibrary() {
    // The lambdas hold this object's address, which stays right because the class can be neither
    // copied nor moved.
    bootScan.resultsWaiting = [this] { return HasScanResults(); };
    bootScan.consumeResults = [this] { ConsumeScanResults(); };
    bootScan.scanning = [this] { return IsScanning(); };
    bootScan.cancelScan = [this] { CancelScan(); };
    bootScan.startScan = [this] { StartScan(); };
    bootScan.buildEntryForFile = [](const KQStringW& path, GameEntry& entry) { return BuildEntryForFile(path, entry); };
}
// Destroying a std::thread that is still joinable ends the program, and the scan thread uses this
// object's members, so it is joined first.
QVGameLibrary::~QVGameLibrary() { CancelScan(); }

void QVGameLibrary::SetConfigDir(const KQStringA& dir) {
    configDir = dir;
    cachePath = dir;
    // "cfg" and "cfg/" both give "cfg/gamelibrary.json"; an empty folder gives the bare file name.
    if (!dir.empty() && dir.back() != '/')
        cachePath.append("/");
    cachePath.append("gamelibrary.json");
}

void QVGameLibrary::SetSources(std::vector<GameSource> list) { sources = std::move(list); }

void QVGameLibrary::SaveSettingsToRegistry() const {
    KQRegistryAppKey key(gamelibrary::kRegistryKey, true, false);
    if (!key.isOpen())
        return;
    key.setBool("Recursive", settings.Recursive);
    key.setBool("CrossFolderArt", settings.CrossFolderArt);
    key.setBool("ShowOnStartup", settings.ShowOnStartup);
    key.setBool("AddBootedToLibrary", settings.AddBootedToLibrary);
    key.setInt("ViewMode", settings.ViewMode);
    key.setInt("GridSize", settings.GridSize);
    key.setInt("ListSize", settings.ListSize);
    // Sources are numbered from 0 and nothing is deleted here: saving three after five leaves
    // Source3 and Source4 behind, which loading ignores because it stops at SourceCount.
    key.setInt("SourceCount", (int)sources.size());
    KQStringA name;
    for (size_t i = 0; i < sources.size(); ++i) {
        name.sprintf_unchecked("Source%d.Path", (int)i);
        key.setString(name.c_str(), sources[i].path.c_str());
        name.sprintf_unchecked("Source%d.IsArchive", (int)i);
        key.setBool(name.c_str(), sources[i].isArchive);
        name.sprintf_unchecked("Source%d.IsFile", (int)i);
        key.setBool(name.c_str(), sources[i].isFile);
    }
}

void QVGameLibrary::LoadSettingsFromRegistry() {
    KQRegistryAppKey key(gamelibrary::kRegistryKey, false, false);
    if (!key.isOpen())
        return;
    settings.Recursive = key.getBool("Recursive", true);
    settings.CrossFolderArt = key.getBool("CrossFolderArt", true);
    settings.ShowOnStartup = key.getBool("ShowOnStartup", true);
    settings.AddBootedToLibrary = key.getBool("AddBootedToLibrary", true);
    settings.ViewMode = key.getInt("ViewMode", 1);
    settings.GridSize = key.getInt("GridSize", 1);
    // The cast turns a negative number into a huge one (-1 becomes 4294967295), so one comparison
    // keeps the value within 0 to 2.
    if ((uint32)settings.GridSize >= 3)
        settings.GridSize = 1;
    settings.ListSize = key.getInt("ListSize", 0);
    if ((uint32)settings.ListSize >= 3)
        settings.ListSize = 0;
    const int count = key.getInt("SourceCount", 0);
    sources.clear();
    KQStringA name;
    for (int i = 0; i < count; ++i) {
        GameSource source;
        name.sprintf_unchecked("Source%d.Path", i);
        // A number without a path is passed over and later sources move up, so a position in the
        // list need not equal the stored number.
        if (!key.getString(name.c_str(), source.path))
            continue;
        name.sprintf_unchecked("Source%d.IsArchive", i);
        source.isArchive = key.getBool(name.c_str(), false);
        name.sprintf_unchecked("Source%d.IsFile", i);
        source.isFile = key.getBool(name.c_str(), false);
        sources.push_back(std::move(source));
    }
}

bool QVGameLibrary::SourceCovers(const GameSource& source, const GameVariant& variant) {
    using gamelibrary::IsSeparator;
    // isFile is tested before isArchive, so a source with both flags set counts as a file.
    if (source.isFile)
        return variant.path == source.path;
    if (source.isArchive)
        return variant.archivePath == source.path;
    // A folder: the plain file below it, or the archive an archive member came from.
    const KQStringW& path = variant.archivePath.empty() ? variant.path : variant.archivePath;
    size_t n = source.path.size();
    // Stopping at one character keeps the root folder "/" from shrinking to nothing.
    while (n > 1 && IsSeparator(source.path[n - 1]))
        --n;
    // The length test also rules out the folder itself and guarantees that path[n] below exists.
    if (n == 0 || path.size() <= n || wmemcmp(path.c_str(), source.path.c_str(), n) != 0)
        return false;
    // With the source "/games", "/games/a.atr" is covered but "/games2/a.atr" is not, since its
    // character at index 6 is '2'. The first test serves the root, whose prefix already ends in a
    // separator.
    return IsSeparator(source.path[n - 1]) || IsSeparator(path[n]);
}

void QVGameLibrary::PurgeRemovedSourceEntries() {
    ++generation;
    if (sources.empty()) {
        entries.clear();
        return;
    }
    // One covered variant keeps the whole game, including variants whose own source is gone.
    const auto covered = [&](const GameEntry& game) {
        for (const GameVariant& v : game.variants) {
            for (const GameSource& s : sources) {
                if (SourceCovers(s, v))
                    return true;
            }
        }
        return false;
    };
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const GameEntry& g) { return !covered(g); }),
                  entries.end());
}

// Equal display names may end up in any order, and indexes held from before no longer fit;
// AddBootedGame therefore looks its path up again after sorting.
void QVGameLibrary::SortEntries(std::vector<GameEntry>& list) {
    std::sort(list.begin(), list.end(),
              [](const GameEntry& a, const GameEntry& b) { return GameNameLess(a.displayName, b.displayName); });
}
