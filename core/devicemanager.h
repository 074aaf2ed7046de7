// The registry of everything device-related: the device kinds by tag, the attached devices
// (top-level and children in one list, in order of addition), listeners told when a device
// offering an interface comes or goes, the init functions that hand new devices their
// services, status listeners, services by id, configuration pages, extended commands, and
// the non-volatile device data. It drives each device's life: SetManager, init functions,
// Init, the cold resets, listeners; and on removal the reverse.
// Emulation thread only; listeners run synchronously inside the operation that told them.
#pragma once

#include <base/function.h>
#include <base/hashtable.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/devicexcmd.h>
#include <core/notifylist.h>

#include <cstddef>

class IQVObjectState;
class KQJSONValueRef;
class KQJSONWriter;
class KQRegistryKey;
class QVSaveStateDeviceManager;
class QVSaveStateDeviceNode;
struct QVSnapshotStatus;

// Told about devices that answer the interface id the listener was registered for; iface is
// what the device answered for that id.
class IQVDeviceChangeCallback {
public:
    virtual void OnDeviceAdded(uint32 id, IQVDevice* device, void* iface) = 0;
    virtual void OnDeviceRemoving(uint32 id, IQVDevice* device, void* iface) = 0;
    virtual void OnDeviceRemoved(uint32 id, IQVDevice* device, void* iface) = 0;

protected:
    ~IQVDeviceChangeCallback() = default;
};

// A cached list of devices seen as IQVDevice pointers; valid until the next add or remove.
class QVDeviceRange {
public:
    class iterator {
    public:
        explicit iterator(void* const* p) : mp(p) {}
        IQVDevice* operator*() const { return static_cast<IQVDevice*>(*mp); }
        iterator& operator++() {
            ++mp;
            return *this;
        }
        bool operator==(const iterator& other) const = default;

    private:
        void* const* mp;
    };

    explicit QVDeviceRange(const kqfastvector<void*>& list) : mpList(&list) {}

    iterator begin() const { return iterator(mpList->begin()); }
    iterator end() const { return iterator(mpList->end()); }
    size_t size() const { return mpList->size(); }
    bool empty() const { return mpList->empty(); }
    IQVDevice* operator[](size_t i) const { return static_cast<IQVDevice*>((*mpList)[i]); }

private:
    const kqfastvector<void*>* mpList;
};

class QVDeviceManager final : public IQVDeviceManager, public IQVDeviceStorageManager {
public:
    using StatusFn = kqfunction<void(IQVDevice&)>;
    // Shows the configuration page of a kind of device for the settings; true when accepted.
    using ConfigureFn = bool (*)(void* parentWindow, QVPropertySet& settings);

    // Registers the manager's own non-volatile store as the service
    // IQVDeviceStorageManager::kTypeID.
    QVDeviceManager();
    // The owner removes every device (internal ones included) first.
    ~QVDeviceManager();

    QVDeviceManager(const QVDeviceManager&) = delete;
    QVDeviceManager& operator=(const QVDeviceManager&) = delete;

    void Init() {}

    // Increased on every add, remove and in-place reconfiguration.
    uint32 GetChangeCounter() const { return mChangeCounter; }

    // Definitions and configurers are borrowed and must outlive the manager. Duplicates are
    // allowed; lookups (exact byte comparison) find the first.
    void AddDeviceDefinition(const QVDeviceDefinition* def);
    const QVDeviceDefinition* GetDeviceDefinition(const char* tag) const;
    const kqfastvector<const QVDeviceDefinition*>& GetDeviceDefinitions() const { return mDefinitions; }

    void AddDeviceConfigurer(const char* configTag, ConfigureFn fn);
    ConfigureFn GetDeviceConfigureFn(const char* configTag) const;

    // --- Adding and removing ------------------------------------------------------------------

    // Creates a device of the first kind with the tag; null when the tag is unknown or the
    // factory makes no device. The result is borrowed: the manager holds the reference.
    IQVDevice* AddDevice(const char* tag, const QVPropertySet& settings, bool child);
    IQVDevice* AddDevice(const QVDeviceDefinition* def, const QVPropertySet& settings, bool child);

    // Adds a device created elsewhere; the caller keeps its own reference. child: the device
    // is meant for a parent's bus. An exception from the device's Init reaches the caller
    // after the manager is back as it was before the add.
    void AddDevice(IQVDevice* device, bool child);

    // Detaches the device from its parent bus, then shuts it down and releases it. Its own
    // children stay in the list (its Shutdown detaches them): callers that remove a subtree
    // collect them with MarkAndSweep. A device not in the list is ignored.
    void RemoveDevice(IQVDevice* device);
    void RemoveDevice(const char* tag);  // the first device with the tag
    // Hidden devices and children go too; internal ones only when asked.
    void RemoveAllDevices(bool includeInternal);
    // Removes the first device with the tag, or adds a top-level one with no settings.
    void ToggleDevice(const char* tag);

    // Applies settings in place when the device takes them; otherwise replaces the device by
    // one made from its definition's configuration tag, on the same parent bus (or at the end
    // of the top-level list), dropping its children. A replacement the factory cannot make
    // leaves everything untouched. One whose Init throws is undone: a device of the old kind
    // is made again from the old settings, on the old bus (or at the end of the top-level
    // list) with the old children on their buses, and the exception reaches the caller.
    void ReconfigureDevice(IQVDevice& device, const QVPropertySet& settings);

    // Appends every device added as a child that cannot be reached from a top-level device
    // through buses when the buses of the excluded devices are not followed; the excluded
    // devices are never listed. Order undefined.
    void MarkAndSweep(IQVDevice* const* excluded, size_t count, kqfastvector<IQVDevice*>& out);

    // --- Queries ------------------------------------------------------------------------------

    uint32 GetDeviceCount() const { return (uint32)mDevices.size(); }
    IQVDevice* GetDeviceByIndex(uint32 index) const;
    // The index-th device with the tag, counting only devices not skipped.
    IQVDevice* GetDeviceByTag(const char* tag, uint32 index, bool skipHidden, bool skipInternal) const;
    // The first device's answer to AsInterface(id), in list order.
    void* GetInterface(uint32 id) const;

    // The devices that pass the filters, in list order; cached like GetInterfaceList(0, ...).
    QVDeviceRange GetDevices(bool skipChildren, bool skipHidden, bool skipInternal);

    // The non-null answers to AsInterface(id) of the devices that pass the filters, in list
    // order; for id 0 the devices themselves. Cached until the next add or remove.
    const kqfastvector<void*>& GetInterfaceList(uint32 id, bool skipChildren, bool skipHidden, bool skipInternal);

    // --- Listeners and services ---------------------------------------------------------------

    // A new listener is not told about devices already attached.
    void AddDeviceChangeCallback(uint32 id, IQVDeviceChangeCallback* cb);
    void RemoveDeviceChangeCallback(uint32 id, IQVDeviceChangeCallback* cb);

    // Run on every new device before its Init, in registration order.
    void AddInitCallback(kqfunction<void(IQVDevice&)> fn);

    // The functions are the caller's and must stay alive while registered; removal is safe
    // while the listeners are being called.
    void AddDeviceStatusCallback(const StatusFn* fn);
    void RemoveDeviceStatusCallback(const StatusFn* fn);
    void NotifyDeviceStatusChanged(IQVDevice& device) override;

    void RegisterService(uint32 id, void* service);
    void UnregisterService(uint32 id);
    void* GetService(uint32 id) override;

    void RegisterExtendedCommand(IQVDeviceXCmd& cmd);
    // The commands that apply to the selection, in registration order.
    kqvector<kqrefptr<IQVDeviceXCmd>> GetExtendedCommandsForDevice(IQVDevice* device, sint32 busId) const;

    // --- Non-volatile store -------------------------------------------------------------------

    // False when the name is unknown or holds an integer; copies at most len bytes.
    bool LoadNVRAM(const char* name, void* dst, size_t len) override;
    bool LoadNVRAMInt(const char* name, sint32& value) override;
    void SaveNVRAM(const char* name, const void* src, size_t len) override;
    void SaveNVRAMInt(const char* name, sint32 value) override;
    void RegisterDeviceStorage(IQVDeviceStorage& storage) override;
    // Moves the last registered storage into the freed place.
    void UnregisterDeviceStorage(IQVDeviceStorage& storage) override;

    // Empties the store and reads every value of the key: a non-empty binary value becomes a
    // blob, an integer value an integer; other values are skipped. Then every registered
    // storage loads from the store, in registration order.
    void LoadSettings(KQRegistryKey& key);
    // Every registered storage saves into the store first; then each entry is written to the
    // key (values of names not in the store stay as they are).
    void SaveSettings(KQRegistryKey& key);

    // --- Device paths and the device-tree JSON (core/devicetree.cpp) --------------------------
    //
    // A path names a device or a bus of a device: "/tag", "/tag.1" (the second top-level
    // device of that kind), "/850full/serport2" (a bus), "/850full/serport2/modem" (a device
    // on it). A device tree in JSON is an object {"tag", "params", "buses"} per device, with
    // the children of each bus listed under the bus's index; a list of devices is an array.

    struct PathLookupResult {
        bool mbValid = false;
        IQVDevice* mpDevice = nullptr;        // set when the path ends with a device
        IQVDeviceParent* mpParent = nullptr;  // these three when it ends with a bus
        IQVDeviceBus* mpBus = nullptr;
        uint32 mBusIndex = 0;  // the position at which the parent enumerates the bus
    };

    // Invalid (everything null) for text that does not follow the grammar or names nothing.
    PathLookupResult ParsePath(const char* path);
    KQStringA GetPathForDevice(IQVDevice* device);
    // Without parents only the last bus and device segments are appended.
    void AppendPathForDevice(KQStringA& text, IQVDevice* device, bool withParents);

    // One device object; for a null device the array of all top-level devices that are not
    // hidden, in list order. withChildren decides whether the buses of the device (or of each
    // listed device) are written; below them children always come with their own children.
    void SerializeDevice(IQVDevice* device, KQJSONWriter& writer, bool withChildren);
    // The same into text, replacing it.
    void SerializeDevice(IQVDevice* device, KQStringW& text, bool compact, bool withChildren);
    // The "params" object alone; the text form is compact and replaces the text.
    static void SerializeProps(const QVPropertySet& settings, KQJSONWriter& writer);
    static void SerializeProps(const QVPropertySet& settings, KQStringW& text);

    // Reads one device object or an array of them and creates the devices on the bus, on the
    // first bus of the parent that takes each, or at the top level. Bad input is skipped
    // silently; an exception from a device's Init reaches the caller, leaving the devices
    // read before it in place.
    void DeserializeDevices(IQVDeviceParent* parent, IQVDeviceBus* bus, const wchar_t* text);
    void DeserializeDevice(IQVDeviceParent* parent, IQVDeviceBus* bus, const KQJSONValueRef& value);
    // Adds the members of a "params" object: booleans, numbers (as doubles) and strings.
    static void DeserializeProps(QVPropertySet& settings, const KQJSONValueRef& value);
    static void DeserializeProps(QVPropertySet& settings, const wchar_t* text);

    // --- Save states (core/devicesavestate.cpp) -----------------------------------------------

    // The states of all attached devices that answer the snapshot interface, as a tree that
    // follows the buses.
    kqrefptr<QVSaveStateDeviceManager> SaveState();
    // Hands every attached device the state of the node that matches it by tag, bus tag and
    // order, or null (reset) when none does; children before their parents. A null state
    // resets every device. A record of another type throws QVSerializationCastException and
    // one without a root QVInvalidSaveStateException, before any device is touched.
    void LoadState(const IQVObjectState* state);
    // Asks every attached device that answers the snapshot interface, in list order.
    void GetSnapshotStatus(QVSnapshotStatus& status);

private:
    friend class QVSaveStateDeviceNode;

    struct DeviceEntry {
        IQVDevice* mpDevice;  // holds one reference
        const char* mpTag;    // the definition's, borrowed
        bool mbChild;
        bool mbHidden;
        bool mbInternal;
    };

    // One value of the non-volatile store: a blob or an integer. The unused part keeps
    // whatever it last held.
    struct NVEntry {
        kqfastvector<uint8> mData;
        sint32 mInt = 0;
        bool mbIsInt = false;
    };

    struct Configurer {
        const char* mpConfigTag;
        ConfigureFn mpFn;
    };

    using ListenerList = kqfastvector<IQVDeviceChangeCallback*>;

    // Interface-list cache keys: the interface id in the low 32 bits and one bit per filter.
    static constexpr uint64 kListKey_SkipChildren = 1ull << 32;
    static constexpr uint64 kListKey_SkipHidden = 1ull << 33;
    static constexpr uint64 kListKey_SkipInternal = 1ull << 34;

    static uint64 ListKey(uint32 id, bool skipChildren, bool skipHidden, bool skipInternal) {
        return id | (skipChildren ? kListKey_SkipChildren : 0) | (skipHidden ? kListKey_SkipHidden : 0) |
               (skipInternal ? kListKey_SkipInternal : 0);
    }

    // The cached list under key; on a miss it is built from the entries in list order with
    // pick(entry), which returns the pointer to list or null to leave the entry out.
    template<class Pick>
    const kqfastvector<void*>& GetCachedList(uint64 key, Pick&& pick) {
        auto it = mInterfaceListCache.find(key);
        if (it != mInterfaceListCache.end())
            return it->second;

        kqfastvector<void*> list;
        for (const DeviceEntry& e : mDevices) {
            if (void* p = pick(e))
                list.push_back(p);
        }
        kqfastvector<void*>& slot = mInterfaceListCache[key];
        slot.swap(list);
        return slot;
    }

    const DeviceEntry* FindEntry(const IQVDevice* device) const;
    kqrefptr<IQVDevice> CreateDevice(const QVDeviceDefinition& def, const QVPropertySet& settings);
    // Detaches a failed device: Shutdown while it still has its manager, then SetManager(null).
    static void AbandonDevice(IQVDevice& device);
    // Calls fn on every listener of every interface id the device answers.
    void NotifyListeners(IQVDevice& device, void (IQVDeviceChangeCallback::*fn)(uint32, IQVDevice*, void*));
    // MarkAndSweep with at most one excluded device, holding a reference to each found.
    kqvector<kqrefptr<IQVDevice>> CollectUnreachable(IQVDevice* excluded);
    void RemoveLastFirst(const kqvector<kqrefptr<IQVDevice>>& devices);

    uint32 mChangeCounter = 0;
    kqfastvector<DeviceEntry> mDevices;
    kqhashmap<uint64, kqfastvector<void*>> mInterfaceListCache;
    kqfastvector<const QVDeviceDefinition*> mDefinitions;
    kqfastvector<Configurer> mConfigurers;
    kqhashmap<uint32, ListenerList> mChangeListeners;
    kqvector<kqfunction<void(IQVDevice&)>> mInitFns;
    QVNotifyList<const StatusFn*> mStatusListeners;
    kqhashmap<uint32, void*> mServices;
    kqhashmap<KQStringA, NVEntry, kqstringhashi, kqstringpredi> mNVData;
    kqfastvector<IQVDeviceStorage*> mStorages;
    kqvector<kqrefptr<IQVDeviceXCmd>> mExtendedCommands;
};
