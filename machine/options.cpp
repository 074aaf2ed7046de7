#include <machine/options.h>

#include <base/registry.h>
#include <base/vector.h>

#include <algorithm>

QVOptions g_QVOptions;

namespace {

struct OptionsCallback {
    QVOptionsUpdateCallback mpFn;
    void* mpData;
};

sint32 g_OptionsSaveSuspendCount = 0;

kqvector<OptionsCallback>& OptionsCallbacks() {
    static kqvector<OptionsCallback> callbacks;
    return callbacks;
}

constexpr int kOptionsIntType = 1;

int OptionsOpacityToPercent(float opacity) { return (int)(opacity * 100.0f + 0.5f); }

void OptionsWrite() {
    KQRegistryAppKey key("Settings", true, false);
    QVOptionsExchange(key, true, g_QVOptions);
    g_QVOptions.mbDirty = false;
}

}  // namespace

bool QVOptionsData::operator==(const QVOptionsData& o) const {
    return mbDisplayD3D9 == o.mbDisplayD3D9 && mbDisplay3D == o.mbDisplay3D && mbDisplay16Bit == o.mbDisplay16Bit &&
           mbDisplayAccelScreenFX == o.mbDisplayAccelScreenFX && mbDisplayCustomRefresh == o.mbDisplayCustomRefresh &&
           mbSingleInstance == o.mbSingleInstance && mbPauseDuringMenu == o.mbPauseDuringMenu &&
           mbLaunchAutoProfile == o.mbLaunchAutoProfile && mThemeScale == o.mThemeScale &&
           mbDarkTheme == o.mbDarkTheme && mThemeMode == o.mThemeMode && mWindowOpacity == o.mWindowOpacity &&
           mErrorMode == o.mErrorMode && mbFullScreenBorderless == o.mbFullScreenBorderless &&
           mFullScreenWidth == o.mFullScreenWidth && mFullScreenHeight == o.mFullScreenHeight &&
           mFullScreenRefreshRate == o.mFullScreenRefreshRate && mSICFlashChip == o.mSICFlashChip &&
           mU1MBFlashChip == o.mU1MBFlashChip && mMaxflash1MbFlashChip == o.mMaxflash1MbFlashChip &&
           mMaxflash8MbFlashChip == o.mMaxflash8MbFlashChip && mDefaultWriteMode == o.mDefaultWriteMode &&
           mEfficiencyMode == o.mEfficiencyMode && mbCompatEnable == o.mbCompatEnable &&
           mbCompatEnableInternalDB == o.mbCompatEnableInternalDB &&
           mbCompatEnableExternalDB == o.mbCompatEnableExternalDB && mCompatExternalDBPath == o.mCompatExternalDBPath &&
           mbDirectoryPollingForced == o.mbDirectoryPollingForced && mbAccessibilityEnabled == o.mbAccessibilityEnabled;
}

// ---- typed exchanges ------------------------------------------------------------------------

void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, bool& value) {
    if (write)
        key.setBool(name, value);
    else if (key.getValueType(name) == kOptionsIntType)
        value = key.getBool(name, value);
}

void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, uint32& value) {
    if (write)
        key.setInt(name, (int)value);
    else if (key.getValueType(name) == kOptionsIntType)
        value = (uint32)key.getInt(name, (int)value);
}

void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, sint32& value) {
    if (write)
        key.setInt(name, value);
    else if (key.getValueType(name) == kOptionsIntType)
        value = key.getInt(name, value);
}

void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, KQStringA& value) {
    if (write) {
        key.setString(name, value.c_str());
    } else {
        KQStringA s;
        if (key.getString(name, s))
            value = std::move(s);
    }
}

void QVOptionsExchange(KQRegistryKey& key, bool write, const char* name, KQStringW& value) {
    if (write) {
        key.setString(name, value.c_str());
    } else {
        KQStringW s;
        if (key.getString(name, s))
            value = std::move(s);
    }
}

// ---- the one list of values -----------------------------------------------------------------

void QVOptionsExchange(KQRegistryKey& key, bool write, QVOptions& o) {
    QVOptionsExchange(key, write, "Startup: Reuse program instance", o.mbSingleInstance);
    QVOptionsExchange(key, write, "Display: Direct3D9", o.mbDisplayD3D9);
    QVOptionsExchange(key, write, "Display: 3D", o.mbDisplay3D);
    QVOptionsExchange(key, write, "Display: Use 16-bit surfaces", o.mbDisplay16Bit);
    QVOptionsExchange(key, write, "Display: Accelerate screen FX", o.mbDisplayAccelScreenFX);
    QVOptionsExchange(key, write, "Display: Use seamless custom refresh rate", o.mbDisplayCustomRefresh);

    if (write)
        key.setInt("Simulator: Error mode", o.mErrorMode);
    else
        o.mErrorMode = key.getEnumInt("Simulator: Error mode", 4, o.mErrorMode);

    QVOptionsExchange(key, write, "Display: Full screen mode width", o.mFullScreenWidth);
    QVOptionsExchange(key, write, "Display: Full screen mode height", o.mFullScreenHeight);
    QVOptionsExchange(key, write, "Display: Full screen mode refresh rate", o.mFullScreenRefreshRate);
    QVOptionsExchange(key, write, "Display: Borderless mode", o.mbFullScreenBorderless);
    QVOptionsExchange(key, write, "Flash: SIC! cartridge flash mode", o.mSICFlashChip);
    QVOptionsExchange(key, write, "Flash: Ultimate1MB flash mode", o.mU1MBFlashChip);
    QVOptionsExchange(key, write, "Flash: Maxflash 1Mb flash mode", o.mMaxflash1MbFlashChip);
    QVOptionsExchange(key, write, "Flash: Maxflash 8Mb flash mode", o.mMaxflash8MbFlashChip);
    QVOptionsExchange(key, write, "UI: Theme scale factor", o.mThemeScale);
    QVOptionsExchange(key, write, "UI: Use dark theme", o.mbDarkTheme);

    if (write) {
        key.setInt("UI: Theme mode", o.mThemeMode);
        key.setInt("UI: Window alpha percent", OptionsOpacityToPercent(o.mWindowOpacity));
    } else {
        // The older dark-theme flag stands in for a theme mode that was never stored.
        const int mode = key.getInt("UI: Theme mode", -1);
        if (mode >= 0 && mode <= 2)
            o.mThemeMode = (uint8)mode;
        else if (key.getValueType("UI: Use dark theme") != 0 && o.mbDarkTheme)
            o.mThemeMode = 2;

        const int percent = key.getInt("UI: Window alpha percent", OptionsOpacityToPercent(o.mWindowOpacity));
        o.mWindowOpacity = std::clamp((float)percent / 100.0f, 0.2f, 1.0f);
    }

    QVOptionsExchange(key, write, "UI: Pause during menus", o.mbPauseDuringMenu);
    QVOptionsExchange(key, write, "UI: Launch with automatic profile", o.mbLaunchAutoProfile);

    if (write)
        key.setInt("Media: Default write mode", o.mDefaultWriteMode);
    else
        o.mDefaultWriteMode = (uint8)key.getEnumInt("Media: Default write mode", 8, o.mDefaultWriteMode);

    QVOptionsExchange(key, write, "CompatDB: Enable", o.mbCompatEnable);
    QVOptionsExchange(key, write, "CompatDB: Enable internal DB", o.mbCompatEnableInternalDB);
    QVOptionsExchange(key, write, "CompatDB: Enable external DB", o.mbCompatEnableExternalDB);
    QVOptionsExchange(key, write, "CompatDB: External DB path", o.mCompatExternalDBPath);
    QVOptionsExchange(key, write, "System: Force directory change polling", o.mbDirectoryPollingForced);

    if (write) {
        key.setString("System: Efficiency mode", QVEnumToString(QVGetEnumLookupTable<QVProcessEfficiencyMode>(), (uint32)o.mEfficiencyMode));
    } else {
        // A missing or unknown name gives the table's fallback, not the previous mode.
        KQStringA name;
        key.getString("System: Efficiency mode", name);
        o.mEfficiencyMode = (QVProcessEfficiencyMode)QVParseEnum(QVGetEnumLookupTable<QVProcessEfficiencyMode>(), name.span()).mValue;
    }

    QVOptionsExchange(key, write, "Accessibility: Enable", o.mbAccessibilityEnabled);
}

// ---- loading, saving and callbacks ---------------------------------------------------------

void QVOptionsLoad() {
    g_QVOptions = QVOptions();
    KQRegistryAppKey key("Settings", false, false);
    QVOptionsExchange(key, false, g_QVOptions);
}

void QVOptionsSave() {
    if (!g_QVOptions.mbDirty || g_OptionsSaveSuspendCount)
        return;
    OptionsWrite();
}

void QVOptionsSuspendSave() { ++g_OptionsSaveSuspendCount; }

void QVOptionsResumeSave() {
    if (g_OptionsSaveSuspendCount-- == 1 && g_QVOptions.mbDirty)
        OptionsWrite();
}

void QVOptionsAddUpdateCallback(bool callNow, QVOptionsUpdateCallback callback, void* data) {
    OptionsCallbacks().push_back(OptionsCallback{callback, data});
    if (callNow)
        callback(g_QVOptions, nullptr, data);
}

void QVOptionsRunUpdateCallbacks(const QVOptions* previous) {
    // By index: a callback may register another one.
    kqvector<OptionsCallback>& callbacks = OptionsCallbacks();
    for (size_t i = 0; i < callbacks.size(); ++i) {
        const OptionsCallback cb = callbacks[i];
        cb.mpFn(g_QVOptions, previous, cb.mpData);
    }
}
