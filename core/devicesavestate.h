// Save-state records of the attached devices: one node per device that has a state or has
// descendants that do, holding the device's record and the nodes of the devices on its buses.
// On loading, devices find their node by definition tag, bus tag and order.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/vector.h>
#include <core/serialization.h>
#include <core/serializer.h>

#include <type_traits>

class IQVDevice;
class QVDeviceManager;
struct QVSnapshotContext;

class QVSaveStateDeviceNode final : public QVSnapExchangeObject<QVSaveStateDeviceNode, "QVSaveStateDeviceNode"> {
public:
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("tag", &mTag);
        if constexpr (std::is_same_v<T, QVSerializer>) {
            if (mpState)
                rw.WriteReference("state", mpState.get());
            rw.Transfer("bus_tag", &mBusTag);

            IQVSerializationOutput& out = rw.GetOutput();
            out.CreateMember("child_devices");
            out.OpenArray(false);
            for (const kqrefptr<QVSaveStateDeviceNode>& child : mChildDevices)
                rw.WriteReference(nullptr, child.get());
            out.CloseArray();
        } else {
            ReadState(rw.ReadReference("state", nullptr));
            rw.Transfer("bus_tag", &mBusTag);

            mChildDevices.clear();
            const uint32 n = rw.OpenArray("child_devices");
            for (uint32 i = 0; i < n; ++i)
                ReadChild(rw.ReadReference(nullptr, QVSerializationTypeRef<QVSaveStateDeviceNode>));
            rw.Close();
        }
    }

    // Builds the node of the device, or with a null device the root over the top-level
    // devices. True when the node is worth keeping: it has a state or a child.
    bool InitFrom(const QVDeviceManager& manager, IQVDevice* device, QVSnapshotContext& context);

    KQStringW mBusTag;
    KQStringW mTag;
    kqrefptr<IQVObjectState> mpState;
    kqvector<kqrefptr<QVSaveStateDeviceNode>> mChildDevices;

private:
    // A package is refused (QVInvalidSaveStateException) when a node would hold itself or a
    // node above it, directly or through its state: the records would keep each other alive.
    void ReadState(IQVSerializable* obj);
    void ReadChild(IQVSerializable* obj);
    // Whether the node is this one or lies below it.
    bool Holds(const QVSaveStateDeviceNode& node) const;
};

class QVSaveStateDeviceManager final
    : public QVSnapExchangeObject<QVSaveStateDeviceManager, "QVSaveStateDeviceManager"> {
public:
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("root_node", &mpRootNode);
    }

    // Replaces the root with a new node over the top-level devices.
    bool InitFrom(const QVDeviceManager& manager, QVSnapshotContext& context);

    kqrefptr<QVSaveStateDeviceNode> mpRootNode;
};
