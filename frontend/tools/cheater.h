// The "Cheater" window: the memory search of the cheat engine (snapshots narrowed by how the
// values behave) and the list of cheats holding addresses at fixed values, with cheat files.
#pragma once

#include <base/types.h>

#include <mutex>
#include <string>

class QVSimulator;
struct QVUIState;

// The window's state, kept between frames and while it is closed.
namespace cheater {

constexpr uint32 kMaxResults = 250;

extern int s_searchMode;  // the engine's snapshot mode
extern char s_searchValue[16];
extern int s_search16Bit;
extern uint32 s_resultOffsets[kMaxResults];
extern uint32 s_resultCount;
extern uint32 s_totalMatches;
extern int s_selectedResult;
extern int s_selectedCheat;
extern bool s_showEditCheat;
extern bool s_editIsNew;
extern char s_editAddress[8];
extern char s_editValue[8];
extern int s_editIs16Bit;
extern int s_editIndex;
extern std::mutex s_cheatFileMutex;
extern std::string s_pendingCheatLoadPath;
extern std::string s_pendingCheatSavePath;

extern const char* const kSearchModeLabels[8];

// Dialog callbacks (any thread): the first path waits for the window's next frame.
void LoadCheatsCallback(void* userdata, const char* const* files, int filter);
void SaveCheatsCallback(void* userdata, const char* const* files, int filter);

// Back to the state of a fresh start (the tests).
void ResetCheaterState();

}  // namespace cheater

// Every frame while the Cheater flag is set; opening it switches the cheat engine on.
void QVUIRenderCheater(QVSimulator& sim, QVUIState& state);
