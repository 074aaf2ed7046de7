/*
 * Builds the game library and the art cache into file-level pointers and hands them out raw;
 * GameBrowser_Shutdown makes those pointers invalid. The refusal flag and the texture back end are
 * read during GameBrowser_Init, so they have to be set before it. A library that fails to load
 * does not stop the art cache from being created.
 */
#include "gamebrowser.h"

#include "gamelibrary.h"

#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowserstate.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

std::unique_ptr<QVGameLibrary> g_library;
std::unique_ptr<GameArtCache> g_artCache;
IQVArtTextureBackend* g_artBackend = nullptr;
bool g_initDone = false;
bool g_creationRefused = false;

}  // namespace

void GameBrowser_Init() {
    if (g_initDone)
        return;
    // Set before the work, so a failed creation is not tried again until GameBrowser_Shutdown
    // clears the flag.
    g_initDone = true;
    const KQStringA dir = QVGetConfigDir();
    try {
        if (!dir.empty())
            KQCreateDirectory(KQTextU8ToW(dir.c_str(), (int)dir.size()).c_str());
        if (g_creationRefused)
            throw KQException("the library could not be created");
        // Kept local until its settings and cache are loaded: an exception up to there destroys it
        // and leaves g_library null. A later one, from the index or the scan, leaves the library
        // in place.
        auto library = std::make_unique<QVGameLibrary>();
        library->SetConfigDir(dir);
        library->LoadSettingsFromRegistry();
        library->LoadCache();
        g_library = std::move(library);
        gamebrowser::RebuildLetterIndex(*g_library);
        g_library->StartScan();
    } catch (const KQException& e) {
        fprintf(stderr, "[gamebrowser] Init caught KQException: %s \u2014 continuing with empty library\n", e.what());
    } catch (const std::exception& e) {
        fprintf(stderr, "[gamebrowser] Init caught std::exception: %s \u2014 continuing with empty library\n", e.what());
    } catch (...) {
        fprintf(stderr, "[gamebrowser] Init caught unknown exception \u2014 continuing with empty library\n");
    }
    gamebrowser::State().listsCurrent = false;
    if (!g_artCache) {
        g_artCache = std::make_unique<GameArtCache>(g_artBackend);
        g_artCache->SetCacheDir(dir);
    }
}

void GameBrowser_Shutdown() {
    if (g_artCache) {
        g_artCache->Shutdown();
        g_artCache.reset();
    }
    // The scan is cancelled while the library still exists, then the library is destroyed.
    if (g_library)
        g_library->CancelScan();
    g_library.reset();
    g_initDone = false;
}

QVGameLibrary* GetGameLibrary() { return g_library.get(); }
GameArtCache* GetGameArtCache() { return g_artCache.get(); }

void GameBrowser_SetCreationRefused(bool refused) { g_creationRefused = refused; }
void GameBrowser_SetArtTextureBackend(IQVArtTextureBackend* backend) { g_artBackend = backend; }
