/*
 * Attaches, replaces and detaches devices in one flat list, mDevices, where a flag marks a child;
 * the tree itself lives in the buses the devices expose. An attached device's entry holds a
 * reference that removal gives back, and both operations empty mInterfaceListCache, which the
 * interface queries refill on demand. Replacement builds on both and uses a reachability sweep to
 * find what lost its parent. Callbacks run between these steps and may change the lists, so
 * entries are looked up again or copies walked. Stored settings pass through mNVData, between the
 * registry key and the registered storages.
 */
#include <core/devicemanager.h>
#include <core/propertyset.h>

#include <base/registry.h>

#include <cstring>

namespace {

// A null on either side never matches, not even another null. Entries of devices without a
// definition carry a null tag, so lookups by tag pass over them.
bool TagEquals(const char* a, const char* b) {
    return a && b && !strcmp(a, b);
}

// The bus a device hangs on, or null.
IQVDeviceBus* GetParentBus(IQVDevice& device) {
    // The bus is asked for anew from the parent each time, by the id the device reports; a device
    // without a parent is not asked for a bus id.
    IQVDeviceParent* parent = device.GetParent();
    return parent ? parent->GetDeviceBusById(device.GetParentBusId()) : nullptr;
}

}  // namespace

QVDeviceManager::QVDeviceManager() {
    // The cast matters because the service is kept as void*. The class has two bases, and the
    // storage-manager part need not start at the same address as the object, so a plain this could
    // give users of GetService a wrong pointer.
    RegisterService(IQVDeviceStorageManager::kTypeID, static_cast<IQVDeviceStorageManager*>(this));
}

QVDeviceManager::~QVDeviceManager() = default;

// ---------------------------------------------------------------------------------------------
// Definitions and configurers

void QVDeviceManager::AddDeviceDefinition(const QVDeviceDefinition* def) {
    mDefinitions.push_back(def);
}

const QVDeviceDefinition* QVDeviceManager::GetDeviceDefinition(const char* tag) const {
    for (const QVDeviceDefinition* def : mDefinitions) {
        if (TagEquals(def->mpTag, tag))
            return def;
    }
    return nullptr;
}

void QVDeviceManager::AddDeviceConfigurer(const char* configTag, ConfigureFn fn) {
    mConfigurers.push_back({configTag, fn});
}

QVDeviceManager::ConfigureFn QVDeviceManager::GetDeviceConfigureFn(const char* configTag) const {
    for (const Configurer& c : mConfigurers) {
        if (TagEquals(c.mpConfigTag, configTag))
            return c.mpFn;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

kqrefptr<IQVDevice> QVDeviceManager::CreateDevice(const QVDeviceDefinition& def, const QVPropertySet& settings) {
    // Stays null when the definition has no factory or the factory makes nothing; the function
    // then returns an empty pointer, which callers test.
    IQVDevice* raw = nullptr;
    if (def.mpFactory)
        def.mpFactory(settings, &raw);

    // The factory's reference moves into the pointer.
    kqrefptr<IQVDevice> device(raw);
    if (raw) {
        // The smart pointer has taken a reference of its own, so dropping the factory's leaves
        // exactly one owner. Settings go in next, before the device has a manager or has run Init.
        raw->Release();
        device->SetSettings(settings);
    }
    return device;
}

IQVDevice* QVDeviceManager::AddDevice(const char* tag, const QVPropertySet& settings, bool child) {
    const QVDeviceDefinition* def = GetDeviceDefinition(tag);
    return def ? AddDevice(def, settings, child) : nullptr;
}

IQVDevice* QVDeviceManager::AddDevice(const QVDeviceDefinition* def, const QVPropertySet& settings, bool child) {
    kqrefptr<IQVDevice> device = CreateDevice(*def, settings);
    if (!device)
        return nullptr;

    // The entry in mDevices takes its own reference here. That one keeps the returned raw pointer
    // valid once the local smart pointer goes out of scope.
    AddDevice(device.get(), child);
    return device.get();
}

void QVDeviceManager::AbandonDevice(IQVDevice& device) {
    // The exception that made the device fail is the one the caller must see.
    try {
        device.Shutdown();
    } catch (...) {
    }
    // Reached whether or not Shutdown threw, so a failed device does not keep a pointer to this
    // manager.
    device.SetManager(nullptr);
}

void QVDeviceManager::AddDevice(IQVDevice* device, bool child) {
    mInterfaceListCache.clear();

    try {
        device->SetManager(this);

        // The device is not in mDevices yet, so an init function that searches the manager will
        // not find it.
        for (const kqfunction<void(IQVDevice&)>& fn : mInitFns)
            fn(*device);

        QVDeviceInfo info;
        device->GetDeviceInfo(info);

        // A device may report no definition; it is then listed with a null tag and counts as
        // neither hidden nor internal.
        const QVDeviceDefinition* def = info.mpDef;
        const uint32 flags = def ? def->mFlags : 0;
        // Adding the entry is the last step in this block that can throw. The handler therefore
        // has no entry to erase and no reference to give back, unlike the one around Init.
        mDevices.push_back({device, def ? def->mpTag : nullptr, child, (flags & QVDeviceDefinition::kFlag_Hidden) != 0,
                            (flags & QVDeviceDefinition::kFlag_Internal) != 0});
    } catch (...) {
        AbandonDevice(*device);
        throw;
    }

    // An init function may have filled the cache before the entry existed.
    mInterfaceListCache.clear();

    // This is the reference the list entry owns; RemoveDevice releases it, or the handler below
    // when Init throws.
    device->AddRef();
    try {
        // Init runs with the device already listed, so it can find itself and add further devices.
        // That may move the entries, which is why the handler searches for the entry again instead
        // of assuming it is the last.
        device->Init();
    } catch (...) {
        // Undo the registration; the device shuts down while it still has its manager.
        if (const DeviceEntry* e = FindEntry(device))
            mDevices.erase(e);
        mInterfaceListCache.clear();
        AbandonDevice(*device);
        device->Release();
        throw;
    }

    device->ColdReset();
    device->PeripheralColdReset();
    device->ComputerColdReset();

    // Counted only after Init succeeded, and before the listeners run, so a listener that reads
    // the counter sees the new value.
    ++mChangeCounter;

    NotifyListeners(*device, &IQVDeviceChangeCallback::OnDeviceAdded);
}

void QVDeviceManager::RemoveDevice(IQVDevice* device) {
    mInterfaceListCache.clear();

    const DeviceEntry* e = FindEntry(device);
    if (!e)
        return;

    // Only devices added as children are taken off a bus. The entry pointer is not used again
    // after the detach until it has been looked up afresh, since a changed list can leave it
    // dangling.
    if (e->mbChild) {
        if (IQVDeviceBus* bus = GetParentBus(*device))
            bus->RemoveChildDevice(device);

        // The bus's detach function may have changed the list.
        e = FindEntry(device);
        if (!e)
            return;
    }

    // The entry goes before anyone is told, so queries made by listeners or by Shutdown no longer
    // return the device, and a nested RemoveDevice for it finds nothing and returns.
    mDevices.erase(e);
    // Cleared a second time because a query made during the bus detach may have cached a list that
    // still holds this device.
    mInterfaceListCache.clear();
    ++mChangeCounter;

    // Listeners hear of the removal twice: first while the device still works, then after
    // Shutdown. The list's reference is held until the end, so the pointer they get is valid both
    // times.
    NotifyListeners(*device, &IQVDeviceChangeCallback::OnDeviceRemoving);
    device->Shutdown();
    NotifyListeners(*device, &IQVDeviceChangeCallback::OnDeviceRemoved);

    device->SetManager(nullptr);
    // This may destroy the device, so nothing may touch it afterwards.
    device->Release();
}

void QVDeviceManager::RemoveDevice(const char* tag) {
    for (const DeviceEntry& e : mDevices) {
        if (TagEquals(e.mpTag, tag)) {
            // Removal changes the vector this loop walks, so the function must return at once and
            // not step the iterator.
            RemoveDevice(e.mpDevice);
            return;
        }
    }
}

void QVDeviceManager::RemoveAllDevices(bool includeInternal) {
    // References keep every listed device alive even if removing one removes another.
    kqvector<kqrefptr<IQVDevice>> devices;
    for (const DeviceEntry& e : mDevices) {
        if (includeInternal || !e.mbInternal)
            devices.push_back(kqrefptr<IQVDevice>(e.mpDevice));
    }
    // A device already removed along with an earlier one is no longer in the list, and
    // RemoveDevice ignores it.
    for (const kqrefptr<IQVDevice>& device : devices)
        RemoveDevice(device.get());
}

kqvector<kqrefptr<IQVDevice>> QVDeviceManager::CollectUnreachable(IQVDevice* excluded) {
    kqfastvector<IQVDevice*> found;
    // The address of the parameter serves as an array of one element; with null the count is 0 and
    // nothing is excluded.
    MarkAndSweep(&excluded, excluded ? 1 : 0, found);

    kqvector<kqrefptr<IQVDevice>> devices;
    for (IQVDevice* d : found)
        devices.push_back(kqrefptr<IQVDevice>(d));
    return devices;
}

void QVDeviceManager::RemoveLastFirst(const kqvector<kqrefptr<IQVDevice>>& devices) {
    // The index runs from size down to 1 and is used less one, so an empty list does nothing and
    // the unsigned counter never wraps. Devices that have left the list meanwhile are ignored.
    for (size_t i = devices.size(); i; --i)
        RemoveDevice(devices[i - 1].get());
}

void QVDeviceManager::ToggleDevice(const char* tag) {
    for (const DeviceEntry& e : mDevices) {
        if (TagEquals(e.mpTag, tag)) {
            RemoveDevice(e.mpDevice);
            return;
        }
    }

    // Reached only when no attached device has the tag. An unknown tag adds nothing, and the null
    // result is dropped.
    AddDevice(tag, QVPropertySet(), false);
}

void QVDeviceManager::ReconfigureDevice(IQVDevice& device, const QVPropertySet& settings) {
    // Kept to bring the device back if its replacement cannot start.
    QVPropertySet oldSettings;
    device.GetSettings(oldSettings);

    // True means the device took the settings itself: it keeps its place, children and identity,
    // and listeners are not told.
    if (device.SetSettings(settings)) {
        ++mChangeCounter;
        return;
    }

    QVDeviceInfo info;
    device.GetDeviceInfo(info);
    const QVDeviceDefinition* oldDef = info.mpDef;
    const QVDeviceDefinition* newDef =
        oldDef && oldDef->mpConfigTag ? GetDeviceDefinition(oldDef->mpConfigTag) : nullptr;
    // The configuration tag is looked up as a device tag. Without a definition, a configuration
    // tag or a match there is nothing to build from, and the device stays attached.
    if (!newDef)
        return;

    // Made before anything is torn down: a kind that cannot be created from the new settings
    // leaves the configuration as it was.
    kqrefptr<IQVDevice> replacement = CreateDevice(*newDef, settings);
    if (!replacement)
        return;

    // Keeps the device alive through the bus detach and RemoveDevice, whatever the caller holds.
    // It is dropped before the replacement is added, so from there on only the saved definition,
    // settings, bus and children may be used.
    kqrefptr<IQVDevice> old(&device);

    // What hangs below the device (and any older orphans) goes once the replacement runs.
    const kqvector<kqrefptr<IQVDevice>> below = CollectUnreachable(&device);

    // The device's own children and their bus ids, to put back on a restored device.
    struct ChildPlace {
        kqrefptr<IQVDevice> mDevice;
        sint32 mBusId;
    };
    kqvector<ChildPlace> children;
    if (auto* parent = static_cast<IQVDeviceParent*>(device.AsInterface(IQVDeviceParent::kTypeID))) {
        for (uint32 index = 0;; ++index) {
            const sint32 busId = parent->GetDeviceBusIdByIndex(index);
            if (busId < 0)
                break;
            if (IQVDeviceBus* bus = parent->GetDeviceBusById(busId)) {
                kqfastvector<IQVDevice*> busChildren;
                bus->GetChildDevices(busChildren);
                for (IQVDevice* child : busChildren)
                    children.push_back({kqrefptr<IQVDevice>(child), busId});
            }
        }
    }

    // Parent and bus are read while the device is still attached, because the replacement, or a
    // restored device, needs them after the old one has gone.
    const bool hadParent = device.GetParent() != nullptr;
    IQVDeviceBus* bus = GetParentBus(device);
    if (bus)
        bus->RemoveChildDevice(&device);

    RemoveDevice(&device);
    old.reset();

    try {
        AddDevice(replacement.get(), hadParent);
    } catch (...) {
        // The replacement failed to start: a device of the old kind with the old settings
        // takes the old place and gets the old children back.
        kqrefptr<IQVDevice> restored;
        try {
            if (oldDef)
                restored = CreateDevice(*oldDef, oldSettings);
            if (restored) {
                AddDevice(restored.get(), hadParent);
                if (bus)
                    bus->AddChildDevice(restored.get());

                auto* parent = static_cast<IQVDeviceParent*>(restored->AsInterface(IQVDeviceParent::kTypeID));
                // RemoveDevice left the children in mDevices, so putting them back on a bus is
                // enough; they are not added again. A bus id the restored device does not offer is
                // skipped.
                for (const ChildPlace& c : children) {
                    if (IQVDeviceBus* childBus = parent ? parent->GetDeviceBusById(c.mBusId) : nullptr)
                        childBus->AddChildDevice(c.mDevice.get());
                }
            }
        } catch (...) {
            // An empty pointer now stands for a failed restoration, just as when no device could
            // be made, and selects the clean-up that follows.
            restored.reset();
        }

        // With no old device to hang on, the former subtree is removed too. After a successful
        // restoration it must stay, since its devices are in use again.
        if (!restored) {
            RemoveLastFirst(below);
            RemoveLastFirst(CollectUnreachable(nullptr));
        }
        // The inner handler has ended by now, so this rethrows the exception of the replacement,
        // not one from the attempt to restore.
        throw;
    }

    if (bus)
        bus->AddChildDevice(replacement.get());

    // The old subtree, then whatever that left without a parent.
    RemoveLastFirst(below);
    RemoveLastFirst(CollectUnreachable(nullptr));
}

void QVDeviceManager::MarkAndSweep(IQVDevice* const* excluded, size_t count, kqfastvector<IQVDevice*>& out) {
    // Starts with every child and loses each one that is reached; what remains at the end is the
    // result.
    kqhashset<IQVDevice*> unreached;
    for (const DeviceEntry& e : mDevices) {
        if (e.mbChild)
            unreached.insert(e.mpDevice);
    }

    const auto isExcluded = [=](IQVDevice* d) {
        for (size_t i = 0; i < count; ++i) {
            if (excluded[i] == d)
                return true;
        }
        return false;
    };

    // Depth-first from every top-level device, through every bus, children last to first.
    kqfastvector<IQVDevice*> pending;
    kqfastvector<IQVDevice*> busChildren;
    for (const DeviceEntry& e : mDevices) {
        if (e.mbChild)
            continue;

        pending.push_back(e.mpDevice);
        while (!pending.empty()) {
            IQVDevice* d = pending.back();
            pending.pop_back();
            // An excluded device counts as reached but its buses are not followed. Example:
            // top-level A carries B, and B carries C. With B excluded, B leaves the set when A is
            // walked, C is never seen, and the output is C alone.
            if (isExcluded(d))
                continue;

            auto* parent = static_cast<IQVDeviceParent*>(d->AsInterface(IQVDeviceParent::kTypeID));
            if (!parent)
                continue;

            // A negative id ends the enumeration, whereas an id that yields no bus is merely
            // passed over.
            for (uint32 index = 0;; ++index) {
                const sint32 busId = parent->GetDeviceBusIdByIndex(index);
                if (busId < 0)
                    break;
                IQVDeviceBus* bus = parent->GetDeviceBusById(busId);
                if (!bus)
                    continue;

                busChildren.clear();
                bus->GetChildDevices(busChildren);
                for (size_t i = busChildren.size(); i; --i) {
                    IQVDevice* child = busChildren[i - 1];
                    // The erase succeeds only the first time a child is met, so each is pushed at
                    // most once. The walk therefore ends even if a child shows up on two buses or
                    // the buses form a loop.
                    if (unreached.erase(child))
                        pending.push_back(child);
                }
            }
        }
    }

    // Needed for an excluded device that is itself unreachable: the walk never met it, so it is
    // still in the set.
    for (size_t i = 0; i < count; ++i)
        unreached.erase(excluded[i]);

    for (IQVDevice* d : unreached)
        out.push_back(d);
}

// ---------------------------------------------------------------------------------------------
// Queries

const QVDeviceManager::DeviceEntry* QVDeviceManager::FindEntry(const IQVDevice* device) const {
    // The result points into mDevices and becomes stale as soon as an entry is added or erased;
    // look it up again after any call that may do so.
    for (const DeviceEntry& e : mDevices) {
        if (e.mpDevice == device)
            return &e;
    }
    return nullptr;
}

IQVDevice* QVDeviceManager::GetDeviceByIndex(uint32 index) const {
    return index < mDevices.size() ? mDevices[index].mpDevice : nullptr;
}

IQVDevice* QVDeviceManager::GetDeviceByTag(const char* tag, uint32 index, bool skipHidden, bool skipInternal) const {
    for (const DeviceEntry& e : mDevices) {
        if ((skipHidden && e.mbHidden) || (skipInternal && e.mbInternal) || !TagEquals(e.mpTag, tag))
            continue;
        // The count drops only on a match that passed the filters. With index 1, the first match
        // lowers it to 0 and the second is returned.
        if (!index--)
            return e.mpDevice;
    }
    return nullptr;
}

void* QVDeviceManager::GetInterface(uint32 id) const {
    // Asks the devices directly, without cache or filters, so children, hidden and internal
    // devices can answer too.
    for (const DeviceEntry& e : mDevices) {
        if (void* p = e.mpDevice->AsInterface(id))
            return p;
    }
    return nullptr;
}

QVDeviceRange QVDeviceManager::GetDevices(bool skipChildren, bool skipHidden, bool skipInternal) {
    return QVDeviceRange(GetInterfaceList(0, skipChildren, skipHidden, skipInternal));
}

const kqfastvector<void*>& QVDeviceManager::GetInterfaceList(uint32 id, bool skipChildren, bool skipHidden,
                                                             bool skipInternal) {
    // The filters are part of the key, so each combination has its own list. Id 5 without children
    // and internal devices sets bits 32 and 34, giving the key 0x500000005.
    return GetCachedList(ListKey(id, skipChildren, skipHidden, skipInternal), [=](const DeviceEntry& e) -> void* {
        if ((skipChildren && e.mbChild) || (skipHidden && e.mbHidden) || (skipInternal && e.mbInternal))
            return nullptr;
        // For id 0 the stored void* comes from an IQVDevice pointer, which is the type
        // QVDeviceRange casts it back to.
        return id ? e.mpDevice->AsInterface(id) : static_cast<void*>(e.mpDevice);
    });
}

// ---------------------------------------------------------------------------------------------
// Listeners and services

void QVDeviceManager::AddDeviceChangeCallback(uint32 id, IQVDeviceChangeCallback* cb) {
    // Duplicates are kept: a listener registered twice under an id is called twice and needs two
    // removals.
    mChangeListeners[id].push_back(cb);
}

void QVDeviceManager::RemoveDeviceChangeCallback(uint32 id, IQVDeviceChangeCallback* cb) {
    auto it = mChangeListeners.find(id);
    if (it == mChangeListeners.end())
        return;

    ListenerList& list = it->second;
    for (IQVDeviceChangeCallback*& entry : list) {
        if (entry == cb) {
            // The last listener fills the gap, so order is not preserved: removing A from A, B, C
            // leaves C, B.
            entry = list.back();
            list.pop_back();
            break;
        }
    }

    // Dropping empty lists lets NotifyListeners return early, and keeps it from asking devices for
    // interfaces nobody listens to.
    if (list.empty())
        mChangeListeners.erase(it);
}

void QVDeviceManager::NotifyListeners(IQVDevice& device,
                                      void (IQVDeviceChangeCallback::*fn)(uint32, IQVDevice*, void*)) {
    if (mChangeListeners.empty())
        return;

    // Listeners may register and unregister while being told, which reshapes the map: walk a
    // copy of the ids and skip listeners that are gone by the time their turn comes.
    kqfastvector<uint32> ids;
    for (const auto& [id, list] : mChangeListeners)
        ids.push_back(id);

    for (uint32 id : ids) {
        auto it = mChangeListeners.find(id);
        if (it == mChangeListeners.end())
            continue;

        void* iface = device.AsInterface(id);
        if (!iface)
            continue;

        // Copied when the id's turn comes. A listener added during the calls misses this event
        // under the current id, but gets it under an id still to be visited.
        const ListenerList listeners(it->second);
        for (IQVDeviceChangeCallback* cb : listeners) {
            // Searched again before each call, because the previous listener may have removed the
            // id or reshaped the map, leaving the old iterator invalid.
            it = mChangeListeners.find(id);
            if (it == mChangeListeners.end())
                break;

            bool present = false;
            for (IQVDeviceChangeCallback* current : it->second)
                present |= current == cb;

            if (present)
                (cb->*fn)(id, &device, iface);
        }
    }
}

void QVDeviceManager::AddInitCallback(kqfunction<void(IQVDevice&)> fn) {
    mInitFns.push_back(std::move(fn));
}

void QVDeviceManager::AddDeviceStatusCallback(const StatusFn* fn) {
    mStatusListeners.Add(fn);
}

void QVDeviceManager::RemoveDeviceStatusCallback(const StatusFn* fn) {
    mStatusListeners.Remove(fn);
}

void QVDeviceManager::NotifyDeviceStatusChanged(IQVDevice& device) {
    mStatusListeners.InvokeAll(device);
}

void QVDeviceManager::RegisterService(uint32 id, void* service) {
    // A later registration under the same id replaces the earlier one.
    mServices[id] = service;
}

void QVDeviceManager::UnregisterService(uint32 id) {
    mServices.erase(id);
}

void* QVDeviceManager::GetService(uint32 id) {
    auto it = mServices.find(id);
    return it != mServices.end() ? it->second : nullptr;
}

void QVDeviceManager::RegisterExtendedCommand(IQVDeviceXCmd& cmd) {
    // The list holds a reference, so a registered command lives at least as long as the manager.
    mExtendedCommands.push_back(kqrefptr<IQVDeviceXCmd>(&cmd));
}

kqvector<kqrefptr<IQVDeviceXCmd>> QVDeviceManager::GetExtendedCommandsForDevice(IQVDevice* device,
                                                                                sint32 busId) const {
    kqvector<kqrefptr<IQVDeviceXCmd>> cmds;
    for (const kqrefptr<IQVDeviceXCmd>& cmd : mExtendedCommands) {
        if (cmd->IsSupported(device, busId))
            cmds.push_back(cmd);
    }
    return cmds;
}

// ---------------------------------------------------------------------------------------------
// Non-volatile store

bool QVDeviceManager::LoadNVRAM(const char* name, void* dst, size_t len) {
    auto it = mNVData.find_as(name);
    if (it == mNVData.end() || it->second.mbIsInt)
        return false;

    const kqfastvector<uint8>& data = it->second.mData;
    // The shorter length wins and the rest of dst is left untouched. A stored blob of 4 bytes read
    // with len 8 fills the first 4 and still returns true, so callers should preset the buffer.
    const size_t n = data.size() < len ? data.size() : len;
    // An empty blob may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n)
        memcpy(dst, data.data(), n);
    return true;
}

bool QVDeviceManager::LoadNVRAMInt(const char* name, sint32& value) {
    auto it = mNVData.find_as(name);
    if (it == mNVData.end() || !it->second.mbIsInt)
        return false;

    value = it->second.mInt;
    return true;
}

void QVDeviceManager::SaveNVRAM(const char* name, const void* src, size_t len) {
    // Finds the entry or creates it. Saving under a name that held an integer turns it into a
    // blob, and LoadNVRAMInt then fails for that name.
    NVEntry& entry = mNVData.insert_as(name).first->second;
    entry.mData.assign(static_cast<const uint8*>(src), len);
    entry.mbIsInt = false;
}

void QVDeviceManager::SaveNVRAMInt(const char* name, sint32 value) {
    NVEntry& entry = mNVData.insert_as(name).first->second;
    entry.mInt = value;
    entry.mbIsInt = true;
}

void QVDeviceManager::RegisterDeviceStorage(IQVDeviceStorage& storage) {
    // Only the address is kept, so a storage must unregister before it is destroyed.
    mStorages.push_back(&storage);
}

void QVDeviceManager::UnregisterDeviceStorage(IQVDeviceStorage& storage) {
    for (IQVDeviceStorage*& entry : mStorages) {
        if (entry == &storage) {
            entry = mStorages.back();
            mStorages.pop_back();
            return;
        }
    }
}

void QVDeviceManager::LoadSettings(KQRegistryKey& key) {
    // Values from an earlier key must not survive, or storages would load them as if this key held
    // them.
    mNVData.clear();

    KQRegistryValueIterator it(key);
    while (const char* name = it.Next()) {
        const int length = key.getBinaryLength(name);
        if (length > 0) {
            // Read into a local buffer and swapped in only on success, so a failed read leaves no
            // entry behind.
            kqfastvector<uint8> data;
            data.resize((size_t)length);
            if (key.getBinary(name, reinterpret_cast<char*>(data.data()), length)) {
                NVEntry& entry = mNVData.insert_as(name).first->second;
                entry.mData.swap(data);
                entry.mbIsInt = false;
            }
        } else if (key.getValueType(name) == 1) {
            NVEntry& entry = mNVData.insert_as(name).first->second;
            entry.mInt = key.getInt(name, 0);
            entry.mbIsInt = true;
        }
    }

    // A copy: a storage may register or unregister another while it loads.
    const kqfastvector<IQVDeviceStorage*> storages(mStorages);
    for (IQVDeviceStorage* storage : storages)
        storage->LoadStorage(*this);
}

void QVDeviceManager::SaveSettings(KQRegistryKey& key) {
    const kqfastvector<IQVDeviceStorage*> storages(mStorages);
    // Storages write into mNVData here, so this must finish before the loop below walks that map
    // and copies it to the key.
    for (IQVDeviceStorage* storage : storages)
        storage->SaveStorage(*this);

    for (const auto& [name, entry] : mNVData) {
        if (entry.mbIsInt)
            key.setInt(name.c_str(), entry.mInt);
        else
            key.setBinary(name.c_str(), reinterpret_cast<const char*>(entry.mData.data()), (int)entry.mData.size());
    }
}
