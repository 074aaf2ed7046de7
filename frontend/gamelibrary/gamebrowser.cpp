#include "gamebrowser.h"

#include "gamelibrary.h"

#include <base/exception.h>
#include <base/settingsfile.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

std::unique_ptr<QVGameLibrary> g_library;
bool g_initDone = false;
bool g_creationRefused = false;

}  // namespace

void GameBrowser_Init() {
    if (g_initDone)
        return;
    g_initDone = true;
    try {
        if (g_creationRefused)
            throw KQException("the library could not be created");
        auto library = std::make_unique<QVGameLibrary>();
        library->SetConfigDir(QVGetConfigDir());
        library->LoadSettingsFromRegistry();
        library->LoadCache();
        g_library = std::move(library);
        g_library->StartScan();
    } catch (const std::exception& e) {
        fprintf(stderr, "Game library: %s\n", e.what());
    }
}

void GameBrowser_Shutdown() {
    if (g_library)
        g_library->CancelScan();
    g_library.reset();
    g_initDone = false;
}

QVGameLibrary* GetGameLibrary() { return g_library.get(); }

void GameBrowser_SetCreationRefused(bool refused) { g_creationRefused = refused; }
