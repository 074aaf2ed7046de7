// Gaming Mode's game browser: the library's games as tiles or rows with their cover art, the
// launch of a game's file, the picker mode other screens use to choose a game, the variant
// picker (also the disk manager's side swap) and the current game. The library itself and its
// start-up are frontend/gamelibrary/gamebrowser.h; the cover-art cache is coverart.h. The
// machine is the UI's IQVUIMachine. UI thread only.
#pragma once

#include <frontend/gamelibrary/gamebrowser.h>

#include <base/string.h>
#include <base/types.h>

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

class GameArtCache;
struct QVMobileUIState;
struct QVUIState;
struct SDL_Window;

// The art cache (null before GameBrowser_Init).
GameArtCache* GetGameArtCache();
// The filtered lists are rebuilt by the next frame (the library's games or settings changed).
void GameBrowser_Invalidate();

// ---- the screen
// One frame of the screen (Gaming Mode screen 7); may change the current screen.
void RenderGameBrowser(QVUIState& ui, QVMobileUIState& mobile, SDL_Window* window);
// The filter's lists now (the next frame rebuilds them anyway when they are stale).
void RebuildFilteredIndices();
const std::vector<size_t>& GameBrowser_GetFilteredGames();
const std::vector<size_t>& GameBrowser_GetLastPlayedGames();
// Grid columns for an available width, grid size and content scale.
int GameBrowser_GridColumns(float available, sint32 gridSize, float scale);
// The search field shown with this text (letter filter cleared).
void GameBrowser_SetSearch(const char* text);
bool GameBrowser_IsSearchActive();
const char* GameBrowser_GetSearchText();
bool GameBrowser_IsLetterPickerOpen();
// Whether the letter button is asked to take keyboard focus in the next frame.
bool GameBrowser_TakeLetterButtonFocus();
// Games drawn by the last frame's list (the visible rows only).
int GameBrowser_GetDrawnCount();
void GameBrowser_SetDrawnCountForTests(int count);
void GameBrowser_ResetScreenForTests();

// ---- tiles and rows
// The badge and colour of a variant type (0 disk, 1 executable, 2 cartridge, 3 cassette; any
// other value, and -1 for a game without files, is unknown).
const char* GameTypeBadge(int type);
ImU32 GameTypeColor(int type, bool dark);
// Draw game `index` at the cursor (nothing for an index past the end) and act on a tap: one file
// launches, several open the variant picker.
void RenderGameTile(QVMobileUIState& mobile, size_t index, float tileWidth, float tileHeight);
void RenderGameRow(QVMobileUIState& mobile, size_t index, bool showPlayTime);
// "just now", "12s ago", "5m ago", "3h ago", "yesterday", "4d ago", else the month and day; one
// static buffer, overwritten by every call. The second form takes the current time.
const char* RelativeTimeStr(uint64 playedAt);
const char* RelativeTimeStrAt(uint64 playedAt, uint64 now);
// The list row height for a list size (52, 72 or 96 at scale 1; 3 or more count as 0).
float GameBrowser_RowHeight(sint32 listSize, float scale);

// ---- launch, pickers and the current game
// Boots the variant (Boot Image queued, the game screen, the play recorded, the machine resumed)
// or, in picker mode, hands it to the pick callback after picker mode ended.
void LaunchGame(QVMobileUIState& mobile, size_t entryIndex, int variantIndex);

using GameBrowserPickFn = std::function<void(const KQStringW& path, int entryIndex, int variantIndex,
                                             const KQStringW& displayName, const KQStringW& label)>;
// Picker mode: the browser chooses a game for the caller. The screen is not changed here; the
// current one is where picker mode returns to.
void GameBrowser_OpenPicker(GameBrowserPickFn onPick, std::function<void()> onCancel, const char* banner);
bool GameBrowser_IsPickerActive();
// Ends picker mode calling neither callback.
void GameBrowser_ClosePicker();
// Ends picker mode, then calls the cancel callback once.
void GameBrowser_CancelPicker();
// Empty: "Pick a game".
const std::string& GameBrowser_GetPickerBanner();

int GameBrowser_FindEntryForPath(const wchar_t* path);
int GameBrowser_GetVariantCount(int entryIndex);
void GameBrowser_ShowVariantPickerForSwap(int entryIndex, std::function<void(const KQStringW& path)> onSwap);
// A tap on a game with several files: the picker launches.
void GameBrowser_OpenVariantPicker(size_t entryIndex);
bool GameBrowser_IsVariantPickerOpen();
void GameBrowser_CloseVariantPicker();
// The variant picker when open; every frame, after the screen it covers.
void GameBrowser_RenderOverlays(QVMobileUIState& mobile);
// "512 B", "90 KB", "1.4 MB".
std::string GameBrowser_FormatFileSize(uint64 size);

// A file booted by Gaming Mode's file browser.
void GameBrowser_OnBootedGame(const KQStringW& path);
bool GameBrowser_HasCurrentGame();
int GameBrowser_FindCurrentEntry();
bool GameBrowser_CurrentEntryNeedsArt();
void GameBrowser_ClearArtCache();
// The machine's last frame as the current game's cover art; empty on success, else the message.
std::string GameBrowser_SetCurrentFrameAsArt();
// The same, saying how it went: a toast on success, the information modal with the message
// otherwise.
void GameBrowser_SetCurrentFrameAsArtAndReport();

// The letter filter: -1 all, 0-25 A-Z, 26 the rest.
sint32 GameBrowser_GetLetterFilter();
void GameBrowser_SetLetterFilter(sint32 filter);

// Forgets picker, variant-picker, filter and current-game state (tests).
void GameBrowser_ResetForTests();
