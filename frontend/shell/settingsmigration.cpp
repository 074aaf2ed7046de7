#include <frontend/shell/settingsmigration.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <machine/settings.h>

#include <string>
#include <vector>

namespace settingsmigration {

// Makes a store current for its lifetime and restores the previous one, also on an exception.
class ScopedProvider {
public:
    explicit ScopedProvider(IKQRegistryProvider* provider) : mpPrevious(KQGetRegistryProvider()) {
        KQSetRegistryProvider(provider);
    }
    ~ScopedProvider() { KQSetRegistryProvider(mpPrevious); }
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;

private:
    IKQRegistryProvider* mpPrevious;
};

// Empties the per-user key at path: its values and subkeys go, the key itself stays. The store
// does not remove keys directly below a root, so this stands for removing the key.
void EmptyUserKey(IKQRegistryProvider& store, const char* path) {
    void* key = store.CreateKey(store.GetUserKey(), path, false);
    if (!key)
        return;
    for (bool values : {true, false}) {
        std::vector<std::string> names;
        void* e = values ? store.EnumValuesBegin(key) : store.EnumKeysBegin(key);
        while (const char* name = e ? (values ? store.EnumValuesNext(e) : store.EnumKeysNext(e)) : nullptr)
            names.emplace_back(name);
        if (e && values)
            store.EnumValuesClose(e);
        else if (e)
            store.EnumKeysClose(e);
        for (const std::string& name : names) {
            if (values)
                store.RemoveValue(key, name.c_str());
            else
                store.RemoveKeyRecursive(key, name.c_str());
        }
    }
    store.CloseKey(key);
}

}  // namespace settingsmigration

void QVUIMigrateSettingsToPortable() {
    const char* appKey = KQRegistryAppKey::getDefaultKey();
    KQRegistryProviderMemory fresh;
    KQRegistryCopy(*KQGetRegistryProvider(), appKey, fresh, appKey);
    const KQStringW path = QVSettingsGetDefaultPortablePath();
    settingsmigration::ScopedProvider current(&fresh);
    QVUISaveRegistry(path.c_str());
}

void QVUIMigrateSettingsToRegistry() {
    const char* appKey = KQRegistryAppKey::getDefaultKey();
    if (!appKey || !*appKey)
        return;
    IKQRegistryProvider* current = KQGetRegistryProvider();
    IKQRegistryProvider* target = KQGetDefaultRegistryProvider();
    if (current == target)
        return;

    // Take the copy before the old key goes.
    KQRegistryProviderMemory snapshot;
    KQRegistryCopy(*current, appKey, snapshot, appKey);
    settingsmigration::EmptyUserKey(*target, appKey);
    KQRegistryCopy(snapshot, appKey, *target, appKey);
}

void QVUIMigrateSettings() {
    if (!QVSettingsIsMigrationScheduled())
        return;
    if (!QVSettingsIsInPortableMode())
        QVUIMigrateSettingsToPortable();
    else
        QVUIMigrateSettingsToRegistry();
}
