// The device model: the interface every emulated peripheral implements (IQVDevice), what a
// device sees of its manager and of the buses it hangs on, and the ready-made bases most
// devices derive from (QVDevice, QVDeviceT, the single-child bus and parent, the virtual
// storage). A device learns its services through the capability interfaces it answers and
// reaches everything else through its manager; nothing here is looked up globally.
// Emulation thread only; only the reference count is atomic.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/deviceids.h>

#include <cstddef>

class KQStringW;
class QVPropertySet;
struct QVTraceContext;
class IQVDevice;
class IQVDeviceBus;
class IQVDeviceParent;
class IQVDeviceStorage;

// One kind of device. Definitions are constant records that outlive every device made from
// them; the manager borrows their texts.
struct QVDeviceDefinition {
    // Creates a device from its settings and hands it out with one reference; leaves the
    // pointer null (and may return false) when it cannot.
    using FactoryFn = bool (*)(const QVPropertySet& settings, IQVDevice** device);

    enum : uint32 {
        kFlag_Internal = 2,  // part of the machine: added by the simulator, kept by "remove all"
        kFlag_Hidden = 4,    // left out of the saved device configuration
    };

    const char* mpTag;
    const char* mpConfigTag;  // may be null: the device then always takes its settings in place
    const wchar_t* mpName;
    FactoryFn mpFactory;
    uint32 mFlags;
};

struct QVDeviceInfo {
    const QVDeviceDefinition* mpDef = nullptr;
};

// What a device sees of its manager.
class IQVDeviceManager {
public:
    virtual void* GetService(uint32 id) = 0;
    virtual void NotifyDeviceStatusChanged(IQVDevice& device) = 0;

protected:
    ~IQVDeviceManager() = default;
};

class IQVDevice : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Device;

    virtual void SetManager(IQVDeviceManager* manager) = 0;
    virtual IQVDeviceParent* GetParent() = 0;
    virtual sint32 GetParentBusId() = 0;
    virtual void SetParent(IQVDeviceParent* parent, sint32 busId) = 0;
    virtual void GetDeviceInfo(QVDeviceInfo& info) = 0;
    // One-line summary of the settings for device lists; left unchanged when there is none.
    virtual void GetSettingsBlurb(KQStringW& text) = 0;
    virtual void GetSettings(QVPropertySet& settings) = 0;
    // False: the device cannot take the settings in place and must be recreated.
    virtual bool SetSettings(const QVPropertySet& settings) = 0;
    // Called once the device is registered and holds every service it asked for.
    virtual void Init() = 0;
    // Called once on removal, while the device still has its manager.
    virtual void Shutdown() = 0;
    virtual sint32 GetComputerPowerOnDelay() const = 0;
    virtual void WarmReset() = 0;
    virtual void ColdReset() = 0;          // power-on of the whole system
    virtual void ComputerColdReset() = 0;  // power-on of the computer only
    virtual void PeripheralColdReset() = 0;  // power-on of the device itself
    virtual void SetTraceContext(QVTraceContext* context) = 0;
    // The index-th error message to show for the device; false when there is no such message.
    virtual bool GetErrorStatus(uint32 index, KQStringW& text) = 0;
    virtual bool IsSaveStateAgnostic() const = 0;

protected:
    virtual ~IQVDevice() = default;
};

// A device that holds child devices on one or more buses.
class IQVDeviceParent : public IKQUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Parent;

    // Null for an unknown id.
    virtual IQVDeviceBus* GetDeviceBusById(sint32 id) = 0;
    // Callers enumerate buses by asking for index 0, 1, 2 ... until the answer is negative.
    virtual sint32 GetDeviceBusIdByIndex(uint32 index) = 0;

protected:
    ~IQVDeviceParent() = default;
};

// One bus of a parent device; reached through the parent only.
class IQVDeviceBus {
public:
    virtual const wchar_t* GetBusName() const = 0;
    // Stable short tag, used in device paths and save states.
    virtual const char* GetBusTag() const = 0;
    // The index-th device-type word the bus takes ("serial", ...); null after the last.
    virtual const char* GetSupportedType(uint32 index) const = 0;
    // Appends the attached children in order.
    virtual void GetChildDevices(kqfastvector<IQVDevice*>& devices) = 0;
    virtual void GetChildDevicePrefix(uint32 index, KQStringW& prefix) = 0;
    virtual void AddChildDevice(IQVDevice* device) = 0;
    virtual void RemoveChildDevice(IQVDevice* device) = 0;

protected:
    ~IQVDeviceBus() = default;
};

// The device manager's store of non-volatile device data, offered to devices as the service
// kTypeID. Names compare without regard to ASCII letter case.
class IQVDeviceStorageManager {
public:
    static constexpr uint32 kTypeID = kQVDeviceServiceID_StorageManager;

    virtual bool LoadNVRAM(const char* name, void* dst, size_t len) = 0;
    virtual bool LoadNVRAMInt(const char* name, sint32& value) = 0;
    virtual void SaveNVRAM(const char* name, const void* src, size_t len) = 0;
    virtual void SaveNVRAMInt(const char* name, sint32 value) = 0;
    virtual void RegisterDeviceStorage(IQVDeviceStorage& storage) = 0;
    virtual void UnregisterDeviceStorage(IQVDeviceStorage& storage) = 0;

protected:
    ~IQVDeviceStorageManager() = default;
};

// Something that moves its data to and from the non-volatile store when the store is loaded
// from or saved to the settings.
class IQVDeviceStorage {
public:
    virtual void LoadStorage(IQVDeviceStorageManager& manager) = 0;
    virtual void SaveStorage(IQVDeviceStorageManager& manager) = 0;
    virtual ~IQVDeviceStorage() = default;
};

// ---------------------------------------------------------------------------------------------
// Base classes

// Defaults that make every operation but GetDeviceInfo optional.
class QVDevice : public kqrefcounted<IQVDevice> {
public:
    void* AsInterface(uint32 id) override;

    void SetManager(IQVDeviceManager* manager) override { mpManager = manager; }
    IQVDeviceParent* GetParent() override { return mpParent; }
    sint32 GetParentBusId() override { return mParentBusId; }
    void SetParent(IQVDeviceParent* parent, sint32 busId) override {
        mpParent = parent;
        mParentBusId = busId;
    }
    void GetSettingsBlurb(KQStringW&) override {}
    void GetSettings(QVPropertySet&) override {}
    bool SetSettings(const QVPropertySet&) override { return true; }
    void Init() override {}
    void Shutdown() override {}
    sint32 GetComputerPowerOnDelay() const override { return 0; }
    void WarmReset() override {}
    void ColdReset() override {}
    void ComputerColdReset() override {}
    void PeripheralColdReset() override {}
    void SetTraceContext(QVTraceContext*) override {}
    bool GetErrorStatus(uint32, KQStringW&) override { return false; }
    bool IsSaveStateAgnostic() const override { return mbSaveStateAgnostic; }

    // The manager's service with the id; null while the device has no manager.
    void* GetService(uint32 id);

    // Tells the manager's status listeners that the indicators or settings blurb changed.
    void NotifyStatusChanged();

protected:
    IQVDeviceManager* mpManager = nullptr;
    IQVDeviceParent* mpParent = nullptr;
    sint32 mParentBusId = -1;
    bool mbSaveStateAgnostic = false;  // set by a derived device that keeps no saved state
};

// The pointer a device hands out for a listed capability: a base class that implements an
// interface (QVDeviceSIO, ...) names the interface it stands for as InterfaceType.
template<class I>
void* QVDeviceInterfacePtr(I* p) {
    if constexpr (requires { typename I::InterfaceType; })
        return static_cast<typename I::InterfaceType*>(p);
    else
        return static_cast<I*>(p);
}

// QVDevice with capability interfaces as further bases. AsInterface answers 'qdev' with the
// device, then each listed interface's kTypeID in list order, and null otherwise. A device
// that answers further ids overrides AsInterface and falls back to this one.
template<class... Interfaces>
class QVDeviceT : public QVDevice, public Interfaces... {
public:
    void* AsInterface(uint32 id) override {
        if (id == IQVDevice::kTypeID)
            return static_cast<IQVDevice*>(this);

        void* p = nullptr;
        (void)((id == Interfaces::kTypeID ? (p = QVDeviceInterfacePtr<Interfaces>(this), true) : false) || ...);
        return p;
    }
};

// Default bodies of a bus; GetChildDevicePrefix leaves the text unchanged.
class QVDeviceBus : public IQVDeviceBus {
public:
    void GetChildDevicePrefix(uint32, KQStringW&) override {}

protected:
    ~QVDeviceBus() = default;
};

// A bus that holds at most one child, which must answer the child interface id. The texts
// are borrowed and must outlive the bus. The owner's Shutdown calls Shutdown here, which
// detaches and releases the child.
class QVDeviceBusSingleChild final : public QVDeviceBus {
public:
    QVDeviceBusSingleChild() = default;
    QVDeviceBusSingleChild(const QVDeviceBusSingleChild&) = delete;
    QVDeviceBusSingleChild& operator=(const QVDeviceBusSingleChild&) = delete;

    void Init(IQVDeviceParent* parent, uint32 busId, uint32 childInterfaceId, const char* supportedType,
              const wchar_t* busName, const char* busTag);

    // Run after a child is attached, and before a child is detached while the owner can still
    // talk to it.
    void SetOnAttach(kqfunction<void()> fn) { mOnAttach = std::move(fn); }
    void SetOnDetach(kqfunction<void()> fn) { mOnDetach = std::move(fn); }

    void Shutdown();

    IQVDevice* GetChild() const { return mpChild; }

    // What the child answered for the child interface id.
    template<class T>
    T* GetChildAsInterface() const {
        return static_cast<T*>(mpChildInterface);
    }

    const wchar_t* GetBusName() const override { return mpBusName; }
    const char* GetBusTag() const override { return mpBusTag; }
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : mpSupportedType; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

private:
    IQVDevice* mpChild = nullptr;  // holds one reference
    void* mpChildInterface = nullptr;
    const char* mpSupportedType = nullptr;
    uint32 mChildInterfaceId = 0;
    IQVDeviceParent* mpParent = nullptr;
    uint32 mBusId = 0;
    const wchar_t* mpBusName = nullptr;
    const char* mpBusTag = nullptr;
    kqfunction<void()> mOnAttach;
    kqfunction<void()> mOnDetach;
};

// The parent view of a device with exactly one bus (bus id 0). The owning device embeds it
// and answers 'qdpt' with it; its AsInterface forwards to the owner.
class QVDeviceParentSingleChild final : public IQVDeviceParent {
public:
    void Init(uint32 childInterfaceId, const char* supportedType, const wchar_t* busName, const char* busTag,
              IKQUnknown* owner);

    void SetOnAttach(kqfunction<void()> fn) { mBus.SetOnAttach(std::move(fn)); }
    void SetOnDetach(kqfunction<void()> fn) { mBus.SetOnDetach(std::move(fn)); }
    void Shutdown() { mBus.Shutdown(); }

    IQVDevice* GetChild() const { return mBus.GetChild(); }

    template<class T>
    T* GetChildAsInterface() const {
        return mBus.GetChildAsInterface<T>();
    }

    void* AsInterface(uint32 id) override { return mpOwner ? mpOwner->AsInterface(id) : nullptr; }
    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? &mBus : nullptr; }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }

private:
    QVDeviceBusSingleChild mBus;
    IKQUnknown* mpOwner = nullptr;
};

// Storage for a device that does not want to be an IQVDeviceStorage itself: the device hands
// in a load and a save function. Initialised in the device's Init, shut down in its Shutdown.
class QVDeviceVirtualStorage final : public IQVDeviceStorage {
public:
    QVDeviceVirtualStorage() = default;
    QVDeviceVirtualStorage(const QVDeviceVirtualStorage&) = delete;
    QVDeviceVirtualStorage& operator=(const QVDeviceVirtualStorage&) = delete;
    ~QVDeviceVirtualStorage() override { Shutdown(); }

    // Registers with the manager (leaving an earlier one first) and loads at once, so the
    // device has its stored data before its Init returns.
    void Init(IQVDeviceStorageManager& manager, kqfunction<void(IQVDeviceStorageManager&)> load,
              kqfunction<void(IQVDeviceStorageManager&)> save);

    void Shutdown();

    void LoadStorage(IQVDeviceStorageManager& manager) override;
    void SaveStorage(IQVDeviceStorageManager& manager) override;

private:
    kqfunction<void(IQVDeviceStorageManager&)> mLoad;
    kqfunction<void(IQVDeviceStorageManager&)> mSave;
    IQVDeviceStorageManager* mpManager = nullptr;  // null while unregistered
};
