/*
 * Keeps the program-wide options record in one store, together with its dirty mark, update
 * callbacks, saver and save counter. Nothing here links the steps: the caller edits the record,
 * marks it dirty, runs the callbacks and saves. There is no locking, so two threads must not use
 * the store at once.
 */
#include <frontend/ui/uioptions.h>

#include <vector>


namespace {

struct OptionsStore {
    QVOptionsData mOptions;
    bool mbDirty = false;
    uint32 mSaveCount = 0;
    std::vector<kqfunction<void(const QVOptionsData&)>> mCallbacks;
    kqfunction<void(const QVOptionsData&)> mSaver;
};

// Built on the first call, so a callback or saver registered during static initialisation of
// another source file already finds a live store.
OptionsStore& GetOptionsStore() {
    static OptionsStore store;
    return store;
}

template<class T, size_t N>
bool OptionsArraysEqual(const T (&a)[N], const T (&b)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

}  // namespace

// Compares field by field. A new field in the record must be added here too, or an edit that
// changes only that field counts as no change.
bool QVOptionsData::operator==(const QVOptionsData& o) const {
    return OptionsArraysEqual(mbDisplayFlags, o.mbDisplayFlags) && OptionsArraysEqual(mbStartupFlags, o.mbStartupFlags) &&
           OptionsArraysEqual(mbUIFlags, o.mbUIFlags) && mThemeScale == o.mThemeScale && mbDarkTheme == o.mbDarkTheme &&
           mThemeMode == o.mThemeMode && mWindowAlpha == o.mWindowAlpha && mErrorMode == o.mErrorMode &&
           mbBorderless == o.mbBorderless && mFullScreenWidth == o.mFullScreenWidth &&
           mFullScreenHeight == o.mFullScreenHeight && mFullScreenRefreshRate == o.mFullScreenRefreshRate &&
           OptionsArraysEqual(mFlashModes, o.mFlashModes) && mDefaultWriteMode == o.mDefaultWriteMode &&
           mEfficiencyMode == o.mEfficiencyMode && OptionsArraysEqual(mbCompatDBFlags, o.mbCompatDBFlags) &&
           mCompatExternalDBPath == o.mCompatExternalDBPath && mbDirectoryPolling == o.mbDirectoryPolling &&
           OptionsArraysEqual(mbAccessibilityFlags, o.mbAccessibilityFlags);
}

QVOptionsData& QVGetOptions() { return GetOptionsStore().mOptions; }
bool QVOptionsIsDirty() { return GetOptionsStore().mbDirty; }
void QVOptionsSetDirty(bool dirty) { GetOptionsStore().mbDirty = dirty; }

void QVOptionsRunUpdateCallbacks(const QVOptionsData& previous) {
    // A copy: a callback may register another.
    const auto callbacks = GetOptionsStore().mCallbacks;
    for (const auto& callback : callbacks)
        callback(previous);
}

// Callbacks run in the order they were added; one added twice runs twice.
void QVOptionsAddUpdateCallback(const kqfunction<void(const QVOptionsData&)>& callback) {
    GetOptionsStore().mCallbacks.push_back(callback);
}

void QVOptionsClearUpdateCallbacks() { GetOptionsStore().mCallbacks.clear(); }

void QVOptionsSave() {
    OptionsStore& store = GetOptionsStore();
    if (store.mSaver)
        store.mSaver(store.mOptions);
    // Counts the call even with no saver installed, and leaves the dirty mark as it is.
    ++store.mSaveCount;
}

void QVOptionsSetSaver(const kqfunction<void(const QVOptionsData&)>& saver) { GetOptionsStore().mSaver = saver; }

uint32 QVOptionsGetSaveCount() { return GetOptionsStore().mSaveCount; }
