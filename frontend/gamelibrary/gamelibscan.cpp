// The background scan: folder, archive and single-file sources turned into one-file games and
// a list of pictures on a thread of its own, grouped, named and given art there, then taken over
// by the UI thread with the old list's play history.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/stream.h>
#include <base/directory.h>
#include <base/text.h>
#include <base/vfspath.h>
#include <base/ziparchive.h>

#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>

namespace gamelibscan {

// A recursive folder scan goes no deeper than this below its source.
constexpr int kMaxFolderDepth = 64;

// The path's own status, following links.
bool QueryPath(const KQStringW& path, struct stat& st) {
    // st is filled only when this returns true, so callers must test the result before reading it.
    return !path.empty() && stat(KQTextWToHost(path.span()).c_str(), &st) == 0;
}

sint64 ModTimeNs(const struct stat& st) {
    // The seconds are widened before multiplying, so the product is formed in 64 bits: 1.5 seconds
    // becomes 1500000000.
    return (sint64)st.st_mtim.tv_sec * 1000000000 + (sint64)st.st_mtim.tv_nsec;
}

// "a/b.atr" gives "b.atr"; text without '/' comes back whole, and text ending in '/' gives an
// empty span.
KQStringSpanW AfterLastSlash(const KQStringW& path) {
    const size_t slash = path.rfind(L'/');
    return slash == KQStringW::npos ? path.span() : path.span().subspan(slash + 1);
}

KQStringW JoinPath(const KQStringW& folder, const KQStringW& name) {
    KQStringW path(folder);
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    path += name;
    return path;
}

// Lists a folder, every item included; the trailing "*" keeps the folder's own name from being
// taken for a pattern.
KQStringW ListingText(const KQStringW& folder) {
    KQStringW text(folder);
    if (text.empty() || text.back() != L'/')
        text += L'/';
    text += L'*';
    return text;
}

// The type of a game file's name, Unknown for anything that does not become a variant.
GameVariantType GameFileType(const KQStringW& name, KQStringW& stem, KQStringW& ext) {
    // Passing this test means there is text after a '.', so the rfind below must succeed.
    // "Elite.v2.atr" splits into "Elite.v2" and "atr"; stem and ext are filled for a "zip" too,
    // although the result is Unknown.
    if (name.empty() || !IsSupportedGameExtension(name.c_str()))
        return kGameVariant_Unknown;
    const size_t dot = name.rfind(L'.');
    stem = KQStringW(name.span().subspan(0, dot));
    ext = KQStringW(name.span().subspan(dot + 1));
    return ClassifyExtension(ext.c_str());
}

KQStringW UpperAscii(const KQStringW& s) {
    KQStringW out(s);
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z')
            c = (wchar_t)(c - 32);
    }
    return out;
}

GameEntry OneFileGame(KQStringW canonical, KQStringW folder, GameVariant variant) {
    GameEntry game;
    // The display name is made first, because the next line moves canonical away.
    game.displayName = CleanDisplayName(canonical);
    game.canonicalName = std::move(canonical);
    game.folder = std::move(folder);
    game.variants.push_back(std::move(variant));
    return game;
}

// The source's name for the status line: its last component, trailing '/' not counted.
KQStringA StatusName(const KQStringW& path) {
    KQStringW trimmed(path);
    // "/games/disks/" is shown as "disks"; a lone "/" is kept and gives an empty name.
    while (trimmed.size() > 1 && trimmed.back() == L'/')
        trimmed.resize(trimmed.size() - 1);
    const KQStringSpanW last = AfterLastSlash(trimmed);
    return KQTextWToU8(last.data(), (int)last.size());
}

}  // namespace gamelibscan

// State of one ScanFolder call, handed down through the recursion. Two overlapping sources do not
// share it, so their files are listed twice and left for GroupVariants to drop.
struct QVGameLibrary::FolderWalk {
    // Inode numbers are unique only within one file system, so the device belongs to the identity.
    struct Id {
        dev_t dev;
        ino_t ino;
        bool operator==(const Id&) const = default;
    };
    struct IdHash {
        size_t operator()(const Id& id) const { return std::hash<uint64>()((uint64)id.ino * 31 + (uint64)id.dev); }
    };
    std::unordered_set<Id, IdHash> visited;  // the folders entered, so a link loop is entered once
    bool recursive = false;
    int depth = 0;
};

// Runs on the scan thread through ScanFile and on the caller's thread through the boot hook, so it
// touches no members. entry stays unchanged when the result is false.
bool QVGameLibrary::BuildEntryForFile(const KQStringW& path, GameEntry& entry) {
    using namespace gamelibscan;
    struct stat st;
    // Links are followed, so a link to a game file counts, while a folder named "x.atr" is turned
    // away.
    if (!QueryPath(path, st) || !S_ISREG(st.st_mode))
        return false;
    const KQStringW name(AfterLastSlash(path));
    KQStringW stem, ext;
    const GameVariantType type = GameFileType(name, stem, ext);
    if (type == kGameVariant_Unknown)
        return false;

    const size_t slash = path.rfind(L'/');
    GameVariant variant;
    variant.path = path;
    variant.type = type;
    variant.fileSize = (uint64)st.st_size;
    variant.modTime = ModTimeNs(st);
    // Just the extension, "atr" as "ATR"; the folder and archive scans use BuildVariantLabel,
    // which adds what the stem has beyond the canonical name.
    variant.label = UpperAscii(ext);
    entry = OneFileGame(ExtractCanonicalName(stem), KQStringW(path.span().subspan(0, slash == KQStringW::npos ? 0 : slash)),
                        std::move(variant));

    if (!entry.folder.empty()) {
        const std::wstring key = LowerWString(entry.canonicalName);
        KQDirectoryIterator it(ListingText(entry.folder).c_str());
        while (it.Next()) {
            const KQStringW& item = it.GetName();
            // The first match stays; once artPath is set, the remaining items are passed over.
            if (!entry.artPath.empty() || !IsSupportedImageExtension(item.c_str()))
                continue;
            const KQStringW itemStem(item.span().subspan(0, item.rfind(L'.')));
            // The picture must bear the canonical name, not the file's: "Elite - Disk 1.atr" takes
            // "elite.PNG", as its canonical name is "Elite".
            if (LowerWString(itemStem) == key)
                entry.artPath = JoinPath(entry.folder, item);
        }
    }
    return true;
}

bool QVGameLibrary::ScanFile(const KQStringW& path, std::vector<GameEntry>& out) {
    GameEntry game;
    if (!BuildEntryForFile(path, game))
        return false;
    out.push_back(std::move(game));
    ++scanFileCount;
    return true;
}

void QVGameLibrary::ScanFolder(const KQStringW& folder, bool recursive, std::vector<GameEntry>& out,
                               std::vector<KQStringW>& images) {
    using namespace gamelibscan;
    FolderWalk walk;
    walk.recursive = recursive;
    struct stat st;
    // The source folder itself counts as entered, so a link further down that leads back to it is
    // not followed.
    if (QueryPath(folder, st))
        walk.visited.insert({st.st_dev, st.st_ino});
    ScanFolderItems(folder, walk, out, images);
}

void QVGameLibrary::ScanFolderItems(const KQStringW& folder, FolderWalk& walk, std::vector<GameEntry>& out,
                                    std::vector<KQStringW>& images) {
    using namespace gamelibscan;
    KQDirectoryIterator it(ListingText(folder).c_str());
    while (it.Next()) {
        // Tested for each item at every level, so a cancelled walk unwinds through all its callers
        // without reading further folders.
        if (cancelRequested)
            return;
        const KQStringW& name = it.GetName();
        // Leaves out hidden files and folders, and "." and ".." should the listing contain them.
        if (name.empty() || name[0] == L'.')
            continue;
        const KQStringW path = JoinPath(folder, name);
        struct stat st;
        if (!QueryPath(path, st))
            continue;

        if (S_ISREG(st.st_mode)) {
            if (IsSupportedImageExtension(name.c_str()))
                images.push_back(path);
            if (IsArchiveExtension(name.c_str())) {
                // Archives are opened even when the scan is not recursive, and their members join
                // the same two lists.
                ScanArchive(path, out, images);
                continue;
            }
            KQStringW stem, ext;
            const GameVariantType type = GameFileType(name, stem, ext);
            if (type == kGameVariant_Unknown)
                continue;
            GameVariant variant;
            variant.path = path;
            variant.type = type;
            variant.fileSize = (uint64)st.st_size;
            variant.modTime = ModTimeNs(st);
            KQStringW canonical = ExtractCanonicalName(stem);
            variant.label = BuildVariantLabel(stem, canonical, ext.c_str());
            // Cutting at the last '/' gives "/games" whether the source was written "/games" or
            // "/games/", so grouping by folder sees one spelling.
            out.push_back(OneFileGame(std::move(canonical), KQStringW(path.span().subspan(0, path.rfind(L'/'))),
                                      std::move(variant)));
            ++scanFileCount;
        } else if (S_ISDIR(st.st_mode) && walk.recursive && walk.depth < kMaxFolderDepth &&
                   walk.visited.insert({st.st_dev, st.st_ino}).second) {
            // The folder is marked as visited last in the condition above, after the depth test,
            // so one refused for its depth can still be entered by a shorter way. The source's own
            // items are at depth 0, and subfolders down to level 64 are read.
            ++walk.depth;
            ScanFolderItems(path, walk, out, images);
            --walk.depth;
        }
    }
}

void QVGameLibrary::ScanArchive(const KQStringW& archive, std::vector<GameEntry>& out,
                                std::vector<KQStringW>& images) {
    using namespace gamelibscan;
    try {
        // Declared before the archive, so the stream is destroyed after the object that was given
        // its address.
        KQFileStream stream(archive.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        KQZipArchive zip;
        zip.Init(&stream);
        const int count = zip.GetFileCount();
        for (int i = 0; i < count && !cancelRequested; ++i) {
            const KQZipArchive::FileInfoInternal& member = zip.GetFileInfo(i);
            const KQStringW& memberName = member.mFileName;
            // A zip member whose name ends in '/' stands for a folder and has no data.
            if (memberName.empty() || memberName.back() == L'/')
                continue;
            const KQStringW name(AfterLastSlash(memberName));
            if (name.empty())
                continue;
            if (IsSupportedImageExtension(name.c_str())) {
                images.push_back(QVMakeVFSPathForZipFile(archive.c_str(), memberName.c_str()));
                continue;
            }
            // An archive inside an archive is not opened.
            if (IsArchiveExtension(name.c_str()))
                continue;
            KQStringW stem, ext;
            const GameVariantType type = GameFileType(name, stem, ext);
            if (type == kGameVariant_Unknown)
                continue;

            // Members are kept apart by their folder inside the archive: "disks/x.atr" in
            // "/g/a.zip" gets "/g/a.zip!/disks", while a member at the top gets "/g/a.zip".
            KQStringW folder(archive);
            const size_t slash = memberName.rfind(L'/');
            if (slash != KQStringW::npos) {
                folder += L"!/";
                folder += KQStringW(memberName.span().subspan(0, slash));
            }
            GameVariant variant;
            // This text identifies the member: MergePlayHistory and FindEntryByVariantPath compare
            // it exactly, so building it differently would cut games off from their stored
            // history.
            variant.path = QVMakeVFSPathForZipFile(archive.c_str(), memberName.c_str());
            variant.archivePath = archive;
            variant.type = type;
            variant.fileSize = member.mUncompressedSize;
            KQStringW canonical = ExtractCanonicalName(stem);
            variant.label = BuildVariantLabel(stem, canonical, ext.c_str());
            out.push_back(OneFileGame(std::move(canonical), std::move(folder), std::move(variant)));
            ++scanFileCount;
        }
    } catch (...) {
        // Not a zip archive, damaged or unreadable: it adds nothing from here on.
    }
}

// Shares scanStatus and scanResults with the UI thread under the mutex, and the flags and the
// counter as atomics. It does not clear scanning when it ends: that stays true until the list is
// taken over or the scan cancelled, which is why AddBootedGame asks for waiting results before it
// asks whether a scan runs.
void QVGameLibrary::ScanThread(std::vector<GameSource> scanSources, GameLibrarySettings scanSettings) {
    using namespace gamelibscan;
    std::vector<GameEntry> results;
    std::vector<KQStringW> images;
    for (const GameSource& source : scanSources) {
        if (cancelRequested)
            break;
        {
            // Held just for the assignment, so GetScanStatus never waits for the disk work that
            // follows.
            std::lock_guard<std::mutex> lock(mutex);
            scanStatus = StatusName(source.path);
        }
        if (source.isFile)
            ScanFile(source.path, results);
        else if (source.isArchive)
            ScanArchive(source.path, results, images);
        else
            ScanFolder(source.path, scanSettings.Recursive, results, images);
    }
    // A partial list is thrown away; taken over, it would remove the games of the sources not yet
    // reached. Cancelling is not looked at after this point, so CancelScan can wait through the
    // grouping and leave a finished list ready.
    if (cancelRequested)
        return;

    {
        std::lock_guard<std::mutex> lock(mutex);
        scanStatus = "grouping variants...";
    }
    // The order matters: names can be told apart only once the files are grouped into games, and
    // sorting comes last because DisambiguateNames changes the display names it sorts by.
    GroupVariants(results);
    DisambiguateNames(results);
    MatchArtFor(results, images, scanSettings.CrossFolderArt);
    SortEntries(results);
    {
        std::lock_guard<std::mutex> lock(mutex);
        scanResults = std::move(results);
        scanStatus.clear();
    }
    // Set after the list is in place, so whoever sees the flag also finds the results.
    scanResultsReady = true;
}

void QVGameLibrary::StartScan() {
    // A thread that has finished is still joinable until joined, and assigning a new thread over a
    // joinable one would end the program.
    if (scanThread.joinable()) {
        cancelRequested = true;
        scanThread.join();
    }
    scanning = false;
    // A finished list that nobody has taken over is given up here.
    scanResultsReady = false;
    // Cleared only after the join; earlier, the old thread could miss the request and scan on to
    // its end.
    cancelRequested = false;
    scanFileCount = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        scanStatus.clear();
    }
    scanning = true;
    try {
        // The thread works on its own copies: the UI thread may replace both while it runs.
        scanThread = std::thread(&QVGameLibrary::ScanThread, this, sources, settings);
    } catch (...) {
        // No thread exists now, so without this IsScanning would go on reporting a scan.
        scanning = false;
        throw;
    }
}

// The wait lasts until the thread next tests cancelRequested. scanResultsReady is left alone, and
// the request stays set until StartScan clears it.
void QVGameLibrary::CancelScan() {
    if (scanThread.joinable()) {
        cancelRequested = true;
        scanThread.join();
    }
    scanning = false;
}

KQStringA QVGameLibrary::GetScanStatus() const {
    std::lock_guard<std::mutex> lock(mutex);
    return scanStatus;
}

void QVGameLibrary::ConsumeScanResults() {
    using namespace gamelibscan;
    if (!scanResultsReady)
        return;
    std::vector<GameEntry> list;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The lock covers just the handover; merging and saving below work on the local list and
        // the members the scan thread does not use.
        list = std::move(scanResults);
        scanResults.clear();
    }
    // Must come before the assignment, while entries still holds the old games and their history.
    MergePlayHistory(list, entries);
    entries = std::move(list);
    ++generation;
    lastScanTime = (uint64)time(nullptr);
    scannedSources.clear();
    scannedSources.reserve(sources.size());
    // Records the sources as they are now, which may differ from the copies the thread scanned;
    // one that cannot be queried gets time 0.
    for (const GameSource& source : sources) {
        struct stat st;
        scannedSources.push_back({source.path, QueryPath(source.path, st) ? ModTimeNs(st) : 0});
    }
    SaveCache();
    scanResultsReady = false;
    // The finished thread is not joined here; the next StartScan or CancelScan does that.
    scanning = false;
}

void QVGameLibrary::MergePlayHistory(std::vector<GameEntry>& newGames, const std::vector<GameEntry>& oldGames) {
    // The keys are views into the old games' path strings, so oldGames must stay unchanged while
    // the map is in use.
    std::unordered_map<std::wstring_view, size_t> byPath;
    for (size_t i = 0; i < oldGames.size(); ++i) {
        for (const GameVariant& v : oldGames[i].variants)
            byPath[std::wstring_view(v.path.c_str(), v.path.size())] = i;
    }
    if (byPath.empty())
        return;
    for (GameEntry& game : newGames) {
        for (const GameVariant& v : game.variants) {
            const auto it = byPath.find(std::wstring_view(v.path.c_str(), v.path.size()));
            if (it == byPath.end())
                continue;
            const GameEntry& old = oldGames[it->second];
            // The first variant with a match decides and counts are not added: if a new game joins
            // variants of old games played 3 and 5 times, it gets the count of whichever variant
            // comes first.
            game.lastPlayed = old.lastPlayed;
            game.playCount = old.playCount;
            // Other art is not carried over, so the picture the new scan matched stays in place.
            if (old.artPath.span().find(KQStringSpanW(L"/custom_art/")) != KQStringW::npos)
                game.artPath = old.artPath;
            break;
        }
    }
}
