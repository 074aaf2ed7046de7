#include <core/device.h>

// ---------------------------------------------------------------------------------------------
// QVDevice

void* QVDevice::AsInterface(uint32 id) {
    return id == IQVDevice::kTypeID ? static_cast<IQVDevice*>(this) : nullptr;
}

void* QVDevice::GetService(uint32 id) {
    return mpManager ? mpManager->GetService(id) : nullptr;
}

void QVDevice::NotifyStatusChanged() {
    if (mpManager)
        mpManager->NotifyDeviceStatusChanged(*this);
}

// ---------------------------------------------------------------------------------------------
// QVDeviceBusSingleChild

void QVDeviceBusSingleChild::Init(IQVDeviceParent* parent, uint32 busId, uint32 childInterfaceId,
                                  const char* supportedType, const wchar_t* busName, const char* busTag) {
    mpParent = parent;
    mBusId = busId;
    mChildInterfaceId = childInterfaceId;
    mpSupportedType = supportedType;
    mpBusName = busName;
    mpBusTag = busTag;
}

void QVDeviceBusSingleChild::Shutdown() {
    RemoveChildDevice(mpChild);
}

void QVDeviceBusSingleChild::GetChildDevices(kqfastvector<IQVDevice*>& devices) {
    if (mpChild)
        devices.push_back(mpChild);
}

void QVDeviceBusSingleChild::AddChildDevice(IQVDevice* device) {
    if (mpChild || !device)
        return;

    // A device that does not speak the bus's protocol is refused; its parent stays unset,
    // which is how the caller learns of the refusal.
    void* iface = device->AsInterface(mChildInterfaceId);
    if (!iface)
        return;

    mpChild = device;
    mpChildInterface = iface;
    device->AddRef();
    device->SetParent(mpParent, (sint32)mBusId);

    if (mOnAttach)
        mOnAttach();
}

void QVDeviceBusSingleChild::RemoveChildDevice(IQVDevice* device) {
    if (!device || device != mpChild)
        return;

    // The owner still reaches the child while it lets go of it.
    if (mOnDetach)
        mOnDetach();

    mpChild = nullptr;
    mpChildInterface = nullptr;
    device->SetParent(nullptr, 0);
    device->Release();
}

// ---------------------------------------------------------------------------------------------
// QVDeviceParentSingleChild

void QVDeviceParentSingleChild::Init(uint32 childInterfaceId, const char* supportedType, const wchar_t* busName,
                                     const char* busTag, IKQUnknown* owner) {
    mBus.Init(this, 0, childInterfaceId, supportedType, busName, busTag);
    mpOwner = owner;
}

// ---------------------------------------------------------------------------------------------
// QVDeviceVirtualStorage

void QVDeviceVirtualStorage::Init(IQVDeviceStorageManager& manager, kqfunction<void(IQVDeviceStorageManager&)> load,
                                  kqfunction<void(IQVDeviceStorageManager&)> save) {
    Shutdown();

    mLoad = std::move(load);
    mSave = std::move(save);
    mpManager = &manager;
    manager.RegisterDeviceStorage(*this);

    LoadStorage(manager);
}

void QVDeviceVirtualStorage::Shutdown() {
    if (IQVDeviceStorageManager* manager = mpManager) {
        mpManager = nullptr;
        manager->UnregisterDeviceStorage(*this);
    }
}

void QVDeviceVirtualStorage::LoadStorage(IQVDeviceStorageManager& manager) {
    if (mLoad)
        mLoad(manager);
}

void QVDeviceVirtualStorage::SaveStorage(IQVDeviceStorageManager& manager) {
    if (mSave)
        mSave(manager);
}
