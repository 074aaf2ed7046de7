// Layers and the global switches of the memory manager: each change rebuilds only the pages and
// access kinds it can affect.
#include <machine/memorymanager.h>

#include <algorithm>

// Intersects the layer's own pages with its window. The outer max keeps the end from falling below
// the start, so a disjoint window yields an empty range: pages 0x40-0x4F with a window starting at
// 0x80 give first 0x80 and end max(0x50, 0x80) = 0x80.
void QVMemoryManager::MemoryLayer::UpdateEffectiveRange() {
    mEffectiveFirstPage = std::max(mFirstPage, mMaskFirstPage);
    mEffectiveEndPage = std::max(std::min(mFirstPage + mPageCount, mMaskEndPage), mEffectiveFirstPage);
}

QVMemoryManager::QVMemoryManager() {
    // This layer is never put into mLayers. It spans all pages, so a chain that ends in it has an
    // answer for every address.
    MemoryLayer& u = mUnconnectedLayer;
    u.mPriority = -1;
    u.mAccessModes = kQVMemoryAccessMode_ARW;
    u.mbReadOnly = false;
    u.mbFastBus = false;
    u.mbIoBus = false;
    u.mpMemory = nullptr;
    u.mPageAddressMask = ~(uint32)0;
    u.mFirstPage = 0;
    u.mPageCount = kPageCount;
    u.mHandlers.mpThis = this;
    u.mHandlers.mpDebugReadHandler = &DummyReadHandler;
    u.mHandlers.mpReadHandler = &DummyReadHandler;
    u.mHandlers.mpWriteHandler = &DummyWriteHandler;
    u.mpName = "Unconnected";
    u.mMaskFirstPage = 0;
    u.mMaskEndPage = kPageCount;
    u.mAddressSpace = 0;
    u.mpTag = nullptr;
    u.mpOwner = this;
    u.UpdateEffectiveRange();

    mUnconnectedReadNode.mpLayer = &u;
    mUnconnectedReadNode.mpReadHandler = &DummyReadHandler;
    mUnconnectedReadNode.mpThis = this;
    // The unconnected nodes end their chains: there is nothing further down to pass an access to.
    mUnconnectedReadNode.mNext = kEndMarker;
    mUnconnectedWriteNode.mpLayer = &u;
    mUnconnectedWriteNode.mpWriteHandler = &DummyWriteHandler;
    mUnconnectedWriteNode.mpThis = this;
    mUnconnectedWriteNode.mNext = kEndMarker;

    std::fill_n(mUnconnectedReadTable, 256, UnconnectedEntry(kKindRead));
    std::fill_n(mUnconnectedWriteTable, 256, UnconnectedEntry(kKindWrite));
    std::fill_n(mReadAddressOffsets, 256, 0u);

    mpCPUReadAddressPageMap = mReadAddressOffsets;
    Init();
}

QVMemoryManager::~QVMemoryManager() = default;

void QVMemoryManager::Init() {
    // Copies made from the tables compare this counter, so it has to move when the tables are
    // refilled.
    ++mPageTableGeneration;
    std::fill_n(mCPUReadPageMap, 256, UnconnectedEntry(kKindRead));
    std::fill_n(mAnticTable, 256, UnconnectedEntry(kKindAntic));
    std::fill_n(mCPUWritePageMap, 256, UnconnectedEntry(kKindWrite));
    // The traps are derived from the read chains, so this follows the refill of the read map.
    UpdateReadTraps(0, 256);
    mCPUReadBankMap[0] = mCPUReadPageMap;
    mCPUWriteBankMap[0] = mCPUWritePageMap;
    // Bank 0 has its own tables above, so the 255 dedicated ones are indexed by bank - 1. Layers
    // already in the list are left alone here and show up in the tables again only through a
    // rebuild.
    for (uint32 bank = 1; bank < 256; ++bank) {
        std::fill_n(mHighReadTables[bank - 1], 256, UnconnectedEntry(kKindRead));
        std::fill_n(mHighWriteTables[bank - 1], 256, UnconnectedEntry(kKindWrite));
        mCPUReadBankMap[bank] = mHighReadTables[bank - 1];
        mCPUWriteBankMap[bank] = mHighWriteTables[bank - 1];
    }
}

// ---- global switches -----------------------------------------------------------------------

void QVMemoryManager::SetHighMemoryEnabled(bool enabled) {
    if (mbHighMemoryEnabled == enabled)
        return;
    mbHighMemoryEnabled = enabled;
    if (enabled) {
        // Bank 0 ends at page 0x100 and does not depend on this switch, so the rebuild starts
        // there. ANTIC is left out because it sees bank 0 only.
        RebuildNodes(kKindRead, 0x100, kPageCount);
        RebuildNodes(kKindWrite, 0x100, kPageCount);
    } else {
        // Every higher bank becomes an alias of bank 0: an access to 05:1234 then uses entry 0x12
        // of the bank-0 table. This differs from the state after Init, where these banks are
        // unconnected. The dedicated tables are not touched.
        for (uint32 bank = 1; bank < 256; ++bank) {
            mCPUReadBankMap[bank] = mCPUReadPageMap;
            mCPUWriteBankMap[bank] = mCPUWritePageMap;
        }
    }
}

void QVMemoryManager::SetWrapBankZeroEnabled(bool enabled) {
    if (mbWrapBankZero == enabled)
        return;
    mbWrapBankZero = enabled;
    // With high memory off the flag is only stored; switching high memory on later rebuilds page
    // 0x100 along with the rest.
    if (mbHighMemoryEnabled) {
        RebuildNodes(kKindRead, 0x100, 0x101);
        RebuildNodes(kKindWrite, 0x100, 0x101);
    }
}

void QVMemoryManager::SetFloatingIoBus(bool enabled) {
    if (mbFloatingIoBus == enabled)
        return;
    mbFloatingIoBus = enabled;
    // Disabled layers are updated too, because enabling a layer later does not choose its debug
    // handler again.
    for (MemoryLayer* layer : mLayers)
        UpdateDebugReadHandler(*layer);
    RebuildModes(kQVMemoryAccessMode_ARW, 0, 0x100);
}

void QVMemoryManager::SetFastBusEnabled(bool enabled) {
    if (mbFastBusEnabled == enabled)
        return;
    mbFastBusEnabled = enabled;
    // The fast bus concerns CPU accesses, so the ANTIC table keeps its entries.
    RebuildModes(kQVMemoryAccessMode_RW, 0, 0x100);
}

// ---- layers --------------------------------------------------------------------------------

QVMemoryManager::MemoryLayer* QVMemoryManager::AllocLayer(int priority, uint32 firstPage, uint32 pageCount) {
    // Allocated here and released by DeleteLayer. All access kinds start off, so no table has to
    // be rebuilt yet.
    MemoryLayer* layer = new MemoryLayer;
    // Priorities are kept in a signed byte and must lie in -128 to 127; 200 would become -56 and
    // sort below 0.
    layer->mPriority = (sint8)priority;
    layer->mAccessModes = 0;
    layer->mbReadOnly = false;
    layer->mbFastBus = false;
    layer->mbIoBus = false;
    layer->mpMemory = nullptr;
    layer->mPageAddressMask = ~(uint32)0;
    layer->mFirstPage = firstPage;
    layer->mPageCount = pageCount;
    layer->mpName = nullptr;
    // The window starts as the whole address space, so at first it cuts nothing off a layer that
    // lies inside it.
    layer->mMaskFirstPage = 0;
    layer->mMaskEndPage = kPageCount;
    layer->mAddressSpace = 0;
    layer->mpTag = nullptr;
    layer->mpOwner = this;
    layer->UpdateEffectiveRange();
    return layer;
}

// Before the first layer of lower or equal priority: among equal priorities the newest is on top.
void QVMemoryManager::InsertLayer(MemoryLayer* layer) {
    // The list is sorted by descending priority. With 8, 5, 5, 2 a new layer of priority 5 gets
    // index 1, ahead of both existing fives.
    MemoryLayer** pos = std::lower_bound(mLayers.begin(), mLayers.end(), layer,
                                         [](const MemoryLayer* a, const MemoryLayer* b) { return a->mPriority > b->mPriority; });
    // Taken as an index before push_back, which may move the storage and leave pos dangling. The
    // rotate then carries the new last element to that index and shifts the others down by one,
    // keeping their order.
    const size_t index = (size_t)(pos - mLayers.begin());
    mLayers.push_back(layer);
    std::rotate(mLayers.begin() + index, mLayers.end() - 1, mLayers.end());
}

QVMemoryLayer* QVMemoryManager::CreateLayer(int priority, const uint8* memory, uint32 firstPage, uint32 pageCount,
                                            bool readOnly) {
    MemoryLayer* layer = AllocLayer(priority, firstPage, pageCount);
    layer->mpMemory = memory;
    layer->mbReadOnly = readOnly;
    layer->mHandlers.mpThis = layer;
    // A new layer is not on the I/O bus, so the plain debug handler is right even while the
    // floating I/O bus is on; SetLayerIoBus changes it when needed.
    layer->mHandlers.mpDebugReadHandler = &ChipDebugReadHandler;
    layer->mHandlers.mpReadHandler = &ChipReadHandler;
    layer->mHandlers.mpWriteHandler = &ChipWriteHandler;
    InsertLayer(layer);
    return layer;
}

QVMemoryLayer* QVMemoryManager::CreateLayer(int priority, const QVMemoryHandlerTable& handlers, uint32 firstPage,
                                            uint32 pageCount) {
    MemoryLayer* layer = AllocLayer(priority, firstPage, pageCount);
    // The table is copied but not what it points to: the context object and any read filter must
    // stay valid while the layer can be called. mpMemory stays null, which marks this as a handler
    // layer.
    layer->mHandlers = handlers;
    InsertLayer(layer);
    return layer;
}

void QVMemoryManager::DeleteLayer(QVMemoryLayer* handle) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    // Switching all kinds off first rebuilds the pages without this layer while it still exists;
    // table nodes point to their layer, so deleting it first would leave them dangling. A layer
    // that is already off causes no rebuild. The handle must not be null.
    SetLayerModes(layer, (QVMemoryAccessMode)(layer->mAccessModes & ~kQVMemoryAccessMode_ARW));
    MemoryLayer** pos = std::find(mLayers.begin(), mLayers.end(), layer);
    if (pos != mLayers.end())
        mLayers.erase(pos);
    delete layer;
}

void QVMemoryManager::DeleteLayerPtr(QVMemoryLayer** layer) {
    // Accepts a null handle and clears it after deletion, so calling this twice on the same
    // variable is harmless.
    if (*layer) {
        DeleteLayer(*layer);
        *layer = nullptr;
    }
}

void QVMemoryManager::EnableLayer(QVMemoryLayer* handle, bool enabled) {
    const MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    // Replaces all three access bits at once, whatever mix was enabled before.
    SetLayerModes(handle, (QVMemoryAccessMode)((layer->mAccessModes & ~kQVMemoryAccessMode_ARW) |
                                               (enabled ? kQVMemoryAccessMode_ARW : 0)));
}

void QVMemoryManager::EnableLayer(QVMemoryLayer* handle, QVMemoryAccessMode modes, bool enabled) {
    const MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    const uint8 bits = modes & kQVMemoryAccessMode_ARW;
    // Touches only the kinds named in modes: a layer with RW (3) that has W (1) disabled keeps R
    // (2).
    SetLayerModes(handle, (QVMemoryAccessMode)(enabled ? layer->mAccessModes | bits : layer->mAccessModes & ~bits));
}

void QVMemoryManager::SetLayerModes(QVMemoryLayer* handle, QVMemoryAccessMode modes) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    // The XOR picks the kinds that were switched on or off. Going from RW (3) to AR (6) gives 5,
    // so the ANTIC and write tables are rebuilt and the read tables stay as they are.
    const uint8 changed = (layer->mAccessModes ^ modes) & kQVMemoryAccessMode_ARW;
    layer->mAccessModes = modes;
    if (changed)
        RebuildModes(changed, layer->mFirstPage, layer->mFirstPage + layer->mPageCount);
}

void QVMemoryManager::SetLayerMemory(QVMemoryLayer* handle, const uint8* memory) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    // Page entries hold pointers into the memory, so new bytes in the same block need no rebuild;
    // only a different block does.
    if (layer->mpMemory == memory)
        return;
    layer->mpMemory = memory;
    RebuildModes(layer->mAccessModes, layer->mFirstPage, layer->mFirstPage + layer->mPageCount);
}

void QVMemoryManager::SetLayerMemory(QVMemoryLayer* handle, const uint8* memory, uint32 firstPage, uint32 pageCount,
                                     uint32 pageAddressMask, int readOnly) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    SetLayerMemoryAndAddressSpace(handle, memory, firstPage, pageCount, layer->mAddressSpace, pageAddressMask, readOnly);
}

void QVMemoryManager::SetLayerMemoryAndAddressSpace(QVMemoryLayer* handle, const uint8* memory, uint32 addressSpace) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    if (layer->mpMemory == memory && layer->mAddressSpace == addressSpace)
        return;
    // Both values are stored before the single rebuild, so no table is built from the new memory
    // with the old debug address.
    layer->mpMemory = memory;
    layer->mAddressSpace = addressSpace;
    RebuildModes(layer->mAccessModes, layer->mEffectiveFirstPage, layer->mEffectiveEndPage);
}

void QVMemoryManager::SetLayerMemoryAndAddressSpace(QVMemoryLayer* handle, const uint8* memory, uint32 firstPage,
                                                    uint32 pageCount, uint32 addressSpace, uint32 pageAddressMask,
                                                    int readOnly) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    // Resolved before the comparison, so that a negative value counts as unchanged.
    const bool ro = readOnly < 0 ? layer->mbReadOnly : readOnly != 0;
    if (layer->mpMemory == memory && layer->mFirstPage == firstPage && layer->mPageCount == pageCount &&
        layer->mPageAddressMask == pageAddressMask && layer->mbReadOnly == ro && layer->mAddressSpace == addressSpace)
        return;

    // The old range must be saved before the fields change, since the pages the layer leaves need
    // rebuilding as well. When it moves from 0x40-0x4F to 0x80-0x8F, page 0x40 would otherwise
    // still lead to this layer.
    const uint32 oldFirst = layer->mEffectiveFirstPage;
    const uint32 oldEnd = layer->mEffectiveEndPage;
    layer->mpMemory = memory;
    layer->mFirstPage = firstPage;
    layer->mPageCount = pageCount;
    // The mask mirrors the memory: with first page 0x40 and mask 0x0F, page 0x52 maps to 0x12 &
    // 0x0F = 2, that is offset 0x200.
    layer->mPageAddressMask = pageAddressMask;
    layer->mbReadOnly = ro;
    layer->mAddressSpace = addressSpace;
    layer->UpdateEffectiveRange();
    RebuildRanges(layer->mAccessModes, oldFirst, oldEnd, layer->mEffectiveFirstPage, layer->mEffectiveEndPage);
}

void QVMemoryManager::SetLayerReadOnly(QVMemoryLayer* handle, bool readOnly) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    if (layer->mbReadOnly == readOnly)
        return;
    layer->mbReadOnly = readOnly;
    // Read-only state matters to CPU writes alone. If writes are off, the flag is just stored and
    // takes effect when enabling them rebuilds the write tables.
    if (layer->mAccessModes & kQVMemoryAccessMode_W)
        RebuildNodes(kKindWrite, layer->mEffectiveFirstPage, layer->mEffectiveEndPage);
}

void QVMemoryManager::SetLayerAddressRange(QVMemoryLayer* handle, uint32 firstPage, uint32 pageCount) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    if (layer->mFirstPage == firstPage && layer->mPageCount == pageCount)
        return;
    const uint32 oldFirst = layer->mEffectiveFirstPage;
    const uint32 oldEnd = layer->mEffectiveEndPage;
    layer->mFirstPage = firstPage;
    layer->mPageCount = pageCount;
    // The window stays in force, so the new range is clipped to it before the rebuild.
    layer->UpdateEffectiveRange();
    RebuildRanges(layer->mAccessModes, oldFirst, oldEnd, layer->mEffectiveFirstPage, layer->mEffectiveEndPage);
}

// Rebuilds only when an edge of the window sweeps over pages of the layer.
void QVMemoryManager::SetLayerMaskRange(QVMemoryLayer* handle, uint32 firstPage, uint32 pageCount) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    const uint32 newFirst = std::min(firstPage, kPageCount);
    // Added in 64 bits so that a huge count means "to the end": 0x8000 + 0xFFFFFFFF would wrap to
    // 0x7FFF in 32 bits, but here it is capped at 0x10000.
    const uint32 newEnd = (uint32)std::min<uint64>((uint64)newFirst + pageCount, kPageCount);
    const uint32 layerFirst = layer->mFirstPage;
    const uint32 layerEnd = layer->mFirstPage + layer->mPageCount;
    // Tests whether the pages between the old and new position of an edge overlap the layer. For a
    // layer at 0x40-0x4F, moving an edge from 0 to 0x30 misses it, while moving it from 0 to 0x48
    // uncovers or hides pages 0x40-0x47.
    const auto sweeps = [&](uint32 a, uint32 b) {
        const uint32 lo = std::min(a, b);
        const uint32 hi = std::max(a, b);
        return lo < layerEnd && layerFirst < hi;
    };

    bool rebuild = false;
    if (layer->mPageCount) {
        // The inequality test is needed: for an edge resting at 0x48 inside that layer,
        // sweeps(0x48, 0x48) would be true although nothing moved.
        if (newFirst != layer->mMaskFirstPage)
            rebuild = sweeps(newFirst, layer->mMaskFirstPage);
        if (!rebuild && newEnd != layer->mMaskEndPage)
            rebuild = sweeps(newEnd, layer->mMaskEndPage);
    }

    // Stored after the edge tests, which need the old window, and before the rebuild, which needs
    // the new effective range.
    layer->mMaskFirstPage = newFirst;
    layer->mMaskEndPage = newEnd;
    layer->UpdateEffectiveRange();
    if (rebuild)
        RebuildModes(layer->mAccessModes, layerFirst, layerEnd);
}

void QVMemoryManager::SetLayerAddressSpace(QVMemoryLayer* handle, uint32 addressSpace) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    if (layer->mAddressSpace == addressSpace)
        return;
    layer->mAddressSpace = addressSpace;
    // The debug address serves the page offsets kept for CPU reads, so the write and ANTIC tables
    // are left alone.
    if (layer->mAccessModes & kQVMemoryAccessMode_R)
        RebuildNodes(kKindRead, layer->mFirstPage, layer->mFirstPage + layer->mPageCount);
}

void QVMemoryManager::SetLayerFastBus(QVMemoryLayer* handle, bool fast) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    if (layer->mbFastBus == fast)
        return;
    layer->mbFastBus = fast;
    // A handler layer only records the flag. ANTIC reads are not affected.
    if (layer->mpMemory)
        RebuildModes(kQVMemoryAccessMode_RW, layer->mFirstPage, layer->mFirstPage + layer->mPageCount);
}

void QVMemoryManager::SetLayerIoBus(QVMemoryLayer* handle, bool ioBus) {
    MemoryLayer* layer = static_cast<MemoryLayer*>(handle);
    if (layer->mbIoBus == ioBus)
        return;
    layer->mbIoBus = ioBus;
    // While the floating I/O bus is off the flag has no effect on the tables; SetFloatingIoBus
    // goes through all layers when it is switched on.
    if (mbFloatingIoBus) {
        UpdateDebugReadHandler(*layer);
        RebuildModes(layer->mAccessModes, layer->mFirstPage, layer->mFirstPage + layer->mPageCount);
    }
}

void QVMemoryManager::SetLayerName(QVMemoryLayer* handle, const char* name) {
    // Only the pointer is kept, so the string must remain valid for as long as the layer uses it.
    static_cast<MemoryLayer*>(handle)->mpName = name;
}

void QVMemoryManager::SetLayerTag(QVMemoryLayer* handle, const void* tag) {
    static_cast<MemoryLayer*>(handle)->mpTag = tag;
}

void QVMemoryManager::UpdateDebugReadHandler(MemoryLayer& layer) const {
    // Handler layers keep the debug handler, possibly null, that came with their own table. A
    // memory layer gets the wrapper only when both the global switch and its own flag are set.
    if (layer.mpMemory)
        layer.mHandlers.mpDebugReadHandler =
            mbFloatingIoBus && layer.mbIoBus ? &IoMemoryDebugReadWrapperHandler : &ChipDebugReadHandler;
}

uintptr QVMemoryManager::GetPageEntry(QVMemoryAccessMode kind, uint32 page) const {
    // If several bits are given, ANTIC wins over read and read over write. ANTIC uses just the low
    // byte of the page.
    if (kind & kQVMemoryAccessMode_A)
        return mAnticTable[page & 0xFF];
    const QVCPUPageEntry* const* banks = kind & kQVMemoryAccessMode_R ? mCPUReadBankMap : mCPUWriteBankMap;
    // Page 0x1234 is entry 0x34 of bank 0x12. Going through the bank pointers shows what the CPU
    // would use, including the bank-0 aliases left when high memory is switched off.
    return banks[(page >> 8) & 0xFF][page & 0xFF];
}
