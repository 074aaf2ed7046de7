// The game library: the user's game files gathered from folders, zip archives and single files
// into games with one or more variants (disk sides, PAL and NTSC builds, an executable and a disk
// of one title), with cover art and play history. This is the model and its settings; the
// naming and grouping rules are in gamelibnames.cpp. No UI: the game browser, the desktop Game
// Library window and online play build on it.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum GameVariantType : sint32 {
    kGameVariant_Disk = 0,
    kGameVariant_Executable = 1,
    kGameVariant_Cartridge = 2,
    kGameVariant_Cassette = 3,
    kGameVariant_Unknown = 4,
};

// File classification by the text after the last '.' of the whole text given, ASCII case
// folded; a text without '.' matches nothing. Free functions, callable on any thread.
bool IsSupportedGameExtension(const wchar_t* name);
bool IsArchiveExtension(const wchar_t* name);
bool IsSupportedImageExtension(const wchar_t* name);
// The type of an extension given without its '.'.
GameVariantType ClassifyExtension(const wchar_t* ext);

struct GameVariant {
    KQStringW path;         // a zip member's "zip://" path; identifies the variant
    KQStringW archivePath;  // the archive file of a member, else empty
    GameVariantType type = kGameVariant_Unknown;
    uint64 fileSize = 0;
    sint64 modTime = 0;  // nanoseconds since 1970; 0 for archive members
    KQStringW label;
    uint32 gameFileCRC32 = 0;  // 0: not known yet
};

struct GameEntry {
    KQStringW displayName;
    KQStringW canonicalName;  // not stored in the cache
    KQStringW folder;         // not stored in the cache
    std::vector<GameVariant> variants;
    KQStringW artPath;
    sint64 lastPlayed = 0;  // seconds since 1970; 0: never
    uint32 playCount = 0;
};

// isFile set: a single game file; else isArchive: a zip archive; else a folder.
struct GameSource {
    KQStringW path;
    bool isArchive = false;
    bool isFile = false;
};

struct CachedSourceInfo {
    KQStringW path;
    sint64 lastScanMtime = 0;
};

struct GameLibrarySettings {
    bool Recursive = true;
    bool CrossFolderArt = true;
    bool ShowOnStartup = true;
    bool AddBootedToLibrary = true;
    sint32 ViewMode = 1;
    sint32 GridSize = 1;
    sint32 ListSize = 0;
};

// The game's name from a file name without folder and extension: a final " - Disk N", then
// trailing groups of known tags in parentheses, then one trailing bracket group cut off.
KQStringW ExtractCanonicalName(const KQStringW& name);
// '_' as a space; a name of one letter case title-cased.
KQStringW CleanDisplayName(const KQStringW& name);
// What the file stem has beyond its canonical name, then the extension in upper case.
KQStringW BuildVariantLabel(const KQStringW& fileStem, const KQStringW& canonicalName, const wchar_t* extension);
// Each character through the C library's tolower.
std::wstring LowerWString(const KQStringW& s);

// Reads one cache file (gamelibrary.json); false when it is rejected. sources and games are
// refilled only once the version is accepted.
bool TryLoadCacheFile(const KQStringW& path, std::vector<GameEntry>& games, std::vector<CachedSourceInfo>& sources,
                      uint64& lastScanTime);

// Names compared as sequences of signed 32-bit characters, a prefix first.
bool GameNameLess(const KQStringW& a, const KQStringW& b);

class QVGameLibrary {
public:
    QVGameLibrary();
    ~QVGameLibrary();
    QVGameLibrary(const QVGameLibrary&) = delete;
    QVGameLibrary& operator=(const QVGameLibrary&) = delete;

    void SetConfigDir(const KQStringA& dir);
    const KQStringA& GetConfigDir() const { return configDir; }
    const KQStringA& GetCachePath() const { return cachePath; }
    void SetSources(std::vector<GameSource> list);
    void SetSettings(const GameLibrarySettings& s) { settings = s; }
    // Under the settings key "GameLibrary": a missing key changes nothing; a key that cannot be
    // written takes nothing.
    void LoadSettingsFromRegistry();
    void SaveSettingsToRegistry() const;
    // Removes the games no source covers (all of them without sources).
    void PurgeRemovedSourceEntries();

    // The cache file beside its .tmp (written whole, flushed to disk, renamed over it) and its
    // .bak (the last file known to be good). LoadCache falls back to the backup.
    bool LoadCache();
    bool SaveCache() const;
    bool WriteCacheFile(const KQStringW& path) const;

    // Handing out the list for changes counts as a change of the generation.
    std::vector<GameEntry>& GetGames() {
        ++generation;
        return entries;
    }
    const std::vector<GameEntry>& GetGames() const { return entries; }
    // Changes whenever the list of games may have changed; equal values: the same list.
    uint32 GetGeneration() const { return generation; }
    const std::vector<GameSource>& GetSources() const { return sources; }
    GameLibrarySettings GetSettings() const { return settings; }
    uint64 GetLastScanTime() const { return lastScanTime; }
    const std::vector<CachedSourceInfo>& GetScannedSources() const { return scannedSources; }

    // Whether a source covers a variant: a file source by its exact path, an archive source by
    // the variant's archive, a folder source by a path below it (an archive member by the path
    // of its archive); trailing separators of a folder source's text do not count.
    static bool SourceCovers(const GameSource& source, const GameVariant& variant);
    // The one-file entries of a scan merged into games by folder and canonical name, duplicate
    // files dropped, the variants ordered.
    static void GroupVariants(std::vector<GameEntry>& list);
    // Names several games share prefixed once with their folders' names.
    static void DisambiguateNames(std::vector<GameEntry>& list);
    // The list in name order.
    static void SortEntries(std::vector<GameEntry>& list);

    // ---- Cover art and the background scan (gamelibart.cpp, gamelibscan.cpp)

    // Gives each game without art the best-placed image named like it (canonical name, then
    // display name, letter case ignored): in its folder, then below it, then, with
    // CrossFolderArt, the first one anywhere.
    void MatchArt(std::vector<GameEntry>& games, const std::vector<KQStringW>& imagePaths) const;

    // Stops a running scan and starts a new one on the sources and settings as they are now; the
    // thread's failure to start is thrown as the system error, with the scan stopped.
    void StartScan();
    // Stops a running scan and waits for it; a list already waiting can still be taken over.
    void CancelScan();
    // Takes a finished scan's list over: play history carried over, the scan time and the
    // sources' times recorded, the cache saved once. Nothing without a waiting list.
    void ConsumeScanResults();
    // What the scan is doing; any thread.
    KQStringA GetScanStatus() const;
    bool IsScanning() const { return scanning; }
    bool HasScanResults() const { return scanResultsReady; }
    sint32 GetScanFileCount() const { return scanFileCount; }
    // Play counts, last plays and art the user chose ("/custom_art/") carried from the old list
    // to the new one by exact variant path; a path in several old games takes the last.
    static void MergePlayHistory(std::vector<GameEntry>& newGames, const std::vector<GameEntry>& oldGames);
    // A one-file game for a plain game file, with a picture of its name from its folder; false
    // for anything that is not a regular file of a known game type.
    static bool BuildEntryForFile(const KQStringW& path, GameEntry& entry);

    // The cache file's text read as TryLoadCacheFile reads the file's bytes.
    static bool ParseCacheText(const char* text, size_t length, std::vector<GameEntry>& games,
                               std::vector<CachedSourceInfo>& sources, uint64& lastScanTime);

private:
    static void MatchArtFor(std::vector<GameEntry>& games, const std::vector<KQStringW>& imagePaths,
                            bool crossFolderArt);
    void ScanThread(std::vector<GameSource> scanSources, GameLibrarySettings scanSettings);
    bool ScanFile(const KQStringW& path, std::vector<GameEntry>& out);
    void ScanFolder(const KQStringW& folder, bool recursive, std::vector<GameEntry>& out,
                    std::vector<KQStringW>& images);
    void ScanArchive(const KQStringW& archive, std::vector<GameEntry>& out, std::vector<KQStringW>& images);
    struct FolderWalk;
    void ScanFolderItems(const KQStringW& folder, FolderWalk& walk, std::vector<GameEntry>& out,
                         std::vector<KQStringW>& images);

    std::thread scanThread;
    mutable std::mutex mutex;  // guards scanStatus and scanResults
    KQStringA scanStatus;
    std::vector<GameEntry> scanResults;
    std::atomic<bool> scanResultsReady{false};
    std::atomic<bool> scanning{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<sint32> scanFileCount{0};

public:
    // ---- end of cover art and the background scan

private:
    KQStringA configDir;
    KQStringA cachePath;
    mutable bool cacheKnownGood = false;
    std::vector<GameEntry> entries;
    uint32 generation = 0;
    std::vector<GameSource> sources;
    std::vector<CachedSourceInfo> scannedSources;
    GameLibrarySettings settings;
    uint64 lastScanTime = 0;

    // ---- Play history, booted files and the lookup of game files by CRC-32 ----
    // (gamelibplay.cpp, gamelibcrc.cpp; UI thread only)
public:
    // Records a play of a booted file and returns its game's index. A file not in the list
    // returns -1 unless addIfMissing: it then becomes a game of its own at once, with a source
    // that lets later scans find it again (none when a folder source already covers it).
    int AddBootedGame(const KQStringW& path, bool addIfMissing);
    // lastPlayed = now and one more play, saved at once; an index past the end does nothing.
    void RecordPlay(size_t index);
    // Every game's history forgotten, saved at once.
    void ClearHistory();
    // The first game with a variant of exactly this path; -1 when none or the path is empty.
    int FindEntryByVariantPath(const KQStringW& path) const;
    // The bytes of a file of the list with this CRC-32, size and extension (with or without its
    // '.'). Only variants of that size and extension are read, and only while their CRC is not
    // known or equals crc; every CRC computed is kept in its variant and saved with the cache.
    // Files above kMaxLookupFileSize are not read.
    bool FindVariantBytesForCRC32(uint32 crc, uint64 size, const char* extension, std::vector<uint8>& out);
    static constexpr uint64 kMaxLookupFileSize = 32u << 20;

    // What AddBootedGame needs of the background scan: it takes a waiting result over, stops a
    // running scan before it changes the list and starts it again afterwards, and builds the
    // game of a plain file as a scan does. Unset parts count as no scan and no file.
    struct BootScanHooks {
        std::function<bool()> resultsWaiting;
        std::function<void()> consumeResults;
        std::function<bool()> scanning;
        std::function<void()> cancelScan;
        std::function<void()> startScan;
        std::function<bool(const KQStringW& path, GameEntry& entry)> buildEntryForFile;
    };
    void SetBootScanHooks(BootScanHooks hooks) { bootScan = std::move(hooks); }

private:
    void RecordPlayOf(GameEntry& game);
    BootScanHooks bootScan;
    // ---- end of play history ----
};
