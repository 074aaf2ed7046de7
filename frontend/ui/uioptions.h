// The program options that the UI reads and edits (theme, window alpha, error handling, media
// defaults, compatibility database). An edit copies the record, changes the field and, only
// when the copy differs, marks the options dirty, runs the update callbacks with the previous
// record and saves.
#pragma once

#include <string>

#include <base/function.h>
#include <base/types.h>
#include <machine/simservices.h>

struct QVOptionsData {
    bool mbDisplayFlags[4] = {};
    bool mbStartupFlags[4] = {};
    bool mbUIFlags[4] = {};
    float mThemeScale = 1.0f;
    bool mbDarkTheme = false;
    int mThemeMode = 0;  // "UI: Theme mode": 0 system, 1 light, 2 dark
    float mWindowAlpha = 1.0f;  // "UI: Window alpha percent", held as a fraction 0.2-1
    int mErrorMode = 0;  // 0 dialog, 1 debugger, 2 pause, 3 cold reset
    bool mbBorderless = false;
    int mFullScreenWidth = 0;
    int mFullScreenHeight = 0;
    int mFullScreenRefreshRate = 0;
    std::string mFlashModes[4];
    QVMediaWriteMode mDefaultWriteMode = kQVMediaWriteMode_AllowWrite;  // "Media: Default write mode"
    int mEfficiencyMode = 0;
    bool mbCompatDBFlags[3] = {true, true, false};
    std::wstring mCompatExternalDBPath;  // "CompatDB: External DB path"
    bool mbDirectoryPolling = false;
    bool mbAccessibilityFlags[2] = {};

    bool operator==(const QVOptionsData& other) const;
};

// The global options; the dirty mark is kept beside the record, outside comparison and copy.
QVOptionsData& QVGetOptions();
bool QVOptionsIsDirty();
void QVOptionsSetDirty(bool dirty);
// Runs every registered callback with the record as it was before the change.
void QVOptionsRunUpdateCallbacks(const QVOptionsData& previous);
void QVOptionsAddUpdateCallback(const kqfunction<void(const QVOptionsData&)>& callback);
void QVOptionsClearUpdateCallbacks();
// Hands the options to the saver that the application shell installs (the settings store).
void QVOptionsSave();
void QVOptionsSetSaver(const kqfunction<void(const QVOptionsData&)>& saver);
// Number of saves so far (the settings file is written by the application shell).
uint32 QVOptionsGetSaveCount();
