// The settings store and the handles program code uses to reach it.
//
// All settings live in one in-memory tree of named keys holding named values (32-bit integer,
// wide string or byte block), behind the provider interface IKQRegistryProvider. Program code
// opens KQRegistryKey handles, which forward to whichever provider is installed; the settings
// file is read into the store at start-up and written out from it (base/settingsfile.h).
// Names keep the case they were created with and are matched ignoring ASCII case; keys and
// values enumerate in creation order.
#pragma once

#include <base/string.h>
#include <base/thread.h>
#include <base/types.h>

// Key handles are opaque; null means "no key" and every operation accepts it.
class IKQRegistryProvider {
public:
    virtual void* GetMachineKey() = 0;
    virtual void* GetUserKey() = 0;
    // Opens (and with create, makes) the key at path below parent; null when missing.
    virtual void* CreateKey(void* parent, const char* path, bool create) = 0;
    virtual void CloseKey(void* key) = 0;

    virtual bool SetBool(void* key, const char* name, bool value) = 0;
    virtual bool SetInt(void* key, const char* name, int value) = 0;
    virtual bool SetString(void* key, const char* name, const char* text) = 0;
    virtual bool SetString(void* key, const char* name, const wchar_t* text) = 0;
    virtual bool SetBinary(void* key, const char* name, const char* data, int length) = 0;

    // 0 none, 1 integer, 2 string, 3 binary.
    virtual int GetType(void* key, const char* name) = 0;
    virtual bool GetBool(void* key, const char* name, bool& out) = 0;
    virtual bool GetInt(void* key, const char* name, int& out) = 0;
    virtual bool GetString(void* key, const char* name, KQStringA& out) = 0;
    virtual bool GetString(void* key, const char* name, KQStringW& out) = 0;
    virtual int GetBinaryLength(void* key, const char* name) = 0;
    virtual bool GetBinary(void* key, const char* name, char* buffer, int bufferSize) = 0;

    virtual bool RemoveValue(void* key, const char* name) = 0;
    virtual bool RemoveKey(void* key, const char* name) = 0;
    virtual bool RemoveKeyRecursive(void* key, const char* name) = 0;

    // Enumeration handles; Next returns the handle's own copy of the name, or null at the end.
    virtual void* EnumKeysBegin(void* key) = 0;
    virtual const char* EnumKeysNext(void* enumeration) = 0;
    virtual void EnumKeysClose(void* enumeration) = 0;
    virtual void* EnumValuesBegin(void* key) = 0;
    virtual const char* EnumValuesNext(void* enumeration) = 0;
    virtual void EnumValuesClose(void* enumeration) = 0;

protected:
    // Providers are never destroyed through the interface.
    ~IKQRegistryProvider() = default;
};

// The store itself: a shared ("machine") tree and a per-user tree. Every key operation runs
// under one recursive lock, so handles may be used from worker threads. A key removed while
// a handle on it or below it is open stays usable until the last such handle closes.
class KQRegistryProviderMemory final : public IKQRegistryProvider {
public:
    struct Key;
    struct Value;

    KQRegistryProviderMemory();
    ~KQRegistryProviderMemory();
    KQRegistryProviderMemory(const KQRegistryProviderMemory&) = delete;
    KQRegistryProviderMemory& operator=(const KQRegistryProviderMemory&) = delete;

    void* GetMachineKey() override;
    void* GetUserKey() override;
    void* CreateKey(void* parent, const char* path, bool create) override;
    void CloseKey(void* key) override;

    bool SetBool(void* key, const char* name, bool value) override;
    bool SetInt(void* key, const char* name, int value) override;
    bool SetString(void* key, const char* name, const char* text) override;
    bool SetString(void* key, const char* name, const wchar_t* text) override;
    bool SetBinary(void* key, const char* name, const char* data, int length) override;

    int GetType(void* key, const char* name) override;
    bool GetBool(void* key, const char* name, bool& out) override;
    bool GetInt(void* key, const char* name, int& out) override;
    bool GetString(void* key, const char* name, KQStringA& out) override;
    bool GetString(void* key, const char* name, KQStringW& out) override;
    int GetBinaryLength(void* key, const char* name) override;
    bool GetBinary(void* key, const char* name, char* buffer, int bufferSize) override;

    bool RemoveValue(void* key, const char* name) override;
    bool RemoveKey(void* key, const char* name) override;
    bool RemoveKeyRecursive(void* key, const char* name) override;

    void* EnumKeysBegin(void* key) override;
    const char* EnumKeysNext(void* enumeration) override;
    void EnumKeysClose(void* enumeration) override;
    void* EnumValuesBegin(void* key) override;
    const char* EnumValuesNext(void* enumeration) override;
    void EnumValuesClose(void* enumeration) override;

private:
    Value* FindValue(void* key, const char* name);
    Value& CreateValue(void* key, const char* name);

    KQCriticalSection mMutex;
    Key* mpMachineRoot;
    Key* mpUserRoot;
};

// The installed provider; the first call installs the default in-memory store.
IKQRegistryProvider* KQGetRegistryProvider();
// The default in-memory store, created on first use, without installing it.
IKQRegistryProvider* KQGetDefaultRegistryProvider();
// Installs a provider; null makes the next use install the default one again. Install before
// opening keys: a key does not remember the provider that opened it.
void KQSetRegistryProvider(IKQRegistryProvider* provider);
// Copies the per-user key at sourcePath with all its values (integer, string, binary) and
// subkeys, however deep, into the per-user key at targetPath of target (created when missing),
// adding and replacing values. A key copied onto itself is left alone; overlapping keys of one
// store are copied through a snapshot, so the source is read whole before anything is written.
void KQRegistryCopy(IKQRegistryProvider& source, const char* sourcePath, IKQRegistryProvider& target,
                    const char* targetPath);

// An open key of the current store, named by a backslash path. A key that could not be opened
// (missing and opened without write, or below an unopened parent) reads every value as its
// default and refuses every write.
class KQRegistryKey {
public:
    KQRegistryKey(const char* path, bool global, bool write);
    KQRegistryKey(KQRegistryKey& parent, const char* path, bool write);
    KQRegistryKey(KQRegistryKey&& src) noexcept : mpKey(src.mpKey) { src.mpKey = nullptr; }
    KQRegistryKey& operator=(KQRegistryKey&& src) noexcept;
    KQRegistryKey(const KQRegistryKey&) = delete;
    KQRegistryKey& operator=(const KQRegistryKey&) = delete;
    ~KQRegistryKey();

    bool setBool(const char* name, bool value);
    bool setInt(const char* name, int value);
    bool setString(const char* name, const char* text);
    bool setString(const char* name, const wchar_t* text);
    bool setBinary(const char* name, const char* data, int length);

    // Whether the key exists and is open (false: every read gives its default).
    bool isOpen() const noexcept { return mpKey != nullptr; }

    // 0 missing, 1 integer, 2 string, 3 binary.
    int getValueType(const char* name) const;
    bool getBool(const char* name, bool defaultValue) const;
    int getInt(const char* name, int defaultValue) const;
    // The stored integer when it lies in 0..count-1, else the default.
    int getEnumInt(const char* name, int count, int defaultValue) const;
    bool getString(const char* name, KQStringA& out) const;
    bool getString(const char* name, KQStringW& out) const;
    // Length of a binary value; -1 when missing or of another type, 0 on an unopened key.
    int getBinaryLength(const char* name) const;
    // Copies a binary value of at most size bytes.
    bool getBinary(const char* name, char* buffer, int size) const;

    bool removeValue(const char* name);
    // Refuses a subkey that has subkeys of its own.
    bool removeKey(const char* name);
    bool removeKeyRecursive(const char* name);

protected:
    KQRegistryKey() noexcept = default;

    friend class KQRegistryKeyIterator;
    friend class KQRegistryValueIterator;

    void* mpKey = nullptr;
};

// A key below the application's own key ("QuelvanSDL", set once by main).
class KQRegistryAppKey : public KQRegistryKey {
public:
    // The application key itself, per-user, created when missing.
    KQRegistryAppKey();
    KQRegistryAppKey(const char* name, bool write, bool global);

    static void setDefaultKey(const char* name);
    static const char* getDefaultKey();
};

// Names of a key's subkeys, in creation order. Each name stays valid until the next call or
// the iterator's destruction. Keys added or removed meanwhile shift the later positions.
class KQRegistryKeyIterator {
public:
    explicit KQRegistryKeyIterator(const KQRegistryKey& key);
    KQRegistryKeyIterator(const KQRegistryKeyIterator&) = delete;
    KQRegistryKeyIterator& operator=(const KQRegistryKeyIterator&) = delete;
    ~KQRegistryKeyIterator();

    const char* Next();

private:
    void* mpEnum;
};

// Names of a key's values, in creation order; as KQRegistryKeyIterator.
class KQRegistryValueIterator {
public:
    explicit KQRegistryValueIterator(const KQRegistryKey& key);
    KQRegistryValueIterator(const KQRegistryValueIterator&) = delete;
    KQRegistryValueIterator& operator=(const KQRegistryValueIterator&) = delete;
    ~KQRegistryValueIterator();

    const char* Next();

private:
    void* mpEnum;
};
