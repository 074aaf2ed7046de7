#include <core/devicemanager.h>
#include <core/devicesavestate.h>
#include <core/devicesnapshot.h>

#include <base/hashtable.h>
#include <base/text.h>

namespace {

KQStringW GetWideTag(IQVDevice& device) {
    QVDeviceInfo info;
    device.GetDeviceInfo(info);
    return info.mpDef && info.mpDef->mpTag ? KQTextAToW(KQStringSpanA(info.mpDef->mpTag)) : KQStringW();
}

IQVDeviceSnapshot* AsSnapshot(IQVDevice& device) {
    return static_cast<IQVDeviceSnapshot*>(device.AsInterface(IQVDeviceSnapshot::kTypeID));
}

using NodeList = kqvector<kqrefptr<QVSaveStateDeviceNode>>;

// Takes the first node of the list that matches the device, hands the device's children the
// nodes below it, then the device its state.
void MatchDevice(IQVDevice& device, NodeList& nodes, const KQStringW& busTag, QVSnapshotContext& context) {
    const KQStringW tag = GetWideTag(device);

    kqrefptr<QVSaveStateDeviceNode> node;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->mTag == tag && nodes[i]->mBusTag == busTag) {
            node = nodes[i];
            nodes.erase(nodes.begin() + i);
            break;
        }
    }

    if (auto* parent = static_cast<IQVDeviceParent*>(device.AsInterface(IQVDeviceParent::kTypeID))) {
        NodeList childNodes;
        if (node)
            childNodes = node->mChildDevices;

        kqfastvector<IQVDevice*> children;
        for (uint32 index = 0;; ++index) {
            const sint32 busId = parent->GetDeviceBusIdByIndex(index);
            if (busId < 0)
                break;
            IQVDeviceBus* bus = parent->GetDeviceBusById(busId);
            if (!bus)
                continue;

            const KQStringW childBusTag = KQTextAToW(KQStringSpanA(bus->GetBusTag()));
            children.clear();
            bus->GetChildDevices(children);
            for (IQVDevice* child : children)
                MatchDevice(*child, childNodes, childBusTag, context);
        }
    }

    if (IQVDeviceSnapshot* snapshot = AsSnapshot(device))
        snapshot->LoadState(node ? node->mpState.get() : nullptr, context);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

void QVSaveStateDeviceNode::ReadState(IQVSerializable* obj) {
    // A device's state is its own record; a node or a device manager there could close a
    // cycle back to this node.
    if (obj && (&obj->GetSerializationType() == QVSerializationTypeRef<QVSaveStateDeviceNode> ||
                &obj->GetSerializationType() == QVSerializationTypeRef<QVSaveStateDeviceManager>))
        throw QVInvalidSaveStateException();
    mpState = obj ? static_cast<IQVObjectState*>(obj->AsInterface(IQVObjectState::kTypeID)) : nullptr;
}

void QVSaveStateDeviceNode::ReadChild(IQVSerializable* obj) {
    if (!obj || &obj->GetSerializationType() != QVSerializationTypeRef<QVSaveStateDeviceNode>)
        return;

    // A child that is this node or one of its ancestors (a node holding it) would close a
    // cycle of references that nothing could free.
    QVSaveStateDeviceNode* child = static_cast<QVSaveStateDeviceNode*>(obj);
    if (child->Holds(*this))
        throw QVInvalidSaveStateException();
    mChildDevices.push_back(kqrefptr<QVSaveStateDeviceNode>(child));
}

bool QVSaveStateDeviceNode::Holds(const QVSaveStateDeviceNode& node) const {
    kqfastvector<const QVSaveStateDeviceNode*> pending;
    kqhashset<const QVSaveStateDeviceNode*> seen;
    pending.push_back(this);
    while (!pending.empty()) {
        const QVSaveStateDeviceNode* n = pending.back();
        pending.pop_back();
        if (n == &node)
            return true;
        if (!seen.insert(n).second)
            continue;
        for (const kqrefptr<QVSaveStateDeviceNode>& child : n->mChildDevices)
            pending.push_back(child.get());
    }
    return false;
}

bool QVSaveStateDeviceNode::InitFrom(const QVDeviceManager& manager, IQVDevice* device, QVSnapshotContext& context) {
    if (!device) {
        for (const QVDeviceManager::DeviceEntry& e : manager.mDevices) {
            if (e.mbChild)
                continue;

            kqrefptr<QVSaveStateDeviceNode> node(new QVSaveStateDeviceNode);
            if (node->InitFrom(manager, e.mpDevice, context))
                mChildDevices.push_back(node);
        }
        return !mChildDevices.empty();
    }

    if (IQVDeviceSnapshot* snapshot = AsSnapshot(*device))
        mpState = snapshot->SaveState(context);

    mTag = GetWideTag(*device);

    if (auto* parent = static_cast<IQVDeviceParent*>(device->AsInterface(IQVDeviceParent::kTypeID))) {
        kqfastvector<IQVDevice*> children;
        for (uint32 index = 0;; ++index) {
            const sint32 busId = parent->GetDeviceBusIdByIndex(index);
            if (busId < 0)
                break;
            IQVDeviceBus* bus = parent->GetDeviceBusById(busId);
            if (!bus)
                continue;

            const KQStringW busTag = KQTextAToW(KQStringSpanA(bus->GetBusTag()));
            children.clear();
            bus->GetChildDevices(children);
            for (IQVDevice* child : children) {
                kqrefptr<QVSaveStateDeviceNode> node(new QVSaveStateDeviceNode);
                if (node->InitFrom(manager, child, context)) {
                    node->mBusTag = busTag;
                    mChildDevices.push_back(node);
                }
            }
        }
    }

    return mpState || !mChildDevices.empty();
}

bool QVSaveStateDeviceManager::InitFrom(const QVDeviceManager& manager, QVSnapshotContext& context) {
    mpRootNode = new QVSaveStateDeviceNode;
    return mpRootNode->InitFrom(manager, nullptr, context);
}

// ---------------------------------------------------------------------------------------------
// The manager's save states

kqrefptr<QVSaveStateDeviceManager> QVDeviceManager::SaveState() {
    QVSnapshotContext context;
    kqrefptr<QVSaveStateDeviceManager> state(new QVSaveStateDeviceManager);
    state->InitFrom(*this, context);
    return state;
}

void QVDeviceManager::LoadState(const IQVObjectState* state) {
    QVSnapshotContext context;

    if (!state) {
        for (const DeviceEntry& e : mDevices) {
            if (IQVDeviceSnapshot* snapshot = AsSnapshot(*e.mpDevice))
                snapshot->LoadState(nullptr, context);
        }
        return;
    }

    const QVSaveStateDeviceManager* saved = QVCastObjectState<QVSaveStateDeviceManager>(state);
    if (!saved->mpRootNode)
        throw QVInvalidSaveStateException();

    NodeList nodes = saved->mpRootNode->mChildDevices;
    const KQStringW topLevel;
    for (const DeviceEntry& e : mDevices) {
        if (!e.mbChild)
            MatchDevice(*e.mpDevice, nodes, topLevel, context);
    }
}

void QVDeviceManager::GetSnapshotStatus(QVSnapshotStatus& status) {
    for (const DeviceEntry& e : mDevices) {
        if (IQVDeviceSnapshot* snapshot = AsSnapshot(*e.mpDevice))
            snapshot->GetSnapshotStatus(status);
    }
}
