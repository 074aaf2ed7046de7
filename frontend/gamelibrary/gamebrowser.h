// The process-wide game library shared by the desktop Game Library window and the game browser:
// created on first use from the settings folder, its cache loaded and a scan started; with it the
// game browser's cover-art cache (frontend/ui/gaming/coverart.h).
#pragma once

class QVGameLibrary;
class GameArtCache;
class IQVArtTextureBackend;

// Creates the library once (settings folder, stored settings, cache, a background scan); later
// calls do nothing. A library that cannot be created stays absent.
void GameBrowser_Init();
// Stops the art cache's loader and the scan and destroys both; the next GameBrowser_Init creates
// them again.
void GameBrowser_Shutdown();
// The library, or null before GameBrowser_Init or when creating it failed.
QVGameLibrary* GetGameLibrary();
// While set (by the tests), creating the library fails as a library that cannot be created does.
void GameBrowser_SetCreationRefused(bool refused);
// The texture back end the art cache is created with (null: the program's; tests set theirs).
void GameBrowser_SetArtTextureBackend(IQVArtTextureBackend* backend);
