// The game library's cache file, gamelibrary.json: the game list with play history and art and
// the scanned sources, shown at once at the next start while a new scan runs.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/filereplace.h>
#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/text.h>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace gamelibcache {

// 64 MiB. A larger file is refused before a buffer is allocated, and the limit keeps the size
// within the sint32 that read takes.
constexpr sint64 kMaxCacheBytes = 67108864;

// The index is the GameVariantType value: WriteCacheFile looks names up by it and TypeOf casts it
// back, so the order has to follow the enum.
const wchar_t* const kTypeNames[] = {L"disk", L"executable", L"cartridge", L"cassette"};

// A missing member or one of another type reads as empty text, and in Int as 0, so a damaged field
// does not reject the whole file.
KQStringW Str(const KQJSONValueRef& v) {
    return v.IsString() ? KQStringW(v.AsString(), v.GetStringLength()) : KQStringW();
}
sint64 Int(const KQJSONValueRef& v) { return v.IsInt() ? v.AsInt64() : 0; }

GameVariantType TypeOf(const KQJSONValueRef& v) {
    if (v.IsString()) {
        for (int i = 0; i < 4; ++i) {
            // The lengths are compared first, because wcscmp stops at a null character and would
            // take a longer string with one inside for a match.
            if (v.GetStringLength() == wcslen(kTypeNames[i]) && !wcscmp(v.AsString(), kTypeNames[i]))
                return (GameVariantType)i;
        }
    }
    return kGameVariant_Unknown;
}

void Member(KQJSONWriter& w, const wchar_t* name, const KQStringW& text) {
    w.WriteMemberName(name);
    w.WriteString(text.c_str(), text.size());
}
void Member(KQJSONWriter& w, const wchar_t* name, sint64 value) {
    w.WriteMemberName(name);
    w.WriteInt(value);
}

KQStringA Host(const KQStringW& path) { return KQTextWToU8(path.c_str(), (int)path.size()); }

// Syncing a file does not make its directory entry durable, so the folder is synced after the
// rename. "/a/b.json" gives "/a", "/b.json" gives "/" and a bare name gives ".". Failure is
// ignored, since the new file is already in place.
void SyncFolderOf(const KQStringA& path) {
    const char* slash = strrchr(path.c_str(), '/');
    const std::string folder = slash ? std::string(path.c_str(), slash == path.c_str() ? 1 : slash - path.c_str()) : ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The backup as a second name of the cache's own file, put in place by a rename: the next step
// renames the new file over the cache, so the backup keeps the old contents without a copy.
bool LinkBackup(const KQStringA& cache, const KQStringA& backup) {
    const KQStringA name = backup + ".tmp";
    // A name left by an interrupted save would make link fail, as link does not replace an
    // existing file.
    unlink(name.c_str());
    if (link(cache.c_str(), name.c_str()) != 0)
        return false;
    // The rename replaces an older backup in one step, so there is no moment without one.
    if (rename(name.c_str(), backup.c_str()) != 0) {
        unlink(name.c_str());
        return false;
    }
    return true;
}

}  // namespace gamelibcache

// Writes the whole list to the given path. An exception anywhere gives false and may leave a
// partial file, which SaveCache removes.
bool QVGameLibrary::WriteCacheFile(const KQStringW& path) const {
    using namespace gamelibcache;
    try {
        KQFileStream file(path.c_str(), nsKQFile::kWrite | nsKQFile::kCreateAlways);
        // A list of thousands of games is megabytes: written in large pieces.
        KQBufferedWriteStream buffered(&file, 256 * 1024);
        KQJSONStreamOutput output(&buffered);
        KQJSONWriter w;
        w.Begin(&output);
        w.OpenObject();
        // ParseCacheText accepts versions 1 and 2; a new number here has to be added there too, or
        // the file is rejected at the next load.
        Member(w, L"version", 2);
        Member(w, L"lastScanTime", (sint64)lastScanTime);
        w.WriteMemberName(L"scannedSources");
        w.OpenArray();
        for (const CachedSourceInfo& s : scannedSources) {
            w.OpenObject();
            Member(w, L"path", s.path);
            Member(w, L"lastScanMtime", s.lastScanMtime);
            w.Close();
        }
        w.Close();
        w.WriteMemberName(L"games");
        w.OpenArray();
        // Folder and canonical name are not written, because ParseCacheText derives them again
        // from the first variant's path.
        for (const GameEntry& g : entries) {
            w.OpenObject();
            Member(w, L"displayName", g.displayName);
            Member(w, L"artPath", g.artPath);
            Member(w, L"lastPlayed", g.lastPlayed);
            Member(w, L"playCount", (sint64)g.playCount);
            w.WriteMemberName(L"variants");
            w.OpenArray();
            for (const GameVariant& v : g.variants) {
                w.OpenObject();
                Member(w, L"path", v.path);
                Member(w, L"archivePath", v.archivePath);
                w.WriteMemberName(L"type");
                // The range test protects the table index. "unknown" is not in the table, so
                // TypeOf reads it back as kGameVariant_Unknown.
                w.WriteString(v.type >= 0 && v.type < 4 ? kTypeNames[v.type] : L"unknown");
                Member(w, L"fileSize", (sint64)v.fileSize);
                Member(w, L"modTime", v.modTime);
                Member(w, L"label", v.label);
                Member(w, L"gameFileCRC32", (sint64)v.gameFileCRC32);
                w.Close();
            }
            w.Close();
            w.Close();
        }
        w.Close();
        w.Close();
        w.End();
        // The order matters: the JSON output empties into the buffer, then the buffer into the
        // file. The other way round, the last piece would stay in memory.
        output.Flush();
        buffered.Flush();
        // On disk before the rename puts it in place.
        file.flush();
        file.close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Writes a temporary file, keeps the current cache as the backup, then renames the new file into
// place. If writing fails, the cache and the backup are both as before.
bool QVGameLibrary::SaveCache() const {
    using namespace gamelibcache;
    if (cachePath.empty())
        return false;
    const KQStringW cache = KQTextU8ToW(cachePath.c_str(), (int)cachePath.size());
    KQStringW temp = cache;
    temp.append(L".tmp");
    KQStringW backup = cache;
    backup.append(L".bak");
    if (!WriteCacheFile(temp)) {
        KQRemoveFile(temp.c_str());
        return false;
    }
    // Only a cache that this object has loaded or written itself becomes the backup. If the main
    // file was unreadable and the list came from the backup, copying the main file over it would
    // destroy the one good copy.
    if (cacheKnownGood && KQDoesPathExist(cache.c_str()) && !LinkBackup(cachePath, Host(backup))) {
        // The backup replaced whole, so that a failure leaves the older one.
        try {
            // Taken when linking fails, as on file systems without hard links. An exception here
            // is swallowed: a missing backup does not stop the save.
            KQFile in(cache.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
            const sint64 size = in.size();
            std::vector<char> bytes((size_t)size);
            if (size)
                in.read(bytes.data(), (sint32)size);
            KQSafeReplaceFile(backup.c_str(), [&](KQFileStream& out) {
                if (!bytes.empty())
                    out.Write(bytes.data(), (sint32)bytes.size());
            });
        } catch (const std::exception&) {
        }
    }
    const KQStringA from = Host(temp);
    // The rename swaps the file in one step, so a reader finds either the old list or the new one,
    // not a partial one.
    if (rename(from.c_str(), cachePath.c_str()) != 0)
        return false;
    SyncFolderOf(cachePath);
    // The file on disk is now one written here, so the next save may back it up.
    cacheKnownGood = true;
    return true;
}

bool TryLoadCacheFile(const KQStringW& path, std::vector<GameEntry>& games, std::vector<CachedSourceInfo>& sources,
                      uint64& lastScanTime) {
    using namespace gamelibcache;
    try {
        if (!KQDoesPathExist(path.c_str()))
            return false;
        KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
        const sint64 size = file.size();
        if (size < 1 || size > kMaxCacheBytes)
            return false;
        std::vector<char> data((size_t)size);
        file.read(data.data(), (sint32)size);
        file.close();
        return QVGameLibrary::ParseCacheText(data.data(), data.size(), games, sources, lastScanTime);
    } catch (const std::exception&) {
        return false;
    }
}

// Fills the three outputs from the JSON text. They can be partly filled when an exception turns
// the result into false, so callers must not use them then.
bool QVGameLibrary::ParseCacheText(const char* text, size_t length, std::vector<GameEntry>& games,
                                   std::vector<CachedSourceInfo>& sources, uint64& lastScanTime) {
    using namespace gamelibcache;
    try {
        KQJSONDocument doc;
        KQJSONReader reader;
        if (!reader.Parse(text, length, doc))
            return false;
        const KQJSONValueRef root = doc.GetRoot();
        if (!root.IsObject())
            return false;
        const KQJSONValueRef version = root["version"];
        if (!version.IsInt() || (version.AsInt64() != 1 && version.AsInt64() != 2))
            return false;
        lastScanTime = (uint64)Int(root["lastScanTime"]);
        sources.clear();
        const KQJSONValueRef scanned = root["scannedSources"];
        if (scanned.IsArray()) {
            for (const KQJSONValueRef s : scanned.AsArray()) {
                CachedSourceInfo info;
                // An element that is not an object still adds an entry with default values; the
                // same holds for games and variants below.
                if (s.IsObject()) {
                    info.path = Str(s["path"]);
                    info.lastScanMtime = Int(s["lastScanMtime"]);
                }
                sources.push_back(std::move(info));
            }
        }
        games.clear();
        const KQJSONValueRef list = root["games"];
        // A cache without a game list is valid and gives an empty library.
        if (!list.IsArray())
            return true;
        for (const KQJSONValueRef g : list.AsArray()) {
            GameEntry game;
            if (g.IsObject()) {
                game.displayName = Str(g["displayName"]);
                game.artPath = Str(g["artPath"]);
                game.lastPlayed = Int(g["lastPlayed"]);
                game.playCount = (uint32)Int(g["playCount"]);
                const KQJSONValueRef variants = g["variants"];
                if (variants.IsArray()) {
                    for (const KQJSONValueRef v : variants.AsArray()) {
                        GameVariant variant;
                        if (v.IsObject()) {
                            variant.path = Str(v["path"]);
                            variant.archivePath = Str(v["archivePath"]);
                            variant.type = TypeOf(v["type"]);
                            variant.fileSize = (uint64)Int(v["fileSize"]);
                            variant.modTime = Int(v["modTime"]);
                            variant.label = Str(v["label"]);
                            variant.gameFileCRC32 = (uint32)Int(v["gameFileCRC32"]);
                        }
                        game.variants.push_back(std::move(variant));
                    }
                }
            }
            // "/g/Zork - Disk 1.atr" gives the folder "/g" and the canonical name "Zork". The
            // first variant is enough, because GroupVariants puts files together only when folder
            // and case-folded name agree. A game without variants keeps both fields empty.
            if (!game.variants.empty()) {
                const KQStringW& first = game.variants[0].path;
                const std::wstring p(first.c_str(), first.size());
                const size_t slash = p.rfind(L'/');
                const std::wstring name = slash == std::wstring::npos ? p : p.substr(slash + 1);
                if (slash != std::wstring::npos)
                    game.folder = KQStringW(p.c_str(), slash);
                const size_t dot = name.rfind(L'.');
                const std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
                game.canonicalName = ExtractCanonicalName(KQStringW(stem.c_str(), stem.size()));
            }
            games.push_back(std::move(game));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool QVGameLibrary::LoadCache() {
    cacheKnownGood = false;
    if (cachePath.empty())
        return false;
    const KQStringW cache = KQTextU8ToW(cachePath.c_str(), (int)cachePath.size());
    std::vector<GameEntry> games;
    std::vector<CachedSourceInfo> scanned;
    uint64 time = 0;
    // Counted up before the outcome is known, because from here on the entries are either replaced
    // or cleared.
    ++generation;
    if (TryLoadCacheFile(cache, games, scanned, time)) {
        entries = std::move(games);
        scannedSources = std::move(scanned);
        lastScanTime = time;
        cacheKnownGood = true;
        return true;
    }
    KQStringW backup = cache;
    backup.append(L".bak");
    // The failed attempt may have left part of the main file's contents behind.
    games.clear();
    scanned.clear();
    time = 0;
    if (TryLoadCacheFile(backup, games, scanned, time)) {
        entries = std::move(games);
        scannedSources = std::move(scanned);
        lastScanTime = time;
        // cacheKnownGood stays false here, so the next SaveCache leaves this backup alone instead
        // of replacing it with the main file that failed.
        return true;
    }
    entries.clear();
    scannedSources.clear();
    return false;
}
