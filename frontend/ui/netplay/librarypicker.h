// The picker of a game to host from the game library (screen LibraryPicker): on the desktop a
// table of the listed games, in Gaming Mode a grid of cover-art tiles with a letter bar; a search
// text and a letter filter that persist between visits, and a chooser for games with several
// variants. A pick fills the online play state's pick fields and goes back to the screen that
// opened the picker; leaving without a pick keeps the earlier pick. Screens open it with
// Navigate(Screen::LibraryPicker); both dispatchers draw it with RenderLibraryPicker. UI thread
// only, inside the ImGui frame.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <string>

struct GameEntry;

namespace QVNetplayUI {

// One frame of the picker; applies a pick.
void RenderLibraryPicker();

// A library game as the pick: path, title and variant label in UTF-8, source 1, the two indexes
// as given. The picker stores its picks this way; so can a screen that had the game browser pick.
void StoreLibraryPick(const KQStringW& path, sint32 entry, sint32 variant, const KQStringW& title,
                      const KQStringW& variantLabel);

// The letter bucket of a name: leading spaces and tabs skipped, 'A'-'Z' or 'a'-'z' give 0-25,
// anything else (and an empty or missing name) 26.
int LibPickLetterBucket(const wchar_t* name);
// Whether the entry is listed: it has a variant, it is in the letter's bucket (-1: any), and its
// name with A-Z folded to a-z contains the search text (whose A-Z the caller folded already).
bool LibPickEntryMatches(const GameEntry& entry, const char* lowerSearch, int letter);
// A variant's size as the chooser shows it: "%d B", "%d KB" or "%.1f MB".
std::string LibPickSizeText(uint64 bytes);
// The grid's columns for an available width: width / 140 dp, truncated, 1-6.
int LibPickGridColumns(float availWidth, float dp);

// The persistent picker state, for the tests and the screens that show it.
struct LibraryPickerState {
    char search[128] = {};
    int letter = -1;         // -1 all, 0-25 A-Z, 26 anything else
    int variantEntry = -1;   // the entry whose variant chooser is open
    bool letterAvailable[27] = {};
    bool lettersComputed = false;
};
LibraryPickerState& GetLibraryPickerState();
void ResetLibraryPickerForTests();

}  // namespace QVNetplayUI
