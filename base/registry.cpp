#include <base/registry.h>

#include <base/hashtable.h>
#include <base/stringhash.h>
#include <base/text.h>
#include <base/vector.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Tree records

struct KQRegistryProviderMemory::Value {
    enum : sint32 { kInt = 0, kString = 1, kBinary = 2 };

    sint32 mType = kInt;
    sint32 mInt = 0;
    KQStringW mString;
    kqfastvector<uint8> mBytes;

    // Switches the type, freeing the storage of the old one.
    void SetType(sint32 type) {
        if (type != kString)
            KQStringW().swap(mString);
        if (type != kBinary)
            kqfastvector<uint8>().swap(mBytes);
        if (type != kInt)
            mInt = 0;
        mType = type;
    }
};

struct KQRegistryProviderMemory::Key {
    // Names match ignoring ASCII case.
    struct KeyHash : kqstringhashi {};
    struct KeyPred : kqstringpredi {};

    using KeyMap = kqhashmap<KQStringA, Key, KeyHash, KeyPred>;
    using ValueMap = kqhashmap<KQStringA, Value, KeyHash, KeyPred>;

    // Open handles on this key or any key below it.
    sint32 mRefCount = 0;
    // Removed while open: deleted when the last handle below it closes.
    bool mbPendingRemoval = false;
    Key* mpParent = nullptr;
    KeyMap mSubKeys;
    kqfastvector<const KQStringA*> mSubKeyOrder;
    ValueMap mValues;
    kqfastvector<const KQStringA*> mValueOrder;
};

namespace {

using Key = KQRegistryProviderMemory::Key;
using Value = KQRegistryProviderMemory::Value;

struct EnumState {
    Key* mpKey;
    uint64 mPosition;
    KQStringA mName;
};

KQStringSpanA NameSpan(const char* name) {
    return name ? KQStringSpanA(name) : KQStringSpanA();
}

void EraseOrder(kqfastvector<const KQStringA*>& order, const KQStringA* name) {
    for (const KQStringA** p = order.begin(); p != order.end(); ++p) {
        if (*p == name) {
            order.erase(p);
            return;
        }
    }
}

// Unlinks a subkey from its parent and destroys it with everything below it.
void DestroySubKey(Key& parent, Key::KeyMap::iterator it) {
    EraseOrder(parent.mSubKeyOrder, &it->first);
    parent.mSubKeys.erase(it);
}

Key::KeyMap::iterator FindSubKey(Key& key, const char* name) {
    return key.mSubKeys.find_as(NameSpan(name));
}

const char* EnumNext(void* enumeration, bool keys) {
    EnumState* e = (EnumState*)enumeration;
    if (!e || !e->mpKey)
        return nullptr;
    const kqfastvector<const KQStringA*>& order = keys ? e->mpKey->mSubKeyOrder : e->mpKey->mValueOrder;
    if (e->mPosition >= order.size())
        return nullptr;
    e->mName = *order[(size_t)e->mPosition++];
    return e->mName.c_str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// KQRegistryProviderMemory

KQRegistryProviderMemory::KQRegistryProviderMemory() : mpMachineRoot(new Key), mpUserRoot(nullptr) {
    try {
        mpUserRoot = new Key;
    } catch (...) {
        delete mpMachineRoot;
        throw;
    }
}

KQRegistryProviderMemory::~KQRegistryProviderMemory() {
    delete mpUserRoot;
    delete mpMachineRoot;
}

void* KQRegistryProviderMemory::GetMachineKey() {
    return mpMachineRoot;
}

void* KQRegistryProviderMemory::GetUserKey() {
    return mpUserRoot;
}

void* KQRegistryProviderMemory::CreateKey(void* parent, const char* path, bool create) {
    if (!parent)
        return nullptr;

    std::lock_guard lock(mMutex);
    Key* key = (Key*)parent;
    const char* p = path ? path : "";

    if (*p == '\\') {
        while (key->mpParent)
            key = key->mpParent;
    }

    while (*p) {
        while (*p == '\\')
            ++p;
        const char* start = p;
        while (*p && *p != '\\')
            ++p;
        if (p == start)
            continue;

        const KQStringSpanA component(start, p);
        auto it = key->mSubKeys.find_as(component);
        if (it == key->mSubKeys.end()) {
            if (!create)
                return nullptr;
            auto [newIt, inserted] = key->mSubKeys.insert_as(component);
            (void)inserted;
            try {
                key->mSubKeyOrder.push_back(&newIt->first);
            } catch (...) {
                key->mSubKeys.erase(newIt);
                throw;
            }
            newIt->second.mpParent = key;
            it = newIt;
        }
        key = &it->second;
    }

    for (Key* k = key; k; k = k->mpParent)
        ++k->mRefCount;
    return key;
}

void KQRegistryProviderMemory::CloseKey(void* key) {
    if (!key)
        return;

    std::lock_guard lock(mMutex);
    for (Key* k = (Key*)key; k;) {
        Key* parent = k->mpParent;
        if (--k->mRefCount == 0 && k->mbPendingRemoval && parent) {
            for (auto it = parent->mSubKeys.begin(); it != parent->mSubKeys.end(); ++it) {
                if (&it->second == k) {
                    DestroySubKey(*parent, it);
                    break;
                }
            }
        }
        k = parent;
    }
}

KQRegistryProviderMemory::Value* KQRegistryProviderMemory::FindValue(void* key, const char* name) {
    Key* k = (Key*)key;
    auto it = k->mValues.find_as(NameSpan(name));
    return it == k->mValues.end() ? nullptr : &it->second;
}

KQRegistryProviderMemory::Value& KQRegistryProviderMemory::CreateValue(void* key, const char* name) {
    Key* k = (Key*)key;
    auto [it, inserted] = k->mValues.insert_as(NameSpan(name));
    if (inserted) {
        try {
            k->mValueOrder.push_back(&it->first);
        } catch (...) {
            k->mValues.erase(it);
            throw;
        }
    }
    return it->second;
}

bool KQRegistryProviderMemory::SetBool(void* key, const char* name, bool value) {
    return SetInt(key, name, value ? 1 : 0);
}

bool KQRegistryProviderMemory::SetInt(void* key, const char* name, int value) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    Value& v = CreateValue(key, name);
    v.SetType(Value::kInt);
    v.mInt = value;
    return true;
}

bool KQRegistryProviderMemory::SetString(void* key, const char* name, const char* text) {
    if (!key)
        return false;
    KQStringW wide = KQTextAToW(text, -1);
    std::lock_guard lock(mMutex);
    Value& v = CreateValue(key, name);
    v.SetType(Value::kString);
    v.mString = std::move(wide);
    return true;
}

bool KQRegistryProviderMemory::SetString(void* key, const char* name, const wchar_t* text) {
    if (!key)
        return false;
    KQStringW wide(text ? text : L"");
    std::lock_guard lock(mMutex);
    Value& v = CreateValue(key, name);
    v.SetType(Value::kString);
    v.mString = std::move(wide);
    return true;
}

bool KQRegistryProviderMemory::SetBinary(void* key, const char* name, const char* data, int length) {
    if (!key)
        return false;
    kqfastvector<uint8> bytes;
    if (length > 0 && data)
        bytes.assign((const uint8*)data, (size_t)length);
    std::lock_guard lock(mMutex);
    Value& v = CreateValue(key, name);
    v.SetType(Value::kBinary);
    v.mBytes.swap(bytes);
    return true;
}

int KQRegistryProviderMemory::GetType(void* key, const char* name) {
    if (!key)
        return 0;
    std::lock_guard lock(mMutex);
    const Value* v = FindValue(key, name);
    return v ? v->mType + 1 : 0;
}

bool KQRegistryProviderMemory::GetBool(void* key, const char* name, bool& out) {
    int v;
    if (!GetInt(key, name, v))
        return false;
    out = v != 0;
    return true;
}

bool KQRegistryProviderMemory::GetInt(void* key, const char* name, int& out) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    const Value* v = FindValue(key, name);
    if (!v || v->mType != Value::kInt)
        return false;
    out = v->mInt;
    return true;
}

bool KQRegistryProviderMemory::GetString(void* key, const char* name, KQStringA& out) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    const Value* v = FindValue(key, name);
    if (!v || v->mType != Value::kString)
        return false;
    out = KQTextWToA(v->mString);
    return true;
}

bool KQRegistryProviderMemory::GetString(void* key, const char* name, KQStringW& out) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    const Value* v = FindValue(key, name);
    if (!v || v->mType != Value::kString)
        return false;
    out = v->mString;
    return true;
}

int KQRegistryProviderMemory::GetBinaryLength(void* key, const char* name) {
    if (!key)
        return 0;
    std::lock_guard lock(mMutex);
    const Value* v = FindValue(key, name);
    if (!v || v->mType != Value::kBinary)
        return -1;
    return (int)v->mBytes.size();
}

bool KQRegistryProviderMemory::GetBinary(void* key, const char* name, char* buffer, int bufferSize) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    const Value* v = FindValue(key, name);
    if (!v || v->mType != Value::kBinary || bufferSize < 0 || v->mBytes.size() > (size_t)bufferSize)
        return false;
    if (!v->mBytes.empty())
        std::memcpy(buffer, v->mBytes.data(), v->mBytes.size());
    return true;
}

bool KQRegistryProviderMemory::RemoveValue(void* key, const char* name) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    Key* k = (Key*)key;
    auto it = k->mValues.find_as(NameSpan(name));
    if (it == k->mValues.end())
        return false;
    EraseOrder(k->mValueOrder, &it->first);
    k->mValues.erase(it);
    return true;
}

bool KQRegistryProviderMemory::RemoveKey(void* key, const char* name) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    Key* k = (Key*)key;
    if (!k->mpParent)
        return true;
    auto it = FindSubKey(*k, name);
    if (it == k->mSubKeys.end())
        return false;
    Key& sub = it->second;
    if (!sub.mSubKeys.empty())
        return false;
    if (sub.mRefCount > 0)
        sub.mbPendingRemoval = true;
    else
        DestroySubKey(*k, it);
    return true;
}

bool KQRegistryProviderMemory::RemoveKeyRecursive(void* key, const char* name) {
    if (!key)
        return false;
    std::lock_guard lock(mMutex);
    Key* k = (Key*)key;
    if (!k->mpParent)
        return true;
    auto it = FindSubKey(*k, name);
    if (it == k->mSubKeys.end())
        return false;

    Key& sub = it->second;
    sub.mValues.reset();
    sub.mValueOrder.clear();
    for (auto child = sub.mSubKeys.begin(); child != sub.mSubKeys.end();) {
        if (child->second.mRefCount > 0) {
            ++child;
        } else {
            EraseOrder(sub.mSubKeyOrder, &child->first);
            child = sub.mSubKeys.erase(child);
        }
    }

    if (sub.mRefCount > 0)
        sub.mbPendingRemoval = true;
    else
        DestroySubKey(*k, it);
    return true;
}

void* KQRegistryProviderMemory::EnumKeysBegin(void* key) {
    return new EnumState{(Key*)key, 0, KQStringA()};
}

const char* KQRegistryProviderMemory::EnumKeysNext(void* enumeration) {
    std::lock_guard lock(mMutex);
    return EnumNext(enumeration, true);
}

void KQRegistryProviderMemory::EnumKeysClose(void* enumeration) {
    delete (EnumState*)enumeration;
}

void* KQRegistryProviderMemory::EnumValuesBegin(void* key) {
    return new EnumState{(Key*)key, 0, KQStringA()};
}

const char* KQRegistryProviderMemory::EnumValuesNext(void* enumeration) {
    std::lock_guard lock(mMutex);
    return EnumNext(enumeration, false);
}

void KQRegistryProviderMemory::EnumValuesClose(void* enumeration) {
    delete (EnumState*)enumeration;
}

// ---------------------------------------------------------------------------------------------
// Provider selection

namespace {

std::atomic<IKQRegistryProvider*> gpRegistryProvider{nullptr};

KQStringA& AppKeyName() {
    static KQStringA sName;
    return sName;
}

}  // namespace

IKQRegistryProvider* KQGetDefaultRegistryProvider() {
    static KQRegistryProviderMemory sProvider;
    return &sProvider;
}

IKQRegistryProvider* KQGetRegistryProvider() {
    IKQRegistryProvider* p = gpRegistryProvider.load(std::memory_order_acquire);
    if (!p) {
        IKQRegistryProvider* def = KQGetDefaultRegistryProvider();
        gpRegistryProvider.compare_exchange_strong(p, def, std::memory_order_acq_rel);
        p = gpRegistryProvider.load(std::memory_order_acquire);
    }
    return p;
}

void KQSetRegistryProvider(IKQRegistryProvider* provider) {
    gpRegistryProvider.store(provider, std::memory_order_release);
}

namespace {

std::vector<std::string> RegistryCopyNames(IKQRegistryProvider& p, void* key, bool values) {
    std::vector<std::string> names;
    void* e = values ? p.EnumValuesBegin(key) : p.EnumKeysBegin(key);
    if (!e)
        return names;
    while (const char* name = values ? p.EnumValuesNext(e) : p.EnumKeysNext(e))
        names.emplace_back(name);
    if (values)
        p.EnumValuesClose(e);
    else
        p.EnumKeysClose(e);
    return names;
}

// Copies with an explicit stack rather than recursion, so that a deep tree cannot exhaust it.
void RegistryCopyTree(IKQRegistryProvider& src, void* srcRoot, IKQRegistryProvider& dst, void* dstRoot) {
    struct Pending {
        void* mpSrc;
        void* mpDst;
    };
    std::vector<Pending> stack{{srcRoot, dstRoot}};
    while (!stack.empty()) {
        const Pending job = stack.back();
        stack.pop_back();
        for (const std::string& name : RegistryCopyNames(src, job.mpSrc, true)) {
            switch (src.GetType(job.mpSrc, name.c_str())) {
                case 1: {
                    int v = 0;
                    if (src.GetInt(job.mpSrc, name.c_str(), v))
                        dst.SetInt(job.mpDst, name.c_str(), v);
                    break;
                }
                case 2: {
                    KQStringW v;
                    if (src.GetString(job.mpSrc, name.c_str(), v))
                        dst.SetString(job.mpDst, name.c_str(), v.c_str());
                    break;
                }
                case 3: {
                    const int len = src.GetBinaryLength(job.mpSrc, name.c_str());
                    if (len < 0)
                        break;
                    std::vector<char> data((size_t)len + 1);
                    if (src.GetBinary(job.mpSrc, name.c_str(), data.data(), len))
                        dst.SetBinary(job.mpDst, name.c_str(), data.data(), len);
                    break;
                }
                default:
                    break;
            }
        }
        for (const std::string& name : RegistryCopyNames(src, job.mpSrc, false)) {
            void* s = src.CreateKey(job.mpSrc, name.c_str(), false);
            void* d = s ? dst.CreateKey(job.mpDst, name.c_str(), true) : nullptr;
            if (s && d) {
                stack.push_back({s, d});
            } else {
                if (s)
                    src.CloseKey(s);
                if (d)
                    dst.CloseKey(d);
            }
        }
        if (job.mpSrc != srcRoot)
            src.CloseKey(job.mpSrc);
        if (job.mpDst != dstRoot)
            dst.CloseKey(job.mpDst);
    }
}

}  // namespace

void KQRegistryCopy(IKQRegistryProvider& source, const char* sourcePath, IKQRegistryProvider& target,
                    const char* targetPath) {
    const char* sp = sourcePath ? sourcePath : "";
    const char* tp = targetPath ? targetPath : "";
    if (&source == &target && !strcasecmp(sp, tp))
        return;

    void* src = source.CreateKey(source.GetUserKey(), sp, false);
    if (!src)
        return;
    // A snapshot first: the target may lie inside the source or the other way round.
    KQRegistryProviderMemory snapshot;
    void* snapRoot = snapshot.GetUserKey();
    RegistryCopyTree(source, src, snapshot, snapRoot);
    source.CloseKey(src);

    void* dst = target.CreateKey(target.GetUserKey(), tp, true);
    if (!dst)
        return;
    RegistryCopyTree(snapshot, snapRoot, target, dst);
    target.CloseKey(dst);
}

// ---------------------------------------------------------------------------------------------
// KQRegistryKey

KQRegistryKey::KQRegistryKey(const char* path, bool global, bool write) {
    IKQRegistryProvider* p = KQGetRegistryProvider();
    mpKey = p->CreateKey(global ? p->GetMachineKey() : p->GetUserKey(), path, write);
}

KQRegistryKey::KQRegistryKey(KQRegistryKey& parent, const char* path, bool write) {
    mpKey = KQGetRegistryProvider()->CreateKey(parent.mpKey, path, write);
}

KQRegistryKey& KQRegistryKey::operator=(KQRegistryKey&& src) noexcept {
    if (this != &src) {
        if (mpKey)
            KQGetRegistryProvider()->CloseKey(mpKey);
        mpKey = src.mpKey;
        src.mpKey = nullptr;
    }
    return *this;
}

KQRegistryKey::~KQRegistryKey() {
    if (mpKey)
        KQGetRegistryProvider()->CloseKey(mpKey);
}

bool KQRegistryKey::setBool(const char* name, bool value) {
    return KQGetRegistryProvider()->SetBool(mpKey, name, value);
}

bool KQRegistryKey::setInt(const char* name, int value) {
    return KQGetRegistryProvider()->SetInt(mpKey, name, value);
}

bool KQRegistryKey::setString(const char* name, const char* text) {
    return KQGetRegistryProvider()->SetString(mpKey, name, text);
}

bool KQRegistryKey::setString(const char* name, const wchar_t* text) {
    return KQGetRegistryProvider()->SetString(mpKey, name, text);
}

bool KQRegistryKey::setBinary(const char* name, const char* data, int length) {
    return KQGetRegistryProvider()->SetBinary(mpKey, name, data, length);
}

int KQRegistryKey::getValueType(const char* name) const {
    const int type = KQGetRegistryProvider()->GetType(mpKey, name);
    return type >= 1 && type <= 3 ? type : 0;
}

bool KQRegistryKey::getBool(const char* name, bool defaultValue) const {
    int v;
    return KQGetRegistryProvider()->GetInt(mpKey, name, v) ? v != 0 : defaultValue;
}

int KQRegistryKey::getInt(const char* name, int defaultValue) const {
    int v;
    return KQGetRegistryProvider()->GetInt(mpKey, name, v) ? v : defaultValue;
}

int KQRegistryKey::getEnumInt(const char* name, int count, int defaultValue) const {
    const int v = getInt(name, defaultValue);
    return v >= 0 && v < count ? v : defaultValue;
}

bool KQRegistryKey::getString(const char* name, KQStringA& out) const {
    return KQGetRegistryProvider()->GetString(mpKey, name, out);
}

bool KQRegistryKey::getString(const char* name, KQStringW& out) const {
    return KQGetRegistryProvider()->GetString(mpKey, name, out);
}

int KQRegistryKey::getBinaryLength(const char* name) const {
    return KQGetRegistryProvider()->GetBinaryLength(mpKey, name);
}

bool KQRegistryKey::getBinary(const char* name, char* buffer, int size) const {
    return KQGetRegistryProvider()->GetBinary(mpKey, name, buffer, size);
}

bool KQRegistryKey::removeValue(const char* name) {
    return KQGetRegistryProvider()->RemoveValue(mpKey, name);
}

bool KQRegistryKey::removeKey(const char* name) {
    return KQGetRegistryProvider()->RemoveKey(mpKey, name);
}

bool KQRegistryKey::removeKeyRecursive(const char* name) {
    return KQGetRegistryProvider()->RemoveKeyRecursive(mpKey, name);
}

// ---------------------------------------------------------------------------------------------
// KQRegistryAppKey

KQRegistryAppKey::KQRegistryAppKey() : KQRegistryKey(AppKeyName().c_str(), false, true) {}

KQRegistryAppKey::KQRegistryAppKey(const char* name, bool write, bool global)
    : KQRegistryKey((AppKeyName() + "\\" + KQStringSpanA(name ? name : "")).c_str(), global, write) {}

void KQRegistryAppKey::setDefaultKey(const char* name) {
    AppKeyName() = name ? name : "";
}

const char* KQRegistryAppKey::getDefaultKey() {
    return AppKeyName().c_str();
}

// ---------------------------------------------------------------------------------------------
// Iterators

KQRegistryKeyIterator::KQRegistryKeyIterator(const KQRegistryKey& key)
    : mpEnum(KQGetRegistryProvider()->EnumKeysBegin(key.mpKey)) {}

KQRegistryKeyIterator::~KQRegistryKeyIterator() {
    KQGetRegistryProvider()->EnumKeysClose(mpEnum);
}

const char* KQRegistryKeyIterator::Next() {
    return KQGetRegistryProvider()->EnumKeysNext(mpEnum);
}

KQRegistryValueIterator::KQRegistryValueIterator(const KQRegistryKey& key)
    : mpEnum(KQGetRegistryProvider()->EnumValuesBegin(key.mpKey)) {}

KQRegistryValueIterator::~KQRegistryValueIterator() {
    KQGetRegistryProvider()->EnumValuesClose(mpEnum);
}

const char* KQRegistryValueIterator::Next() {
    return KQGetRegistryProvider()->EnumValuesNext(mpEnum);
}
