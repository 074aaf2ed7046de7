// Adding a game to the hosted games: the desktop window "Add Game to Host" (screen AddOffer),
// the file picks of it and of Gaming Mode's add-game sheet, and the add itself (the 256-game
// limit, the duplicate check by signature, the new game switched on). The file dialogs may call
// back on a worker thread: their callbacks only copy the path into a hand-over slot, which the
// main thread turns into the pick (the poll and the add-game screens drain it). Everything else
// runs on the UI thread.
#pragma once

#include <base/types.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <string>

namespace QVNetplayUI {

// "Game images", "Disk images", "Executables", "Cartridges", "Cassette", "All files"; Gaming
// Mode offers the first and the last.
inline constexpr int kAddOfferFilterCount = 6;
extern const QVUIDialogFileFilter kAddOfferFilters[kAddOfferFilterCount];

// The title of a picked file: the text after the last '/' or '\', the whole path without either.
std::string PickedFileTitle(const std::string& path);
// A file as the pick: path, its title, source 2, no variant, both library indexes -1.
void StoreFilePick(const std::string& path);
// Empties the pick fields: source 0, indexes -1.
void ClearPick();
// The line under the picked title: "Source: Game Library" (with the variant label quoted after
// " · variant "), else "Source: File · " and the path.
std::string PickSourceLine(const State& st);

// Any thread: the first chosen path waits for the main thread; a cancelled dialog (no list or no
// first path) changes nothing.
void AddOfferFileCallback(void* userData, const char* const* fileList, int filter);
void MobileAddOfferFileCallback(void* userData, const char* const* fileList, int filter);
// Main thread: stores the path a dialog handed over, if any; true when one was stored.
bool ApplyHandedOverFilePick();

enum class AddGameResult : sint32 { Added = 0, TooMany = 1, Duplicate = 2 };
// Main thread: adds the pick with this machine and privacy as a new hosted game (saved, then
// switched on) and empties the pick fields. Refused with the error text set when 256 games are
// saved or one has the same signature (path and machine); the pick is then kept.
AddGameResult AddPickedGameToHosting(const MachineConfig& config, bool isPrivate, const std::string& entryCode);

// One frame of the desktop window (DesktopDispatch, screen AddOffer).
void RenderAddOfferWindow();

// The window's form, for the tests and the screenshots.
struct AddOfferForm {
    MachineConfig config;
    bool seeded = false;
    bool isPrivate = false;
    char entryCode[32] = {};
};
AddOfferForm& GetAddOfferForm();
void ResetAddOfferForTests();

}  // namespace QVNetplayUI
