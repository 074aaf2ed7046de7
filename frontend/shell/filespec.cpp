/*
 * Keeps one wide-character path per dialog key in a map that is created on first use, and copies
 * it to and from the registry key. The load and save functions move whole sets of entries, while
 * the setters and the getter work on a single entry in memory, so a changed path reaches the
 * registry only at the next save. Each public function takes the same lock before it touches the
 * map.
 */
#include <frontend/shell/filespec.h>

#include <base/path.h>
#include <base/registry.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace filespec {

constexpr const char* kKeyName = "Saved filespecs";

// Recursive: loading sets entries through the public setter while holding the lock.
std::recursive_mutex& Lock() {
    // Allocated once and not deleted, so the lock still exists for callers that run during static
    // destruction.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

std::map<long, std::wstring>*& Store() {
    static std::map<long, std::wstring>* store = nullptr;
    return store;
}

// Call with the lock held: the null test and the allocation are separate steps.
std::map<long, std::wstring>& EnsureStore() {
    std::map<long, std::wstring>*& store = Store();
    if (!store)
        store = new std::map<long, std::wstring>;
    return *store;
}

}  // namespace filespec

void KQLoadFilespecSystemData() {
    std::lock_guard lock(filespec::Lock());
    filespec::EnsureStore();
    KQRegistryAppKey key(filespec::kKeyName, false, false);
    KQRegistryValueIterator it(key);
    while (const char* name = it.Next()) {
        // Base 16 matches the "%08x" names written by the save: "6c6f6164" gives 0x6C6F6164.
        const long dialogKey = (long)strtoul(name, nullptr, 16);
        KQStringW path;
        if (key.getValueType(name) == 2 && key.getString(name, path))
            KQSetLastLoadSavePath(dialogKey, path.c_str());
    }
}

void KQSaveFilespecSystemData() {
    std::lock_guard lock(filespec::Lock());
    const std::map<long, std::wstring>* store = filespec::Store();
    if (!store)
        return;
    KQRegistryAppKey key(filespec::kKeyName, true, false);
    for (const auto& [dialogKey, path] : *store) {
        char name[16];
        snprintf(name, sizeof name, "%08x", (unsigned)(dialogKey & 0xFFFFFFFF));
        key.setString(name, path.c_str());
    }
}

void KQClearFilespecSystemData() {
    std::lock_guard lock(filespec::Lock());
    if (std::map<long, std::wstring>* store = filespec::Store())
        store->clear();
    KQRegistryAppKey key(filespec::kKeyName, true, false);
    // The names are copied first and the iterator ends with its block, so no value is removed
    // during the enumeration.
    std::vector<std::string> names;
    {
        KQRegistryValueIterator it(key);
        while (const char* name = it.Next())
            names.push_back(name);
    }
    for (const std::string& name : names)
        key.removeValue(name.c_str());
}

void KQInitFilespecSystem() {
    std::lock_guard lock(filespec::Lock());
    filespec::EnsureStore();
}

void KQSetLastLoadSavePath(long key, const wchar_t* path) {
    std::lock_guard lock(filespec::Lock());
    filespec::EnsureStore()[key] = path ? path : L"";
}

KQStringW KQGetLastLoadSavePath(long key) {
    std::lock_guard lock(filespec::Lock());
    const std::map<long, std::wstring>* store = filespec::Store();
    if (!store)
        return KQStringW();
    const auto it = store->find(key);
    return it == store->end() ? KQStringW() : KQStringW(it->second.c_str());
}

void KQSetLastLoadSaveFileName(long key, const wchar_t* name) {
    std::lock_guard lock(filespec::Lock());
    // A key without an entry gets an empty one here, so the folder part is then taken from an
    // empty path.
    std::wstring& entry = filespec::EnsureStore()[key];
    const KQStringW folder = KQFileSplitPathLeft(KQStringW(entry.c_str()));
    entry = KQMakePath(folder.c_str(), name ? name : L"").c_str();
}
