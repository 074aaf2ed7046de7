// Play history: plays recorded from the game browser and the Game Library window, and files
// booted from the file browser, which are added to the library at once when they are not in it
// yet, together with a source that makes later scans find them again.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/settingsfile.h>
#include <base/vfspath.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cwchar>

namespace gamelibplay {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Whether a folder source takes in a booted plain file, so that the file needs no source of its
// own: the file lies below the folder, and directly in it unless the scan is recursive. A final
// separator of the source's text does not count, as in SourceCovers.
bool FolderTakesIn(const GameSource& source, const KQStringW& path, bool recursive) {
    if (source.isArchive || source.isFile)
        return false;
    size_t n = source.path.size();
    while (n > 1 && IsSeparator(source.path[n - 1]))
        --n;
    if (n == 0 || path.size() <= n || wmemcmp(path.c_str(), source.path.c_str(), n) != 0)
        return false;
    size_t rest = n;
    if (!IsSeparator(source.path[n - 1])) {
        if (!IsSeparator(path[n]))
            return false;
        ++rest;
    }
    if (recursive)
        return true;
    return std::none_of(path.c_str() + rest, path.c_str() + path.size(), IsSeparator);
}

}  // namespace gamelibplay

int QVGameLibrary::FindEntryByVariantPath(const KQStringW& path) const {
    if (path.empty())
        return -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        for (const GameVariant& v : entries[i].variants) {
            if (v.path == path)
                return (int)i;
        }
    }
    return -1;
}

void QVGameLibrary::RecordPlayOf(GameEntry& game) {
    game.lastPlayed = (sint64)time(nullptr);
    ++game.playCount;
    SaveCache();
}

void QVGameLibrary::RecordPlay(size_t index) {
    if (index < entries.size())
        RecordPlayOf(entries[index]);
}

void QVGameLibrary::ClearHistory() {
    for (GameEntry& game : entries) {
        game.lastPlayed = 0;
        game.playCount = 0;
    }
    SaveCache();
}

int QVGameLibrary::AddBootedGame(const KQStringW& path, bool addIfMissing) {
    if (path.empty())
        return -1;
    int index = FindEntryByVariantPath(path);
    if (index >= 0) {
        RecordPlayOf(entries[index]);
        return index;
    }
    if (!addIfMissing)
        return -1;

    // The list changes only while no scan thread exists: a finished scan is taken over first,
    // a running one stopped and started again once the game is in.
    bool restart = false;
    if (bootScan.resultsWaiting && bootScan.resultsWaiting()) {
        if (bootScan.consumeResults)
            bootScan.consumeResults();
    } else {
        restart = bootScan.scanning && bootScan.scanning();
    }
    if (bootScan.cancelScan)
        bootScan.cancelScan();
    const auto startNotedScan = [&] {
        if (restart && bootScan.startScan)
            bootScan.startScan();
    };

    index = FindEntryByVariantPath(path);
    if (index >= 0) {
        RecordPlayOf(entries[index]);
        startNotedScan();
        return index;
    }

    KQStringW outer;
    KQStringW inner;
    const QVVFSProtocol protocol = QVParseVFSPath(path.c_str(), outer, inner);
    GameEntry game;
    if (protocol == kQVVFSProtocol_Zip || protocol == kQVVFSProtocol_GZip) {
        const std::wstring member(inner.c_str(), inner.size());
        const size_t slash = member.rfind(L'/');
        const std::wstring name = slash == std::wstring::npos ? member : member.substr(slash + 1);
        const size_t dot = name.rfind(L'.');
        const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
        const GameVariantType type = ClassifyExtension(ext.c_str());
        if (dot == std::wstring::npos || type == kGameVariant_Unknown) {
            startNotedScan();
            return -1;
        }
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const GameSource& s) { return s.isArchive && s.path == outer; })) {
            sources.push_back({outer, true, false});
            SaveSettingsToRegistry();
        }
        const std::wstring stem = name.substr(0, dot);
        game.canonicalName = ExtractCanonicalName(KQStringW(stem.c_str(), stem.size()));
        game.displayName = CleanDisplayName(game.canonicalName);
        game.folder = outer;
        GameVariant variant;
        variant.path = path;
        variant.archivePath = outer;
        variant.type = type;
        for (wchar_t c : ext)
            variant.label.push_back((wchar_t)toupper((int)c));
        game.variants.push_back(std::move(variant));
        game.lastPlayed = (sint64)time(nullptr);
        game.playCount = 1;
        entries.push_back(std::move(game));
        ++generation;
        SortEntries(entries);
        SaveCache();
        // The other members of the archive are found by the scan.
        if (bootScan.startScan)
            bootScan.startScan();
        return FindEntryByVariantPath(path);
    }

    if (!bootScan.buildEntryForFile || !bootScan.buildEntryForFile(path, game)) {
        startNotedScan();
        return -1;
    }
    game.lastPlayed = (sint64)time(nullptr);
    game.playCount = 1;
    const bool covered = std::any_of(sources.begin(), sources.end(), [&](const GameSource& s) {
        return gamelibplay::FolderTakesIn(s, path, settings.Recursive) || (s.isFile && s.path == path);
    });
    if (!covered) {
        sources.push_back({path, false, true});
        SaveSettingsToRegistry();
        try {
            QVRegistryFlushToDisk();
        } catch (...) {
        }
    }
    entries.push_back(std::move(game));
    ++generation;
    SortEntries(entries);
    SaveCache();
    startNotedScan();
    return FindEntryByVariantPath(path);
}
