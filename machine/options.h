// The program options: the preferences that belong to no settings profile (display back end,
// full screen, theme and opacity, what a crash of the emulated program does, flash chips, the
// default write mode of new media, the compatibility database, process efficiency and
// accessibility). There is one record for the whole program, g_QVOptions, stored under the
// settings key "Settings" through one exchange function that serves both directions.
//
// Changing an option: copy g_QVOptions, change the field in g_QVOptions, and when the copy and
// the record differ set the dirty flag, run the update callbacks with the copy and save.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <core/hostutil.h>

class KQRegistryKey;

// The part dialog pages copy, edit and compare.
struct QVOptionsData {
    bool mbDisplayD3D9 = true;
    bool mbDisplay3D = true;
    bool mbDisplay16Bit = false;
    bool mbDisplayAccelScreenFX = true;
    bool mbDisplayCustomRefresh = false;
    bool mbSingleInstance = false;
    bool mbPauseDuringMenu = false;
    bool mbLaunchAutoProfile = true;
    sint32 mThemeScale = 100;  // percent
    bool mbDarkTheme = false;  // the older form of the theme choice
    uint8 mThemeMode = 0;  // 0 follow the system, 1 light, 2 dark
    float mWindowOpacity = 1.0f;  // 0.2-1.0
    sint32 mErrorMode = 0;  // 0 dialog, 1 debugger, 2 pause, 3 cold reset
    bool mbFullScreenBorderless = true;
    sint32 mFullScreenWidth = 0;
    sint32 mFullScreenHeight = 0;
    sint32 mFullScreenRefreshRate = 0;
    KQStringA mSICFlashChip;
    KQStringA mU1MBFlashChip;
    KQStringA mMaxflash1MbFlashChip;
    KQStringA mMaxflash8MbFlashChip;
    uint8 mDefaultWriteMode = 1;  // QVMediaWriteMode
    QVProcessEfficiencyMode mEfficiencyMode = QVProcessEfficiencyMode::Default;
    bool mbCompatEnable = true;
    bool mbCompatEnableInternalDB = true;
    bool mbCompatEnableExternalDB = false;
    KQStringW mCompatExternalDBPath;
    bool mbDirectoryPollingForced = false;
    bool mbAccessibilityEnabled = false;

    // Every field; floats by value, strings by content.
    bool operator==(const QVOptionsData& other) const;
};

struct QVOptions : QVOptionsData {
    bool mbDirty = false;  // differs from what was last written
};

extern QVOptions g_QVOptions;

using QVOptionsUpdateCallback = void (*)(QVOptions& current, const QVOptions* previous, void* data);

// Back to the defaults, then every value read from "Settings".
void QVOptionsLoad();
// Writes every value when the record is dirty and saving is not suspended.
void QVOptionsSave();
void QVOptionsSuspendSave();
// The call that ends the last suspension writes a dirty record.
void QVOptionsResumeSave();
void QVOptionsAddUpdateCallback(bool callNow, QVOptionsUpdateCallback callback, void* data);
void QVOptionsRunUpdateCallbacks(const QVOptions* previous);

// One list of values for both directions; reading keeps a field whose value is missing.
void QVOptionsExchange(KQRegistryKey& key, bool write, QVOptions& options);
void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, bool& value);
void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, uint32& value);
void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, sint32& value);
void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, KQStringA& value);
void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, KQStringW& value);
