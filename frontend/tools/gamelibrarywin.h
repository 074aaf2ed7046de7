// The "Game Library" window: the desktop view of the game library (frontend/gamelibrary/), with
// the games table (filter, sort, launch), the sources (add, remove, rescan) and the options
// (history and whole-library clearing).
#pragma once

#include <frontend/gamelibrary/gamelibrary.h>

#include <mutex>
#include <string>
#include <vector>

class QVSimulator;
struct QVUIState;
struct SDL_Window;

// The window's state, kept between frames and while it is closed.
namespace gamelibwin {

extern std::mutex g_pendingMutex;
extern std::string g_pendingAddFolder;  // UTF-8, waiting for the next frame
extern std::string g_pendingAddFile;
extern char g_filterBuf[128];
extern int g_sortColumn;  // 0 name, 1 type, 2 last played, 3 plays, 4 variants
extern bool g_sortDescending;
extern int g_selectedEntry;  // -1: none
extern size_t g_variantEntryIdx;
extern bool g_openVariantPopup;
extern bool g_openClearLibPopup;
extern bool g_pendingClose;

// New sources taken: purged, stored, rescanned and flushed to the settings file.
void CommitSources(QVGameLibrary& library, std::vector<GameSource> sources);
// "" for 0; "just now", "%d min ago", "%d hours ago" or "%d days ago" before now.
std::string FormatAgo(uint64 t);
// Queues the boot of the variant, counts the play and closes the window; out of range: nothing.
void BootVariant(QVGameLibrary& library, size_t entry, size_t variant);
// Dialog callbacks (any thread): the first path waits for the window's next frame.
void AddFolderCallback(void* userdata, const char* const* files, int filter);
void AddFileCallback(void* userdata, const char* const* files, int filter);
// The games shown for a filter and sort, as indices into the list. The window keeps the last
// order and computes it again only when the list, the history, the filter or the sort change.
std::vector<size_t> ComputeShownOrder(const std::vector<GameEntry>& games, const char* filter, int column,
                                      bool descending);
const std::vector<size_t>& ShownOrder(const std::vector<GameEntry>& games);

// Back to the state of a fresh start (the tests).
void ResetGameLibraryWindowState();

}  // namespace gamelibwin

// Every frame while the game library's flag is set.
void QVUIRenderGameLibrary(QVSimulator& sim, QVUIState& state, SDL_Window* window);
