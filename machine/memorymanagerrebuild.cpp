// Resolution of pages into table entries, and the compaction of node arenas.
//
// A rebuild collects the layers that can answer in a range of pages for one access kind, then
// either fills the range with one layer's page pointers (one direct layer covers it all) or
// builds a chain at every page where a layer edge or mirror boundary lies and copies it across
// the pages up to the next one.
#include <machine/memorymanager.h>

#include <algorithm>

namespace {
constexpr uint32 kBankZeroEnd = 0x100;
}

bool QVMemoryManager::PassesKind(const MemoryLayer& layer, Kind kind) {
    const QVMemoryHandlerTable& t = layer.mHandlers;
    return kind == kKindAntic ? t.mbPassAnticReads : kind == kKindRead ? t.mbPassReads : t.mbPassWrites;
}

uintptr QVMemoryManager::UnconnectedEntry(Kind kind) const {
    return (uintptr)(kind == kKindWrite ? &mUnconnectedWriteNode : &mUnconnectedReadNode) + 1;
}

QVCPUPageEntry* QVMemoryManager::BankZeroTable(Kind kind) {
    return kind == kKindAntic ? mAnticTable : kind == kKindRead ? mCPUReadPageMap : mCPUWritePageMap;
}

QVCPUPageEntry* QVMemoryManager::DedicatedTable(Kind kind, uint32 bank) {
    return kind == kKindRead ? mHighReadTables[bank - 1] : mHighWriteTables[bank - 1];
}

QVCPUPageEntry* QVMemoryManager::AdoptBankTable(Kind kind, uint32 bank) {
    QVCPUPageEntry* table = DedicatedTable(kind, bank);
    const QVCPUPageEntry** banks = BankPointers(kind);
    if (banks[bank] != table) {
        std::fill(table, table + 256, UnconnectedEntry(kind));
        banks[bank] = table;
    }
    return table;
}

void QVMemoryManager::RebuildModes(uint8 modes, uint32 firstPage, uint32 endPage) {
    if (modes & kQVMemoryAccessMode_A)
        RebuildNodes(kKindAntic, firstPage, endPage);
    if (modes & kQVMemoryAccessMode_R)
        RebuildNodes(kKindRead, firstPage, endPage);
    if (modes & kQVMemoryAccessMode_W)
        RebuildNodes(kKindWrite, firstPage, endPage);
}

// The union of two page ranges; disjoint ranges are rebuilt one after the other.
void QVMemoryManager::RebuildRanges(uint8 modes, uint32 oldFirst, uint32 oldEnd, uint32 newFirst, uint32 newEnd) {
    if (oldFirst >= oldEnd) {
        RebuildModes(modes, newFirst, newEnd);
    } else if (newFirst >= newEnd) {
        RebuildModes(modes, oldFirst, oldEnd);
    } else if (oldFirst <= newEnd && newFirst <= oldEnd) {
        RebuildModes(modes, std::min(oldFirst, newFirst), std::max(oldEnd, newEnd));
    } else {
        RebuildModes(modes, oldFirst, oldEnd);
        RebuildModes(modes, newFirst, newEnd);
    }
}

void QVMemoryManager::RebuildNodes(Kind kind, uint32 firstPage, uint32 endPage) {
    ++mPageTableGeneration;
    if (kind == kKindAntic || !mbHighMemoryEnabled)
        endPage = std::min(endPage, kBankZeroEnd);
    endPage = std::min(endPage, kPageCount);
    if (firstPage >= endPage)
        return;

    // Layers below a direct layer that covers the whole range cannot show through.
    const uint8 bit = KindMode(kind);
    const MemoryLayer* covering = nullptr;
    mScratchLayers.clear();
    for (MemoryLayer* layer : mLayers) {
        if (!(layer->mAccessModes & bit) || layer->mEffectiveFirstPage >= layer->mEffectiveEndPage ||
            layer->mEffectiveFirstPage >= endPage || layer->mEffectiveEndPage <= firstPage)
            continue;
        mScratchLayers.push_back(layer);
        if (layer->mpMemory && layer->mEffectiveFirstPage <= firstPage && layer->mEffectiveEndPage >= endPage) {
            covering = layer;
            break;
        }
    }

    // An odd memory base cannot be a page pointer (bit 0 marks nodes); such a layer takes the
    // slow path, which reaches it through a chip node.
    if (covering && mScratchLayers.size() == 1 && !covering->HasPageMask() && !mbFastBusEnabled && !mbFloatingIoBus &&
        !((uintptr)covering->mpMemory & 1))
        RebuildNodesFast(kind, firstPage, endPage, *covering);
    else
        RebuildNodesSlow(kind, firstPage, endPage);

    if (kind != kKindAntic && mbHighMemoryEnabled && mbWrapBankZero &&
        (firstPage == 0 || (firstPage <= kBankZeroEnd && kBankZeroEnd < endPage)))
        ApplyBankZeroWrap(kind);
    if (kind == kKindRead && firstPage < kBankZeroEnd)
        UpdateReadTraps(firstPage, std::min(endPage, kBankZeroEnd));
}

// The layer has no mirrors, so every page of one bank gets the same pointer.
void QVMemoryManager::RebuildNodesFast(Kind kind, uint32 firstPage, uint32 endPage, const MemoryLayer& layer) {
    const bool absorb = kind == kKindWrite && layer.mbReadOnly;
    const uint32 offset = layer.mAddressSpace ? layer.mAddressSpace - layer.mFirstPage * 256 : 0;
    for (uint32 page = firstPage; page < endPage;) {
        const uint32 bank = page >> 8;
        const uint32 bankEnd = std::min(endPage, (bank + 1) << 8);
        QVCPUPageEntry* table = bank ? AdoptBankTable(kind, bank) : BankZeroTable(kind);
        const uintptr entry = absorb ? UnconnectedEntry(kKindWrite) : layer.PagePointer(page);
        std::fill(table + (page & 255), table + (page & 255) + (bankEnd - page), entry);
        if (kind == kKindRead && !bank)
            std::fill(mReadAddressOffsets + page, mReadAddressOffsets + bankEnd, offset);
        page = bankEnd;
    }
}

void QVMemoryManager::RebuildNodesSlow(Kind kind, uint32 firstPage, uint32 endPage) {
    if (firstPage < kBankZeroEnd) {
        RebuildBank(kind, firstPage, std::min(endPage, kBankZeroEnd));
        CompactIfNeeded(false);
    }
    if (endPage <= kBankZeroEnd)
        return;

    const uint32 highFirst = std::max(firstPage, kBankZeroEnd);
    const QVCPUPageEntry** banks = BankPointers(kind);
    for (uint32 page = highFirst; page < endPage;) {
        const uint32 bank = page >> 8;
        const uint32 bankStart = bank << 8;
        const uint32 bankEnd = std::min(endPage, bankStart + 256);
        const bool wrapped = bank == 1 && mbWrapBankZero;
        if (!mScratchLayers.empty()) {
            RebuildBank(kind, page, bankEnd);
        } else if (page == bankStart && bankEnd == bankStart + 256 && !wrapped) {
            banks[bank] = kind == kKindRead ? mUnconnectedReadTable : mUnconnectedWriteTable;
        } else if (wrapped || banks[bank] == DedicatedTable(kind, bank)) {
            // The other pages of this bank may still hold layers: only these pages go.
            QVCPUPageEntry* table = AdoptBankTable(kind, bank);
            std::fill(table + (page & 255), table + (page & 255) + (bankEnd - page), UnconnectedEntry(kind));
        }
        page = bankEnd;
    }
    if (!mScratchLayers.empty())
        CompactIfNeeded(true);
}

// One bank's part of a slow rebuild: a fresh chain at the first page and wherever a collected
// layer starts, ends or mirrors; every other page repeats the entry before it.
void QVMemoryManager::RebuildBank(Kind kind, uint32 firstPage, uint32 endPage) {
    const uint32 bank = firstPage >> 8;
    const uint32 bankStart = bank << 8;
    QVCPUPageEntry* table = bank ? AdoptBankTable(kind, bank) : BankZeroTable(kind);
    uint32* offsets = kind == kKindRead && !bank ? mReadAddressOffsets : nullptr;

    bool marks[257] = {};
    marks[firstPage - bankStart] = true;
    for (const MemoryLayer* layer : mScratchLayers) {
        const uint32 start = std::max(layer->mEffectiveFirstPage, bankStart);
        const uint32 end = std::min(layer->mEffectiveEndPage, bankStart + 256);
        if (start >= end)
            continue;
        marks[start - bankStart] = true;
        marks[end - bankStart] = true;
        if (layer->mpMemory && layer->HasPageMask()) {
            // Mirrors repeat every (lowest clear bit of the mask) pages, counted from the
            // layer's first page.
            const uint32 spacing = ~layer->mPageAddressMask & (layer->mPageAddressMask + 1);
            const uint32 phase = (start - layer->mFirstPage) & (spacing - 1);
            for (uint64 p = start + ((spacing - phase) & (spacing - 1)); p < end; p += spacing)
                marks[p - bankStart] = true;
        }
    }

    uintptr entry = 0;
    uint32 offset = 0;
    for (uint32 page = firstPage; page < endPage; ++page) {
        if (marks[page - bankStart])
            entry = BuildChain(kind, page, offsets ? &offset : nullptr);
        table[page - bankStart] = entry;
        if (offsets)
            offsets[page] = offset;
    }
}

QVMemoryManager::MemoryNode* QVMemoryManager::AllocNode(bool high) {
    AllocatorSet& set = mAllocatorSets[high];
    ++set.mAllocCount;
    return set.mArenas[set.mCurrent].Allocate<MemoryNode>();
}

// The chain of one page: the collected layers that hold it, from the top, until one answers
// every access of the kind.
uintptr QVMemoryManager::BuildChain(Kind kind, uint32 page, uint32* offset) {
    const bool high = page >= kBankZeroEnd;
    uintptr head = kEndMarker;
    uintptr* link = &head;
    bool haveOffset = false;
    if (offset)
        *offset = 0;

    const auto linkNode = [&](const MemoryLayer* layer, void* fn, void* thisPtr) {
        MemoryNode* node = AllocNode(high);
        node->mpLayer = layer;
        if (kind == kKindWrite)
            node->mpWriteHandler = (QVMemoryHandlerTable::WriteHandler)fn;
        else
            node->mpReadHandler = (QVMemoryHandlerTable::ReadHandler)fn;
        node->mpThis = thisPtr;
        node->mNext = kEndMarker;
        *link = (uintptr)node + 1;
        link = &node->mNext;
    };

    for (const MemoryLayer* layer : mScratchLayers) {
        if (!layer->HoldsPage(page))
            continue;
        if (offset && !haveOffset && layer->mAddressSpace) {
            *offset = layer->mAddressSpace - layer->mFirstPage * 256;
            haveOffset = true;
        }

        if (mbFloatingIoBus && layer->mbIoBus) {
            void* fn;
            if (kind == kKindWrite)
                fn = layer->mbReadOnly ? (void*)&IoNullWriteWrapperHandler
                     : layer->mpMemory ? (void*)&IoMemoryWriteWrapperHandler
                                       : (void*)&IoHandlerWriteWrapperHandler;
            else
                fn = !layer->mpMemory        ? (void*)&IoHandlerReadWrapperHandler
                     : layer->HasPageMask() ? (void*)&IoMemoryReadWrapperHandler
                                            : (void*)&IoMemoryFastReadWrapperHandler;
            linkNode(layer, fn, (void*)layer);
            if (layer->mpMemory || !PassesKind(*layer, kind))
                return head;
            continue;
        }

        if (kind == kKindWrite && layer->mbReadOnly) {
            *link = UnconnectedEntry(kKindWrite);
            return head;
        }

        if (layer->mpMemory) {
            const uintptr pointer = layer->PagePointer(page);
            if ((kind == kKindAntic || !mbFastBusEnabled || layer->mbFastBus) && !(pointer & 1)) {
                *link = pointer;
            } else {
                linkNode(layer,
                         kind == kKindWrite ? (void*)&ChipWriteHandler : (void*)&ChipReadHandler, (void*)pointer);
            }
            return head;
        }

        const QVMemoryHandlerTable& t = layer->mHandlers;
        linkNode(layer, kind == kKindWrite ? (void*)t.mpWriteHandler : (void*)t.mpReadHandler, t.mpThis);
        if (!PassesKind(*layer, kind))
            return head;
    }

    *link = UnconnectedEntry(kind);
    return head;
}

// A page whose chain is a filtering trap's own handler, unwrapped, over a page pointer.
void QVMemoryManager::UpdateReadTraps(uint32 firstPage, uint32 endPage) {
    for (uint32 page = firstPage; page < endPage; ++page) {
        const uintptr entry = mCPUReadPageMap[page];
        QVCPUPageEntry beneath = 0;
        const uint8* filter = nullptr;
        uint8 mask = 0;
        if ((entry & 1) && entry != kEndMarker && entry != UnconnectedEntry(kKindRead)) {
            const MemoryNode* node = (const MemoryNode*)(entry - 1);
            const QVMemoryHandlerTable* t = node->mpLayer ? &node->mpLayer->mHandlers : nullptr;
            if (t && t->mpReadFilter && node->mpReadHandler == t->mpReadHandler && !(node->mNext & 1)) {
                beneath = node->mNext;
                filter = t->mpReadFilter;
                mask = t->mReadFilterMask;
            }
        }
        mCPUReadTrapPageMap[page] = beneath;
        mpCPUReadTrapFilter[page] = filter;
        mCPUReadTrapMask[page] = mask;
    }
}

// Page $0100 of a CPU kind mirrors page $0000 while high memory and wrapping are on.
void QVMemoryManager::ApplyBankZeroWrap(Kind kind) {
    AdoptBankTable(kind, 1)[0] = BankZeroTable(kind)[0];
}

void QVMemoryManager::CompactIfNeeded(bool high) {
    if (mAllocatorSets[high].mAllocCount > kCompactionThreshold && !mWalkDepth)
        GarbageCollect(high);
}

// Copies every node reachable from the set's tables into the copy target. A copied node is
// marked by a null layer and holds its copy in mpThis, so a node shared by many pages is copied
// once. Nothing walks the old nodes meanwhile: compaction waits while a handler call is in
// progress.
uintptr QVMemoryManager::CopyChain(uintptr entry, KQLinearAllocator& target) {
    if (!(entry & 1) || entry == kEndMarker || entry == UnconnectedEntry(kKindRead) ||
        entry == UnconnectedEntry(kKindWrite))
        return entry;
    MemoryNode* node = (MemoryNode*)(entry - 1);
    if (!node->mpLayer)
        return (uintptr)node->mpThis + 1;

    MemoryNode* copy = target.Allocate<MemoryNode>();
    *copy = *node;
    node->mpLayer = nullptr;
    node->mpThis = copy;
    copy->mNext = CopyChain(copy->mNext, target);
    return (uintptr)copy + 1;
}

void QVMemoryManager::GarbageCollect(bool high) {
    AllocatorSet& set = mAllocatorSets[high];
    set.mArenas[set.mSpare].Reset();
    KQLinearAllocator& target = set.mArenas[set.mTarget];

    if (!high) {
        for (QVCPUPageEntry* table : {mCPUReadPageMap, mCPUWritePageMap, mAnticTable})
            for (uint32 i = 0; i < 256; ++i)
                table[i] = CopyChain(table[i], target);
        if (mbHighMemoryEnabled && mbWrapBankZero) {
            ApplyBankZeroWrap(kKindRead);
            ApplyBankZeroWrap(kKindWrite);
        }
        UpdateReadTraps(0, 256);
    } else {
        for (const Kind kind : {kKindRead, kKindWrite}) {
            const QVCPUPageEntry** banks = BankPointers(kind);
            for (uint32 bank = 1; bank < 256; ++bank) {
                QVCPUPageEntry* table = DedicatedTable(kind, bank);
                if (banks[bank] != table)
                    continue;
                // While wrapping, entry $0100 belongs to bank 0's set.
                const uint32 first = bank == 1 && mbWrapBankZero && mbHighMemoryEnabled ? 1 : 0;
                for (uint32 i = first; i < 256; ++i)
                    table[i] = CopyChain(table[i], target);
            }
        }
    }

    const uint8 old = set.mCurrent;
    set.mCurrent = set.mTarget;
    set.mTarget = set.mSpare;
    set.mSpare = old;
    set.mAllocCount = 0;
}
